/*
 * Loads, sorts, searches and draws the member list of one group or union. A reply passes through
 * parseMemberList into members; refreshMembers then keeps the unsorted copy in tempMembers and
 * rearranges members for display, and the table callbacks read members back by section and row.
 * Later sort choices start again from tempMembers, whose section 0 holds the managers and whose
 * section 1, if present, holds the ordinary members. generation_ ties a background sort to the
 * list it began with. Search has its own list, searchGroups, and its own table, and the callbacks
 * tell the two tables apart by address. setGroupInfo has to come before the view loads, because
 * loading, title and visibility depend on it.
 */
#include "groups/members/GroupMembersManViewController.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PinyinUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineCore.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/ContactIndex.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRMsgManager.h"
#include "Utils/Common/KREngineRequests.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace group_members_man_view_controller {

using Member = GroupMembersManViewController::Member;
using Section = GroupMembersManViewController::Section;

constexpr ui::Color kHeaderColour = ui::Color::rgb255(240, 240, 240);

std::shared_ptr<ui::Label> headerLabel(const ui::Rect& frame, const std::string& text) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(ui::Font::systemFont(13));
  label->setTextColor(ui::Color::rgb255(120, 120, 120));
  label->setText(text);
  return label;
}

}  // namespace group_members_man_view_controller

// The constructor is private, so std::make_shared cannot reach it. Instances must be shared from
// the start, because viewDidLoad takes shared and weak pointers to itself.
std::shared_ptr<GroupMembersManViewController> GroupMembersManViewController::make() {
  return std::shared_ptr<GroupMembersManViewController>(new GroupMembersManViewController());
}

// ---- Rules ----

bool GroupMembersManViewController::membersVisible(const KRGroupInfo& group) {
  // With a setting of 2, a viewer of role 1 sees only the managers and a viewer of role 2 sees
  // everyone. A negative setting wraps to a huge unsigned level, so ordinary roles do not reach
  // it.
  return uint32_t(group.role()) >= uint32_t(base::json::intForKey(group.groupSetting, KRGroupInfo::kMemberReadRole, 0));
}

// The member is taken by non-const reference because reading the nickname can fill in its pinyin,
// which is why that call precedes the pinyin lookup. A member without any pinyin is passed on as
// the empty string.
std::string GroupMembersManViewController::indexLetterFor(KRGroupMemberInfo& member, bool showGroupNickName) {
  std::string pinyin;
  if (showGroupNickName && member.groupNickName && !member.groupNickName->empty()) {
    pinyin = PinyinUtils::Unicode2Pinyin(*member.groupNickName);
  } else {
    member.nickName();  // fills the nickname's pinyin
    pinyin = member.pinyinOfNickName().value_or("");
  }
  return ContactIndex::keyOfPinyin(pinyin);
}

// Keeps index and members offset by one: index[i] names members[i + 1], since the managers in
// section 0 have no letter. Letters "A" and "#" give the sections managers, A, #. headerTexts and
// tableViewSectionForSectionIndexTitle rely on this offset.
GroupMembersManViewController::NickSections GroupMembersManViewController::nickSort(const group_members_man_view_controller::Section& managers,
                                                                                    const group_members_man_view_controller::Section& others,
                                                                                    bool showGroupNickName) {
  NickSections sorted;
  auto [index, sections] =
      ContactIndex::file(others, [&](KRGroupMemberInfo& member) { return indexLetterFor(member, showGroupNickName); });
  // Managers first; the letters' sections (one empty one when nobody is filed) after them.
  sorted.members.push_back(managers);
  sorted.members.insert(sorted.members.end(), sections.begin(), sections.end());
  sorted.index = std::move(index);
  return sorted;
}

