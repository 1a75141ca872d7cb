/*
 * Lets a union's owner choose people and appoint them managers in one request. Two lists fill the
 * main table, the creators of the union's groups above and the paged members below, while a search
 * overlay shows its own paged results in a second table; this class is data source and delegate
 * for both. Taps in either table change the one shared selection, which decides whether the bottom
 * button is enabled. Replies come back through weak pointers, and search replies also carry a
 * number that tells whether they still count. A successful appointment updates the records, tells
 * the delegate and closes the screen.
 */
#include "unions/UnionMemberSearchViewController.h"

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineCore.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/Groups/GroupMemberPages.h"
#include "Utils/KRSearchBar.h"
#include "platform/base/Json.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace union_member_search_view_controller {
using Reply = std::optional<nlohmann::json>;

// The end of the pages: -1, 0 or no cursor at all.
bool endsPaging(int64_t cursor) { return cursor == -1 || cursor == 0; }

// The list under `key` of the reply's "result" (or of `inner` inside it),
// read in place: pages are large and copying them costs more than reading.
const nlohmann::json* listIn(const nlohmann::json& reply, std::string_view key) {
  // Null stands for a missing result, a result that is no object and a list that is no array
  // alike, and addRecords() takes it as an empty page. The pointer leads into the reply and must
  // not outlive it.
  const nlohmann::json* result = base::json::find(reply, "result");
  if (!result || !result->is_object()) return nullptr;
  const nlohmann::json* list = base::json::find(*result, key);
  return list && list->is_array() ? list : nullptr;
}

// A reply without a cursor gives 0, which endsPaging() counts as the end, so a malformed page
// stops the paging instead of asking for page 0.
int64_t cursorIn(const nlohmann::json& reply, std::string_view key) {
  const nlohmann::json* result = base::json::find(reply, "result");
  return result && result->is_object() ? base::json::intForKey(*result, key, 0) : 0;
}

// Replaces the first mark only and returns the text unchanged when there is none.
std::string replace(std::string text, std::string_view mark, const std::string& with) {
  if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), with);
  return text;
}
}  // namespace union_member_search_view_controller

namespace umsvc = union_member_search_view_controller;

// The controller has to live in a shared_ptr, because its callbacks and table connections take
// weak pointers from it.
std::shared_ptr<UnionMemberSearchViewController> UnionMemberSearchViewController::make() {
  return std::shared_ptr<UnionMemberSearchViewController>(new UnionMemberSearchViewController());
}

void UnionMemberSearchViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  // Pages count from 1. It must be set before requestMemberPage(), which reads the page number
  // from here.
  nextCursor = 1;
  selectedUnion.clear();
  auto root = view();
  auto self = sharedAs<UnionMemberSearchViewController>();
  std::weak_ptr<UnionMemberSearchViewController> weak = self;
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  // Leaves kBarHeight free at the bottom for the button bar, which refreshBottomNavView() adds
  // below.
  tableView = std::make_shared<ui::TableView>(
      ui::Rect(0, top, root->bounds().width(), root->bounds().height() - top - kBarHeight), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  root->insertSubview(tableView, 0);

  // The overlay is built on the finished table view, and its bars, mask and result table are
  // copied into this class's fields after build(), because the rest of the code works through
  // those fields.
  searchOverlay = std::make_shared<FriendsSearchOverlay>(self, nullptr);
  searchOverlay->hasHeadRow = false;
  searchOverlay->build(tableView, self, self, std::string(), nullptr);
  // Weak, because this controller owns the overlay: a strong pointer here would keep the two alive
  // through each other.
  searchOverlay->didClose = [weak] {
    if (auto s = weak.lock()) s->searchDidClose();
  };
  searchBar = searchOverlay->searchBar;
  searchBar2 = searchOverlay->searchBar2;
  // The overlay opens itself from the header's bar; the typing is ours.
  searchBar2->setDelegate(std::weak_ptr<ui::SearchBarDelegate>(self));
  searchMaskVew = searchOverlay->searchMaskVew;
  searchTableView = searchOverlay->searchTableView;
  searchTableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  tableView->setTableHeaderView(searchOverlay->headView);

  seachResultNoneTipLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, root->bounds().width(), 20));
  seachResultNoneTipLabel->setTextAlignment(ui::TextAlignment::Center);
  seachResultNoneTipLabel->setTextColor(ui::Color::gray());
  seachResultNoneTipLabel->setFont(ui::Font::systemFont(14));
  seachResultNoneTipLabel->setText(std::string(kNoResult));

  // Comes after the table view exists, because it also fits the table's height to the bar.
  refreshBottomNavView();
  // The two requests may answer in either order. Creators arriving second are taken out of members
  // by parseCreators(); creators arriving first are skipped when a member page is added.
  loadCreators();
  requestMemberPage(true);
  // Attached after the first page was asked for, so an early trigger finds firstPageLoading_ set
  // and asks for nothing.
  loadMore = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreData();
  });
  searchLoadMore = ui::InfiniteScrollView::attach(searchTableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreSearch();
  });
}

