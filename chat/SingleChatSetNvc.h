#pragma once
// The settings of one conversation: a single chat, a public account, a
// temporary group chat, or a group or union seen by a member or a visitor.
// The table is described afresh on every data-source call (tableDataModule)
// from the current state, so any change followed by a reload shows the right
// rows; KRCellCommonCfg draws, sizes and dispatches them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/ChatSetDelegate.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/KRContactSelectDelegate.h"
#include "Utils/KRInputAlert.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Views/KRCellCommonCfg.h"
#include "chat/KRSettingsTableSupport.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace ui {
class Button;
class ProgressHUD;
class Switch;
class View;
}  // namespace ui

class KRActionSheet;
class KRGroupAvatarComposer;
class KRMsgNoticeActionSheet;
class KRGroupInfo;
class KRUserInfo;

class SingleChatSetNvc : public KRSuperViewController,
                         public KRCellOperationsOwner,
                         public ui::TableViewDataSource,
                         public ui::TableViewDelegate,
                         public KRContactSelectDelegate,
                         public KRInputViewControllerDelegate,
                         public KRRootSelectorDelegate,
                         public KRInputAlertDelegate {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;
  using GroupPtr = std::shared_ptr<KRGroupInfo>;

  // Switch tags.
  static constexpr int kTopSwitchTag = 301;
  static constexpr int kNotifySwitchTag = 302;
  static constexpr int kShowNickSwitchTag = 303;
  // An application to join is pending this long; then it may be repeated.
  static constexpr double kApplyPendingSeconds = 86400;
  // Grid items of a single or temporary chat: four to a row.
  static constexpr int kGridColumns = 4;
  static constexpr double kGridOneRowHeight = 102;
  static constexpr double kGridRowHeight = 92;
  static constexpr double kGroupGridHeight = 64;
  static constexpr int kGroupGridItems = 5;
  // Grid subviews: items by index from kGridItemTag, the empty space, an item's delete mark.
  static constexpr int kGridItemTag = 1000;
  static constexpr int kGridSpaceTag = 999;
  static constexpr int kGridDeleteMarkTag = 998;
  // Asked before a member leaves the grid, as leaving and dissolving ask.
  static constexpr std::string_view kRemoveMemberQuestion = "确认移出该成员？";
  static constexpr std::string_view kInviteClickedKey = "new_feature_invite_click";

  // A single chat or a public account.
  static std::shared_ptr<SingleChatSetNvc> makeWithUserInfo(const UserPtr& user);
  // A group conversation; `users` holds the signed-in user or nothing.
  static std::shared_ptr<SingleChatSetNvc> makeWithUserInfos(const std::vector<UserPtr>& users,
                                                             const GroupPtr& ginfo);
  // The screen made for the "SingleChatSetNvc" kind.
  static void registerScreenFactory();

  std::string className() const override { return "SingleChatSetNvc"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // ---- State ----
  std::weak_ptr<ChatSetDelegate> csDelegate;
  bool bGroupSet = false;
  bool bTempGroup = false;
  // Kept for the opener; the visitor state comes from the role.
  bool bVisitorFlag = false;
  void setBVisitor(bool visitor) { bVisitorFlag = visitor; }
  std::string groupID;
  std::string groupName;
  GroupPtr curGroupInfo;
  GroupPtr unionGroupInfo;
  std::vector<UserPtr> groupContacts;
  bool bGotMembers = false;
  bool bGotMyRole = false;

  // ---- Derived ----
  int getMyTeamRole() const;
  bool bVisitor() const { return getMyTeamRole() == 0; }
  bool isGroupOwner() const { return getMyTeamRole() == 4; }
  bool isTeamManager() const { return getMyTeamRole() > 2 || bTempGroup; }
  bool isUnionGroup() const;
  bool isPublicAccount() const;
  bool addIconFirst() const { return !bGroupSet || bTempGroup; }
  UserPtr currentUserInfo() const { return groupContacts.empty() ? nullptr : groupContacts.front(); }
  // Every blank of `text` becomes "盟" in a union, else `defaultText`.
  std::string getNewSettingText(std::string_view text, std::string_view defaultText) const;
  // The peer id of the conversation: "G" + group id, or the peer's uid.
  std::string peerId() const;

  // ---- Table ----
  nlohmann::json tableDataModule() const;
  // The footer button's title, or nothing when the kind has no footer.
  std::optional<std::string> footerTitle() const;

  // ---- Loading ----
  void updateChatNotifyUI();
  void getGroupMemebers();
  void getGroupContacts();
  void getGroupSettingInfo();
  void showGroupFetchFailAlertWithMsg(const std::string& message);

  // ---- Member grid ----
  int numberOfGridItems() const;
  double gridHeight() const;
  std::shared_ptr<ui::View> gridItemAt(int index) const;
  void gridItemTapped(int index);
  void notifyGroupAvatarChange();

  // ---- Actions ----
  void switchAction(ui::Switch& sender);
  void deleteAndExit();
  void handleExitGroup();
  void handleDeleteMemberAt(int index);
  void handleExitUnionGroup();
  void exitGroupChat();
  void popViewControllerWhenQuitGroup();
  void handleUpdateGroupName(const std::string& name);
  void notifyGnameChanged(const std::optional<std::string>& name);
  void prepareGroupChat(const std::vector<UserPtr>& chosen);
  void createFinishWithGroupInfo(const GroupPtr& group);
  void handleAddMembers(const std::vector<UserPtr>& chosen);
  // The contact chooser, several at once among those who follow back.
  void chooseContacts();
  void contactSelectVc(ui::ViewController& picker, const std::vector<SelectedContact>& contacts) override;
  void contactSelectDidCancel(ui::ViewController& picker) override;

  // ---- Push mode, history and texts ----
  // What the text editor edits.
  static constexpr int kEditGroupName = 0;
  static constexpr int kEditGroupIntro = 1;
  static constexpr int kEditTempGroupName = 2;
  static constexpr int kEditGroupMarkName = 103;
  int editTag = kEditGroupName;
  std::string gnameTemp;
  std::string gintroTemp;
  // Button index of the last sheet to the operation it runs.
  std::optional<std::vector<std::string>> notifySheetDic;
  std::shared_ptr<KRMsgNoticeActionSheet> msgNoticeActionSheet;
  void popActionSheet();
  void changeMsgNotifyTypeActionBlock(int index, bool success, const std::optional<std::string>& error);
  void popDeleteActionSheet();
  void doActionSheetSelectorWithIndex(int index);
  void deleteLocalMessageRecord();
  void deleteServerMessageReocrd();
  void editGroupInfo(int kind);
  void inputViewControllerWithText(const std::string& text) override;
  // Sends the name and introduction (and the place when `withPlace`).
  void updateGroupInfo(bool withPlace);

  // ---- Switches, nickname, place and the screens the rows open ----
  void handleSetChatTop(bool top);
  // On: the peer leaves the notification black list.
  void setBlockAction(bool notify);
  void updateMarkFlag(bool show);
  void getGroupUserProps();
  void editGroupMarkName();
  void updateMarkName();
  void selectGeoAction();
  void locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                              const std::optional<std::string>& addressPoiid);
  void showGroupLevel();
  void scanTeamCard();
  void groupEditAction();
  void managerTeamAction();
  void showGroupMember();
  void setChatBackgroundView();
  void findChatMsgContentAction();
  void showDeleteAlert();
  void backToMsgMain();
  void autoPopViewCotroller();

  // ---- Public account ----
  void fetchDetailUserInfo();
  // Applies a details reply; false when it was not applied.
  bool parseUserInfoJsonRet(const std::optional<nlohmann::json>& reply, bool online);
  void followAction();
  void clickRightTopBtn();
  void doSendCardActionSheet();
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject) override;

  // ---- Unions, joining, upgrade, membership ----
  void requsetOrQuitUnion();
  void groupQuitUnion();
  void showGroupUnion();
  void applyJoinAction();
  void inputAlert(KRInputAlert& alert, bool clickedButton, const std::optional<std::string>& inputText) override;
  void doApplyJoinInAction(const std::optional<std::string>& message);
  void checkGroupSetting();
  bool isEmailVerifyUnion();
  bool isManageVerifyUnion();
  bool isGroupNeedApply();
  void showUpgradeAlert();
  void upgradeTempGroup();
  void navi2PurchaseVc();
  void dredgeVIPFinishedVc();
  // The union chooser sent an application: everything is loaded again.
  void applyFinishFromVc();
  std::shared_ptr<KRInputAlert> applyAlert;

  // ---- Member grid editing (owner of a temporary group chat) ----
  bool gridEditing() const { return gridEditing_; }
  void setGridEditing(bool editing);
  bool canDeleteGridItem(int index) const;

  std::shared_ptr<ui::TableView> setTable;
  std::shared_ptr<ui::View> setHeadViewContainer;
  std::shared_ptr<ui::View> setGridview;
  std::shared_ptr<ui::View> setFooterView;
  std::shared_ptr<ui::Button> deleteExitBtn;
  settings_table::Hud prepareHud;

  // ---- Table data source and delegate ----
  int numberOfSectionsInTableView(ui::TableView&) override;
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
  double tableViewHeightForHeaderInSection(ui::TableView&, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView&, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override;

 private:
  SingleChatSetNvc() = default;
  void registerOperations();
  void registerActionOperations();
  void showNoteHud(const std::string& text);
  void reloadTable();
  void rebuildGrid();
  // The account's picture and name above its rows.
  void setPublicAccountHeader();
  void readMemberCache();
  void showProcessHud(const std::string& label);
  void hideProgressHud();
  // Sends through `send`; on the reply the progress HUD goes and `answered`
  // runs while the screen lives.
  void requestThenHideHud(
      std::function<void(const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply)>
          answered,
      const std::function<bool(KorvaleEngine&, int32_t tag)>& send);
  void showAlertWithMsg(const std::string& message);
  void askThenRun(const std::string& message, std::function<void()> confirmed);
  bool isOnTop() const;
  std::string groupWord() const { return bTempGroup ? "群" : "群组"; }
  std::string errorText(const std::optional<nlohmann::json>& reply) const;
  void setRowEnabled(ui::TableViewCell& cell, bool enabled, bool grey) const;

  void deleteGridItemAt(int index);
  // Pushes a screen of the group's record; `didFinish` is its delegate's answer,
  // `members` a copy of the member list for the screens that take it.
  void pushGroupScreen(KRScreenKind<KRScreenFactories::GroupArgs> kind, std::function<void()> didFinish = {},
                       bool fromChatSet = false, std::optional<std::vector<UserPtr>> members = std::nullopt);
  void applyPendingOutcome(const std::string& title);
  void applyJoinedOutcome();

  std::shared_ptr<KRGroupAvatarComposer> avatarComposer_;
  bool gridEditing_ = false;
};

}  // namespace parlix
