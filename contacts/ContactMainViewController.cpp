/*
 * Runs the contacts tab's table, header entries, unread badges and search overlay around one list,
 * allContacts. New data arrives through contactsManagerReset or contactsManagerUpdated, is sorted,
 * and goes through newSortAllContacts, which rebuilds the title, index keys and sections before it
 * reloads the table. While that list is empty and frequent Weibo friends are loaded, the table
 * callbacks serve invitation rows instead, as decided by showWeiboContacts. Message events end in
 * refreshBottomBadgeWithConversation, which sets the entry's badge and the tab's badge alike.
 * Unfollowing changes the local state first and undoes it if the request fails.
 */
#include "contacts/ContactMainViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Contacts/ContactIndex.h"
#include "contacts/FrequentWeiboFriends.h"
#include "data/WbUserInfo.h"
#include "Utils/Contacts/ContactItemMainCell.h"
#include "contacts/ContactSectionHeader.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace contact_main_view_controller {

// The group id under which contactsManagerReset hands the followings to KRMsgManager.
constexpr std::string_view kLocalFollowingsGroup = "-1";

// Replaces the first "%d" with the number, so "通讯录(%d)" and 12 give "通讯录(12)". A format without
// "%d" comes back unchanged, and a second "%d" would stay in the text.
std::string formatCount(std::string_view format, size_t n) {
  std::string text(format);
  if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(n));
  return text;
}

}  // namespace contact_main_view_controller

void ContactMainViewController::initNormalTitleNavBarSubviews() {
  // The plain title without a count; newSortAllContacts writes the one with the number of
  // followings.
  setTitle(std::string(kTitle));
  // The button's handler holds the controller weakly, so the button does not keep alive the
  // controller that shows it.
  std::weak_ptr<ContactMainViewController> weak = sharedAs<ContactMainViewController>();
  setRightButtonWithTitle(std::string(kAddTitle), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->addContactsAction();
  });
}

std::shared_ptr<ui::NavigationController> ContactMainViewController::navigationForPush() const {
  return KRTabBarViewController::navigationForTabRoot(*this);
}

// Builds the three entry rows under the 44-point search bar and, on the new-friends row, creates
// badgeView. The panel is 206 - 44 = 162 high, which is exactly three rows of 54; it clips, so
// another entry needs a larger kHeaderHeight.
std::shared_ptr<ui::View> ContactMainViewController::makeEntriesPanel(double width) {
  auto panel = std::make_shared<ui::View>(ui::Rect(0, 44, width, kHeaderHeight - 44));
  panel->setBackgroundColor(ui::Color::whiteColor());
  panel->setClipsToBounds(true);
  std::weak_ptr<ContactMainViewController> weak = sharedAs<ContactMainViewController>();
  struct Entry {
    std::string_view text;
    std::string_view icon;
    void (ContactMainViewController::*action)();
  };
  const Entry entries[] = {{kNewFriendText, kNewFriendIcon, &ContactMainViewController::navToNewFriendAction},
                           {kMyGroupsText, kMyGroupsIcon, &ContactMainViewController::mineGroupAction},
                           {kMyUnionsText, kMyUnionsIcon, &ContactMainViewController::mineUnionAction}};
  double y = 0;
  for (const auto& e : entries) {
    auto row = std::make_shared<ui::Button>(ui::Rect(0, y, width, kEntryHeight));
    row->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    auto icon = std::make_shared<ui::ImageView>(ui::Rect(10, 7, 40, 40));
    icon->setImage(ui::Image::named(e.icon));
    // The icon, label, line and badge take no touches, so a tap on them still reaches the row's
    // button.
    icon->setUserInteractionEnabled(false);
    row->addSubview(icon);
    auto label = std::make_shared<ui::Label>(ui::Rect(60, 0, 180, kEntryHeight));
    label->setText(std::string(e.text));
    label->setFont(ui::Font::boldSystemFont(15));
    label->setTextColor(ui::Color::rgb255(51, 51, 51));
    label->setUserInteractionEnabled(false);
    row->addSubview(label);
    auto line = std::make_shared<ui::View>(ui::Rect(60, kEntryHeight - 0.5, width - 60, 0.5));
    line->setBackgroundColor(ui::Color::rgb255(217, 217, 217));
    line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    line->setUserInteractionEnabled(false);
    row->addSubview(line);
    // Copied out of the entry because the local array is gone by the time the row is tapped.
    auto action = e.action;
    row->addAction([weak, action] {
      if (auto s = weak.lock()) ((*s).*action)();
    }, ui::ControlEvent::TouchUpInside);
    // The entry is recognised by its action, so the badge stays with the new-friends row if the
    // rows are reordered.
    if (e.action == &ContactMainViewController::navToNewFriendAction) {
      badgeView = std::make_shared<KRBadgeView>(ui::Rect(width - 40, 17, 20, 20));
      badgeView->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
      badgeView->setUserInteractionEnabled(false);
      badgeView->setHidden(true);
      row->addSubview(badgeView);
    }
    panel->addSubview(row);
    y += kEntryHeight;
  }
  return panel;
}