// ---- Lists ---------------------------------------------------------------------------------

void UnionMemberSearchViewController::addRecords(const nlohmann::json* entries, std::vector<Member>& list,
                                                 std::unordered_set<std::string>& seen,
                                                 const std::unordered_set<std::string>* skip) {
  // Appends to the list and leaves clearing it to the caller, which must clear list and seen
  // together or people would be missing from a fresh list.
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    // A record without a uid cannot be compared, so it is listed each time it comes. The skip test
    // runs before the insert, so a skipped person is never noted in seen as if listed.
    if (member->uid) {
      if (skip && skip->count(*member->uid)) continue;
      // A person on two pages (the list moved between them) is listed once.
      if (!seen.insert(*member->uid).second) continue;
    }
    list.push_back(std::move(member));
  }
}

// Creators come in a single reply with no further pages. Without an engine or a group id nothing
// is sent, and the section stays empty.
void UnionMemberSearchViewController::loadCreators() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
  sendEngineRequest(
      *engine,
      [weak](const umsvc::Reply& reply) {
        if (auto self = weak.lock()) self->parseCreators(reply);
      },
      [&](int32_t tag, base::Error*) { return engine->getChildGroupCreatorListWithGid(gid, tag); },
      "union group creators request");
}

void UnionMemberSearchViewController::parseCreators(const umsvc::Reply& reply) {
  if (GroupMemberPages::alertFailedLoad(reply)) return;
  // Cleared only after the failure check, so a failed load leaves the lists as they were.
  childGroupCreators.clear();
  creatorUids_.clear();
  addRecords(umsvc::listIn(*reply, "roles"), childGroupCreators, creatorUids_, nullptr);
  // A creator is listed only above the members.
  std::erase_if(members, [&](const Member& m) {
    // The uid is dropped from memberUids_ along with the row, which keeps that set equal to the
    // uids in members. Selections are untouched: a person already ticked as a member stays ticked
    // as a creator, because isSelected() compares uids.
    if (!m->uid || !creatorUids_.count(*m->uid)) return false;
    memberUids_.erase(*m->uid);
    return true;
  });
  if (tableView) tableView->reloadData();
}

void UnionMemberSearchViewController::requestMemberPage(bool first) {
  // Returns before a loading flag is set; a flag without a request behind it would block all
  // further pages.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  // Both kinds of request take their page from nextCursor; first decides which flag is set and how
  // the reply is treated.
  const int32_t page = int32_t(nextCursor);
  (first ? firstPageLoading_ : pageLoading_) = true;
  if (first && loadingIndicator) loadingIndicator->startAnimating();
  std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
  sendEngineRequest(
      *engine,
      [weak, first](const umsvc::Reply& reply) {
        if (auto self = weak.lock()) self->parseMemberPage(reply, first);
      },
      [&](int32_t tag, base::Error* e) { return engine->unionGroupuserListWithGroupId(gid, page, kPageSize, tag, e); },
      "union member page request");
}

