#pragma once
// The application object: its delegate, windows, state changes (with their
// notifications), URL opening, background tasks, the status bar and the
// routing of touch events.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"
#include "platform/base/Error.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Responder.h"
#include "platform/ui/ViewController.h"

namespace parlix::base {
class Timer;
}

namespace parlix::ui {

class Window;

inline constexpr std::string_view kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr std::string_view kApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr std::string_view kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

// Launch option keys.
inline constexpr std::string_view kApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr std::string_view kApplicationLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr std::string_view kApplicationLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";

enum class ApplicationState { Active, Inactive, Background };

using BackgroundTaskIdentifier = uint64_t;
inline constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

class Application;

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunching(Application& app, const nlohmann::json& launchOptions) { return true; }
  virtual void willResignActive(Application& app) {}
  virtual void didEnterBackground(Application& app) {}
  virtual void willEnterForeground(Application& app) {}
  virtual void didBecomeActive(Application& app) {}
  virtual void willTerminate(Application& app) {}
  virtual void didReceiveMemoryWarning(Application& app) {}
  // An URL sent to this application by another one.
  virtual bool openURL(Application& app, const std::string& url, const std::string& sourceApplication,
                       const nlohmann::json& annotation) {
    return false;
  }
  virtual void didRegisterForRemoteNotifications(Application& app, const base::Data& deviceToken) {}
  virtual void didFailToRegisterForRemoteNotifications(Application& app, const base::Error& error) {}
  virtual void didReceiveRemoteNotification(Application& app, const nlohmann::json& userInfo) {}
  virtual void didReceiveLocalNotification(Application& app, const nlohmann::json& notification) {}
};

class Application : public Responder {
 public:
  static Application& shared();
  static std::shared_ptr<Application> sharedPtr();
  // The application object if one exists; never makes one.
  static std::shared_ptr<Application> existing();
  // Drops the application object (and with it windows, handlers, tasks).
  static void purgeSharedInstance();

  Application();
  ~Application() override;
  std::string className() const override { return "Application"; }

  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

  // ---- Life cycle (driven from code) ----
  // didFinishLaunching, then becomes active. Returns the delegate's answer.
  bool launch(const nlohmann::json& launchOptions = nlohmann::json::object());
  ApplicationState applicationState() const { return state_; }
  // Active -> inactive (an interruption such as a call).
  void resignActive();
  // Inactive -> active.
  void becomeActive();
  // Resigns active when needed, then enters the background.
  void enterBackground();
  // Background -> inactive -> active.
  void enterForeground();
  void terminate();
  bool isTerminated() const { return terminated_; }
  void simulateMemoryWarning();

