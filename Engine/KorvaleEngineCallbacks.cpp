// The engine as the SDK's delegate: the listener fan-out, received items,
// notices and conference events, the connection state, the sign-in result,
// per-request results and the unread numbers.
#include "Engine/KorvaleEngineCore.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/LogPrivate.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"

namespace parlix {
namespace korvale_engine_callbacks {

// Receives what the SDK reports, brings it to the main thread, updates the engine's state and
// tells the listeners. makeSdkDelegate wires the SDK's callbacks to the engine through weak
// pointers, so an SDK that outlives the engine calls into nothing. Received items go through
// fanOutInOrder, which runs at once on the main thread; notices and conference events wait for a
// later turn of the main queue. A sign-in result updates the account first, then reaches the
// listeners, and then lets the queued requests go. Results of single requests end in completeTag,
// which is given the request's tag.
constexpr std::string_view kTimeAnalysisEvent = "ClientTimeAnalysis";

// A service that is not installed is logged and skipped, so the sign-in goes on with the remaining
// ones.
template <class Service>
void loginService(std::string_view name, const std::shared_ptr<Service>& service) {
  if (service) {
    service->login();
  } else {
    KorvaleEngineCore::logMissingService(name, "sign-in");
  }
}

std::string text(const base::Data& d) { return base::stringFromData(d); }

// Runs `fn` on the main thread: at once when already there, else queued
// behind what the main queue holds. Never waits: the SDK's callback queue and
// the main queue each hop onto the other, so a blocking hop here could freeze
// both. Items handed on this way keep their order (one serial main queue).
void onMainInOrder(std::function<void()> fn) {
  if (base::isMainThread()) {
    fn();
  } else {
    base::mainQueue().async(std::move(fn));
  }
}

}  // namespace korvale_engine_callbacks

// ---- Fan-out ---------------------------------------------------------------------------------

void KorvaleEngineCore::fanOutInOrder(std::function<void(KorvaleEngineListener&)> fn) {
  // Off the main thread the call is queued, and on it the listeners run before this returns. Items
  // that arrive from one background queue therefore reach the listeners in the order they came.
  if (!base::isMainThread()) return fanOutAsync(std::move(fn));
  // Works on a snapshot, so a listener may join or leave the list from inside its own callback
  // without upsetting this loop.
  for (const auto& listener : listenerSnapshot()) fn(*listener);
}

void KorvaleEngineCore::fanOutAsync(std::function<void(KorvaleEngineListener&)> fn) {
  // A weak pointer, so a queued fan-out does not keep a discarded engine alive; if the engine is
  // gone by then, nothing is called.
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, fn = std::move(fn)] {
    if (auto self = weak.lock()) {
      // The snapshot is taken when the block runs, not when it is queued. A listener that joins in
      // between is told as well, and the sign-in result relies on this.
      for (const auto& listener : self->listenerSnapshot()) fn(*listener);
    }
  });
}

// ---- The delegate ------------------------------------------------------------------------------

std::shared_ptr<YondaSDKDelegate> KorvaleEngineCore::makeSdkDelegate() {
  auto d = std::make_shared<YondaSDKDelegate>();
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  // Each member forwards to the engine while it exists.
  auto with = [weak](auto method) {
    return [weak, method](auto&&... args) {
      if (auto self = weak.lock()) ((*self).*method)(std::forward<decltype(args)>(args)...);
    };
  };
  d->onShortResponse = with(&KorvaleEngineCore::onShortResponse);
  d->onAppService = with(&KorvaleEngineCore::onAppService);
  d->onyondaAuth = with(&KorvaleEngineCore::onyondaAuth);
  d->onConnected = with(&KorvaleEngineCore::onConnected);
  d->onDisconnect = with(&KorvaleEngineCore::onDisconnect);
  d->onConnectState = with(&KorvaleEngineCore::onConnectState);
  d->onLogout = with(&KorvaleEngineCore::onLogout);
  d->onSendMsg = with(&KorvaleEngineCore::onSendMsg);
  d->onSendFile = with(&KorvaleEngineCore::onSendFile);
  d->onForward = with(&KorvaleEngineCore::onForward);
  d->onSendPreBack = with(&KorvaleEngineCore::onSendPreBack);
  d->onGetFile = with(&KorvaleEngineCore::onGetFile);
  d->onTimeout = with(&KorvaleEngineCore::onTimeout);
  d->onFileProgress = with(&KorvaleEngineCore::onFileProgress);
  // Written out by hand because onRecvUnreadNumber has two overloads, and a bare member pointer
  // would not tell the compiler which of them is meant.
  d->onRecvUnreadNumberUserGroup = [weak](YondaSDK* sdk, const nlohmann::json& users, const nlohmann::json& groups) {
    if (auto self = weak.lock()) self->onRecvUnreadNumber(sdk, users, groups);
  };
  d->onRecvUnreadNumberBlockGroup = [weak](YondaSDK* sdk, const nlohmann::json& blockGroups) {
    if (auto self = weak.lock()) self->onRecvUnreadNumber(sdk, blockGroups);
  };
  // These the engine takes and ignores.
  d->onKeepAlive = [](YondaSDK*, const YondaSDKDelegate::Err&) {};
  d->onClose = [](YondaSDK*, const YondaSDKDelegate::Err&) {};
  d->onCreateGroup = [](YondaSDK*, const YondaSDKDelegate::OptData&, int32_t, const YondaSDKDelegate::Err&) {};
  d->onManageGroup = [](YondaSDK*, const YondaSDKDelegate::OptData&, int32_t, const YondaSDKDelegate::Err&) {};
  d->onUnreadNoticeCallback = [](YondaSDK*, const YondaSDKDelegate::OptData&, int32_t) {};
  d->onSystemNotice = [](YondaSDK*, const std::string&, const std::string&, int32_t, int32_t, const base::Data&,
                         const base::Data&, const YondaSDKDelegate::Err&) {};
  fillReceivedItemCallbacks(*d);
  fillForwardedCallbacks(*d);
  return d;
}

