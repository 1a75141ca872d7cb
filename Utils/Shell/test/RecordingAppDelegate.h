/*
 * Stands in for the application delegate with plain public fields: setters and events leave a
 * value, a count or a list entry, and getters return what a test has put there. Nothing is carried
 * out, so a test sets the answers first, runs a screen and then reads the fields.
 */
#pragma once
// An application delegate for tests: records what the screens ask of it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Shell/KRAppDelegateInterface.h"

namespace parlix::test {

// Records what the screens ask of the application delegate.
class RecordingAppDelegate : public KRAppDelegateInterface {
 public:
  void signIn() override { ++signIns; }
  void signOut() override { ++signOuts; }
  void alreadyLoginNotifyWithError(const std::optional<base::Error>& error,
                                   std::function<void(bool)> cb) override {
    // A call without an error is recorded as 0, so the list has one entry for each call.
    elsewhereErrors.push_back(error ? error->code : 0);
    // With no answer set, the callback is never run, as if the user had not yet decided.
    if (answerTakeOver) cb(*answerTakeOver);
  }
  void handleForForceUpgradeEvent() override { ++upgrades; }
  void introduceVcFinish() override {}
  void setFirstLogin(bool v) override { first = v; }
  bool firstLogin() const override { return first; }
  void setNeedShareWeibo(bool need) override { needShareWeibo = need; }
  void setBShareWeibo(bool share) override { bShareWeibo = share; }
  void setWillEnterBackgroundForSSO(bool will) override { willLeaveForSSO = will; }
  void checkAndGetLocation() override {}
  std::shared_ptr<KRTabBarViewController> mainTabViewController() const override { return tabs; }
  std::shared_ptr<ui::MenuController> appMenu() const override { return nullptr; }
  std::optional<std::string> deviceToken() const override { return token; }
  void attributedLabelDidSelectLink(const std::string& url) override { links.push_back(url); }
  void attributedLabelDidSelectPhoneNumber(const std::string& n) override { phones.push_back(n); }

  int signIns = 0;
  int signOuts = 0;
  int upgrades = 0;
  std::vector<int> elsewhereErrors;
  std::optional<bool> answerTakeOver;
  bool first = false;
  // Empty means the setter was never called, which a plain bool could not tell apart from a call
  // with false.
  std::optional<bool> needShareWeibo;
  std::optional<bool> bShareWeibo;
  bool willLeaveForSSO = false;
  std::shared_ptr<KRTabBarViewController> tabs;
  std::optional<std::string> token;
  std::vector<std::string> links, phones;
};

}  // namespace parlix::test
