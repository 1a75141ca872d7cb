/*
 * Drives the application from launch to termination: it registers the services, shows the intro,
 * the welcome screen or the tabs, and turns system and channel events into engine calls. signIn
 * builds the tab root and signOut drops it, so a null tabRoot_ marks the signed-out state that the
 * other methods test before acting. Work that comes too early is held in a member (validOpenURL_,
 * thirdPartsUrl_, retrievedPackage_, deviceToken_) and taken up again by signIn or by the
 * authentication callback. A share request runs from the URL through its data package, a target
 * and a comment to a message or feed, and then a response to the asking application. Callbacks
 * hold the delegate weakly, so it must be owned by a shared_ptr, as make() arranges.
 */
#include "app/AppDelegate.h"
#include "app/BarcodeWebLoginViewController.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRExternalLinks.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRVersionFile.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "platform/ui/NavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRInputAlert.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/Shell/KRSignInReplies.h"
#include "Utils/Shell/StorePurchaseConfirmation.h"
#include "Utils/Shell/CRVAppDataPackage.h"
#include "Utils/Shell/CRVAppDataSharingController.h"
#include "contacts/ContactMainViewController.h"
#include "contacts/KRContactsSetup.h"
#include "profile/KRProfileSetup.h"
#include "discover/FoundViewController.h"
#include "feeds/timelines/FriendsTimelineViewController.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/KRLaunchTasks.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Shell/KRProductManager.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "Utils/Shell/KRUserActionPathManager.h"
#include "Utils/Shell/KRWeiboAuthManager.h"
#include "app/KRInputPwdVc.h"
#include "chat/KRChatSetup.h"
#include "media/KRChatBackgroundManager.h"
#include "media/KREmojiManager.h"
#include "share/KRShareSetup.h"
#include "groups/KRGroupsSetup.h"
#include "feeds/KRFeedsSetup.h"
#include "store/KRStoreSetup.h"
#include "gifts/KRGiftsSetup.h"
#include "unions/KRUnionsSetup.h"
#include "nearby/KRNearbySetup.h"
#include "meals/KRMealsSetup.h"
#include "web/KRWebSetup.h"
#include "discover/KRDiscoverSetup.h"
#include "profile/MineTabViewController.h"
#include "chat/ConversationCell.h"
#include "chat/MsgMainViewController.h"
#include "Utils/Shell/SendMessageToPXReq.h"
#include "Utils/Shell/SendMessageToPXResp.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "calls/VoiceCallsSetup.h"
#include "Utils/Shell/WelcomeViewController.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRContactsManager.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRPbMatchManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Url.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/social/WeiboSDK.h"
#include "platform/sys/CrashReporter.h"
#include "platform/ui/Device.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace app_delegate {

// Rows of the conversation list a screen can show at once, with one to spare.
size_t firstScreenConversationRows() {
  // The division is cut down to whole rows, so one of the two extra rows covers a row partly in
  // view. Were rows 64 points high on a 568-point screen, 8.875 would become 8 and the result 10.
  return size_t(ui::Screen::mainScreen().bounds().height() / ConversationCell::kRowHeight) + 2;
}

// The intro pages at the root hand their end to the application delegate.
class IntroFinish : public XKIntroViewControllerDelegate {
 public:
  static std::shared_ptr<IntroFinish> shared() {
    // One object serves every intro screen and holds no state; it looks the application delegate
    // up when the pages end, so a missing delegate simply makes the call do nothing.
    static auto finish = std::make_shared<IntroFinish>();
    return finish;
  }
  void introduceVcFinish(XKIntroViewController&) override {
    if (auto* app = KRAppDelegateInterface::shared()) app->introduceVcFinish();
  }
};

// Gives two lowercase digits per byte, high half first, and keeps leading zeros: the bytes 0a ff
// become "0aff". checkAndSetPushInfo compares this text with the token the server returns, so its
// form matters.
std::string hexOf(const base::Data& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Returns the part before the first colon in lowercase, so callers can compare it with their
// constants directly. A URL without a colon, or with a prefix that is not a valid scheme, gives an
// empty string.
std::string schemeOf(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(url.substr(0, colon));
  if (!CRVAppDataSharingController::isValidURLScheme(scheme)) return {};
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char may hold.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

// An unparsable URL, or parameters that do not come out as a JSON object, give an empty object, so
// callers can look keys up without checking first.
nlohmann::json queryParams(std::string_view url) {
  auto parsed = base::Url::parse(url);
  if (!parsed) return nlohmann::json::object();
  nlohmann::json params = KRCommonUtils::getParamDictFrom(parsed->query);
  return params.is_object() ? params : nlohmann::json::object();
}

// A missing key and a value that is not a string both read as empty, so get<std::string>() cannot
// throw on odd input.
std::string textParam(const nlohmann::json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end()) return {};
  return it->is_string() ? it->get<std::string>() : std::string();
}

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace app_delegate

// ---- Set-up ----------------------------------------------------------------------------

AppDelegate::Roots AppDelegate::Roots::defaults() {
  Roots r;
  // Each root is made by a function, so screens are built only when signIn, signOut or the launch
  // asks for them, and anew each time.
  r.welcome = [] { return std::make_shared<WelcomeViewController>(); };
  r.intro = [] {
    auto intro = std::make_shared<XKIntroViewController>();
    intro->delegate = app_delegate::IntroFinish::shared();
    return intro;
  };
  r.tabRoots = [] {
    // The order here is the tab order, and signIn counts on it: it passes index 1, the
    // FoundViewController, for a first login and index 0, the MsgMainViewController, otherwise.
    return std::vector<ui::ViewControllerPtr>{
        std::make_shared<MsgMainViewController>(), std::make_shared<FoundViewController>(),
        std::make_shared<FriendsTimelineViewController>(), std::make_shared<ContactMainViewController>(),
        std::make_shared<MineTabViewController>()};
  };
  r.tabBar = [](std::vector<ui::ViewControllerPtr> roots, int initialIndex) {
    auto tabs = std::make_shared<KRTabBarViewController>();
    tabs->viewControllers = std::move(roots);
    tabs->initialIndex = static_cast<unsigned>(initialIndex);
    // The same object is returned twice, once as the controller to put in the navigation and once
    // as the tab interface; signIn stores the two separately and signOut clears both.
    return MadeTabBar{tabs, tabs};
  };
  return r;
}

AppDelegate::Channel AppDelegate::Channel::defaults() {
  // The SDK instance is asked for at every call instead of being captured. The channel is built in
  // the constructor, before there need be an instance, and a call made while there is none does
  // nothing or answers false.
  auto sdk = [] { return KorvaleEngine::shareInstance().ruZoduInstance(); };
  Channel c;
  c.preClose = [sdk](double t) {
    if (auto s = sdk()) s->yondaPreClose(t);
  };
  c.close = [sdk](double t) {
    if (auto s = sdk()) s->yondaClose(t);
  };
  c.keepAlive = [sdk](double t) {
    if (auto s = sdk()) s->yondaKeepAlive(t);
  };
  c.reconnect = [sdk] {
    if (auto s = sdk()) s->yondaReconnect();
  };
  c.setUnreadNumber = [sdk](int32_t number, int32_t tag) {
    auto s = sdk();
    return s && s->yondaSetUnreadNumber(number, tag, nullptr);
  };
  c.isRunning = [sdk] {
    auto s = sdk();
    return s && s->isRunning();
  };
  return c;
}

// Instances come from here because shared_from_this and weak_from_this are used throughout, and
// shared_from_this throws when no shared_ptr owns the object.
std::shared_ptr<AppDelegate> AppDelegate::make() { return std::shared_ptr<AppDelegate>(new AppDelegate()); }

AppDelegate::AppDelegate() : roots_(Roots::defaults()), channel_(Channel::defaults()) {}

// A close timer still running would otherwise stay scheduled for a delegate that is gone.
AppDelegate::~AppDelegate() { invalidateCloseTimer(); }

void AppDelegate::registerServices() {
  // The flag is set before the work, so a second call, or one made from within, registers nothing
  // twice.
  if (servicesRegistered_) return;
  servicesRegistered_ = true;
  KRSettingConfig::registerService();
  KRPbMatchManager::registerService();
  KRContactsManager::shareInstance();
  // The engine's own sign-in and sign-out reach these through its registry.
  KRGroupsManager::shareInstance();
  // Received stickers are found among the installed packs first.
  KREmojiManager::installMessageManagerHook(KRMsgManager::shareInstance());
  KRFeedPulishManager::shareInstance();
  VoicemediaManager::registerService();
  KRWeiboAuthManager::registerService();
  KRChatBackgroundManager::registerService();
  // The device's store (catalogue, receipt key, the person's confirmation)
  // before anything asks it for products.
  StorePurchaseConfirmation::install();
  installShellScreenHooks();
  installChatScreens();
  installShareScreens();
  installContactsScreens();
  installProfileScreens();
  installGroupsScreens();
  installFeedsScreens();
  installUnionsScreens();
  installStoreScreens();
  installGiftsScreens();
  installNearbyScreens();
  installMealsScreens();
  installWebScreens();
  installDiscoverScreens();
  installCallsFeature();
  // The phone sign-in screens that the shell's phone-entry screen opens.
  KRInputPwdVc::registerScreenFactories();
  BarcodeWebLoginViewController::registerScreen();
  // These hooks are held outside the delegate and may outlive it, so the location hook takes a
  // weak pointer and does nothing once the delegate has gone.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  KRSettingConfig::setLocationFetcher([weak](bool fetch) {
    if (auto self = weak.lock()) self->checkAndGetLocation(fetch);
  });
  KRInputAlert::setNormalPublicGroupsProvider([] { return KRGroupsManager::shareInstance().getNormalPublicGroups(); });
  KRUserActionPathManager::installScreenHook();
}

