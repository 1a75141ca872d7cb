#pragma once
// What the feed composers share: the typing rules of a feed's text against
// the configured maximum, expressions typed at the caret, and the picture
// grid (its cells, the removal of a picture, the sheet that adds one). Main
// thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/GridView.h"
#include "platform/ui/TextInput.h"

namespace parlix {

namespace ui {
class Image;
}  // namespace ui

class KRGrowingTextView;

class FeedComposerSupport {
 public:
  static constexpr std::string_view kMaxReachedFormat = "内容字已经到达最大值:%d,不能再输入";
  static constexpr std::string_view kMaxCutFormat = "内容字已经超出最大值:%d,输入文字已经被截断";
  static constexpr std::string_view kTakePhoto = "拍照";
  static constexpr std::string_view kFromAlbum = "从手机相册选择";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kAddPicture = "s_n_homepage_btn_photo_add@2x.png";
  static constexpr int kMaxPictures = 9;

  // Before a change: nothing into an empty box, a line break always, else
  // only below the maximum (the range scrolled into view); a refusal alerts.
  static bool shouldChangeText(KRGrowingTextView& view, ui::TextRange16 range, const std::string& replacement);
  // The same against a fixed maximum of UTF-16 units.
  static bool shouldChangeText(KRGrowingTextView& view, ui::TextRange16 range, const std::string& replacement,
                               int max);
  // After a change: a text longer than the maximum is cut to it (on a
  // character boundary) with an alert, unless an input method is still
  // composing; true when it was cut.
  static bool cutToMaximum(KRGrowingTextView& view);
  static bool cutToMaximum(KRGrowingTextView& view, int max);
  // An expression's text at the caret; the box scrolls inside once it is
  // `maxHeight` high.
  static void insertExpression(KRGrowingTextView& view, const std::string& text, double maxHeight);
  // Deletes backwards, a whole expression tag at once.
  static void deleteBackward(KRGrowingTextView& view);

  // Picture `picture` of the grid, or the add cell for nullptr.
  static ui::GridViewCellPtr pictureCell(ui::GridView& grid, std::string_view identifier, double size,
                                         const std::shared_ptr<ui::Image>& picture);
  // The grid after picture `index` left a list of `picturesLeft`: the cell
  // goes animated, except at the last place of a full grid, where the add
  // cell takes it; with no picture left, editing ends.
  static void pictureRemoved(ui::GridView& grid, int index, size_t picturesLeft, int maxPictures = kMaxPictures);
  // The sheet "拍照", "从手机相册选择", "取消" over the view.
  static void showAddPictureSheet(const std::shared_ptr<ui::View>& view, std::function<void()> camera,
                                  std::function<void()> album);
};

}  // namespace parlix
