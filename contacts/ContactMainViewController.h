/*
 * Declares a controller that serves as its own table data source and delegate, search bar
 * delegate, and listener to the followings and message managers. allContacts is the source list;
 * allIndexKeys and indexAllContacts are derived from it by newSortAllContacts and are replaced
 * together. The views and weiboFriends are created in viewDidLoad, so they are null before that.
 * Table callbacks first ask showWeiboContacts which of the two row kinds applies, then read the
 * matching list.
 */
#pragma once
// The contacts tab: the followings under A–Z sections with an index, a search
// overlay, the new-friends / my-groups / my-unions entries and the door to
// adding friends. Keeps in step with the followings store and shows the
// unread new-friend notices on its entry and on the tab item. Main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Contacts/AddContactsMixedCell.h"
#include "contacts/ContactsSearchViewController.h"
#include "data/KRContactsManager.h"
#include "data/KRMessageListener.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

class FrequentWeiboFriends;
class KRBadgeView;
class KRSearchBar;
class KRUserInfo;
namespace ui {
class NavigationController;
class PullToRefreshView;
}  // namespace ui

// Has to be owned by a shared_ptr, because sharedAs supplies the pointers it registers as listener
// and delegate and the weak ones its callbacks hold.
class ContactMainViewController : public SuperMainViewController,
                                  public KRContactsManagerListener,
                                  public KRMessageListener,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ui::SearchBarDelegate,
                                  public ContactsSearchVCDelegate,
                                  public AddContactsMixedCellDelegate {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;

  static constexpr std::string_view kTitle = "通讯录";
  // Filled by formatCount, which looks for the literal "%d", so a changed text has to keep it.
  static constexpr std::string_view kTitleFormat = "通讯录(%d)";
  static constexpr std::string_view kAddTitle = "添加";
  static constexpr std::string_view kNewFriendText = "新的朋友";
  static constexpr std::string_view kMyGroupsText = "我的群组";
  static constexpr std::string_view kMyUnionsText = "我的联盟";
  static constexpr std::string_view kRefreshDoneText = "刷新成功";
  static constexpr std::string_view kRefreshFailedText = "刷新失败";
  // The peer id of the new-friends conversation, used both to open its screen and to pick the
  // events that touch the badges.
  static constexpr std::string_view kNewFriendPeer = "4";
  static constexpr std::string_view kNewFriendIcon = "s_contact_new_friend";
  static constexpr std::string_view kMyGroupsIcon = "s_contact_my_group";
  static constexpr std::string_view kMyUnionsIcon = "s_contact_my_union";
  // The search bar's 44 plus three entries of 54: 44 + 162 = 206. Change it together with
  // kEntryHeight or the number of entries, since the header clips.
  static constexpr double kHeaderHeight = 206;
  static constexpr double kEntryHeight = 54;
  // Counted from zero, so it is the fourth tab item whose badge is set.
  static constexpr int kTabIndex = 3;
  static constexpr std::string_view kWeiboHeaderFormat = "常联系的微博好友(%d)";
  static constexpr std::string_view kWeiboBannerText = "你还没有关注任何人，邀请常联系的微博好友一起来吧";
  static constexpr std::string_view kOneKeyInviteTitle = "一键邀请";
  static constexpr int kWeiboBannerTag = 1000;
  static constexpr double kWeiboBannerHeight = 96;
  // The height without the banner; the first row adds kWeiboBannerHeight and comes to 157.
  static constexpr double kWeiboRowHeight = 61;

  ContactMainViewController() = default;
  std::string className() const override { return "ContactMainViewController"; }

  // Kept sorted: whoever assigns it sorts first and then calls newSortAllContacts, or the title
  // and sections go on showing the old list.
  std::vector<UserPtr> allContacts;
  // The key at a position heads the section at the same position in indexAllContacts, so neither
  // may be changed alone.
  std::vector<std::string> allIndexKeys;
  std::vector<std::vector<UserPtr>> indexAllContacts;
  // Made anew when editing starts and still set after a cancel. Whether the overlay is open is
  // told by its view having a superview.
  std::shared_ptr<ContactsSearchViewController> contactsSearchVc;
  std::shared_ptr<ui::PullToRefreshView> refreshControl;
  std::shared_ptr<ui::TableView> contactsTableView;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::View> addContactsContainerVew;
  // Created along with the new-friends entry; refreshBottomBadgeWithConversation skips it while it
  // is null.
  std::shared_ptr<KRBadgeView> badgeView;
  std::shared_ptr<ui::View> tableFooterView;
  // The frequent Weibo friends offered while the user follows nobody, and
  // the banner in their first row.
  std::shared_ptr<FrequentWeiboFriends> weiboFriends;
  // A single view moved between cells, so it can be in one row at a time.
  std::shared_ptr<ui::View> wbContactsSectionHeaderView;

  // The Weibo mode: no followings but frequent Weibo friends; asked afresh
  // by every table callback.
  bool showWeiboContacts() const;
  void oneKeyInviteAction();
  // Invites the one friend whose row holds the cell, and does nothing if that row no longer
  // exists.
  void addContactsMixedCellCell(AddContactsMixedCell& cell) override;

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  // The tab's own stack, else the one its tab controller sits in.
  std::shared_ptr<ui::NavigationController> navigationForPush() const;

  // ---- Entries ----
  void addContactsAction();
  void navToNewFriendAction();
  void mineGroupAction();
  void mineUnionAction();
  void dropViewDidBeginRefreshing();

  // Expects allContacts to be sorted already and rebuilds what the table shows from it.
  void newSortAllContacts();
  // Null means the stored new-friends conversation is looked up; a conversation with another peer
  // is ignored.
  void refreshBottomBadgeWithConversation(const std::shared_ptr<KRConversationInfo>& conversation);
  // Unfollows at once; a refused unfollow puts the following back.
  void deleteFollowing(const UserPtr& user);

  // ---- Listeners ----
  void contactsManagerReset(const std::vector<UserPtr>& contacts) override;
  // Ignores a user object that is not in allContacts.
  void contactsManagerUpdated(const UserPtr& user) override;
  void msgsDeleted(const std::vector<std::string>& ids, const std::shared_ptr<KRConversationInfo>& c) override;
  void conversationUnreadedNumChange(const std::shared_ptr<KRConversationInfo>& c) override;
  // Closes the search overlay; viewWillDisappear calls it too when the overlay is still open.
  void contactsSearchBarCancelButtonClicked() override;

  // ---- Search bar ----
  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;

  // ---- Table ----
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView& table) override;
  // Returns the section for an index title, or -1 for the search mark, which scrolls to the top
  // instead.
  int tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int index) override;
  bool tableViewCanEditRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  ui::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& indexPath) override;
  void tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                   const ui::IndexPath& indexPath) override;
  bool respondsToCommitEditingStyle() const override { return true; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

 private:
  // Raised by each contactsManagerReset and compared when its sort returns, so that only the
  // latest request may replace allContacts. It is read and written on the main thread, so it needs
  // no lock.
  uint64_t sortsAsked_ = 0;
  std::shared_ptr<ui::View> makeEntriesPanel(double width);
  std::shared_ptr<ui::View> makeWeiboBanner(double width);
  // Returns null for an index path outside the current sections, which callers have to expect.
  UserPtr contactAt(const ui::IndexPath& indexPath) const;
  void pushHidingTabBar(const ui::ViewControllerPtr& screen, bool hide);
};

}  // namespace parlix