void UnionMemberSearchViewController::parseMemberPage(const umsvc::Reply& reply, bool first) {
  if (first) {
    // The flag falls before any return below, or one failed page would make loadMoreData() refuse
    // all later ones. On failure nextCursor keeps its value, so the next scroll to the end asks
    // for the same page again.
    firstPageLoading_ = false;
    if (loadingIndicator) loadingIndicator->stopAnimating();
    if (GroupMemberPages::alertFailedLoad(reply)) return;
  } else {
    pageLoading_ = false;
    if (loadMore) loadMore->stopLoading();
    if (!isGoodReply(reply)) {
      utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
      return;
    }
  }
  // The first page replaces the list, a further one adds to it.
  if (first) {
    members.clear();
    memberUids_.clear();
  }
  // The old row count, needed to tell which rows are new and whether the table is still in step
  // with the list.
  const size_t before = members.size();
  addRecords(umsvc::listIn(*reply, "users"), members, memberUids_, &creatorUids_);
  // -1 hides the control after a further page. 0 ends the paging too, but then the control goes
  // away at its next trigger, in loadMoreData().
  nextCursor = umsvc::cursorIn(*reply, "next_cursor");
  // The first page leaves the control as it is: the end shows when reached.
  if (!first && loadMore) loadMore->setShown(nextCursor != -1);
  if (!tableView) return;
  // A further page only adds rows below: the rows on screen stay as they are.
  if (!first && tableView->numberOfRowsInSection(1) == int(before)) {
    // The page can hold nothing but people already listed or creators, and then there is no row to
    // insert.
    if (members.size() == before) return;
    // Rows are numbered in the list after duplicates were dropped. With 50 rows shown and 50
    // records of which 2 were known, rows 50 to 97 are inserted.
    std::vector<ui::IndexPath> added;
    for (size_t row = before; row < members.size(); ++row) added.push_back(ui::IndexPath::forRow(int(row), 1));
    tableView->insertRowsAtIndexPaths(added, ui::TableViewRowAnimation::None);
  } else {
    // Taken for the first page, and when the table's row count no longer matches the list, where
    // inserting rows would not add up.
    tableView->reloadData();
  }
}

void UnionMemberSearchViewController::loadMoreData() {
  // Checked before the loading flags, so that the control disappears at the end of the list
  // instead of merely stopping.
  if (umsvc::endsPaging(nextCursor)) {
    if (loadMore) loadMore->setShown(false);
    return;
  }
  // The first page is still on its way, or this page is: nothing asked twice.
  if (firstPageLoading_ || pageLoading_) {
    if (loadMore) loadMore->stopLoading();
    return;
  }
  requestMemberPage(false);
}

// People who cannot be chosen: roles 3 and 4, and the signed-in person. Their rows show no check
// mark, and a tap on one opens the profile. If the engine or its uid is missing, only the role
// decides.
bool UnionMemberSearchViewController::isFixed(const KRGroupMemberInfo& member) const {
  if (member.role == 3 || member.role == 4) return true;
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine && member.uid && !engine->uid().empty() && *member.uid == engine->uid();
}

// Compared by uid as well as by address, because the member list and the search results hold
// separate records of the same person.
bool UnionMemberSearchViewController::isSelected(const KRGroupMemberInfo& member) const {
  return std::any_of(selectedUnion.begin(), selectedUnion.end(), [&](const Member& chosen) {
    return chosen.get() == &member || (chosen->uid && member.uid && *chosen->uid == *member.uid);
  });
}

// Toggles a person: tapping B, C and B again leaves C alone selected. Accepts null, which
// memberAt() gives for a row outside its list.
void UnionMemberSearchViewController::tapMember(const Member& member) {
  if (!member) return;
  if (isFixed(*member)) {
    openProfile(*member);
    return;
  }
  // A person without a uid cannot be appointed.
  if (!member->uid || member->uid->empty()) return;
  auto it = std::find_if(selectedUnion.begin(), selectedUnion.end(),
                         [&](const Member& chosen) { return chosen->uid == member->uid; });
  if (it == selectedUnion.end()) {
    selectedUnion.push_back(member);
  } else {
    selectedUnion.erase(it);
  }
  // Both tables, since the same person may have a row in each.
  reloadVisibleTables();
  refreshBottomNavView();
}

void UnionMemberSearchViewController::reloadVisibleTables() {
  if (tableView) tableView->reloadData();
  if (searchTableView) searchTableView->reloadData();
}

void UnionMemberSearchViewController::openProfile(const KRGroupMemberInfo& member) {
  // The profile is pushed, so without a navigation controller there is nowhere to show it.
  auto nav = navigationController();
  if (!nav || !member.uid || !groupInfo_) return;
  KRScreenFactories::ProfileArgs args;
  args.uid = member.uid;
  // The profile learns where the person was found: cat2 equal to 1 marks a union, anything else a
  // plain group.
  args.sourceType = groupInfo_->cat2 == 1 ? "uni_group" : "group";
  args.sourceValue = groupInfo_->groupId();
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kProfile, args)) nav->pushViewController(screen, true);
}

