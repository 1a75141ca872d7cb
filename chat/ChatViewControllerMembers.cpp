// Avatars in the rows: the member sheet in group chats, else the profile;
// the sheet's actions (profile, special attention, removal, private chat,
// mention, gift).
#include <algorithm>
#include <utility>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/ChatViewController.h"
#include "chat/ChatAddFriendBarLayout.h"
#include "Utils/Views/KRUserOperationVc.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSignedInUid.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace chat_view_controller_members {

// Sheet rows (section 3) by the units digit of the button tags.
enum SheetRow : int {
  kRowProfile = 0,
  kRowNothing = 1,
  kRowAttention = 2,
  kRowRemove = 3,
  kRowPrivateChat = 4,
  kRowMention = 5,
  kRowGift = 6,
};
// An index path carries the tens digit of the tag as its section and the units digit as its row,
// so tag 35 arrives as {3, 5}, the mention.
constexpr int kSheetSection = 3;

// Replaces the first "%@" and leaves later ones alone. The inserted text is not searched again, so
// a "%@" in a service's message stays as it is, and a format without the marker comes back
// unchanged.
std::string replaceMarker(std::string_view format, std::string_view value) {
  std::string out(format);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace chat_view_controller_members

// Forwards the sheet's calls to the screen without keeping it alive.
class ChatOperationSheetHost : public KRUserOperationSheetDelegate {
 public:
  // The screen holds this host through operationSheetHost_, so a strong pointer back would form a
  // cycle and neither would be freed.
  explicit ChatOperationSheetHost(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  void userOperationSheetClickAt(const ui::IndexPath& indexPath) override {
    // The lock keeps the screen alive for the length of the call; once the screen is gone the
    // press does nothing.
    if (auto chat = chat_.lock()) chat->userOperationSheetClickAt(indexPath);
  }
  void sheetDisappear() override {
    if (auto chat = chat_.lock()) chat->sheetDisappear();
  }

 private:
  std::weak_ptr<ChatViewController> chat_;
};

void ChatViewController::tapAvatar(ui::GestureRecognizer& g) {
  if (!tableView) return;
  // The touch point is taken in the table's own coordinates, which include its scroll offset; a
  // point on no row ends the tap.
  auto ip = tableView->indexPathForRowAtPoint(g.locationInView(tableView.get()));
  if (!ip) return;
  tapAvatarAt(*ip);
}

// Chooses between sheet and profile. The sheet needs view type 0, a received group row and a
// conversation that is no subscription; other rows fall through to the profile at the end.
void ChatViewController::tapAvatarAt(const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(allMessages.size())) return;
  const MsgPtr m = allMessages[indexPath.row];
  if (!m) return;
  if (chatViewType_ == 0) {
    // Without a table or a cell the cast below gives null, and the tap opens the profile instead
    // of the sheet.
    auto cell = tableView ? tableView->cellForRowAtIndexPath(indexPath) : nullptr;
    auto others = std::dynamic_pointer_cast<OthersChatMsgCell>(cell);
    // Exactly the received layout: a row of any other layout opens the profile.
    if (others && others->className() == "OthersChatMsgCell" && m->isGroupMsg &&
        conversationType_ != KRConversationInfo::kTypeSubscription) {
      // Kept on the screen because a press on the sheet reports just an index path. The press
      // handler negates this flag to decide between adding and removing.
      isPayAttention = others->isPayAttention();
      // The lookup can give null; the sheet's presses are then ignored by
      // userOperationSheetClickAt.
      tapavatarUserInfo = getPeerChatUserInfoByUid(m->senderUserId);
      operationView = KRUserOperationVc::load();
      if (operationView) {
        // Made on the first sheet and used again for later ones, since it refers to the screen and
        // not to one member.
        if (!operationSheetHost_)
          operationSheetHost_ = std::make_shared<ChatOperationSheetHost>(sharedAs<ChatViewController>());
        operationView->setIsPayattenion(others->isPayAttention());
        // The row's flag dates from when it was drawn; the role may have
        // come from the service since.
        operationView->setIshiddenDeleteBtn(!groupInfo || groupInfo->role() < kRoleMayRemove);
        operationView->setCardViewWith(tapavatarUserInfo);
        operationView->setSheetDelg(operationSheetHost_);
      }
      // Reached even when the sheet could not be loaded, so a received group row closes the input
      // panels either way and does not fall back to the profile.
      hideChatBottomToolBar();
      return;
    }
  }
  if (m->isSender) {
    openProfileFor(signedInUid());
    return;
  }
  // In a group peerId names the group ("G" and its id), so the person has to come from the
  // message; in a one-to-one chat peerId is the person.
  const std::string uid = m->isGroupMsg ? m->senderUserId.value_or("") : peerId;
  openProfileFor(uid);
}

// Acts on the member remembered by tapAvatarAt. After sheetDisappear there is none, so a late
// press does nothing.
void ChatViewController::userOperationSheetClickAt(const ui::IndexPath& indexPath) {
  if (!tapavatarUserInfo || indexPath.section != chat_view_controller_members::kSheetSection) return;
  const std::string uid = tapavatarUserInfo->uid.value_or("");
  switch (indexPath.row) {
    case chat_view_controller_members::kRowProfile:
      openProfileFor(uid);
      break;
    case chat_view_controller_members::kRowAttention:
      // Asks for the opposite of the state the row showed: a member already followed gives add =
      // false and goes into the list of removals.
      updateAttentionMemberListWithuid(uid, !isPayAttention);
      break;
    case chat_view_controller_members::kRowRemove:
      askRemoveMember(uid);
      break;
    case chat_view_controller_members::kRowPrivateChat:
      // Passes the whole record, since the new chat needs the nickname and avatar besides the uid.
      privateChatWith(tapavatarUserInfo);
      break;
    case chat_view_controller_members::kRowMention:
      mentionMember(uid);
      break;
    case chat_view_controller_members::kRowGift:
      givingGiftSetImageName(std::nullopt, true);
      break;
    case chat_view_controller_members::kRowNothing:
    default:
      break;
  }
}

// Forgetting the member is what disarms later presses. The host stays for the next sheet.
void ChatViewController::sheetDisappear() {
  tapavatarUserInfo = nullptr;
  operationView = nullptr;
}

void ChatViewController::hideLastQuickButtonsContainerFrame(const ui::IndexPath*) {
  if (!currentShowQuickMsg) return;
  // The row is found by message id at this moment, because rows may have been added or removed
  // since the strip opened.
  const int row = getMsgIndexFor(currentShowQuickMsg->msgId);
  // Cleared before the row is checked, so the strip counts as closed even if its message has left
  // the list or has no cell now.
  currentShowQuickMsg = nullptr;
  if (row < 0 || !tableView) return;
  if (auto others = std::dynamic_pointer_cast<OthersChatMsgCell>(tableView->cellForRowAtIndexPath({0, row})))
    if (others->quickButtonsContainer) others->quickButtonsContainer->setHidden(true);
}

void ChatViewController::onButtonClickedWithTag(int) {
  // The strip's buttons act only on an open strip, and none opens.
  if (!currentShowQuickMsg) return;
}

// ---- Removal ----

void ChatViewController::askRemoveMember(const std::string& uid) {
  // Cleared before the role check, so a refused request cannot leave an earlier uid waiting for a
  // confirmation.
  preRemoveUserID.clear();
  if (!groupInfo || groupInfo->role() < kRoleMayRemove) return;
  preRemoveUserID = uid;
  // The question may outlast the screen. Its block holds the screen weakly and finds the uid in
  // preRemoveUserID, not in a capture.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  showAlertWithMsg(std::string(kRemoveMemberQuestion), nullptr, [weak] {
    if (auto self = weak.lock()) self->removeGroupMemebers();
  });
}

