/*
 * Shows a group's members in a watched and an unwatched section, lets the user tick them, and
 * sends the resulting additions and removals in one request. Loading runs in a chain: the watched
 * uids come first, then a stored member list is shown if there is one, then the live list replaces
 * it, and both lists pass through buildMembers. Each tap goes through toggle, which keeps the
 * ticks and the two pending lists in step, and saving folds those lists back into the watched set
 * before the screen closes. Search lays an overlay over the same members, so a tick made there is
 * the same tick in the main table. The group info must be set before the view loads, because an
 * empty group id stops every request.
 */
#include "groups/attention/SetAttentionViewController.h"

#include <algorithm>

#include "Engine/Common/PinyinUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineCore.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/ContactIndex.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "Utils/Groups/GroupMemberPages.h"
#include "Utils/KRSearchBar.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {
namespace set_attention_view_controller {

// Keeps insertion order and leaves a uid that is already there in its place, so the lists behave
// as ordered sets. The scan is linear.
void addOnce(std::vector<std::string>& list, const std::string& uid) {
  if (std::find(list.begin(), list.end(), uid) == list.end()) list.push_back(uid);
}

// Removing a uid that is not in the list does nothing, so callers need not check first.
void erase(std::vector<std::string>& list, const std::string& uid) { std::erase(list, uid); }

bool holds(const std::vector<std::string>& list, const std::string& uid) {
  return std::find(list.begin(), list.end(), uid) != list.end();
}

// A watched-list entry's "uid" as text; the service may send a number.
std::string uidText(const nlohmann::json& entry) {
  // A non-object entry or one without a "uid" yields empty text, which buildMembers drops.
  const nlohmann::json* uid = entry.is_object() ? base::json::find(entry, "uid") : nullptr;
  if (!uid) return {};
  if (uid->is_string()) return uid->get<std::string>();
  if (uid->is_number_integer()) return std::to_string(uid->get<int64_t>());
  if (uid->is_number_unsigned()) return std::to_string(uid->get<uint64_t>());
  return {};
}

// All three requests share one indicator, so each reply stops it before anything else and a
// follow-up request starts it again.
void startIndicator(const std::shared_ptr<ui::ActivityIndicator>& indicator, bool on) {
  if (!indicator) return;
  if (on) indicator->startAnimating();
  else indicator->stopAnimating();
}

}  // namespace set_attention_view_controller

namespace sav = set_attention_view_controller;

// The constructor is private, which keeps std::make_shared out and makes this the way to get an
// instance. The screen must be held by a shared_ptr, since its callbacks and delegates are built
// from sharedAs.
std::shared_ptr<SetAttentionViewController> SetAttentionViewController::make() {
  return std::shared_ptr<SetAttentionViewController>(new SetAttentionViewController());
}

// The codes match those setAttentionAction computes. The returned view points at a static
// constant, so it stays valid without a copy.
std::optional<std::string_view> SetAttentionViewController::notceStr(int code) {
  switch (code) {
    case 0:
      return kNothingChosen;
    case 1:
      return kBothDone;
    case 2:
      return kAddedDone;
    case 3:
      return kRemovedDone;
    default:
      return std::nullopt;
  }
}

// Gives empty text both when no group is set and when the group has no id, so callers need a
// single check.
std::string SetAttentionViewController::groupId() const {
  return groupInfo_ && groupInfo_->groupId() ? *groupInfo_->groupId() : std::string();
}

// Decides in textDidChange whether each keystroke runs a search. A missing group counts as not a
// union.
bool SetAttentionViewController::isUnionGroup() const { return groupInfo_ && groupInfo_->cat2 == 1; }

bool SetAttentionViewController::isTicked(const std::string& uid) const { return sav::holds(selectedMembers, uid); }

void SetAttentionViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(true);
  auto root = view();
  const double width = root->bounds().width();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  // The button handlers and request callbacks hold the screen weakly. The screen owns the buttons,
  // so a strong reference in their handlers would form a cycle and keep it alive.
  std::weak_ptr<SetAttentionViewController> weak = sharedAs<SetAttentionViewController>();
  auto dataSource = std::weak_ptr<ui::TableViewDataSource>(sharedAs<SetAttentionViewController>());
  auto delegate = std::weak_ptr<ui::TableViewDelegate>(sharedAs<SetAttentionViewController>());
  auto barDelegate = std::weak_ptr<ui::SearchBarDelegate>(sharedAs<SetAttentionViewController>());

  // The table fills the space between the navigation bar and the save strip. With a root height of
  // 568 and a bar ending at 64, it gets 568 - 64 - 54 = 450.
  tableview = std::make_shared<ui::TableView>(ui::Rect(0, top, width, root->bounds().height() - top - kBottomHeight),
                                              ui::TableViewStyle::Plain);
  tableview->setDataSource(dataSource);
  tableview->setDelegate(delegate);
  tableview->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  headview = std::make_shared<ui::View>(ui::Rect(0, 0, width, 44));
  // This bar scrolls with the table and serves only as a way in: searchBarShouldBeginEditing
  // refuses it the focus and opens the overlay, whose own searchBar2 takes the text.
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, width, 44));
  searchBar->setPlaceholder("搜索");
  searchBar->setDelegate(barDelegate);
  headview->addSubview(searchBar);
  tableview->setTableHeaderView(headview);
  // Index 0 puts the table behind the views already in the root, such as the navigation bar.
  root->insertSubview(tableview, 0);

  bottomView = std::make_shared<ui::View>(ui::Rect(0, root->bounds().height() - kBottomHeight, width, kBottomHeight));
  bottomView->setBackgroundColor(ui::Color::rgb255(246, 246, 246));
  bottomView->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  setAttentionBtn = std::make_shared<ui::Button>(ui::Rect(10, 7, width - 20, 40));
  if (auto picture = ui::Image::named(std::string(kSaveBackground)))
    setAttentionBtn->setBackgroundImage(picture->stretchableImage(37, 19), ui::ControlState::Normal);
  setAttentionBtn->setTitle(std::string(kSaveButton));
  setAttentionBtn->setTitleColor(ui::Color::whiteColor());
  setAttentionBtn->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->setAttentionAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  bottomView->addSubview(setAttentionBtn);
  root->addSubview(bottomView);

  // The search overlay, added while searching.
  searchView = std::make_shared<ui::View>(tableview->frame());
  searchView->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  searchBar2 = std::make_shared<KRSearchBar>(ui::Rect(0, 0, width, 44));
  searchBar2->setPlaceholder("搜索");
  searchBar2->cancelButtonTitle = "取消";
  searchBar2->setDelegate(barDelegate);
  searchView->addSubview(searchBar2);
  // The mask and the result table share this area under the 44-high search bar. The table is added
  // after the mask and so lies above it when both are visible.
  const ui::Rect below(0, 44, width, searchView->bounds().height() - 44);
  searchMaskVew = std::make_shared<ui::Button>(below);
  searchMaskVew->setBackgroundColor(ui::Color::black());
  searchMaskVew->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  searchMaskVew->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        // A tap on the dimmed area ends the search only while no result table is showing.
        if (auto self = weak.lock(); self && self->searchTableView->isHidden()) self->cancleSearch(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  searchView->addSubview(searchMaskVew);
  searchTableView = std::make_shared<ui::TableView>(below, ui::TableViewStyle::Plain);
  searchTableView->setDataSource(dataSource);
  searchTableView->setDelegate(delegate);
  searchTableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  searchTableView->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  searchTableView->setContentInset(ui::EdgeInsets{0, 0, 20, 0});
  searchTableView->setHidden(true);
  searchView->addSubview(searchTableView);
  // The label sits 40 below the search bar, at y 84, and is added last so that it shows above the
  // result table.
  noResultTipLabel = std::make_shared<ui::Label>(ui::Rect(0, 44 + 40, width, 24));
  noResultTipLabel->setText(std::string(kNoResult));
  noResultTipLabel->setTextAlignment(ui::TextAlignment::Center);
  noResultTipLabel->setTextColor(ui::Color::white(0.6));
  noResultTipLabel->setHidden(true);
  searchView->addSubview(noResultTipLabel);

  // Only a live list sets loaded_, so a view that loads again after that does not restart the
  // request chain.
  if (!loaded_) getGroupAttentionMembers(true);
}

// ---- Loading ----

