// The group context of the chat screen: the service's group record and the
// user's own marks in the group, the union leader, the member strip above the
// table with its member cache, the member-joined and member-left events and
// the picture of a temporary group chat made of member avatars.
#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "chat/ChatViewController.h"
#include "chat/KRGroupAvatarComposer.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "data/KRSignedInUid.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace chat_view_controller_group {

// A missing key and a JSON null both give nullopt, so callers can tell "not sent" from a value
// that was sent empty.
std::optional<std::string> optionalText(const nlohmann::json& obj, std::string_view key) {
  const nlohmann::json* v = base::json::find(obj, key);
  if (!v || v->is_null()) return std::nullopt;
  return base::json::toString(*v);
}

}  // namespace chat_view_controller_group

// The strip's grid asks the screen through this adapter, so the screen keeps
// its own list of bases.
struct ChatViewController::ChatTopGridSource : ui::GridViewDataSource, ui::GridViewDelegate {
  // The screen owns this adapter through chatTopGridSource_. A strong pointer back would keep both
  // alive for good.
  std::weak_ptr<ChatViewController> owner;

  int numberOfItemsInGridView(ui::GridView&) override {
    auto s = owner.lock();
    // Once the screen is gone the grid is told of zero items, so it has no member to ask for.
    return s ? static_cast<int>(s->groupMemebers.size()) : 0;
  }

  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override {
    auto cell = grid.dequeueReusableCell("member");
    if (!cell) cell = std::make_shared<ui::GridViewCell>("member");
    // A reused cell still holds the previous member's picture. The loop walks a copy because
    // removing a view changes the cell's own list.
    for (const auto& sub : std::vector<ui::ViewPtr>(cell->subviews())) sub->removeFromSuperview();
    auto s = owner.lock();
    // A stale index, or a screen already gone, yields an empty cell instead of a read past the end
    // of the list.
    if (!s || index < 0 || index >= static_cast<int>(s->groupMemebers.size())) return cell;
    auto round = std::make_shared<KRRoundImageView>(ui::Rect(0, 0, kChatTopItemSize, kChatTopItemSize));
    cell->addSubview(round);
    const auto& member = s->groupMemebers[index];
    std::weak_ptr<ChatViewController> weak = s;
    // The number is taken when the cell is made and compared when its picture arrives. If the grid
    // was reloaded in between, 4 no longer equals 5 and the late picture is left out of the count.
    const uint64_t generation = s->gridGeneration_;
    KRImageLoader::shared().setImage(
        round->imageView(), member->smallAvatarUrl().value_or(""), ui::Image::named(std::string(kMemberPlaceholder)),
        [weak, generation](std::shared_ptr<ui::Image> image, std::optional<base::Error> error) {
          auto self = weak.lock();
          // Pictures of cells from before the members changed do not count.
          if (self && generation == self->gridGeneration_) self->gridItemPictureLoaded(image, error.has_value());
        });
    return cell;
  }

  bool gridViewCanDeleteItemAtIndex(ui::GridView&, int) override { return false; }

  void gridViewDidTapItemAtIndex(ui::GridView&, int index) override {
    if (auto s = owner.lock()) s->openMemberProfile(index);
  }
};

// The loaded record's id comes first. Until a record with an id is there, the id is derived from
// peerId, so callers can use this before the service has answered.
std::string ChatViewController::chatGroupId() {
  if (groupInfo && groupInfo->groupId() && !groupInfo->groupId()->empty()) return *groupInfo->groupId();
  return KRCommonUtils::GroupIdFromGroupChatId(peerId);
}

// ---- The group record ----

