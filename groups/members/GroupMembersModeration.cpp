// The member list's moderation: the per-member sheet (administrator role,
// special attention, removal) and the special-attention list.

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineCore.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRGroupsManager.h"
#include "Utils/Common/KREngineRequests.h"
#include "groups/members/GroupMembersManViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/AlertView.h"

namespace parlix {

namespace group_members_moderation {

using Reply = std::optional<nlohmann::json>;

// Cuts a comma-separated list and drops empty pieces, so "a,,b" gives a and b, and an empty text
// gives nothing. A missing comma is clamped to the text's length, which makes the rest the last
// piece. For "a,b" the pieces end at 1 and 3, and start becomes 4, past the size of 3, which ends
// the loop.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace group_members_moderation

// Decides which entries a sheet has and in what order. Positions vary with the case: a viewer with
// role 4 outside a union gets role, attention and removal at 0, 1 and 2, while a viewer with
// another role in a union gets only removal, at 0. Callers must therefore go by the operation and
// not by a fixed index.
std::vector<GroupMembersManViewController::SheetItem> GroupMembersManViewController::memberSheetItems(
    int32_t viewerRole, int32_t memberRole, bool isUnion, bool attended) {
  std::vector<SheetItem> items;
  if (viewerRole == 4)
    items.push_back({std::string(memberRole == 3 ? kUnsetManager : kSetManager), MemberOperation::ManageRole});
  if (!isUnion) items.push_back({std::string(attended ? kUnattend : kAttend), MemberOperation::Attention});
  items.push_back({std::string(kRemove), MemberOperation::Kick});
  return items;
}

void GroupMembersManViewController::groupMembersActionClickSel(GroupMemberCell& cell) {
  if (cell.memberInfo()) memberManageActionSheet(cell.memberInfo());
}

// Builds the sheet for one member. The handler keeps the member but only a weak reference to the
// controller, so a choice made after the screen has gone does nothing.
void GroupMembersManViewController::memberManageActionSheet(const Member& member) {
  if (!member || !groupInfo_) return;
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  auto sheet = KRActionSheet::make(std::string(), [weak, member](int index) {
    if (auto self = weak.lock()) self->doActionSheetSelectorWithButtonIndex(index, member);
  });
  // This list runs parallel to the sheet's buttons: entry i is the operation of button i. It is
  // rebuilt for each sheet, and both must be filled in the same order.
  actionSheetIndexSel_.clear();
  for (const auto& item : memberSheetItems(groupInfo_->role(), member->role, isUnion(),
                                           isMyAttentionUser(member->uid.value_or("")))) {
    sheet->addButtonWithTitle(item.title);
    actionSheetIndexSel_.push_back(item.operation);
  }
  // Cancel comes last and gets no operation. With three entries its index is 3, equal to the size
  // of actionSheetIndexSel_, so the range check in doActionSheetSelectorWithButtonIndex ignores
  // it.
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancel)));
  sheet->showInWindow();
}

void GroupMembersManViewController::doActionSheetSelectorWithButtonIndex(int index, const Member& member) {
  if (index < 0 || size_t(index) >= actionSheetIndexSel_.size() || !member) return;
  switch (actionSheetIndexSel_[size_t(index)]) {
    case MemberOperation::ManageRole:
      memberManageAction(member);
      break;
    case MemberOperation::Attention:
      payAttentionAction(member);
      break;
    // Removal is the only operation that asks first. Button 1 is the confirmation, and any other
    // answer leaves the member in place.
    case MemberOperation::Kick: {
      std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
      auto ask = ui::AlertView::make("", std::string(kRemoveQuestion), std::string(kCancel), {"确定"});
      ask->showWithHandler([weak, member](ui::AlertView&, int button) {
        if (auto self = weak.lock(); self && button == 1) self->kickMemberAction(member);
      });
      break;
    }
  }
}

void GroupMembersManViewController::memberManageAction(const Member& member) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !member || !member->uid) return;
  // Fixed before the request goes out, because the reply handler may change member->role and still
  // needs to know which way the change went.
  const bool dismissing = member->role == 3;
  const std::string gid = groupInfo_->groupId().value_or("");
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  sendEngineRequest(
      *engine,
      [weak, member, dismissing](const group_members_moderation::Reply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // Failure has two stages: no reply or an error in it shows the error, while a reply
        // without an error whose result is not true shows a tip naming the failed action.
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        if (!resultIsTrue(reply)) {
          utils::KRUIUtils::showWarningTip(dismissing ? "取消管理员失败" : "设置管理员失败", self->view());
          return;
        }
        if (self->isUnion()) {
          // The record moves between the managers and the union's members.
          member->role = dismissing ? 1 : 3;
          // In a union the managers are section 1. With fewer sections both names refer to
          // unionGroupMembers, and the record only changes its place within it.
          auto& managers = self->members.size() >= 2 ? self->members[1] : self->unionGroupMembers;
          auto& from = dismissing ? managers : self->unionGroupMembers;
          auto& to = dismissing ? self->unionGroupMembers : managers;
          from.erase(std::remove(from.begin(), from.end(), member), from.end());
          // A dismissed manager goes to the front of the members, and a new one to the end of the
          // managers.
          to.insert(dismissing ? to.begin() : to.end(), member);
        }
        self->loadMembers();
        if (auto d = self->delegate.lock()) d->refreshGroupHomePageMembers();
        utils::KRUIUtils::showCommonTipWithHook(kDone, self->view());
      },
      [&](int32_t tag, base::Error* error) {
        // This lambda captures locals by reference, so it has to run before the method returns.
        // The reply handler runs later and therefore holds copies.
        return engine->groupuserSetRoleWithGroupId(gid, *member->uid, dismissing ? 1 : 3, tag, error);
      },
      "set-role request");
}