void KorvaleEngineCore::fillReceivedItemCallbacks(YondaSDKDelegate& d) {
  using Err = YondaSDKDelegate::Err;
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();

  // Asked after a reply's items, and answered by the message manager once
  // they are stored; it reaches the main queue behind them. Items an engine
  // that has gone never handed on are not kept.
  d.onSyncItemsHanded = [weak](YondaSDK*, std::function<void(bool)> kept) {
    korvale_engine_callbacks::onMainInOrder([weak, kept = std::move(kept)] {
      // Answers false when the engine has gone: the items before this question were dropped with
      // it, so the SDK must not count them as stored.
      if (!weak.lock()) return kept(false);
      if (auto manager = EngineServices::msgManager()) return manager->whenReceivedItemsKept(kept);
      // Without a message manager there is no storing to wait for, so the answer is given at once.
      kept(true);
    });
  };

  // Keyed on the main thread as the message manager keys the items it takes
  // in: a group item by the group's peer id, the user's own by its receiver.
  d.onSyncItemsArriving = [weak](YondaSDK*, const std::vector<YondaSDKDelegate::ArrivingItem>& items) {
    // The items are copied into the block, since the SDK's vector is a reference that may not
    // outlive this call.
    korvale_engine_callbacks::onMainInOrder([weak, items] {
      auto self = weak.lock();
      auto manager = EngineServices::msgManager();
      if (!self || !manager) return;
      const std::string uid = self->uid();
      std::vector<KRMsgManagerService::ArrivingItem> keyed;
      keyed.reserve(items.size());
      for (const auto& item : items) {
        // The check for an empty uid keeps a signed-out engine from taking an item without a
        // sender for its own.
        const bool own = !uid.empty() && item.fromUid == uid;
        // The key is the other side of the conversation. For user 1001, an item sent to 1002 and
        // one received from 1002 are both keyed by 1002, and an item with a group id is keyed by
        // the group whoever sent it.
        std::string peerId = item.groupId && !item.groupId->empty()
                                 ? KRCommonUtils::GroupChatIdFromGroupId(*item.groupId)
                                 : (own ? item.toUid : item.fromUid);
        // The extension text is left empty for the user's own items, so the manager gets it for
        // items from others alone.
        keyed.push_back(
            {std::move(peerId), item.messageId, own ? std::string() : korvale_engine_callbacks::text(item.extBody)});
      }
      manager->lookUpArrivingItems(keyed);
    });
  };

  d.onRecvMsg = [weak](YondaSDK* sdk, const std::string& messageId, const std::string& fromUid,
                       const std::string& toUid, int32_t filetype, int32_t time, const base::Data& content,
                       const base::Data& extBody, const Err& error) {
    auto self = weak.lock();
    if (!self) return;
    // These kinds are logged in two parts: the ids and sizes in the ordinary log, the content
    // through the private one. Keep content out of the first when adding fields.
    if (filetype == 1 || filetype == 17) {
      PLX_LOG_INFO("onRecvMsg: messageId: {}, fromUid: {}, toUid: {}, time: {}, kind: {}, {} bytes, ext {} bytes",
                   messageId, fromUid, toUid, time, filetype, content.size(), extBody.size());
      PLX_LOG_PRIVATE("onRecvMsg {}: content: {}, extContent: {}", messageId, korvale_engine_callbacks::text(content),
                      korvale_engine_callbacks::text(extBody));
    } else if (filetype == 18) {
      PLX_LOG_INFO("onRecvMsg: audio");
    }
    // Captures by value, because the fan-out may be queued and the parameters are references that
    // end with this call. The SDK pointer is copied as a plain pointer, so it is not kept alive
    // here.
    self->fanOutInOrder([=](KorvaleEngineListener& l) {
      l.onRecvMsg(sdk, messageId, fromUid, toUid, filetype, time, content, extBody, error);
    });
  };

  d.onRecvGroupMsg = [weak](YondaSDK* sdk, const std::string& messageId, const std::string& groupId,
                            const std::string& fromUid, int32_t filetype, int32_t time, const base::Data& content,
                            const base::Data& extBody, const Err& error) {
    auto self = weak.lock();
    if (!self) return;
    std::string body = korvale_engine_callbacks::text(content);
    std::string ext = korvale_engine_callbacks::text(extBody);
    PLX_LOG_INFO("onRecvGroupMsg: messageId: {}, gid: {}, fromUid: {}, time: {}, kind: {}, {} bytes, ext {} bytes",
                 messageId, groupId, fromUid, time, filetype, body.size(), ext.size());
    PLX_LOG_PRIVATE("onRecvGroupMsg {}: content: {}, extContent: {}", messageId, body, ext);
    // Parsed once for all listeners. Content that is not JSON gives nullopt, and the listeners
    // still get the raw text beside it.
    std::optional<nlohmann::json> contentDic = base::json::parse(body);
    // The SDK names a group by its bare id, while conversations use a peer id. The listeners get
    // the peer id, so they need not convert it themselves.
    std::string peerId = KRCommonUtils::GroupChatIdFromGroupId(groupId);
    self->fanOutInOrder([=](KorvaleEngineListener& l) {
      l.onRecvGroupMsg(sdk, messageId, peerId, fromUid, filetype, time, body, contentDic, ext, error);
    });
  };

  d.onRecvVoice = [weak](YondaSDK* sdk, const std::string& messageId, const std::string& fromUid,
                         const std::string& toUid, const std::string& spanId, int32_t sequenceNo, int32_t time,
                         const base::Data& content, const base::Data& extBody, const Err& error) {
    auto self = weak.lock();
    if (!self) return;
    // Only the size of the audio is logged, next to the span and the sequence number that place
    // this piece within the recording.
    PLX_LOG_INFO("onRecvVoice: audio, spanId: {}, sequenceNo: {}, length: {}", spanId, sequenceNo, content.size());
    self->fanOutInOrder([=](KorvaleEngineListener& l) {
      l.onRecvVoice(sdk, messageId, fromUid, toUid, spanId, sequenceNo, time, content, extBody, error);
    });
  };

  d.onRecvGroupVoice = [weak](YondaSDK* sdk, const std::string& messageId, const std::string& groupId,
                              const std::string& fromUid, const std::string& spanId, int32_t sequenceNo, int32_t time,
                              const base::Data& content, const base::Data& extBody, const Err& error) {
    auto self = weak.lock();
    if (!self) return;
    PLX_LOG_INFO("onRecvGroupVoice: audio,gid:{} fromId:{} spanId: {}, sequenceNo: {}, length: {}", groupId, fromUid,
                 spanId, sequenceNo, content.size());
    // Converted once before the fan-out, as for group messages, so a group's voice and text carry
    // the same peer id.
    std::string peerId = KRCommonUtils::GroupChatIdFromGroupId(groupId);
    self->fanOutInOrder([=](KorvaleEngineListener& l) {
      l.onRecvGroupVoice(sdk, messageId, peerId, fromUid, spanId, sequenceNo, time, content, extBody, error);
    });
  };

  d.onRecvFile = [weak](YondaSDK* sdk, const std::string& messageId, const std::string& fromUid,
                        const std::string& toUid, int32_t filetype, int32_t time, const std::string& fileId,
                        const base::Data& thumbnail, const base::Data& extBody, uint64_t filelength,
                        uint32_t pieceSize, const Err& error) {
    auto self = weak.lock();
    if (!self) return;
    PLX_LOG_INFO("onRecvFile: tuid: {}, fid:{}, time: {}, length: {},pieceSize={}", fromUid, fileId, time, filelength,
                 pieceSize);
    // Hands on the file's id, thumbnail and sizes; the file's own bytes are not part of this
    // callback.
    self->fanOutInOrder([=](KorvaleEngineListener& l) {
      l.onRecvFile(sdk, messageId, fromUid, toUid, filetype, time, fileId, thumbnail, extBody, filelength, pieceSize,
                   error);
    });
  };

  d.onRecvGroupFile = [weak](YondaSDK* sdk, const std::string& messageId, const std::string& groupId,
                             const std::string& fromUid, int32_t filetype, int32_t time, const std::string& fileId,
                             const base::Data& thumbnail, const base::Data& extBody, uint64_t filelength,
                             uint32_t pieceSize, const Err& error) {
    auto self = weak.lock();
    if (!self) return;
    PLX_LOG_INFO("onRecvGroupFile: gid: {}, tuid: {}, fid:{}, time: {}, length: {},pieceSize={}", groupId, fromUid,
                 fileId, time, filelength, pieceSize);
    // The listeners get the peer id here too, although the log line above shows the group id as
    // the SDK sent it.
    std::string peerId = KRCommonUtils::GroupChatIdFromGroupId(groupId);
    self->fanOutInOrder([=](KorvaleEngineListener& l) {
      l.onRecvGroupFile(sdk, messageId, peerId, fromUid, filetype, time, fileId, thumbnail, extBody, filelength,
                        pieceSize, error);
    });
  };

  d.onRecvSubscribeMsg = [weak](YondaSDK* sdk, const std::string& messageId, const std::string& fromUid,
                                const std::string& toUid, int32_t filetype, const std::string& spanId,
                                int32_t sequenceNo, const std::string& fileId, const base::Data& thumbnail,
                                uint64_t filelength, uint32_t pieceSize, int32_t time, const base::Data& content,
                                const base::Data& extBody, const Err& error) {
    auto self = weak.lock();
    if (!self) return;
    PLX_LOG_INFO("onRecvSubscribeMsg: messageId: {}, toUid: {}, fromUid: {}, time: {}, kind: {}, {} bytes, ext {} bytes",
                 messageId, toUid, fromUid, time, filetype, content.size(), extBody.size());
    PLX_LOG_PRIVATE("onRecvSubscribeMsg {}: content: {}, extContent: {}", messageId,
                    korvale_engine_callbacks::text(content), korvale_engine_callbacks::text(extBody));
    // This one callback carries the fields of a text, a voice piece and a file together. They are
    // passed on unsorted, and filetype goes with them for the listener to tell the kinds apart.
    self->fanOutInOrder([=](KorvaleEngineListener& l) {
      l.onRecvSubscribeMsg(sdk, messageId, fromUid, toUid, filetype, spanId, sequenceNo, fileId, thumbnail,
                           filelength, pieceSize, time, content, extBody, error);
    });
  };
}