void SetAttentionViewController::getGroupAttentionMembers(bool load) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Passing false for load makes the call do nothing.
  if (!load || !engine || groupId().empty()) return;
  sav::startIndicator(loadingIndicator, true);
  const std::string gid = groupId();
  const std::string me = engine->uid();
  std::weak_ptr<SetAttentionViewController> weak = sharedAs<SetAttentionViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        sav::startIndicator(self->loadingIndicator, false);
        // On failure the chain ends here: no member list is requested, because without the watched
        // uids the members could not be split into sections.
        if (GroupMemberPages::alertFailedLoad(reply)) return;
        self->attentionUids = base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles");
        // A fresh watched set makes earlier pending changes meaningless, so they go before any
        // list is built. buildMembers resets payAttentionMembers itself.
        self->selectedNormolMember.clear();
        self->selectedAttentionMember.clear();
        self->selectedMembers.clear();
        // The stored list is asked for first so the screen can fill while the live request is
        // under way. The loaded_ check in the callback covers a stored reply that comes in late.
        self->getGroupMembersCacheData();
        self->refreshGroupMembersData();
      },
      [&](int32_t tag, base::Error* error) {
        return engine->getGroupAttentionListMembersWithGroupId(gid, me, tag, error);
      },
      "attention list request");
}

void SetAttentionViewController::getGroupMembersCacheData() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || groupId().empty()) return;
  const std::string gid = groupId();
  std::weak_ptr<SetAttentionViewController> weak = sharedAs<SetAttentionViewController>();
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error* error) { return engine->groupuserListWithGroupId(gid, 0, tag, error); },
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        // The live list, once shown, is newer than anything stored.
        if (!self || !reply || self->loaded_) return;
        // A stored reply that carries an error is dropped without an alert, since the live request
        // reports its own failure.
        if (KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return;
        self->buildMembers(*reply, false);
      });
}

void SetAttentionViewController::refreshGroupMembersData() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || groupId().empty()) return;
  sav::startIndicator(loadingIndicator, true);
  const std::string gid = groupId();
  std::weak_ptr<SetAttentionViewController> weak = sharedAs<SetAttentionViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        sav::startIndicator(self->loadingIndicator, false);
        // When the live list fails, a stored list already on screen stays there and can still be
        // ticked, as loaded_ and the sections are left untouched.
        if (GroupMemberPages::alertFailedLoad(reply)) return;
        self->buildMembers(*reply, true);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupuserListWithGroupId(gid, 0, tag, error); },
      "member list request");
}

// Splits the reply by watched uid, keeping the reply's order within each section. With watched
// uids 5 and 9 and a reply listing 9, 7, 5, the sections become [9, 5] and [7]. It runs for the
// stored list and again for the live one, so it has to carry over ticks made in between.
void SetAttentionViewController::buildMembers(const nlohmann::json& reply, bool live) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine this is empty and leaves nobody out, since members with an empty uid are
  // skipped anyway. Otherwise the signed-in user is kept off the list.
  const std::string me = engine ? engine->uid() : std::string();
  std::vector<std::string> watchedUids;
  if (attentionUids && attentionUids->is_array())
    for (const auto& entry : *attentionUids)
      if (std::string uid = sav::uidText(entry); !uid.empty()) watchedUids.push_back(std::move(uid));
  std::vector<Member> watched;
  std::vector<Member> others;
  for (const auto& entry : base::json::arrayForKey(base::json::dictForKey(reply, "result"), "roles")) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    // Without a uid a member can be neither shown as watched nor sent.
    if (!member->uid || member->uid->empty() || *member->uid == me) continue;
    (sav::holds(watchedUids, *member->uid) ? watched : others).push_back(member);
  }
  // Rebuilt from the members actually listed, so a watched uid that the member list lacks is not
  // counted as watched here.
  payAttentionMembers.clear();
  for (const auto& m : watched) payAttentionMembers.push_back(*m->uid);
  // The ticks start from the watched set; the changes made on an earlier
  // list still apply to the same members in this one.
  selectedMembers = payAttentionMembers;
  // Dereferencing uid is sound here because the loop above let no member without one into either
  // list.
  auto listed = [&](const std::vector<Member>& list, const std::string& uid) {
    return std::any_of(list.begin(), list.end(), [&](const Member& m) { return *m->uid == uid; });
  };
  // Additions must stay within the unwatched section and removals within the watched one. A
  // pending uid whose member has gone or changed section is dropped, so it is not sent.
  std::erase_if(selectedNormolMember, [&](const std::string& uid) { return !listed(others, uid); });
  std::erase_if(selectedAttentionMember, [&](const std::string& uid) { return !listed(watched, uid); });
  // Replays the pending changes on the fresh ticks. With watched [9, 5], 7 pending as an addition
  // and 5 as a removal, the ticks go from [9, 5] to [9, 5, 7] and end as [9, 7].
  for (const auto& uid : selectedNormolMember) sav::addOnce(selectedMembers, uid);
  for (const auto& uid : selectedAttentionMember) sav::erase(selectedMembers, uid);

  // This has to come before the sections are moved into members below, since the moved-from
  // vectors no longer hold the list. Stored replies are not written back to the cache.
  if (live) {
    loaded_ = true;
    std::vector<KRMsgManager::UserPtr> everyone(watched.begin(), watched.end());
    everyone.insert(everyone.end(), others.begin(), others.end());
    if (!groupId().empty()) KRMsgManager::shareInstance().setLocalGcvsByGid(groupId(), everyone);
  }
  members.clear();
  // The order is fixed: index 0 is the watched section, and the header titles rely on it.
  members.push_back(std::move(watched));
  members.push_back(std::move(others));
  refreshMembers();
}