void ChatViewController::getGroupInfoFromServer() {
  // Needs a peer id beginning with 'G'; the emptiness test must stay ahead of the look at the
  // first character. Temporary groups don't ask for a record here.
  if (peerId.empty() || peerId[0] != 'G' || bTempGroup) return;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // The button is chosen from the kind known so far, before the reply. parseGroupInfoJsonRet may
  // correct the kind and then sets the button's visibility again.
  if (chatViewType_ == 0) {
    if (conversationType_ == KRConversationInfo::kTypeSubscription) {
      updateTitleRightToolBarBtn(std::string(kUnionInfoTitle), [weak] {
        if (auto s = weak.lock()) s->gotoGroupHomeAction();
      });
    } else if (isSimpleChatRoom()) {
      if (toolBarRightBtn) toolBarRightBtn->setHidden(true);
    } else {
      updateTitleRightToolBarBtn("s_n_chat_timeline_icon", "s_n_chat_timeline_icon_hover",
                                 "s_n_chat_timeline_icon_disable", [weak] {
                                   if (auto s = weak.lock()) s->timeLineAction();
                                 });
    }
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  int32_t tag = engine->getConnectTag();
  requestTags.push_back(tag);
  // The block is registered under the tag before the request goes out, so a reply finds its
  // handler. The tag also stands in requestTags until the reply comes.
  engine->addOnAppServiceBlock(
      [weak](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        std::erase(s->requestTags, tag);
        s->parseGroupInfoJsonRet(reply, error);
      },
      tag);
  base::Error error;
  if (!engine->groupGetShowWithGroupId(KRCommonUtils::GroupIdFromGroupChatId(peerId), 3, 4, tag, &error))
    PLX_LOG_WARN("group record request not sent: {}", error.description);
}

// An error reply changes nothing in the screen's state by itself. A good one replaces groupInfo
// first, and the reminder, conversation kind, buttons and title are then brought in line with it.
void ChatViewController::parseGroupInfoJsonRet(const std::optional<nlohmann::json>& reply,
                                               const std::optional<base::Error>&) {
  auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
  if (!reply || errorText) {
    // A failure without a text is passed over silently, and the record loaded earlier stays in
    // use.
    if (!errorText || errorText->empty()) return;
    std::string code = KorvaleEngineCore::getErrorCodeWithReponseDic(reply).value_or("");
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    utils::KRUIUtils::showErrorMsgWithErrCode(code, errorText, view(), [weak, code] {
      auto s = weak.lock();
      // Other error codes end with the message. For a dissolved group both ids come from peerId,
      // since no record may have been loaded, and the screen is left last, after the stored data
      // is gone.
      if (!s || code != kGroupDissolvedCode) return;
      // The group is gone: so are its conversation and local record.
      KRMsgManager::shareInstance().removeConversationByUserId(s->peerId);
      KRGroupsManager::shareInstance().removeGroupWithGroupId(KRCommonUtils::GroupIdFromGroupChatId(s->peerId));
      s->backAction(nullptr);
    });
    return;
  }

  // Taken before the record and the kind change, because the comparison further down needs the old
  // answer to decide whether the panel, menu and table must be rebuilt.
  const bool wasSimpleRoom = isSimpleChatRoom();
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
  groupInfo = group;
  KRGroupsManager::shareInstance().updateGroupInfo(group);

  auto& c = conversation();
  int notify = KRMsgManager::shareInstance().remindIndexWith(group->groupremind());
  // Written just on a difference, so opening a chat whose setting is unchanged causes no change of
  // the notify style.
  if (notify != c->msgNotifyType()) c->changeMsgNotifyStyle(notify);

  // The union test on cat2 comes first and overrides cat1: a union whose cat1 says public group
  // becomes a subscription, not kind 0. A category matching no branch leaves kind empty, and
  // conversationType_ keeps its value.
  std::optional<int> kind;
  if (group->cat2 == KRGroupInfo::kCat2Union)
    kind = KRConversationInfo::kTypeSubscription;
  else if (group->cat1() == KRGroupInfo::kCatPrivateGroup || group->cat1() == KRGroupInfo::kCatPublicGroup)
    kind = 0;
  else if (group->cat1() == KRGroupInfo::kCatChatRoom)
    kind = KRConversationInfo::kTypeChatRoom;
  else if (group->cat1() == KRGroupInfo::kCatTempGroupChat)
    kind = 1;
  if (kind) {
    conversationType_ = *kind;
    // The stored record follows only into and out of the chat-room kind.
    const int stored = c->conversationType();
    const int room = KRConversationInfo::kTypeChatRoom;
    // The test asks whether exactly one side is a chat room. Stored 0 with new kind 1 writes
    // nothing, since neither is a room; a stored chat room with new kind 0 is written and saved.
    if ((*kind == room) != (stored == room)) {
      c->setConversationType(*kind, true);
      KRMsgManager::shareInstance().updateConversation(c);
    }
  }

  // The button shows for view types 0 and 2 alone, and not in a simple chat room even there.
  if (toolBarRightBtn) toolBarRightBtn->setHidden((chatViewType_ != 0 && chatViewType_ != 2) || isSimpleChatRoom());

  // These parts depend on the room kind, so they are rebuilt just when the new record changed it.
  if (isSimpleChatRoom() != wasSimpleRoom) {
    initMoreFunctionScrollview();
    createPopMenu();
    if (tableView) tableView->reloadData();
  }
  initCustomButtons();

  if (group->name()) {
    c->setPeerName(group->name());
    setTitle(*group->name());
    // Member events name the chat from the local cache: the service's name
    // goes there, or a room never cached took "群聊" or its members' names.
    if (!group->name()->empty()) KRMsgManager::shareInstance().setLocalGcvsNameByGid(chatGroupId(), group->name());
  }
  // Comes after setTitle, so that the frame is fitted to the new text.
  resizeTitleFrame();
  if (chatViewType_ == 3) navBarViewSet(3);
  else if (chatViewType_ == 2) navBarViewSet(2);
}

// For a union the leader is its own creator; for a group inside a union it is the creator of that
// union's local record. A group in no union has no leader.
void ChatViewController::getUnionLeaderId() {
  if (!isGroupChat()) return;
  // Cleared before the lookups, so a group that has left its union, or whose union isn't found
  // locally, doesn't keep the former leader.
  unionLeaderId.reset();
  if (!groupInfo) return;
  if (groupInfo->isGroupUnion()) {
    unionLeaderId = groupInfo->creatorId;
    return;
  }
  auto unionId = groupInfo->groupInUnionId();
  if (!unionId || unionId->empty()) return;
  if (auto u = KRGroupsManager::shareInstance().getGroupInfoByGid(*unionId)) unionLeaderId = u->creatorId;
}

// Asks for one member's properties in this group. For the signed-in user the reply updates the
// user's own marks on groupInfo; for someone else it fills peerUserInfoIdDic and the group's local
// member table.
void ChatViewController::getGroupUserExtendInfoFor(const std::optional<std::string>& uid) {
  if (!isGroupChat() || bTempGroup || !uid || uid->empty()) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The block works on copies of the group id and uid, because the reply comes after this call and
  // its reference argument have ended.
  const std::string gid = chatGroupId();
  const std::string who = *uid;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  int32_t tag = engine->getConnectTag();
  requestTags.push_back(tag);
  engine->addOnAppServiceBlock(
      [weak, gid, who](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        std::erase(s->requestTags, tag);
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return;
        nlohmann::json result = base::json::dictForKey(*reply, "result");
        auto mark = chat_view_controller_group::optionalText(result, "mark");
        auto remind = chat_view_controller_group::optionalText(result, "remind");
        auto& manager = KRMsgManager::shareInstance();
        if (who == signedInUid()) {
          const bool show = base::json::boolForKey(result, "show_mark", false);
          auto& group = s->groupInfo;
          if (!group) return;
          // Stops when nothing visible changed: the show flag equals the stored one and the name
          // is either absent from the reply or the same as before. This spares the update and the
          // table reload.
          if (show == manager.groupShowMark(gid) && (!mark || mark == group->userMarkname())) return;
          group->setBshowMark(show);
          // A field the reply left out keeps its present value; it isn't cleared.
          if (mark) group->setUserMarkname(mark);
          if (remind) group->setGroupremind(remind);
          KRGroupsManager::shareInstance().updateGroupInfo(group);
          group->bMarkChanged = true;
          manager.setLocalGroupCat(group, gid);
          if (s->tableView) s->tableView->reloadData();
          return;
        }
        auto user = std::make_shared<KRUserInfo>();
        user->uid = who;
        // The reply is read for the group mark alone, so nickname and avatar come from the table
        // of all members. Without an entry there the user has just the uid and the mark.
        if (auto entry = KRMsgManager::getMemberFromGroup(who, std::string(KRMsgManager::kAllMembersGroupId))) {
          auto text = [&](std::string_view key) -> std::optional<std::string> {
            auto it = entry->find(key);
            if (it == entry->end() || !it->second.asString()) return std::nullopt;
            return *it->second.asString();
          };
          if (auto id = text(KRMsgManager::kMemberIdKey)) user->uid = id;
          user->setNickName(text(KRMsgManager::kMemberNameKey));
          user->avatarId = text(KRMsgManager::kMemberAvatarKey);
        }
        // Assigned even when the mark is missing, so a nickname removed in the group is dropped
        // here too.
        user->groupNickName = mark;
        s->peerUserInfoIdDic[who] = user;
        manager.setGroupMemberToLocalGcvs(user, gid);
      },
      tag);
  base::Error error;
  if (!engine->groupuserPropsWithGroupId(gid, who, tag, &error))
    PLX_LOG_WARN("member props request not sent: {}", error.description);
}

// ---- Members ----

void ChatViewController::fetchGroupMemeberInfo() {
  // Members come from the local table when this chat was entered before and the table has any;
  // otherwise the service is asked. Both ways end in reloadMemberGrid, if the request succeeds.
  groupMemebers.clear();
  memberAvatars.clear();
  const std::string gid = chatGroupId();
  auto& manager = KRMsgManager::shareInstance();
  // Read before the stored count is set to 1. On a first entry the field therefore stays 0 while
  // this screen is open, and gridItemPictureLoaded relies on that to draw the group picture.
  iEnterCount = manager.chatFiles().getGChatEnterCountBy(gid);
  showChatTopGrip(false);
  if (iEnterCount > 0) {
    reloadChatTopGrid();
    // An earlier entry isn't enough: if it left no members behind, for instance because its
    // request failed, the list is requested again.
    if (!groupMemebers.empty()) return;
  }
  manager.chatFiles().setGChatEnterCountBy(gid, 1);
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  int32_t tag = engine->getConnectTag();
  requestTags.push_back(tag);
  engine->addOnAppServiceBlock(
      [weak, gid](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        std::erase(s->requestTags, tag);
        // A screen no longer in a navigation stack drops the reply, and with it the update of the
        // local tables.
        if (!s->chatNavigationController()) return;
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return;
        nlohmann::json roles = base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles");
        for (const auto& dict : roles) {
          if (!dict.is_object()) continue;
          auto member = std::make_shared<KRGroupMemberInfo>();
          member->setMemberInfoByDic(dict);
          // The list isn't cleared again before filling, so a member who joined while the request
          // was under way is already in it and must not be added twice. Entries without a uid are
          // skipped.
          if (!member->uid || s->isInChatGroup(*member->uid)) continue;
          s->groupMemebers.push_back(member);
        }
        std::vector<std::shared_ptr<KRUserInfo>> users(s->groupMemebers.begin(), s->groupMemebers.end());
        auto& manager = KRMsgManager::shareInstance();
        std::string autoBefore, storedBefore;
        if (s->bTempGroup) {
          // Both names have to be read before the table takes the new members; afterwards the
          // automatic name would already be the new one and the comparison in refreshTempGroupName
          // would fail.
          autoBefore = KRMsgManager::getTempGroupNameByGid(gid);
          storedBefore = manager.getLocalGnameByGid(gid);
          // The name is made from the table: it gets the members now, not
          // when the queued replacement below lands.
          manager.updateLocalGcvsByGid(gid, users);
        }
        manager.setLocalGcvsByGid(gid, users);
        // The same people go into the table of all members, from which getGroupUserExtendInfoFor
        // takes nicknames and avatars.
        manager.setLocalGcvsByGid(std::string(KRMsgManager::kAllMembersGroupId), users);
        if (s->bTempGroup) s->refreshTempGroupName(gid, autoBefore, storedBefore);
        s->reloadMemberGrid();
        if (s->tableView) s->tableView->reloadData();
        // Does nothing for an ordinary group; for a temporary one it sets the title from the name
        // refreshed above and starts a new picture.
        s->notifyGroupAvatarChange();
      },
      tag);
  base::Error error;
  if (!engine->groupuserListWithGroupId(gid, 0, -1, tag, &error))
    PLX_LOG_WARN("member list request not sent: {}", error.description);
}

// Rebuilds the list from the local table alone, without a request. With no table the list ends up
// empty and the grid is still reloaded, so old cells don't remain.
void ChatViewController::reloadChatTopGrid() {
  groupMemebers.clear();
  memberAvatars.clear();
  if (auto table = KRMsgManager::shareInstance().getLocalGcvsByGid(chatGroupId())) {
    for (const auto& [uid, entry] : *table) {
      if (!entry.asDictionary()) continue;
      auto member = std::make_shared<KRGroupMemberInfo>();
      member->setMemberInfoByDic(entry.toJson());
      // A record that lacks its own uid takes the key it was stored under, so later searches by
      // uid find the member.
      if (!member->uid) member->uid = uid;
      groupMemebers.push_back(member);
    }
  }
  reloadMemberGrid();
}

void ChatViewController::reloadMemberGrid() {
  // The cells' first-entry picture starts over with the new members.
  ++gridGeneration_;
  memberAvatars.clear();
  gridSuccess_ = 0;
  gridFail_ = 0;
  // The reload comes last: the cells it asks for take the new generation number, and their
  // pictures must be counted from zero.
  if (chatTopGrid) chatTopGrid->reloadData();
}

// Empty slots and members without a uid match nothing. Joins and the service's list both check
// here to keep one entry for each uid.
bool ChatViewController::isInChatGroup(const std::string& uid) const {
  return std::any_of(groupMemebers.begin(), groupMemebers.end(),
                     [&](const auto& m) { return m && m->uid == uid; });
}

// The caller passes the two names from before the change and calls this after the member table is
// updated. If the automatic name was "Ann, Bob" and that was also stored, it is made anew; a
// stored "Lunch" stays. The default kTempGroupChatName counts as not chosen.
void ChatViewController::refreshTempGroupName(const std::string& groupId, const std::string& autoNameBefore,
                                              const std::string& storedBefore) {
  // A name the members gave is made again from the members now; a name the
  // user chose stays.
  if (storedBefore != autoNameBefore && storedBefore != KRMsgManager::kTempGroupChatName) return;
  KRMsgManager::shareInstance().setLocalGcvsNameByGid(groupId, KRMsgManager::getTempGroupNameByGid(groupId));
}

void ChatViewController::handleDealWithGroupSysMsg(const MsgPtr& msg) {
  if (msg && msg->msgType == KRMsgType::kGroupPropertyChanged) {
    // Renamed elsewhere (the settings of another member): the title follows.
    const nlohmann::json body = msg->msgBodyDic();
    const std::string name =
        base::json::stringForKey(base::json::dictForKey(body.is_object() ? body : nlohmann::json::object(), "group"),
                                 "name");
    // An empty name would blank the title, and a temporary group gets its name by
    // refreshTempGroupName, so both stop here.
    if (name.empty() || bTempGroup) return;
    // The cached record and groupInfo may be separate objects, so each gets the name.
    if (auto joined = KRGroupsManager::shareInstance().getGroupInfoByGid(chatGroupId())) joined->setName(name);
    if (groupInfo) groupInfo->setName(name);
    ChatSetChangeGroupName(name);
    return;
  }
  // A null message passes over the rename branch and is caught by this test. Beyond it there are
  // just the three member events.
  if (!msg || (msg->msgType != kGroupEventMemberLeft && msg->msgType != kGroupEventMemberRemoved &&
               msg->msgType != kGroupEventMemberJoined))
    return;
  nlohmann::json body = msg->msgBodyDic();
  auto member = std::make_shared<KRGroupMemberInfo>();
  // A body that isn't an object is replaced by an empty one, which yields a member without a uid
  // and ends the method at the next test.
  member->setMemberInfoByDic(base::json::dictForKey(body.is_object() ? body : nlohmann::json::object(), "user"));
  if (!member->uid || member->uid->empty()) return;
  const std::string gid = chatGroupId();
  auto& manager = KRMsgManager::shareInstance();
  // As in fetchGroupMemeberInfo, the names are taken before the member table changes. Ordinary
  // groups don't use them and get empty strings.
  const std::string autoBefore = bTempGroup ? KRMsgManager::getTempGroupNameByGid(gid) : std::string();
  const std::string storedBefore = bTempGroup ? manager.getLocalGnameByGid(gid) : std::string();
  bool changed = false;
  if (msg->msgType != kGroupEventMemberJoined) {
    auto it = std::find_if(groupMemebers.begin(), groupMemebers.end(),
                           [&](const auto& m) { return m && m->uid == member->uid; });
    // A second event about the same departure finds nobody, so the table, the grid and the
    // temporary name are left as they are.
    if (it != groupMemebers.end()) {
      groupMemebers.erase(it);
      manager.deleteGroupMemberFromLocalGcvs(*member->uid, gid);
      reloadMemberGrid();
      changed = true;
    }
  } else {
    // A repeated join adds no second entry, though the grid below is reloaded all the same.
    if (!isInChatGroup(*member->uid)) {
      groupMemebers.push_back(member);
      manager.setGroupMemberToLocalGcvs(member, gid);
      changed = true;
    }
    reloadMemberGrid();
  }
  // A temporary group needs its name made before its picture is started, because
  // notifyGroupAvatarChange reads the stored name and announces it. The return avoids announcing
  // it twice.
  if (changed && bTempGroup) {
    refreshTempGroupName(gid, autoBefore, storedBefore);
    // The picture shows the members: it is drawn again with the title.
    notifyGroupAvatarChange();
    return;
  }
  // Here the members have no part in the name; the stored one is set on the title again and the
  // delegate is told.
  ChatSetChangeGroupName(manager.getLocalGnameByGid(gid));
}

// Works in both directions: it locks the input once the group is left and frees it when the group
// is no longer marked as left.
void ChatViewController::updateLeftGroupLock() {
  if (!toolbarContainerView || !normalToolBarContainerView || !isGroupChat()) return;
  const bool left = KRMsgManager::shareInstance().isGroupLeft(chatGroupId());
  // Calls that find the lock already right end here, so the method can be called repeatedly
  // without closing the bottom panel each time.
  if (left == inputLockedForLeftGroup()) return;
  if (left) {
    hideChatBottomToolBar();
    // The label is made at the first lock and afterwards just hidden or shown. It sits beside the
    // normal tool bar in the container, so hiding that bar doesn't hide the label.
    if (!leftGroupLabel) {
      leftGroupLabel = std::make_shared<ui::Label>(toolbarContainerView->bounds());
      leftGroupLabel->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
      leftGroupLabel->setTextAlignment(ui::TextAlignment::Center);
      leftGroupLabel->setFont(ui::Font::systemFont(15));
      leftGroupLabel->setTextColor(ui::Color::rgb255(136, 136, 136));
      leftGroupLabel->setText(std::string(KRMsgManager::kLeftGroupText));
      toolbarContainerView->addSubview(leftGroupLabel);
    }
  }
  normalToolBarContainerView->setHidden(left);
  if (leftGroupLabel) leftGroupLabel->setHidden(!left);
}

// ---- The picture of a temporary group chat ----

std::shared_ptr<KRGroupAvatarComposer> ChatViewController::avatarComposer() {
  // Made at first use and then kept, so later changes of members go to the same composer.
  if (!groupAvatarComposer_) groupAvatarComposer_ = KRGroupAvatarComposer::make();
  return groupAvatarComposer_;
}

// Announces the stored name first, then starts the composer. Callers must therefore update the
// name and groupMemebers beforehand.
void ChatViewController::notifyGroupAvatarChange() {
  if (!bTempGroup) return;
  const std::string gid = chatGroupId();
  ChatSetChangeGroupName(KRMsgManager::shareInstance().getLocalGnameByGid(gid));
  const std::string me = signedInUid();
  std::vector<std::shared_ptr<KRUserInfo>> others;
  // The signed-in user is left out, so the picture is made from the other members.
  for (const auto& m : groupMemebers)
    if (m && m->uid != me) others.push_back(m);
  avatarComposer()->start(gid, others, nullptr);
}

void ChatViewController::mergeAvatar(const std::vector<std::shared_ptr<ui::Image>>& pictures,
                                     const std::string& groupId, std::function<void()> written) {
  // With no pictures nothing is written, and the written callback isn't called either.
  if (pictures.empty()) return;
  KRGroupAvatarComposer::mergeAvatar(pictures, groupId, std::move(written));
}

void ChatViewController::gridItemPictureLoaded(const std::shared_ptr<ui::Image>& image, bool failed) {
  // Only the first entry of a temporary group chat draws from the cells. Its
  // counts are its own: the avatar walk may run at the same time.
  if (!bTempGroup || iEnterCount >= 1) return;
  if (failed || !image) {
    ++gridFail_;
  } else {
    memberAvatars.push_back(image);
    ++gridSuccess_;
  }
  const int members = static_cast<int>(groupMemebers.size());
  // Goes on once enough pictures are in or each member has reported. With 3 members and a limit of
  // at least 3, two loaded and none failed keeps waiting; two loaded and one failed makes three
  // reports and draws with the two.
  if (gridSuccess_ < std::min(members, kGridFirstEntryPictures) && gridSuccess_ + gridFail_ < members) return;
  gridSuccess_ = 0;
  gridFail_ = 0;
  // All pictures failed, so there is nothing to draw and no announcement is made.
  if (memberAvatars.empty()) return;
  std::vector<std::shared_ptr<ui::Image>> pictures;
  // The swap hands the collected pictures over and leaves memberAvatars empty for the next round.
  pictures.swap(memberAvatars);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  mergeAvatar(pictures, KRCommonUtils::GroupIdFromGroupChatId(conversation()->peerId), [weak] {
    // Lists draw the new picture.
    if (auto s = weak.lock())
      if (auto d = s->chatDelegate.lock()) d->ChatSetChangeGroupName(std::nullopt);
  });
}

// ---- The member strip ----

void ChatViewController::ensureChatTopViews() {
  // Builds the views once and leaves without effect until the container and table exist, so it may
  // be called before each layout.
  if (chatTopView || !containerView || !tableView) return;
  double width = containerView->bounds().width();
  // The strip starts at the table's own top with no height. This y isn't changed later and is the
  // fixed point from which layoutChatTop places the table.
  double top = tableView->frame().y();
  chatTopView = std::make_shared<ui::View>(ui::Rect(0, top, width, 0));
  // The grid keeps its full height even while the strip is closed; clipping is what hides it at
  // height 0.
  chatTopView->setClipsToBounds(true);
  chatTopView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  containerView->addSubview(chatTopView);
  chatTopBgImg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, width, 0));
  chatTopBgImg->setBackgroundColor(ui::Color::rgb255(226, 226, 226));
  chatTopBgImg->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  chatTopView->addSubview(chatTopBgImg);
  chatTopGrid = std::make_shared<ui::GridView>(ui::Rect(0, 0, width, kChatTopHeight));
  chatTopGrid->setAccessibilityLabel("members");
  chatTopGrid->setItemSize({kChatTopItemSize, kChatTopItemSize});
  chatTopGrid->setItemInsets({5, 8, 5, 8});
  chatTopGrid->setItemSpacing(8);
  chatTopGrid->setLayout(ui::GridViewLayout::Horizontal);
  chatTopGridSource_ = std::make_shared<ChatTopGridSource>();
  chatTopGridSource_->owner = sharedAs<ChatViewController>();
  chatTopGrid->setDataSource(chatTopGridSource_);
  chatTopGrid->setDelegate(chatTopGridSource_);
  chatTopView->addSubview(chatTopGrid);

  // The tap is added in the same pass that builds the strip, so titleLabel has to exist by then.
  // The test on titleTap_ prevents a second recognizer, which would toggle the strip twice for one
  // tap.
  if (titleLabel && !titleTap_) {
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    titleTap_ = std::make_shared<ui::TapGestureRecognizer>();
    titleTap_->addTarget(self(), [weak](ui::GestureRecognizer& g) {
      if (g.state() != ui::GestureRecognizerState::Recognized) return;
      if (auto s = weak.lock()) s->onTitleLableTap();
    });
    titleLabel->setUserInteractionEnabled(true);
    titleLabel->addGestureRecognizer(titleTap_);
  }
}

