/*
 * Fills a table with the friends who can still be invited into a group and sends one invitation
 * per tapped row. The list is built once when the view loads, and the search keeps a second list
 * that points to the same user records, so a mark set on a record shows in both tables. A tap
 * files the user under a connection tag, and the reply with that tag removes the entry and marks
 * the user if it was good. Rows are drawn from those two states, pending and invited, which is why
 * state changes are followed by a reload.
 */
#include "groups/invite/AddGroupMemViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "data/KRContactsManager.h"
#include "groups/GroupListTable.h"
#include "platform/base/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

// The constructor is private, so `std::make_shared` cannot reach it and the object is created here
// with `new`.
std::shared_ptr<AddGroupMemViewController> AddGroupMemViewController::make() {
  return std::shared_ptr<AddGroupMemViewController>(new AddGroupMemViewController());
}

// Works in three passes: filter the followings, remove the members by uid, then sort for display.
// For example, with followings aB7, u2 and U3, all mutual, and a member "u3", U3 is found by its
// uid and aB7 and u2 go on to the pinyin sort.
std::vector<AddGroupMemViewController::UserPtr> AddGroupMemViewController::eligibleFriends(
    const std::vector<UserPtr>& followings, const std::vector<UserPtr>& groupMembers, bool bInvited, bool hasGroup) {
  std::vector<UserPtr> list;
  for (const auto& user : followings) {
    if (!user) continue;
    // Stands before the filter so that followings who are then left out lose their old mark as
    // well.
    user->invited = false;
    if (bInvited && hasGroup && !(user->following && user->followMe)) continue;
    list.push_back(user);
  }
  // Members are found by binary search in the order the uid comparator made.
  auto byUid = [](const UserPtr& a, const UserPtr& b) { return a->compareByUserID(*b) < 0; };
  // The sort and the search below must use the same comparator; with different ones
  // `std::lower_bound` could miss members.
  std::stable_sort(list.begin(), list.end(), byUid);
  for (const auto& member : groupMembers) {
    if (!member || !member->uid) continue;
    // The search needs a user object to compare with, so a bare one is made with nothing but the
    // uid set.
    auto probe = std::make_shared<KRUserInfo>();
    probe->uid = member->uid;
    auto it = std::lower_bound(list.begin(), list.end(), probe, byUid);
    // `std::lower_bound` gives the first entry not less than the probe, which may be a different
    // user, so equality is checked before erasing. Erasing keeps the rest sorted for the next
    // member.
    if (it != list.end() && (*it)->compareByUserID(*probe) == 0) list.erase(it);
  }
  for (const auto& user : list) user->nickName();  // fills the pinyin the order reads
  return ContactIndex::sortContacts(std::move(list));
}

std::string AddGroupMemViewController::invitationMessage(const std::string& groupName) {
  return "邀请你加入群(" + groupName + ")";
}

// The order matters: the overlay is built around the table, and `loadContacts` writes to the
// overlay's label and header and to the table.
void AddGroupMemViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto self = sharedAs<AddGroupMemViewController>();
  tableView = addGroupListTable(self);
  // The screen owns the overlay, which gets this callback. A strong pointer in it would let the
  // two keep each other alive.
  std::weak_ptr<AddGroupMemViewController> weak = self;
  search = std::make_shared<FriendsSearchOverlay>(self, [weak](const std::string& text) {
    if (auto s = weak.lock()) s->searchContacts(text);
  });
  search->fadesTitleBar = true;
  search->build(tableView, self, self, std::string(), nullptr);
  loadContacts();
}

// `inviteFinished` leaves without a reload when this screen is covered, so the rows are redrawn
// here from the current pending entries.
void AddGroupMemViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Replies that came while another screen was on top ended their spinners.
  reloadBothTables();
}

// Leaving, for instance to a profile opened from a search result, ends the search, so the full
// list is there on return.
void AddGroupMemViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  if (search && search->isOpen()) search->close();
}

// Runs once, from `viewDidLoad`, so the group, its members and the invite mode must be set before
// the view loads. Later changes to them do not reach the list.
void AddGroupMemViewController::loadContacts() {
  allContacts = eligibleFriends(KRContactsManager::shareInstance().getContacts(), groupMembers_, bInvited_,
                                groupInfo_ != nullptr);
  std::vector<std::string> keys;
  keys.reserve(allContacts.size());
  // Adds one key per row in list order. A user without pinyin gets an empty key instead of being
  // skipped, so that key positions and row numbers stay the same.
  for (const auto& user : allContacts) keys.push_back(user->pinyinOfNickName().value_or(""));
  characterIndexMap = ContactIndex::rowIndex(keys);
  search->headLabel->setText(sectionTitle(allContacts.size()));
  tableView->reloadData();
  tableView->setTableHeaderView(search->headView);
  // The top of the content lies at minus the top inset: with an inset of 64 the offset is -64,
  // which shows the header in full.
  tableView->setContentOffset({0, -tableView->contentInset().top}, false);
}

// Starts afresh for each text and walks `allContacts`, so the results keep the pinyin order.
void AddGroupMemViewController::searchContacts(const std::string& text) {
  filteredListContent.clear();
  for (const auto& user : allContacts)
    if (ContactIndex::matches(*user, text)) filteredListContent.push_back(user);
}

// Compares record pointers. Both lists share the records, so a friend invited from the search is
// pending in the main list too.
bool AddGroupMemViewController::isPending(const UserPtr& user) const {
  return std::any_of(tagAndInfoDic.begin(), tagAndInfoDic.end(), [&](const auto& p) { return p.second == user; });
}

