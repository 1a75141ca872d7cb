/*
 * Joins the call manager to the SIP core and registers the call and conference screens. Installing
 * stores a maker that builds a facade over the engine's current SDK whenever it runs. Commands go
 * down through the facade to a MediaSDK, some of them by way of its media manager. Events come
 * back through a bridge delegate, which looks up the current receiver for each event and drops the
 * event when there is none.
 */
#include "calls/VoiceCallsSetup.h"

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "calls/media/MediaSDK.h"
#include "calls/conference/ConferenceListVc.h"
#include "calls/conference/ConferenceSetViewController.h"
#include "calls/conference/ConferenceViewController.h"
#include "calls/screens/PhoneCallsViewController.h"
#include "platform/base/Sandbox.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace voice_calls_setup {

// The call manager's facade over the SIP core.
class MediaSDKVoiceFacade : public VoiceCallFacade {
 public:
  explicit MediaSDKVoiceFacade(std::shared_ptr<MediaSDK> sdk) : sdk_(std::move(sdk)) {
    bridge_ = std::make_shared<MediaSDKDelegate>();
    // Read when each event comes: queued events may outlive this facade.
    auto events = [holder = events_] { return holder->lock(); };
    // The lock yields a strong pointer that keeps the receiver alive until its handler returns. An
    // expired receiver or an unset handler ends the event here, and the four callbacks below
    // follow the same pattern.
    bridge_->mediaCallIncomingByUser = [events](const std::string& uid) {
      if (auto e = events(); e && e->mediaCallIncomingByUser) e->mediaCallIncomingByUser(uid);
    };
    bridge_->mediaCallConnectedByUser = [events](const std::string& uid) {
      if (auto e = events(); e && e->mediaCallConnectedByUser) e->mediaCallConnectedByUser(uid);
    };
    bridge_->mediaCallEndByUser = [events](const std::string& uid) {
      if (auto e = events(); e && e->mediaCallEndByUser) e->mediaCallEndByUser(uid);
    };
    bridge_->mediaCallRemotePauseByUser = [events](const std::string& uid) {
      if (auto e = events(); e && e->mediaCallRemotePauseByUser) e->mediaCallRemotePauseByUser(uid);
    };
    bridge_->mediaCallError = [events](const base::Error& error, const std::string& uid) {
      if (auto e = events(); e && e->mediaCallError) e->mediaCallError(error, uid);
    };
    // Attached last, so the SDK gets a bridge whose callbacks are all filled in.
    sdk_->setDelegate(bridge_);
  }
  // The delegate is detached before the core is destroyed, so the teardown does not report to this
  // bridge.
  ~MediaSDKVoiceFacade() override {
    sdk_->setDelegate({});
    sdk_->sharedMediaManager().destroyLibLinphone();
  }

  // Writes into the holder the bridge callbacks share, so a new receiver takes effect from the
  // next event without rebuilding the bridge. The facade does not keep the receiver alive.
  void setDelegate(std::weak_ptr<VoiceCallEvents> events) override { *events_ = std::move(events); }
  void startWithYondaPort(int32_t port) override { sdk_->startWithYondaPort(port); }
  int32_t mediaPort() const override { return sdk_->mediaPort(); }
  void callUser(const std::string& uid, const std::string& from, base::Error* error) override {
    sdk_->callUser(uid, from, error);
  }
  void callRoom(const std::string& roomId, const std::string& from, const std::string& key,
                base::Error* error) override {
    sdk_->callRoom(roomId, from, key, error);
  }
  void callAccept(base::Error* error) override { sdk_->callAccept(error); }
  void callTerminate() override { sdk_->callTerminate(); }
  void callTerminateWithUser(const std::string& uid) override { sdk_->callTerminateWithUser(uid); }
  void setEnableSpeaker(bool on) override { sdk_->sharedMediaManager().setSpeakerEnabled(on); }
  // The flag is passed on unchanged; going by its parameter name, true means muted, despite the
  // method's name.
  void setEnableMicrophone(bool muted) override { sdk_->setEnableMicrophone(muted); }
  // Switches nothing itself, only reports whether the core is ready.
  bool enterBackgroundMode() override { return sdk_->sharedMediaManager().isLcReady(); }
  void willResignActiveAction() override {}
  void didBecomeActiveAction() override { sdk_->sharedMediaManager().becomeActive(); }
  // An identity to match against a notification's sender, not an owning pointer; it is valid only
  // while the SDK lives.
  const void* noticeSender() const override { return sdk_.get(); }

 private:
  std::shared_ptr<MediaSDK> sdk_;
  // Doubly indirect on purpose: callbacks copy the outer shared pointer, so the slot outlives the
  // facade, while the inner weak one leaves the receiver's lifetime alone.
  std::shared_ptr<std::weak_ptr<VoiceCallEvents>> events_ = std::make_shared<std::weak_ptr<VoiceCallEvents>>();
  std::shared_ptr<MediaSDKDelegate> bridge_;
};

}  // namespace voice_calls_setup

std::shared_ptr<VoiceCallFacade> makeSipCallFacade(const std::shared_ptr<YondaSDK>& sdk,
                                                   const std::function<void(MediaManager::Options&)>& adjustMedia) {
  if (!sdk) return nullptr;
  MediaManager::Options media;
  media.documents = base::Sandbox::documentsPath();
  media.sipDomain = sdk->context().sipManager().sipDomain();
  media.audio = std::make_shared<CallAudioRoute>();
  // The SDK's tunnel answers the core's registrations.
  media.registerWithTunnel = true;
  // Runs after the defaults, so it can override each of them, and may write through `media.audio`
  // without creating it first.
  if (adjustMedia) adjustMedia(media);
  auto mediaSdk = MediaSDK::make(std::move(media));
  mediaSdk->attachTunnel(sdk->context().sipManager());
  return std::make_shared<voice_calls_setup::MediaSDKVoiceFacade>(std::move(mediaSdk));
}

void installCallsFeature(VoiceCallsSetupOptions options) {
  // The options are copied into the maker, but the engine is looked up on each run, so a later
  // facade uses the SDK of that moment. Without an engine the maker returns null.
  VoicemediaManager::setFacadeMaker([options]() -> std::shared_ptr<VoiceCallFacade> {
    auto engine = KorvaleEngine::shareInstancePtr();
    return makeSipCallFacade(engine ? engine->ruZoduInstance() : nullptr, options.adjustMedia);
  });
  PhoneCallsViewController::registerScreen();
  ConferenceViewController::registerScreen();
  ConferenceListVc::registerScreen();
  ConferenceSetViewController::registerScreen();
}

}  // namespace parlix