// Builds the invitation banner that sits inside the first Weibo row. Its button ends at 52 + 34 =
// 86, which leaves 10 points of the 96 below it.
std::shared_ptr<ui::View> ContactMainViewController::makeWeiboBanner(double width) {
  auto banner = std::make_shared<ui::View>(ui::Rect(0, 0, width, kWeiboBannerHeight));
  banner->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  // The tag lets tableViewCellForRowAtIndexPath find the banner in a reused cell and take it out.
  banner->setTag(kWeiboBannerTag);
  banner->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  auto text = std::make_shared<ui::Label>(ui::Rect(15, 10, width - 30, 36));
  text->setText(std::string(kWeiboBannerText));
  text->setFont(ui::Font::systemFont(13));
  text->setNumberOfLines(2);
  text->setTextColor(ui::Color::rgb255(102, 102, 102));
  text->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  banner->addSubview(text);
  auto button = std::make_shared<ui::Button>(ui::Rect((width - 120) / 2, 52, 120, 34));
  // With both side margins flexible the button stays centred when the width changes; at width 320
  // it starts at (320 - 120) / 2 = 100.
  button->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
  utils::KRUIUtils::commonConfigtActionBtn(button);
  button->setTitle(std::string(kOneKeyInviteTitle));
  std::weak_ptr<ContactMainViewController> weak = sharedAs<ContactMainViewController>();
  button->addAction(
      [weak] {
        if (auto s = weak.lock()) s->oneKeyInviteAction();
      },
      ui::ControlEvent::TouchUpInside);
  banner->addSubview(button);
  return banner;
}

// Needs both an empty followings list and at least one loaded friend. Before viewDidLoad creates
// weiboFriends the answer is false, so callers may use weiboFriends without a null check once this
// returns true.
bool ContactMainViewController::showWeiboContacts() const {
  return allContacts.empty() && weiboFriends && !weiboFriends->wbRecentlyContacts.empty();
}

void ContactMainViewController::oneKeyInviteAction() {
  if (weiboFriends) weiboFriends->inviteWbUsers(weiboFriends->wbRecentlyContacts);
}

// Cells are reused, so the row is looked up from the cell at the moment of the tap. The row is
// then checked against the current friends list, which may have changed since the cell was filled.
void ContactMainViewController::addContactsMixedCellCell(AddContactsMixedCell& cell) {
  auto indexPath = contactsTableView ? contactsTableView->indexPathForCell(cell) : std::nullopt;
  if (!indexPath || !showWeiboContacts()) return;
  const auto& friends = weiboFriends->wbRecentlyContacts;
  if (indexPath->row < 0 || size_t(indexPath->row) >= friends.size()) return;
  weiboFriends->inviteWbUsers({friends[size_t(indexPath->row)]});
}

void ContactMainViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  auto self = sharedAs<ContactMainViewController>();
  auto& contacts = KRContactsManager::shareInstance();
  contacts.addContactListener(self);
  // This first sort runs at once, so the list is ready before the table is built. Later resets
  // sort on a background queue.
  allContacts = ContactIndex::sortContacts(contacts.getContacts());
  KRMsgManager::shareInstance().refreshAllCvs();

  auto root = view();
  const ui::Rect bounds = root->bounds();
  contactsTableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, bounds.width(), bounds.height()));
  contactsTableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  contactsTableView->setDataSource(self);
  contactsTableView->setDelegate(self);
  contactsTableView->setSectionIndexColor(ui::Color::rgb255(102, 102, 102));
  // Placed under the title bar when that bar is a direct child of the root, so rows pass beneath
  // it and do not cover it.
  if (titleNavBar && titleNavBar->superview() == root) root->insertSubviewBelow(contactsTableView, titleNavBar);
  else root->addSubview(contactsTableView);
  // Has to come before the offset below, which is computed from the inset set here: a top inset of
  // 64 gives an offset of -64.
  setContentInsetForScrollView(contactsTableView);
  // The search bar starts in sight below the title bar.
  contactsTableView->setContentOffset({0, -contactsTableView->contentInset().top});
  ContactItemMainCell::registerInterface();

  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), kHeaderHeight));
  header->setBackgroundColor(ui::Color::whiteColor());
  header->setClipsToBounds(true);
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, bounds.width(), 44));
  searchBar->setIsHavIndex(true);
  searchBar->setPlaceholder("搜索");
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  header->addSubview(searchBar);
  // Also creates badgeView, so it has to run before the badge refresh further down.
  addContactsContainerVew = makeEntriesPanel(bounds.width());
  header->addSubview(addContactsContainerVew);
  contactsTableView->setTableHeaderView(header);
  tableFooterView = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), 20));
  tableFooterView->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  contactsTableView->setTableFooterView(tableFooterView);

  std::weak_ptr<ContactMainViewController> weakSelf = self;
  // The table is reloaded from this callback because showWeiboContacts depends on the friends list
  // held by this object, and a change there can switch the whole table between its two modes.
  weiboFriends = std::make_shared<FrequentWeiboFriends>([weakSelf] {
    if (auto s = weakSelf.lock(); s && s->contactsTableView) s->contactsTableView->reloadData();
  });
  // Built once and kept; the first Weibo row borrows this same view each time it is filled.
  wbContactsSectionHeaderView = makeWeiboBanner(bounds.width());
  // The friends are asked for just when there is nobody to list. contactsManagerReset asks again
  // if the list later becomes empty.
  if (allContacts.empty()) weiboFriends->getWbRecentlyContacts();
  KRMsgManager::shareInstance().addMessageListener(self);
  // Passing null makes it look up the new-friends conversation itself, so the badges are right
  // before any message event arrives.
  refreshBottomBadgeWithConversation(nullptr);
  std::weak_ptr<ContactMainViewController> weak = self;
  refreshControl = ui::PullToRefreshView::attach(contactsTableView, [weak] {
    if (auto s = weak.lock()) s->dropViewDidBeginRefreshing();
  });
  // Until this runs, indexAllContacts is empty and contactAt finds nobody. It comes after the
  // table exists so that its reload takes effect.
  newSortAllContacts();
  KRCommonUtils::recordEvent("contact", nullptr);
}

// ---- Entries ------------------------------------------------------------------------------------

void ContactMainViewController::pushHidingTabBar(const ui::ViewControllerPtr& screen, bool hide) {
  // A factory result of null is dropped here, so the entry actions can pass on what they get
  // unchecked.
  if (!screen) return;
  screen->setHidesBottomBarWhenPushed(hide);
  if (auto nav = navigationForPush()) nav->pushViewController(screen, true);
}

