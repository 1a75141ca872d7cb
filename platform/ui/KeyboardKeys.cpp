/*
 * Computes the key rectangles once, in the picture's own 320 by 216 points, and finds the key
 * under a screen point by scaling that point back into the picture. Drawing and hit testing thus
 * share one list, whatever size the keyboard has on screen.
 */
#include "platform/ui/KeyboardKeys.h"

namespace parlix::ui {

namespace keyboard_keys {

std::vector<KeyboardKey> layout() {
  const double w = KeyboardKeys::kPictureSize.width, h = KeyboardKeys::kPictureSize.height;
  // With a height of 216 the pitch is 53 and top is 8.5, so the rows start at 8.5, 61.5, 114.5 and
  // 167.5.
  const double gap = 6, keyH = 40, pitch = (h - 4) / 4, top = (pitch - keyH) / 2 + 2;
  const double keyW = (w - gap * 11) / 10;
  const double slackX = gap / 2, slackY = (pitch - keyH) / 2;
  std::vector<KeyboardKey> keys;
  auto add = [&](KeyboardKey::Kind kind, Rect frame, std::string label) {
    // A negative inset grows the key by half a gap on each side, so the hit frames of neighbouring
    // letters meet without overlapping.
    keys.push_back({kind, frame, frame.insetBy(-slackX, -slackY), std::move(label)});
  };
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  for (int row = 0; row < 3; ++row) {
    const std::string letters = rows[row];
    const double y = top + row * pitch;
    // Centres the row: ten keys of 25.4 start at x = 6, nine at 21.7.
    double x = (w - double(letters.size()) * keyW - double(letters.size() - 1) * gap) / 2;
    for (char ch : letters) {
      add(KeyboardKey::Kind::Letter, Rect(x, y, keyW, keyH), std::string(1, ch));
      x += keyW + gap;
    }
  }
  const double y3 = top + 2 * pitch, side = keyW * 1.3;
  add(KeyboardKey::Kind::Shift, Rect(gap / 2 + 1, y3, side, keyH), "");
  add(KeyboardKey::Kind::Delete, Rect(w - gap / 2 - 1 - side, y3, side, keyH), "");
  const double y4 = top + 3 * pitch, small = keyW * 1.3, enterW = keyW * 2.3;
  double x = gap / 2 + 1;
  add(KeyboardKey::Kind::Numbers, Rect(x, y4, small, keyH), "123");
  x += small + gap;
  add(KeyboardKey::Kind::Globe, Rect(x, y4, small, keyH), "");
  x += small + gap;
  // Space takes the width left between the globe and return, less one gap before return.
  add(KeyboardKey::Kind::Space, Rect(x, y4, w - x - enterW - gap - gap / 2 - 1, keyH), "空格");
  add(KeyboardKey::Kind::Return, Rect(w - gap / 2 - 1 - enterW, y4, enterW, keyH), "换行");
  return keys;
}

}  // namespace keyboard_keys

const std::vector<KeyboardKey>& KeyboardKeys::keys() {
  static const std::vector<KeyboardKey> keys = keyboard_keys::layout();
  return keys;
}

std::optional<KeyboardKey> KeyboardKeys::keyAt(Point point, const Rect& frame) {
  // The size check also keeps the scaling below from dividing by zero.
  if (frame.width() <= 0 || frame.height() <= 0 || !frame.contains(point)) return std::nullopt;
  const Point inPicture{(point.x - frame.x()) * kPictureSize.width / frame.width(),
                        (point.y - frame.y()) * kPictureSize.height / frame.height()};
  for (const auto& key : keys())
    if (key.hitFrame.contains(inPicture)) return key;
  return std::nullopt;
}

}  // namespace parlix::ui
