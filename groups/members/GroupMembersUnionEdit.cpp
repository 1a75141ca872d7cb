// The member list of a union: its members across its groups a page at a
// time, and the owner's edit mode with its bottom bar (appoint managers
// through the union member picker, dismiss, remove or mute the ticked ones).

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineCore.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "groups/members/GroupMembersManViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace group_members_union_edit {

using Reply = std::optional<nlohmann::json>;
using Member = GroupMembersManViewController::Member;
using Section = GroupMembersManViewController::Section;

// Loads and edits the lists behind the member table. A page request ends in a parse method that
// replaces or extends the list, stores the next cursor and decides whether the "more" footer
// stays; the footer's tap sends the next request from that cursor, and the search repeats this
// with its own list and cursor. In edit mode ticks gather in selectedMembers, and a bar action
// copies them, sends their uids and changes the lists once a good reply is in. Reply handlers hold
// the screen weakly, so a late answer does not keep it alive.
std::vector<std::string> uidsOf(const Section& members) {
  std::vector<std::string> uids;
  // Records without a uid are skipped, so the result can be shorter than the section and must not
  // be matched to it by index.
  for (const auto& m : members)
    if (m && m->uid) uids.push_back(*m->uid);
  return uids;
}

// The nicknames joined by single spaces; members without one are left out.
std::string namesOf(const Section& members) {
  std::string names;
  for (const auto& m : members) {
    auto name = m ? m->nickName() : std::nullopt;
    if (!name || name->empty()) continue;
    if (!names.empty()) names += " ";
    names += *name;
  }
  return names;
}

// Compares the shared pointers, not the uids: a second record of the same person, as a fresh parse
// creates, is not dropped. Callers pass the ticked records themselves, which are the objects the
// lists hold.
void dropFrom(Section& section, const Section& gone) {
  section.erase(std::remove_if(section.begin(), section.end(),
                               [&](const Member& m) { return std::find(gone.begin(), gone.end(), m) != gone.end(); }),
                section.end());
}

// The HUD of a bar action on the ticked members; with none ticked, a short
// hint instead and null.
std::shared_ptr<ui::ProgressHUD> startBarAction(const ui::ViewPtr& view, const Section& ticked,
                                                const std::string& details) {
  auto hud = ui::ProgressHUD::showHUDAddedTo(view, true);
  if (ticked.empty()) {
    hud->setMode(ui::ProgressHUDMode::Text);
    hud->setLabelText(std::string(GroupMembersManViewController::kNothingChosen));
    hud->hide(true, 0.7);
    return nullptr;
  }
  // This HUD has no timer, unlike the hint above, so the caller has to hide it when the reply
  // arrives.
  hud->setDetailsLabelText(details);
  return hud;
}

}  // namespace group_members_union_edit

// Tells whether a tap ticks the row, with 3 for a manager and 4 for the owner. An owner (4) in
// edit mode ticks a manager (3), but a manager viewing another manager is turned away by the first
// test, and neither the owner's row, one's own nor a union member's row can be ticked.
bool GroupMembersManViewController::tapSelects(bool editMode, int32_t viewerRole, int32_t memberRole, bool ownRecord,
                                               bool unionMemberRow) {
  if (viewerRole == 3 && memberRole == 3) return false;
  if (unionMemberRow || !editMode || memberRole == 4 || ownRecord) return false;
  return true;
}

// ---- The union's members ----