// The hooks the shell's screens leave for the application: the Weibo
// authorisation of the welcome screen, the held authorisation the intro pages
// ask about, and the new-message banner (logged in and out by the engine,
// hidden by the tab bar on the conversation tab).
void AppDelegate::installShellScreenHooks() {
  MyStatusBarManager::registerService();
  KRTabBarViewController::setBannerHider([] { MyStatusBarManager::shareInstance().hideStatusBar(); });
  WelcomeViewController::setWeiboAuthorizer([](std::function<void(const WelcomeViewController::WeiboAuthResponse&)> result) {
    // The SDK's response is copied into the welcome screen's own type, which keeps that screen
    // independent of the SDK. Absent tokens arrive there as empty strings, and a caller that
    // passed no result function is not called.
    KRWeiboAuthManager::shareInstance().authWithResult([result](const social::WBAuthorizeResponse& response) {
      if (!result) return;
      WelcomeViewController::WeiboAuthResponse answer;
      answer.statusCode = response.statusCode;
      answer.accessToken = response.accessToken.value_or("");
      answer.refreshToken = base::json::stringForKey(response.userInfo, "refresh_token");
      answer.expirationDate = response.expirationDate;
      result(answer);
    });
  });
  XKIntroViewController::setWeiboAuthorizedUidProvider([]() -> std::optional<std::string> {
    auto manager = KRWeiboAuthManager::shareInstancePtr();
    // A uid is given only for a held authorisation whose status is 0. The manager may not exist
    // yet and may hold no response, so both are checked before the status is read.
    if (!manager || !manager->authResponse() || manager->authResponse()->statusCode != 0) return std::nullopt;
    return manager->authResponse()->userID;
  });
}

// ---- Launch ------------------------------------------------------------------------------
//
// The path to the first frame does what that frame shows and nothing more:
// the account, the conversation rows the list's first screen shows (with the
// pinned, group, chat-room and system rows and the unread total of the
// others), the window and the tab root. A feature that has start-up work
// starts it on first use, or queues it with
// KRLaunchTasks::afterFirstFrame("name", task) (from its install function);
// the queue runs on the main queue's next turn once the first screen is in
// the window. Nothing is added to the path below for a feature's sake.
// The other conversation rows are such a task: read after the first frame,
// merged into the manager's list, the list rebuilt once. Each row is read
// from the store once; a feature that needs conversations asks the manager
// (conversations() reads the rest first if they have not come yet, a lookup
// by peer reads that one row), never the store.

bool AppDelegate::didFinishLaunching(ui::Application& app, const nlohmann::json& launchOptions) {
  // The services come first because the launch below already uses the settings, the engine and the
  // screen factories. The delegate is then installed as the shared one, through which the intro
  // pages report their end.
  registerServices();
  KRAppDelegateInterface::install(shared_from_this());
  // 1. A new version starts its rating count again.
  if (KRSettingConfig::isFirstEnterVersion()) base::UserDefaults::standard().setInteger(0, kHasLoginCountKey);
  // 2.
  app.setStatusBarStyle(KRCommonUtils::isUpperSDK() ? ui::StatusBarStyle::LightContent
                                                    : ui::StatusBarStyle::BlackOpaque);
  // 3.
  return doApplicationDidFinishLaunching(app, launchOptions);
}

bool AppDelegate::doApplicationDidFinishLaunching(ui::Application& app, const nlohmann::json&) {
  auto& engine = KorvaleEngine::shareInstance();
  auto& defaults = base::UserDefaults::standard();
  // The invalid id means that no background task is held; endBackgroundTask and
  // delayToCloseConnect both test for it, so it must be set before either can run.
  bgTask_ = ui::kInvalidBackgroundTask;                                             // 4
  app.setStatusBarHidden(false);                                                    // 5
  appMenu_ = std::make_shared<ui::MenuController>();                               // 6
  KRProductManager::shareInstance().purchaseProductByPriceid(std::nullopt, std::nullopt, nullptr);  // 7
  // 8: the HTTP client keeps every cookie it is given.
  sys::CrashReporter::shared().startWithAPIKey(DeploymentSettings::text(kCrashReporterKeySetting));  // 9
  // The install is reported once for as long as the defaults keep this flag. The flag is written
  // out at once and without waiting for an answer, so a later launch does not report again even if
  // the report failed.
  if (!defaults.objectForKey(kHasLoadAppKey)) {                                     // 10
    engine.usersClientInstall(true, engine.getConnectTag(), nullptr);
    defaults.setBool(true, kHasLoadAppKey);
    defaults.synchronize();
  }
  // The user may be null when no account is stored, which is why the name and root choices below
  // test it before use.
  auto user = engine.userInfo();
  if (!engine.uid().empty()) sys::CrashReporter::shared().setUserIdentifier(engine.uid());  // 11
  if (user && app_delegate::nonEmpty(user->nickName())) sys::CrashReporter::shared().setUserName(*user->nickName());
  window_ = ui::Window::make(ui::Screen::mainScreen().bounds());                  // 12
  if (ui::Device::currentDevice().userInterfaceIdiom == ui::UserInterfaceIdiom::Phone) {  // 13
    // An account without a nickname counts as not signed in and goes to the welcome screen. For a
    // complete account the intro pages come before the tabs on a version entered for the first
    // time.
    if (engine.hasAccoutLoggedin() && user && app_delegate::nonEmpty(user->nickName())) {
      if (KRSettingConfig::isFirstEnterVersion()) window_->setRootViewController(roots_.intro());
      else signIn();
    } else {
      signOut();
    }
  }
  window_->makeKeyAndVisible();                                                     // 14
  app.registerForRemoteNotifications(7);                                            // 15
  social::RuZoduSDK::shared().registerApp(DeploymentSettings::text(kRuZoduAppIdSetting),
                                          std::string(kRuZoduDescription));        // 16
  // kNoLocation in a coordinate means that no fix has come yet; updateUserLocation sends nothing
  // while it stands there.
  location_ = {kNoLocation, kNoLocation};                                           // 17
  // Start of the settling time that runAfterLaunchSettles measures, so that screens opened from
  // URLs are not pushed while the first screen is still coming up.
  finishLaunchingTime_ = base::Clock::uptime();                                     // 18
  // Releases the tasks queued with afterFirstFrame, among them the conversation loading and
  // version check from signIn. It stays after makeKeyAndVisible so that the queue does not hold up
  // the window.
  KRLaunchTasks::firstFrameShown();
  return true;
}

