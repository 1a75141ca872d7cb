// The session's sends: chat items, voice, notices, files and forwards, group
// operations, app-service requests and conference commands.
#include "sdk/Core/Manager/SessionManager.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/InnerAnalysis.h"
#include "sdk/Core/Manager/SessionManagerInternal.h"
#include "sdk/Core/Manager/SessionReceive.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/HttpConnection.h"
#include "sdk/Network/Message/AppServiceMessage.h"
#include "sdk/Network/Message/ConferenceMessage.h"
#include "sdk/Network/Message/ControlMessages.h"
#include "sdk/Network/Message/FileDataMessage.h"
#include "sdk/Network/Message/FileMetaMessage.h"
#include "sdk/Network/Message/ForwardMessage.h"
#include "sdk/Network/Message/GetFileMessage.h"
#include "sdk/Network/Message/GroupMessages.h"
#include "sdk/Network/Message/LogoutMessage.h"
#include "sdk/Network/Message/NoticeMessages.h"
#include "sdk/Network/Message/SyncMessage.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

// --- Sends ---------------------------------------------------------------------------------

std::string SessionManager::groupPart(const std::string& groupId) {
  // "42" becomes "G$42$1", so user 1001's folder for it is "1001-grou-G$42$1".
  return std::string(kGroupPartPrefix) + groupId + std::string(kGroupPartSuffix);
}

// User 1001 and peer 2002 give "1001-conv-2002". The same text is the key of the sync keys, marks
// and queued items, so it has to match the folder ids in the unread list.
std::string SessionManager::conversationFolder(const std::string& peer) const {
  return userId() + std::string(kConvFolderKind) + peer;
}

std::string SessionManager::groupFolder(const std::string& groupId) const {
  return userId() + std::string(kGroupFolderKind) + groupPart(groupId);
}

// The extension travels as an ExtContent whose content is the caller's
// bytes: that is how the receiving side reads every item's extension.
std::string SessionManager::extContentBytes(const base::Data& ext) {
  // No extension gives empty text, not an empty ExtContent, and sendChatItem then leaves the field
  // out of the item.
  if (ext.empty()) return {};
  wire::ExtContent wrapped;
  wrapped.set_content(std::string(ext.begin(), ext.end()));
  return wrapped.SerializeAsString();
}

// All chat sends end here. On the connection queue the item gets an index, a pending entry and a
// timer, and sendItem then writes it inside a sync of its folder or lets it wait for the one that
// runs.
void SessionManager::sendChatItem(ChatItem item) {
  onConnectionQueue([self = shared_from_this(), item = std::move(item)] {
    // One index serves three ends: it marks the item, keys its pending entry and tags the write,
    // so a reply and a write confirmation both lead back to the caller's tag.
    unsigned long index = uuid();
    std::string indexText = std::to_string(index);
    std::string tagStr = tagText(item.tag);
    wire::Meta meta;
    meta.set_index(indexText);
    // The type travels as one raw byte: 17 is the single byte 0x11, and 300 would go out as 44.
    meta.set_type(std::string(1, char(uint8_t(item.type))));
    meta.set_from(self->userId());
    meta.set_to(item.to);
    meta.set_content(std::string(item.content.begin(), item.content.end()));
    if (std::string ext = extContentBytes(item.ext); !ext.empty()) meta.set_contentext(std::move(ext));
    if (item.voice) {
      meta.set_spanid(item.spanId);
      meta.set_sequenceno(item.sequenceNo);
    }
    const std::string folder = item.group ? self->groupFolder(item.to) : self->conversationFolder(item.to);
    {
      // Entered before the write, so that a confirmation finds the entry at once.
      std::lock_guard lock(self->mutex_);
      self->pending_[{PendingKind::Item, indexText}] = Pending{tagStr};
    }
    // The time-out runs from here, so the time an item waits behind a running sync counts too.
    self->setupTimerWithTimeout(item.timeout, item.tag);
    self->sendItem(folder, meta.SerializeAsString(), long(index), item.timeout);
    // Type 2 is recorded as voice even when it comes through sendMessage.
    if (item.voice || item.type == 2)
      InnerAnalysis::sharedInstance().startRecordSendVoice(tagStr);
    else
      InnerAnalysis::sharedInstance().startRecordSendMessage(tagStr);
  });
}

void SessionManager::sendMessage(const std::string& to, int type, long tag, const base::Data& content,
                                 const base::Data& ext, double timeout) {
  sendChatItem(ChatItem{to, false, type, tag, content, ext, {}, 0, false, timeout});
}

void SessionManager::sendGroupMessage(const std::string& groupId, int type, long tag, const base::Data& content,
                                      const base::Data& ext, double timeout) {
  sendChatItem(ChatItem{groupId, true, type, tag, content, ext, {}, 0, false, timeout});
}

// Voice is always type 2, and the set voice flag is what puts spanId and sequenceNo on the item.
void SessionManager::sendVoice(const std::string& to, const base::Data& content, const base::Data& ext,
                               const std::string& spanId, int32_t sequenceNo, long tag, double timeout) {
  sendChatItem(ChatItem{to, false, 2, tag, content, ext, spanId, sequenceNo, true, timeout});
}