void GroupMembersManViewController::loadUnionMembers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  // The stored reply is shown first so that the table need not wait for the service. The lambda
  // starting the request captures locals by reference, so it has to run before this method
  // returns.
  readStoredEngineReply(
      *engine,
      [&](int32_t tag, base::Error* e) {
        return engine->unionGroupuserListWithGroupId(gid, int32_t(nextCursor), kUnionPageSize, tag, e);
      },
      [weak](const group_members_union_edit::Reply& cached) {
        if (auto self = weak.lock()) self->parseUnionMemberPage(cached, true, false);
      });
  // Parsing the stored reply leaves nextCursor alone, so the request asks for the same page that
  // was just read from storage.
  const int32_t page = int32_t(nextCursor);
  sendEngineRequest(
      *engine,
      [weak](const group_members_union_edit::Reply& reply) {
        if (auto self = weak.lock()) self->parseUnionMemberPage(reply, false, false);
      },
      [&](int32_t tag, base::Error* e) { return engine->unionGroupuserListWithGroupId(gid, page, kUnionPageSize, tag, e); },
      "union member list request");
}

void GroupMembersManViewController::parseUnionMemberPage(const group_members_union_edit::Reply& reply, bool isCache, bool append) {
  // A failure is told according to its source: a missing stored page is silent because the request
  // still follows, a failed further page gets a tip, and a failed first page goes to
  // alertFailedLoad. In each case the list and the cursor stay untouched, so the same page can be
  // asked for again.
  if (!isGoodReply(reply)) {
    if (isCache) return;
    if (append) {
      utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    } else {
      alertFailedLoad(reply);
    }
    return;
  }
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  group_members_union_edit::Section page;
  for (const auto& entry : base::json::arrayForKey(result, "users")) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    page.push_back(member);
  }
  if (append) {
    unionGroupMembers.insert(unionGroupMembers.end(), page.begin(), page.end());
  } else {
    // A first page replaces the list, which is how the service's answer takes the place of the
    // stored one instead of doubling it.
    unionGroupMembers = std::move(page);
  }
  // Only an answer from the service moves the cursor. A reply without next_cursor yields -1, which
  // ends the paging.
  if (!isCache) {
    nextCursor = base::json::intForKey(result, "next_cursor", -1);
    refreshMoreFooter();
  }
  reloadTable();
}

// Decides from the cursor and the length of the whole list, not of the last page. By the same rule
// in the search, 20 listed with cursor 2 keeps the footer, while 19 with cursor 2 or 20 with
// cursor -1 drops it.
void GroupMembersManViewController::refreshMoreFooter() {
  if (!tableView) return;
  if (!showsMoreFooter(nextCursor, unionGroupMembers.size())) {
    tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
    return;
  }
  // The button is built once and reused. Its handler holds the screen weakly because the screen
  // owns the button, and a strong capture would keep both alive.
  if (!moreBtn) {
    std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
    moreBtn = moreButton(tableView->bounds().width(), [weak](ui::Control& sender) {
      if (auto s = weak.lock()) s->loadMoreAction(&sender);
    });
  }
  // Undoes the disabling done by loadMoreAction when the button serves for another page.
  moreBtn->setEnabled(true);
  tableView->setTableFooterView(moreBtn);
}

