/*
 * Shows a sticker pack that can be downloaded and swaps its download button for a progress bar
 * with a cancel button while a download runs. make() loads the view through the interface
 * registry, which creates the fixed subviews, then adds the progress bar and connects the buttons.
 * A tap changes the view first and then tells the delegate, passing the address stored by
 * setEmojiPackageUrl(). The view downloads nothing itself: progress and the end of a download have
 * to be reported to it through updateProgress() and updateNoticeView().
 */
#include "chat/EmojiDaubNoticeView.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "Utils/CustomHorizonProgressView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace emoji_daub_notice_view {
const ui::Rect kFrame{0, 0, 320, 149};
}  // namespace emoji_daub_notice_view

EmojiDaubNoticeView::EmojiDaubNoticeView(ui::Rect frame) : ui::View(frame) {}

void EmojiDaubNoticeView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // make() calls this every time, so a second registration has to be harmless.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto view = std::make_shared<EmojiDaubNoticeView>(emoji_daub_notice_view::kFrame);
    view->buildOutlets();
    return view;
  });
}

// Creates everything except the progress bar, which make() adds. Until then progressView is null,
// and the update methods check for that.
void EmojiDaubNoticeView::buildOutlets() {
  setBackgroundColor(ui::Color::clear());
  previewImageView = std::make_shared<ui::ImageView>(ui::Rect(24, 28, 84, 84));
  previewImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
  addSubview(previewImageView);
  nameLabel = std::make_shared<ui::Label>(ui::Rect(124, 30, 180, 20));
  nameLabel->setFont(ui::Font::systemFont(15));
  nameLabel->setTextColor(ui::Color::hex(0x333333));
  addSubview(nameLabel);
  countlabel = std::make_shared<ui::Label>(ui::Rect(124, 54, 180, 16));
  countlabel->setFont(ui::Font::systemFont(12));
  countlabel->setTextColor(ui::Color::hex(0x888888));
  addSubview(countlabel);
  downloadButton = std::make_shared<ui::Button>(ui::Rect(124, 80, 110, 32));
  downloadButton->setTitleColor(ui::Color::whiteColor());
  downloadButton->titleLabel()->setFont(ui::Font::systemFont(14));
  addSubview(downloadButton);
  // Covers nearly the same place as the download button, so only one of them may be visible.
  // Inside it the bar takes x 0 to 154 and the cancel button starts at 156.
  downloadViewContainer = std::make_shared<ui::View>(ui::Rect(124, 78, 190, 36));
  downloadViewContainer->setBackgroundColor(ui::Color::clear());
  cancleButton = std::make_shared<ui::Button>(ui::Rect(156, 3, 34, 30));
  cancleButton->setTitle(std::string(kCancelTitle));
  cancleButton->setTitleColor(ui::Color::hex(0x4A90D9));
  cancleButton->titleLabel()->setFont(ui::Font::systemFont(13));
  downloadViewContainer->addSubview(cancleButton);
  addSubview(downloadViewContainer);
}

// Returns null if the interface cannot be loaded. The delegate is held weakly, so the caller has
// to keep it alive.
std::shared_ptr<EmojiDaubNoticeView> EmojiDaubNoticeView::make(std::weak_ptr<EmojiDaubNoticeViewDelegate> delegate) {
  registerInterface();
  auto view = ui::loadInterface<EmojiDaubNoticeView>(kInterfaceName);
  if (!view) return nullptr;
  view->delegate_ = std::move(delegate);
  view->progressView = std::make_shared<CustomHorizonProgressView>(ui::Rect(0, 15, 154, 6));
  view->progressView->setTrackImage(ui::Image::named(kProgressTrack)->stretchableImage(10, 0));
  view->progressView->setProgressImage(ui::Image::named(kProgressBar)->stretchableImage(10, 0));
  view->progressView->setProgress(0);
  view->downloadViewContainer->addSubview(view->progressView);
  // The buttons belong to the view and keep these handlers; a strong pointer in them would keep
  // the view alive for ever.
  std::weak_ptr<EmojiDaubNoticeView> weak = view;
  view->downloadButton->addTarget(
      view->downloadButton,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->downloadEmojiPackage();
      },
      ui::ControlEvent::TouchUpInside);
  view->cancleButton->addTarget(
      view->cancleButton,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->cancleDownloadEmojiPackage();
      },
      ui::ControlEvent::TouchUpInside);
  // Starts in the idle state, with the container hidden.
  view->updateNoticeView(false);
  return view;
}

void EmojiDaubNoticeView::setEmojiPackageUrl(const std::string& packageName, const std::string& emojiName, int count,
                                             double packageSize, const std::string& previewImageName) {
  emojiPackageUrl_ = packageName;
  nameLabel->setText(emojiName);
  countlabel->setText(fmt::sprintf(std::string(kCountFormat), count));
  // Kilobytes to megabytes: 2572 / 1024 is shown as 2.51.
  downloadButton->setTitle(fmt::sprintf(std::string(kDownloadFormat), packageSize / 1024));
  auto background = ui::Image::named(kButtonBackground)->stretchableImage(17, 17);
  downloadButton->setBackgroundImage(background, ui::ControlState::Normal);
  downloadButton->setBackgroundImage(background, ui::ControlState::Highlighted);
  previewImageView->setImage(previewImageName.empty() ? nullptr : ui::Image::named(previewImageName));
}

void EmojiDaubNoticeView::updateNoticeView(bool downloading) {
  downloadButton->setHidden(downloading);
  downloadViewContainer->setHidden(!downloading);
  // Going idle empties the bar, so the next download does not start from the old value.
  if (!downloading && progressView) progressView->setProgress(0);
}

void EmojiDaubNoticeView::updateProgress(double progress) {
  // A download larger than its expected size gives a value above 1, for example 1.4, which is
  // shown as a full bar.
  if (progressView) progressView->setProgress(static_cast<float>(std::clamp(progress, 0.0, 1.0)));
}

void EmojiDaubNoticeView::downloadEmojiPackage() {
  // Switched before the delegate is called, so a delegate that refuses at once can switch back and
  // its state stays.
  updateNoticeView(true);
  if (auto d = delegate_.lock()) d->beginDownloadEmojiPackage(emojiPackageUrl_);
}

void EmojiDaubNoticeView::cancleDownloadEmojiPackage() {
  // Same order as for the start: the bar is emptied and the button is back even if the delegate is
  // already gone.
  updateNoticeView(false);
  if (auto d = delegate_.lock()) d->cancleDownloadEmojiPackage(emojiPackageUrl_);
}

}  // namespace parlix