void SetAttentionViewController::refreshMembers() {
  // The table does not exist before viewDidLoad, hence the check.
  if (tableview) tableview->reloadData();
}

// ---- Ticking ----

void SetAttentionViewController::toggle(const Member& member) {
  if (!member || !member->uid) return;
  // The reference points into the member itself and not into one of the uid lists, so it stays
  // valid while those lists are edited.
  const std::string& uid = *member->uid;
  // Keeps one rule: the ticks equal the watched set minus the pending removals plus the pending
  // additions. Unticking watched 5 records a removal, and ticking it again deletes that record,
  // leaving nothing to send. Ticking unwatched 7 records an addition, and unticking it takes that
  // back. The sections do not change, so a member stays in its place until the lists are rebuilt.
  const bool watched = sav::holds(payAttentionMembers, uid);
  if (isTicked(uid)) {
    sav::erase(selectedMembers, uid);
    if (watched) sav::addOnce(selectedAttentionMember, uid);
    else sav::erase(selectedNormolMember, uid);
  } else {
    sav::addOnce(selectedMembers, uid);
    if (watched) sav::erase(selectedAttentionMember, uid);
    else sav::addOnce(selectedNormolMember, uid);
  }
}

// ---- Saving ----

void SetAttentionViewController::setAttentionAction(ui::Control*) {
  // The decision rests on the pending lists and not on the ticks, so ticking and unticking the
  // same member counts as no change even when other members are ticked.
  const bool adds = !selectedNormolMember.empty();
  const bool removes = !selectedAttentionMember.empty();
  if (!adds && !removes) {
    alertFailMessage(std::string(kNothingChosen));
    return;
  }
  // Additions and removals together give 1, additions alone 2, removals alone 3. Code 0 cannot
  // arise here, as that case has returned above.
  attentionSet(adds && removes ? 1 : (adds ? 2 : 3));
}

