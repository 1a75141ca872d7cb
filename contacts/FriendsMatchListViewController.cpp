/*
 * Runs a screen that lists users of the service together with people from another source, as
 * entries that hold either a user or an Other. Matched users go into fenroUsers and
 * followedContacts, and the rows shown come from mixedContacts. The main table and the search
 * overlay's table share the table methods here; entriesOf tells which vector belongs to which. A
 * tap on a row's button leads to addUser or inviteOther, and tagAndInfoDic links a request's tag
 * to its entry until the reply. A set groupInfo turns following into inviting to that group.
 */
#include "contacts/FriendsMatchListViewController.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRHudPlacement.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "contacts/ReplyFailure.h"
#include "data/KRContactsManager.h"
#include "data/PbUserInfo.h"
#include "data/WbUserInfo.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

template <class Other>
void FriendsMatchListViewController<Other>::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = this->template sharedAs<FriendsMatchListViewController>();
  auto root = this->view();
  const ui::Rect b = root->bounds();
  // Without a title bar the table starts at 0 and takes the full height.
  const double top = this->titleNavBar ? this->titleNavBar->frame().height() : 0;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  root->addSubview(tableView);
  // The screen owns the overlay, and the overlay keeps these callbacks; a strong pointer in them
  // would form a cycle and neither would be freed.
  std::weak_ptr<FriendsMatchListViewController> weak = self;
  search = std::make_shared<FriendsSearchOverlay>(self, [weak](const std::string& text) {
    if (auto s = weak.lock()) s->searchEntries(text);
  });
  search->build(tableView, self, self, headRowTitle(), [weak] {
    if (auto s = weak.lock()) s->headClickAction();
  });
  tableView->setTableHeaderView(search->headView);
}

template <class Other>
void FriendsMatchListViewController<Other>::showLoadingHud() {
  hud = utils::KRUIUtils::showProcessHud(kLoadingText, this->view());
  if (!hud) return;
  utils::keepHudBelow(*hud, hud->frame(), kHudTopOffset);
}

// The sort and the side index both take their key from here, so they judge an entry by the same
// text. A missing pinyin gives an empty key.
template <class Other>
std::string FriendsMatchListViewController<Other>::pinyinKey(const Entry& entry) {
  if (const auto* user = std::get_if<UserPtr>(&entry)) return (*user)->pinyinOfNickName().value_or("");
  return std::get<OtherPtr>(entry)->pinyinOfName().value_or("");
}

// Entries with equal keys keep their earlier order, because the sort is stable.
template <class Other>
void FriendsMatchListViewController<Other>::sortLettersFirst(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return ContactIndex::compareLettersFirst(pinyinKey(a), pinyinKey(b)) < 0;
  });
}

// Files the users of a match reply. Without a group they are split by their following flag; with a
// group they go to fenroUsers, leaving out those already followed, those in the group and repeats.
// The reply must be a JSON object, since value() throws on other types.
template <class Other>
void FriendsMatchListViewController<Other>::placeMatchedUsers(const nlohmann::json& reply) {
  // Members compare by uid, letter case ignored.
  std::set<std::string> members;
  // Null members and members without a uid are passed over.
  for (const auto& m : groupMembers)
    if (m && m->uid) members.insert(base::text::lowercase(*m->uid));
  const nlohmann::json result = reply.value("result", nlohmann::json());
  for (const auto& dict : base::json::arrayForKey(result, "users")) {
    if (!dict.is_object()) continue;
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(dict);
    if (!groupInfo) {
      (user->following ? followedContacts : fenroUsers).push_back(user);
      continue;
    }
    const std::string uid = user->uid.value_or("");
    if (KRContactsManager::shareInstance().getContactByUserId(uid)) continue;
    // The uid is lowered just as the set's entries were, so "AB12" in the reply is dropped when
    // "ab12" is a member.
    if (members.count(base::text::lowercase(uid))) continue;
    if (std::none_of(fenroUsers.begin(), fenroUsers.end(), [&](const UserPtr& u) { return u->uid == uid; }))
      fenroUsers.push_back(user);
  }
}

template <class Other>
void FriendsMatchListViewController<Other>::reloadTableViewData() {
  // Composing comes first because both the table and a repeated search read the list. The search
  // runs again only while its results show, as they are a separate vector that would otherwise
  // keep the old rows.
  composeShownList();
  if (tableView) tableView->reloadData();
  if (search && search->showsResults()) search->doSearchAction();
}

// Redraws the rows without composing the list or searching again. That is enough after a failed
// add, where the entries stay the same and just the pending state has changed.
template <class Other>
void FriendsMatchListViewController<Other>::reloadBothTables() {
  if (tableView) tableView->reloadData();
  if (search) search->searchTableView->reloadData();
}

