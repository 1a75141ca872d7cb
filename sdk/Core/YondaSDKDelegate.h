#pragma once
// Everything the SDK reports to the application.
//
// Every callback is optional. Each one is a nullable std::function member:
// the SDK checks `if (delegate->onX)` before each call and skips the callback
// when it is empty, so "implemented" simply means "assigned". An application
// object that wants to act as the delegate owns one YondaSDKDelegate and fills
// in the members it cares about (capturing itself); tests assign lambdas.
//
// The first argument is the SDK instance that raises the callback (except the
// missed-call report, which has none). Errors are std::nullopt on success.
// Tags are the integer value of the request's tag text.
//
// Threads: the SDK raises most callbacks on its callback queue
// ("synccallbackqueue"), in order and without waiting for them; the send
// result onSendMsg comes from the connection queue and request time-outs
// arrive on the main queue. No SDK queue waits for a callback, so a callback
// may wait on the main queue or call the SDK again.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix {

class YondaSDK;

struct YondaSDKDelegate {
  using Err = std::optional<base::Error>;
  using OptText = std::optional<std::string>;
  using OptData = std::optional<base::Data>;
  using Users = std::optional<std::vector<std::string>>;

  // ---- Connection and session ----
  // Sign-in result; `userinfo` is the handshake's "userInfo" object (null when none).
  std::function<void(YondaSDK*, const nlohmann::json& userinfo, const Err&)> onyondaAuth;
  std::function<void(YondaSDK*)> onConnected;
  std::function<void(YondaSDK*, const Err&)> onDisconnect;
  // Connection state 0–4 (see SessionManager).
  std::function<void(YondaSDK*, int32_t state)> onConnectState;
  std::function<void(YondaSDK*, const Err&)> onClose;
  std::function<void(YondaSDK*, const Err&)> onLogout;
  std::function<void(YondaSDK*, const Err&)> onKeepAlive;
  std::function<void(YondaSDK*, const Err&)> onPreClose;

  // ---- Request results ----
  std::function<void(YondaSDK*, int32_t tag, int32_t time, const OptText& messageId, const Err&)>
      onSendMsg;
  // The packet of a send request has been written to the socket.
  std::function<void(YondaSDK*, int32_t tag)> onSendPreBack;
  std::function<void(YondaSDK*, int32_t tag, int32_t time, const OptText& messageId, const Err&)>
      onSendFile;
  std::function<void(YondaSDK*, int32_t tag, int32_t time, const OptText& messageId, const Err&)>
      onForward;
  std::function<void(YondaSDK*, int32_t tag, const base::Error&)> onTimeout;
  // Upload or download progress in slices: `index` of `limit`.
  std::function<void(YondaSDK*, int32_t tag, uint32_t index, uint32_t limit, const Err&)>
      onFileProgress;
  std::function<void(YondaSDK*, const std::string& fileId, int32_t tag, const Err&)> onGetFile;
  // Reply of a short HTTP request: the body text, or the error.
  std::function<void(YondaSDK*, const OptText& response, int32_t callbackId, const Err&)>
      onShortResponse;
  // Upload progress of a short HTTP request, 0 to 1.
  std::function<void(YondaSDK*, double progress, int32_t callbackId)> onShortProgress;
  // An app-service reply from the channel (JSON bytes).
  std::function<void(YondaSDK*, int32_t tag, const OptData& content, const Err&)> onAppService;
  std::function<void(YondaSDK*, const OptData& content, int32_t callbackId)> onUnreadNoticeCallback;

  // ---- Groups ----
  // `content` is the new group id as UTF-8 bytes (none when the reply held none).
  std::function<void(YondaSDK*, const OptData& content, int32_t tag, const Err&)> onCreateGroup;
  std::function<void(YondaSDK*, const OptData& content, int32_t tag, const Err&)> onManageGroup;
  std::function<void(YondaSDK*, const OptData& content, int32_t tag, const Err&)>
      onGetGroupMembersWithContent;
  // One member item of a group-members folder.
  std::function<void(YondaSDK*, const std::string& groupId, const std::string& uid, const Err&)>
      onGetGroupMembers;
  // `type` is the first byte of the operation's type, 0–255.
  std::function<void(YondaSDK*, const std::string& groupId, const std::string& uid, int32_t type,
                     const std::string& extend, const Err&)>
      onGroupOperation;

