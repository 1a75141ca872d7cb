#pragma once
// The download notice of a sticker pack that is not installed: the pack's
// picture, name, sticker count and a download button with the size; while
// downloading, a progress bar and a cancel button instead.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix {

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui
class CustomHorizonProgressView;

class EmojiDaubNoticeViewDelegate {
 public:
  virtual ~EmojiDaubNoticeViewDelegate() = default;
  virtual void beginDownloadEmojiPackage(const std::string& packageName) = 0;
  virtual void cancleDownloadEmojiPackage(const std::string& packageName) = 0;
};

class EmojiDaubNoticeView : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "EmojiDaubNoticeView";
  static constexpr std::string_view kCountFormat = "共%d个表情";
  static constexpr std::string_view kDownloadFormat = "下载(%.2fM)";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kButtonBackground = "15_creatgroup_nextadd";
  static constexpr std::string_view kProgressTrack = "emoji_download_progress_bg";
  static constexpr std::string_view kProgressBar = "emoji_download_progress_gray";

  // initWithDelegaet: loads the interface file.
  static std::shared_ptr<EmojiDaubNoticeView> make(std::weak_ptr<EmojiDaubNoticeViewDelegate> delegate);
  explicit EmojiDaubNoticeView(ui::Rect frame);
  std::string className() const override { return "EmojiDaubNoticeView"; }

  // `packageSize` in kilobytes.
  void setEmojiPackageUrl(const std::string& packageName, const std::string& emojiName, int count,
                          double packageSize, const std::string& previewImageName);
  void updateNoticeView(bool downloading);
  // Clamped to 0..1.
  void updateProgress(double progress);
  // The two buttons' actions.
  void downloadEmojiPackage();
  void cancleDownloadEmojiPackage();

  const std::string& emojiPackageUrl() const { return emojiPackageUrl_; }
  std::shared_ptr<ui::ImageView> previewImageView;
  std::shared_ptr<ui::Label> nameLabel, countlabel;
  std::shared_ptr<ui::Button> downloadButton, cancleButton;
  std::shared_ptr<ui::View> downloadViewContainer;
  std::shared_ptr<CustomHorizonProgressView> progressView;

  // Registers the interface file's builder; done once by the chat's setup.
  static void registerInterface();

 private:
  void buildOutlets();
  std::string emojiPackageUrl_;
  std::weak_ptr<EmojiDaubNoticeViewDelegate> delegate_;
};

}  // namespace parlix
