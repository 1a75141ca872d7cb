/*
 * Declares a screen that is its own table, search bar and group picker delegate. Its settings are
 * plain fields, filled in by the maker before the picker is shown. The people on offer go into
 * `candidates`, which feeds the sections of the main table, while a search fills `filterContacts`
 * for a second table. Choices from either table meet in `selectedContacts`, which drives the check
 * marks, the strip and the button title. Confirming hands that list to the delegate, and choosing
 * groups reports the groups in its place.
 */
#pragma once
// The contact picker: the followings under A–Z sections with a search,
// chosen contacts marked and gathered in a strip at the bottom with a confirm
// button counting against a limit (already-added users count too), and an
// optional row that chooses groups instead. Reports to its delegate and never
// dismisses itself. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/KRContactSelectDelegate.h"
#include "data/KRContactsManager.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

// Forward declarations are enough here because the members hold these types by shared_ptr, which
// accepts an incomplete type; code that calls into them needs their headers.
class KRSearchBar;
class KRUserInfo;
class SelectContactCell;
namespace ui {
class Button;
class Label;
class ScrollView;
}  // namespace ui

// Both tables answer through the same callbacks, so the `table` argument is what tells a row of
// the main list from a row of the results.
class KRContactSelectVc : public KRSuperViewController,
                          public KRContactsManagerListener,
                          public KRGroupSelectDelegate,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate,
                          public ui::SearchBarDelegate {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;

  static constexpr std::string_view kDefaultTitle = "选择好友";
  static constexpr std::string_view kLimitText = "已达添加人数上限！";
  // Takes the number chosen, then the places open: three chosen with the default limit and nobody
  // added reads 确定(3/19).
  static constexpr std::string_view kConfirmFormat = "确定(%d/%d)";
  static constexpr std::string_view kResultsFormat = "Fenro联系人(%d)";
  static constexpr std::string_view kSelectGroupText = "选择群组";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kConfirmImage = "s_new_green_action";
  static constexpr std::string_view kConfirmImageHover = "s_new_green_action_hover";
  static constexpr std::string_view kGroupRowIcon = "s_contact_my_group";
  static constexpr double kBottomHeight = 48;
  static constexpr double kGridItemSize = 36;
  static constexpr double kGridSpacing = 6;

  KRContactSelectVc() = default;
  std::string className() const override { return "KRContactSelectVc"; }

  // ---- Settings ----
  std::weak_ptr<KRContactSelectDelegate> delegate;
  // Left out of `candidates` and taken off the limit: 18 users here with a `maxCount` of 19 leave
  // one place, shown as 确定(0/1).
  std::vector<UserPtr> alreadyAddUser;
  // When false, the bottom bar is hidden and the first tap reports that contact at once.
  bool bMultiSelect = true;
  // When true, followings who do not follow back are left out of `candidates`.
  bool bFilteFollowMe = false;
  // The ceiling for the added and the newly chosen users together, not for the new ones alone.
  int32_t maxCount = 19;
  bool bShowSelectGroupView = false;
  std::optional<std::string> titleText;
  const std::optional<std::string>& selectGroupLabelText() const { return selectGroupLabelText_; }
  // The factory calls this before the picker is shown, so the text has to be kept until there is a
  // label to carry it.
  void setSelectGroupLabelText(std::optional<std::string> text);

  // ---- Working state ----
  std::vector<UserPtr> candidates;
  // Holds just the keys that have contacts, with "#" last. It is empty when nobody is left, though
  // the table still has one section, so check the size before indexing by section.
  std::vector<std::string> allIndexKeys;
  std::vector<std::vector<UserPtr>> indexAllContacts;
  std::vector<UserPtr> filterContacts;
  // Kept in the order of choosing, which is also the order of the strip and of the report.
  std::vector<UserPtr> selectedContacts;
  std::vector<KRContactSelectDelegate::SelectedContact> selectedGroups;

  // ---- Views ----
  std::shared_ptr<ui::TableView> contactTable;
  std::shared_ptr<ui::TableView> searchTable;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::View> headerContainer;
  std::shared_ptr<ui::Button> selectGroupView;
  std::shared_ptr<ui::Label> selectGroupLabel;
  std::shared_ptr<ui::View> bottomView;
  std::shared_ptr<ui::ScrollView> bottomGrid;
  std::shared_ptr<ui::Button> bottomAddBtn;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  bool isSearching() const { return searching_; }

  void refreshAllContacts();
  void newSortAllContacts();
  // Toggles the contact of a row of the main list or of the results.
  void handleSelectAt(const ui::IndexPath& indexPath, bool inSearchResults);
  void updateBottomBtn(bool reloadGrid);
  // With nothing chosen this still reports, with an empty list.
  void handlePickContacts();
  void selectGroup();
  // Un-chooses the contact of a strip item.
  void gridItemTapped(size_t index);
  // Tells the delegate of a cancel; `sender` may be null.
  void backAction(ui::Control* sender) override;
  void endSearch();

  // KRGroupSelectDelegate
  void groupSelectVc(ui::ViewController& picker,
                     const std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>& groups) override;
  void groupSelectDidCancel(ui::ViewController& picker) override;
  // KRContactsManagerListener
  void contactsManagerReset(const std::vector<UserPtr>& contacts) override;

  // Search bar
  void textDidBeginEditing(ui::SearchBar& bar) override;
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

  // Tables
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView& table) override;
  int tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int index) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  UserPtr contactAt(const ui::IndexPath& indexPath, bool inSearchResults) const;
  bool isChosen(const KRUserInfo& user) const;
  // Finds the row of `user` in the results or the main list and toggles it.
  void toggleUser(const UserPtr& user, bool inResults);
  void rebuildGrid();
  void report(const std::vector<KRContactSelectDelegate::SelectedContact>& entries);

  std::optional<std::string> selectGroupLabelText_;
  bool listening_ = false;
  bool searching_ = false;
};

}  // namespace parlix