void SetAttentionViewController::attentionSet(int code) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || groupId().empty()) return;
  const std::string text = std::string(notceStr(code).value_or(""));
  const std::string gid = groupId();
  // The request works from copies of the lists as they stood when the save was pressed.
  const std::vector<std::string> adds = selectedNormolMember;
  const std::vector<std::string> removes = selectedAttentionMember;
  sav::startIndicator(loadingIndicator, true);
  std::weak_ptr<SetAttentionViewController> weak = sharedAs<SetAttentionViewController>();
  sendEngineRequest(
      *engine,
      [weak, text](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        sav::startIndicator(self->loadingIndicator, false);
        if (GroupMemberPages::alertFailedLoad(reply)) return;
        // A reply can arrive without a load error and still not confirm the change. The pending
        // lists are kept in that case, so the user can press save again.
        if (!GroupMemberPages::resultIsTrue(reply)) {
          self->alertFailMessage(std::string(kSaveFailed));
          return;
        }
        // Must run before the check below, which reads payAttentionMembers as it is after the
        // save.
        self->saveAttentionSettingUids();
        const bool nobody = self->payAttentionMembers.empty();
        // The tip and the wait before leaving use the same delay, so the screen closes as the
        // tip's time ends: 2 seconds when nobody is watched any more, otherwise 1.5.
        const double delay = nobody ? kLeaveDelayAllRemoved : kLeaveDelay;
        utils::KRUIUtils::showCommonTip(nobody ? kAllRemoved : std::string_view(text), self->tableview, delay);
        // The inner callback takes the weak pointer again, so a screen released during the delay
        // is not kept alive just to be closed.
        base::MainQueue::shared().after(delay, [weak] {
          if (auto screen = weak.lock()) screen->backAction(nullptr);
        });
      },
      [&](int32_t tag, base::Error* error) {
        return engine->updateGroupAttentionListMembersWithGroupId(gid, adds, removes, tag, error);
      },
      "attention change");
}

// Applies the pending changes to the watched set and hands the result to the groups manager as
// comma-separated text. Watched [5, 9] with 5 removed and 7 added becomes [9, 7], stored as "9,7".
// With nobody left the text is empty and is still stored, which replaces the earlier list.
void SetAttentionViewController::saveAttentionSettingUids() {
  for (const auto& uid : selectedAttentionMember) sav::erase(payAttentionMembers, uid);
  for (const auto& uid : selectedNormolMember) sav::addOnce(payAttentionMembers, uid);
  // Saved: what is ticked is now what is watched.
  selectedAttentionMember.clear();
  // Both pending lists must be emptied together with the update above, otherwise the next save
  // would send the same changes again.
  selectedNormolMember.clear();
  std::string joined;
  for (const auto& uid : payAttentionMembers)
    if (!uid.empty()) joined += (joined.empty() ? "" : ",") + uid;
  if (!groupId().empty()) KRGroupsManager::shareInstance().setAttentionsByGroupId(groupId(), KRGroupsManager::Text(joined));
}

void SetAttentionViewController::alertFailMessage(const std::string& text) {
  utils::KRUIUtils::showAlertWithMsg(text, std::string(kAlertTitle));
}

// ---- Tables ----

int SetAttentionViewController::numberOfSectionsInTableView(ui::TableView& table) {
  // The main table has no sections until the first member list is built, then two. The search
  // table has one at all times.
  return &table == searchTableView.get() ? 1 : int(members.size());
}

int SetAttentionViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int section) {
  if (&table == searchTableView.get()) return int(searchGroups.size());
  return section >= 0 && size_t(section) < members.size() ? int(members[size_t(section)].size()) : 0;
}

// Search results form a single list without headings, so their header takes no height.
double SetAttentionViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int) {
  return &table == searchTableView.get() ? 0 : kSectionHeaderHeight;
}

ui::ViewPtr SetAttentionViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  if (&table == searchTableView.get()) return nullptr;
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), kSectionHeaderHeight));
  header->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  auto title = std::make_shared<ui::Label>(ui::Rect(12, 0, 200, kSectionHeaderHeight));
  title->setFont(ui::Font::systemFont(13));
  title->setTextColor(ui::Color::white(0.45));
  title->setText(std::string(section == 0 ? kWatchedTitle : kOthersTitle));
  header->addSubview(title);
  return header;
}

