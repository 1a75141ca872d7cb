#pragma once
// The signed-in user's settings: rows that open the account, notification,
// privacy, chat-background and about screens, two switches of the settings
// store, clearing the picture caches and the chat history, and signing out.
// In debug mode a further section offers the log file and the switch
// between the production and the test servers.
//
// Signing out asks a user with a phone number to set a password first when
// the service says he has none of his own; then it asks the messaging SDK to
// sign out and waits for its answer, at most 11 s (the watchdog alert signs
// out anyway). A pending server switch is applied at the finish.
//
// Main thread; the cache sizing and the folder clearing run on the global
// queue and reach the screen only through a weak reference.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/KorvaleEngineListener.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/KRResetPwdVc.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace base {
class Timer;
}
namespace ui {
class Button;
class NavigationController;
class ProgressHUD;
class Switch;
}  // namespace ui

class ChatSettingCell;
class KRActionSheet;
class KRAlertView;

class KRSettingViewController : public KRSuperViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public KRResetPwdDlg,
                                public KorvaleEngineListener {
 public:
  static constexpr std::string_view kTitle = "设置";
  static constexpr std::string_view kAccountRow = "帐号";
  static constexpr std::string_view kNewMessageRow = "新消息提醒";
  static constexpr std::string_view kPrivacyRow = "隐私";
  static constexpr std::string_view kEarpieceRow = "听筒模式";
  static constexpr std::string_view kAutoSaveRow = "拍照自动保存到手机相册";
  static constexpr std::string_view kChatBackgroundRow = "设置聊天背景";
  static constexpr std::string_view kAboutRow = "关于Fenro";
  static constexpr std::string_view kClearCacheRow = "清空图片缓存";
  static constexpr std::string_view kClearHistoryRow = "清空聊天记录";
  static constexpr std::string_view kShowLogRow = "本地查看log";
  static constexpr std::string_view kMailLogRow = "邮件转发log";
  static constexpr std::string_view kJsonRow = "json编码";
  static constexpr std::string_view kTestPlatformRow = "测试平台";
  static constexpr std::string_view kExitTitle = "退出登录";

  static constexpr std::string_view kLogoutSheetTitle = "退出后不会删除任何历史数据，下次登录依然可以使用本账户。";
  static constexpr std::string_view kClearCacheSheetTitle = "清空所有图片缓存";
  static constexpr std::string_view kClearHistorySheetTitle = "清空所有聊天记录";
  static constexpr std::string_view kClearButton = "清空";
  static constexpr std::string_view kCancelButton = "取消";
  static constexpr std::string_view kCacheClearedTip = "图片缓存已清空";
  static constexpr std::string_view kHistoryClearedTip = "已清空";
  static constexpr std::string_view kCheckingHud = "正在验证";
  static constexpr std::string_view kLoggingOutHud = "正在退出，请稍等";
  static constexpr std::string_view kTimeoutAlertTitle = "提醒";
  static constexpr std::string_view kTimeoutAlertMessage = "退出过程超时，你还是有可能会收到推送通知";
  static constexpr std::string_view kTimeoutAlertButton = "确定";
  static constexpr std::string_view kJsonKey = "notes";
  static constexpr std::string_view kLogMailSubject = "Data Export";
  static constexpr std::string_view kLogMailBody = "Here's the data that I am exporting";

  // The media folders of the account that clearing the history re-creates.
  static constexpr std::string_view kMediaFolders[] = {"/audio", "/image", "/whisperAudios", "/whisperImages"};
  static constexpr double kRowHeight = 44;
  static constexpr double kFirstHeaderHeight = 15;
  static constexpr double kLogoutTimeout = 10.0;
  static constexpr double kLogoutWatchdog = 11.0;
  static constexpr double kTipSeconds = 1.0;
  static constexpr double kLogScrollDelay = 1.0;
  static constexpr int32_t kLogWebActions = 15;
  static constexpr int kButtonStyleRed = 1;
  // "Not yet computed".
  static constexpr uint64_t kCacheSizeUnknown = UINT64_MAX;
  static constexpr uint64_t kOneMiB = 1048576;
  static constexpr uint64_t kOneGiB = 1073741824;

  std::string className() const override { return "KRSettingViewController"; }

  // The size text of the clear-cache row; none while not computed.
  static std::optional<std::string> cacheSizeText(uint64_t bytes);
  // Bytes of the SDK folder, the image cache's disk and the response-cache
  // folder (any thread).
  static uint64_t clearableCacheSize(const std::string& sdkFolder, const std::string& responseCacheFolder);
  // The newest file of the "Logs" folder; none when it holds no file.
  static std::optional<std::string> newestLogFile();
  // The JSON text of {"notes": text}.
  static std::string notesJson(const std::string& text);

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> quitContainerView;
  std::shared_ptr<ui::Button> exitBtn;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  std::shared_ptr<ui::ProgressHUD> logoutHud;
  std::shared_ptr<base::Timer> logoutTimeOutTimer;
  bool switchServer = false;
  uint64_t cacheSize = kCacheSizeUnknown;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Sizes the cache again on the global queue.
  void refreshCacheSize();

  void quitAction();
  void switchServerPlatform();
  void passwdRestCallBK() override;
  void onLogout(YondaSDK*, const Err&) override;

  // Where pushes go: the own stack, else the tab controller's.
  std::shared_ptr<ui::NavigationController> pushingNavigation() const;
  // Openers of the screens the rows lead to.
  void openAccount();
  void openNewMessageSettings();
  void openPrivacy();
  void openChatBackground();
  void openAbout();
  // The log rows; inert without a log file.
  void showLogFile();
  void mailLogFile();
  void jsonEncodePasteboard();

  // The text of the latest "json编码" (empty before).
  const std::string& lastJsonText() const { return lastJsonText_; }
  // The sheet or alert on screen (tests read it); null when none.
  std::shared_ptr<KRActionSheet> currentSheet() const { return sheet_; }
  std::shared_ptr<KRAlertView> timeoutAlert() const { return timeoutAlert_; }

  int numberOfSectionsInTableView(ui::TableView&) override;
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView&, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void rowTapped(const ui::IndexPath& indexPath);
  void switchTouched(ui::Switch& toggle);
  void showSheet(std::string_view title, std::function<void()> confirmed);
  // Cancelling any sheet: a pending server switch is dropped and shown so.
  void sheetCancelled();
  void logoutConfirmed();
  void checkPasswordThenExit();
  void exitStep();
  void logoutTimedOut();
  void finishLogout();
  void clearImageCache();
  void clearChatHistory();
  void hideHud(std::shared_ptr<ui::ProgressHUD>& hud);

  std::shared_ptr<KRActionSheet> sheet_;
  std::shared_ptr<KRAlertView> timeoutAlert_;
  std::string lastJsonText_;
  bool finished_ = false;
};

}  // namespace parlix