void ContactMainViewController::addContactsAction() {
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kAddContactsEntry), true);
  KRCommonUtils::recordEvent("contact_createcontact", nullptr);
}

void ContactMainViewController::navToNewFriendAction() {
  KRScreenFactories::SysNotifyArgs params;
  // The same peer id that refreshBottomBadgeWithConversation filters on, so the screen opened here
  // belongs to the conversation whose unread number is shown.
  params.uid = std::string(kNewFriendPeer);
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kSysNotify, params), true);
  KRCommonUtils::recordEvent("contact_newfriend", nullptr);
}

void ContactMainViewController::mineGroupAction() {
  // Groups and unions share one screen factory; the argument 0 or 1 is what tells them apart.
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kMineGroup, {0}), false);
  KRCommonUtils::recordEvent("contact_mygroup", nullptr);
}

void ContactMainViewController::mineUnionAction() {
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kMineGroup, {1}), false);
  KRCommonUtils::recordEvent("contact_mygroup", nullptr);
}

// The completion just ends the spinner with a success or failure text. The list itself is replaced
// through contactsManagerReset, not here. The weak pointer covers a controller that is gone before
// the refresh finishes.
void ContactMainViewController::dropViewDidBeginRefreshing() {
  std::weak_ptr<ContactMainViewController> weak = sharedAs<ContactMainViewController>();
  KRContactsManager::shareInstance().refreshContactsWithFinish([weak](const std::optional<base::Error>& error) {
    auto s = weak.lock();
    if (!s || !s->refreshControl) return;
    s->refreshControl->stopLoading(std::string(error ? kRefreshFailedText : kRefreshDoneText));
  });
}

// ---- Index and badge ----------------------------------------------------------------------------

void ContactMainViewController::newSortAllContacts() {
  // Despite its name this does not sort: callers put allContacts in order first. It derives the
  // title, keys and sections from that list in one go, so they agree with each other when the
  // table reloads.
  setTitle(contact_main_view_controller::formatCount(kTitleFormat, allContacts.size()));
  ContactIndex index = ContactIndex::make(allContacts);
  allIndexKeys = std::move(index.keys);
  indexAllContacts = std::move(index.sections);
  if (contactsTableView) contactsTableView->reloadData();
}

void ContactMainViewController::refreshBottomBadgeWithConversation(
    const std::shared_ptr<KRConversationInfo>& conversation) {
  // Events for other peers leave the badges alone. Null is let through and means "look the
  // conversation up".
  if (conversation && conversation->peerId != kNewFriendPeer) return;
  auto c = conversation ? conversation : KRMsgManager::shareInstance().getConversationByUserId(std::string(kNewFriendPeer));
  std::shared_ptr<KRBadgeView> itemBadge;
  if (auto tab = KRTabBarViewController::tabController(*this)) {
    auto bar = tab->tabBar();
    // The tab bar may be absent or have fewer items than expected, so index 3 is read only when
    // there are at least four items and that one is set.
    if (bar && bar->items().size() > size_t(kTabIndex) && bar->items()[kTabIndex]) itemBadge = bar->items()[kTabIndex]->badgeView;
  }
  // No conversation counts as zero unread, which hides both badges.
  const int unread = c ? c->unreadedNum : 0;
  for (const auto& badge : {badgeView, itemBadge}) {
    if (!badge) continue;
    badge->setHidden(unread < 1);
    // The number is left as it was at zero, since the badge is hidden then.
    if (unread >= 1) badge->setUnreadNum(unread);
  }
}

// ---- Listeners ----------------------------------------------------------------------------------