void KorvaleEngineCore::fillForwardedCallbacks(YondaSDKDelegate& d) {
  using Err = YondaSDKDelegate::Err;
  using OptData = YondaSDKDelegate::OptData;
  using OptText = YondaSDKDelegate::OptText;
  using Users = YondaSDKDelegate::Users;
  using Strings = std::vector<std::string>;
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();

  d.onRecvNoticeMessage = [weak](YondaSDK* sdk, const std::string& fromUid, int32_t type,
                                 const std::string& content) {
    // Queued even when already on the main thread, so the field below is written there and the
    // listeners are called in a later turn.
    base::mainQueue().async([weak, sdk, fromUid, type, content] {
      auto self = weak.lock();
      if (!self) return;
      // The web client's last known state is kept in the engine before the listeners hear of it,
      // so one that asks gets the new value. Other notice types leave it as it is.
      if (type == kWebOnlineNotice || type == kWebOfflineNotice) self->webOnlineNoticeType_ = type;
      for (const auto& l : self->listenerSnapshot()) l->onRecvNoticeMessage(sdk, fromUid, type, content);
    });
  };
  // From here on the callbacks use fanOutAsync, so the SDK's call returns before a listener runs,
  // also on the main thread. The main queue is serial, so events posted one after the other from
  // one thread keep their order.
  d.onPushNotice = [weak](YondaSDK* sdk, const OptData& content, const Err& error) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.onPushNotice(sdk, content, error); });
    }
  };
  d.onContactAddress = [weak](YondaSDK* sdk, const OptData& content, const Err& error) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.onContactAddress(sdk, content, error); });
    }
  };
  // Passes the event on whole, with the type and the optional fields as they came; whether a field
  // is there is for the listener to check.
  d.onReceiveConfeneceCallback = [weak](YondaSDK* sdk, int32_t type, const OptText& fromUser, const OptText& groupID,
                                        const OptText& roomID, const OptText& key, const Users& users,
                                        const OptText& startTime, const OptText& endTime, const Err& error) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) {
        l.onReceiveConfeneceCallback(sdk, type, fromUser, groupID, roomID, key, users, startTime, endTime, error);
      });
    }
  };
  // The conference callbacks below change nothing in the engine. A listener that needs to know who
  // is in a room has to keep that itself from these events.
  d.conferenceJoinedWith = [weak](const std::string& roomId, const std::string& groupID, const Strings& users) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.conferenceJoinedWith(roomId, groupID, users); });
    }
  };
  d.conferenceMutedWith = [weak](const std::string& roomId, const std::string& groupID, const std::string& fromUid,
                                 const Strings& users) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.conferenceMutedWith(roomId, groupID, fromUid, users); });
    }
  };
  d.conferenceUnmutedWith = [weak](const std::string& roomId, const std::string& groupID, const std::string& fromUid,
                                   const Strings& users) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.conferenceUnmutedWith(roomId, groupID, fromUid, users); });
    }
  };
  d.conferenceKickedWith = [weak](const std::string& roomId, const std::string& groupID, const std::string& fromUid,
                                  const Strings& users) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.conferenceKickedWith(roomId, groupID, fromUid, users); });
    }
  };
  d.conferenceLeftWith = [weak](const std::string& roomId, const std::string& groupID, const Strings& users) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.conferenceLeftWith(roomId, groupID, users); });
    }
  };
  // The remaining time is passed on as the SDK gave it. No timer is started here, so the end of
  // the conference has to come as an event of its own.
  d.conferenceWillbeEndWith = [weak](const std::string& roomId, const std::string& groupID, int32_t intime) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.conferenceWillbeEndWith(roomId, groupID, intime); });
    }
  };
  d.conferenceExpiredWithRoomID = [weak](const std::string& roomId, const std::string& key) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.conferenceExpiredWithRoomID(roomId, key); });
    }
  };
  d.missCallFromUser = [weak](const std::string& fromUid, int64_t time) {
    if (auto self = weak.lock()) {
      self->fanOutAsync([=](KorvaleEngineListener& l) { l.missCallFromUser(fromUid, time); });
    }
  };
}