group_members_man_view_controller::Section GroupMembersManViewController::timeSorted(group_members_man_view_controller::Section others, int kind) {
  // The sort is stable, so members with equal times keep the order in which they came in the
  // reply.
  std::stable_sort(others.begin(), others.end(), [kind](const group_members_man_view_controller::Member& a, const group_members_man_view_controller::Member& b) {
    // Null entries sink to the end. Two nulls compare as equal, which keeps the ordering strict as
    // std::stable_sort requires, and the dereferences below are reached only with both pointers
    // set.
    if (!a || !b) return bool(a);
    return (kind == 2 ? a->compareByJoinTime(*b) : a->compareByActiveTime(*b)) < 0;
  });
  return others;
}

// Splits by exact role, 4 for the owner and 3 for the managers, and drops any other role. The
// result has two sections even when one is empty, so that they line up with the first two union
// header titles.
std::vector<group_members_man_view_controller::Section> GroupMembersManViewController::unionRegroup(const group_members_man_view_controller::Section& managers) {
  group_members_man_view_controller::Section owners;
  group_members_man_view_controller::Section unionManagers;
  for (const auto& member : managers) {
    if (!member) continue;
    if (member->role == 4) owners.push_back(member);
    if (member->role == 3) unionManagers.push_back(member);
  }
  std::stable_sort(unionManagers.begin(), unionManagers.end(),
                   [](const group_members_man_view_controller::Member& a, const group_members_man_view_controller::Member& b) { return a->compareByRoleAndNickname(*b) < 0; });
  return {owners, unionManagers};
}

// The order of the first three titles is a contract with chooseSort, which receives the button's
// index: 0 nickname, 1 speech, 2 join time. Reordering them here changes what each button does.
std::vector<std::string> GroupMembersManViewController::sortSheetTitles(bool byNick, bool bySpeech, bool byJoin) {
  auto titled = [](std::string_view title, bool chosen) {
    return std::string(title) + (chosen ? std::string(kChosenMark) : std::string());
  };
  return {titled(kSortByNick, byNick), titled(kSortBySpeech, bySpeech), titled(kSortByJoin, byJoin),
          std::string(kCancel)};
}

// A viewer of role 4 can manage a 3 but not another 4; a viewer of role 3 can manage a 2 but not
// another 3; a viewer of role 2 can manage nobody.
bool GroupMembersManViewController::showsManageButton(int32_t viewerRole, int32_t memberRole) {
  return viewerRole > 2 && memberRole < viewerRole;
}

// ---- Opening ----

bool GroupMembersManViewController::isUnion() const { return groupInfo_ && groupInfo_->cat2 == 1; }

void GroupMembersManViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  tableView = std::make_shared<ui::TableView>(
      ui::Rect(0, top, root->bounds().width(), root->bounds().height() - top), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // The table gets weak pointers because this controller owns the table, and strong ones in both
  // directions would keep the two alive for ever.
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(sharedAs<GroupMembersManViewController>()));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(sharedAs<GroupMembersManViewController>()));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  // Inserted at the bottom of the view order, so views already in the root stay in front of the
  // table.
  root->insertSubview(tableView, 0);
  {
    auto self = sharedAs<GroupMembersManViewController>();
    searchOverlay = std::make_shared<FriendsSearchOverlay>(self, nullptr);
    searchOverlay->hasHeadRow = false;
    searchOverlay->build(tableView, self, self, std::string(), nullptr);
    // The overlay belongs to this controller and stores the closure, so capturing a shared pointer
    // here would make an ownership cycle.
    std::weak_ptr<GroupMembersManViewController> weak = self;
    searchOverlay->didClose = [weak] {
      if (auto s = weak.lock()) {
        s->searchGroups.clear();
        s->searchTableView->reloadData();
      }
    };
    searchBar = searchOverlay->searchBar;
    searchBar2 = searchOverlay->searchBar2;
    // The overlay opens itself from the header's bar; the typing is ours.
    searchBar2->setDelegate(std::weak_ptr<ui::SearchBarDelegate>(self));
    searchMaskVew = searchOverlay->searchMaskVew;
    searchTableView = searchOverlay->searchTableView;
    // The open overlay reaches as far below the screen as it starts below its
    // top; the result footer stops above that.
    const double statusBar = utils::KRUIUtils::getDelYPos();
    searchTableView->setContentInset({statusBar, 0, statusBar, 0});
    searchTableView->setScrollIndicatorInsets({statusBar, 0, statusBar, 0});
    tableView->setTableHeaderView(searchOverlay->headView);
    // The label is a subview of the result table, so it moves and hides with it. Its own hidden
    // flag is then changed by the search methods.
    noResultTipLabel = std::make_shared<ui::Label>(ui::Rect(0, 20, root->bounds().width(), 20));
    noResultTipLabel->setTextAlignment(ui::TextAlignment::Center);
    noResultTipLabel->setTextColor(ui::Color::gray());
    noResultTipLabel->setText(std::string(kNoResult));
    noResultTipLabel->setHidden(true);
    searchTableView->addSubview(noResultTipLabel);
  }
  // Chosen before loading starts, because refreshMembers picks the arrangement of an arriving
  // reply from this flag.
  bSortNick = true;
  setTitle(std::string(isUnion() && groupInfo_ && membersVisible(*groupInfo_) ? kUnionTitle : kTitle));
  loadMembers();
  if (isUnion() && groupInfo_ && membersVisible(*groupInfo_)) loadUnionMembers();
  if (!isUnion() && groupInfo_ && groupInfo_->role() != 0) getAttentionInGroups();
}

void GroupMembersManViewController::initNormalTitleNavBarSubviews() {
  // A group's button sorts; a union's switches the edit mode.
  setRightButtonWithTitle(std::string(isUnion() ? kManage : kSortButton),
                          action(&GroupMembersManViewController::toolBarRightAction));
  // Stays hidden until refreshMembers has a list, since only then is it known whether the viewer
  // may sort or manage.
  if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(true);
}

// Asks for the same list twice, first from the stored replies and then from the service. Without
// an engine or a group id nothing is requested and the list stays empty. The reply handlers hold
// the controller weakly, so a reply that arrives after the screen has gone is ignored.
void GroupMembersManViewController::loadMembers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  // The request lambdas below capture this string and the engine pointer by reference, so they
  // must not be kept beyond this method.
  const std::string gid = *groupInfo_->groupId();
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error* e) { return engine->groupuserListWithGroupId(gid, 0, tag, e); },
      [weak](const KREngineReply& cached) {
        if (auto self = weak.lock()) self->parseMemberList(cached, true);
      });
  // Started only after the stored list is read, and stopped only by the service's reply: a stored
  // list on screen does not end the wait.
  if (loadingIndicator) loadingIndicator->startAnimating();
  sendEngineRequest(
      *engine,
      [weak](const std::optional<nlohmann::json>& reply) {
        if (auto self = weak.lock()) self->parseMemberList(reply, false);
      },
      [&](int32_t tag, base::Error* e) { return engine->groupuserListWithGroupId(gid, 0, tag, e); },
      "member list request");
}

