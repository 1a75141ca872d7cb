/*
 * Decides for each part of a client's state whether its own object or the process-wide one is
 * used: a null member falls back to the shared instance at the time of the call. The three
 * factories differ only in which members they fill, and requestClient() gathers the settings an
 * HTTP request needs.
 */
#include "sdk/Core/SdkContext.h"

#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/StateManager.h"

namespace parlix {

std::shared_ptr<SdkContext> SdkContext::shareInstance() {
  static const std::shared_ptr<SdkContext> context(new SdkContext());
  return context;
}

std::shared_ptr<SdkContext> SdkContext::make(std::shared_ptr<SIPManager> sip) {
  std::shared_ptr<SdkContext> context(new SdkContext());
  context->core_ = std::make_shared<CoreManager>(CoreHelper::udid());
  context->state_ = std::make_shared<StateManager>();
  context->sip_ = std::move(sip);
  // A SIP bridge passed in must use this context's settings; with a null `sip`, the shared bridge
  // is left untouched.
  if (context->sip_) context->sip_->setCoreManager(context->core_);
  return context;
}

std::shared_ptr<SdkContext> SdkContext::withSip(std::shared_ptr<SIPManager> sip) {
  // core_ and state_ stay null, so hasSharedSettings() is true for this context.
  std::shared_ptr<SdkContext> context(new SdkContext());
  context->sip_ = std::move(sip);
  return context;
}

CoreManager& SdkContext::coreManager() const { return core_ ? *core_ : CoreManager::sharedInstance(); }

StateManager& SdkContext::stateManager() const { return state_ ? *state_ : StateManager::sharedInstance(); }

SIPManager& SdkContext::sipManager() const { return *sipManagerPtr(); }

std::shared_ptr<SIPManager> SdkContext::sipManagerPtr() const {
  return sip_ ? sip_ : SIPManager::sharedInstancePtr();
}

AnalysisManager& SdkContext::analysisManager() const { return AnalysisManager::sharedInstance(); }

RequestClient SdkContext::requestClient() const {
  const CoreManager& settings = coreManager();
  RequestClient client;
  // Token, version header and client id are copies made now, so a later sign-in needs a new
  // RequestClient.
  client.token = settings.token();
  client.xwVersion = CoreHelper::headerXWversion(settings.sdkVersion(), settings.clientVersion().value_or(""),
                                                 settings.udid().value_or(""), settings.channel());
  client.clientId = settings.clientId().value_or("");
  // The instance is looked up when bytes are counted, so a request that outlives a purge counts in
  // the new one.
  client.recordRequestBytes = [](int64_t bytes) { AnalysisManager::sharedInstance().recordAPIRequestBytes(bytes); };
  client.recordResponseBytes = [](int64_t bytes) { AnalysisManager::sharedInstance().recordAPIResponseBytes(bytes); };
  return client;
}

}  // namespace parlix
