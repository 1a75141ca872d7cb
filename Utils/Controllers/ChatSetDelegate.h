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
  // An application to join was handled in the settings.
  virtual void refreshApplyJoinBottomButton() {}
  // Members changed or the group was edited in the settings.
  virtual void refreshGroupHomePageInfo() {}
  // From the settings screen: members added or removed, members loaded, the
  // group deleted or left.
  virtual void ChatSetManagerGroupMember(const std::optional<std::string>& uid, int op) {}
  virtual void ChatSetGroupMemberSuccessGot() {}
  // The user left or dissolved the group from the settings.
  virtual void ChatSetdidDelGroup() {}
};

}  // namespace parlix