// ---- Connection ----------------------------------------------------------------------------------

// The state fields are written on the main thread, before the listeners are told.
void KorvaleEngineCore::onConnected(YondaSDK* sdk) {
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  // Queued and not run in place, so connection reports are applied one by one in the order they
  // were posted, whichever thread the SDK uses.
  base::mainQueue().async([weak, sdk] {
    auto self = weak.lock();
    if (!self) return;
    // Both fields change in the same turn, before the listeners run, so a listener does not see
    // one of them new and the other old.
    self->isConnected_ = true;
    self->connectState_ = StateManager::kStateConnected;
    for (const auto& l : self->listenerSnapshot()) l->onConnected(sdk);
  });
}

void KorvaleEngineCore::onDisconnect(YondaSDK* sdk, const std::optional<base::Error>& error) {
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, sdk, error] {
    auto self = weak.lock();
    if (!self) return;
    // Set before the listeners run, so one that starts a request from this callback already finds
    // the engine offline.
    self->isConnected_ = false;
    self->connectState_ = StateManager::kStateDisconnected;
    for (const auto& l : self->listenerSnapshot()) l->onDisconnect(sdk, error);
  });
}

void KorvaleEngineCore::onConnectState(YondaSDK* sdk, int32_t state) {
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, sdk, state] {
    auto self = weak.lock();
    if (!self) return;
    // Only the state number changes here. isConnected_ is left to onConnected and onDisconnect, so
    // a connecting report does not mark the engine as connected.
    self->connectState_ = state;
    for (const auto& l : self->listenerSnapshot()) l->onConnectState(sdk, state);
  });
}