// Switches special attention on or off for one member. The new list is worked out before sending
// but takes effect only in the reply, so a failed request leaves attentionUids as it was.
void GroupMembersManViewController::payAttentionAction(const Member& member) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !member || !member->uid) return;
  const std::string uid = *member->uid;
  const bool attended = isMyAttentionUser(uid);
  std::vector<std::string> updated = attentionUids;
  if (attended) {
    updated.erase(std::remove(updated.begin(), updated.end(), uid), updated.end());
  } else {
    updated.push_back(uid);
  }
  const std::string gid = groupInfo_->groupId().value_or("");
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  sendEngineRequest(
      *engine,
      [weak, attended, updated, gid](const group_members_moderation::Reply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          // The local error text is preferred, then the one in the reply; if both are empty
          // nothing is shown.
          std::string text = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or("");
          if (text.empty()) text = KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("");
          if (!text.empty()) utils::KRUIUtils::showWarningTip(text, self->view());
          return;
        }
        if (!resultIsTrue(reply)) {
          utils::KRUIUtils::showWarningTip("关注操作失败", self->view());
          return;
        }
        utils::KRUIUtils::showCommonTip(attended ? "取消关注成功" : "添加关注成功", self->view());
        self->attentionUids = updated;
        // Joins the uids in the form that split reads back: 20063 and 20065 become "20063,20065".
        std::string joined;
        for (const auto& u : updated) {
          if (u.empty()) continue;
          if (!joined.empty()) joined += ",";
          joined += u;
        }
        // Stored for the next controller opened on this group, which reads it in
        // getAttentionInGroups.
        KRGroupsManager::shareInstance().setAttentionsByGroupId(gid, KRGroupsManager::Text(joined));
      },
      [&](int32_t tag, base::Error* error) {
        // The first list holds uids to add and the second uids to remove, so one of them is empty
        // on every call.
        return engine->updateGroupAttentionListMembersWithGroupId(
            gid, attended ? std::vector<std::string>() : std::vector<std::string>{uid},
            attended ? std::vector<std::string>{uid} : std::vector<std::string>(), tag, error);
      },
      "attention request");
}

void GroupMembersManViewController::kickMemberAction(const Member& member) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !member || !member->uid) return;
  const std::string gid = groupInfo_->groupId().value_or("");
  const std::vector<std::string> uids = {*member->uid};
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  sendEngineRequest(
      *engine,
      [weak, member](const group_members_moderation::Reply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        // The member may be in the union's list or in any section, so all of them are searched,
        // and the same pass counts who is left. With two managers and four others, removing one of
        // the others gives 2 + 3 = 5.
        auto drop = [&](Section& section) { section.erase(std::remove(section.begin(), section.end(), member), section.end()); };
        drop(self->unionGroupMembers);
        size_t count = self->unionGroupMembers.size();
        for (auto& section : self->members) {
          drop(section);
          count += section.size();
        }
        self->memberCount = int32_t(count);
        // The table and title are updated from the local lists first, so the row goes at once;
        // loadMembers follows.
        self->reloadTable();
        self->recountTitle();
        self->loadMembers();
        if (auto d = self->delegate.lock()) d->refreshGroupHomePageMembers();
      },
      [&](int32_t tag, base::Error* error) { return engine->groupuserKickWithGroupId(gid, uids, tag, error); },
      "removal request");
}

// Uses the string kept by KRGroupsManager if there is one, without a request. Otherwise it asks
// the service for the signed-in user's list in this group and stores the answer there.
void GroupMembersManViewController::getAttentionInGroups() {
  if (!groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  if (auto stored = KRGroupsManager::shareInstance().getAttentionsByGroupId(gid)) {
    setAttentionStringUids(stored);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const std::string me = engine->uid();
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  sendEngineRequest(
      *engine,
      [weak, gid](const group_members_moderation::Reply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showAlertWithMsg(
              KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("请检查网络连接是否正常"));
          return;
        }
        auto& groups = KRGroupsManager::shareInstance();
        groups.setAttentionsByGroupId(gid, base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles"));
        // The list may have been filled by a change made while this request was under way, and
        // such a list is kept. The reply is read back through the manager to get it as a string.
        if (self->attentionUids.empty()) self->setAttentionStringUids(groups.getAttentionsByGroupId(gid));
      },
      [&](int32_t tag, base::Error* error) {
        return engine->getGroupAttentionListMembersWithGroupId(gid, me, tag, error);
      },
      "attention list request");
}

// Replaces the whole list; no value clears it.
void GroupMembersManViewController::setAttentionStringUids(const std::optional<std::string>& uids) {
  std::vector<std::string> parsed = uids ? group_members_moderation::split(*uids) : std::vector<std::string>();
  if (parsed != attentionUids) attentionUids = std::move(parsed);
}

// An empty uid is never attended. memberManageActionSheet passes one for a member without a uid.
bool GroupMembersManViewController::isMyAttentionUser(const std::string& uid) const {
  return !uid.empty() && std::find(attentionUids.begin(), attentionUids.end(), uid) != attentionUids.end();
}

}  // namespace parlix
