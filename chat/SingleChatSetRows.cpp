// The conversation settings' switches, the user's group nickname, the group's
// place, and the screens the rows open (background, history search, level
// page, QR card, group edit, management, member list).
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/ChatBackToMessages.h"
#include "chat/SingleChatSetNvc.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "data/KRSignedInUid.h"
#include "media/KRSetChatBackgroundViewController.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace single_chat_set_rows {

// The push service answers "code" "200"; the API host its usual status.
bool isPushReplyGood(const std::optional<nlohmann::json>& reply) {
  // No reply counts as a failure. A "code" other than 200 does not fail by itself; the usual check
  // then decides.
  if (!reply) return false;
  if (auto* code = base::json::find(*reply, "code"); code && base::json::toString(*code) == "200") return true;
  return settings_table::isGoodReply(reply);
}

}  // namespace single_chat_set_rows

// ---- Switches ----

void SingleChatSetNvc::switchAction(ui::Switch& sender) {
  // One handler serves the three switches, told apart by tag; a switch with another tag is
  // ignored.
  switch (sender.tag()) {
    case kTopSwitchTag:
      handleSetChatTop(sender.isOn());
      break;
    case kNotifySwitchTag:
      setBlockAction(sender.isOn());
      break;
    case kShowNickSwitchTag:
      updateMarkFlag(sender.isOn());
      break;
    default:
      break;
  }
}

// Pinning is written to the chat files first, then the conversation list is refreshed, and the
// delegate is told last, so it sees the new state. No request is sent from here.
void SingleChatSetNvc::handleSetChatTop(bool top) {
  const std::string peer = peerId();
  auto& manager = KRMsgManager::shareInstance();
  manager.chatFiles().setChatTopByUser(peer, top);
  manager.refreshAllCvs();
  if (auto d = csDelegate.lock()) d->didSetTopConversationFor(manager.getAndCreateConversationByUserId(peer));
}

// The switch means "notify", the reverse of the stored list: on takes the peer off the blocked
// list, off puts it on.
void SingleChatSetNvc::setBlockAction(bool notify) {
  const std::string peer = peerId();
  if (peer.empty()) return;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  auto answered = [weak, peer, notify](const std::optional<nlohmann::json>& reply) {
    // Success needs no work here; only a failed answer undoes the change.
    if (single_chat_set_rows::isPushReplyGood(reply)) return;
    // The push service kept the old state: the local list and the switch follow it.
    KRSettingConfig::staticInstance().restoreApnBlockMember(peer, notify);
    // The screen is looked up only after the list has been restored, so the setting is put right
    // even when the user has already left; the tip and the reload need the screen.
    auto s = weak.lock();
    if (!s) return;
    utils::KRUIUtils::showWarningTip("设置失败", s->view());
    s->reloadTable();
  };
  auto& config = KRSettingConfig::staticInstance();
  if (notify)
    config.delApnBlockMember(peer, 0, answered);
  else
    config.setApnBlockMember(peer, 0, answered);
}

// The flag in curGroupInfo changes only after a good reply. Until then the switch alone shows the
// new value, and a failure reloads the table from the unchanged flag.
void SingleChatSetNvc::updateMarkFlag(bool show) {
  if (!curGroupInfo) return;
  showProcessHud("保存设置...");
  requestThenHideHud(
      [show](const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply) {
        if (!settings_table::isGoodReply(reply)) {
          s->showAlertWithMsg("保存失败 " + s->errorText(reply));
          s->reloadTable();  // the switch shows the kept flag again
          return;
        }
        s->curGroupInfo->bMarkChanged = true;
        s->curGroupInfo->setBshowMark(show);
        // The group is stored after both fields are set, so the local copy holds the same flag as
        // the one in memory.
        KRMsgManager::shareInstance().setLocalGroupCat(s->curGroupInfo, s->groupID);
        s->reloadTable();
      },
      [&](KorvaleEngine& e, int32_t tag) {
        // groupID and show are captured by reference, through this and the local frame, so this
        // lambda is usable only while updateMarkFlag is still running; the reply handler above
        // copies show instead.
        return e.groupuserUpdateExtendInfoWithGidUidShowMark(groupID, signedInUid(), show, tag, nullptr);
      });
}