// Null while signed out, and also if the tab root is not inside a navigation controller, so
// callers must test the result.
std::shared_ptr<ui::NavigationController> AppDelegate::tabNavigation() const {
  if (!tabRoot_) return nullptr;
  return tabRoot_->navigationController();
}

// Logs the managers in, puts the tabs at the root and starts the channel if it is not running,
// then takes up what was waiting for the tabs. It is the way in for both a stored account at
// launch and a fresh sign-in.
void AppDelegate::signIn() {
  auto& engine = KorvaleEngine::shareInstance();
  KRUserActionPathManager::shareInstance().setRegistActionPath(false);
  // On a version entered for the first time nothing below runs: no manager is logged in and no
  // tabs are built. signIn has to be called again after the intro to reach them.
  if (KRSettingConfig::isFirstEnterVersion()) {
    if (window_) window_->setRootViewController(roots_.intro());
    return;
  }
  KRSettingConfig::saveEnterUsr();
  // The engine's flag keeps these four managers from being logged in twice, since a sign-in may
  // already have done it. Only the message manager is given a row limit, so that the first screen
  // does not wait for the whole list.
  if (!engine.hasAddListener()) {
    KRGroupsManager::shareInstance().login();
    KRContactsManager::shareInstance().login();
    KRMsgManager::shareInstance().loginShowingFirst(app_delegate::firstScreenConversationRows());
    KRFeedPulishManager::shareInstance().login();
    engine.setHasAddListener(true);
  }
  // The store's receipts and products are the account's: loaded whenever the
  // signed-in root is built, also after a sign-in whose answer has already
  // logged the other managers in (the store's transactions wait for them).
  KRProductManager::shareInstance().login();
  // The tab screens are made after the managers have logged in, so they can find the account's
  // data when they are built.
  MadeTabBar made = roots_.tabBar(roots_.tabRoots(), firstLogin_ ? 1 : 0);
  tabRoot_ = made.controller;
  tabs_ = made.tabs;
  auto navigation = KRNavigationController::make(tabRoot_);
  navigation->setNavigationBarHidden(true);
  if (firstLogin_) KRUserActionPathManager::shareInstance().setFirstUseActionPath(true);
  if (auto bar = EngineServices::statusBarManager()) bar->login();
  VoicemediaManager::shareInstance().login();
  rootNavigation_ = navigation;
  if (window_) window_->setRootViewController(navigation);
  // A channel that is already running, as after a sign-in by hand, must not be given a second
  // login; the stored credentials are used only when none runs.
  if (!channel_.isRunning || !channel_.isRunning()) autoLogin();
  engine.addNoTagYondaDelegate(shared_from_this());
  // The conversations below the list's first screen, and the version check,
  // wait for the tabs to be drawn.
  KRLaunchTasks::afterFirstFrame("conversations", [] {
    // existingInstance is used so that a task running after the manager has gone does not create a
    // new one just to load rows.
    if (auto messages = KRMsgManager::existingInstance()) messages->loadRemainingConversations();
  });
  std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
  KRLaunchTasks::afterFirstFrame("version check", [weakSelf] {
    if (auto self = weakSelf.lock()) self->checkVersion();
  });
  // A URL that came before the tabs is tried now. If the engine is not authenticated yet,
  // checkAndOpenUrl stores it again and onyondaAuth makes the next attempt.
  if (validOpenURL_) checkAndOpenUrl(*validOpenURL_);
  auto& defaults = base::UserDefaults::standard();
  // The count is read before it is raised. From 0 on a new version the sign-ins see 0, 1, 2 and 3,
  // so the fourth one schedules the rating guide; it then stores 4, and later ones do not match.
  const int64_t count = defaults.integerForKey(kHasLoginCountKey);
  if (count == 3) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    base::MainQueue::shared().after(kRatingGuideDelay, [weak] {
      if (auto self = weak.lock()) self->showRatingGuide();
    });
  }
  // Written out when the application leaves the foreground, not on the way to the tabs.
  defaults.setInteger(count + 1, kHasLoginCountKey);
  // A share package that arrived without tabs is handled now. The member is emptied before the
  // call so that a later signIn cannot handle the same package again.
  if (retrievedPackage_) {
    auto package = std::move(retrievedPackage_);
    retrievedPackage_.reset();
    handleParlixShareForDataPackage(package);
  }
}

void AppDelegate::showRatingGuide() {
  // The guide comes after a delay, during which the user may have signed out; without tabs there
  // is nothing to lay it over.
  if (!tabRoot_ || !window_) return;
  // A prompt to rate where nothing opens the store's page would lead nowhere.
  if (!KRExternalLinks::canOpen(KRAppCommentGuideVc::storeAddressToRate())) return;
  if (auto key = ui::Application::shared().keyWindow()) key->endEditing(true);
  auto guide = std::make_shared<KRAppCommentGuideVc>();
  auto bounds = tabRoot_->view()->bounds();
  // The guide starts one full height below its final place and slides up: with bounds of 320 by
  // 480 at the origin it begins at y = 480 and the animation takes it to y = 0.
  bounds.origin.y += bounds.size.height;
  guide->view()->setFrame(bounds);
  window_->addSubview(guide->view());
  // The member keeps the controller alive while only its view is in the window, and lets
  // cancelAppCommentGuideVc tell the current guide from an older one.
  appCommentGuideVc_ = guide;
  guide->setDelegate(weak_from_this());
  auto target = window_->bounds();
  ui::View::animate(0.3, [guide, target] { guide->view()->setFrame(target); });
}

void AppDelegate::cancelAppCommentGuideVc(const std::shared_ptr<KRAppCommentGuideVc>& guide) {
  // A guide that is not the one on show is ignored, so a late or repeated call cannot take down a
  // newer guide.
  if (!guide || guide != appCommentGuideVc_) return;
  auto view = guide->view();
  auto frame = view->frame();
  frame.origin.y = frame.size.height;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // The view leaves the window only once it has slid out. The completion holds the guide until
  // then, and clears the member only if it still names this guide, since another may have been
  // shown during the animation.
  ui::View::animate(
      0.3, 0, 0, [view, frame] { view->setFrame(frame); },
      [weak, view, guide](bool) {
        view->removeFromSuperview();
        if (auto self = weak.lock(); self && self->appCommentGuideVc_ == guide) self->appCommentGuideVc_.reset();
      });
}

