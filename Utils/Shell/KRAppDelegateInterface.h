#pragma once
// What screens and features ask of the application delegate. The delegate
// itself lives with the program (app/), which alone links the feature
// screens and builds the tab roots; it installs itself here at launch.
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace parlix::ui {
class MenuController;
class ViewController;
}  // namespace parlix::ui

namespace parlix {

class KRTabBarViewController;

class KRAppDelegateInterface {
 public:
  virtual ~KRAppDelegateInterface() = default;

  // Builds the signed-in root (or the intro pages of a new version).
  virtual void signIn() = 0;
  // Shows the welcome screen and signs the engine out.
  virtual void signOut() = 0;
  // The account is live on another device: asks whether to take over and
  // answers the user's choice.
  virtual void alreadyLoginNotifyWithError(const std::optional<base::Error>& error,
                                           std::function<void(bool takeOver)> cb) = 0;
  virtual void handleForForceUpgradeEvent() = 0;
  // The intro pages have finished.
  virtual void introduceVcFinish() = 0;
  virtual void setFirstLogin(bool firstLogin) = 0;
  virtual bool firstLogin() const = 0;
  virtual void setNeedShareWeibo(bool need) = 0;
  virtual void setBShareWeibo(bool share) = 0;
  virtual void setWillEnterBackgroundForSSO(bool will) = 0;
  // Asks for a location fix when the user allows it.
  virtual void checkAndGetLocation() = 0;
  // Null while signed out.
  virtual std::shared_ptr<KRTabBarViewController> mainTabViewController() const = 0;
  virtual std::shared_ptr<ui::MenuController> appMenu() const = 0;
  // The controller at the root of the signed-in navigation (the tab
  // controller, or what stands in for it); null while signed out.
  virtual std::shared_ptr<ui::ViewController> mainTabRoot() const { return nullptr; }

  // The push device token the system gave at remote-notification
  // registration; none before registration succeeded.
  virtual std::optional<std::string> deviceToken() const { return std::nullopt; }

  // A message label's link or detected phone number was tapped.
  virtual void attributedLabelDidSelectLink(const std::string& url) {}
  virtual void attributedLabelDidSelectPhoneNumber(const std::string& detected) {}

  // Shared with the whisper preview: 0 idle, 1 a cancelled preview touch
  // awaits its screenshot check, 2 the application resigned active while
  // idle; and whether a cancelled touch may have been a screenshot.
  static int& screenshotWatchState();
  static bool& screenshotSuspected();

  // The installed delegate; null before launch and in tests that install none.
  static KRAppDelegateInterface* shared();
  static void install(std::shared_ptr<KRAppDelegateInterface> delegate);
};

}  // namespace parlix