// The avatar leads to the profile even for someone who can be chosen, while a tap on the rest of
// the row goes to tapMember().
void UnionMemberSearchViewController::groupMembersAvatarClickSel(GroupMemberCell& cell) {
  if (cell.memberInfo()) openProfile(*cell.memberInfo());
}

// ---- Tables --------------------------------------------------------------------------------

const std::vector<UnionMemberSearchViewController::Member>& UnionMemberSearchViewController::listOf(
    const ui::TableView& table, int section) const {
  // The table's address decides, and the search table has one list whatever the section. The
  // result refers to the live list, so it must not be kept across a change to it.
  if (&table == searchTableView.get()) return searchGroups;
  return section == 0 ? childGroupCreators : members;
}

UnionMemberSearchViewController::Member UnionMemberSearchViewController::memberAt(const ui::TableView& table,
                                                                                  const ui::IndexPath& path) const {
  const auto& list = listOf(table, path.section);
  // The sign is tested before the cast, which would turn -1 into a huge number. With 3 members,
  // row 3 is already outside.
  if (path.row < 0 || size_t(path.row) >= list.size()) return nullptr;
  return list[size_t(path.row)];
}

int UnionMemberSearchViewController::numberOfSectionsInTableView(ui::TableView& table) {
  return &table == searchTableView.get() ? 1 : 2;
}

int UnionMemberSearchViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int section) {
  return int(listOf(table, section).size());
}

double UnionMemberSearchViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int) {
  return &table == searchTableView.get() ? 0 : kHeaderHeight;
}

ui::ViewPtr UnionMemberSearchViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  if (&table == searchTableView.get()) return nullptr;
  // References to the fields, so that the view made below is stored there and found again on the
  // next call.
  auto& header = section == 0 ? groupSectionHeaderView1 : groupSectionHeaderView2;
  auto& label = section == 0 ? groupSectionHeaderLabel1 : groupSectionHeaderLabel2;
  // Made once: every update of the table asks for them again.
  if (!header) {
    header = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), kHeaderHeight));
    header->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
    label = std::make_shared<ui::Label>(ui::Rect(12, 0, table.bounds().width() - 24, kHeaderHeight));
    label->setTextColor(ui::Color::gray());
    label->setFont(ui::Font::systemFont(13));
    label->setText(std::string(section == 0 ? kCreatorsHeader : kMembersHeader));
    header->addSubview(label);
  }
  return header;
}

ui::TableViewCellPtr UnionMemberSearchViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                     const ui::IndexPath& path) {
  // A reused cell still carries its last person's state. Each property that differs between rows
  // is therefore set on both paths below, including showing the check mark again.
  auto cell =
      std::dynamic_pointer_cast<GroupMemberCell>(table.dequeueReusableCell(std::string(GroupMemberCell::kReuseIdentifier)));
  if (!cell) cell = GroupMemberCell::make();
  cell->delegate = std::weak_ptr<GroupMembersCellDelegate>(sharedAs<UnionMemberSearchViewController>());
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  cell->isSearchCell = &table == searchTableView.get();
  const Member member = memberAt(table, path);
  // The table still gets a cell for a row outside the list, just one without a person set.
  if (!member) return cell;
  cell->setMemberInfo(member);
  cell->accessoryImageView->setHidden(true);
  cell->actionBtn->setHidden(true);
  if (isFixed(*member)) {
    cell->checkImageView->setHidden(true);
  } else {
    cell->checkImageView->setHidden(false);
    cell->checkImageView->setImage(ui::Image::named(isSelected(*member) ? kChosen : kNotChosen));
  }
  return cell;
}

double UnionMemberSearchViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return GroupMemberCell::kRowHeight;
}

void UnionMemberSearchViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) {
  table.deselectRowAtIndexPath(path, true);
  tapMember(memberAt(table, path));
}

void UnionMemberSearchViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (searchOverlay) searchOverlay->scrollViewWillBeginDragging();
}

// ---- Search --------------------------------------------------------------------------------

