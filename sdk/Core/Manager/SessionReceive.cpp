#include "sdk/Core/Manager/SessionReceive.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix::receive {
namespace session_receive {

base::Data bytesOf(const std::string& s) { return base::Data(s.begin(), s.end()); }

// Folder kinds by marker, as SessionManager tests them; done here so the
// dispatch builds without the rest of the session (fuzzing).
bool hasKind(std::string_view folderId, std::string_view kind) {
  return folderId.find(kind) != std::string_view::npos;
}

std::optional<std::string> groupIdOf(std::string_view folderId) {
  const size_t start = folderId.find(SessionManager::kGroupFolderPrefix);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t from = start + SessionManager::kGroupFolderPrefix.size();
  const size_t end = folderId.find('$', from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(folderId.substr(from, end - from));
}

std::optional<std::string> groupIdOfMembersFolder(std::string_view folderId) {
  const size_t end = folderId.find(SessionManager::kGroupMembersFolderSuffix);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(folderId.substr(0, end));
}

// Runs a delegate callback; what it throws is logged, never propagated.
void runGuarded(const std::function<void()>& task, std::string_view kind) {
  try {
    task();
  } catch (const std::exception& e) {
    PLX_LOG_ERROR("{} callback raised: {}", kind, e.what());
  } catch (...) {
    PLX_LOG_ERROR("{} callback raised an unknown exception", kind);
  }
}

// Queues `task` on the callback queue after what is already there (inline
// without a queue), never waiting for it: the delegate may wait on the main
// queue, whose timers must not wait on the callback queue in turn. The task
// never throws: a throwing delegate must not stop the callback queue.
void callbackAsync(const ReceiveContext& context, std::function<void()> task) {
  auto guarded = [task = std::move(task)] { runGuarded(task, "delegate"); };
  if (context.callbackQueue)
    context.callbackQueue->async(std::move(guarded));
  else
    guarded();
}

// "%@" of a dictionary entry: missing prints "(null)", JSON null "<null>".
std::string formatEntry(const nlohmann::json& dict, std::string_view key) {
  if (!dict.is_object()) return "(null)";
  const nlohmann::json* value = base::json::find(dict, key);
  if (!value) return "(null)";
  if (value->is_null()) return "<null>";
  return base::json::description(*value);
}

// The leading integer of a text, as a 32-bit int value reads it: leading
// spaces, an optional sign, digits; saturates; 0 without digits.
int32_t intValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t(INT32_MAX) + 1) break;
  }
  if (negative) value = -value;
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

struct Ext {
  base::Data thumbnail;
  base::Data content;
  int32_t length = 0;
  int32_t piecesize = 0;
};

void dispatchConference(const ReceiveContext& context, const wire::Meta& meta) {
  auto body = base::json::parse(bytesOf(meta.content()));
  if (!body || !body->is_object()) return;
  const nlohmann::json* cmd = base::json::find(*body, "cmd");
  if (!cmd || cmd->is_null() || base::json::description(*cmd) != kConferenceCommand) return;
  const nlohmann::json room = base::json::find(*body, "room") ? (*body)["room"] : nlohmann::json();
  auto& delegate = context.delegate;
  if (!delegate || !delegate->onReceiveConfeneceCallback) return;
  // Straight from the connection queue, not through the callback queue.
  runGuarded(
      [&] {
        delegate->onReceiveConfeneceCallback(context.instance, kConferenceType, formatEntry(*body, "from"),
                                             formatEntry(*body, "groupid"), formatEntry(room, "id"),
                                             formatEntry(room, "key"), std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt);
      },
      "conference");
}

// The chat items of a conversation's or group's reply, ahead of them.
void announceArrivingItems(const ReceiveContext& context, const std::string& folderId,
                           const wire::SyncResp& response) {
  const auto delegate = context.delegate;
  if (!delegate || !delegate->onSyncItemsArriving || response.serverchanges_size() == 0) return;
  if (hasKind(folderId, SessionManager::kSubFolderKind) || hasKind(folderId, SessionManager::kPubFolderKind)) return;
  const std::optional<std::string> groupId = groupIdOf(folderId);
  if (!groupId && !hasKind(folderId, SessionManager::kConvFolderKind)) return;
  std::vector<YondaSDKDelegate::ArrivingItem> items;
  for (const auto& meta : response.serverchanges()) {
    if (items.size() == YondaSDKDelegate::kMaxArrivingItems) break;
    YondaSDKDelegate::ArrivingItem item{meta.index(), meta.from(), meta.to(), groupId, {}};
    wire::ExtContent ext;
    if (meta.has_contentext() && ext.ParseFromString(meta.contentext())) item.extBody = bytesOf(ext.content());
    items.push_back(std::move(item));
  }
  callbackAsync(context, [delegate, instance = context.instance, items = std::move(items)] {
    delegate->onSyncItemsArriving(instance, items);
  });
}