void SessionManager::sendGroupVoice(const std::string& groupId, const base::Data& content, const base::Data& ext,
                                    const std::string& spanId, int32_t sequenceNo, long tag, double timeout) {
  sendChatItem(ChatItem{groupId, true, 2, tag, content, ext, spanId, sequenceNo, true, timeout});
}

// Written with tag 0 and neither pending entry nor timer, so no caller's tag can be reported for
// it.
void SessionManager::sendNotice(const std::string& to, int32_t type, const std::string& content) {
  onConnectionQueue([self = shared_from_this(), to, type, content] {
    self->writeData(NoticeMessage(uuid(), self->userId(), to, type, content).messageData(), kNoticeWriteTimeout, 0);
  });
}

// The tag travels inside the message, cut to 32 bits, and is not kept as a pending entry.
void SessionManager::sendUnreadNumber(int32_t type, int32_t num, long tag) {
  onConnectionQueue([self = shared_from_this(), type, num, tag] {
    self->writeData(UnreadNumberMessage(uuid(), type, num, int32_t(tag)).messageData(), kNoticeWriteTimeout, 0);
  });
}

// Reads the whole file on the caller's thread and returns false if it cannot be read or described.
// True only means that the upload was queued; its end is found through the File entry under fid.
bool SessionManager::sendFile(const std::string& filePath, const std::string& fid, const std::string& to,
                              int32_t type, const base::Data& thumbnail, const base::Data& ext, long tag,
                              double timeout) {
  auto bytes = base::file::readData(filePath);
  if (!bytes) {
    PLX_LOG_ERROR("sendFile: cannot read the file, fid: {}", fid);
    return false;
  }
  uint32_t pieceSize = context_->coreManager().piecesize();
  // A piece size of 0 would divide by zero when the slices are counted below.
  if (pieceSize == 0) pieceSize = CoreManager::kDefaultPiecesize;
  auto meta = FileMetaMessage::initWithFile(filePath, fid, to, type, uint32_t(bytes->size()), thumbnail, ext,
                                            pieceSize, userId());
  if (!meta) return false;
  onConnectionQueue([self = shared_from_this(), meta, fid, tag, timeout, pieceSize, data = std::move(*bytes)] {
    const std::string tagStr = tagText(tag);
    // Rounded up: 10 bytes in pieces of 4 are 2 full slices and a rest, so 3; 8 bytes are 2. An
    // empty file has none and only its description is written.
    const int32_t limit = int32_t(data.size() / pieceSize + (data.size() % pieceSize ? 1 : 0));
    {
      std::lock_guard lock(self->mutex_);
      self->pending_[{PendingKind::File, fid}] = Pending{tagStr, meta};
    }
    self->setupTimerWithTimeout(timeout, tag);
    unsigned long metaIndex = uuid();
    {
      std::lock_guard lock(self->mutex_);
      // Every write of the upload has its own index, and its FileWrite entry leads back to fid.
      // The description carries no slice pair, so that its write can be told from a slice's.
      self->pending_[{PendingKind::FileWrite, std::to_string(metaIndex)}] = Pending{{}, nullptr, fid};
    }
    self->writeData(meta->messageData(), timeout, long(metaIndex));
    for (int32_t i = 1; i <= limit; ++i) {
      // Slices count from 1. For 10 bytes in pieces of 4, slice 3 starts at 8 and min(4, 2) makes
      // it 2 bytes long.
      size_t offset = size_t(i - 1) * pieceSize;
      size_t length = std::min<size_t>(pieceSize, data.size() - offset);
      FileDataMessage::Slice slice{i, limit, base::Data(data.begin() + long(offset),
                                                        data.begin() + long(offset + length))};
      unsigned long index = uuid();
      {
        std::lock_guard lock(self->mutex_);
        self->pending_[{PendingKind::FileWrite, std::to_string(index)}] =
            Pending{{}, nullptr, fid, std::make_pair(i, limit)};
      }
      self->writeData(FileDataMessage(fid, {slice}).messageData(), timeout, long(index));
    }
    InnerAnalysis::sharedInstance().startRecordSendFile(tagStr);
  });
  return true;
}

// No file is read: the caller gives the length, and the entry is kept under fid, by which the
// confirmation finds it.
void SessionManager::forwardFile(const std::string& fid, const std::string& to, int32_t type, uint32_t length,
                                 const base::Data& thumbnail, const base::Data& ext, uint32_t pieceSize, long tag,
                                 double timeout) {
  onConnectionQueue([self = shared_from_this(), fid, to, type, length, thumbnail, ext, pieceSize, tag, timeout] {
    const std::string tagStr = tagText(tag);
    {
      std::lock_guard lock(self->mutex_);
      self->pending_[{PendingKind::Forward, fid}] = Pending{tagStr};
    }
    self->setupTimerWithTimeout(timeout, tag);
    // 0 stands for the configured piece size.
    uint32_t ps = pieceSize ? pieceSize : self->context_->coreManager().piecesize();
    // The write tag is a fresh number without a pending entry; only fid leads to the forward.
    self->writeData(ForwardMessage(fid, to, type, length, thumbnail, ext, ps, self->userId()).messageData(), timeout, long(uuid()));
    InnerAnalysis::sharedInstance().startRecordSendFile(tagStr);
  });
}