// Puts the welcome screen at the root before letting go of the tabs, so the window is not left
// without a screen. From tabRoot_.reset() on, the other methods treat the session as ended, which
// also keeps a second account notice from signing out twice.
void AppDelegate::signOut() {
  auto welcome = roots_.welcome();
  auto navigation = KRNavigationController::make(welcome);
  navigation->setNavigationBarHidden(true);
  rootNavigation_ = navigation;
  if (window_) window_->setRootViewController(navigation);
  tabRoot_.reset();
  tabs_.reset();
  auto& engine = KorvaleEngine::shareInstance();
  // The logout comes after the roots have been changed, so callbacks it may cause already find the
  // signed-out state. The delegate is then added again to receive the events of the next sign-in.
  engine.logout();
  engine.addNoTagYondaDelegate(shared_from_this());
  firstLogin_ = false;
}

void AppDelegate::autoLogin() {
  auto& engine = KorvaleEngine::shareInstance();
  // The credentials the user signed in with decide the way back in: a
  // first sign-in refused as live elsewhere has no uid yet, and the Weibo
  // token path would drop the account and password.
  if (app_delegate::nonEmpty(engine.accountID()) && app_delegate::nonEmpty(engine.userPassword())) {
    // The phone flag decides how the stored account name is read: as a phone number or as an
    // account. Both values were checked for being present and not empty above, so they can be
    // dereferenced.
    if (engine.isLoginByPhoneNum()) {
      engine.loginYondaWithPhone(*engine.accountID(), *engine.userPassword(), true, nullptr);
    } else {
      engine.loginYondaWithAccount(*engine.accountID(), *engine.userPassword(), true, nullptr);
    }
  } else if (app_delegate::nonEmpty(engine.wbToken())) {
    engine.loginYondaWithToken(*engine.wbToken(), engine.wbRefreshToken().value_or(""), true, nullptr);
  } else {
    PLX_LOG_INFO("no stored credentials to sign in with");
  }
}

void AppDelegate::checkVersion() {
  // The check is made on Wi-Fi alone; on another connection it is left out and not queued for
  // later.
  if (net::Reachability::forInternetConnection()->currentReachabilityStatus() != net::ReachableViaWiFi) return;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  KRVersionFile::check([weak](const KRVersionFile& file) {
    // A failed check is silent at launch and asked again at the next one.
    if (file.outcome == KRVersionFile::Outcome::Failed || !weak.lock()) return;
    auto& defaults = base::UserDefaults::standard();
    // A version is remembered once it has been looked at, even when it is not newer, so each name
    // is announced at most once in a row. Failed checks return earlier and leave the stored name
    // as it was.
    if (defaults.stringForKey(kCheckedVersionKey) == file.versionName) return;
    defaults.setObject(base::PlistValue(file.versionName), kCheckedVersionKey);
    if (file.outcome != KRVersionFile::Outcome::Newer) return;
    file.announce();
  });
}

// ---- Channel -------------------------------------------------------------------------------

void AppDelegate::onyondaAuth(YondaSDK*, const nlohmann::json&, const Err& error) {
  // Any answer to a sign-in, good or bad, ends the trip to another application for single sign-on.
  // didEnterBackground reads this flag to tell such a trip from the user really leaving.
  willEnterBackgroundForSSO_ = false;
  auto& engine = KorvaleEngine::shareInstance();
  if (error) {
    switch (error->code) {
      case 12:
      case 16:
        // Codes 12 and 16 end a session that has its tabs. Without tabs the welcome or intro
        // screen is already up and is left as it is.
        if (tabRoot_) signOut();
        break;
      case 15:
        handleForForceUpgradeEvent();
        break;
      case 17:
        // The service changed its key: no sign-in works until the client is
        // started again with the new settings, which then signs in with the
        // stored account. Signing out here would lose it.
        KRAlertView::make("", std::string(kServiceChangedText), "确定")->show();
        break;
      case 14:
        // Code 14 asks the user whether to take the session over: yes signs in again with the
        // stored credentials, no signs out. Nothing is asked while there are no tabs.
        if (tabRoot_) {
          std::weak_ptr<AppDelegate> weak = weak_from_this();
          alreadyLoginNotifyWithError(error, [weak](bool takeOver) {
            auto self = weak.lock();
            if (!self) return;
            if (takeOver) self->autoLogin();
            else self->signOut();
          });
        }
        break;
      default:
        break;
    }
    return;
  }
  // The device token can arrive before or after authentication. This covers the first order;
  // didRegisterForRemoteNotifications covers the second.
  if (deviceToken_) checkAndSetPushInfo();
  if (needShareWeibo_) {
    engine.inviteInstallShareWb(bShareWeibo_, bShareWeibo_, engine.isFirstLoginInThisDevice(), engine.getConnectTag());
    bShareWeibo_ = false;
    needShareWeibo_ = false;
  }
  // From here on the work that waited for authentication is done. checkAndOpenUrl clears its own
  // URL when it can open it and keeps it if the tabs are not there yet.
  if (validOpenURL_) checkAndOpenUrl(*validOpenURL_);
  if (thirdPartsUrl_) {
    // The root may be a plain controller such as the intro pages, in which case the cast gives
    // null and the link handler gets no navigation.
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
        window_ ? window_->rootViewController() : nullptr);
    KRMsgLinkerHandler::handleDealWithHref(*thirdPartsUrl_, navigation);
    thirdPartsUrl_.reset();
  }
  if (!engine.uid().empty()) sys::CrashReporter::shared().setUserIdentifier(engine.uid());
  if (auto user = engine.userInfo(); user && app_delegate::nonEmpty(user->nickName()))
    sys::CrashReporter::shared().setUserName(*user->nickName());
}

void AppDelegate::onConnected(YondaSDK*) {
  // Matching and location belong to an account, so a connection that is not authenticated yet
  // sends neither.
  if (!KorvaleEngine::shareInstance().isAuthed()) return;
  KRPbMatchManager::shareInstance().autoMatchPbwithRet();
  updateUserLocation();
}

// The background task exists to give the connection time to close; once it is down there is
// nothing left to wait for.
void AppDelegate::onDisconnect(YondaSDK*, const Err&) { endBackgroundTask(); }

void AppDelegate::onRecvNoticeMessage(YondaSDK*, const std::string& fromUid, int32_t type,
                                      const std::string& content) {
  if (type != 2 && type != 3) return;
  // Account notices count only from the service's own senders, as event notices do.
  if (!KRMsgManager::isServiceSender(fromUid)) {
    PLX_LOG_WARN("account notice of type {} from {} ignored", type, fromUid);
    return;
  }
  // The sign-out comes first so that the notice stands over the welcome screen. The notice is
  // shown even if there were no tabs to leave.
  if (tabRoot_) signOut();
  KRAlertView::make("", content, "确定")->show();
}

void AppDelegate::alreadyLoginNotifyWithError(const std::optional<base::Error>& error,
                                              std::function<void(bool takeOver)> cb) {
  // The callback is kept in a member, and both buttons reach it through a weak pointer, so an
  // alert still open when the delegate goes answers nobody.
  alreadyLoginNotifyCbBlock_ = std::move(cb);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto answer = [weak](bool takeOver) {
    auto self = weak.lock();
    if (!self || !self->alreadyLoginNotifyCbBlock_) return;
    // A copy is called instead of the member, because the callback may sign in or out and so lead
    // to a new callback being stored while this one is still running.
    auto block = self->alreadyLoginNotifyCbBlock_;
    block(takeOver);
  };
  KRAlertView::make("", error ? error->description : std::string(), "放弃", [answer] { answer(false); }, "继续",
                    [answer] { answer(true); })
      ->show();
}

