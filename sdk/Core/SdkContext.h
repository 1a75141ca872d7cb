#pragma once
// One client's state, owned by its facade (YondaSDK) and handed down by
// reference to the session and, through it, the gateway connection: the
// settings (token, user id, what the handshake told), the connection state
// and the SIP bridge. Two clients in one process (tests) each have their own.
//
// The application's default context (shareInstance()) is made of the shared
// instances (CoreManager::shareInstance() and so on), looked up on every use
// so that their purgeSharedInstance() still starts them afresh.

#include <memory>

#include "sdk/Network/Request/HttpRequest.h"

namespace parlix {

class AnalysisManager;
class CoreManager;
class SIPManager;
class StateManager;

class SdkContext {
 public:
  // The default context: the shared instances.
  static std::shared_ptr<SdkContext> shareInstance();
  static std::shared_ptr<SdkContext> sharedInstance() { return shareInstance(); }
  // A context with settings and connection state of its own; `sip` null
  // means the shared SIP bridge.
  static std::shared_ptr<SdkContext> make(std::shared_ptr<SIPManager> sip = nullptr);
  // The shared settings and connection state with a SIP bridge of its own.
  static std::shared_ptr<SdkContext> withSip(std::shared_ptr<SIPManager> sip);

  CoreManager& coreManager() const;
  StateManager& stateManager() const;
  SIPManager& sipManager() const;
  std::shared_ptr<SIPManager> sipManagerPtr() const;
  // Traffic and events are counted for the whole process.
  AnalysisManager& analysisManager() const;
  // What this client's HTTP requests carry and where their traffic counts.
  RequestClient requestClient() const;

  // True when the settings are the shared ones.
  bool hasSharedSettings() const { return !core_; }

  // The last offset of a group timeline's table, one for the client: every
  // timeline fades its publish button by the direction from it.
  double timelineLastScrollOffsetX = 0;
  double timelineLastScrollOffsetY = 0;

 private:
  SdkContext() = default;

  // Null: the shared instance.
  std::shared_ptr<CoreManager> core_;
  std::shared_ptr<StateManager> state_;
  std::shared_ptr<SIPManager> sip_;
};

}  // namespace parlix
