/*
 * Keeps a feed's text within the configured maximum and runs the picture grid for the composers.
 * The two text rules work as a pair around an edit: shouldChangeText() looks only at where the
 * change begins, so a long paste may pass, and cutToMaximum() then shortens the result. The
 * functions keep no state, so the box, the grid and the picture list stay the caller's.
 */
#include "Utils/Feeds/FeedComposerSupport.h"

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedTextLimits.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "Utils/Views/PictureGridCell.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextView.h"

namespace parlix {
namespace feed_composer_support {

void alert(std::string_view format, int value) {
  KRAlertView::make("", KRTextFormat::withNumbers(format, {value}), "确定")->show();
}

}  // namespace feed_composer_support

bool FeedComposerSupport::shouldChangeText(KRGrowingTextView& view, ui::TextRange16 range,
                                           const std::string& replacement) {
  if (replacement.empty() && range.length == 0 && !view.hasText()) return false;
  if (replacement == "\n") return true;
  const int max = FeedTextLimits::maxLength();
  // With a maximum of 140, typing at position 139 passes and at 140 is refused; the replacement's
  // own length is not counted.
  if (static_cast<int64_t>(range.location) < max) {
    view.internalTextView()->scrollRangeToVisible(range);
    return true;
  }
  feed_composer_support::alert(kMaxReachedFormat, max);
  return false;
}

bool FeedComposerSupport::cutToMaximum(KRGrowingTextView& view) {
  const int max = FeedTextLimits::maxLength();
  // Replacing the text while an input method is composing would disturb the composition, so the
  // cut waits for a later call.
  if (max < 0 || base::text::length16(view.text()) <= size_t(max) ||
      view.internalTextView()->markedTextRange().found())
    return false;
  // Cut on a character boundary: half an emoji or surrogate pair is not text.
  view.setText(base::text::cutToLength16(view.text(), size_t(max)));
  feed_composer_support::alert(kMaxCutFormat, max);
  return true;
}

void FeedComposerSupport::insertExpression(KRGrowingTextView& view, const std::string& text, double maxHeight) {
  auto textView = view.internalTextView();
  utils::KRUIUtils::insertText(text, textView);
  if (view.frame().height() >= maxHeight) textView->setScrollEnabled(true);
  textView->scrollRangeToVisible(textView->selectedRange());
}

void FeedComposerSupport::deleteBackward(KRGrowingTextView& view) {
  auto textView = view.internalTextView();
  utils::KRUIUtils::deleteBackword(textView);
  textView->scrollRangeToVisible(textView->selectedRange());
}

ui::GridViewCellPtr FeedComposerSupport::pictureCell(ui::GridView& grid, std::string_view identifier, double size,
                                                     const std::shared_ptr<ui::Image>& picture) {
  auto cell = std::dynamic_pointer_cast<PictureGridCell>(grid.dequeueReusableCell(std::string(identifier)));
  if (!cell) cell = PictureGridCell::make(std::string(identifier), ui::Size{size, size});
  // Set on every call, since a reused cell still holds the picture of its former place.
  cell->picture->setImage(picture ? picture : ui::Image::named(kAddPicture));
  return cell;
}

void FeedComposerSupport::pictureRemoved(ui::GridView& grid, int index, size_t picturesLeft, int maxPictures) {
  // With 9 places, index 8 keeps its cell and the reload turns it into the add cell. The caller's
  // list must already be without the picture when reloadData() asks for the cells again.
  if (index != maxPictures - 1) grid.removeItemAtIndex(index, true);
  grid.reloadData();
  if (picturesLeft == 0 && grid.isEditing()) grid.setEditing(false);
}

void FeedComposerSupport::showAddPictureSheet(const std::shared_ptr<ui::View>& view, std::function<void()> camera,
                                              std::function<void()> album) {
  auto sheet = KRActionSheet::make(
      "",
      [camera = std::move(camera), album = std::move(album)](int index) {
        // 0 and 1 follow the order of the two titles below; any other index does nothing.
        if (index == 0 && camera) camera();
        if (index == 1 && album) album();
      },
      std::string(kCancel), "", {std::string(kTakePhoto), std::string(kFromAlbum)});
  sheet->showInView(view);
}

}  // namespace parlix