  // ---- Windows ----
  // Visible windows, lowest level first (order made visible within a level).
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }

  // ---- Events ----
  // Routes touches: a touch that begins is given to the frontmost visible
  // window whose hit test finds a view (or its own window when set).
  void sendEvent(Event& event);
  void beginIgnoringInteractionEvents() { ++ignoring_; }
  void endIgnoringInteractionEvents() {
    if (ignoring_ > 0) --ignoring_;
  }
  bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }
  // Sends a named action up the responder chain from the first responder
  // (or from `from`). False when nobody performed it.
  bool sendAction(std::string_view action, Responder* sender, Responder* from = nullptr);

  // ---- URLs ----
  using URLHandler = std::function<bool(const std::string& url)>;
  // Another application that opens URLs with the scheme ("tel", "weixin", ...).
  void registerURLScheme(std::string scheme, URLHandler handler = nullptr);
  void unregisterURLScheme(std::string_view scheme);
  bool canOpenURL(std::string_view url) const;
  // Hands the URL to the scheme's handler; recorded when opened.
  bool openURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  // Another application opens one of ours: goes to the delegate.
  bool handleOpenURL(const std::string& url, const std::string& sourceApplication = "",
                     const nlohmann::json& annotation = nullptr);

  // ---- Notifications from the system ----
  void registerForRemoteNotifications(unsigned types = 7);
  bool isRegisteredForRemoteNotifications() const { return remoteTypes_ != 0; }
  unsigned enabledRemoteNotificationTypes() const { return remoteTypes_; }
  void unregisterForRemoteNotifications() { remoteTypes_ = 0; }
  // What the push service answers (tests call these).
  void deliverDeviceToken(const base::Data& token);
  void deliverRegistrationError(const base::Error& error);
  void deliverRemoteNotification(const nlohmann::json& userInfo);
  void scheduleLocalNotification(nlohmann::json notification);
  void presentLocalNotificationNow(const nlohmann::json& notification);
  const std::vector<nlohmann::json>& scheduledLocalNotifications() const { return localNotifications_; }
  void cancelAllLocalNotifications() { localNotifications_.clear(); }

  // ---- Background tasks ----
  // The expiry handler runs when the background time runs out (600 s after
  // entering the background) while the task is still open.
  BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler = nullptr);
  void endBackgroundTask(BackgroundTaskIdentifier identifier);
  size_t openBackgroundTaskCount() const { return backgroundTasks_.size(); }
  // Seconds left in the background; a very large number in the foreground.
  double backgroundTimeRemaining() const;
  static constexpr double kBackgroundTimeLimit = 600;

  // ---- Odds and ends ----
  int applicationIconBadgeNumber() const { return badgeNumber_; }
  void setApplicationIconBadgeNumber(int n) { badgeNumber_ = n; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool v) { idleTimerDisabled_ = v; }
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden, bool animated = false);
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(StatusBarStyle style, bool animated = false) { statusBarStyle_ = style; }
  // The bar's height while shown: 20, or 40 while a call goes on in the
  // background (tests set it). A taller bar pushes the root views of the
  // shown windows down by what it adds and shortens them by as much.
  static constexpr double kStatusBarHeight = 20;
  double statusBarHeight() const { return statusBarHeight_; }
  void setStatusBarHeight(double height);
  // What the shown bar adds to the usual 20 points; 0 while hidden.
  double statusBarExtraHeight() const;
  // (0, 0, screen width, height); empty when hidden.
  Rect statusBarFrame() const;
  // ---- Turning the interface ----
  // The interface's orientation (the status bar's); portrait at first.
  InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
  static constexpr double kRotationDuration = 0.3;
  // Run whenever the device turns, and by screens when what they allow
  // changed: the frontmost screen of the key window is asked; the interface
  // follows the device when that screen allows it, and otherwise, when the
  // screen does not allow the current orientation, turns to one it allows
  // (upright first).
  void attemptRotationToDeviceOrientation();
  // The turn itself, asked nothing: the shown screens hear
  // willRotateToInterfaceOrientation, the key window and its root view (and
  // presented views) take the turned bounds, the status bar the new
  // orientation, and after the duration the screens hear
  // didRotateFromInterfaceOrientation. Nothing happens when already there.
  void rotateInterfaceTo(InterfaceOrientation orientation, double duration = kRotationDuration);
  // The screen the key window shows in front: its root, or what it presents.
  ViewControllerPtr frontmostViewController() const;

  bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
  void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }

  std::shared_ptr<Responder> nextResponder() const override;

 private:
  friend class Window;
  void windowBecameVisible(const std::shared_ptr<Window>& window);
  void windowBecameHidden(Window* window);
  void windowBecameKey(const std::shared_ptr<Window>& window);
  void windowLevelChanged();
  void setState(ApplicationState state);
  void startBackgroundClock();
  void stopBackgroundClock();
  void expireBackgroundTasks();
  void statusBarLayoutChanged();

  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::Inactive;
  bool terminated_ = false;
  std::vector<std::shared_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  std::vector<std::weak_ptr<Window>> keyHistory_;
  int ignoring_ = 0;
  std::map<std::string, URLHandler, std::less<>> urlSchemes_;
  std::vector<std::string> openedURLs_;
  unsigned remoteTypes_ = 0;
  std::vector<nlohmann::json> localNotifications_;
  std::map<BackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
  BackgroundTaskIdentifier nextTask_ = 1;
  std::shared_ptr<base::Timer> backgroundTimer_;
  double backgroundEnteredAt_ = 0;
  int badgeNumber_ = 0;
  bool idleTimerDisabled_ = false;
  bool statusBarHidden_ = false;
  double statusBarHeight_ = kStatusBarHeight;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  bool networkActivity_ = false;
  InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
};

}  // namespace parlix::ui