void GroupMembersManViewController::parseMemberList(const std::optional<nlohmann::json>& reply, bool isCache) {
  // The stored list of an earlier visit never overwrites the service's.
  if (isCache && liveReplied_) return;
  if (!isCache && loadingIndicator) loadingIndicator->stopAnimating();
  // A bad stored reply is passed over silently, while a failed live one goes through
  // alertFailedLoad. Either way the list already shown stays.
  if (isCache ? !isGoodReply(reply) : alertFailedLoad(reply)) return;
  // Set only after a good reply, so a failed live request does not block a stored list.
  if (!isCache) liveReplied_ = true;
  group_members_man_view_controller::Section managers;
  group_members_man_view_controller::Section others;
  std::vector<KRMsgManager::UserPtr> everyone;
  // Roles above 2 go to the managers and the rest to the others, each keeping the reply's order.
  // The member is filled from its entry first, because the split reads its role. Entries that are
  // not objects are skipped.
  for (const auto& entry : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles")) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    (member->role > 2 ? managers : others).push_back(member);
    // Collects members of both kinds, including ordinary ones this viewer may not see, for the
    // message manager's copy of the group.
    everyone.push_back(member);
  }
  members.clear();
  members.push_back(std::move(managers));
  // The second section exists only when the viewer may read ordinary members, even if it is empty.
  // Elsewhere a size of at least 2 is the test for that permission, so an empty section must not
  // be left out.
  if (groupInfo_ && membersVisible(*groupInfo_)) members.push_back(std::move(others));
  if (!isCache && groupInfo_ && groupInfo_->groupId())
    KRMsgManager::shareInstance().setLocalGcvsByGid(*groupInfo_->groupId(), everyone);
  refreshMembers();
}

// Turns a freshly parsed list into the displayed one. It expects members in the raw shape of
// managers, then others, and raises the generation first so that a sort still running on the
// previous list is discarded.
void GroupMembersManViewController::refreshMembers() {
  ++generation_;
  // Copied before any rearranging: later sorts and the role lookup below need the raw sections,
  // which the next steps replace or clear.
  tempMembers = members;
  if (isUnion()) {
    // A union shows the owner and managers from this reply as two sections. Its ordinary members
    // come from unionGroupMembers as a third section, so the others of this reply are dropped from
    // view but stay in tempMembers.
    if (members.size() >= 2) members = unionRegroup(members[0]);
    setTitle(std::string(kUnionTitle));
  } else {
    // Counted before sorting, because the time sort branch empties members and the title would
    // read 0.
    recountTitle();
    if (bSortNick) {
      applyNickSort();
    } else {
      // The table stays empty while the background sort runs; its result puts both sections back.
      members.clear();
      runTimeSort(bSortJoin ? 2 : 1);
    }
  }
  // Taken from the viewer's own record in the list, not from groupInfo_, and 0 when the viewer is
  // not listed. The search goes through tempMembers because members may just have been cleared or
  // regrouped.
  myRole = 0;
  const std::string me = KorvaleEngine::shareInstancePtr() ? KorvaleEngine::shareInstance().uid() : std::string();
  for (const auto& section : tempMembers)
    for (const auto& member : section)
      if (member && member->uid && *member->uid == me) myRole = member->role;
  if (titleNavBarRightBtn) {
    // Sorting needs the ordinary members; only a union's owner edits its managers.
    const bool offered = isUnion() ? myRole == 4 : tempMembers.size() >= 2;
    titleNavBarRightBtn->setHidden(!offered);
  }
  reloadTable();
}

// Works only on the raw shape of managers, then others. Run on an already filed list it would take
// the first letter's section for all the ordinary members, so callers restore members first. With
// ordinary members hidden there is nothing to file.
void GroupMembersManViewController::applyNickSort() {
  if (members.size() < 2) return;
  const bool nick =
      groupInfo_ && groupInfo_->groupId() && KRMsgManager::shareInstance().groupShowMark(*groupInfo_->groupId());
  NickSections sorted = nickSort(members[0], members[1], nick);
  members = std::move(sorted.members);
  indexGroupMembers = std::move(sorted.index);
}

int GroupMembersManViewController::listedMemberCount() const {
  size_t count = 0;
  for (const auto& section : members) count += section.size();
  return int(count);
}

void GroupMembersManViewController::recountTitle() {
  if (isUnion()) {
    setTitle(std::string(kUnionTitle));
    return;
  }
  // With 3 managers and 40 others the title ends in "(43)". When ordinary members are hidden only
  // the managers are counted.
  setTitle(std::string(kTitle) + "(" + std::to_string(listedMemberCount()) + ")");
}