void KorvaleEngineCore::onLogout(YondaSDK* sdk, const std::optional<base::Error>& error) {
  // Passes the event on without touching the account or the connection fields; clearing those is
  // not part of this callback.
  fanOutAsync([=](KorvaleEngineListener& l) { l.onLogout(sdk, error); });
}

// ---- Sign-in result ------------------------------------------------------------------------------

void KorvaleEngineCore::onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo,
                                const std::optional<base::Error>& error) {
  // All of it runs on the main thread, which owns every field it touches.
  // The listeners hear of the result, and the queued requests go out, in
  // later turns of the main queue, in that order.
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  korvale_engine_callbacks::onMainInOrder([weak, sdk, userinfo, error] {
    auto self = weak.lock();
    if (!self) return;
    // A copy that may still turn into an error below. What follows must use it and not the SDK's
    // own error, or a refused success would be treated as a sign-in.
    std::optional<base::Error> result = error;
    if (!result) {
      // The start time is there only when a login method set it, so a result without such a start
      // is not measured. Whole seconds are recorded: 3.9 becomes "3".
      if (self->startLoginDate_) {
        auto seconds = static_cast<int64_t>(base::Date::now().timeIntervalSince(*self->startLoginDate_));
        KRCommonUtils::recordEvent(korvale_engine_callbacks::kTimeAnalysisEvent, {{"onyondaAuthTime", std::to_string(seconds)}});
      }
      std::string sdkUid = sdk ? sdk->userId() : std::string();
      if (sdkUid.empty()) {
        // A success without a uid becomes an error, because the account folder, the saved sign-in
        // and the reply cache all depend on the uid.
        result = base::Error::make(std::string(kInternalErrorDomain), kInternalErrorCode, "");
      } else {
        self->uid_ = sdkUid;
        std::string folder = self->accountFolderFor(self->uid_);
        // The missing folder is the sign of a first sign-in on this device. It must be looked for
        // before doInMainThreadOnyondaAuth, since saving the user's record there creates the
        // folder and the answer would turn to false.
        self->isFirstLoginInThisDevice_ = folder.empty() || !base::file::exists(folder);
      }
    }
    if (self->isFirstLoginInThisDevice_) {
      if (auto settings = EngineServices::settingConfig()) settings->setBUExt1Modified(true);
    }
    // Runs before the fan-out is queued, so the uid, the record and the managers are in place when
    // the listeners hear of the result.
    self->doInMainThreadOnyondaAuth(sdk, userinfo, result);

    self->fanOutAsync([=](KorvaleEngineListener& l) { l.onyondaAuth(sdk, userinfo, result); });
    // Queued after the fan-out, so the listeners have handled the result before the waiting
    // requests go out. A failed result is passed on too, so those requests learn of it.
    base::mainQueue().async([weak, result] {
      if (auto engine = weak.lock()) engine->sendQueuedRequests(result);
    });
  });
}

