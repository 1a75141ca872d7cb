#pragma once
// The application delegate: launch, the choice of the window's root (intro
// pages, the signed-in tabs, the welcome screen), the messaging channel
// across sign-in, background and foreground, push, URLs opened in the
// application and share requests from other applications.
//
// The root screens are made through `Roots` (by default the welcome screen,
// the intro pages and the tab controller with its five roots), so tests can
// put stand-ins there.
// The SDK's channel operations go through `Channel`, which defaults to the
// engine's SDK instance.
//
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngineListener.h"
#include "Utils/Shell/KRAppCommentGuideVc.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "platform/geo/LocationManager.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/Application.h"

namespace parlix::base {
class Timer;
}
namespace parlix::ui {
class Window;
class NavigationController;
}  // namespace parlix::ui

namespace parlix {

class CRVAppDataPackage;
class SendMessageToPXReq;
class SendMessageToPXResp;
class KRNavigationController;

class AppDelegate : public ui::ApplicationDelegate,
                    public KRAppDelegateInterface,
                    public KorvaleEngineListener,
                    public KRAppCommentGuideVcDelegate,
                    public KRRootSelectorDelegate,
                    public social::RuZoduSDKDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // ---- Keys, texts and values ----
  static constexpr std::string_view kHasLoadAppKey = "HasLoadParlixApp";
  static constexpr std::string_view kHasLoginCountKey = "HasLoginCountKey";
  static constexpr std::string_view kCheckedVersionKey = "checkedVersion";
  // Said at launch when the saved sign-in was there but could not be read.
  static constexpr std::string_view kSavedSignInUnreadableText = "保存的登录信息无法读取，\n请重新登录。";
  static constexpr std::string_view kAppActiveNotification = "APP_ACTIVE_NOTIFY";
  // Deployment settings.
  static constexpr std::string_view kCrashReporterKeySetting = "crashReporter.apiKey";
  static constexpr std::string_view kRuZoduAppIdSetting = "ruzodu.appId";
  static constexpr std::string_view kRuZoduDescription = "fenro";
  static constexpr std::string_view kStorePageSetting = "application.storePageUrl";

  static constexpr double kRatingGuideDelay = 30;
  static constexpr double kPreCloseTimeout = 10;
  static constexpr double kDelayToClose = 120;
  static constexpr double kLaunchSettleTime = 0.5;
  // Push data types: sender and text shown, or hidden.
  static constexpr int32_t kPushDataShown = 63;
  static constexpr int32_t kPushDataHidden = 0;
  static constexpr double kNoLocation = -180;

  static constexpr std::string_view kShareScheme = "parlixshare";
  static constexpr std::string_view kWebViewScheme = "parlixwebview";
  static constexpr std::string_view kShareWordResp = "sendResp";
  static constexpr std::string_view kShareTextNoApp = "分享失败，请检查是否正确注册了appId";
  static constexpr std::string_view kShareTextBadData = "数据不正确";
  static constexpr std::string_view kShareTextUnsupported =
      "您的Fenro客户端版本还不支持该格式内容，请升级Fenro客户端后再试";
  static constexpr std::string_view kForceUpgradeText = "您使用的版本太老啦，必须升级后才能使用";

  // ---- Screens made elsewhere ----
  struct MadeTabBar {
    ui::ViewControllerPtr controller;              // what the navigation controller holds
    std::shared_ptr<KRTabBarViewController> tabs;  // the typed tab controller, when there is one
  };
  struct Roots {
    std::function<ui::ViewControllerPtr()> welcome;
    std::function<ui::ViewControllerPtr()> intro;
    // The five tab roots, each new: conversations, discovery, friends'
    // timeline, contacts, "me".
    std::function<std::vector<ui::ViewControllerPtr>()> tabRoots;
    std::function<MadeTabBar(std::vector<ui::ViewControllerPtr> roots, int initialIndex)> tabBar;
    static Roots defaults();
  };