void ChatViewController::removeGroupMemebers() {
  // Taken and cleared in one step, ahead of the checks: a second confirmation finds an empty uid,
  // and a refused one leaves nothing behind.
  const std::string uid = std::exchange(preRemoveUserID, std::string());
  // The role may have changed while the question was up.
  if (!groupInfo || groupInfo->role() < kRoleMayRemove || uid.empty()) return;
  if (auto member = getPeerChatUserInfoByUid(uid)) handleDeleteMemberWithUserInfo(member);
}

void ChatViewController::handleDeleteMemberWithUserInfo(const UserPtr& user) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !user || !user->uid || !groupInfo) return;
  // The ids are copied for the reply, which arrives later, when the screen's group or the record
  // may have changed.
  const std::string gid = chatGroupId();
  const std::string uid = *user->uid;
  const int32_t tag = engine->getConnectTag();
  // The removal finishes even when the screen is left meanwhile: the block
  // keeps the screen and stays out of the tags withdrawn on leaving.
  auto keep = sharedAs<ChatViewController>();
  // Registered under the tag before the request is sent, so that even a quick reply finds its
  // block.
  engine->addOnAppServiceBlock(
      [keep, gid, uid](int32_t, const std::optional<nlohmann::json>& reply,
                       const std::optional<base::Error>& error) {
        auto& self = *keep;
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          // Wording from the reply comes first; the connection error's description is used when
          // that is empty.
          std::string text = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or("");
          if (text.empty() && error) text = error->description;
          self.showAlertWithMsg(chat_view_controller_members::replaceMarker(kRemoveMemberFailedFormat, text));
          return;
        }
        auto& manager = KRMsgManager::shareInstance();
        // Both names are read before the member leaves the cache. The automatic name is built from
        // the cached members, so "before" could not be computed afterwards, and
        // refreshTempGroupName needs the two to judge the rename.
        const std::string autoBefore = self.bTempGroup ? KRMsgManager::getTempGroupNameByGid(gid) : std::string();
        const std::string storedBefore = self.bTempGroup ? manager.getLocalGnameByGid(gid) : std::string();
        manager.deleteGroupMemberFromLocalGcvs(uid, gid);
        self.ChatSetManagerGroupMember(uid, 1);
        // A temporary chat named after its members is named after the rest.
        if (self.bTempGroup) self.refreshTempGroupName(gid, autoBefore, storedBefore);
        // Read again after the refresh, so the title gets the new name of a temporary chat; an
        // ordinary group's stored name is passed on as it stands.
        self.ChatSetChangeGroupName(manager.getLocalGnameByGid(gid));
        self.notifyGroupAvatarChange();
      },
      tag);
  base::Error error;
  if (!engine->groupuserKickWithGroupId(gid, uid, tag, &error))
    PLX_LOG_WARN("removal of {} from group {} not sent: {}", uid, gid, error.description);
}