void KorvaleEngineCore::doInMainThreadOnyondaAuth(YondaSDK*, const nlohmann::json& userinfo,
                                              const std::optional<base::Error>& error) {
  const double started = base::Clock::uptime();
  // Remembered before the flag changes. It tells a first sign-in from a repeated result of an
  // engine already signed in, for which the record and the files are left alone.
  const bool wasAuthed = isAuthed_;
  if (!error) {
    isAuthed_ = true;
    if (!wasAuthed) {
      if (userinfo.is_object()) {
        if (!userInfo_) userInfo_ = std::make_shared<KRUserInfo>();
        // An existing record is filled in place, so holders of the same pointer see the new
        // values.
        userInfo_->setUserInfoByJsonDic(userinfo);
        // Passing the field to its own setter works because the parameter is taken by value. The
        // call is needed for its effects: the settings, the notification and the save.
        setUserInfo(userInfo_);
      } else {
        // The result brought no record, so the engine asks for one instead of publishing an empty
        // one.
        refreshUserInfo();
      }
      // The credentials reach the disk here, once the service has accepted them and uid_ is set. A
      // refused password does not get this far.
      saveAccount();
      saveWeiboInfo();
      // Skipped for an account that is new on this device.
      if (!isFirstLoginInThisDevice_) {
        if (auto pb = EngineServices::pbMatchManager()) pb->autoMatchPbwithRet();
      }
    }
  }
  // Cleared on failure as well, so a later result is not timed from this attempt.
  startLoginDate_.reset();

  // The services are started once per engine: hasAddListener_ stays set in this method, and a
  // later sign-in does not start them again.
  if (!error && !wasAuthed && !hasAddListener_) {
    // The managers join the listener list here, before the fan-out of this
    // very result takes its snapshot.
    korvale_engine_callbacks::loginService("groups manager", EngineServices::groupsManager());
    korvale_engine_callbacks::loginService("contacts manager", EngineServices::contactsManager());
    korvale_engine_callbacks::loginService("message manager", EngineServices::msgManager());
    korvale_engine_callbacks::loginService("feed publishing manager", EngineServices::feedPulishManager());
    if (auto s = EngineServices::settingConfig()) {
      s->staticInstance();
    } else {
      logMissingService("settings store", "sign-in");
    }
    hasAddListener_ = true;
  }

  // Whole tenths of a second, cut and not rounded: 0.37 seconds gives 3. The measure uses the
  // uptime, which a change of the wall clock does not disturb.
  auto tenths = static_cast<int64_t>((base::Clock::uptime() - started) * 10);
  KRCommonUtils::recordEvent(korvale_engine_callbacks::kTimeAnalysisEvent, {{"mainThreadLoginTime", std::to_string(tenths)}});
}