// ---- The user's group nickname ----

void SingleChatSetNvc::getGroupUserProps() {
  // Only groupID is needed to ask. curGroupInfo may still be missing at this point and is checked
  // when the reply arrives, since that is where the values go.
  if (groupID.empty()) return;
  showProcessHud("正在获取设置信息");
  requestThenHideHud(
      [](const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply) {
        if (!settings_table::isGoodReply(reply)) {
          s->showAlertWithMsg("设置信息获取失败 " + s->errorText(reply));
          return;
        }
        if (!s->curGroupInfo) return;
        const auto& result = base::json::dictForKey(*reply, "result");
        s->curGroupInfo->setUserMarkname(base::json::stringForKey(result, "mark"));
        s->curGroupInfo->setBshowMark(base::json::boolForKey(result, "show_mark"));
        // Marks the nickname settings as changed before the group is stored, as updateMarkFlag
        // does.
        s->curGroupInfo->bMarkChanged = true;
        KRMsgManager::shareInstance().setLocalGroupCat(s->curGroupInfo, s->groupID);
        s->reloadTable();
      },
      [&](KorvaleEngine& e, int32_t tag) { return e.groupuserPropsWithGroupId(groupID, signedInUid(), tag, nullptr); });
}

void SingleChatSetNvc::editGroupMarkName() { editGroupInfo(kEditGroupMarkName); }

// Sends the nickname already held in curGroupInfo, so the caller must have put the new text there
// first. It is written to the local store only after the service accepts it.
void SingleChatSetNvc::updateMarkName() {
  if (!curGroupInfo) return;
  showProcessHud(getNewSettingText("保存 昵称...", "群"));
  // A group without a nickname sends an empty string.
  const std::string mark = curGroupInfo->userMarkname().value_or("");
  requestThenHideHud(
      [](const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply) {
        if (!settings_table::isGoodReply(reply)) {
          // The new nickname stays shown: it is the user's own text.
          s->showAlertWithMsg((s->isUnionGroup() ? "盟昵称保存失败 " : "群昵称保存失败 ") + s->errorText(reply));
          return;
        }
        KRMsgManager::shareInstance().setLocalGroupCat(s->curGroupInfo, s->groupID);
      },
      [&](KorvaleEngine& e, int32_t tag) {
        return e.groupuserUpdateExtendInfoWithGidUidMark(groupID, signedInUid(), mark, tag, nullptr);
      });
}

// ---- Place ----

void SingleChatSetNvc::selectGeoAction() {
  auto nav = navigationController();
  if (!nav || !curGroupInfo) return;
  // The address alone decides: with one, the map opens at the stored coordinates; missing and
  // empty both lead to the place picker.
  if (!curGroupInfo->address.value_or("").empty()) {
    KRScreenFactories::MapChooseArgs args;
    args.latitude = curGroupInfo->latitude;
    args.longitude = curGroupInfo->longitude;
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kMapChoose, args), true);
    return;
  }
  KRScreenFactories::LocationSelectArgs args;
  args.sourceCome = 1;
  args.comingSourceInfo = curGroupInfo;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  // Longitude comes before latitude here and in locationSelectWithLong. Both are doubles, so
  // swapping them would compile unnoticed. The unnamed fourth argument is not used.
  args.didSelect = [weak](double lon, double lat, const std::optional<std::string>& address,
                          const std::optional<std::string>&, const std::optional<std::string>& poiid) {
    if (auto s = weak.lock()) s->locationSelectWithLong(lon, lat, address, poiid);
  };
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kLocationSelect, args), true);
}