// The strip takes the given height and the table is moved directly below it. The method sets
// frames alone, so run inside an animation block it makes the strip slide.
void ChatViewController::layoutChatTop(double stripHeight, bool tableToInputBar) {
  ensureChatTopViews();
  if (!chatTopView || !tableView) return;
  ui::Rect f = chatTopView->frame();
  chatTopView->setFrame({f.x(), f.y(), f.width(), stripHeight});
  chatTopBgImg->setFrame({0, 0, f.width(), stripHeight});
  ui::Rect t = tableView->frame();
  double inputBar = toolbarContainerView ? toolbarContainerView->frame().height() : 0;
  // With tableToInputBar the height is measured from the strip's top, so the table ends exactly at
  // the bar only for a strip height of 0. Otherwise, with the strip at y 0, a container of 500, a
  // strip of 50 and a bar of 44, the height is 404: the table ends at 454, 2 above a bar standing
  // at the bottom.
  double height = tableToInputBar && toolbarContainerView
                      ? toolbarContainerView->frame().y() - f.y()
                      : containerView->bounds().height() - stripHeight - inputBar - 2;
  tableView->setFrame({t.x(), f.y() + stripHeight, t.width(), height});
  // This view lies over the table, so it has to take each new table frame.
  if (cloudExpressionView) cloudExpressionView->setFrame(tableView->frame());
}

