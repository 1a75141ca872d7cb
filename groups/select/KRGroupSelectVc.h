#pragma once
// The modal picker of where something goes: a group for a card, the group a
// feed is also published to, a group or recent group conversation to
// forward to, or a union. Sections of recently chosen groups, recent group
// chats, private and public groups (or unions) and temporary group chats,
// searched together; an optional row hands over to the contact picker.
// Every tap toggles a row and reports the whole choice at once; the delegate
// dismisses the picker. Reads only local data. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/KRContactSelectDelegate.h"
#include "groups/select/GroupSelectSections.h"
#include "platform/ui/TableView.h"

namespace parlix {

class FriendsSearchOverlay;
class SelectContactCell;
namespace ui {
class Button;
class Label;
}  // namespace ui

class KRGroupSelectVc : public KRSuperViewController,
                        public KRContactSelectDelegate,
                        public ui::TableViewDataSource,
                        public ui::TableViewDelegate {
 public:
  using Entry = GroupSelectSections::Entry;
  using Section = GroupSelectSections::Section;

  static constexpr std::string_view kTitle = "选择群组";
  static constexpr std::string_view kUnionTitle = "选择联盟";
  static constexpr std::string_view kCancelSelectTitle = "取消选择";
  static constexpr std::string_view kPersonRowText = "选择好友";
  static constexpr std::string_view kGroupPlaceholder = "group_avatar_default";
  static constexpr std::string_view kUserPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kPersonRowArrow = "s_n_card_arrow@2x.png";
  static constexpr int kMainListTag = 101;
  static constexpr int kSearchListTag = 100;
  static constexpr int kSelectButtonTag = 100;
  static constexpr double kSearchBarHeight = 44;
  static constexpr double kPersonRowHeight = 54;
  static constexpr double kSectionHeaderHeight = 24;
  static constexpr int32_t kUserAvatarSize = 140;

  KRGroupSelectVc() = default;
  std::string className() const override { return "KRGroupSelectVc"; }

  // ---- Settings (before the view loads) ----
  std::weak_ptr<KRGroupSelectDelegate> delegate;
  bool bContainPrivateGroup = true;
  bool bContainPersonSelectCell = true;
  bool bContainTempGroup = false;
  int32_t showRecentlyGroupCount = 0;
  bool isSyncToGroup = false;
  bool isForward = false;
  bool isSelectUnion = false;
  std::optional<std::string> titleLabelText;
  std::optional<std::string> personSelectLabelText;

  // ---- Lists ----
  // One entry per shown section, in order: the full rows and the search hits.
  std::vector<Section> sectionDataSources;
  std::vector<Section> sectionSearchDataSources;
  std::vector<std::shared_ptr<ui::View>> sectionViews;
  std::vector<std::shared_ptr<ui::Label>> sectionLabels;
  // Groups and conversations in tap order.
  std::vector<Entry> selectedGroups;
  // The persons the contact picker reported.
  std::vector<Entry> selectedContacts;

  // ---- Views ----
  std::shared_ptr<ui::TableView> groupTable;
  std::shared_ptr<FriendsSearchOverlay> searchOverlay;
  std::shared_ptr<ui::View> headerViewContainer;
  std::shared_ptr<ui::Button> selectPersonView;
  std::shared_ptr<ui::Label> selectPersonLabel;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  std::string getSelectGoalName() const;
  // Builds the sections from the groups manager and the message manager.
  void buildSections();
  // The search results of every section for `text`.
  void searchFor(const std::string& text);
  bool isSearching() const;

  void cancelSelGroupAction(ui::Control* sender);
  void backAction(ui::Control* sender) override;
  void selectPerson();
  void handlePickGroups();
  // `tag`: kMainListTag for the main list, kSearchListTag for the results.
  void handleSelectAt(const ui::IndexPath& indexPath, int tag);
  bool isSElectedGroupBy(const std::string& groupId) const;
  bool isSelectedConversationBy(const std::string& peerId) const;
  void handleDrawGroupCell(SelectContactCell& cell, const KRGroupInfo& group);
  void handleDrawConversationCell(SelectContactCell& cell, KRConversationInfo& conversation);

  // KRContactSelectDelegate
  void contactSelectVc(ui::ViewController& picker, const std::vector<SelectedContact>& contacts) override;
  void contactSelectDidCancel(ui::ViewController& picker) override;

  // Tables
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

 private:
  bool isResults(const ui::TableView& table) const;
  const std::vector<Section>& sectionsOf(const ui::TableView& table) const;
  void makeSectionViews();
  bool isChosen(const Entry& entry) const;
};

}  // namespace parlix
