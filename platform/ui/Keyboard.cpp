/*
 * Keeps one process-wide visible flag for the on-screen keyboard and turns first-responder changes
 * into notifications. A change that flips the flag is stored first and then announced with the
 * begin frame, end frame, duration and curve; receivers hand that user info back to the static
 * readers here. Frames are worked out from the main screen's bounds on each call.
 */
#include "platform/ui/Keyboard.h"

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

namespace keyboard {
bool& visibleFlag() {
  static bool visible = false;
  return visible;
}

nlohmann::json rectJson(const Rect& r) { return nlohmann::json::array({r.x(), r.y(), r.width(), r.height()}); }

// The "did" notification is posted straight after the "will" ones, without waiting for the
// animation duration, and all three carry the same info.
void announce(bool show) {
  Rect from = show ? Keyboard::hiddenFrame() : Keyboard::shownFrame();
  Rect to = show ? Keyboard::shownFrame() : Keyboard::hiddenFrame();
  nlohmann::json info = {
      {std::string(kKeyboardFrameBeginUserInfoKey), rectJson(from)},
      {std::string(kKeyboardFrameEndUserInfoKey), rectJson(to)},
      {std::string(kKeyboardAnimationDurationUserInfoKey), Keyboard::kAnimationDuration},
      {std::string(kKeyboardAnimationCurveUserInfoKey), Keyboard::kAnimationCurve},
  };
  auto& center = base::NotificationCenter::defaultCenter();
  center.post(show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, nullptr, info);
  center.post(kKeyboardWillChangeFrameNotification, nullptr, info);
  center.post(show ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, nullptr, info);
}
}  // namespace keyboard

bool Keyboard::isVisible() { return keyboard::visibleFlag(); }

Rect Keyboard::shownFrame() {
  Rect s = Screen::mainScreen().bounds();
  // On a 320 by 480 screen this gives (0, 264, 320, 216), and the hidden frame is (0, 480, 320,
  // 216).
  return Rect(s.x(), s.maxY() - kHeight, s.width(), kHeight);
}

Rect Keyboard::hiddenFrame() {
  Rect s = Screen::mainScreen().bounds();
  return Rect(s.x(), s.maxY(), s.width(), kHeight);
}

Rect Keyboard::frame() { return isVisible() ? shownFrame() : hiddenFrame(); }

Rect Keyboard::rectFromUserInfo(const nlohmann::json& v) {
  // Shape and element types are checked first because get<double>() throws on a value that is not
  // a number.
  if (!v.is_array() || v.size() != 4) return Rect();
  for (auto& e : v) {
    if (!e.is_number()) return Rect();
  }
  return Rect(v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>());
}

Rect Keyboard::endFrame(const nlohmann::json& userInfo) {
  if (!userInfo.is_object()) return Rect();
  auto it = userInfo.find(std::string(kKeyboardFrameEndUserInfoKey));
  return it == userInfo.end() ? Rect() : rectFromUserInfo(*it);
}

double Keyboard::animationDuration(const nlohmann::json& userInfo) {
  if (!userInfo.is_object()) return 0;
  auto it = userInfo.find(std::string(kKeyboardAnimationDurationUserInfoKey));
  return (it != userInfo.end() && it->is_number()) ? it->get<double>() : 0;
}

unsigned Keyboard::animationCurveOptions(const nlohmann::json& userInfo) {
  if (!userInfo.is_object()) return 0;
  auto it = userInfo.find(std::string(kKeyboardAnimationCurveUserInfoKey));
  const int curve = (it != userInfo.end() && it->is_number()) ? it->get<int>() : 0;
  // The curve goes above the low 16 bits: 7 becomes 458752 (0x70000). A missing curve gives 0.
  return unsigned(curve) << 16;
}

void Keyboard::firstResponderChanged(Responder* from, Responder* to) {
  bool wantVisible = to && to->isTextInput();
  if (wantVisible == keyboard::visibleFlag()) return;  // switching between inputs keeps the keyboard up
  // Set before announcing, so an observer that asks isVisible() or frame() already gets the new
  // state, even during the "will" notification.
  keyboard::visibleFlag() = wantVisible;
  keyboard::announce(wantVisible);
}

// Posts nothing, so observers are not told that the keyboard went.
void Keyboard::reset() { keyboard::visibleFlag() = false; }

// The result is a raw pointer into the object `keep` owns, so it must not outlive `keep`.
TextInput* Keyboard::typingTarget(std::shared_ptr<Responder>& keep) {
  keep = Responder::currentFirstResponder();
  auto* input = dynamic_cast<TextInput*>(keep.get());
  if (!input) return nullptr;
  // The keys go to the key window; a view outside any window is typed into
  // as it is.
  auto* view = dynamic_cast<View*>(keep.get());
  auto window = view ? view->window() : nullptr;
  auto key = Application::shared().keyWindow();
  // Rejects only when both windows are known and differ; with no key window the input is still
  // returned.
  if (window && key && window != key) return nullptr;
  return input;
}

}  // namespace parlix::ui