// Returns the list itself, not a copy; any table other than the search's gets the full list.
std::vector<AddGroupMemViewController::UserPtr>& AddGroupMemViewController::usersOf(const ui::TableView& table) {
  return search && &table == search->searchTableView.get() ? filteredListContent : allContacts;
}

// Without a navigation controller this is false, and replies then mark nobody.
bool AddGroupMemViewController::isOnTop() const {
  auto nav = navigationController();
  return nav && nav->topViewController().get() == this;
}

void AddGroupMemViewController::reloadBothTables() {
  if (tableView) tableView->reloadData();
  if (search) search->searchTableView->reloadData();
}

// Turns the tapped cell into a user by way of its table and row, since the cell may be in either
// table, then registers the reply handler and sends.
void AddGroupMemViewController::addContactsMixedCellCell(AddContactsMixedCell& cell) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!tableView || !engine || !groupInfo_) return;
  // The row is in the list, failing that in the search result.
  std::shared_ptr<ui::TableView> table = tableView;
  auto path = table->indexPathForCell(cell);
  if (!path && search) {
    table = search->searchTableView;
    path = table->indexPathForCell(cell);
  }
  // Taken after the table is settled, because a row number means something only in the list of the
  // table that gave it.
  const auto& users = usersOf(*table);
  if (!path || path->row < 0 || size_t(path->row) >= users.size()) return;
  // Copies the pointer, so the handler still has its user if a new search replaces the list before
  // the reply.
  const UserPtr user = users[size_t(path->row)];
  // A second tap while the first invitation waits ends here.
  if (!user->uid || isPending(user)) return;
  const int32_t tag = engine->getConnectTag();
  // Filed before the reload at the end, which draws the row as waiting from this entry.
  tagAndInfoDic[tag] = user;
  std::weak_ptr<AddGroupMemViewController> weak = sharedAs<AddGroupMemViewController>();
  // The handler is registered under the tag before the request goes out with it, so a quick reply
  // finds it in place.
  engine->addOnAppServiceBlock(
      [weak, user](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (auto self = weak.lock()) self->inviteFinished(tag, user, reply);
      },
      tag);
  base::Error error;
  if (!engine->groupInviteWithGroupId(groupInfo_->groupId().value_or(""), *user->uid,
                                      invitationMessage(groupInfo_->name().value_or("")), tag, &error))
    PLX_LOG_WARN("group invitation not sent: {}", error.description);
  table->reloadRowsAtIndexPaths({*path}, ui::TableViewRowAnimation::Fade);
}

// The entry goes first, whichever screen is in front and whatever the reply says; otherwise the
// row would stay pending and refuse further taps.
void AddGroupMemViewController::inviteFinished(int32_t tag, const UserPtr& user,
                                               const std::optional<nlohmann::json>& reply) {
  tagAndInfoDic.erase(tag);
  // A reply reaching a screen that is not in front marks nothing.
  if (!isOnTop()) return;
  if (isGoodReply(reply)) {
    user->invited = true;
  } else {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
  }
  reloadBothTables();
}

int AddGroupMemViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  return int(usersOf(table).size());
}

// Cells are reused, so the button's visibility and the spinner are set in both directions each
// time.
ui::TableViewCellPtr AddGroupMemViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& path) {
  auto cell = AddContactsMixedCell::dequeue(table);
  cell->delegate = std::static_pointer_cast<AddContactsMixedCellDelegate>(sharedAs<AddGroupMemViewController>());
  // Only the main table has the letters index, so only its rows must keep clear of it.
  cell->setClearOfIndex(&table == tableView.get());
  cell->groupInvite = true;
  const auto& users = usersOf(table);
  // The cast turns a negative row into a huge number, so one comparison covers both ends, and a
  // row outside the list gets a null user.
  const UserPtr user = size_t(path.row) < users.size() ? users[size_t(path.row)] : nullptr;
  cell->setUserInfo(user);
  const bool pending = user && isPending(user);
  cell->actionBtn->setHidden(pending);
  // The other branch leaves the button's enabled state alone, so the disabled button of a friend
  // already invited is not switched on again.
  if (pending) {
    cell->actionBtn->setEnabled(false);
    cell->IndicatorView->startAnimating();
  } else {
    cell->IndicatorView->stopAnimating();
  }
  return cell;
}

void AddGroupMemViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  const auto& users = usersOf(table);
  if (path.row >= 0 && size_t(path.row) < users.size()) {
    KRScreenFactories::ProfileArgs params;
    params.uid = users[size_t(path.row)]->uid;
    params.userInfo = users[size_t(path.row)];
    if (auto nav = navigationController())
      nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, params), true);
  }
  // Runs even when the row was out of range, so no row stays highlighted.
  table.deselectRowAtIndexPath(path, true);
}

// The search results get no index, since the map's row numbers refer to the full list.
std::vector<std::string> AddGroupMemViewController::sectionIndexTitlesForTableView(ui::TableView& table) {
  if (&table != tableView.get()) return {};
  return characterIndexMap.titles;
}

// The table has one section, so a letter cannot name one; the overlay does the jump using the row
// map.
int AddGroupMemViewController::tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, int) {
  return search ? search->jumpToIndexTitle(title, characterIndexMap) : -1;
}

void AddGroupMemViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (search) search->scrollViewWillBeginDragging();
}

}  // namespace parlix
