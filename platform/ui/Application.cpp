/*
 * Drives the life of the one application object: its state changes, windows, events, URLs,
 * notifications and background time. State changes go through a few guarded methods that call the
 * delegate first and then post the matching notification. The window list and key window history
 * decide who receives touches and actions. Entering the background starts a timer that calls the
 * expiry handlers of open tasks, and leaving it or terminating stops the timer. Much of this calls
 * outside code, so several loops work on copies.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cfloat>

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/DevicePushToken.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

namespace application {
base::SharedInstance<Application>& slot() {
  static auto& app = base::SharedInstance<Application>::forProcess();
  return app;
}

// Main thread, like the application it answers.
std::optional<base::Data>& devicePushToken() {
  // Kept outside the application object, so a token can be set before any instance exists.
  static std::optional<base::Data> token;
  return token;
}

std::string schemeOf(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string s(url.substr(0, colon));
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace application

Application& Application::shared() { return *sharedPtr(); }

std::shared_ptr<Application> Application::sharedPtr() { return application::slot().get(); }

std::shared_ptr<Application> Application::existing() { return application::slot().peek(); }

void Application::purgeSharedInstance() {
  // The slot is emptied first, while old keeps the instance alive until its clock is stopped and
  // its windows are released. Keyboard and push token are reset even when there was no instance.
  auto old = application::slot().reset();
  if (old) {
    old->stopBackgroundClock();
    // Silently: the objects that would hear about it may be gone already.
    Responder::forgetFirstResponder();
    old->windows_.clear();
  }
  Keyboard::reset();
  application::devicePushToken().reset();
}

Application::Application() = default;

Application::~Application() {
  if (backgroundTimer_) backgroundTimer_->invalidate();
}

void Application::setState(ApplicationState state) { state_ = state; }

namespace application {
void post(std::string_view name, const void* sender) {
  base::NotificationCenter::defaultCenter().post(name, sender);
}
}  // namespace application

bool Application::launch(const nlohmann::json& launchOptions) {
  // Holds the application for the whole call, since the delegate or an observer could purge the
  // shared instance. A false result from the delegate is returned but does not stop activation.
  auto keep = sharedPtr();
  bool ok = true;
  if (delegate_) ok = delegate_->didFinishLaunching(*this, launchOptions);
  application::post(kApplicationDidFinishLaunchingNotification, this);
  becomeActive();
  return ok;
}

void Application::resignActive() {
  if (state_ != ApplicationState::Active) return;
  // The delegate and observers are told while the state is still Active; it changes only
  // afterwards.
  if (delegate_) delegate_->willResignActive(*this);
  application::post(kApplicationWillResignActiveNotification, this);
  setState(ApplicationState::Inactive);
}

void Application::becomeActive() {
  // Only Inactive leads to Active, so a return from the background has to pass through
  // enterForeground().
  if (state_ != ApplicationState::Inactive || terminated_) return;
  setState(ApplicationState::Active);
  if (delegate_) delegate_->didBecomeActive(*this);
  application::post(kApplicationDidBecomeActiveNotification, this);
}

void Application::enterBackground() {
  if (state_ == ApplicationState::Background || terminated_) return;
  // An active application resigns first, so listeners hear of the resignation before the
  // background. For an inactive one this call does nothing.
  resignActive();
  setState(ApplicationState::Background);
  startBackgroundClock();
  if (delegate_) delegate_->didEnterBackground(*this);
  application::post(kApplicationDidEnterBackgroundNotification, this);
}

void Application::enterForeground() {
  if (state_ != ApplicationState::Background || terminated_) return;
  // The clock stops before anyone is told, so tasks cannot expire during the return. The state
  // passes through Inactive because becomeActive() accepts no other.
  stopBackgroundClock();
  setState(ApplicationState::Inactive);
  if (delegate_) delegate_->willEnterForeground(*this);
  application::post(kApplicationWillEnterForegroundNotification, this);
  becomeActive();
}

void Application::terminate() {
  if (terminated_) return;
  if (delegate_) delegate_->willTerminate(*this);
  application::post(kApplicationWillTerminateNotification, this);
  // Set after the callbacks, and from here on no state change or new background task is accepted.
  // Tasks still open are dropped without running their expiry handlers.
  terminated_ = true;
  stopBackgroundClock();
  backgroundTasks_.clear();
}

void Application::simulateMemoryWarning() {
  if (delegate_) delegate_->didReceiveMemoryWarning(*this);
  application::post(kApplicationDidReceiveMemoryWarningNotification, this);
  // Every controller reachable from a window's root hears about it.
  std::function<void(const ViewControllerPtr&)> warn = [&](const ViewControllerPtr& vc) {
    if (!vc) return;
    auto children = vc->childViewControllers();
    for (auto& c : children) warn(c);
    warn(vc->presentedViewController());
    vc->didReceiveMemoryWarning();
  };
  for (auto& w : windows()) warn(w->rootViewController());
}

// ---- Windows ----

std::vector<std::shared_ptr<Window>> Application::windows() const {
  auto out = windows_;
  // The sort is stable, so windows of equal level keep the order in which they became visible. The
  // last entry is therefore the topmost one.
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->windowLevel() < b->windowLevel(); });
  return out;
}

void Application::windowBecameVisible(const std::shared_ptr<Window>& window) {
  // A window already listed keeps its place and is not added twice, but its root view is placed
  // again.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
  window->placeRootView();
}

void Application::windowBecameHidden(Window* window) {
  // The list may hold the last reference, so this one keeps the window alive until the key window
  // has been settled.
  auto keep = window->weak_from_this().lock();
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.get() == window; }),
                 windows_.end());
  if (keyWindow_.lock().get() == window) {
    keyWindow_.reset();
    // The key role goes back to the latest earlier key window still shown.
    while (!keyHistory_.empty()) {
      auto w = keyHistory_.back().lock();
      keyHistory_.pop_back();
      if (w && w.get() != window && !w->isHidden()) {
        keyWindow_ = w;
        break;
      }
    }
  }
}

void Application::windowBecameKey(const std::shared_ptr<Window>& window) {
  auto current = keyWindow_.lock();
  // Returning early keeps a window that is already key out of its own history.
  if (current == window) return;
  if (current) keyHistory_.push_back(current);
  keyWindow_ = window;
}

void Application::windowLevelChanged() {}

// ---- Events ----

void Application::sendEvent(Event& event) {
  auto keep = sharedPtr();
  auto ordered = windows();
  std::vector<std::shared_ptr<Window>> targets;
  for (auto& t : event.allTouches) {
    if (t->phase == TouchPhase::Began && !t->window.lock()) {
      // A touch skipped here gets no window, so its later phases are not delivered either, even if
      // events are accepted again by then.
      if (isIgnoringInteractionEvents()) continue;
      // Screen coordinates until a window takes the touch.
      Point screenPoint = t->windowLocation;
      // Walks from the topmost window down; the first one whose hit test finds a view takes the
      // touch, and its locations change to that window's coordinates.
      for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        auto& w = *it;
        if (w->isHidden()) continue;
        Point p = w->convertPointFromScreen(screenPoint);
        if (w->hitTest(p, &event)) {
          t->window = w;
          t->windowLocation = p;
          t->previousWindowLocation = p;
          break;
        }
      }
    }
    auto w = t->window.lock();
    // A finger that comes down off a shown edit menu puts it away.
    if (t->phase == TouchPhase::Began) MenuController::touchBeganInWindow(w.get());
    if (w && std::find(targets.begin(), targets.end(), w) == targets.end()) targets.push_back(w);
  }
  for (auto& w : targets) w->sendEvent(event);
}

// The search for a target starts at the given responder, else the first responder, else the key
// window, else the application. The result is false when nobody on the way takes the action.
bool Application::sendAction(std::string_view action, Responder* sender, Responder* from) {
  std::shared_ptr<Responder> start;
  if (from) start = from->weak_from_this().lock();
  if (!start) start = Responder::currentFirstResponder();
  if (!start) start = keyWindow();
  if (!start) start = sharedPtr();
  auto target = start->targetForAction(action, sender);
  return target && target->performAction(action, sender);
}

// ---- URLs ----

void Application::registerURLScheme(std::string scheme, URLHandler handler) {
  // Stored in lower case to match what schemeOf() returns on lookup. Registering a scheme again
  // replaces its handler.
  for (auto& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  urlSchemes_[std::move(scheme)] = std::move(handler);
}

void Application::unregisterURLScheme(std::string_view scheme) {
  // The added colon lets schemeOf() do the lower-casing for a bare scheme name.
  auto it = urlSchemes_.find(application::schemeOf(std::string(scheme) + ":"));
  if (it != urlSchemes_.end()) urlSchemes_.erase(it);
}

bool Application::canOpenURL(std::string_view url) const {
  auto s = application::schemeOf(url);
  return !s.empty() && urlSchemes_.find(s) != urlSchemes_.end();
}

bool Application::openURL(const std::string& url) {
  auto s = application::schemeOf(url);
  auto it = urlSchemes_.find(s);
  if (s.empty() || it == urlSchemes_.end()) {
    PLX_LOG_INFO("no application opens URLs of scheme '{}'", s);
    return false;
  }
  // The URL is recorded before the handler runs, so it is listed even if the handler returns
  // false.
  openedURLs_.push_back(url);
  // A copy, so a handler may unregister its own scheme while it runs. A scheme registered with an
  // empty handler counts as opened.
  auto handler = it->second;
  return handler ? handler(url) : true;
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication,
                                const nlohmann::json& annotation) {
  // URLs arriving from outside go to the delegate alone; the registered schemes serve only
  // openURL().
  if (!delegate_) return false;
  return delegate_->openURL(*this, url, sourceApplication, annotation);
}

// ---- Push and local notifications ----

void setDevicePushToken(std::optional<base::Data> token) { application::devicePushToken() = std::move(token); }

void Application::registerForRemoteNotifications(unsigned types) {
  remoteTypes_ = types ? types : 7;
  const auto& token = application::devicePushToken();
  if (!token) return;
  // Delivered through the main queue and not from within this call. The block carries its own copy
  // of the token and looks the application up when it runs. With no token set, the delegate hears
  // nothing from here.
  base::MainQueue::shared().async([token = *token] { Application::shared().deliverDeviceToken(token); });
}

void Application::deliverDeviceToken(const base::Data& token) {
  if (delegate_) delegate_->didRegisterForRemoteNotifications(*this, token);
}

void Application::deliverRegistrationError(const base::Error& error) {
  if (delegate_) delegate_->didFailToRegisterForRemoteNotifications(*this, error);
}

void Application::deliverRemoteNotification(const nlohmann::json& userInfo) {
  if (delegate_) delegate_->didReceiveRemoteNotification(*this, userInfo);
}

void Application::scheduleLocalNotification(nlohmann::json notification) {
  localNotifications_.push_back(std::move(notification));
}

void Application::presentLocalNotificationNow(const nlohmann::json& notification) {
  if (delegate_) delegate_->didReceiveLocalNotification(*this, notification);
}

// ---- Background tasks ----

BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler) {
  if (terminated_) return kInvalidBackgroundTask;
  auto id = nextTask_++;
  backgroundTasks_[id] = std::move(expirationHandler);
  return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) { backgroundTasks_.erase(identifier); }

double Application::backgroundTimeRemaining() const {
  // Outside the background there is no limit, shown as DBL_MAX. Inside it, the time since entry is
  // subtracted and the result stops at 0.
  if (state_ != ApplicationState::Background) return DBL_MAX;
  return std::max(0.0, kBackgroundTimeLimit - (base::Clock::uptime() - backgroundEnteredAt_));
}

void Application::startBackgroundClock() {
  // Clears an earlier timer, so at most one is pending. The new one holds the application weakly
  // and does not prolong its life.
  stopBackgroundClock();
  backgroundEnteredAt_ = base::Clock::uptime();
  std::weak_ptr<Application> weak = sharedAs<Application>();
  backgroundTimer_ = base::Timer::scheduled(kBackgroundTimeLimit, false, [weak](base::Timer&) {
    if (auto app = weak.lock()) app->expireBackgroundTasks();
  });
}

void Application::stopBackgroundClock() {
  if (backgroundTimer_) backgroundTimer_->invalidate();
  backgroundTimer_.reset();
}

void Application::expireBackgroundTasks() {
  // Handlers usually end their task; each open task is told once.
  auto tasks = backgroundTasks_;
  for (auto& [id, handler] : tasks) {
    if (backgroundTasks_.count(id) && handler) handler();
  }
}

// ---- Odds and ends ----

void Application::setStatusBarHidden(bool hidden, bool) {
  // An unchanged value returns early, which spares every window a new layout.
  if (hidden == statusBarHidden_) return;
  statusBarHidden_ = hidden;
  statusBarLayoutChanged();
}

void Application::setStatusBarHeight(double height) {
  if (height == statusBarHeight_) return;
  statusBarHeight_ = height;
  statusBarLayoutChanged();
}

double Application::statusBarExtraHeight() const {
  // Only the part above the standard height counts: a bar 20 points taller gives 20, while a
  // shorter or hidden one gives 0.
  return statusBarHidden_ ? 0 : std::max(0.0, statusBarHeight_ - kStatusBarHeight);
}

void Application::statusBarLayoutChanged() {
  // A copy, so the loop stays valid if placing a root view shows or hides a window.
  auto windows = windows_;
  for (const auto& window : windows) window->placeRootView();
}

Rect Application::statusBarFrame() const {
  if (statusBarHidden_) return Rect();
  return Rect(0, 0, Screen::mainScreen().bounds().width(), statusBarHeight_);
}

std::shared_ptr<Responder> Application::nextResponder() const {
  // The chain goes on to the delegate only if that object is a Responder as well; otherwise it
  // ends here.
  if (delegate_) {
    if (auto r = std::dynamic_pointer_cast<Responder>(delegate_)) return r;
  }
  return nullptr;
}

}  // namespace parlix::ui