void GroupMembersManViewController::loadMoreAction(ui::Control*) {
  // Disabled while a page is on its way, so a second tap cannot ask for the same cursor and append
  // the page twice.
  if (moreBtn) moreBtn->setEnabled(false);
  // Both -1 and 0 mean that there is no further page; the footer goes and nothing is sent.
  if (nextCursor == -1 || nextCursor == 0) {
    if (tableView) tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  const int32_t page = int32_t(nextCursor);
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  sendEngineRequest(
      *engine,
      [weak](const group_members_union_edit::Reply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // Enabled before parsing, because a failed reply makes the parse return before it reaches
        // refreshMoreFooter, and the button would stay dead.
        if (self->moreBtn) self->moreBtn->setEnabled(true);
        self->parseUnionMemberPage(reply, false, true);
      },
      [&](int32_t tag, base::Error* e) { return engine->unionGroupuserListWithGroupId(gid, page, kUnionPageSize, tag, e); },
      "union member page request");
}

void GroupMembersManViewController::doUnionSearchAction() {
  // The old results go before the checks below, so an empty search text also leaves an empty
  // table.
  searchGroups.clear();
  if (searchTableView) searchTableView->reloadData();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (searchContent.empty() || !engine || !groupInfo_ || !groupInfo_->groupId()) return;
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud->setLabelText(std::string(kSearching));
  const std::string key = searchContent;
  // Limits the search to this union: for a group id of 123 the filter reads "gid:123".
  const std::string filter = "gid:" + *groupInfo_->groupId();
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  std::weak_ptr<ui::ProgressHUD> weakHud = hud;
  sendEngineRequest(
      *engine,
      [weak, weakHud](const group_members_union_edit::Reply& reply) {
        // Hidden before the screen is looked at and whatever the reply holds, so a failed search
        // does not leave the HUD up.
        if (auto h = weakHud.lock()) h->hide(true);
        if (auto self = weak.lock()) self->parseUnionSearchPage(reply, false);
      },
      [&](int32_t tag, base::Error*) {
        // A new search starts at page 1; later pages take their number from searchNextCursor.
        return engine->searchDataWithType("union_user", key, 1, kUnionPageSize, filter, tag);
      },
      "union member search");
}

void GroupMembersManViewController::parseUnionSearchPage(const group_members_union_edit::Reply& reply, bool append) {
  // Comes before the reply is judged, so the footer can be tapped again after a failed page too.
  if (searchMoreBtn) searchMoreBtn->setEnabled(true);
  if (!isGoodReply(reply)) {
    // A failed first search shows nothing more; a failed further page says why.
    if (append) utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  // A field cleared meanwhile keeps its empty results.
  if (!searchContent.empty()) {
    const nlohmann::json result = base::json::dictForKey(*reply, "result");
    // Cleared again although the search already did so: when two first-page searches are under
    // way, the later answer replaces the earlier one instead of adding to it.
    if (!append) searchGroups.clear();
    for (const auto& entry : base::json::arrayForKey(result, "result")) {
      if (!entry.is_object()) continue;
      auto member = std::make_shared<KRGroupMemberInfo>();
      member->setMemberInfoByDic(entry);
      searchGroups.push_back(member);
    }
    // The search spells its cursor nextCursor and lists its people under an inner "result", unlike
    // the member pages with next_cursor and "users".
    searchNextCursor = base::json::intForKey(result, "nextCursor", -1);
    // Judged by the whole list, so an empty further page does not bring up the hint over results
    // already shown.
    if (noResultTipLabel) noResultTipLabel->setHidden(!searchGroups.empty());
    if (searchTableView) {
      // For 25 matches the first page lists 20 with cursor 2 and keeps the footer; the second
      // brings the list to 25 with cursor -1 and removes it.
      if (showsMoreFooter(searchNextCursor, searchGroups.size())) {
        if (!searchMoreBtn) {
          std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
          searchMoreBtn = moreButton(searchTableView->bounds().width(), [weak](ui::Control& sender) {
            if (auto s = weak.lock()) s->loadMoreSearchAction(&sender);
          });
        }
        searchTableView->setTableFooterView(searchMoreBtn);
      } else {
        searchTableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
      }
    }
  }
  if (searchTableView) searchTableView->reloadData();
}

void GroupMembersManViewController::loadMoreSearchAction(ui::Control*) {
  // Stays disabled until parseUnionSearchPage sees the reply, so one further page is requested at
  // a time.
  if (searchMoreBtn) searchMoreBtn->setEnabled(false);
  if (searchNextCursor == -1 || searchNextCursor == 0) {
    if (searchTableView) searchTableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (searchContent.empty() || !engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string key = searchContent;
  const std::string filter = "gid:" + *groupInfo_->groupId();
  const int32_t page = int32_t(searchNextCursor);
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  sendEngineRequest(
      *engine,
      [weak](const group_members_union_edit::Reply& reply) {
        if (auto self = weak.lock()) self->parseUnionSearchPage(reply, true);
      },
      [&](int32_t tag, base::Error*) {
        return engine->searchDataWithType("union_user", key, page, kUnionPageSize, filter, tag);
      },
      "union member search page");
}

// ---- Edit mode ----

void GroupMembersManViewController::toolBarRightAction(ui::Control* sender) {
  // In a plain group the same title bar button sorts. In a union it flips the edit mode rather
  // than setting it, so setManagerFinish and the removal reply, which call it to leave, count on
  // the mode being on.
  if (!isUnion()) {
    sortAction(sender);
    return;
  }
  bEditMode = !bEditMode;
  // Emptied on the way in and on the way out, so ticks from an earlier round cannot end up in a
  // later request.
  selectedMembers.clear();
  refreshBottomNavView(bEditMode);
  if (titleNavBarRightBtn) titleNavBarRightBtn->setTitle(std::string(bEditMode ? kDone : kManage));
  reloadTable();
}

void GroupMembersManViewController::refreshBottomNavView(bool show) {
  auto root = view();
  if (!root || !tableView) return;
  // The table keeps its top and gives up height to the bar. With a root 640 high and the table at
  // y 40, `full` is 600: the table gets 600 without the bar and 600 minus kBottomBarHeight with
  // it, so its last rows are not covered.
  const double top = tableView->frame().y();
  const double full = root->bounds().height() - top;
  if (!show) {
    // The bar is only taken off the screen; the object is kept for the next time the mode is
    // entered.
    if (bottomNavView) bottomNavView->removeFromSuperview();
    tableView->setFrame(ui::Rect(0, top, root->bounds().width(), full));
    return;
  }
  // Built on first use only, so the third button's title, mute for needPay 1 and remove otherwise,
  // is settled at that moment.
  if (!bottomNavView) {
    const double width = root->bounds().width();
    bottomNavView = std::make_shared<ui::View>(ui::Rect(0, 0, width, kBottomBarHeight));
    bottomNavView->setBackgroundColor(ui::Color::rgb255(247, 247, 247));
    auto line = std::make_shared<ui::View>(ui::Rect(0, 0, width, 0.5));
    line->setBackgroundColor(ui::Color::rgb255(210, 210, 210));
    bottomNavView->addSubview(line);
    std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
    using Method = void (GroupMembersManViewController::*)(ui::Control*);
    const bool vip = groupInfo_ && groupInfo_->needPay == 1;
    const std::pair<std::string_view, Method> buttons[] = {
        {kAppointManagers, &GroupMembersManViewController::setAsGroupManagerAction},
        {kDismissManagers, &GroupMembersManViewController::removeManagerRoleAction},
        {vip ? kMute : kRemove, &GroupMembersManViewController::kickMembersAction}};
    const double each = width / 3;
    for (size_t i = 0; i < 3; ++i) {
      // Three equal columns: at a width of 300 they start at 0, 100 and 200. The half point at the
      // top leaves the separator line uncovered.
      auto button = std::make_shared<ui::Button>(ui::Rect(each * double(i), 0.5, each, kBottomBarHeight - 0.5));
      button->setTitle(std::string(buttons[i].first));
      button->setTitleColor(i == 2 ? ui::Color::rgb255(230, 70, 60) : ui::Color::rgb255(15, 157, 244));
      // The method pointer is copied into the handler because the `buttons` array is gone once
      // this function returns.
      button->addTarget(self(), [weak, method = buttons[i].second](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) ((*s).*method)(&sender);
      }, ui::ControlEvent::TouchUpInside);
      bottomNavView->addSubview(button);
      if (i == 2) kickBtn = button;
    }
  }
  // Set on each showing, not just at creation, so a reused bar follows the root's current size.
  bottomNavView->setFrame(ui::Rect(0, root->bounds().height() - kBottomBarHeight, root->bounds().width(), kBottomBarHeight));
  if (!bottomNavView->superview()) root->addSubview(bottomNavView);
  tableView->setFrame(ui::Rect(0, top, root->bounds().width(), full - kBottomBarHeight));
}

// Ticks are kept in the order they were made and matched by pointer, so a second tap on the same
// record removes it.
void GroupMembersManViewController::toggleSelected(const group_members_union_edit::Member& member) {
  auto it = std::find(selectedMembers.begin(), selectedMembers.end(), member);
  if (it == selectedMembers.end()) {
    selectedMembers.push_back(member);
  } else {
    selectedMembers.erase(it);
  }
  reloadTable();
}

// Ignores the ticked rows: the picker makes its own choice. It gets this screen as a weak
// delegate, and the chosen members come back through setManagerFinish.
void GroupMembersManViewController::setAsGroupManagerAction(ui::Control*) {
  auto nav = navigationController();
  if (!nav || !groupInfo_) return;
  KRScreenFactories::UnionMemberSearchArgs args;
  args.groupInfo = groupInfo_;
  args.delegate = std::weak_ptr<UnionMemberSearchDelegate>(sharedAs<GroupMembersManViewController>());
  args.myRole = myRole;
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kUnionMemberSearch, args))
    nav->pushViewController(screen, true);
}

void GroupMembersManViewController::setManagerFinish(const group_members_union_edit::Section& appointed) {
  // Leaves the edit mode the picker was opened from, which also clears the selection and takes the
  // bar away.
  toolBarRightAction(nullptr);
  // Section 0 holds the owner and section 1 the managers. Before both have been loaded there is
  // nowhere to put the appointed, and the lists stay as they are.
  if (members.size() >= 2) {
    auto& managers = members[1];
    for (const auto& m : appointed)
      if (m && std::find(managers.begin(), managers.end(), m) == managers.end()) managers.push_back(m);
    std::stable_sort(managers.begin(), managers.end(),
                     [](const group_members_union_edit::Member& a, const group_members_union_edit::Member& b) { return a->compareByRoleAndNickname(*b) < 0; });
    // The union's members are matched by uid here, since they may be other objects than the
    // picker's records. The uids are taken from the whole manager section, so an earlier manager
    // still listed below is removed along with the new ones.
    std::vector<std::string> managerUids = group_members_union_edit::uidsOf(managers);
    unionGroupMembers.erase(std::remove_if(unionGroupMembers.begin(), unionGroupMembers.end(),
                                           [&](const group_members_union_edit::Member& m) {
                                             return m && m->uid &&
                                                    std::find(managerUids.begin(), managerUids.end(), *m->uid) !=
                                                        managerUids.end();
                                           }),
                            unionGroupMembers.end());
  }
  reloadTable();
}

void GroupMembersManViewController::removeManagerRoleAction(ui::Control*) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  std::string details(kDismissingFormat);
  // The two characters "%@" give way to the names. The format has to contain them: otherwise find
  // returns npos and replace throws.
  details.replace(details.find("%@"), 2, group_members_union_edit::namesOf(selectedMembers));
  auto hud = group_members_union_edit::startBarAction(view(), selectedMembers, details);
  if (!hud) return;
  const std::string gid = *groupInfo_->groupId();
  // A copy, so ticks changed while the request is under way do not alter which members the reply
  // is applied to.
  const group_members_union_edit::Section chosen = selectedMembers;
  const std::vector<std::string> uids = group_members_union_edit::uidsOf(chosen);
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  std::weak_ptr<ui::ProgressHUD> weakHud = hud;
  sendEngineRequest(
      *engine,
      [weak, weakHud, chosen](const group_members_union_edit::Reply& reply) {
        if (auto h = weakHud.lock()) h->hide(true);
        auto self = weak.lock();
        // A reply after the screen left its navigation stack changes nothing.
        if (!self || !self->navigationController()) return;
        if (!isGoodReply(reply)) {
          // The error is shown only while this screen is on top, so it does not appear for a
          // screen covered by another.
          if (self->navigationController()->topViewController() == self)
            utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        // A reply can be good and still carry a result that is not true; nothing has changed then,
        // and the lists stay as they are.
        if (!resultIsTrue(reply)) {
          utils::KRUIUtils::showWarningTip("取消管理员失败", self->view());
          return;
        }
        // The records are shared by the lists, so the new role is seen wherever one is held. It is
        // set before they move to the members below.
        for (const auto& m : chosen) m->role = 1;
        if (self->isUnion()) {
          for (auto& section : self->members) group_members_union_edit::dropFrom(section, chosen);
          // Puts the dismissed at the top of the union's members, skipping those listed there by
          // uid already. Dismissing 小林 above Bob and 张伟 gives 小林, Bob, 张伟.
          std::vector<std::string> listed = group_members_union_edit::uidsOf(self->unionGroupMembers);
          group_members_union_edit::Section moved;
          for (const auto& m : chosen)
            if (m->uid && std::find(listed.begin(), listed.end(), *m->uid) == listed.end()) moved.push_back(m);
          self->unionGroupMembers.insert(self->unionGroupMembers.begin(), moved.begin(), moved.end());
        }
        self->reloadTable();
        self->loadMembers();
        if (auto d = self->delegate.lock()) d->groupMembersManRoleChangedMembers(chosen, self->listedMemberCount());
        utils::KRUIUtils::showCommonTipWithHook(kDone, self->view());
        // Only the ticks are cleared; the edit mode stays on, so another manager can be dismissed
        // straight away.
        self->selectedMembers.clear();
        self->reloadTable();
      },
      [&](int32_t tag, base::Error* e) { return engine->groupuserSetRoleWithGroupId(gid, uids, 1, tag, e); },
      "dismissal request");
}

void GroupMembersManViewController::kickMembersAction(ui::Control*) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  auto hud = group_members_union_edit::startBarAction(view(), selectedMembers, group_members_union_edit::namesOf(selectedMembers));
  if (!hud) return;
  const std::string gid = *groupInfo_->groupId();
  const group_members_union_edit::Section chosen = selectedMembers;
  const std::vector<std::string> uids = group_members_union_edit::uidsOf(chosen);
  // Read once and used for both the request and its reply, so the lists are updated for the action
  // that was really sent.
  const bool mute = groupInfo_->needPay == 1;
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  std::weak_ptr<ui::ProgressHUD> weakHud = hud;
  sendEngineRequest(
      *engine,
      [weak, weakHud, chosen, mute](const group_members_union_edit::Reply& reply) {
        if (auto h = weakHud.lock()) h->hide(true);
        auto self = weak.lock();
        if (!self || !self->navigationController()) return;
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        utils::KRUIUtils::showCommonTipWithHook(kDone, self->view());
        // Muting leaves the person in the group, so the lists change only for a removal. Both the
        // sections and the union's members are searched, as a ticked record may sit in either.
        if (!mute) {
          for (auto& section : self->members) group_members_union_edit::dropFrom(section, chosen);
          group_members_union_edit::dropFrom(self->unionGroupMembers, chosen);
          // The title is recounted after the records are dropped, and the delegate then receives
          // the count without them.
          self->recountTitle();
          if (auto d = self->delegate.lock()) d->groupMembersManDeletedMembers(chosen, self->listedMemberCount());
        }
        // Leaving the edit mode empties the selection and reloads.
        self->toolBarRightAction(nullptr);
      },
      [&](int32_t tag, base::Error* e) {
        // The same uids go to either call; muting and removing differ only in the engine method.
        return mute ? engine->groupuserSetGagWithGroupId(gid, uids, tag, e)
                    : engine->groupuserKickWithGroupId(gid, uids, tag, e);
      },
      mute ? "mute request" : "removal request");
}

}  // namespace parlix