void UnionMemberSearchViewController::textDidChange(ui::SearchBar& bar, const std::string& text) {
  // Typing sends no request: it switches between mask and results, and doSearch() asks the service
  // when the search button is pressed. Text of spaces alone counts as empty after trimming.
  if (&bar != searchBar2.get()) return;
  searchContent = base::text::trim(text);
  FriendsSearchOverlay::showResultsOrMask(!searchContent.empty(), *searchMaskVew, *searchTableView, nullptr);
  if (searchContent.empty()) searchTableView->reloadData();
  refreshSearchNoneTip();
  KRSearchBar::refocusWhenCleared(searchBar2, text);
}

void UnionMemberSearchViewController::searchButtonClicked(ui::SearchBar& bar) {
  bar.resignFirstResponder();
  doSearch();
}

void UnionMemberSearchViewController::cancelButtonClicked(ui::SearchBar&) {
  // The lists are not cleared here; that is the work of searchDidClose(), hung on the overlay's
  // didClose in viewDidLoad().
  if (searchOverlay) searchOverlay->close();
}

void UnionMemberSearchViewController::doSearch() {
  if (searchBar2) searchContent = base::text::trim(searchBar2->text());
  // A new search starts with nobody chosen, including people ticked in the member list before; the
  // button is disabled along with it.
  selectedUnion.clear();
  refreshBottomNavView();
  // The overlay ends above the bottom bar.
  if (searchOverlay && searchOverlay->searchContainerView && bottomNavContainerView) {
    auto container = searchOverlay->searchContainerView;
    ui::Rect f = container->frame();
    // With the bar at y 600 and the container at y 44 the height becomes 556; a container starting
    // below the bar gets 0, never a negative height.
    f.size.height = std::max(0.0, bottomNavContainerView->frame().y() - f.y());
    container->setFrame(f);
  }
  // Whatever an earlier search still has on its way belongs to no list now.
  ++searchNumber_;
  // The text this search belongs to. searchContent goes on changing as the person types, so
  // replies and further pages are matched with this copy.
  searchedKey_ = searchContent;
  searchPageLoading_ = false;
  searchGroups.clear();
  searchUids_.clear();
  // 0 counts as the end of paging, so scrolling cannot ask for a second page before the first has
  // answered.
  searchNextCursor = 0;
  if (searchLoadMore) searchLoadMore->stopLoading();
  reloadVisibleTables();
  if (searchContent.empty()) {
    refreshSearchNoneTip();
    return;
  }
  // The field is about to be overwritten, so an indicator left by an earlier search is hidden
  // first. That search's reply holds its own weak pointer and cannot hide the new one.
  if (searchHud_) searchHud_->hide(false);
  searchHud_ = ui::ProgressHUD::showHUDAddedTo(view(), true);
  searchHud_->setLabelText(std::string(kSearching));
  requestSearchPage(true);
}

void UnionMemberSearchViewController::requestSearchPage(bool first) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  // Further pages go on with the searched text, whatever the bar holds now.
  const std::string key = searchedKey_;
  // Limits the search to this union: id "77" gives "gid:77".
  const std::string filter = "gid:" + *groupInfo_->groupId();
  // The first page is asked for as 1 outright, because doSearch() has just set the cursor to 0.
  const int32_t page = first ? 1 : int32_t(searchNextCursor);
  // Copied into the callback, so that the reply can be compared with the number current when it
  // arrives.
  const uint64_t number = searchNumber_;
  if (!first) searchPageLoading_ = true;
  std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
  std::weak_ptr<ui::ProgressHUD> hud = first ? searchHud_ : nullptr;
  sendEngineRequest(
      *engine,
      [weak, hud, first, key, number](const umsvc::Reply& reply) {
        // Hidden before anything else is checked, so the indicator also goes when the reply is
        // outdated or this screen has closed.
        if (auto h = hud.lock()) h->hide(true);
        if (auto self = weak.lock()) self->parseSearchPage(reply, first, key, number);
      },
      [&](int32_t tag, base::Error*) {
        return engine->searchDataWithType("union_user", key, page, kPageSize, filter, tag);
      },
      "union member search");
}

