#pragma once
// The panel of one sticker pack in the chat's expression area. A pack that is
// not installed shows the download notice and runs the download through
// KREmojiManager; an installed one shows its stickers in pages of eight with
// captions. A tap sends a sticker to the delegate; a long press only
// previews it in a bubble.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/EmojiDaubNoticeView.h"
#include "media/KREmojiManager.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace parlix {

namespace ui {
class Button;
class GestureRecognizer;
}  // namespace ui
class EmojiSelectedView;
class GiftPageControl;

class EmojiDaubDelegate {
 public:
  virtual ~EmojiDaubDelegate() = default;
  // `packageUrl` is the pack's path on the image host ("/emoji/system/1").
  virtual void selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl) {}
};

class EmojiDaubBaseView : public ui::View,
                          public ui::ScrollViewDelegate,
                          public KREmojiManagerDelegate,
                          public EmojiDaubNoticeViewDelegate {
 public:
  static constexpr int kNoticeTag = 31000;
  static constexpr int kButtonTagBase = 3000;
  static constexpr int kPerPage = 8;
  static constexpr double kPressDuration = 0.3;
  static constexpr double kDelay = 0.1;
  static constexpr std::string_view kRetryTip = "表情包下载失败,请重试";
  static constexpr std::string_view kNetworkTip = "表情包下载失败,请检查网络连接状况";
  static constexpr std::string_view kSelectedBackground = "emoji_selected_bg_icon";

  enum State { NotInstalled = 0, Downloading = 1, Installed = 2 };

  explicit EmojiDaubBaseView(ui::Rect frame);
  std::string className() const override { return "EmojiDaubBaseView"; }

  void setDelegate(std::weak_ptr<EmojiDaubDelegate> delegate) { delegate_ = std::move(delegate); }
  // The pack record: "emoji_url", "emoji_name", "emoji_count",
  // "emoji_package_size" (kilobytes), "emoji_preview".
  void setEmojiPackageInfoDic(const nlohmann::json& info);
  void setEmojiPackageUrl(const std::string& packageName);
  // A pack shipped in the bundle's "expression/" folder: never downloaded.
  void setEmojiArray(const std::vector<std::string>& names, const std::string& packageName,
                     const nlohmann::json& nameDic);
  // Stops listening to the manager; the chat calls it before letting go.
  void perpareDealloc();

  void beginDownloadEmojiPackage(const std::string& packageName) override;
  void cancleDownloadEmojiPackage(const std::string& packageName) override;
  void downloadEmojiPackage();
  void cancleDownloadEmojiPackage();

  void onEmojiReceivedFinished(const std::string& packageName) override;
  void onEmojiReceivedFailed(const std::string& packageName, const base::Error& error) override;
  void onEmojiReceived(const std::string& packageName, int64_t receivedBytes, int64_t totoalSize) override;

  void tapMsgBtn(ui::GestureRecognizer& recognizer);
  void longClickMsgBtn(ui::GestureRecognizer& recognizer);
  void changePage();
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  int state() const { return state_; }
  void setState(int state);
  bool isInternalEmoji() const { return isInternalEmoji_; }
  const std::string& emojiPackageUrl() const { return emojiPackageUrl_; }
  const std::vector<std::string>& emojiArray() const { return emojiArray_; }
  const std::vector<std::string>& previewEmojiArray() const { return previewEmojiArray_; }
  const nlohmann::json& emojiNameDic() const { return emojiNameDic_; }
  std::shared_ptr<EmojiDaubNoticeView> noticeView() const;
  std::shared_ptr<ui::ScrollView> scrollView;
  std::shared_ptr<GiftPageControl> pageControl;
  std::shared_ptr<EmojiSelectedView> emojiPreview;
  std::shared_ptr<ui::Button> currentButton() const { return currentButton_.lock(); }

  // The file of sticker i and of its preview.
  std::string stickerPath(size_t index) const;
  std::string previewPath(size_t index) const;

 private:
  std::shared_ptr<EmojiDaubBaseView> panel();
  void showNoticeView();
  void hideNoticeView();
  void refreshEmojiAfterDownloaded();
  void initEelment();
  std::shared_ptr<ui::Button> buttonInView(ui::Point pointInPanel) const;
  void Down(const std::shared_ptr<ui::Button>& button);
  void disApperView();
  void showPreviewEmojiView(const std::shared_ptr<ui::Button>& button);
  void sendDiy(const std::shared_ptr<ui::Button>& button);
  // Runs `action` on this panel `kDelay` seconds later, if it still exists.
  void later(std::function<void(EmojiDaubBaseView&)> action);
  void unregister();

  bool isInternalEmoji_ = false;
  std::string emojiPackageUrl_;
  nlohmann::json emojiPackageInfoDic_ = nlohmann::json::object();
  std::weak_ptr<EmojiDaubDelegate> delegate_;
  int state_ = NotInstalled;
  std::vector<std::string> previewEmojiArray_;
  std::vector<std::string> emojiArray_;
  nlohmann::json emojiNameDic_ = nlohmann::json::object();
  std::weak_ptr<ui::Button> currentButton_;
  // Where the pictures lie, taken when the grid is built.
  std::string stickerFolder_, previewFolder_;
};

}  // namespace parlix
