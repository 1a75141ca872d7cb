/*
 * Opens the settings screen of a conversation and forwards what that screen reports to the chat.
 * setAction collects the screen's arguments along one of two paths: a group chat passes its group
 * record and the engine's user, a one-to-one chat passes a record of the peer. Both paths carry
 * the relay made in the constructor, which the entry owns for as long as it lives.
 */
#include "chat/ChatSettingsEntry.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/ChatSetDelegate.h"
#include "chat/ChatViewController.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace chat_settings_entry {

// Hands the settings screen's reports to the chat; the chat owns it, so the
// chat is alive whenever the relay is.
class SettingsRelay : public ChatSetDelegate {
 public:
  explicit SettingsRelay(ChatViewController& chat) : chat_(chat) {}
  void didSetTopConversationFor(const std::shared_ptr<KRConversationInfo>& conversation) override {
    // The chat's own delegate is locked for each report, so the report is dropped once that object
    // is gone.
    if (auto d = chat_.chatDelegate.lock()) d->didSetTopConversationFor(conversation);
  }
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override { chat_.ChatSetChangeGroupName(name); }
  void ChatSetManagerGroupMember(const std::optional<std::string>& uid, int op) override {
    chat_.ChatSetManagerGroupMember(uid, op);
  }
  void ChatSetGroupMemberSuccessGot() override { chat_.reloadChatTopGrid(); }
  void ChatSetdidDelGroup() override { chat_.bDelGroup = true; }

 private:
  ChatViewController& chat_;
};

}  // namespace chat_settings_entry

ChatSettingsEntry::ChatSettingsEntry(ChatViewController& chat)
    : chat_(chat), relay_(std::make_shared<chat_settings_entry::SettingsRelay>(chat)) {}
ChatSettingsEntry::~ChatSettingsEntry() = default;

void ChatSettingsEntry::setAction() {
  chat_.hideChatMenu();
  // The menu is hidden before this check, so it closes even when a recording keeps the settings
  // from opening.
  if (chat_.isRecordingAudio()) return;
  KRScreenFactories::SingleChatSetArgs args;
  args.csDelegate = relay_;
  auto& conversation = chat_.conversation();
  if (chat_.isGroupChat()) {
    auto group = chat_.groupInfo ? chat_.groupInfo->chatRelatedGroupInfo() : nullptr;
    // The conversation's group id stands in when the chat has no group record or the record has no
    // id.
    const std::string gid = group && group->groupId() ? *group->groupId() : conversation->groupId();
    // Membership means that the groups manager has a record for this gid; a temporary group skips
    // the lookup.
    if (!chat_.bTempGroup && !KRGroupsManager::shareInstance().getGroupInfoByGid(gid)) {
      utils::KRUIUtils::showCommonTip(kNotMemberTip, chat_.view());
      return;
    }
    auto engine = KorvaleEngine::shareInstancePtr();
    if (auto me = engine ? engine->userInfo() : nullptr) args.userInfos.push_back(me);
    args.groupInfo = group;
  } else {
    auto peer = KRContactsManager::shareInstance().getContactByUserId(chat_.peerId);
    // Without a contact record, one is filled from the conversation so that the screen still has
    // an id, avatar and name. It is not added to the contacts manager here.
    if (!peer) {
      peer = std::make_shared<KRUserInfo>();
      peer->uid = chat_.peerId;
      peer->avatarId = conversation->peerAvatar();
      peer->setNickName(conversation->peerName());
    }
    args.userInfo = peer;
  }
  auto nav = chat_.chatNavigationController();
  if (!nav) return;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kSingleChatSet, std::move(args)), true);
}

}  // namespace parlix