// ---- Special attention ----

void ChatViewController::updateAttentionMemberListWithuid(const std::string& uid, bool add) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || uid.empty() || !isGroupChat()) return;
  const std::string gid = conversation()->groupId();
  const int32_t tag = engine->getConnectTag();
  // Noted so that leaving the screen can withdraw the request, unlike a removal, which has to
  // finish.
  requestTags.push_back(tag);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  engine->addOnAppServiceBlock(
      [weak, gid, uid, add](int32_t tag, const std::optional<nlohmann::json>& reply,
                            const std::optional<base::Error>&) {
        auto self = weak.lock();
        // Without the screen the reply is dropped whole, and the cached list stays as it was.
        if (!self) return;
        std::erase(self->requestTags, tag);
        if (auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply); !reply || errorText) {
          // The service's own words for the code, else its text.
          std::string text = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or("");
          utils::KRUIUtils::showWarningTip(text.empty() ? kAttentionFailedTip : text, self->view());
          return;
        }
        const nlohmann::json* result = reply->is_object() ? base::json::find(*reply, "result") : nullptr;
        // A reply without an error still fails if "result" is absent, null or false. An empty
        // object passes and leads to the cached list below.
        if (!result || result->is_null() || (result->is_boolean() && !result->get<bool>())) {
          utils::KRUIUtils::showWarningTip(kAttentionFailedTip, self->view());
          return;
        }
        auto& groups = KRGroupsManager::shareInstance();
        // The list as the service keeps it, else the cached one with this change.
        std::vector<std::string> uids;
        const nlohmann::json* listed =
            result && result->is_object() ? base::json::find(*result, "attentions") : nullptr;
        // An array counts even when it is empty, and then clears the stored list; entries that are
        // not strings are skipped.
        if (listed && listed->is_array()) {
          for (const auto& entry : *listed)
            if (entry.is_string()) uids.push_back(entry.get<std::string>());
        } else {
          const std::string cached = groups.getAttentionsByGroupId(gid).value_or("");
          // Splits at commas and skips empty pieces. For the last piece comma becomes the length,
          // so start moves past the end and the loop stops.
          for (size_t start = 0; start < cached.size();) {
            size_t comma = cached.find(',', start);
            if (comma == std::string::npos) comma = cached.size();
            if (comma > start) uids.push_back(cached.substr(start, comma - start));
            start = comma + 1;
          }
          // Erased before it is appended, so adding a member twice keeps one entry: "20003" with
          // 20002 added gives "20003,20002".
          std::erase(uids, uid);
          if (add) uids.push_back(uid);
        }
        std::string joined;
        for (const auto& u : uids) joined += (joined.empty() ? "" : ",") + u;
        groups.setAttentionsByGroupId(gid, KRGroupsManager::Text(joined));
        utils::KRUIUtils::showCommonTip(add ? kAttentionAddedTip : kAttentionRemovedTip, self->view());
      },
      tag);
  base::Error error;
  std::vector<std::string> added, removed;
  (add ? added : removed).push_back(uid);
  if (!engine->updateGroupAttentionListMembersWithGroupId(gid, added, removed, tag, &error))
    PLX_LOG_WARN("attention change of {} in group {} not sent: {}", uid, gid, error.description);
}

