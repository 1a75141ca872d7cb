/*
 * Stacks a border picture, an animated GIF and a caption label, and keeps the name, text and
 * positions they were built from. Changing the animation stores those values first and then
 * rebuilds the subviews from them, ending with the caption, whose length decides its font and
 * frame. The final render passes the same stored values to the GIF maker instead of reading the
 * views, which lets it run off the main thread.
 */
#include "media/GifWithTextView.h"

#include "media/GifFileMaker.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Text.h"
#include "platform/ui/AnimatedGIF.h"
#include "platform/ui/Image.h"

namespace parlix {

GifWithTextView::GifWithTextView(ui::Rect frame) : ui::View(frame) {}

std::shared_ptr<GifWithTextView> GifWithTextView::make(ui::Rect frame, int type, const std::string& text,
                                                       const std::string& gifName) {
  auto view = std::make_shared<GifWithTextView>(frame);
  view->changewGifWithMiyuType(type, gifName, text);
  return view;
}

// Only type 0 brings a layout; another type keeps the positions and border already set, which on a
// new view are still the defaults.
void GifWithTextView::changewGifWithMiyuType(int type, const std::string& gifName, const std::string& text) {
  gifName_ = gifName;
  textContent_ = text;
  if (type == 0) {
    gifPoint = {75, 120};
    textBorderPoint = {0, 0};
    textOneLineFrame = {25, 48, 185, 60};
    textTwoLineFrame = {36, 45, 170, 60};
    borderImageName = "fruitBorder";
  }
  setUpGifView();
}

void GifWithTextView::setUpGifView() {
  auto border = ui::Image::named(borderImageName);
  const ui::Size borderSize = border ? border->size() : ui::Size{};
  if (!textBgView_) {
    textBgView_ = std::make_shared<ui::ImageView>(ui::Rect(textBorderPoint, borderSize));
    addSubview(textBgView_);
  } else {
    textBgView_->setFrame({textBorderPoint, borderSize});
  }
  textBgView_->setImage(border);

  const std::string path = base::Sandbox::pathForResource(gifName_, "gif");
  auto gif = path.empty() ? nullptr : ui::AnimatedGIF::animatedImageWithAnimatedGIFURL(path);
  const ui::Size gifSize = gif ? gif->size() : ui::Size{};
  // The GIF is shown at half its size. A 400 by 400 one gets {75, 120, 200, 200} on the first call
  // and {75, 115, 190, 190} on later ones, which reuse the view.
  if (!gifImageView_) {
    gifImageView_ = std::make_shared<ui::ImageView>(
        ui::Rect(gifPoint.x, gifPoint.y, gifSize.width / 2, gifSize.height / 2));
    addSubview(gifImageView_);
  } else {
    gifImageView_->setFrame({gifPoint.x, gifPoint.y - 5, gifSize.width / 2 - 10, gifSize.height / 2 - 10});
  }
  gifImageView_->setImage(gif);

  if (!textView_) {
    textView_ = std::make_shared<ui::Label>();
    textView_->setBackgroundColor(ui::Color::clear());
    textView_->setTextAlignment(ui::TextAlignment::Center);
    addSubview(textView_);
  }
  changeText(textContent_);
}

// Nine units give one line at 20 points, ten give two lines at 18. Beyond 18 the text is still
// stored and shown, but the font and frame stay as they were.
void GifWithTextView::changeText(const std::string& text) {
  textContent_ = text;
  if (!textView_) return;
  textView_->setText(text);
  const size_t length = base::text::length16(text);
  if (length > kTwoLineLimit) return;
  const bool oneLine = length <= kOneLineLimit;
  textView_->setFont(ui::Font::boldSystemFont(oneLine ? 20 : 18));
  textView_->setNumberOfLines(oneLine ? 1 : 2);
  textView_->setLineBreakMode(ui::LineBreakMode::CharWrap);
  textView_->setFrame(oneLine ? textOneLineFrame : textTwoLineFrame);
}

// The rendered caption uses its own frames, lower than the live ones: y is 62 instead of 48 for
// one line, 55 instead of 45 for two.
std::optional<base::Data> GifWithTextView::getFinalGifData() const {
  const bool oneLine = base::text::length16(textContent_) <= kOneLineLimit;
  return GifFileMaker::sharedInstance().createNewGifFileWithText(textContent_, gifName_, gifPoint, textBorderPoint,
                                                                 borderImageName,
                                                                 oneLine ? kFinalOneLineFrame : kFinalTwoLineFrame);
}

}  // namespace parlix