// Sorts the ordinary members on a worker and hands the result back to the main queue. The two
// vectors are copied here, so the worker never reads tempMembers, though the member objects are
// shared. Callers raise generation_ beforehand, so the value noted here belongs to this sort.
void GroupMembersManViewController::runTimeSort(int kind) {
  bSortSpeak = kind == 1;
  bSortJoin = kind == 2;
  if (tempMembers.size() < 2) return;
  const group_members_man_view_controller::Section managers = tempMembers[0];
  group_members_man_view_controller::Section others = tempMembers[1];
  const uint64_t started = generation_;
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  ++sortsInFlight_;
  auto queue = sortQueue_ ? sortQueue_ : base::globalQueuePtr();
  // The lambda is mutable so that its copy of the others can be moved into the sort instead of
  // copied again.
  queue->async([weak, managers, others = std::move(others), kind, started]() mutable {
    group_members_man_view_controller::Section sorted = timeSorted(std::move(others), kind);
    base::mainQueue().async([weak, managers, sorted = std::move(sorted), started] {
      // The weak pointer is locked only on the main queue, so the worker never keeps the
      // controller alive or ends its life on the wrong thread.
      auto self = weak.lock();
      if (!self) return;
      // Counted down before the generation check, so a dropped result also ends its sort;
      // otherwise isSorting would stay true.
      --self->sortsInFlight_;
      // A reload or another sort came since: this result is of an older list.
      if (started != self->generation_) return;
      self->members = {managers, sorted};
      self->reloadTable();
    });
  });
}

void GroupMembersManViewController::sortAction(ui::Control*) {
  std::weak_ptr<GroupMembersManViewController> weak = sharedAs<GroupMembersManViewController>();
  auto sheet = KRActionSheet::make(std::string(kSortSheetTitle), [weak](int index) {
    if (auto self = weak.lock()) self->chooseSort(index);
  });
  const auto titles = sortSheetTitles(bSortNick, bSortSpeak, bSortJoin);
  // Stops one short of the end: of four titles, 0 to 2 become ordinary buttons and the last is
  // added separately as the cancel button.
  for (size_t i = 0; i + 1 < titles.size(); ++i) sheet->addButtonWithTitle(titles[i]);
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(titles.back()));
  sheet->showInView(view());
}

void GroupMembersManViewController::chooseSort(int index) {
  // Also covers the cancel button, whose index lies outside the three sorts, so cancelling changes
  // nothing.
  if (index < 0 || index > 2) return;
  // Raised for the nickname sort too, so that a time sort still running cannot overwrite it later.
  ++generation_;
  if (index == 0) {
    // The displayed list may be filed by letter, sorted by time or empty, so filing starts again
    // from the raw sections.
    members = tempMembers;
    bSortNick = true;
    bSortSpeak = bSortJoin = false;
    applyNickSort();
    reloadTable();
    return;
  }
  bSortNick = false;
  members.clear();
  // Without this the letters of the nickname sort would stay in the side index and the headers
  // above a list ordered by time.
  indexGroupMembers.clear();
  // The button index doubles as the sort kind, 1 for speech and 2 for joining. runTimeSort also
  // sets the two time flags.
  runTimeSort(index);
  reloadTable();
}

void GroupMembersManViewController::reloadTable() {
  if (tableView) tableView->reloadData();
}

// ---- Table ----

int GroupMembersManViewController::numberOfSectionsInTableView(ui::TableView& table) {
  if (&table == searchTableView.get()) return 1;
  // Three sections are reported whatever the size of members. If it holds fewer than two, the
  // bounds checks in the row count and memberAt make the gap an empty section.
  if (isUnion() && !unionGroupMembers.empty()) return 3;
  return int(members.size());
}

int GroupMembersManViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int section) {
  if (&table == searchTableView.get()) return section == 0 ? int(searchGroups.size()) : 0;
  if (isUnion() && section == 2) return int(unionGroupMembers.size());
  return section >= 0 && size_t(section) < members.size() ? int(members[size_t(section)].size()) : 0;
}