void ContactMainViewController::contactsManagerReset(const std::vector<UserPtr>& contacts) {
  // The message manager gets the followings immediately and in their given order; it does not wait
  // for the sort.
  KRMsgManager::shareInstance().setLocalGcvsByGid(std::string(contact_main_view_controller::kLocalFollowingsGroup), contacts);
  std::weak_ptr<ContactMainViewController> weak = sharedAs<ContactMainViewController>();
  // Sorting thousands of records stays off the main thread; only the main
  // queue replaces the list. Sorts run side by side, so an earlier list that
  // finishes last must not replace a later one.
  const uint64_t asked = ++sortsAsked_;
  // The task captures its own copy of the vector, so the background sort does not read a list that
  // the main thread may replace.
  base::globalQueue().async([weak, contacts, asked] {
    auto sorted = ContactIndex::sortContacts(contacts);
    base::mainQueue().async([weak, sorted = std::move(sorted), asked]() mutable {
      auto s = weak.lock();
      // Two quick resets carry 1 and 2. Once the counter stands at 2, the result marked 1 is
      // dropped whichever sort ends first.
      if (!s || asked != s->sortsAsked_) return;
      s->allContacts = std::move(sorted);
      s->newSortAllContacts();
      KRMsgManager::shareInstance().refreshAllCvs();
      // Losing the last following can switch the table to the Weibo mode, so the friends are
      // requested at this point.
      if (s->allContacts.empty() && s->weiboFriends) s->weiboFriends->getWbRecentlyContacts();
    });
  });
}

void ContactMainViewController::contactsManagerUpdated(const UserPtr& user) {
  // Compares shared pointers, not uids: the update counts only if it concerns the very object held
  // in the list. The list is sorted again because a changed user may belong in another place.
  if (std::find(allContacts.begin(), allContacts.end(), user) == allContacts.end()) return;
  allContacts = ContactIndex::sortContacts(allContacts);
  newSortAllContacts();
}

void ContactMainViewController::msgsDeleted(const std::vector<std::string>&,
                                            const std::shared_ptr<KRConversationInfo>& c) {
  refreshBottomBadgeWithConversation(c);
}

void ContactMainViewController::conversationUnreadedNumChange(const std::shared_ptr<KRConversationInfo>& c) {
  refreshBottomBadgeWithConversation(c);
}

// ---- Unfollowing --------------------------------------------------------------------------------

void ContactMainViewController::deleteFollowing(const UserPtr& user) {
  // Covers the null that contactAt returns for a stale index path, as well as a user without the
  // uid the request needs.
  if (!user || !user->uid) return;
  auto& manager = KRContactsManager::shareInstance();
  manager.delFollowingContact(user);
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Adds a difference to the current count instead of restoring a saved one, so a change made
  // while the request runs is kept. From 20, the unfollow gives 19 and a refusal brings back 20.
  auto changeCount = [engine](int delta) {
    if (auto me = engine->userInfo()) {
      me->friendsCount += delta;
      engine->setUserInfo(me);
    }
  };
  changeCount(-1);
  // One tag names both the request and the block that handles its reply, so both calls have to use
  // the same value.
  const int32_t tag = engine->getConnectTag();
  (void)engine->delFollowingWithUid(*user.get()->uid, tag, nullptr);
  // The row goes at once; a refused unfollow brings it and the count back,
  // so the screen never shows what the service does not hold.
  engine->addOnAppServiceBlock(
      [user, changeCount](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        // A reply can carry a failure message without an error, so the unfollow stands only when
        // both are absent. The block holds the user and the engine, not this controller, so the
        // undo still works after the screen is gone.
        auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        if (!error && !message) return;
        PLX_LOG_WARN("unfollowing {} failed: {}", user->uid.value_or(""), message.value_or(error->description));
        // A refresh may have restored the following in the meantime, so the store is checked
        // before the user is added again.
        if (!KRContactsManager::shareInstance().getContactByUserId(user->uid.value_or("")))
          KRContactsManager::shareInstance().addFollowingContact(user);
        changeCount(1);
        utils::KRUIUtils::showAlertWithMsg(message.value_or(error ? error->description : ""));
      },
      tag);
}