void SingleChatSetNvc::locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                                              const std::optional<std::string>& addressPoiid) {
  if (!curGroupInfo) return;
  auto& g = *curGroupInfo;
  // The group is given float coordinates, so the picked doubles are narrowed before comparing. A
  // latitude of 39.9 becomes about 39.9000015 as a float and would never equal the double 39.9, so
  // picking the same place again would look like a change.
  if (float(lat) == g.latitude && float(lon) == g.longitude && address.value_or("") == g.address.value_or("")) return;
  g.setAddress(address);
  g.setLatitude(float(lat));
  g.setLongitude(float(lon));
  g.setAddressPoiid(addressPoiid);
  // Both temporaries are loaded from the group as it stands before updateGroupInfo runs, so text
  // left in them by an earlier edit is not carried into a change of place.
  gnameTemp = g.name().value_or("");
  gintroTemp = g.intra().value_or("");
  updateGroupInfo(true);
}

// ---- Screens the rows open ----

void SingleChatSetNvc::showGroupLevel() {
  auto nav = navigationController();
  const std::string host = DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting);
  // The web host comes from the deployment settings; without one the row does nothing, as no page
  // address can be built.
  if (!nav || host.empty()) return;
  // For gid 123 the path and query are /group_level?gid=123. The link handler opens the page on
  // this navigation controller.
  KRMsgLinkerHandler::handleDealWithHref("http://" + host + "/group_level?" + base::buildQuery({{"gid", groupID}}), nav);
}

// Common path for the screens that take a GroupArgs. The optional arguments are passed on only as
// given: bFromChatSet is written only when true, so otherwise it keeps its default.
void SingleChatSetNvc::pushGroupScreen(KRScreenKind<KRScreenFactories::GroupArgs> kind, std::function<void()> didFinish,
                                       bool fromChatSet, std::optional<std::vector<UserPtr>> members) {
  auto nav = navigationController();
  if (!nav || !curGroupInfo) return;
  KRScreenFactories::GroupArgs args;
  args.groupInfo = curGroupInfo;
  args.didFinish = std::move(didFinish);
  if (fromChatSet) args.bFromChatSet = true;
  args.members = std::move(members);
  nav->pushViewController(KRScreenFactories::make(kind, args), true);
}

// Opens the card that shows this group's code; nothing is scanned here.
void SingleChatSetNvc::scanTeamCard() {
  auto nav = navigationController();
  if (!nav || !curGroupInfo) return;
  KRScreenFactories::BarcodeCardArgs args;
  args.groupInfo = curGroupInfo;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBarcodeCard, args), true);
}

void SingleChatSetNvc::groupEditAction() {
  // The finish handler holds the delegate and not this screen, so the group page is refreshed even
  // if this settings screen has gone by the time editing ends.
  std::weak_ptr<ChatSetDelegate> delegate = csDelegate;
  pushGroupScreen(
      KRScreenFactories::kGroupEdit,
      [delegate] {
        if (auto d = delegate.lock()) d->refreshGroupHomePageInfo();
      },
      true);
}

void SingleChatSetNvc::managerTeamAction() {
  auto nav = navigationController();
  if (!nav || !curGroupInfo) return;
  KRScreenFactories::TeamManagerArgs args;
  // The joined-groups entry is preferred, and curGroupInfo is used only when that list does not
  // have the group. The lookup falls back to groupID when the group carries no id of its own.
  auto joined = KRGroupsManager::shareInstance().getGroupInfoByGid(curGroupInfo->groupId().value_or(groupID));
  args.groupInfo = joined ? joined : curGroupInfo;
  // The first contact is taken as the user's own entry. With no contacts myRoleInfo stays unset
  // and the screen still opens.
  if (!groupContacts.empty() && groupContacts.front()) {
    if (auto member = std::dynamic_pointer_cast<KRGroupMemberInfo>(groupContacts.front())) {
      args.myRoleInfo = member;
    } else {
      // The entry is a plain user record, so a member record is built from its dictionary. The uid
      // is filled in only if the dictionary gave none, and the role is assigned last so that it
      // wins over whatever the dictionary set.
      auto mine = std::make_shared<KRGroupMemberInfo>();
      mine->setMemberInfoByDic(groupContacts.front()->userInfoByJsonDic);
      if (!mine->uid) mine->uid = groupContacts.front()->uid;
      mine->role = getMyTeamRole();
      args.myRoleInfo = mine;
    }
  }
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kTeamManager, args), true);
}