  // ---- Received items ----
  std::function<void(YondaSDK*, const std::string& messageId, const std::string& fromUid,
                     const std::string& toUid, int32_t filetype, int32_t time,
                     const base::Data& content, const base::Data& extBody, const Err&)>
      onRecvMsg;
  std::function<void(YondaSDK*, const std::string& messageId, const std::string& groupId,
                     const std::string& fromUid, int32_t filetype, int32_t time,
                     const base::Data& content, const base::Data& extBody, const Err&)>
      onRecvGroupMsg;
  std::function<void(YondaSDK*, const std::string& messageId, const std::string& fromUid,
                     const std::string& toUid, const std::string& spanId, int32_t sequenceNo,
                     int32_t time, const base::Data& content, const base::Data& extBody,
                     const Err&)>
      onRecvVoice;
  std::function<void(YondaSDK*, const std::string& messageId, const std::string& groupId,
                     const std::string& fromUid, const std::string& spanId, int32_t sequenceNo,
                     int32_t time, const base::Data& content, const base::Data& extBody,
                     const Err&)>
      onRecvGroupVoice;
  std::function<void(YondaSDK*, const std::string& messageId, const std::string& fromUid,
                     const std::string& toUid, int32_t filetype, int32_t time,
                     const std::string& fileId, const base::Data& thumbnail,
                     const base::Data& extBody, uint64_t filelength, uint32_t pieceSize,
                     const Err&)>
      onRecvFile;
  std::function<void(YondaSDK*, const std::string& messageId, const std::string& groupId,
                     const std::string& fromUid, int32_t filetype, int32_t time,
                     const std::string& fileId, const base::Data& thumbnail,
                     const base::Data& extBody, uint64_t filelength, uint32_t pieceSize,
                     const Err&)>
      onRecvGroupFile;
  std::function<void(YondaSDK*, const std::string& messageId, const std::string& fromUid,
                     const std::string& toUid, int32_t filetype, const std::string& spanId,
                     int32_t sequenceNo, const std::string& fileId, const base::Data& thumbnail,
                     uint64_t filelength, uint32_t pieceSize, int32_t time,
                     const base::Data& content, const base::Data& extBody, const Err&)>
      onRecvSubscribeMsg;
  std::function<void(YondaSDK*, const std::string& fromUid, const std::string& toUid,
                     int32_t filetype, int32_t time, const base::Data& content,
                     const base::Data& extBody, const Err&)>
      onSystemNotice;
  // After the received items of one sync reply, on the callback queue: call
  // `kept` once (any thread) with whether the items handed so far are kept.
  // Only then is the folder synced on from the reply's key, which confirms
  // them to the service; not kept, the folder stays at its last confirmed
  // key and its next sync hands them again (syncUnkeptFolders() asks for
  // it). Unset: the items count as kept when handed.
  std::function<void(YondaSDK*, std::function<void(bool kept)> kept)> onSyncItemsHanded;
  // Before the chat items of one sync reply (of a conversation or a group
  // folder), on the callback queue: who each is from and to, its server id
  // and extension, so that the delegate can look for all of them in its
  // store at once. At most kMaxArrivingItems of a reply are listed.
  struct ArrivingItem {
    std::string messageId;
    std::string fromUid;
    std::string toUid;
    std::optional<std::string> groupId;
    base::Data extBody;
  };
  static constexpr size_t kMaxArrivingItems = 200;
  std::function<void(YondaSDK*, const std::vector<ArrivingItem>& items)> onSyncItemsArriving;

  // ---- Notices and unread numbers ----
  std::function<void(YondaSDK*, const std::string& fromUid, int32_t type,
                     const std::string& content)>
      onRecvNoticeMessage;
  std::function<void(YondaSDK*, const OptData& content, const Err&)> onPushNotice;
  std::function<void(YondaSDK*, const OptData& content, const Err&)> onContactAddress;
  // Count maps: id text -> {"num": int, "time": int seconds}.
  std::function<void(YondaSDK*, const nlohmann::json& users, const nlohmann::json& groups)>
      onRecvUnreadNumberUserGroup;
  std::function<void(YondaSDK*, const nlohmann::json& blockGroups)> onRecvUnreadNumberBlockGroup;

  // ---- Calls and conferences ----
  // No SDK instance: raised from the missed-call notice.
  std::function<void(const std::string& fromUid, int64_t time)> missCallFromUser;
  // `type` is the conference command number (1 room created, 2 invited, 3 an
  // invitation, 4–6 kick/mute/unmute, 7 member list). Missing values are nullopt.
  std::function<void(YondaSDK*, int32_t type, const OptText& fromUser, const OptText& groupID,
                     const OptText& roomID, const OptText& key, const Users& users,
                     const OptText& startTime, const OptText& endTime, const Err&)>
      onReceiveConfeneceCallback;
  std::function<void(const std::string& roomId, const std::string& groupID,
                     const std::vector<std::string>& users)>
      conferenceJoinedWith;
  std::function<void(const std::string& roomId, const std::string& groupID,
                     const std::string& fromUid, const std::vector<std::string>& users)>
      conferenceMutedWith;
  std::function<void(const std::string& roomId, const std::string& groupID,
                     const std::string& fromUid, const std::vector<std::string>& users)>
      conferenceUnmutedWith;
  std::function<void(const std::string& roomId, const std::string& groupID,
                     const std::string& fromUid, const std::vector<std::string>& users)>
      conferenceKickedWith;
  std::function<void(const std::string& roomId, const std::string& groupID,
                     const std::vector<std::string>& users)>
      conferenceLeftWith;
  std::function<void(const std::string& roomId, const std::string& groupID, int32_t intime)>
      conferenceWillbeEndWith;
  std::function<void(const std::string& roomId, const std::string& key)>
      conferenceExpiredWithRoomID;
};

}  // namespace parlix
