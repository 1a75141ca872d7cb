#pragma once
// Sharing the page a browser screen shows: the share sheet (portrait or
// landscape), what each of its buttons does, the recipient chooser, the
// confirm panel and the send itself (a share message into a chat, or a link
// post into a group's feed or the friend circle), always with the page's
// picture, link and description as the service reads them from the page.
//
// One flow serves every browser screen; the screen takes part through
// KRWebShareHost and the options. A share that has started finishes after
// the screen has gone: the reply blocks hold the progress HUD, the
// conversation and the comment, and the screen only weakly.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRMailComposeVc.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Views/KRBarcodeSheet.h"
#include "web/KRBarcodeLandscapeSheet.h"

namespace parlix {

class KRConversationInfo;
class KRSDKShareView;

// What a browser screen gives the flow.
class KRWebShareHost {
 public:
  virtual ~KRWebShareHost() = default;
  // Presents the chooser and the mail composer; its view holds the sheets,
  // the tips and the progress HUD.
  virtual std::shared_ptr<ui::ViewController> shareHostController() = 0;
  // The view the sheets cover; null: the host controller's view. The sheet
  // lies over the whole screen wherever that view starts.
  virtual std::shared_ptr<ui::View> shareSheetHolder() { return nullptr; }
  // The address of the page shown now; "" when there is none.
  virtual std::string sharePageAddress() = 0;
  // The page's "document.title".
  virtual std::string sharePageTitle() = 0;
  // The confirm panel's title ("" gives kDefaultPanelTitle) and subtitle.
  virtual std::string sharePanelTitle() = 0;
  virtual std::string sharePanelSubtitle() = 0;
  // Stops the page and loads it again (the refresh button, when enabled).
  virtual void shareReloadPage() {}
  // The keyboard goes away before a sheet opens (when enabled).
  virtual void shareEndEditing() {}
  // true: a sheet has opened; false: it has closed or one of its buttons was
  // tapped (told before the button acts).
  virtual void shareSheetChanged(bool open) {}
};

class KRWebShareFlow : public std::enable_shared_from_this<KRWebShareFlow>,
                       public KRBarcodeSheetDelegate,
                       public KRBarcodeLandscapeSheetDlg,
                       public KRRootSelectorDelegate,
                       public KRMailComposeDelegate {
 public:
  static constexpr std::string_view kDefaultPanelTitle = "分享网页链接";
  static constexpr std::string_view kFriendPlaceholder = "给朋友留言";
  static constexpr std::string_view kLinkCopied = "链接复制成功";
  static constexpr double kLinkCopiedSeconds = 2;
  static constexpr std::string_view kCopyInvalid = "要复制网址无效";
  static constexpr std::string_view kOpenInvalid = "无效网址";
  static constexpr std::string_view kWaitText = "请稍等";
  static constexpr std::string_view kSharedText = "已分享";
  static constexpr double kResultSeconds = 1.5;
  // The sheets' section and rows.
  static constexpr int kShareSection = 2;
  enum Row { kRowFriend = 0, kRowGroups, kRowCircle, kRowCopy, kRowSafari, kRowMail, kRowRefresh };
  // Share kinds.
  static constexpr int kShareToPerson = 0;
  static constexpr int kShareToGroup = 1;
  static constexpr int kShareToCircle = 2;

  struct Options {
    // Copying the link from the portrait sheet shows a tip (never in landscape).
    bool copyTipInPortrait = true;
    // The refresh button reloads the page; otherwise it does nothing.
    bool refreshReloads = true;
    // The keyboard goes away before a sheet opens.
    bool endEditingBeforeOpening = true;
  };

  static std::shared_ptr<KRWebShareFlow> make(std::weak_ptr<KRWebShareHost> host, Options options);
  KRWebShareFlow(std::weak_ptr<KRWebShareHost> host, Options options)
      : host_(std::move(host)), options_(options) {}

  // Opens the portrait or the landscape sheet over the host's view.
  void openSheet(bool portrait);
  // Closes whichever sheet is out (before a rotation).
  void hideSheets();
  std::shared_ptr<KRBarcodeSheet> shareSheet() const { return shareSheet_; }
  std::shared_ptr<KRBarcodeLandscapeSheet> shareSheetL() const { return shareSheetL_; }

  // ---- The sheets ----
  void barcodeSheetClickAt(const ui::IndexPath& indexPath) override;
  void sheetDisappear() override;
  void barcodeLandscapeSheetClickAt(const ui::IndexPath& indexPath) override;
  void LandscapesheetDisappear() override;

  // ---- Choosing where to ----
  void shareToFriend() { shareRootSelectorWithType(KRRootSelectorViewController::kSelectTypeSharePeople); }
  void shareToGroups() { shareRootSelectorWithType(KRRootSelectorViewController::kSelectTypeShareGroups); }
  void shareToCircle() { actionForShareToConv(nullptr, kShareToCircle); }
  void shareRootSelectorWithType(int type);
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject) override;
  // The confirm panel for a conversation (none for the circle) and a kind.
  void actionForShareToConv(const std::shared_ptr<KRConversationInfo>& conversation, int type);
  // Sends what the panel confirmed.
  void doShareFeedToFenro(const std::optional<std::string>& comment);

  void mailComposeControllerDidFinishWithResult(KRMailComposeVc& controller,
                                                social::MailComposeResult result) override;

  int selectType() const { return selectType_; }
  const std::shared_ptr<KRConversationInfo>& selectConv() const { return selectConv_; }
  int selectShareType() const { return selectShareType_; }
  const std::shared_ptr<KRSDKShareView>& sharePanel() const { return sharePanel_; }

 private:
  void clickAt(const ui::IndexPath& indexPath, bool portrait);
  void copyLink(bool portrait);
  void openInSafari();
  void mailLink();
  std::shared_ptr<ui::View> hostView() const;

  std::weak_ptr<KRWebShareHost> host_;
  Options options_;
  std::shared_ptr<KRBarcodeSheet> shareSheet_;
  std::shared_ptr<KRBarcodeLandscapeSheet> shareSheetL_;
  std::shared_ptr<KRSDKShareView> sharePanel_;
  int selectType_ = 0;
  std::shared_ptr<KRConversationInfo> selectConv_;
  int selectShareType_ = 0;
};

}  // namespace parlix