// ---- Request results -------------------------------------------------------------------------------

namespace korvale_engine_callbacks {

// The confirmation of a sent item; with an error the send failed.
std::optional<nlohmann::json> sendConfirmation(int32_t time, const std::optional<std::string>& messageId,
                                               const std::optional<base::Error>& error) {
  // No reply at all on an error, so the block sees either a confirmation or an error and not both.
  if (error) return std::nullopt;
  nlohmann::json reply = {{"apistatus", 1}, {"time", time}};
  // The id is added only when there is one. Time 1700 and id "m1" give apistatus 1, time 1700 and
  // msgid "m1"; an empty id leaves msgid out, so readers must not expect it.
  if (messageId && !messageId->empty()) reply["msgid"] = *messageId;
  return reply;
}

}  // namespace korvale_engine_callbacks

void KorvaleEngineCore::onSendMsg(YondaSDK*, int32_t tag, int32_t time, const std::optional<std::string>& messageId,
                              const std::optional<base::Error>& error) {
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, tag, time, messageId, error] {
    // The tag is completed on the main thread, with the confirmation and the error built from the
    // same report, so the two agree.
    if (auto self = weak.lock()) self->completeTag(tag, korvale_engine_callbacks::sendConfirmation(time, messageId, error), error);
  });
}

void KorvaleEngineCore::onSendFile(YondaSDK* sdk, int32_t tag, int32_t time, const std::optional<std::string>& messageId,
                               const std::optional<base::Error>& error) {
  // A sent file is confirmed in the same form as a message, so a block need not know which of them
  // it was waiting for.
  onSendMsg(sdk, tag, time, messageId, error);
}

void KorvaleEngineCore::onForward(YondaSDK* sdk, int32_t tag, int32_t time, const std::optional<std::string>& messageId,
                              const std::optional<base::Error>& error) {
  onSendMsg(sdk, tag, time, messageId, error);
}

void KorvaleEngineCore::onSendPreBack(YondaSDK*, int32_t tag) {
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, tag] {
    auto self = weak.lock();
    if (!self) return;
    // The block stays: the final result of the same tag follows.
    if (auto block = self->getonAppServiceBlockByTag(tag)) {
      // The presend entry lets the block tell this early notice from the final confirmation, which
      // has a time in its place.
      block(tag, nlohmann::json{{"apistatus", 1}, {"presend", true}}, std::nullopt);
    }
  });
}

void KorvaleEngineCore::onGetFile(YondaSDK*, const std::string& fileId, int32_t tag,
                              const std::optional<base::Error>& error) {
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, fileId, tag, error] {
    // The file id goes along even with an error, so the block must look at the error before it
    // takes the file as fetched.
    if (auto self = weak.lock()) self->completeTag(tag, nlohmann::json{{"fid", fileId}}, error);
  });
}

void KorvaleEngineCore::onTimeout(YondaSDK*, int32_t tag, const base::Error& error) {
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, tag, error] {
    auto self = weak.lock();
    if (!self) return;
    // The tag's URL is dropped before the block runs. cacheStep finds no URL for the tag after
    // this, so nothing is cached under it.
    self->urlTagMap_.erase(tag);
    self->completeTag(tag, std::nullopt, error);
  });
}

void KorvaleEngineCore::onFileProgress(YondaSDK* sdk, int32_t tag, uint32_t index, uint32_t limit,
                                   const std::optional<base::Error>& error) {
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, sdk, tag, index, limit, error] {
    auto self = weak.lock();
    if (!self) return;
    // The delegate is told about transfers of any tag, while the block below belongs to a single
    // one. Either may be missing.
    if (auto delegate = self->fileProgressDelegate()) delegate->onFileProgress(sdk, tag, index, limit, error);
    auto it = self->onFileProgressBlockMap_.find(tag);
    if (it != self->onFileProgressBlockMap_.end() && it->second) {
      // Copied out of the map first, because the block may add or remove entries while it runs,
      // which could destroy the function being called.
      auto block = it->second;
      block(index, limit, std::nullopt);
    }
  });
}