void AppDelegate::handleForForceUpgradeEvent() {
  KRAlertView::make("提示", std::string(kForceUpgradeText), "取消", nullptr, "确定", nullptr)->show();
}

void AppDelegate::checkAndSetPushInfo() {
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // The handler is tied to the tag before the request with that tag is sent at the end, so the
  // answer cannot come before there is someone to take it. The answer decides whether the token
  // has to be sent at all.
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self || !self->deviceToken_) return;
        // If the settings cannot be read, -1 stays in both hours and goes out with the token,
        // while the local settings keep their values.
        double start = -1, end = -1;
        if (reply && reply->is_object() && base::json::stringForKey(*reply, "code") == "200") {
          const nlohmann::json msg = base::json::dictForKey(*reply, "msg");
          auto& settings = KRSettingConfig::staticInstance();
          settings.setBHideDetailFlag(base::json::intForKey(msg, "data_type") == 0);
          // Quiet hours are off unless the push window is shorter than the full day. A window of 0
          // to 24 leaves the flag false; 8 to 22 sets it and stores quiet hours from 22:00 to
          // 8:00.
          settings.setBDisturbFlag(false);
          if (msg.contains("start_time")) {
            start = base::json::doubleForKey(msg, "start_time");
            if (start != 0) settings.setBDisturbFlag(true);
            // The quiet hours end where the push window starts.
            settings.setTimeTo(static_cast<int>(start), 0);
          }
          if (msg.contains("end_time")) {
            end = base::json::doubleForKey(msg, "end_time");
            if (end != 24) settings.setBDisturbFlag(true);
            settings.setTimeFrom(static_cast<int>(end), 0);
          }
          // The server already has this token, so nothing is sent. This test stays after the
          // settings above, which are taken over from the reply in either case.
          if (base::json::stringForKey(msg, "device_token") == *self->deviceToken_) return;
        }
        // The detail setting as read back (or as kept here), so that a new
        // token does not show what the user chose to hide.
        const int32_t dataType =
            KRSettingConfig::staticInstance().bHideDetailFlag() ? kPushDataHidden : kPushDataShown;
        auto& e = KorvaleEngine::shareInstance();
        e.setPushDeviceToken(*self->deviceToken_, static_cast<int32_t>(start), static_cast<int32_t>(end), dataType,
                             e.getConnectTag());
      },
      tag);
  engine.getPushSubscribeWithtag(tag);
}

void AppDelegate::willResignActive(ui::Application&) {
  // A reference to state shared with other code, so the assignments below change it there. State 0
  // moves to 2 and state 1 back to 0, both clearing the suspicion; another value is left alone.
  int& state = screenshotWatchState();
  if (state == 0) {
    state = 2;
    screenshotSuspected() = false;
  } else if (state == 1) {
    state = 0;
    screenshotSuspected() = false;
  }
  base::NotificationCenter::defaultCenter().post(kAppActiveNotification, this, {{"active", "0"}});
  VoicemediaManager::shareInstance().willResignActiveAction();
}

// Prepares for being suspended: the channel is told, the badge is set here and on the server, the
// defaults are written out, and a background task buys time for the timer that closes the
// connection. willEnterForeground undoes the last two.
void AppDelegate::didEnterBackground(ui::Application& app) {
  auto& engine = KorvaleEngine::shareInstance();
  if (channel_.preClose) channel_.preClose(kPreCloseTimeout);
  auto& messages = KRMsgManager::shareInstance();
  // These four peers are added on their own, on top of the manager's total. With 2 and 1 unread in
  // two of them, none in the others and a total of 5, the badge is 8. A conversation that does not
  // exist adds nothing.
  int badge = 0;
  for (const char* peer : {"4", "6", "3", "7"}) {
    if (auto conversation = messages.getConversationByUserId(peer)) badge += conversation->unreadedNum;
  }
  badge += messages.getUnreadedMsgCount();
  app.setApplicationIconBadgeNumber(badge);
  if (channel_.setUnreadNumber) channel_.setUnreadNumber(app.applicationIconBadgeNumber(), engine.getConnectTag());
  // The action-path flags are cleared the first time the user really leaves. A trip to another
  // application for sign-on does not count, so a sign-up path goes on after it.
  if (!hasMinusCrashNumForEnterBackground_ && !willEnterBackgroundForSSO_) {
    hasMinusCrashNumForEnterBackground_ = true;
    auto& paths = KRUserActionPathManager::shareInstance();
    paths.setFirstUseActionPath(false);
    paths.setRegistActionPath(false);
    paths.setCreateGroupActionPath(false);
  }
  // This is where the login count from signIn is written out, before the process may be suspended.
  base::UserDefaults::standard().synchronize();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // If the system's time runs out before the connection has closed, this handler gives the task
  // back.
  bgTask_ = app.beginBackgroundTask([weak] {
    if (auto self = weak.lock()) self->endBackgroundTask();
  });
  // A timer from an earlier trip to the background is stopped first, so that just one can close
  // the connection.
  invalidateCloseTimer();
  delayToCloseConnectTimer_ = base::Timer::scheduled(kDelayToClose, false, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->delayToCloseConnect();
  });
}

void AppDelegate::delayToCloseConnect() {
  // No task means that the application came back, the connection already dropped or the time ran
  // out, so there is nothing to close here.
  if (bgTask_ == ui::kInvalidBackgroundTask) return;
  if (channel_.close) channel_.close(kPreCloseTimeout);
  // State 1 records that the connection was closed on purpose; handleForConnect reads it on return
  // and reconnects instead of sending a keep-alive.
  KorvaleEngine::shareInstance().setConnectState(1);
}

void AppDelegate::endBackgroundTask() {
  // The disconnect, the expiry handler and the return to the foreground may all end the same task.
  // The invalid id makes the later calls do nothing.
  if (bgTask_ == ui::kInvalidBackgroundTask) return;
  ui::Application::shared().endBackgroundTask(bgTask_);
  bgTask_ = ui::kInvalidBackgroundTask;
}

void AppDelegate::invalidateCloseTimer() {
  if (delayToCloseConnectTimer_) delayToCloseConnectTimer_->invalidate();
  delayToCloseConnectTimer_.reset();
}

void AppDelegate::willEnterForeground(ui::Application&) {
  KRProductManager::shareInstance().attachTransactionObserver();
  // The task and the timer are given up before the connection is looked at, so that a pending
  // close cannot shut a connection just renewed.
  endBackgroundTask();
  invalidateCloseTimer();
  handleForConnect();
}

void AppDelegate::handleForConnect() {
  auto& engine = KorvaleEngine::shareInstance();
  // With tabs there are three cases: not authenticated signs in with the stored credentials, a
  // connection closed in the background is reopened, and one believed alive gets a keep-alive.
  // Without tabs only an authenticated engine is reconnected, and no stored credentials are used.
  if (tabRoot_) {
    if (!engine.isAuthed()) autoLogin();
    else if (engine.connectState() == 1) { if (channel_.reconnect) channel_.reconnect(); }
    else if (channel_.keepAlive) channel_.keepAlive(kPreCloseTimeout);
  } else if (engine.isAuthed() && channel_.reconnect) {
    channel_.reconnect();
  }
}

void AppDelegate::didBecomeActive(ui::Application&) {
  VoicemediaManager::shareInstance().didBecomeActiveAction();
  base::NotificationCenter::defaultCenter().post(kAppActiveNotification, this, {{"active", "1"}});
}

void AppDelegate::willTerminate(ui::Application&) {
  auto& calls = VoicemediaManager::shareInstance();
  // A call still going on is ended here, since the process will not be there to carry it.
  if (calls.currentConferenceId()) calls.terminateCall();
  base::UserDefaults::standard().synchronize();
}

