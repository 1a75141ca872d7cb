#pragma once
// The crash reporter: started once with the service's key; reports carry the
// user identifier and name set later. Nothing is uploaded here: it keeps what
// it was given, so the launch and sign-in paths can be checked.
//
// Main thread.

#include <optional>
#include <string>

namespace parlix::sys {

class CrashReporter {
 public:
  static CrashReporter& shared();
  static void purgeSharedInstance();

  // Later calls keep the first key.
  void startWithAPIKey(const std::string& apiKey);
  bool isStarted() const { return apiKey_.has_value(); }
  const std::optional<std::string>& apiKey() const { return apiKey_; }

  void setUserIdentifier(const std::string& identifier) { userIdentifier_ = identifier; }
  void setUserName(const std::string& name) { userName_ = name; }
  const std::optional<std::string>& userIdentifier() const { return userIdentifier_; }
  const std::optional<std::string>& userName() const { return userName_; }

 private:
  std::optional<std::string> apiKey_;
  std::optional<std::string> userIdentifier_;
  std::optional<std::string> userName_;
};

}  // namespace parlix::sys