void UnionMemberSearchViewController::parseSearchPage(const umsvc::Reply& reply, bool first, const std::string& key,
                                                      uint64_t number) {
  // A page of an older search: not this list's.
  if (number != searchNumber_ || key != searchedKey_) return;
  // Reached only by a reply of the current search: an outdated page must not clear the flag of a
  // newer request still on its way.
  if (!first) {
    searchPageLoading_ = false;
    if (searchLoadMore) searchLoadMore->stopLoading();
  }
  // The bar was emptied meanwhile: the results stay empty.
  if (searchContent.empty()) {
    if (searchTableView) searchTableView->reloadData();
    return;
  }
  if (!isGoodReply(reply)) {
    // A failed first search shows nothing more; a failed further page says why.
    if (!first) utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    if (searchTableView) searchTableView->reloadData();
    return;
  }
  // Creators are not skipped here, unlike in the member pages, so a search finds them too.
  // searchUids_ keeps a person found on two pages to one row.
  addRecords(umsvc::listIn(*reply, "result"), searchGroups, searchUids_, nullptr);
  // The search replies spell this key "nextCursor", the member pages "next_cursor"; a mix-up would
  // read as 0 and end the paging after one page.
  searchNextCursor = umsvc::cursorIn(*reply, "nextCursor");
  if (searchLoadMore) searchLoadMore->setShown(searchNextCursor != -1);
  refreshSearchNoneTip();
  if (searchTableView) searchTableView->reloadData();
}

void UnionMemberSearchViewController::loadMoreSearch() {
  // The key is tested as well because searchDidClose() empties it but leaves the cursor as it was.
  if (umsvc::endsPaging(searchNextCursor) || searchedKey_.empty()) {
    if (searchLoadMore) searchLoadMore->setShown(false);
    return;
  }
  // The control is stopped so that it does not go on spinning for a request that was not sent.
  if (searchPageLoading_) {
    if (searchLoadMore) searchLoadMore->stopLoading();
    return;
  }
  requestSearchPage(false);
}

void UnionMemberSearchViewController::refreshSearchNoneTip() {
  if (!seachResultNoneTipLabel || !searchTableView) return;
  if (searchGroups.empty() && !searchContent.empty()) {
    const auto header = searchTableView->tableHeaderView();
    ui::Rect frame = seachResultNoneTipLabel->frame();
    // Placed below the header, if there is one. The label is a subview of the result table, so it
    // is positioned in that table's coordinates.
    frame.origin.y = (header ? header->frame().maxY() : 0) + kNoResultGap;
    seachResultNoneTipLabel->setFrame(frame);
    if (seachResultNoneTipLabel->superview().get() != searchTableView.get())
      searchTableView->addSubview(seachResultNoneTipLabel);
  } else {
    seachResultNoneTipLabel->removeFromSuperview();
  }
}

void UnionMemberSearchViewController::searchDidClose() {
  // Raising the number makes parseSearchPage() drop replies still on their way, which would
  // otherwise fill the lists cleared here.
  ++searchNumber_;
  searchedKey_.clear();
  searchPageLoading_ = false;
  searchContent.clear();
  searchGroups.clear();
  searchUids_.clear();
  // Choices made while searching end with the search, so the member list comes back with nothing
  // ticked.
  selectedUnion.clear();
  refreshSearchNoneTip();
  reloadVisibleTables();
  refreshBottomNavView();
}

// ---- Appointing ----------------------------------------------------------------------------

void UnionMemberSearchViewController::refreshBottomNavView() {
  // Builds the bar on the first call; later calls fit the table above it and set the button's
  // state again. Call it after each change of selectedUnion.
  auto root = view();
  if (!bottomNavContainerView) {
    const ui::Rect b = root->bounds();
    bottomNavContainerView = std::make_shared<ui::View>(ui::Rect(0, b.height() - kBarHeight, b.width(), kBarHeight));
    bottomNavContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleWidth);
    bottomNavContainerView->setBackgroundColor(ui::Color::rgb255(245, 245, 245));
    constexpr double kMargin = 7;
    applyButton = ui::Button::withType(ui::ButtonType::Custom);
    // With kMargin at 7 the button starts 14 from the left, is 28 narrower than the bar and keeps
    // 7 free above and below.
    applyButton->setFrame(ui::Rect(kMargin * 2, kMargin, b.width() - kMargin * 4, kBarHeight - kMargin * 2));
    applyButton->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    applyButton->setTitle(std::string(kApply));
    applyButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    applyButton->setTitleColor(ui::Color::rgb255(160, 160, 160), ui::ControlState::Disabled);
    if (auto picture = ui::Image::named(kApplyPicture))
      applyButton->setBackgroundImage(picture->stretchableImage(37, 19), ui::ControlState::Normal);
    if (auto picture = ui::Image::named(kApplyDisabledPicture))
      applyButton->setBackgroundImage(picture->stretchableImage(5, 5), ui::ControlState::Disabled);
    // This controller owns the button, so its action holds the controller weakly to avoid a cycle.
    std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
    applyButton->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) s->setUnionGroupManagerAction(&sender);
        },
        ui::ControlEvent::TouchUpInside);
    bottomNavContainerView->addSubview(applyButton);
  }
  if (!bottomNavContainerView->superview()) root->addSubview(bottomNavContainerView);
  if (tableView) {
    ui::Rect f = tableView->frame();
    f.size.height = std::max(0.0, bottomNavContainerView->frame().y() - f.y());
    tableView->setFrame(f);
  }
  applyButton->setEnabled(!selectedUnion.empty());
}