// Group operations start no timer: their replies are reported without the
// live check and their entries stay until the next loss of the connection.
void SessionManager::createGroup(const std::string& groupName, long tag, double timeout) {
  onConnectionQueue([self = shared_from_this(), groupName, tag, timeout] {
    unsigned long index = uuid();
    {
      std::lock_guard lock(self->mutex_);
      self->pending_[{PendingKind::Item, std::to_string(index)}] = Pending{tagText(tag)};
    }
    GroupOperationFields fields;
    // The new group's name goes in extend, and username is the session's own user.
    fields.extend = groupName;
    fields.username = self->userId();
    // The time-out bounds this write only; nothing times the reply.
    self->writeData(GroupCreateMessage(index, fields).messageData(), timeout, long(index));
  });
}

void SessionManager::manageGroup(const std::string& groupId, const std::string& members, uint8_t type, long tag,
                                 double timeout) {
  onConnectionQueue([self = shared_from_this(), groupId, members, type, tag, timeout] {
    unsigned long index = uuid();
    {
      std::lock_guard lock(self->mutex_);
      self->pending_[{PendingKind::Item, std::to_string(index)}] = Pending{tagText(tag)};
    }
    GroupOperationFields fields;
    fields.groupId = groupId;
    fields.type = type;
    // Here username holds the members the operation is about, unlike in createGroup, where it is
    // the session's user.
    fields.username = members;
    self->writeData(GroupManageMessage(index, fields).messageData(), timeout, long(index));
  });
}

void SessionManager::getGroupMembers(const std::string& groupId, long tag, double timeout) {
  onConnectionQueue([self = shared_from_this(), groupId, tag, timeout] {
    unsigned long index = uuid();
    {
      std::lock_guard lock(self->mutex_);
      self->pending_[{PendingKind::Item, std::to_string(index)}] = Pending{tagText(tag)};
    }
    self->writeData(GroupMembersMessage(index, groupId).messageData(), timeout, long(index));
  });
}

// App requests are kept under their own kind, App, and unlike group operations they start a timer,
// so the reply or the time-out ends them.
void SessionManager::sendAppService(const std::string& jsonRequest, long tag, double timeout) {
  onConnectionQueue([self = shared_from_this(), jsonRequest, tag, timeout] {
    unsigned long index = uuid();
    {
      std::lock_guard lock(self->mutex_);
      self->pending_[{PendingKind::App, std::to_string(index)}] = Pending{tagText(tag)};
    }
    self->setupTimerWithTimeout(timeout, tag);
    self->writeData(AppServiceMessage(index, jsonRequest).messageData(), timeout, long(index));
  });
}

// --- Conference commands -------------------------------------------------------------------

void SessionManager::sendConferenceCommand(nlohmann::json command) {
  // Set here for all commands, on the caller's thread, so it is the user id at the time of the
  // call.
  command["from"] = userId();
  onConnectionQueue([self = shared_from_this(), command = std::move(command)] {
    // Tag 0 and no pending entry: nothing kept here leads an answer back to the call that sent the
    // command.
    self->writeData(ConferenceMessage(command).messageData(), kConferenceTimeout, 0);
  });
}

// cmd alone tells the commands apart: 1 asks for a room, 2 invites, 4 removes users, 5 mutes, 6
// unmutes and 7 fetches the users of a room.
void SessionManager::conferenceRequestRoomWithGroupID(const std::string& groupId) {
  sendConferenceCommand({{"cmd", 1}, {"groupid", groupId}});
}

void SessionManager::conferenceInviteUsers(const std::vector<std::string>& users, const std::string& groupId,
                                           const std::string& roomId, const std::string& key) {
  sendConferenceCommand({{"cmd", 2}, {"users", users}, {"groupid", groupId}, {"roomid", roomId}, {"key", key}});
}

void SessionManager::conferenceFetchUsersinRoom(const std::string& roomId, const std::string& groupId) {
  sendConferenceCommand({{"cmd", 7}, {"roomid", roomId}, {"groupid", groupId}});
}

void SessionManager::conferenceKickUsers(const std::vector<std::string>& users, const std::string& roomId) {
  sendConferenceCommand({{"cmd", 4}, {"users", users}, {"roomid", roomId}});
}

void SessionManager::conferenceMuteUsers(const std::vector<std::string>& users, const std::string& roomId) {
  sendConferenceCommand({{"cmd", 5}, {"users", users}, {"roomid", roomId}});
}

void SessionManager::conferenceUnmuteUsers(const std::vector<std::string>& users, const std::string& roomId) {
  sendConferenceCommand({{"cmd", 6}, {"users", users}, {"roomid", roomId}});
}

}  // namespace parlix