void dispatchItem(const ReceiveContext& context, const std::string& folderId, const wire::Meta& meta) {
  const int type = itemType(meta);

  Ext ext;
  if (meta.has_contentext()) {
    wire::ExtContent parsed;
    if (!parsed.ParseFromString(meta.contentext())) {
      std::string text = fmt::format("PB Exception {}", "ExtContent of item " + meta.index() + " does not parse");
      PLX_LOG_ERROR("------------ PB Exception{}", text);
      if (context.recordLog) context.recordLog(text);
      return;
    }
    ext.thumbnail = bytesOf(parsed.thumbnail());
    ext.content = bytesOf(parsed.content());
    ext.length = parsed.length();
    ext.piecesize = parsed.piecesize();
  }

  const auto delegate = context.delegate;
  YondaSDK* const instance = context.instance;
  base::Data content = bytesOf(meta.content());
  // File lengths are 32-bit on the wire, widened with their sign.
  const uint64_t filelength = uint64_t(int64_t(ext.length));
  const uint32_t pieceSize = uint32_t(ext.piecesize);

  if (hasKind(folderId, SessionManager::kSubFolderKind) || hasKind(folderId, SessionManager::kPubFolderKind)) {
    if (delegate && delegate->onRecvSubscribeMsg) {
      callbackAsync(context, [delegate, instance, meta, type, ext, filelength, pieceSize, content] {
        delegate->onRecvSubscribeMsg(instance, meta.index(), meta.from(), meta.to(), type, meta.spanid(),
                                     meta.sequenceno(), meta.content(), ext.thumbnail, filelength, pieceSize,
                                     meta.time(), content, ext.content, std::nullopt);
      });
    }
    return;
  }

  const std::optional<std::string> groupId = groupIdOf(folderId);
  const bool conv = hasKind(folderId, SessionManager::kConvFolderKind);

  switch (type) {
    case kTypeText:
    case kTypeVoice:
    case kTypeCustom:
      if (!meta.spanid().empty() && meta.sequenceno() != 0) {
        if (groupId) {
          PLX_LOG_INFO("doSyncContentFlow: gid: {}, spanId: {}, sequenceNo: {}", *groupId, meta.spanid(),
                       meta.sequenceno());
          if (delegate && delegate->onRecvGroupVoice) {
            callbackAsync(context, [delegate, instance, meta, groupId, content, ext] {
              delegate->onRecvGroupVoice(instance, meta.index(), *groupId, meta.from(), meta.spanid(),
                                         meta.sequenceno(), meta.time(), content, ext.content, std::nullopt);
            });
          }
        } else {
          PLX_LOG_INFO("doSyncContentFlow: spanId: {}, sequenceNo: {}", meta.spanid(), meta.sequenceno());
          if (delegate && delegate->onRecvVoice) {
            callbackAsync(context, [delegate, instance, meta, content, ext] {
              delegate->onRecvVoice(instance, meta.index(), meta.from(), meta.to(), meta.spanid(),
                                    meta.sequenceno(), meta.time(), content, ext.content, std::nullopt);
            });
          }
        }
      } else if (conv) {
        // The fields the delegate takes, not the whole item: a chat item
        // copied per callback was a good part of its cost.
        if (delegate && delegate->onRecvMsg) {
          callbackAsync(context, [delegate, instance, index = meta.index(), from = meta.from(), to = meta.to(),
                                  time = meta.time(), type, content = std::move(content),
                                  extContent = std::move(ext.content)] {
            delegate->onRecvMsg(instance, index, from, to, type, time, content, extContent, std::nullopt);
          });
        }
      } else if (groupId) {
        if (delegate && delegate->onRecvGroupMsg) {
          callbackAsync(context, [delegate, instance, index = meta.index(), gid = *groupId, from = meta.from(),
                                  time = meta.time(), type, content = std::move(content),
                                  extContent = std::move(ext.content)] {
            delegate->onRecvGroupMsg(instance, index, gid, from, type, time, content, extContent, std::nullopt);
          });
        }
      }
      break;

    case kTypePicture:
    case kTypeFile4:
    case kTypeFile5:
    case kTypeFile18:
      if (conv) {
        if (delegate && delegate->onRecvFile) {
          callbackAsync(context, [delegate, instance, meta, type, ext, filelength, pieceSize] {
            delegate->onRecvFile(instance, meta.index(), meta.from(), meta.to(), type, meta.time(), meta.content(),
                                 ext.thumbnail, ext.content, filelength, pieceSize, std::nullopt);
          });
        }
      } else if (groupId) {
        if (delegate && delegate->onRecvGroupFile) {
          callbackAsync(context, [delegate, instance, meta, groupId, type, ext, filelength, pieceSize] {
            delegate->onRecvGroupFile(instance, meta.index(), *groupId, meta.from(), type, meta.time(),
                                      meta.content(), ext.thumbnail, ext.content, filelength, pieceSize,
                                      std::nullopt);
          });
        }
      }
      break;

    case kTypeGroupOperation: {
      if (!groupId) break;
      wire::GroupOperation operation;
      if (!operation.ParseFromString(meta.content())) {
        PLX_LOG_ERROR("group operation of item {} does not parse ({} bytes), skipped", meta.index(),
                      meta.content().size());
        break;
      }
      const int operationType = operation.type().empty() ? 0 : int(uint8_t(operation.type()[0]));
      if (delegate && delegate->onGroupOperation) {
        callbackAsync(context, [delegate, instance, operation, operationType] {
          delegate->onGroupOperation(instance, operation.groupid(), operation.username(), operationType,
                                     operation.extend(), std::nullopt);
        });
      }
      break;
    }

    case kTypeGroupMember: {
      const std::optional<std::string> membersGroup = groupIdOfMembersFolder(folderId);
      if (!membersGroup || membersGroup->empty()) break;
      if (delegate && delegate->onGetGroupMembers) {
        callbackAsync(context, [delegate, instance, membersGroup, index = meta.index()] {
          delegate->onGetGroupMembers(instance, *membersGroup, index, std::nullopt);
        });
      }
      break;
    }

    case kTypeSIP:
      if (hasKind(folderId, SessionManager::kSipFolderKind) && context.recvSIPMessage) {
        callbackAsync(context, [recv = context.recvSIPMessage, content, time = meta.time()] { recv(content, time); });
      }
      break;

    case kTypeConference:
      dispatchConference(context, meta);
      break;

    default:
      PLX_LOG_ERROR("unknwon file type: {}", type);
      break;
  }
}

}  // namespace session_receive