  // ---- The SDK's channel ----
  struct Channel {
    std::function<void(double timeout)> preClose;
    std::function<void(double timeout)> close;
    std::function<void(double timeout)> keepAlive;
    std::function<void()> reconnect;
    std::function<bool(int32_t number, int32_t tag)> setUnreadNumber;
    std::function<bool()> isRunning;
    static Channel defaults();
  };

  static std::shared_ptr<AppDelegate> make();
  ~AppDelegate() override;

  // Registers the data managers and the application's hooks with the lower
  // layers. Called once by launch.
  void registerServices();
  // Installs what the shell's screens call back into (run by registerServices).
  void installShellScreenHooks();

  void setRoots(Roots roots) { roots_ = std::move(roots); }
  Roots& roots() { return roots_; }
  void setChannelForTesting(Channel channel) { channel_ = std::move(channel); }

  // ---- ui::ApplicationDelegate ----
  bool didFinishLaunching(ui::Application& app, const nlohmann::json& launchOptions) override;
  void willResignActive(ui::Application& app) override;
  void didEnterBackground(ui::Application& app) override;
  void willEnterForeground(ui::Application& app) override;
  void didBecomeActive(ui::Application& app) override;
  void willTerminate(ui::Application& app) override;
  bool openURL(ui::Application& app, const std::string& url, const std::string& sourceApplication,
               const nlohmann::json& annotation) override;
  void didRegisterForRemoteNotifications(ui::Application& app, const base::Data& deviceToken) override;
  void didReceiveRemoteNotification(ui::Application& app, const nlohmann::json& userInfo) override;

  // ---- KRAppDelegateInterface ----
  void signIn() override;
  void signOut() override;
  void alreadyLoginNotifyWithError(const std::optional<base::Error>& error,
                                   std::function<void(bool takeOver)> cb) override;
  void handleForForceUpgradeEvent() override;
  void introduceVcFinish() override { signIn(); }
  void setFirstLogin(bool firstLogin) override { firstLogin_ = firstLogin; }
  bool firstLogin() const override { return firstLogin_; }
  void setNeedShareWeibo(bool need) override { needShareWeibo_ = need; }
  void setBShareWeibo(bool share) override { bShareWeibo_ = share; }
  void setWillEnterBackgroundForSSO(bool will) override { willEnterBackgroundForSSO_ = will; }
  void checkAndGetLocation() override { checkAndGetLocation(true); }
  std::shared_ptr<KRTabBarViewController> mainTabViewController() const override { return tabs_; }
  ui::ViewControllerPtr mainTabRoot() const override { return tabRoot_; }
  std::shared_ptr<ui::MenuController> appMenu() const override { return appMenu_; }
  void attributedLabelDidSelectLink(const std::string& url) override;
  void attributedLabelDidSelectPhoneNumber(const std::string& detected) override;

  // ---- Launch and roots ----
  void autoLogin();
  void checkVersion();
  void cancelAppCommentGuideVc(const std::shared_ptr<KRAppCommentGuideVc>& guide) override;
  std::shared_ptr<ui::Window> window() const { return window_; }
  std::shared_ptr<KRNavigationController> rootNavigation() const { return rootNavigation_; }
  double finishLaunchingTime() const { return finishLaunchingTime_; }
  std::shared_ptr<KRAppCommentGuideVc> appCommentGuide() const { return appCommentGuideVc_; }