void AppDelegate::checkAndGetLocation(bool fetch) {
  // Each test can end the request before location is used: the caller must want a fix, the user
  // must allow showing the position, the application must be active and the system service open.
  if (!fetch) return;
  if (!KRSettingConfig::staticInstance().bShowPos()) return;
  if (ui::Application::shared().applicationState() != ui::ApplicationState::Active) return;
  if (!KRLocationServiceUtil::isLocationServiceOpen()) return;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      KRLocationServiceUtil::Failure(), [weak](const geo::Location& fix) {
    auto self = weak.lock();
    if (!self) return;
    // A result with both coordinates unset is no fix and must not replace an earlier position.
    if (fix.coordinate.latitude == kNoLocation && fix.coordinate.longitude == kNoLocation) return;
    // The position is kept even while offline; onConnected sends it when an authenticated
    // connection is there.
    self->location_ = fix.coordinate;
    auto& engine = KorvaleEngine::shareInstance();
    if (engine.isAuthed() && engine.isConnected()) self->updateUserLocation();
  });
}

void AppDelegate::updateUserLocation() {
  if (location_.latitude == kNoLocation || location_.longitude == kNoLocation) return;
  auto& engine = KorvaleEngine::shareInstance();
  // The longitude goes first, the reverse of the usual order, and both values are narrowed to
  // float.
  engine.addLocationWithLon(static_cast<float>(location_.longitude), static_cast<float>(location_.latitude),
                            engine.getConnectTag(), nullptr);
}

// ---- Push ----------------------------------------------------------------------------------

void AppDelegate::didRegisterForRemoteNotifications(ui::Application&, const base::Data& token) {
  // The token is kept even when nobody is signed in, and onyondaAuth sends it after the next
  // successful sign-in.
  deviceToken_ = app_delegate::hexOf(token);
  if (KorvaleEngine::shareInstance().isAuthed()) checkAndSetPushInfo();
}

void AppDelegate::didReceiveRemoteNotification(ui::Application& app, const nlohmann::json& userInfo) {
  app.setApplicationIconBadgeNumber(0);
  app.cancelAllLocalNotifications();
  if (!userInfo.is_null()) KRCommonUtils::recordEvent("push", {{"notice", userInfo.dump()}});
}

// ---- URLs ----------------------------------------------------------------------------------

bool AppDelegate::openURL(ui::Application&, const std::string& url, const std::string&, const nlohmann::json&) {
  return handleOpenURL(url);
}

// Delays a task by what is left of the settling time after launch, or runs it at once within this
// call. With a settling time of 2 seconds, a task given 0.5 seconds after launch waits 1.5; one
// given after 3 seconds does not wait.
void AppDelegate::runAfterLaunchSettles(std::function<void()> task) {
  const double since = base::Clock::uptime() - finishLaunchingTime_;
  if (since >= 0 && since < kLaunchSettleTime) {
    base::MainQueue::shared().after(kLaunchSettleTime - since, std::move(task));
  } else {
    task();
  }
}

// Tries the possible owners of a URL in a fixed order by scheme: a share request, a page to open,
// the RuZodu SDK, the application's own links and, last, the Weibo SDK. The first two answer true
// even when the content turns out unusable, so no later owner sees it.
bool AppDelegate::handleOpenURL(const std::string& url) {
  const std::string scheme = app_delegate::schemeOf(url);
  if (scheme == kShareScheme) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto task = [weak, url] {
      if (auto self = weak.lock()) self->handleParlixShareUrl(url);
    };
    // With tabs the share view waits until the launch has settled. Without them the request is
    // read at once, because its package is only put aside for signIn.
    if (tabRoot_) runAfterLaunchSettles(task);
    else task();
    return true;
  }
  if (scheme == kWebViewScheme) {
    auto parsed = base::Url::parse(url);
    if (parsed && parsed->host == "openurl") {
      std::string target = app_delegate::textParam(app_delegate::queryParams(url), "url");
      // The target may hold characters that do not parse as they stand, such as Chinese text, so
      // it is percent-encoded once and tried again. If it still does not parse it is dropped.
      if (!target.empty() && !base::Url::parse(target))
        target = base::percentEncode(target, base::CharacterSet::urlQueryAllowed());
      if (!target.empty() && base::Url::parse(target)) {
        if (KorvaleEngine::shareInstance().isAuthed()) {
          auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
              window_ ? window_->rootViewController() : nullptr);
          KRMsgLinkerHandler::handleDealWithHref(target, navigation);
        } else {
          // Kept until onyondaAuth succeeds; a later URL replaces an earlier one.
          thirdPartsUrl_ = target;
        }
      }
    }
    return true;
  }
  if (scheme.rfind("rz", 0) == 0) return social::RuZoduSDK::shared().handleOpenURL(url, this);
  if (checkAndOpenUrl(url)) return true;
  return social::WeiboSDK::shared().handleOpenURL(url, KRWeiboAuthManager::shareInstancePtr().get());
}

// Answers whether the URL belongs to the application, not whether it was opened: one that has to
// wait is stored and still gives true, which stops handleOpenURL from passing it on.
bool AppDelegate::checkAndOpenUrl(const std::string& url) {
  const std::string scheme = app_delegate::schemeOf(url);
  if (scheme != KRMsgLinkerHandler::kAppScheme && scheme != KRMsgLinkerHandler::kServiceScheme) return false;
  auto navigation = tabNavigation();
  if (navigation && KorvaleEngine::shareInstance().isAuthed()) {
    auto screen = KRMsgLinkerHandler::handleDealWithHref(url, navigation);
    // Cleared as soon as the handler has had the URL, so that signIn and onyondaAuth, which both
    // retry a stored one, do not open it twice. A handler that returns no screen leaves nothing to
    // push.
    validOpenURL_.reset();
    if (screen) {
      // The push may come later, so the navigation is held weakly: if the user has signed out by
      // then, the screen is not pushed anywhere.
      std::weak_ptr<ui::NavigationController> weakNav = navigation;
      runAfterLaunchSettles([weakNav, screen] {
        if (auto nav = weakNav.lock()) nav->pushViewController(screen, true);
      });
    }
    return true;
  }
  validOpenURL_ = url;
  return true;
}

// ---- Share requests ------------------------------------------------------------------------

bool AppDelegate::handleParlixShareUrl(const std::string& url) {
  // What an earlier request left is cleared first, so that an answer to this one cannot go to the
  // previous application or use its target.
  sharePXReq_.reset();
  shareAppScheme_.reset();
  shareToObject_ = std::monostate{};
  shareComment_.reset();
  auto parsed = base::Url::parse(url);
  if (!parsed || parsed->host != "sendreq") return true;
  const std::string app = app_delegate::textParam(app_delegate::queryParams(url), "app");
  // The answer goes back by opening "<app>://…": anything but a plain URL
  // scheme there could steer it elsewhere.
  if (app.empty() || !CRVAppDataSharingController::isValidURLScheme(app)) {
    if (!app.empty()) PLX_LOG_WARN("share request with an invalid app scheme refused");
    // shareAppScheme_ is still empty here, so the response with code -4 finds no application to
    // return to and is only logged.
    showShareAlertView("提示", std::string(kShareTextNoApp), -4);
    return true;
  }
  shareAppScheme_ = app;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  CRVAppDataSharingController::handleSendPasteboardDataURL(
      url, [weak](std::shared_ptr<CRVAppDataPackage> package, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self) return;
        // Without tabs there is nowhere to show the share view, so the package waits for signIn.
        // If reading it failed the pointer is null and signIn finds nothing to do.
        if (!self->tabRoot_) {
          self->retrievedPackage_ = package;
          return;
        }
        if (!package) return self->showShareAlertView("错误", std::string(kShareTextBadData), -3);
        self->handleParlixShareForDataPackage(package);
      });
  return true;
}

