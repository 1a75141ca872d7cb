#pragma once
// A listener of the message manager (conversation list, chat screen, tab
// badge, banners). Every operation does nothing by default; a listener
// overrides the ones it wants. The manager holds listeners weakly and tells
// them on the main thread, in registration order.

#include <memory>
#include <string>
#include <vector>

namespace parlix {

class KRConversationInfo;
class KRMsgItemInfo;

class KRMessageListener {
 public:
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

  virtual ~KRMessageListener() = default;

  // A chat screen shows its own sends as sent already: it is told of a send's
  // result only for pre-send notices, failures and union conversations.
  virtual bool isChatScreen() const { return false; }

  // New messages were taken into a conversation.
  virtual void msgsAdded(const std::vector<MsgPtr>&, const ConversationPtr&) {}
  // Stored messages changed (state, server id, content).
  virtual void msgsUpdated(const std::vector<MsgPtr>&, const ConversationPtr&) {}
  // Messages were deleted; their ids as decimal text.
  virtual void msgsDeleted(const std::vector<std::string>&, const ConversationPtr&) {}
  // A conversation was created or announced again.
  virtual void conversationAdded(const ConversationPtr&) {}
  virtual void conversationDeleted(const ConversationPtr&) {}
  // A conversation record was replaced or refreshed.
  virtual void conversationUpdate(const ConversationPtr&) {}
  virtual void conversationsClear() {}
  virtual void conversationClearAllMsgs(const ConversationPtr&) {}
  // The unread count or the notify style changed; null when every conversation changed.
  virtual void conversationUnreadedNumChange(const ConversationPtr&) {}
  // The rows left out of the first read at login were added to the list.
  virtual void remainingConversationsLoaded() {}
};

}  // namespace parlix
