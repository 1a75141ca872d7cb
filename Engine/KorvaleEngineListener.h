#pragma once
// A listener of the engine: the SDK callbacks that the engine passes on, on
// the main thread. Every operation does nothing by default; a listener
// overrides the ones it wants. Listeners are held weakly by the engine
// (KorvaleEngine::addNoTagYondaDelegate) and called in registration order.
//
// Group items arrive with the chat peer id ("G" and the group id) in place of
// the group id; a group message carries its body as text and as parsed JSON
// (nullopt when the body is not JSON). Conference group ids are passed as the
// SDK gives them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix {

class YondaSDK;

class KorvaleEngineListener {
 public:
  using Err = std::optional<base::Error>;
  using OptText = std::optional<std::string>;
  using OptData = std::optional<base::Data>;
  using Users = std::optional<std::vector<std::string>>;

  virtual ~KorvaleEngineListener() = default;

  // ---- Connection and sign-in ----
  virtual void onyondaAuth(YondaSDK*, const nlohmann::json& /*userinfo*/, const Err&) {}
  virtual void onConnected(YondaSDK*) {}
  virtual void onDisconnect(YondaSDK*, const Err&) {}
  virtual void onConnectState(YondaSDK*, int32_t /*state*/) {}
  virtual void onLogout(YondaSDK*, const Err&) {}

  // ---- File progress (the engine's fileProgressDelegate) ----
  virtual void onFileProgress(YondaSDK*, int32_t /*tag*/, uint32_t /*index*/, uint32_t /*limit*/,
                              const Err&) {}

  // ---- Received items ----
  virtual void onRecvMsg(YondaSDK*, const std::string& /*messageId*/, const std::string& /*fromUid*/,
                         const std::string& /*toUid*/, int32_t /*filetype*/, int32_t /*time*/,
                         const base::Data& /*content*/, const base::Data& /*extBody*/, const Err&) {}
  virtual void onRecvGroupMsg(YondaSDK*, const std::string& /*messageId*/, const std::string& /*groupPeerId*/,
                              const std::string& /*fromUid*/, int32_t /*filetype*/, int32_t /*time*/,
                              const std::string& /*content*/, const std::optional<nlohmann::json>& /*contentDic*/,
                              const std::string& /*extBody*/, const Err&) {}
  virtual void onRecvVoice(YondaSDK*, const std::string& /*messageId*/, const std::string& /*fromUid*/,
                           const std::string& /*toUid*/, const std::string& /*spanId*/, int32_t /*sequenceNo*/,
                           int32_t /*time*/, const base::Data& /*content*/, const base::Data& /*extBody*/,
                           const Err&) {}
  virtual void onRecvGroupVoice(YondaSDK*, const std::string& /*messageId*/, const std::string& /*groupPeerId*/,
                                const std::string& /*fromUid*/, const std::string& /*spanId*/,
                                int32_t /*sequenceNo*/, int32_t /*time*/, const base::Data& /*content*/,
                                const base::Data& /*extBody*/, const Err&) {}
  virtual void onRecvFile(YondaSDK*, const std::string& /*messageId*/, const std::string& /*fromUid*/,
                          const std::string& /*toUid*/, int32_t /*filetype*/, int32_t /*time*/,
                          const std::string& /*fileId*/, const base::Data& /*thumbnail*/,
                          const base::Data& /*extBody*/, uint64_t /*filelength*/, uint32_t /*pieceSize*/,
                          const Err&) {}
  virtual void onRecvGroupFile(YondaSDK*, const std::string& /*messageId*/, const std::string& /*groupPeerId*/,
                               const std::string& /*fromUid*/, int32_t /*filetype*/, int32_t /*time*/,
                               const std::string& /*fileId*/, const base::Data& /*thumbnail*/,
                               const base::Data& /*extBody*/, uint64_t /*filelength*/, uint32_t /*pieceSize*/,
                               const Err&) {}
  virtual void onRecvSubscribeMsg(YondaSDK*, const std::string& /*messageId*/, const std::string& /*fromUid*/,
                                  const std::string& /*toUid*/, int32_t /*filetype*/, const std::string& /*spanId*/,
                                  int32_t /*sequenceNo*/, const std::string& /*fileId*/,
                                  const base::Data& /*thumbnail*/, uint64_t /*filelength*/,
                                  uint32_t /*pieceSize*/, int32_t /*time*/, const base::Data& /*content*/,
                                  const base::Data& /*extBody*/, const Err&) {}

  // ---- Notices ----
  virtual void onRecvNoticeMessage(YondaSDK*, const std::string& /*fromUid*/, int32_t /*type*/,
                                   const std::string& /*content*/) {}
  virtual void onPushNotice(YondaSDK*, const OptData& /*content*/, const Err&) {}
  virtual void onContactAddress(YondaSDK*, const OptData& /*content*/, const Err&) {}

  // ---- Conferences ----
  virtual void onReceiveConfeneceCallback(YondaSDK*, int32_t /*type*/, const OptText& /*fromUser*/,
                                          const OptText& /*groupID*/, const OptText& /*roomID*/,
                                          const OptText& /*key*/, const Users& /*users*/,
                                          const OptText& /*startTime*/, const OptText& /*endTime*/, const Err&) {}
  virtual void conferenceJoinedWith(const std::string& /*roomId*/, const std::string& /*groupID*/,
                                    const std::vector<std::string>& /*users*/) {}
  virtual void conferenceMutedWith(const std::string& /*roomId*/, const std::string& /*groupID*/,
                                   const std::string& /*fromUid*/, const std::vector<std::string>& /*users*/) {}
  virtual void conferenceUnmutedWith(const std::string& /*roomId*/, const std::string& /*groupID*/,
                                     const std::string& /*fromUid*/, const std::vector<std::string>& /*users*/) {}
  virtual void conferenceKickedWith(const std::string& /*roomId*/, const std::string& /*groupID*/,
                                    const std::string& /*fromUid*/, const std::vector<std::string>& /*users*/) {}
  virtual void conferenceLeftWith(const std::string& /*roomId*/, const std::string& /*groupID*/,
                                  const std::vector<std::string>& /*users*/) {}
  virtual void conferenceWillbeEndWith(const std::string& /*roomId*/, const std::string& /*groupID*/,
                                       int32_t /*intime*/) {}
  virtual void conferenceExpiredWithRoomID(const std::string& /*roomId*/, const std::string& /*key*/) {}
  // A call from `fromUid` rang while this client could not answer.
  virtual void missCallFromUser(const std::string& /*fromUid*/, int64_t /*time*/) {}
};

}  // namespace parlix