int itemType(const wire::Meta& meta) { return meta.type().empty() ? 0 : int(uint8_t(meta.type()[0])); }

void doSyncContentFlow(const ReceiveContext& context, const wire::SyncResp& response) {
  if (context.finishRecordSync) {
    try {
      context.finishRecordSync();
    } catch (const std::exception& e) {
      PLX_LOG_ERROR("sync timing record failed: {}", e.what());
    }
  }
  const std::string& folderId = response.folderid();
  session_receive::announceArrivingItems(context, folderId, response);
  for (const auto& meta : response.serverchanges()) {
    // One bad item never stops the rest of the reply or the connection queue.
    try {
      session_receive::dispatchItem(context, folderId, meta);
    } catch (const std::exception& e) {
      PLX_LOG_ERROR("received item {} of folder {} skipped: {}", meta.index(), folderId, e.what());
    } catch (...) {
      PLX_LOG_ERROR("received item {} of folder {} skipped", meta.index(), folderId);
    }
  }
  if (response.clientchanges_size() == 0) return;
  std::vector<wire::Meta> own(response.clientchanges().begin(), response.clientchanges().end());
  auto confirm = [doCallbackFlow = context.doCallbackFlow, own = std::move(own)] {
    for (const auto& meta : own) {
      PLX_LOG_VERBOSE("YondaMeta clientChages index: {} from: {} to {}, time: {}", meta.index(), meta.from(),
                      meta.to(), meta.time());
      if (!doCallbackFlow) continue;
      try {
        doCallbackFlow(meta.index(), meta.time(), meta.content());
      } catch (const std::exception& e) {
        PLX_LOG_ERROR("confirmation of item {} failed: {}", meta.index(), e.what());
      } catch (...) {
        PLX_LOG_ERROR("confirmation of item {} failed", meta.index());
      }
    }
  };
  // The confirmations end their sends after the reply's items have reached
  // the delegate: behind them on the callback queue, then back on the
  // connection queue, where sends end. Nothing waits for either queue.
  if (context.callbackQueue && context.connectionQueue) {
    context.callbackQueue->async(
        [queue = context.connectionQueue, confirm = std::move(confirm)]() mutable { queue->async(std::move(confirm)); });
  } else {
    confirm();
  }
}