void AppDelegate::handleParlixShareForDataPackage(const std::shared_ptr<CRVAppDataPackage>& package) {
  if (!package) return;
  shareAppName_ = package->sourceApplicationName;
  auto request = package->payload ? SendMessageToPXReq::objectWithData(*package->payload) : nullptr;
  // Only text, or a message with a web page, is accepted. actionForShareWithContent relies on this
  // when it uses the message and its page without testing them.
  const bool accepted = request && (request->bText || (request->message && request->message->webpage()));
  if (!accepted) return showShareAlertView("提示", std::string(kShareTextUnsupported), -5);
  sharePXReq_ = request;
  if (auto key = ui::Application::shared().keyWindow()) key->endEditing(true);
  // A timeline share needs no target, so its view is shown directly, with a comment field for
  // links but not for text. Other scenes first let the user choose a target, and rootSelector goes
  // on from there.
  if (request->scene == SendMessageToPXReq::kSceneTimeline) {
    showShareView(shareTitle(), !request->bText, false, false);
    return;
  }
  auto chooser = std::make_shared<KRRootSelectorViewController>();
  chooser->setDelegate(weak_from_this());
  chooser->setSelectType(KRRootSelectorViewController::kSelectTypeShareFromApp);
  if (auto navigation = tabNavigation()) navigation->pushViewController(chooser, false);
}

std::string AppDelegate::shareTitle() const {
  if (!sharePXReq_) return {};
  if (sharePXReq_->bText) return sharePXReq_->text.value_or("");
  return sharePXReq_->message ? sharePXReq_->message->title.value_or("") : std::string();
}

bool AppDelegate::shareTargetIsPerson() const {
  return std::holds_alternative<std::shared_ptr<KRUserInfo>>(shareToObject_);
}

bool AppDelegate::shareTargetIsTempGroup() const {
  auto group = std::get_if<std::shared_ptr<KRGroupInfo>>(&shareToObject_);
  // cat1 of 0 is what marks a temporary group here. Such a group is sent a chat message, like a
  // person, while other groups get a feed.
  return group && *group && (*group)->cat1() == 0;
}

void AppDelegate::showShareView(const std::string& title, bool canComment, bool withStay, bool personPlaceholder) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  KRSDKShareView::StayBlock stay;
  // Success is answered in one of two ways. With withStay the answer waits for the user's choice
  // and is sent only if they go back; without it, it goes out right after the share. sendOnShare
  // is the opposite of withStay so that both do not happen.
  if (withStay) {
    stay = [weak](bool stayHere) {
      auto self = weak.lock();
      if (self && !stayHere) self->sendShareResponse(0);
    };
  }
  const bool sendOnShare = !withStay;
  auto view = KRSDKShareView::make(
      title, sharePXReq_ && sharePXReq_->message ? sharePXReq_->message->description.value_or("") : std::string(),
      shareAppName_.value_or(""),
      sharePXReq_ && sharePXReq_->message ? sharePXReq_->message->thumbData.value_or(base::Data{}) : base::Data{},
      canComment,
      [weak, sendOnShare](bool shared, const std::optional<std::string>& comment) {
        auto self = weak.lock();
        if (!self) return;
        // Closing the view without sharing is reported as -2, the same code rootSelector uses when
        // no target is chosen.
        if (!shared) return self->sendShareResponse(-2);
        self->actionForShareWithContent(comment);
        if (sendOnShare) self->sendShareResponse(0);
      },
      std::move(stay));
  if (canComment && personPlaceholder) view->updateCommentPlaceHodler("给朋友留言");
  view->show();
}

void AppDelegate::rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                               const KRRootSelection& selectedObject) {
  // An empty selection means that the user left the chooser: the screen is popped and the asking
  // application is told so.
  if (std::holds_alternative<std::monostate>(selectedObject)) {
    if (auto nav = selector ? selector->navigationController() : nullptr) nav->popViewController(true);
    return sendShareResponse(-2);
  }
  if (auto nav = selector ? selector->navigationController() : nullptr) nav->popViewController(true);
  shareToObject_ = selectedObject;
  // A conversation is turned into the group or person behind it, because the later steps know only
  // those two kinds of target.
  if (auto conversation = std::get_if<std::shared_ptr<KRConversationInfo>>(&selectedObject); conversation && *conversation) {
    const auto& c = *conversation;
    if (c->groupChat()) {
      auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(c->groupId());
      // A group the manager does not know is rebuilt from the id and name in the conversation, so
      // the share can still be addressed.
      if (!group) {
        group = std::make_shared<KRGroupInfo>();
        group->setGroupId(c->groupId());
        group->setName(c->peerName());
      }
      shareToObject_ = group;
    } else {
      auto user = std::make_shared<KRUserInfo>();
      user->uid = c->peerId;
      user->setNickName(c->peerName());
      shareToObject_ = user;
    }
  }
  if (!sharePXReq_) return;
  const bool person = shareTargetIsPerson();
  // Links can carry a comment anywhere. Text can have one only when it goes to a person or a
  // temporary group, where the comment follows as a second message; a feed made from text has no
  // place for it.
  const bool canComment = !sharePXReq_->bText ||
                          (sharePXReq_->scene != SendMessageToPXReq::kSceneTimeline && (person || shareTargetIsTempGroup()));
  showShareView(shareTitle(), canComment, person, person);
}

void AppDelegate::uploadThumbThen(const std::optional<std::string>& groupId,
                                  std::function<void(const std::optional<std::string>& picId)> then) {
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  // The handler is added under the tag before the upload starts with the same tag. An error, or a
  // reply without a pic_id, calls then with no id, so the share goes on without a picture instead
  // of stopping.
  engine.addOnAppServiceBlock(
      [then](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        std::optional<std::string> picId;
        if (!error && reply && reply->is_object()) {
          const nlohmann::json result = base::json::dictForKey(*reply, "result");
          const std::string id = base::json::stringForKey(result, "pic_id");
          if (!id.empty()) picId = id;
        }
        then(picId);
      },
      tag);
  const base::Data thumb =
      sharePXReq_ && sharePXReq_->message ? sharePXReq_->message->thumbData.value_or(base::Data{}) : base::Data{};
  engine.updateFeedPicWithGroupId(groupId, thumb, tag, nullptr);
}