void SingleChatSetNvc::showGroupMember() { pushGroupScreen(KRScreenFactories::kGroupMembersMan); }

void SingleChatSetNvc::setChatBackgroundView() {
  auto nav = navigationController();
  if (!nav) return;
  auto chooser = std::make_shared<KRSetChatBackgroundViewController>();
  std::string peer = peerId();
  // A union's background is kept under its group chat's id, not the peer id used otherwise;
  // groupID stands in when the union has no chat id.
  if (bGroupSet && isUnionGroup() && curGroupInfo)
    peer = KRCommonUtils::GroupChatIdFromGroupId(curGroupInfo->groupChatId().value_or(groupID));
  chooser->setSetChatPeerID(peer);
  chooser->setBUnion(isUnionGroup());
  nav->pushViewController(chooser, true);
}

void SingleChatSetNvc::findChatMsgContentAction() {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::ChatArgs args;
  args.chatViewType = 3;  // the chat opens on its history search
  if (bGroupSet) {
    args.peerId = KRCommonUtils::GroupChatIdFromGroupId(groupID);
    args.peerName = groupName;
    // The avatar is a JSON value that need not be text, and get<std::string> throws on another
    // type, hence the check.
    if (curGroupInfo && curGroupInfo->avatar().is_string()) args.avatar = curGroupInfo->avatar().get<std::string>();
    args.groupInfo = curGroupInfo;
  } else {
    auto user = currentUserInfo();
    // A one-to-one chat cannot be opened without a uid, so nothing is pushed.
    if (!user || !user->uid) return;
    args.peerId = *user->uid;
    args.peerName = user->nickName();
    args.avatar = user->avatarId;
  }
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kChat, args), true);
}

// ---- Leaving ----

void SingleChatSetNvc::showDeleteAlert() {
  std::string message;
  // The order of the cases matters, as several can hold at once. A temporary group comes before
  // ownership, an owner is told the group will be dissolved even when it is a paid one, and a paid
  // union gets the membership warning and not the union one.
  if (bTempGroup)
    message = "退出并删除群聊，将不再接收此群聊消息";
  else if (isGroupOwner())
    message = getNewSettingText("解散此 并清空所有内容", "群组");
  else if (curGroupInfo && curGroupInfo->needPay == KRGroupInfo::kNeedPayVip)
    message = "退出群组后会员资格将同时取消，再次加入需重新付费";
  else if (isUnionGroup())
    message = "退出联盟后，您也将从相关的联盟群组中退出，是否确定退出该联盟?";
  else
    message = getNewSettingText("您确定退出此 吗?", "群组");
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  // Leaving starts only from this callback, after the question is put. The weak pointer covers a
  // screen closed while the question is still up.
  askThenRun(message, [weak] {
    if (auto s = weak.lock()) s->handleExitGroup();
  });
}

// One button serves several states. On a public account it toggles following, in a one-to-one chat
// it does nothing, and in a group it either joins or leaves.
void SingleChatSetNvc::deleteAndExit() {
  if (isPublicAccount()) {
    followAction();
    return;
  }
  if (!bGroupSet) return;
  // A visitor has nothing to leave, so the button joins: through the purchase screen for a paid
  // group, by application otherwise. A temporary group skips this and goes on to the leave
  // question.
  if (bVisitor() && !bTempGroup) {
    if (curGroupInfo && curGroupInfo->needPay == KRGroupInfo::kNeedPayVip)
      navi2PurchaseVc();
    else
      applyJoinAction();
    return;
  }
  showDeleteAlert();
}

// Returns to the message list, telling backToMessages whether this was a group's settings;
// autoPopViewCotroller below goes back a single screen. Both do nothing once the screen is out of
// its navigation controller.
void SingleChatSetNvc::backToMsgMain() {
  if (auto nav = navigationController()) backToMessages(*nav, bGroupSet);
}

void SingleChatSetNvc::autoPopViewCotroller() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace parlix
