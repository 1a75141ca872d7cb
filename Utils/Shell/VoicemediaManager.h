#pragma once
// The call and conference manager, as far as the application delegate uses
// it: started for the signed-in account, told when the application resigns or
// becomes active, and asked for the conference in progress when the
// application ends. The calls themselves come with the calls feature.
//
// Main thread.

#include <optional>
#include <string>
#include <string_view>

#include "Engine/Services/EngineServices.h"

namespace parlix {

class VoicemediaManager : public KRAccountService {
 public:
  static VoicemediaManager& shareInstance();
  static std::shared_ptr<VoicemediaManager> shareInstancePtr();
  static void purgeSharedInstance();
  // Registers the shared manager with the engine (its logout then stops it).
  static void registerService();

  void login() override;
  void logout() override;
  bool isLoggedIn() const { return loggedIn_; }

  void willResignActiveAction();
  void didBecomeActiveAction();
  bool isActive() const { return active_; }

  const std::optional<std::string>& currentConferenceId() const { return currentConferenceId_; }
  void setCurrentConferenceId(std::optional<std::string> id) { currentConferenceId_ = std::move(id); }
  // Ends the current call or conference leg.
  void terminateCall();
  int terminatedCallCount() const { return terminated_; }

  // Conference invitations not yet handled, and whether the call module is on
  // (the conversation list's header reads both).
  int unHandleCfNum() const { return unHandleCfNum_; }
  void setUnHandleCfNum(int number) { unHandleCfNum_ = number; }
  // Kept in the user defaults so the switch outlives the session; on until
  // first set.
  static constexpr std::string_view kMediaSwitchOnKey = "kKRMediaSwitchOn";
  bool mediaSwitchOn() const;
  void setMediaSwitchOn(bool on);

 private:
  int unHandleCfNum_ = 0;
  bool loggedIn_ = false;
  bool active_ = true;
  std::optional<std::string> currentConferenceId_;
  int terminated_ = 0;
};

}  // namespace parlix