// ---- Search -------------------------------------------------------------------------------------

bool ContactMainViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  KRCommonUtils::recordEvent("contact_search", nullptr);
  auto search = std::make_shared<ContactsSearchViewController>();
  search->delagte = std::static_pointer_cast<ContactsSearchVCDelegate>(sharedAs<ContactMainViewController>());
  search->containerVc = sharedAs<ContactMainViewController>();
  contactsSearchVc = search;
  // For a bar other than this screen's own, editing is allowed and no overlay is laid.
  if (&bar != searchBar.get()) return true;
  auto root = view();
  // The overlay fills the whole root and takes the place of the hidden title bar, so its content
  // is pushed down by this inset.
  const double top = utils::KRUIUtils::getDelYPos();
  search->view()->setFrame(root->bounds());
  search->setTopInset(top);
  root->addSubview(search->view());
  if (titleNavBar) titleNavBar->setHidden(true);
  search->searchBar->becomeFirstResponder();
  // The tab's own bar never takes the keyboard.
  return false;
}

void ContactMainViewController::viewWillDisappear(bool animated) {
  SuperMainViewController::viewWillDisappear(animated);
  // Another tab or a pushed screen takes the keyboard from the search's
  // field; a search left open would come back with its 取消 dead.
  if (contactsSearchVc && contactsSearchVc->isViewLoaded() && contactsSearchVc->view()->superview())
    contactsSearchBarCancelButtonClicked();
}

void ContactMainViewController::contactsSearchBarCancelButtonClicked() {
  // The controller is kept after the overlay closes. viewWillDisappear therefore tests for a
  // superview and not for null, which also keeps it from closing a search twice.
  auto search = contactsSearchVc;
  if (!search) return;
  if (search->searchBar) search->searchBar->resignFirstResponder();
  search->view()->removeFromSuperview();
  if (titleNavBar) titleNavBar->setHidden(false);
  // The inset is set again before the offset is read from it, which returns the list to its top
  // with the search bar in sight.
  setContentInsetForScrollView(contactsTableView);
  contactsTableView->setContentOffset({0, -contactsTableView->contentInset().top});
}

// ---- Table --------------------------------------------------------------------------------------

ContactMainViewController::UserPtr ContactMainViewController::contactAt(const ui::IndexPath& indexPath) const {
  // Gives null for a section or row outside the current sections. The signed checks come first
  // because a negative value cast to size_t would turn into a huge one.
  if (indexPath.section < 0 || size_t(indexPath.section) >= indexAllContacts.size()) return nullptr;
  const auto& list = indexAllContacts[size_t(indexPath.section)];
  if (indexPath.row < 0 || size_t(indexPath.row) >= list.size()) return nullptr;
  return list[size_t(indexPath.row)];
}

int ContactMainViewController::numberOfSectionsInTableView(ui::TableView&) {
  // At least one section is reported even with no followings, because the Weibo rows live in
  // section 0.
  return std::max(1, int(indexAllContacts.size()));
}

int ContactMainViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  if (showWeiboContacts()) return section == 0 ? int(weiboFriends->wbRecentlyContacts.size()) : 0;
  if (section < 0 || size_t(section) >= indexAllContacts.size()) return 0;
  return int(indexAllContacts[size_t(section)].size());
}