void AppDelegate::actionForShareWithContent(const std::optional<std::string>& comment) {
  shareComment_ = comment;
  auto request = sharePXReq_;
  if (!request) return;
  auto group = std::get_if<std::shared_ptr<KRGroupInfo>>(&shareToObject_);
  auto person = std::get_if<std::shared_ptr<KRUserInfo>>(&shareToObject_);
  const bool timeline = request->scene == SendMessageToPXReq::kSceneTimeline;
  const std::string commentText = comment.value_or("");
  // A person or a temporary group gets chat messages; the timeline and other groups get a feed or
  // a shared link further down.
  if (!timeline && ((person && *person) || shareTargetIsTempGroup())) {
    // Groups are addressed as peers with a "G" before their id, so group 123 becomes "G123"; a
    // person is addressed by the plain uid.
    const std::string peer = person && *person ? (*person)->uid.value_or("")
                                               : "G" + (*group)->groupId().value_or("");
    auto& messages = KRMsgManager::shareInstance();
    auto conversation = messages.getAndCreateConversationByUserId(peer);
    if (request->bText) {
      messages.sendTextMsgWithBody(request->text.value_or(""), conversation);
      if (!commentText.empty()) messages.sendTextMsgWithBody(commentText, conversation);
      return;
    }
    const std::string title = request->message->title.value_or("");
    const std::string href = request->message->webpage()->webpageUrl.value_or("");
    const std::string appScheme = shareAppScheme_.value_or("");
    const std::string appName = shareAppName_.value_or("");
    // The values are copied into the callback because the upload takes time, and a new share
    // request may clear or change the members before it ends.
    uploadThumbThen(std::nullopt, [conversation, title, href, appScheme, appName, commentText](
                                      const std::optional<std::string>& picId) {
      nlohmann::json object = nlohmann::json::object();
      if (picId) {
        char img[256];
        std::snprintf(img, sizeof img, "img://pic/%s", picId->c_str());
        object["img"] = std::string(img);
      }
      if (!href.empty()) object["href"] = href;
      if (!title.empty()) object["desc"] = title;
      // The link travels as JSON inside JSON: this inner object is written out as a string and put
      // in "body", so the receiver has to parse twice. Missing picture, address or title are left
      // out of "object" instead of being sent empty.
      const nlohmann::json inner = {
          {"type", "share_link"},
          {"data", {{"source", {{"type", "app"}, {"id", appScheme}, {"desc", appName}}}, {"object", object}}}};
      const nlohmann::json body = {{"id", 50003}, {"body", inner.dump()}};
      auto& m = KRMsgManager::shareInstance();
      m.sendTextMsgWithBody(body.dump(), std::nullopt, conversation, 50003);
      // The comment is sent after the link, and so from within the callback; sent earlier it would
      // stand above the link it speaks of.
      if (!commentText.empty()) m.sendTextMsgWithBody(commentText, conversation);
    });
    return;
  }
  // Stays empty for the timeline, and that absence is what sends the post to friends:
  // bShareToFriends is 2 without a group and 1 with one.
  std::optional<std::string> groupId;
  if (!timeline && group && *group) groupId = (*group)->groupId();
  if (request->bText) {
    auto feed = std::make_shared<KRFeedInfo>();
    feed->groupId = groupId;
    feed->bShareToFriends = groupId ? 1 : 2;
    feed->text = request->text.value_or("");
    KRFeedPulishManager::shareInstance().pulishFeed(feed);
    return;
  }
  const std::string title = request->message->title.value_or("");
  const std::string href = request->message->webpage()->webpageUrl.value_or("");
  const std::optional<std::string> appScheme = shareAppScheme_;
  // Unlike the chat route, the comment goes along as part of the link itself and no second message
  // is sent.
  uploadThumbThen(groupId, [groupId, title, href, appScheme, comment](const std::optional<std::string>& picId) {
    std::optional<std::string> img;
    if (picId) img = "img://pic/" + *picId;
    auto& e = KorvaleEngine::shareInstance();
    e.shareLinkToGroupWithGroupid(groupId, img, href, title, comment, appScheme, e.getConnectTag(), nullptr);
  });
}

void AppDelegate::showShareAlertView(const std::string& title, const std::string& msg, int32_t errCode) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // The asking application gets its answer when the user confirms the alert, not before, so they
  // can read the reason first. The same text goes back as the error description.
  KRAlertView::make(title, msg, "确定", [weak, msg, errCode] {
    if (auto self = weak.lock()) self->sendShareResponse(errCode, msg);
  })->show();
}

void AppDelegate::sendShareResponse(int32_t code, std::optional<std::string> errDescription) {
  SendMessageToPXResp resp;
  resp.setCode(code);
  if (errDescription) resp.setErrDescription(*errDescription);
  backToShareAppWithResp(resp);
}

void AppDelegate::backToShareAppWithResp(const SendMessageToPXResp& resp) {
  // Requests refused for a bad scheme arrive here without one, so the answer is only logged.
  if (!shareAppScheme_) {
    PLX_LOG_INFO("share response {} has no application to go back to", resp.code);
    return;
  }
  auto package = CRVAppDataPackage::dataPackageForCurrentApplicationWithPayload(resp.dataRepresentation());
  CRVAppDataSharingController::sendDataToApplicationWithScheme(*shareAppScheme_, std::string(kShareWordResp),
                                                               std::string(kShareScheme), package, nullptr);
}

// ---- Links and phone numbers in message labels ---------------------------------------------

void AppDelegate::attributedLabelDidSelectLink(const std::string& url) {
  // The navigation is null while signed out. The handler still gets the link, but a screen it
  // returns is then not pushed.
  auto navigation = tabNavigation();
  auto screen = KRMsgLinkerHandler::handleDealWithHref(url, navigation);
  if (screen && navigation) navigation->pushViewController(screen, true);
}

// Cuts away the words before the first digit and leaves everything after it: "Tel: 0123-456" gives
// "0123-456". Text without a digit gives an empty string.
std::string AppDelegate::phoneNumberFromDetected(std::string_view detected) {
  auto first = std::find_if(detected.begin(), detected.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (first == detected.end()) return {};
  size_t at = static_cast<size_t>(first - detected.begin());
  // An international number keeps its "+": without it the country code
  // reads as part of a national number.
  size_t start = at;
  while (start > 0 && detected[start - 1] == ' ') --start;
  if (start > 0 && detected[start - 1] == '+') at = start - 1;
  return std::string(detected.substr(at));
}

std::optional<std::string> AppDelegate::telURLForNumber(std::string_view number) {
  std::string dialled;
  for (char c : number) {
    if (c >= '0' && c <= '9') dialled.push_back(c);
    else if (c == '+' && dialled.empty()) dialled.push_back(c);
  }
  if (dialled.empty() || dialled == "+") return std::nullopt;
  return "tel://" + dialled;
}

void AppDelegate::attributedLabelDidSelectPhoneNumber(const std::string& detected) {
  seletePhoneNum_ = phoneNumberFromDetected(detected);
  // The order must match the button titles given to the sheet below, because the index of the
  // pressed button picks the operation from this list.
  actionSheetIndexSelDic_ = {"usePhoneNumAction", "copyPhoneNumAction"};
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto sheet = KRActionSheet::make(
      *seletePhoneNum_ + "可能是一个电话号码,你可以",
      [weak](int index) {
        auto self = weak.lock();
        // An index outside the list, such as one for a cancelled sheet, does nothing.
        if (!self || index < 0 || index >= static_cast<int>(self->actionSheetIndexSelDic_.size())) return;
        const std::string op = self->actionSheetIndexSelDic_[index];
        if (op == "usePhoneNumAction") self->usePhoneNumAction();
        else if (op == "copyPhoneNumAction") self->copyPhoneNumAction();
      },
      "取消", "", {"使用", "复制"});
  if (window_) sheet->showInView(window_);
}

void AppDelegate::usePhoneNumAction() {
  if (!seletePhoneNum_) return;
  // The number is copied so that the call goes to the one shown in the alert, even if another is
  // selected before the user confirms.
  const std::string number = *seletePhoneNum_;
  KRAlertView::make("", number, "取消", nullptr, "呼叫", [number] {
    if (auto url = telURLForNumber(number)) ui::Application::shared().openURL(*url);
  })->show();
}

void AppDelegate::copyPhoneNumAction() {
  if (!seletePhoneNum_) return;
  auto& board = ui::Pasteboard::generalPasteboard();
  board.setString(*seletePhoneNum_);
  // Asks for the copied number to stay on the pasteboard after the application has ended.
  board.setPersistent(true);
}

}  // namespace parlix