  // ---- Channel life cycle ----
  void onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo, const Err& error) override;
  void onConnected(YondaSDK* sdk) override;
  void onDisconnect(YondaSDK* sdk, const Err& error) override;
  void onRecvNoticeMessage(YondaSDK* sdk, const std::string& fromUid, int32_t type,
                           const std::string& content) override;
  void checkAndSetPushInfo();
  void handleForConnect();
  void delayToCloseConnect();
  void checkAndGetLocation(bool fetch);
  void updateUserLocation();
  std::optional<std::string> deviceToken() const override { return deviceToken_; }
  geo::Coordinate location() const { return location_; }
  bool hasBackgroundTask() const { return bgTask_ != ui::kInvalidBackgroundTask; }

  // ---- URLs and shares ----
  bool handleOpenURL(const std::string& url);
  bool checkAndOpenUrl(const std::string& url);
  bool handleParlixShareUrl(const std::string& url);
  void handleParlixShareForDataPackage(const std::shared_ptr<CRVAppDataPackage>& package);
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject) override;
  void actionForShareWithContent(const std::optional<std::string>& comment);
  void showShareAlertView(const std::string& title, const std::string& msg, int32_t errCode);
  void backToShareAppWithResp(const SendMessageToPXResp& resp);
  void onResp(const social::RuZoduResponse& response) override {}
  const std::optional<std::string>& validOpenURL() const { return validOpenURL_; }
  const std::optional<std::string>& thirdPartsUrl() const { return thirdPartsUrl_; }
  const std::shared_ptr<CRVAppDataPackage>& retrievedPackage() const { return retrievedPackage_; }
  bool hasRetrievedPackage() const { return hasRetrievedPackage_; }
  const std::optional<std::string>& pickedPhoneNumber() const { return seletePhoneNum_; }
  void usePhoneNumAction();
  void copyPhoneNumAction();

  // The detected number from its first digit on, a leading "+" kept.
  static std::string phoneNumberFromDetected(std::string_view detected);
  // "tel://" and the digits (and a leading "+") of the number; nothing when
  // no digit is left.
  static std::optional<std::string> telURLForNumber(std::string_view number);

 private:
  AppDelegate();
  bool doApplicationDidFinishLaunching(ui::Application& app, const nlohmann::json& launchOptions);
  std::shared_ptr<ui::NavigationController> tabNavigation() const;
  void showRatingGuide();
  void runAfterLaunchSettles(std::function<void()> task);
  void endBackgroundTask();
  void invalidateCloseTimer();
  void sendShareResponse(int32_t code, std::optional<std::string> errDescription = std::nullopt);
  std::string shareTitle() const;
  bool shareTargetIsPerson() const;
  bool shareTargetIsTempGroup() const;
  void uploadThumbThen(const std::optional<std::string>& groupId,
                       std::function<void(const std::optional<std::string>& picId)> then);
  void showShareView(const std::string& title, bool canComment, bool withStay, bool personPlaceholder);

  Roots roots_;
  Channel channel_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::MenuController> appMenu_;
  ui::ViewControllerPtr tabRoot_;
  std::shared_ptr<KRTabBarViewController> tabs_;
  std::shared_ptr<KRNavigationController> rootNavigation_;
  std::optional<std::string> deviceToken_;
  bool firstLogin_ = false;
  bool needShareWeibo_ = false;
  bool bShareWeibo_ = false;
  bool willEnterBackgroundForSSO_ = false;
  std::optional<std::string> validOpenURL_;
  std::optional<std::string> thirdPartsUrl_;
  geo::Coordinate location_{kNoLocation, kNoLocation};
  std::function<void(bool)> alreadyLoginNotifyCbBlock_;
  double finishLaunchingTime_ = 0;
  bool servicesRegistered_ = false;

  // Share request.
  std::shared_ptr<SendMessageToPXReq> sharePXReq_;
  std::optional<std::string> shareAppScheme_;
  std::optional<std::string> shareAppName_;
  KRRootSelection shareToObject_;
  std::optional<std::string> shareComment_;
  std::shared_ptr<CRVAppDataPackage> retrievedPackage_;
  bool hasRetrievedPackage_ = false;

  ui::BackgroundTaskIdentifier bgTask_ = ui::kInvalidBackgroundTask;
  std::shared_ptr<base::Timer> delayToCloseConnectTimer_;
  std::shared_ptr<KRAppCommentGuideVc> appCommentGuideVc_;
  bool hasMinusCrashNumForEnterBackground_ = false;
  std::optional<std::string> seletePhoneNum_;
  std::vector<std::string> actionSheetIndexSelDic_;
};

}  // namespace parlix