// Resolves a row of the main table only; search rows come from searchGroups. Paths outside the
// list give null, which callers must check.
group_members_man_view_controller::Member GroupMembersManViewController::memberAt(const ui::IndexPath& path) const {
  const group_members_man_view_controller::Section* section = nullptr;
  if (isUnion() && path.section == 2) {
    section = &unionGroupMembers;
  } else if (path.section >= 0 && size_t(path.section) < members.size()) {
    section = &members[size_t(path.section)];
  }
  if (!section || path.row < 0 || size_t(path.row) >= section->size()) return nullptr;
  return (*section)[size_t(path.row)];
}

double GroupMembersManViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

double GroupMembersManViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
  if (&table == searchTableView.get()) return 0;
  // Only the first letter's section carries both the title and a letter, at 24 each, hence 48.
  // Later letters and a list without an index need a single band.
  if (!isUnion() && section == 1 && !indexGroupMembers.empty()) return kHeaderWithIndexHeight;
  return kHeaderHeight;
}

std::pair<std::string, std::string> GroupMembersManViewController::headerTexts(int section) const {
  if (isUnion()) {
    static const std::string_view titles[] = {kUnionOwnerHeader, kUnionManagersHeader, kUnionTitle};
    return {section >= 0 && section < 3 ? std::string(titles[section]) : std::string(), {}};
  }
  if (section == 0) return {std::string(kManagersHeader), {}};
  // Section 0 has returned by now, so the subtraction starts at 0. With letters "B" and "#",
  // section 1 gets the title and "B", and section 2 gets no title and "#". After a time sort there
  // are no letters and section 1 keeps its title alone.
  const std::string letter =
      size_t(section - 1) < indexGroupMembers.size() ? indexGroupMembers[size_t(section - 1)] : std::string();
  if (section == 1) return {std::string(kMembersHeader), letter};
  return {{}, letter};
}

ui::ViewPtr GroupMembersManViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  if (&table == searchTableView.get()) return nullptr;
  const double height = tableViewHeightForHeaderInSection(table, section);
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, height));
  header->setBackgroundColor(group_members_man_view_controller::kHeaderColour);
  const auto [title, letter] = headerTexts(section);
  // The letter's band starts below the title if there is one and at the top otherwise, which must
  // agree with the height chosen in tableViewHeightForHeaderInSection.
  double y = 0;
  if (!title.empty()) {
    header->addSubview(group_members_man_view_controller::headerLabel(ui::Rect(12, 0, 200, kHeaderHeight), title));
    y = kHeaderHeight;
  }
  if (!letter.empty()) {
    auto band = std::make_shared<ui::View>(ui::Rect(0, y, 320, kHeaderHeight));
    band->setBackgroundColor(ui::Color::rgb255(250, 250, 250));
    band->addSubview(group_members_man_view_controller::headerLabel(ui::Rect(12, 0, 100, kHeaderHeight), letter));
    header->addSubview(band);
  }
  return header;
}

std::vector<std::string> GroupMembersManViewController::sectionIndexTitlesForTableView(ui::TableView& table) {
  if (&table == searchTableView.get()) return {};
  return isUnion() ? std::vector<std::string>() : indexGroupMembers;
}

int GroupMembersManViewController::tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string&,
                                                                        int index) {
  // Skips the managers' section, which has no letter: the first index title leads to section 1.
  return index + 1;
}