// ---- Followings ----

void ChatViewController::contactsManagerAdded(const UserPtr&) { dropAddFriendBarWhenFollowing(); }
void ChatViewController::contactsManagerReset(const std::vector<UserPtr>&) { dropAddFriendBarWhenFollowing(); }

// Looks the peer up among the contacts instead of using the callbacks' arguments, so one check
// serves both and a change to somebody else leaves the bar in place.
void ChatViewController::dropAddFriendBarWhenFollowing() {
  if (isGroupChat() || !addFriendView) return;
  if (!KRContactsManager::shareInstance().getContactByUserId(peerId)) return;
  addFriendView->removeFromSuperview();
  if (tableView) add_friend_bar::fitTable(*tableView, cloudExpressionView.get(), addFriendView.get(), *containerView);
}

// ---- Private chat and mention ----

void ChatViewController::privateChatWith(const UserPtr& member) {
  if (!member || !member->uid) return;
  auto nav = chatNavigationController();
  if (!nav) return;
  auto chat = ChatViewController::make(*member->uid, member->nickName(), member->avatarId);
  // A chat room reports its related object's id, a union its group id, both as "uni_group"; the
  // rest, and a chat without a group record, use "group" and the group id.
  if (groupInfo && groupInfo->cat1() == KRGroupInfo::kCatChatRoom) {
    chat->sourceType = "uni_group";
    chat->sourceValue = groupInfo->chatroomRelatedId();
  } else {
    chat->sourceType = groupInfo && groupInfo->cat2 == KRGroupInfo::kCat2Union ? "uni_group" : "group";
    chat->sourceValue = chatGroupId();
  }
  nav->pushViewController(chat, true);
}

void ChatViewController::mentionMember(const std::string& uid) {
  std::string text;
  // While the field is being edited it holds the newest text and the draft may lag behind;
  // otherwise the draft is the text to continue.
  const bool editing = growingTextView && growingTextView->isFirstResponder();
  if (editing)
    text = growingTextView->text();
  else
    text = draftTextMsg;
  std::string name;
  if (auto member = getPeerChatUserInfoByUid(uid)) {
    name = member->realNickName().value_or("");
    // The nickname within the group wins if the group shows such names and it is not empty;
    // otherwise the member's own nickname stands.
    if (KRMsgManager::shareInstance().groupShowMark(chatGroupId()) && member->groupNickName &&
        !member->groupNickName->empty())
      name = *member->groupNickName;
  }
  text += "@" + name + " ";
  // Stored before the switch from voice input, because switchToTextInput fills the field from the
  // draft and would lose the mention.
  draftTextMsg = text;
  if (growingTextView) {
    growingTextView->setText(text);
    fitInputHeight();
    if (!growingTextView->isFirstResponder()) growingTextView->becomeFirstResponder();
  }
  if (showTalk_) switchToTextInput();
}

void ChatViewController::switchToTextInput() {
  setShowTalk(false);
  if (!growingTextView) return;
  // The text goes in before the height is fitted to it, and the views are laid out last, with the
  // new height known.
  growingTextView->setText(draftTextMsg);
  fitInputHeight();
  growingTextView->becomeFirstResponder();
  setSendBtnState(!draftTextMsg.empty());
  reLayoutViews();
}

}  // namespace parlix
