#pragma once
// The root of the messages tab: every conversation of the account in one
// table, chat rooms and shielded groups folded into one entry each, the title
// following the messaging connection, the tab's unread badge, one status
// header above the rows, the pop menu with its new-chat flow, the swipe
// actions of the rows and the conversation search over the list.
//
// Made once per sign-in with the other tab roots. Main thread only: the
// managers' listener calls, the engine's callbacks and request blocks all
// arrive there. Bursts of changes are coalesced: the first change rebuilds at
// once, every later burst once, 0.3 s after its first change.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/KorvaleEngineListener.h"
#include "Utils/Controllers/ChatSetDelegate.h"
#include "Utils/Controllers/ConversationsSearchVCDelegate.h"
#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/KRContactSelectDelegate.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Views/JDTableViewCell.h"
#include "chat/ConversationSwipeActions.h"
#include "chat/KRRefreshCoalescer.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMessageListener.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace base {
class Timer;
}
namespace ui {
class ImageView;
class ProgressHUD;
}  // namespace ui

class ConversationCell;
class KRConversationInfo;
class KRGroupInfo;
class KRMsgNoticeActionSheet;
class KRNewPopMenu;
class KRSearchBar;
class KRUserInfo;

class MsgMainViewController : public SuperMainViewController,
                              public KRTabBarControllerSubVcProtocol,
                              public KRMessageListener,
                              public KRGroupsManagerListener,
                              public KRContactsManagerListener,
                              public KorvaleEngineListener,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::SearchBarDelegate,
                              public KRContactSelectDelegate,
                              public ConversationSwipeActions,
                              public ChatSetDelegate,
                              public ConversationsSearchVCDelegate {
 public:
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;

  static constexpr std::string_view kTitle = "消息";
  static constexpr std::string_view kTitleOffline = "消息(未连接)";
  static constexpr std::string_view kTitleConnecting = "消息(连接中...)";
  static constexpr std::string_view kTitleReceiving = "消息(收取中...)";
  static constexpr std::string_view kChatRoomPeerId = "chatroom";
  static constexpr std::string_view kChatRoomName = "聊天室";
  static constexpr std::string_view kShieldGroupName = "屏蔽群组";
  static constexpr std::string_view kCellIdentifier = "ConversationCell";
  static constexpr std::string_view kPreparingGroupChat = "正在准备群聊";
  static constexpr std::string_view kCreateGroupChatFailed = "创建群聊失败，%@";
  static constexpr std::string_view kDeleteConfirm = "是否确认删除?";
  static constexpr std::string_view kGuideKey = "MsgMainViewController_1";
  static constexpr std::string_view kSwitchGroupGuideImage = "switch_group_guide_image@2x.png";
  static constexpr std::string_view kDraftChangedNotification = "KR_CONVERSATION_DRAFT_CHANGEED_NOTIFICATION";
  static constexpr std::string_view kUserInfoChangedNotification = "KR_USERINFO_CHANGED_NOTIFICATION";

  static constexpr double kRefreshDelay = 0.3;
  static constexpr double kSearchAnimation = 0.3;
  static constexpr double kSearchMaskAlpha = 0.5;
  static constexpr double kGuideFade = 0.3;
  static constexpr double kHeaderOffline = 37;
  static constexpr double kHeaderConference = 37;
  static constexpr double kHeaderWeb = 42;
  static constexpr double kHeaderAvatar = 37;

  // Tags of the four status header views.
  static constexpr int kNetworkNoteTag = 6101;
  static constexpr int kConferenceNoteTag = 6102;
  static constexpr int kBarcodeWebTag = 6103;
  static constexpr int kAddAvatarTag = 6104;

  MsgMainViewController();
  ~MsgMainViewController() override;
  std::string className() const override { return "MsgMainViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // ---- The list ----
  const std::vector<ConversationPtr>& conversations() const { return conversations_; }
  // Builds the rows from the message manager; folded entries are made here
  // and never stored.
  std::vector<ConversationPtr> sortAndFilterCvs();
  // Asks for a coalesced rebuild.
  void msgDataChanged();
  void handleMsgsChange();
  void refreshOnce();
  int refreshState() const { return refreshState_; }
  int refreshRequsets() const { return refresh_.requests(); }
  // Rebuilds done so far (tests count them).
  int rebuildCountForTesting() const { return rebuilds_; }
  std::shared_ptr<ui::TableView> tableView() const { return tableView_; }

  // ---- Title and badge ----
  void updateTitle();
  void refreshBottomBadge();
  void setTitleText(const std::string& text);
  std::string titleText() const;

  // ---- Names and avatars ----
  void getPeerNameAndAvatar(const ConversationPtr& conversation);
  void getPeerUserInfoBy(const std::string& uid, const ConversationPtr& conversation);
  bool isFetchingForTesting(const std::string& uid) const { return fetchingInfoDic_.count(uid) > 0; }

  // ---- Opening ----
  void openChatView(const std::string& peerId, const std::optional<std::string>& name,
                    const std::optional<std::string>& avatar);
  void openChatWith(const std::shared_ptr<KRUserInfo>& user);
  void showJoinChatRoomNotice(const ConversationPtr& conversation);
  void joinChatRoom(const ConversationPtr& conversation);
  void showProcessHud(const std::string& text);
  std::shared_ptr<ui::NavigationController> navigationForPush() const;

  // ---- Menu and new chats ----
  // The menu items: "menuName", "menuAction", "menuImage".
  static nlohmann::json menuItems();
  void createPopMenu();
  void toolbarRightBtnAction();
  std::shared_ptr<KRNewPopMenu> mainPopMenu() const { return mainPopMenu_; }
  // Only the four menu operations are reachable by name.
  bool canPerformAction(std::string_view action, const ui::Responder* sender) const override;
  bool performAction(std::string_view action, ui::Responder* sender) override;
  void popChatAction();
  void popRadarAction();
  void popCreateGroupAction();
  void popQRAction();
  // The picker's answer: users, or one group or conversation.
  using SelectedContact = KRContactSelectDelegate::SelectedContact;
  void contactSelectDidSelectContacts(const std::vector<SelectedContact>& items);
  void contactSelectDidCancel();
  void contactSelectVc(ui::ViewController& picker, const std::vector<SelectedContact>& contacts) override;
  void contactSelectDidCancel(ui::ViewController& picker) override;
  void prepareGroupChat(const std::vector<std::shared_ptr<KRUserInfo>>& users);
  void createFinishWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group);
  void goToSelectedGroupConverSation(const std::shared_ptr<KRGroupInfo>& group);

  // ---- Swipe actions ----
  void deleteMessageConversation() override;

  // ---- Header, guide, search ----
  bool isOnlineWeb() const { return isOnlineWeb_; }
  bool isOffline() const { return isOffline_; }
  void updateAddFriendView();
  std::shared_ptr<ui::ImageView> switchGroupGuideView() const { return switchGroupGuideView_; }
  // ConversationsSearchVCDelegate: the search closes.
  void conversationsSearchBarCancelButtonClicked() override;
  // Whether the search is over the list (until its closing slide ends).
  bool isSearching() const;
  ui::ViewControllerPtr conversationSearchVC() const { return conversationSearchVC_; }
  std::shared_ptr<ui::View> msgviewBgMask() const { return msgviewBgMask_; }
  // The menu guide: shown over the window until its key is marked shown;
  // once shown it fades out (0.3 s), and opens the menu afterwards when asked.
  void refreshNewGuideView(bool openMenuAfterwards);
  // A tap on the guide's background: marks it shown and dismisses it.
  void gestureRecognizer();
  // The guide's button: marks it shown, dismisses it and opens the menu.
  void newGuideAction1();
  std::shared_ptr<ui::View> guideView() const { return guideView_; }
  std::shared_ptr<ui::ImageView> guideBgImageView() const { return guideBgImageView_; }
  std::shared_ptr<ui::Button> guideButton() const { return guideButton_; }
  std::shared_ptr<KRSearchBar> searchBar() const { return searchBar_; }

  // KRTabBarControllerSubVcProtocol
  void tabBarControllerReSelectVc(KRTabBarViewController& tabBarController, ui::ViewController& vc) override;

  // KRMessageListener
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsUpdated(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& conversation) override;
  void conversationAdded(const ConversationPtr& conversation) override;
  void conversationDeleted(const ConversationPtr& conversation) override;
  void conversationUpdate(const ConversationPtr& conversation) override;
  void conversationsClear() override;
  // A chat whose history was cleared and that stays listed (a room, a pinned chat).
  void conversationClearAllMsgs(const ConversationPtr& conversation) override;
  void conversationUnreadedNumChange(const ConversationPtr& conversation) override;
  void remainingConversationsLoaded() override;

  // KRGroupsManagerListener
  void groupsManagerAdded(const GroupPtr& group) override;
  void groupsManagerReset(const std::vector<GroupPtr>& groups) override;
  // KRContactsManagerListener
  void contactsManagerReset(const std::vector<UserPtr>& users) override;

  // KorvaleEngineListener
  void onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo, const Err& error) override;
  void onConnected(YondaSDK* sdk) override;
  void onDisconnect(YondaSDK* sdk, const Err& error) override;
  void onConnectState(YondaSDK* sdk, int32_t state) override;
  void onRecvNoticeMessage(YondaSDK* sdk, const std::string& fromUid, int32_t type,
                           const std::string& content) override;

  // ChatSetDelegate: the chats opened from the list tell of their settings.
  void didSetTopConversationFor(const ConversationPtr& conversation) override;
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override;

  // Table
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  bool tableViewCanEditRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& tableView, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  // Search bar
  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;

  // Swipeable rows
  bool animatesClosing() const override { return true; }
  std::string deleteMessage() const override { return std::string(kDeleteConfirm); }
  void cancelDelete() override { operateCvs_.reset(); }
  std::shared_ptr<ui::View> swipeOwnerView() override { return view(); }
  std::weak_ptr<ConversationSwipeActions> swipeSelf() override { return sharedAs<MsgMainViewController>(); }

 private:
  // Closes the search, sliding or at once; nothing when none is open.
  void closeSearch(bool animated);
  static bool isFolded(const ConversationPtr& conversation);
  bool isListed(const ConversationPtr& conversation) const;
  void replaceConversations(std::vector<ConversationPtr> list);
  void fillFromUser(const std::string& uid, const std::shared_ptr<KRUserInfo>& user,
                    const ConversationPtr& conversation);
  void makeViews();
  std::shared_ptr<ui::View> makeHeaderView(int tag, const std::string& text, std::function<void()> action);
  void noteNetWorkAction();
  void conferenceAction();
  void barcodeWebAction();
  void setAvatarAction();
  void pushHidingTabBar(const ui::ViewControllerPtr& vc);
  ui::ViewControllerPtr outermost();
  static bool internetReachable();
  static bool userHasNoAvatar();

  std::vector<ConversationPtr> conversations_;
  KRRefreshCoalescer refresh_{kRefreshDelay};
  int refreshState_ = 0;
  int rebuilds_ = 0;
  // Above zero while the table asks for a row.
  int makingRow_ = 0;
  std::map<std::string, std::string> fetchingInfoDic_;
  ui::ViewControllerPtr conversationSearchVC_;
  std::shared_ptr<ui::ProgressHUD> prepareHud_;
  bool isOnlineWeb_ = false;
  bool isOffline_ = false;
  std::shared_ptr<KRUserInfo> selectUser_;
  std::vector<std::shared_ptr<KRUserInfo>> selectUsers_;
  std::shared_ptr<KRNewPopMenu> mainPopMenu_;

  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<KRSearchBar> searchBar_;
  std::shared_ptr<ui::View> msgviewBgMask_;
  std::shared_ptr<ui::View> networkNoteView_, conferenceNoteView_, barcodeWebView_, addAvatarHeader_;
  std::shared_ptr<ui::ImageView> switchGroupGuideView_;
  std::shared_ptr<ui::View> guideView_;
  std::shared_ptr<ui::ImageView> guideBgImageView_;
  std::shared_ptr<ui::Button> guideButton_;
  void makeGuideView();
  std::vector<base::ScopedObservation> observations_;
};

}  // namespace parlix