void ChatViewController::showChatTopGrip(bool show) {
  // Remembered so that a tap on the title knows which way to toggle.
  bShowTop = show;
  layoutChatTop(show ? kChatTopHeight : 0, false);
}

void ChatViewController::hideChatTop4SingleChat() {
  // Runs ahead of the view type test, so the strip's views are built for the other types as well,
  // even though their layout stays as it is.
  ensureChatTopViews();
  if (chatViewType_ != 0) return;
  bShowTop = false;
  layoutChatTop(0, true);
}

void ChatViewController::onTitleLableTap() {
  if (!isGroupChat()) return;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  ui::View::animate(kChatTopToggleDuration, [weak] {
    // The flag is read when the block runs, and showChatTopGrip flips it, so each tap starts from
    // the current state.
    if (auto s = weak.lock()) s->showChatTopGrip(!s->bShowTop);
  });
}

void ChatViewController::openMemberProfile(int index) {
  // The index comes from the grid, whose cells may be older than the present member list.
  if (index < 0 || index >= static_cast<int>(groupMemebers.size())) return;
  auto nav = chatNavigationController();
  if (!nav) return;
  KRScreenFactories::ProfileArgs params;
  params.uid = groupMemebers[index]->uid;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, params), true);
}

// ---- Pages of the group ----