ui::TableViewCellPtr SetAttentionViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& path) {
  // A recycled cell still carries its earlier member and check mark, so everything that differs
  // between rows is set again below.
  auto cell = std::dynamic_pointer_cast<GroupMemberCell>(
      table.dequeueReusableCell(std::string(GroupMemberCell::kReuseIdentifier)));
  if (!cell) cell = GroupMemberCell::make();
  const bool search = &table == searchTableView.get();
  const std::vector<Member>* list = search ? &searchGroups
                                    : (path.section >= 0 && size_t(path.section) < members.size()
                                           ? &members[size_t(path.section)]
                                           : nullptr);
  // An index outside the current list gets a bare cell instead of reading past the end.
  if (!list || path.row < 0 || size_t(path.row) >= list->size()) return cell;
  const Member& member = (*list)[size_t(path.row)];
  cell->isSearchCell = search;
  cell->groupId = groupId();
  cell->isUnionGroup = false;
  cell->setMemberInfo(member);
  // Moves or resizes a view in one dimension; nullopt keeps the present value, and y and height
  // are untouched.
  auto place = [](const std::shared_ptr<ui::View>& v, std::optional<double> x, std::optional<double> width) {
    if (!v) return;
    ui::Rect f = v->frame();
    v->setFrame(ui::Rect(x.value_or(f.x()), f.y(), width.value_or(f.width()), f.height()));
  };
  place(cell->myContainerView, 32.0, std::nullopt);
  place(cell->signatureLabel, std::nullopt, 181.0);
  place(cell->distanceAndTimeLabel, std::nullopt, 107.0);
  if (cell->actionBtn) cell->actionBtn->setHidden(true);
  if (cell->accessoryImageView) cell->accessoryImageView->setHidden(true);
  // The check mark sits in the gap the container left on the left.
  if (cell->myContainerView && cell->checkImageView->superview() == cell->myContainerView)
    cell->checkImageView->setFrame(ui::Rect(-26, (kRowHeight - 22) / 2, 22, 22));
  cell->checkImageView->setHidden(false);
  // The mark is looked up by uid and not stored in the cell or member, so it is right in both
  // tables and after a list is replaced.
  cell->checkImageView->setImage(
      ui::Image::named(member->uid && isTicked(*member->uid) ? "s_choose_hover_bg" : "s_choose_bg"));
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  return cell;
}

void SetAttentionViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  const bool search = &table == searchTableView.get();
  const std::vector<Member>* list = search ? &searchGroups
                                    : (path.section >= 0 && size_t(path.section) < members.size()
                                           ? &members[size_t(path.section)]
                                           : nullptr);
  if (list && path.row >= 0 && size_t(path.row) < list->size()) {
    toggle((*list)[size_t(path.row)]);
    table.reloadRowsAtIndexPaths({path}, ui::TableViewRowAnimation::None);
    // Picking a result also closes the search. The main table shows the new tick once the closing
    // animation has finished and refreshMembers has run.
    if (search) cancleSearch(nullptr);
  }
  table.deselectRowAtIndexPath(path, true);
}

// Dragging either table puts the overlay's keyboard away.
void SetAttentionViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (searchBar2) searchBar2->resignFirstResponder();
}

// ---- Search ----

bool SetAttentionViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  // Returning false keeps the header bar from taking the focus itself. Only the overlay's bar is
  // allowed to edit.
  if (&bar != searchBar.get()) return true;
  openSearch();
  return false;
}

void SetAttentionViewController::openSearch() {
  // The overlay counts as open while it has a superview, so a second call does not add it or start
  // the animation twice.
  if (isSearching() || !tableview) return;
  auto root = view();
  ui::Rect frame = tableview->frame();
  searchView->setFrame(ui::Rect(frame.x(), tableview->contentInset().top, frame.width(), frame.height()));
  // The overlay's views are reused between searches, so the result table is hidden and the text
  // cleared before each opening.
  searchTableView->setHidden(true);
  root->addSubview(searchView);
  searchBar2->setText("");
  searchBar2->becomeFirstResponder();
  searchBar2->setShowsCancelButton(true, false);
  searchMaskVew->setAlpha(0);
  const double y = utils::KRUIUtils::getDelYPos();
  auto bar = titleNavBar;
  auto table = tableview;
  auto overlay = searchView;
  auto mask = searchMaskVew;
  const double height = root->bounds().height();
  // The closure copies the shared pointers and numbers, not the screen, so the views it moves stay
  // alive for the animation. The navigation bar slides up by its own height while the overlay
  // settles at y and takes the remaining height.
  ui::View::animate(kSearchDuration, [=] {
    if (bar) {
      ui::Rect f = bar->frame();
      bar->setFrame(ui::Rect(f.x(), -f.height(), f.width(), f.height()));
    }
    ui::EdgeInsets inset = table->contentInset();
    inset.top = y;
    table->setContentInset(inset);
    overlay->setFrame(ui::Rect(0, y, overlay->frame().width(), height - y));
    mask->setAlpha(0.5);
  });
}