void onProcessNotice(const ReceiveContext& context, const wire::GetItemUnreadResp& notice) {
  nlohmann::json blockGroups = nlohmann::json::object();
  std::vector<std::string> entered;
  if (context.getEnterGroups) entered = context.getEnterGroups().value_or(std::vector<std::string>{});
  for (const auto& unread : notice.unread()) {
    const std::string& folderId = unread.folderid();
    const std::optional<std::string> groupId = session_receive::groupIdOf(folderId);
    const bool isEntered = groupId && std::find(entered.begin(), entered.end(), *groupId) != entered.end();
    if (unread.type() == kShieldType && !isEntered) {
      // Shielded groups are only counted until their chat is opened.
      blockGroups[groupId.value_or("0")] = {{"num", unread.num()}, {"time", unread.time()}};
      continue;
    }
    PLX_LOG_INFO("notice Unread folderId: {}, num: {}", folderId, unread.num());
    if (unread.num() > 0 && context.processUnreadMsg) {
      try {
        context.processUnreadMsg(folderId);
      } catch (const std::exception& e) {
        PLX_LOG_ERROR("unread folder {} not synced: {}", folderId, e.what());
      }
    }
  }
  if (blockGroups.empty()) return;
  session_receive::callbackAsync(context, [delegate = context.delegate, instance = context.instance,
                          blockGroups = std::move(blockGroups)] {
    if (delegate && delegate->onRecvUnreadNumberBlockGroup)
      delegate->onRecvUnreadNumberBlockGroup(instance, blockGroups);
  });
}

void onRecvUnreadNumber(const ReceiveContext& context, const nlohmann::json& userCounts,
                        const nlohmann::json& groupCounts) {
  const auto& delegate = context.delegate;
  if (!delegate || !delegate->onRecvUnreadNumberUserGroup) return;
  session_receive::callbackAsync(context, [delegate, instance = context.instance, userCounts, groupCounts] {
    delegate->onRecvUnreadNumberUserGroup(instance, userCounts, groupCounts);
  });
}

void onRecvUnreadNumberWithBlockGroup(const ReceiveContext& context, const nlohmann::json& blockGroupCounts) {
  const auto& delegate = context.delegate;
  if (!delegate || !delegate->onRecvUnreadNumberBlockGroup) return;
  session_receive::callbackAsync(context, [delegate, instance = context.instance, blockGroupCounts] {
    delegate->onRecvUnreadNumberBlockGroup(instance, blockGroupCounts);
  });
}

void missCallFromUser(const ReceiveContext& context, const nlohmann::json& userInfo) {
  const nlohmann::json* uid = userInfo.is_object() ? base::json::find(userInfo, kMissCallFromUidKey) : nullptr;
  if (!uid || !uid->is_string()) {
    PLX_LOG_ERROR("------------ can't get uid from notification {}", "missCallFromUser");
    return;
  }
  const nlohmann::json* time = base::json::find(userInfo, kMissCallTimeKey);
  if (!time || !time->is_string()) {
    PLX_LOG_ERROR("------------ cant' get sip send time {}", "missCallFromUser");
    return;
  }
  session_receive::callbackAsync(context, [delegate = context.delegate, fromUid = uid->get<std::string>(),
                          at = session_receive::intValue(time->get<std::string>())] {
    PLX_LOG_VERBOSE("------------ miss call from {} at time: {}", fromUid, at);
    if (delegate && delegate->missCallFromUser) delegate->missCallFromUser(fromUid, at);
  });
}

namespace session_receive {
// A JSON value as the notice's text: a string as it is, a number in decimal,
// anything else (missing, null, objects) as nothing.
std::optional<std::string> noticeText(const nlohmann::json& notice, std::string_view key) {
  const nlohmann::json* value = base::json::find(notice, key);
  if (!value || !(value->is_string() || value->is_number())) return std::nullopt;
  return value->is_string() ? value->get<std::string>() : base::json::description(*value);
}
}  // namespace session_receive

int32_t doNoticeCallback(const ReceiveContext& context, const base::Data& content) {
  std::optional<std::string> from, typeText, text;
  if (auto notice = base::json::parse(content); notice && notice->is_object()) {
    from = session_receive::noticeText(*notice, "from");
    typeText = session_receive::noticeText(*notice, "type");
    text = session_receive::noticeText(*notice, "content");
  }
  // A notice names who it is about and what kind it is; without either it is
  // only a raw push.
  const bool isNotice = from && typeText && !typeText->empty();
  const int32_t type = isNotice ? session_receive::intValue(*typeText) : 0;
  if (!isNotice) PLX_LOG_VERBOSE("push notice without sender or type ({} bytes)", content.size());
  const auto& delegate = context.delegate;
  if (!delegate) return type;
  session_receive::callbackAsync(context, [delegate, instance = context.instance, content, isNotice, from, type, text] {
    if (delegate->onPushNotice) delegate->onPushNotice(instance, content, std::nullopt);
    if (isNotice && delegate->onRecvNoticeMessage)
      delegate->onRecvNoticeMessage(instance, *from, type, text.value_or(""));
  });
  return type;
}

}  // namespace parlix::receive
