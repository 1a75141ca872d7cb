#pragma once
// Told by a chat screen (and its settings) what changed about the
// conversation: the screen that opened the chat keeps its list in step.

#include <memory>
#include <optional>
#include <string>

namespace parlix {

class KRConversationInfo;

class ChatSetDelegate {
 public:
  virtual ~ChatSetDelegate() = default;
  virtual void didSetTopConversationFor(const std::shared_ptr<KRConversationInfo>& conversation) {}
  virtual void ChatSetChangeGroupName(const std::optional<std::string>& name) {}
  virtual void ChatSetGroupMemberSuccessGot() {}
  // `op` 0: the member was added, 1: removed.
  virtual void ChatSetManagerGroupMember(const std::string& uid, int op) {}
  // The user left or dissolved the group.
  virtual void ChatSetdidDelGroup() {}
  virtual void refreshApplyJoinBottomButton() {}
  virtual void refreshGroupHomePageInfo() {}
};

}  // namespace parlix