void SetAttentionViewController::textDidChange(ui::SearchBar& bar, const std::string& text) {
  KRSearchBar::refocusWhenCleared(std::dynamic_pointer_cast<ui::SearchBar>(bar.shared_from_this()), text);
  if (&bar != searchBar2.get()) return;
  // Text made only of spaces becomes empty and brings the mask back instead of a result list.
  searchContent = base::text::trim(text);
  FriendsSearchOverlay::showResultsOrMask(!searchContent.empty(), *searchMaskVew, *searchTableView, noResultTipLabel.get());
  // A union's members are many: it searches on the keyboard's button only.
  if (!isUnionGroup()) doSearchGroupMemberAction();
}

void SetAttentionViewController::searchButtonClicked(ui::SearchBar& bar) {
  KRSearchBar::resignKeepingButtons(bar);
  doSearchGroupMemberAction();
}

void SetAttentionViewController::cancelButtonClicked(ui::SearchBar&) { searchBarCancelButtonClickedAction(); }

void SetAttentionViewController::searchBarCancelButtonClickedAction() { cancleSearch(nullptr); }

void SetAttentionViewController::doSearchGroupMemberAction() {
  // Clearing first means an empty search text ends with an empty result table after the reload
  // below.
  searchGroups.clear();
  const bool showMark = !groupId().empty() && KRMsgManager::shareInstance().groupShowMark(groupId());
  if (!searchContent.empty()) {
    for (const auto& section : members) {
      for (const auto& member : section) {
        // Matching uses the member's group nickname when the group shows these names and the
        // member has one, otherwise the ordinary nickname. The pinyin comes from the same source
        // as the name, so both forms describe one name. Results keep the section order, watched
        // members first.
        const bool byMark = showMark && member->groupNickName && !member->groupNickName->empty();
        const std::string name = byMark ? *member->groupNickName : member->nickName().value_or("");
        const std::string pinyin =
            byMark ? PinyinUtils::Unicode2Pinyin(*member->groupNickName) : member->pinyinOfNickName().value_or("");
        if (ContactIndex::matchesName(name, pinyin, searchContent)) searchGroups.push_back(member);
      }
    }
    noResultTipLabel->setHidden(!searchGroups.empty());
  }
  searchTableView->reloadData();
}

void SetAttentionViewController::cancleSearch(ui::Control*) {
  // Several paths end here, including the cancel button, the mask and a picked result; without an
  // open overlay there is nothing to undo.
  if (!isSearching()) return;
  noResultTipLabel->setHidden(true);
  searchBar2->resignFirstResponder();
  searchBar2->setShowsCancelButton(false, false);
  auto bar = titleNavBar;
  auto overlay = searchView;
  auto mask = searchMaskVew;
  auto table = tableview;
  std::weak_ptr<SetAttentionViewController> weak = sharedAs<SetAttentionViewController>();
  // Read before the animation so the overlay can slide back to just under the returning bar, or to
  // 0 when there is no bar.
  const double barHeight = bar ? bar->frame().height() : 0;
  ui::View::animate(
      kSearchDuration,
      [=] {
        if (bar) {
          ui::Rect f = bar->frame();
          bar->setFrame(ui::Rect(f.x(), 0, f.width(), f.height()));
        }
        ui::Rect o = overlay->frame();
        overlay->setFrame(ui::Rect(o.x(), barHeight, o.width(), o.height()));
        mask->setAlpha(0);
        // Undoes the top inset openSearch applied and scrolls the list back to its start, whatever
        // its position was before the search.
        table->setContentInset(ui::EdgeInsets{});
        table->setContentOffset({0, 0});
      },
      [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        // The overlay goes only after the animation, so isSearching stays true until here and
        // openSearch is ignored while it closes.
        self->searchView->removeFromSuperview();
        self->searchGroups.clear();
        self->searchContent.clear();
        self->searchTableView->reloadData();
        // openSearch hides the result table again before the overlay is next added.
        self->searchTableView->setHidden(false);
        // Redraws the check marks in the main table, which was not reloaded when a result was
        // ticked.
        self->refreshMembers();
      });
}

}  // namespace parlix