ui::TableViewCellPtr ContactMainViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& indexPath) {
  if (showWeiboContacts()) {
    auto cell = AddContactsMixedCell::dequeue(table);
    // A reused cell may still hold the banner from when it was the first row, so it is removed
    // before the cell gets its new place.
    if (auto old = cell->contentView()->viewWithTag(kWeiboBannerTag)) old->removeFromSuperview();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->delegate = std::static_pointer_cast<AddContactsMixedCellDelegate>(sharedAs<ContactMainViewController>());
    cell->setWbUserInfo(weiboFriends->wbRecentlyContacts.at(size_t(indexPath.row)));
    const bool first = indexPath.section == 0 && indexPath.row == 0;
    // Moves the row's own content down by 96 to make room for the banner, and back to 0 in a
    // reused cell that is no longer first.
    cell->setContentTop(first ? kWeiboBannerHeight : 0);
    if (first) cell->contentView()->addSubview(wbContactsSectionHeaderView);
    return cell;
  }
  auto cell = ContactItemMainCell::dequeue(table);
  // The mark stays clear of the section index.
  cell->trailingInset = ContactItemMainCell::kIndexInset;
  if (auto user = contactAt(indexPath)) cell->showUser(*user);
  return cell;
}

double ContactMainViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  // Must match the content offset set in the cell: the first row is 96 + 61 = 157 high, the others
  // 61.
  if (showWeiboContacts())
    return (indexPath.section == 0 && indexPath.row == 0 ? kWeiboBannerHeight : 0) + kWeiboRowHeight;
  return ContactItemMainCell::kRowHeight;
}

double ContactMainViewController::tableViewHeightForHeaderInSection(ui::TableView&, int) {
  return kContactSectionHeaderHeight;
}

ui::ViewPtr ContactMainViewController::tableViewViewForHeaderInSection(ui::TableView&, int section) {
  if (showWeiboContacts() && section == 0)
    return makeContactSectionHeader(contact_main_view_controller::formatCount(kWeiboHeaderFormat, weiboFriends->wbRecentlyContacts.size()));
  // A section without a key, such as the single one reported for an empty list, gets a header with
  // an empty text.
  const bool keyed = section >= 0 && size_t(section) < allIndexKeys.size();
  return makeContactSectionHeader(keyed ? allIndexKeys[size_t(section)] : std::string());
}

std::vector<std::string> ContactMainViewController::sectionIndexTitlesForTableView(ui::TableView&) {
  if (showWeiboContacts()) return {};
  // The search mark takes the first place, so each key sits one position after its section number.
  // tableViewSectionForSectionIndexTitle undoes that shift.
  std::vector<std::string> titles{std::string(ContactIndex::kIndexSearch)};
  titles.insert(titles.end(), allIndexKeys.begin(), allIndexKeys.end());
  return titles;
}

int ContactMainViewController::tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title,
                                                                    int index) {
  if (title == ContactIndex::kIndexSearch) {
    // The search mark has no section of its own, so the table is scrolled to the top here and -1
    // is returned.
    table.setContentOffset({0, -table.contentInset().top}, false);
    return -1;
  }
  // Takes off the place used by the search mark: index 1 is section 0 and index 3 is section 2.
  return index - 1;
}

bool ContactMainViewController::tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  // Invitation rows are not followings, so they offer no delete button.
  return !showWeiboContacts() && contactAt(indexPath) != nullptr;
}

ui::TableViewCellEditingStyle ContactMainViewController::tableViewEditingStyleForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath&) {
  return ui::TableViewCellEditingStyle::Delete;
}

void ContactMainViewController::tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                            const ui::IndexPath& indexPath) {
  if (style != ui::TableViewCellEditingStyle::Delete) return;
  deleteFollowing(contactAt(indexPath));
}

void ContactMainViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                 const ui::IndexPath& indexPath) {
  // Weibo rows open no profile, but the row is still deselected below so that it does not stay
  // highlighted.
  if (auto user = showWeiboContacts() ? nullptr : contactAt(indexPath)) {
    KRScreenFactories::ProfileArgs params;
    params.uid = user->uid;
    pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kProfile, params), true);
  }
  table.deselectRowAtIndexPath(indexPath, true);
}

void ContactMainViewController::scrollViewDidScroll(ui::ScrollView&) {
  // A half-open delete button closes.
  if (contactsTableView && contactsTableView->isEditing()) contactsTableView->setEditing(false, true);
}

}  // namespace parlix