ui::TableViewCellPtr GroupMembersManViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& path) {
  auto cell =
      std::dynamic_pointer_cast<GroupMemberCell>(table.dequeueReusableCell(std::string(GroupMemberCell::kReuseIdentifier)));
  if (!cell) {
    cell = GroupMemberCell::make();
    // Set once when the cell is made, and reused cells keep it. The pointer shares the
    // controller's ownership count but points at its cell delegate part.
    cell->delegate = std::shared_ptr<GroupMembersCellDelegate>(sharedAs<GroupMembersManViewController>(), this);
  }
  const bool searching = &table == searchTableView.get();
  auto member = searching ? (size_t(path.row) < searchGroups.size() ? searchGroups[size_t(path.row)] : nullptr)
                          : memberAt(path);
  cell->isSearchCell = searching;
  if (!member || !groupInfo_) return cell;
  cell->groupId = groupInfo_->groupId().value_or("");
  cell->isUnionGroup = isUnion();
  cell->setMemberInfo(member);
  // Only rows a tap ticks show the tick's circle.
  const std::string me = KorvaleEngine::shareInstancePtr() ? KorvaleEngine::shareInstance().uid() : std::string();
  // Comparing the optional uid with a string is false when the uid is absent, so a record without
  // one never counts as the viewer's own.
  const bool tickable = !searching && tapSelects(bEditMode, myRole, member->role, member->uid == me,
                                                 isUnion() && path.section == 2);
  // Compares pointers, not uids, so selectedMembers must hold the same objects as the list.
  const bool ticked = std::find(selectedMembers.begin(), selectedMembers.end(), member) != selectedMembers.end();
  cell->checkImageView->setHidden(!tickable);
  cell->checkImageView->setImage(ui::Image::named(ticked ? "s_choose_hover_bg" : "s_choose_bg"));
  // Uses the viewer's role from the group info, while the tick above depends on myRole from the
  // member list.
  const bool manage = showsManageButton(groupInfo_->role(), member->role);
  // While ticking, the row's own button would sit on the tick.
  cell->actionBtn->setHidden(!manage || bEditMode);
  // The name leaves room for the button.
  if (manage) cell->layoutNameAndRole(GroupMemberCell::kNameMaxWidth - 40);
  // In a plain group the signature line shows a time instead: the joining time under the join
  // sort, and the last speech under the nickname sort as well as the speech sort.
  if (!isUnion()) {
    cell->accessoryImageView->setHidden(true);
    cell->distanceAndTimeLabel->setHidden(true);
    // Without the time (never spoke) the member's own line stays.
    if (const auto& when = bSortJoin ? member->jointime : member->activetime)
      cell->signatureLabel->setText((bSortJoin ? "入群时间：" : "最后发言：") +
                                    utils::KRUIUtils::dateDiscriptionFromNowBk(*when));
  }
  return cell;
}

void GroupMembersManViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& path) {
  const bool searching = &table == searchTableView.get();
  auto member = searching ? (size_t(path.row) < searchGroups.size() ? searchGroups[size_t(path.row)] : nullptr)
                          : memberAt(path);
  if (member) {
    const std::string me = KorvaleEngine::shareInstancePtr() ? KorvaleEngine::shareInstance().uid() : std::string();
    const bool unionMemberRow = !searching && isUnion() && path.section == 2;
    if (tapSelects(bEditMode, myRole, member->role, member->uid && *member->uid == me, unionMemberRow)) {
      toggleSelected(member);
    } else {
      openProfile(*member);
    }
  }
  // Runs even when no member was found, so the row does not stay highlighted.
  table.deselectRowAtIndexPath(path, true);
}

// ---- Search ----

group_members_man_view_controller::Section GroupMembersManViewController::filterMembers(const std::vector<group_members_man_view_controller::Section>& sections, const std::string& typed,
                                                    bool showGroupNickName) {
  group_members_man_view_controller::Section found;
  const std::string content = base::text::trim(typed);
  // Blank input finds nobody; without this return an empty text would be looked up in each name.
  if (content.empty()) return found;
  for (const auto& section : sections) {
    for (const auto& member : section) {
      if (!member) continue;
      // Searches the name the list displays, by the same choice as indexLetterFor. For a member
      // called "Anna" shown by the group nickname "Bob", the name test does not match "ann".
      const bool byGroupName = showGroupNickName && member->groupNickName && !member->groupNickName->empty();
      // The nickname is read before its pinyin two lines down, because reading it is what fills
      // the pinyin.
      const std::string name = byGroupName ? *member->groupNickName : member->nickName().value_or("");
      const std::string pinyin =
          byGroupName ? PinyinUtils::Unicode2Pinyin(name) : member->pinyinOfNickName().value_or("");
      if (base::text::containsCaseInsensitive(name, content) || KRCommonUtils::searchPinYin(pinyin, typed))
        found.push_back(member);
    }
  }
  return found;
}