// Tables are told apart by address: the overlay's own table gets the search results, and any other
// gets the full list, also while there is no overlay yet.
template <class Other>
std::vector<typename FriendsMatchListViewController<Other>::Entry>& FriendsMatchListViewController<Other>::entriesOf(
    const ui::TableView& table) {
  return search && &table == search->searchTableView.get() ? searchedFenroContacts : mixedContacts;
}

// Walks the full list in order, so hits keep its sorting. The copied entries point to the same
// objects, and a changed following or invited flag is therefore seen in both tables.
template <class Other>
void FriendsMatchListViewController<Other>::searchEntries(const std::string& text) {
  searchedFenroContacts.clear();
  for (const auto& entry : mixedContacts) {
    bool found;
    if (const auto* user = std::get_if<UserPtr>(&entry)) {
      found = ContactIndex::matches(**user, text);
    } else {
      const auto& other = std::get<OtherPtr>(entry);
      found = ContactIndex::matchesName(other->name().value_or(""), other->pinyinOfName().value_or(""), text);
    }
    if (found) searchedFenroContacts.push_back(entry);
  }
}

// Looks through the requests still waiting for a reply. Entries are equal when they point to the
// same object, so another object with the same uid does not count as pending.
template <class Other>
bool FriendsMatchListViewController<Other>::isPending(const Entry& entry) const {
  return std::any_of(tagAndInfoDic.begin(), tagAndInfoDic.end(), [&](const auto& p) { return p.second == entry; });
}

template <class Other>
void FriendsMatchListViewController<Other>::addUser(const UserPtr& user) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // A user without a uid can't be added; no request goes out and no row becomes pending.
  if (!engine || !user->uid) return;
  // In group-invite mode "添加" invites into the group; otherwise it follows.
  const bool toGroup = groupInfo != nullptr;
  // Read when the request is sent and captured by the block, like toGroup, so the reply is handled
  // in the mode it was sent in.
  const bool needsText = toGroup && groupFailureNeedsText();
  const int32_t tag = engine->getConnectTag();
  // Marked before sending, so the caller's row reload already shows the spinner and the reply
  // finds its tag.
  markPending(tag, user);
  std::weak_ptr<FriendsMatchListViewController> weak = this->template sharedAs<FriendsMatchListViewController>();
  engine->addOnAppServiceBlock(
      [weak, user, toGroup, needsText](int32_t tag, const std::optional<nlohmann::json>& reply,
                                       const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // Must come before the reloads below: the row's cell asks isPending, and would keep its
        // spinner if the tag were still there.
        s->tagAndInfoDic.erase(tag);
        if (auto failure = replyFailureText(reply, error)) {
          const std::string& text = *failure;
          // With needsText set, a failure without text shows no alert; otherwise the alert appears
          // even if the reason is empty.
          if (!needsText || !text.empty())
            utils::KRUIUtils::showAlertWithMsg("添加(" + user->nickName().value_or("") + ")失败," + text);
          s->reloadBothTables();
          return;
        }
        // Success has three outcomes: invited into the group, follow request sent, or followed. A
        // reply without a "result" object counts as followed.
        if (toGroup) {
          user->invited = true;
        } else if (const auto* result = reply ? base::json::find(*reply, "result") : nullptr;
                   result && result->is_object() && !base::json::boolForKey(*result, "following", true)) {
          // The user verifies new followers: only a request went out.
          utils::KRUIUtils::showCommonTip(kFollowRequestSentText, s->view());
        } else {
          user->following = true;
          KRContactsManager::shareInstance().addFollowingContact(user);
        }
        // The list is composed anew here, unlike after a failure, because the user's flags may
        // have changed.
        s->reloadTableViewData();
      },
      tag);
  base::Error error;
  const bool sent =
      toGroup ? engine->groupInviteWithGroupId(groupInfo->groupId().value_or(""), *user->uid,
                                               "邀请你加入群(" + groupInfo->name().value_or("") + ")", tag, &error)
              : engine->addFollowingWithUid(*user->uid, std::nullopt, false, 0, 0, std::string(sourceType()),
                                            std::nullopt, tag, &error);
  if (!sent) PLX_LOG_WARN("adding {} not sent: {}", *user->uid, error.description);
}

template <class Other>
void FriendsMatchListViewController<Other>::addContactsMixedCellCell(AddContactsMixedCell& cell) {
  if (!tableView) return;
  // The row is in the list, failing that in the search result.
  std::shared_ptr<ui::TableView> table = tableView;
  auto indexPath = table->indexPathForCell(cell);
  if (!indexPath && search) {
    table = search->searchTableView;
    indexPath = table->indexPathForCell(cell);
  }
  const auto& entries = entriesOf(*table);
  if (!indexPath || indexPath->row < 0 || size_t(indexPath->row) >= entries.size()) return;
  // Copied and not referenced, so the entry stays valid if the vector is rebuilt during the calls
  // below.
  const Entry entry = entries[size_t(indexPath->row)];
  if (const auto* user = std::get_if<UserPtr>(&entry)) {
    // addUser marks the entry as pending, and the row reload at the end then swaps the button for
    // the spinner. When inviteOther returns false the row is left as it is.
    addUser(*user);
  } else if (!inviteOther(std::get<OtherPtr>(entry))) {
    return;
  }
  table->reloadRowsAtIndexPaths({*indexPath}, ui::TableViewRowAnimation::None);
}