void UnionMemberSearchViewController::setUnionGroupManagerAction(ui::Control*) { setAsGroupManager(); }

void UnionMemberSearchViewController::setAsGroupManager() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Checked again although the button is disabled without a selection, because this method can be
  // called without the button.
  if (selectedUnion.empty() || !engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  // A copy, since the selection may change while the request runs; the reply must mark the people
  // who were sent.
  const std::vector<Member> chosen = selectedUnion;
  std::vector<std::string> uids;
  std::string names;
  for (const auto& m : chosen) {
    // One person is sent once, whichever list their record came from.
    if (m->uid && std::find(uids.begin(), uids.end(), *m->uid) == uids.end()) uids.push_back(*m->uid);
    // Names serve the progress text only, joined as in "Bob Ann". Someone without a nickname is
    // missing from the text but is still appointed.
    if (m->nickName()) {
      if (!names.empty()) names += " ";
      names += *m->nickName();
    }
  }
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud->setLabelText("");
  hud->setDetailsLabelText(umsvc::replace(std::string(kAppointing), "%@", names));
  std::weak_ptr<ui::ProgressHUD> weakHud = hud;
  std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
  sendEngineRequest(
      *engine,
      [weak, weakHud, chosen](const umsvc::Reply& reply) {
        if (auto h = weakHud.lock()) h->hide(false);
        if (auto self = weak.lock()) self->parseAppointment(reply, chosen);
      },
      [&](int32_t tag, base::Error* e) { return engine->groupuserSetRoleWithGroupId(gid, uids, 3, tag, e); },
      "union manager appointment");
}

void UnionMemberSearchViewController::parseAppointment(const umsvc::Reply& reply, const std::vector<Member>& chosen) {
  // Three outcomes: a bad reply shows its error, a good reply whose result is not true shows
  // kFailed, and a true result goes on to update the records. Both failures keep the selection, so
  // the person can try again.
  if (!isGoodReply(reply)) {
    // Told only while the person still looks at this screen.
    auto nav = navigationController();
    if (nav && nav->topViewController().get() == this)
      utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  if (!GroupMemberPages::resultIsTrue(reply)) {
    utils::KRUIUtils::showCommonTip(kFailed, view());
    return;
  }
  // The records are shared with the list they were picked from, so the reload below shows those
  // people as managers without asking the service again. The role has to be set before the
  // delegate and the table read it.
  for (const auto& m : chosen) m->role = 3;
  if (auto d = delegate.lock()) d->setManagerFinish(chosen);
  if (tableView) tableView->reloadData();
  showSuccessHud(std::nullopt, true);
  std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
  // Leaves time to read the success message. By then the screen may be gone or covered, and
  // popping without the check would close whichever screen is on top.
  base::mainQueue().after(kCloseDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto nav = self->navigationController(); nav && nav->topViewController() == self) nav->popViewController(true);
  });
}

void UnionMemberSearchViewController::showSuccessHud(const std::optional<std::string>& text, bool showCustomView) {
  // A missing text and an empty one both become kDone, so the tip is not shown blank for want of a
  // text.
  const std::string shown = text && !text->empty() ? *text : std::string(kDone);
  if (showCustomView) {
    utils::KRUIUtils::showCommonTipWithHook(shown, view());
  } else {
    utils::KRUIUtils::showCommonTip(shown, view());
  }
}

}  // namespace parlix