void GroupMembersManViewController::doSearchGroupMemberAction(const std::string& typed) {
  const bool nick =
      groupInfo_ && groupInfo_->groupId() && KRMsgManager::shareInstance().groupShowMark(*groupInfo_->groupId());
  // Members hidden from the viewer are never found.
  searchGroups = groupInfo_ && membersVisible(*groupInfo_) ? filterMembers(members, typed, nick) : group_members_man_view_controller::Section();
  // Depends on searchContent, which textDidChange updates before calling here. A blank search box
  // therefore shows no message even though nothing was found.
  if (noResultTipLabel) noResultTipLabel->setHidden(searchContent.empty() || !searchGroups.empty());
  if (searchTableView) searchTableView->reloadData();
}

void GroupMembersManViewController::textDidChange(ui::SearchBar&, const std::string& text) {
  searchContent = base::text::trim(text);
  FriendsSearchOverlay::showResultsOrMask(!searchContent.empty(), *searchMaskVew, *searchTableView, noResultTipLabel.get());
  // Only blank text empties the results here. In a union, results of the last search stay while
  // new text is typed, until the search key is pressed.
  if (searchContent.empty()) {
    searchGroups.clear();
    searchTableView->reloadData();
    KRSearchBar::refocusWhenCleared(searchBar2, text);
  }
  // A union's members are searched on the service, at the search key.
  if (!isUnion()) doSearchGroupMemberAction(text);
}

void GroupMembersManViewController::searchButtonClicked(ui::SearchBar& bar) {
  bar.resignFirstResponder();
  // A viewer who may not read ordinary members gets the no-result message at once, without a
  // search here or on the service.
  if (!groupInfo_ || !membersVisible(*groupInfo_)) {
    if (noResultTipLabel) noResultTipLabel->setHidden(false);
    searchTableView->reloadData();
  } else if (isUnion()) {
    doUnionSearchAction();
  } else {
    doSearchGroupMemberAction(bar.text());
  }
}

void GroupMembersManViewController::cancelButtonClicked(ui::SearchBar&) {
  if (noResultTipLabel) noResultTipLabel->setHidden(true);
  // Only the text is reset here; the results are emptied by the didClose handler set in
  // viewDidLoad.
  searchContent.clear();
  searchOverlay->close();
}

void GroupMembersManViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (searchOverlay) searchOverlay->scrollViewWillBeginDragging();
}

// Opens the profile in the edit mode too, where a tap on the row itself may tick the member
// instead.
void GroupMembersManViewController::groupMembersAvatarClickSel(GroupMemberCell& cell) {
  if (cell.memberInfo()) openProfile(*cell.memberInfo());
}

// Does nothing unless there is a navigation controller, a uid and a group. The group's id travels
// along as the source, so the profile knows where it was opened from.
void GroupMembersManViewController::openProfile(const KRGroupMemberInfo& member) {
  auto nav = navigationController();
  if (!nav || !member.uid || !groupInfo_) return;
  KRScreenFactories::ProfileArgs args;
  args.uid = member.uid;
  args.sourceType = isUnion() ? "uni_group" : "group";
  args.sourceValue = groupInfo_->groupId();
  // The factory can return no screen, in which case nothing is pushed.
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kProfile, args)) nav->pushViewController(screen, true);
}

}  // namespace parlix