void ChatViewController::gotoGroupHomeAction() {
  hidePopMenu();
  if (!groupInfo) return;
  // The page belongs to the related group the record names, which need not be the group of this
  // chat. Without one there is no page to open.
  auto related = groupInfo->chatRelatedGroupInfo();
  if (!related) return;
  auto nav = chatNavigationController();
  if (!nav) return;
  auto stack = nav->viewControllers();
  // Searched from the top of the stack down, so the nearest matching home page is returned to.
  // Reusing it keeps chat and home page from piling up when the user goes back and forth.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    // A home page made by its feature answers itself, a placeholder from its arguments.
    if ((*it)->className() != KRScreenFactories::kGroupHome.name) continue;
    if (KRConversationScreen::groupIdOf(**it) == related->groupId().value_or("")) {
      nav->popToViewController(*it, true);
      return;
    }
  }
  KRScreenFactories::GroupHomeArgs params;
  params.groupInfo = related;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupHome, params), true);
}

void ChatViewController::timeLineAction() {
  auto nav = chatNavigationController();
  if (!nav) return;
  KRScreenFactories::GroupTimelineArgs params;
  // The timeline opens even before the group record has arrived: a record holding just the chat's
  // group id then stands in for it.
  params.groupInfo = groupInfo ? groupInfo->chatRelatedGroupInfo() : nullptr;
  if (!params.groupInfo) {
    params.groupInfo = std::make_shared<KRGroupInfo>();
    params.groupInfo->setGroupId(chatGroupId());
  }
  // Taken from the record chosen above, not from chatGroupId, so that the id and the record passed
  // to the page agree.
  params.groupId = params.groupInfo->groupId();
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupTimeline, params), true);
}

// An empty or missing name leaves the title and the conversation alone, but the delegate is told
// in any case, as with a new picture under an unchanged name.
void ChatViewController::ChatSetChangeGroupName(const std::optional<std::string>& name) {
  if (name && !name->empty()) {
    conversation()->setPeerName(name);
    setTitle(*name);
    resizeTitleFrame();
  }
  if (auto d = chatDelegate.lock()) d->ChatSetChangeGroupName(name);
}

}  // namespace parlix
