#pragma once
// The folded list of chat rooms: every chat-room conversation with the number
// of members online in its room; a room the user is not (or no longer) in is
// joined before it opens, and deleting a row leaves the room first.

#include "chat/KRFoldedConvenViewController.h"

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class KRChatroomConvenViewController : public KRFoldedConvenViewController {
 public:
  static constexpr std::string_view kTitle = "聊天室";
  static constexpr std::string_view kDeleteConfirm = "是否确认删除并退出聊天室?";
  static constexpr std::string_view kMembersChangedNotification = "KR_GROUP_MEMBERS_CHANEDED_NOTIFICATION";

  std::string className() const override { return "KRChatroomConvenViewController"; }
  void viewDidLoad() override;

  void getAllChatRoomOnlineNumber();
  void updateChatRoomOnlineMemberNumbers(const nlohmann::json& counts);
  void showJoinChatRoomNotice(const ConversationPtr& conversation);
  void joinChatRoom(const ConversationPtr& conversation);
  int getIndexOfConversation(const std::string& peerId) const;

 protected:
  std::string listTitle() const override { return std::string(kTitle); }
  std::vector<ConversationPtr> candidates() override;
  bool belongs(const ConversationPtr& conversation) const override;
  void markFolderRead() override;
  bool animatesClosing() const override { return false; }
  std::string deleteMessage() const override { return std::string(kDeleteConfirm); }
  // The open row keeps its buttons; only the reference goes.
  void cancelDelete() override { editingCell_.reset(); }
  void beforeDelete(const ConversationPtr& conversation) override;
  void openRow(const ConversationPtr& conversation) override { showJoinChatRoomNotice(conversation); }
  std::string chatIdFor(const KRGroupInfo& group) const override;
  void setUpChat(KRScreenFactories::ChatArgs& params, const ConversationPtr& conversation,
                 const std::shared_ptr<KRGroupInfo>& group) override;
  void didLoadRows() override { getAllChatRoomOnlineNumber(); }

};

}  // namespace parlix
