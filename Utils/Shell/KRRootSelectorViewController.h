#pragma once
// The recipient chooser: the recent conversations that fit its purpose
// (`selectType`), a search over them, and entries that open the contact,
// group and union pickers. Several persons picked become a temporary group
// chat made on the service first. The choice goes to the delegate; the
// chooser never sends and never closes itself. The delegate may ask it to
// confirm a send (one confirmation alert at a time).
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/KRContactSelectDelegate.h"
#include "platform/ui/TableView.h"

namespace parlix {

class FriendsSearchOverlay;
class KRConversationInfo;
class KRGroupInfo;
class KRUserInfo;
class KRRootSelectorViewController;
class SelectContactCell;
namespace ui {
class Button;
class Label;
class ProgressHUD;
}  // namespace ui

// What the chooser hands over: nothing, a conversation, a group or a person.
using KRRootSelection = std::variant<std::monostate, std::shared_ptr<KRConversationInfo>,
                                     std::shared_ptr<KRGroupInfo>, std::shared_ptr<KRUserInfo>>;

class KRRootSelectorDelegate {
 public:
  virtual ~KRRootSelectorDelegate() = default;
  virtual void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                            const KRRootSelection& selectedObject) {}
};

class KRRootSelectorViewController : public KRSuperViewController,
                                     public KRContactSelectDelegate,
                                     public KRGroupSelectDelegate,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
 public:
  static constexpr int kSelectTypeShareFromApp = 0;
  static constexpr int kSelectTypeForward = 1;
  static constexpr int kSelectTypeFriend = 2;
  static constexpr int kSelectTypeGroup = 3;
  // A web page's or a feed's targets: people, groups (no unions), unions.
  static constexpr int kSelectTypeSharePeople = 4;
  static constexpr int kSelectTypeShareGroups = 5;
  static constexpr int kSelectTypeShareUnions = 6;

  static constexpr std::string_view kTitle = "选择";
  static constexpr std::string_view kRecentSectionFormat = "最近聊天(%d)";
  static constexpr std::string_view kPersonEntryText = "选择联系人";
  static constexpr std::string_view kGroupEntryText = "选择一个群";
  static constexpr std::string_view kUnionEntryText = "选择一个联盟";
  static constexpr std::string_view kPreparingGroupChat = "正在准备群聊";
  static constexpr std::string_view kCreateGroupChatFailed = "创建群聊失败，%@";
  static constexpr std::string_view kConfirmAlertTitle = "确定发送给:";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kConfirmTitle = "确定";
  static constexpr std::string_view kGroupPlaceholder = "group_avatar_default";
  static constexpr std::string_view kUserPlaceholder = "defaultavatar_110x110";
  static constexpr std::string_view kEntryArrow = "s_n_card_arrow@2x.png";
  static constexpr double kRowHeight = 61;
  static constexpr double kSearchBarHeight = 44;
  static constexpr double kEntryHeight = 50;
  static constexpr double kSectionHeight = 24;
  static constexpr int kAvatarSize = 140;
  // The one-to-one chats' member cache.
  static constexpr std::string_view kOneToOneCacheKey = "-1";

  // One listed target: a conversation, or (type 6) a union's record.
  struct Row {
    std::shared_ptr<KRConversationInfo> conversation;
    std::shared_ptr<KRGroupInfo> group;
  };

  // The conversation to share into for a chosen object (null for nothing
  // or an unusable record); *groupInfo gets the group of a group chat.
  static std::shared_ptr<KRConversationInfo> conversationForSelection(const KRRootSelection& selection,
                                                                      std::shared_ptr<KRGroupInfo>* groupInfo);

  // The rows `type` lists out of `conversations` (any order), newest first,
  // with the groups and contacts managers' records.
  static std::vector<Row> recentRowsFor(int type, std::vector<std::shared_ptr<KRConversationInfo>> conversations);
  // The rows of `rows` whose name holds `text` (case ignored) or whose
  // pinyin matches it; the order stays.
  static std::vector<Row> matchingRows(const std::vector<Row>& rows, const std::string& text);

  using ConversationsProvider = std::function<std::vector<std::shared_ptr<KRConversationInfo>>()>;

  KRRootSelectorViewController() = default;
  std::string className() const override { return "KRRootSelectorViewController"; }

  // Read once, when the view loads.
  void setSelectType(int type) { selectType_ = type; }
  int selectType() const { return selectType_; }
  void setDelegate(std::weak_ptr<KRRootSelectorDelegate> delegate) { delegate_ = std::move(delegate); }
  // Default: the message manager's conversations (its chat rooms for type 6).
  void setConversationsProvider(ConversationsProvider provider) { provider_ = std::move(provider); }

  // ---- Views and lists (made when the view loads) ----
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::View> recentSectionView;
  std::shared_ptr<ui::Label> recentSectionLabel;
  std::shared_ptr<ui::Button> selectPersonView;
  std::shared_ptr<ui::Button> selectGroupView;
  std::shared_ptr<ui::Button> selectUnionView;
  std::shared_ptr<ui::View> secondLineView;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<FriendsSearchOverlay> searchOverlay;
  std::vector<Row> recentConversationArray;
  std::vector<Row> recentConversationSearchArray;
  std::shared_ptr<ui::ProgressHUD> prepareHud;

  bool hasAlertShowing() const { return hasAlertShowing_; }
  bool isSearching() const;
  // The temporary group made for several persons whose members could not be
  // added yet; the next try adds them to it instead of making another.
  const std::shared_ptr<KRGroupInfo>& pendingTempGroup() const { return pendingTempGroup_; }

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  // Reports an object (or nothing) to the delegate, when there is one.
  void handleSelectedAction(const KRRootSelection& object);
  void createFinishWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group);
  // Asks whether to send to the conversation; `comfirmBlock` gets the
  // answer once. While one confirmation is up, another request does nothing.
  void showComfirmShareAlert(const std::shared_ptr<KRConversationInfo>& conversation,
                             std::function<void(bool confirmed)> comfirmBlock);
  void showProcessHud(std::string_view text, const std::shared_ptr<ui::View>& parentView);
  void prepareGroupChat(ui::ViewController& picker, const std::vector<std::shared_ptr<KRUserInfo>>& contacts);

  void selectPersonsAction(ui::Control* sender);
  void selectGroupAction(ui::Control* sender);
  void selectUnionAction(ui::Control* sender);
  void backAction(ui::Control* sender) override;
  void inActiveSearchBar(ui::Control* sender);

  void handleDrawConversationCell(SelectContactCell& cell, KRConversationInfo& conversation);
  void handleDrawGroupCell(SelectContactCell& cell, const KRGroupInfo& group);

  // KRContactSelectDelegate
  void contactSelectVc(ui::ViewController& picker, const std::vector<SelectedContact>& contacts) override;
  void contactSelectDidCancel(ui::ViewController& picker) override;
  // KRGroupSelectDelegate
  void groupSelectVc(ui::ViewController& picker,
                     const std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>& groups) override;
  void groupSelectDidCancel(ui::ViewController& picker) override;

  // Tables
  int numberOfSectionsInTableView(ui::TableView& table) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

 private:
  bool isResults(const ui::TableView& table) const;
  const std::vector<Row>& rowsOf(const ui::TableView& table) const;
  std::shared_ptr<ui::Button> makeEntry(std::string_view text, double y, void (KRRootSelectorViewController::*action)(ui::Control*));
  void addMembers(std::weak_ptr<ui::ViewController> picker, const std::shared_ptr<KRGroupInfo>& group,
                  const std::vector<std::shared_ptr<KRUserInfo>>& contacts);
  void pickerChose(ui::ViewController& picker, KRRootSelection object);

  std::weak_ptr<KRRootSelectorDelegate> delegate_;
  int selectType_ = kSelectTypeShareFromApp;
  ConversationsProvider provider_;
  bool hasAlertShowing_ = false;
  std::shared_ptr<KRGroupInfo> pendingTempGroup_;
};

}  // namespace parlix