// ---- Unread numbers ------------------------------------------------------------------------------------

void KorvaleEngineCore::onRecvUnreadNumber(YondaSDK*, const nlohmann::json& users, const nlohmann::json& groups) {
  PLX_LOG_INFO("onRecvUnreadNumber user={},group={}", base::json::write(users), base::json::write(groups));
  // Conversations whose count reached the buffer limit start a new segment:
  // the items before the gap were not all fetched.
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  // Runs in place on the main thread and is queued otherwise, behind received items already
  // waiting there, so the segment changes after those items were handed on.
  korvale_engine_callbacks::onMainInOrder([weak, users, groups] {
    auto self = weak.lock();
    if (!self) return;
    std::vector<std::string> peers;
    auto variables =
        dictionaryObjectForKey(self->globalDefaultConfig(), "variables").value_or(nlohmann::json::object());
    // The limit comes from the configuration and not from a constant here, so a stored
    // configuration also changes which conversations start a new segment.
    int32_t limit = intValueForKey(variables, "max_msg_buffer_size");
    auto collect = [&](const nlohmann::json& report, bool group) {
      // A report that is not an object is passed over, and the other one is still read.
      if (!report.is_object()) return;
      for (const auto& item : report.items()) {
        auto entry = dictionaryObjectForKey(report, item.key()).value_or(nlohmann::json::object());
        // Tests for exactly the limit. With a limit of 20, a count of 20 means that more items may
        // have been waiting than were sent, while 19 means that all of them came.
        if (intValueForKey(entry, "num") == limit) {
          // Users are keyed by their id as it stands, groups by the peer id, which is what the
          // lookup below expects.
          peers.push_back(group ? KRCommonUtils::GroupChatIdFromGroupId(item.key()) : item.key());
        }
      }
    };
    collect(users, false);
    collect(groups, true);
    if (peers.empty()) return;
    auto manager = EngineServices::msgManager();
    if (!manager) {
      PLX_LOG_INFO("no message manager: {} conversations keep their segment", peers.size());
      return;
    }
    for (const auto& peer : peers) {
      // Only conversations that already exist are moved on: one that is not there has no earlier
      // items to separate from the new ones.
      if (auto conversation = manager->getConversationByUserId(peer)) {
        // Items numbered with the next segment are no longer taken as following directly on those
        // before the gap.
        conversation->setMsgSequece(conversation->msgSequece() + 1);
      }
    }
  });
}

void KorvaleEngineCore::onRecvUnreadNumber(YondaSDK*, const nlohmann::json& blockGroups) {
  PLX_LOG_INFO("onRecvUnreadNumber shiled group={}", base::json::write(blockGroups));
  korvale_engine_callbacks::onMainInOrder([blockGroups] {
    if (!blockGroups.is_object()) return;
    auto manager = EngineServices::msgManager();
    if (!manager) {
      PLX_LOG_INFO("no message manager: shielded-group counts dropped");
      return;
    }
    for (const auto& item : blockGroups.items()) {
      const std::string& groupId = item.key();
      // Creates the conversation when there is none, unlike the lookup for ordinary counts above,
      // because the number has to be kept somewhere.
      auto conversation = manager->getAndCreateConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(groupId));
      if (!conversation) continue;
      auto entry = dictionaryObjectForKey(blockGroups, groupId).value_or(nlohmann::json::object());
      int64_t num = intValueForKey(entry, "num");
      int64_t time = longLongValueForKey(entry, "time");
      // A report without a time gets the manager's own, so the conversation is not given a time of
      // 0.
      if (time == 0) time = static_cast<int64_t>(manager->getCreateTime());
      // The conversation changes, and observers are told, only if the count or the time differs. A
      // report that repeats 5 unread items with the same time does nothing.
      if (num != static_cast<int64_t>(conversation->unreadedNum) ||
          static_cast<uint64_t>(time) != conversation->latestMsgTime()) {
        conversation->unreadedNum = static_cast<int32_t>(num);
        conversation->shieldhasNewMsgs = true;
        conversation->setLatestMsgRecvTime(static_cast<uint64_t>(time));
        // Comes last, so whoever handles the notice reads the new count, mark and time from the
        // conversation.
        manager->noticeShiledGroupUnreadedNumChanged(conversation);
      }
    }
  });
}

}  // namespace parlix