template <class Other>
void FriendsMatchListViewController<Other>::personalProfileVcUserFollowingChanged(ui::ViewController&,
                                                                                 const UserPtr& user) {
  if (!user) return;
  // The user is taken out of both lists by uid and added to the end of the one that fits the new
  // flag: someone just followed moves from fenroUsers to followedContacts. The object passed in
  // replaces the old one, which may be a different object for the same uid. In group mode the
  // lists stay and are only composed again.
  if (!groupInfo) {
    auto eraseFirst = [&](std::vector<UserPtr>& list) {
      auto it = std::find_if(list.begin(), list.end(), [&](const UserPtr& u) { return u->uid == user->uid; });
      if (it != list.end()) list.erase(it);
    };
    eraseFirst(fenroUsers);
    eraseFirst(followedContacts);
    (user->following ? followedContacts : fenroUsers).push_back(user);
  }
  reloadTableViewData();
}

template <class Other>
int FriendsMatchListViewController<Other>::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  return int(entriesOf(table).size());
}

template <class Other>
double FriendsMatchListViewController<Other>::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

// Cells are reused, so both branches set the selection style and groupInvite, and the spinner is
// either started or stopped; a value set in one branch alone would linger from an earlier row.
template <class Other>
ui::TableViewCellPtr FriendsMatchListViewController<Other>::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
  auto cell = AddContactsMixedCell::dequeue(table);
  cell->delegate = std::static_pointer_cast<AddContactsMixedCellDelegate>(
      this->template sharedAs<FriendsMatchListViewController>());
  const Entry& entry = entriesOf(table).at(size_t(indexPath.row));
  // The same condition as in sectionIndexTitlesForTableView: room is made just where the side
  // index is shown.
  cell->setClearOfIndex(groupInfo && &table == tableView.get());
  if (const auto* user = std::get_if<UserPtr>(&entry)) {
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    cell->groupInvite = groupInfo != nullptr;
    cell->setUserInfo(*user);
  } else {
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->groupInvite = false;
    fillOtherRow(*cell, std::get<OtherPtr>(entry));
  }
  const bool pending = isPending(entry);
  // While a request is out the button is hidden, so the row can't start a second one.
  cell->actionBtn->setHidden(pending);
  if (pending) {
    cell->IndicatorView->startAnimating();
  } else {
    cell->IndicatorView->stopAnimating();
  }
  return cell;
}

template <class Other>
void FriendsMatchListViewController<Other>::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                            const ui::IndexPath& indexPath) {
  const auto& entries = entriesOf(table);
  if (indexPath.row >= 0 && size_t(indexPath.row) < entries.size()) {
    // Only a user has a profile to open; a tap on an entry from the other source just deselects
    // the row.
    if (const auto* user = std::get_if<UserPtr>(&entries[size_t(indexPath.row)])) {
      KRScreenFactories::ProfileArgs params;
      params.uid = (*user)->uid;
      params.userInfo = *user;
      params.sourceType = std::string(sourceType());
      params.delegate = std::static_pointer_cast<PersonalProfileVcDelegate>(
          this->template sharedAs<FriendsMatchListViewController>());
      if (auto nav = this->navigationController())
        nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, params), true);
    }
  }
  table.deselectRowAtIndexPath(indexPath, true);
  table.reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::None);
}

// Also rebuilds characterIndexMap, which a later tap on an index title reads. The search table,
// and the screen without a group, get no index and leave the map alone.
template <class Other>
std::vector<std::string> FriendsMatchListViewController<Other>::sectionIndexTitlesForTableView(ui::TableView& table) {
  if (!groupInfo || &table != tableView.get()) return {};
  std::vector<std::string> keys;
  keys.reserve(mixedContacts.size());
  // One key per row in row order, so a position in keys is also a row number.
  for (const auto& entry : mixedContacts) keys.push_back(pinyinKey(entry));
  characterIndexMap = ContactIndex::rowIndex(keys);
  return characterIndexMap.titles;
}

// The overlay does the jump, using the map built with the titles; without an overlay the answer is
// -1.
template <class Other>
int FriendsMatchListViewController<Other>::tableViewSectionForSectionIndexTitle(ui::TableView&,
                                                                               const std::string& title, int) {
  return search ? search->jumpToIndexTitle(title, characterIndexMap) : -1;
}

template <class Other>
void FriendsMatchListViewController<Other>::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (search) search->scrollViewWillBeginDragging();
}

// The member definitions live in this .cpp, so a further type for Other needs its own line here,
// or its users fail to link.
template class FriendsMatchListViewController<PbUserInfo>;
template class FriendsMatchListViewController<WbUserInfo>;

}  // namespace parlix
