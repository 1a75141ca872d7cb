#pragma once
// The screen of one conversation: a one-to-one chat, a temporary group chat,
// a group, a chat room, a union or a public account. Openers create it with
// one of the make… functions and push it (or embed it in a group page). It
// draws the messages of allMessages, oldest first, one row each, and follows
// the message manager as a listener for its whole life.
//
// The implementation is split by concern: ChatViewController.cpp (creation,
// set-up, insets, life cycle), ChatViewControllerTitle.cpp (title bar),
// ChatViewControllerInput.cpp (input bar and keyboard),
// ChatViewControllerList.cpp (list updates and lookups),
// ChatViewControllerHeights.cpp (row heights, text and system bubbles, the
// thread line, sender fetches), ChatViewControllerCells.cpp (cell dispatch),
// ChatViewControllerMediaCells.cpp and ChatViewControllerCardCells.cpp (the
// drawers of the other kinds), ChatViewControllerGroup.cpp (group context
// and member grid), ChatViewControllerPanels.cpp (panels, gifts, peer bars),
// ChatViewControllerModes.cpp and ChatViewControllerPictures.cpp (view modes,
// pictures), ChatViewControllerSearch.cpp (search over the chat),
// ChatViewControllerLater.cpp (kinds not drawn yet).
//
// Everything runs on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/MyStatusBarManager.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/KRExpressionLabel.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMessageListener.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

namespace parlix::ui {
class ImageView;
class SearchBar;
}  // namespace parlix::ui

namespace parlix {

class KRConversationInfo;
class KRGroupInfo;
class KRMsgItemInfo;
class KRToolBarRightButton;
class KRUserInfo;

// "name(mark)" with the mark's line breaks trimmed from both ends.
std::string nameWithMark(const std::string& name, const std::string& mark);
std::string trimNewlines(std::string_view s);

class ChatSetDelegate {
 public:
  virtual ~ChatSetDelegate() = default;
  virtual void didSetTopConversationFor(const std::shared_ptr<KRConversationInfo>& conversation) {}
  virtual void ChatSetChangeGroupName(const std::optional<std::string>& name) {}
};

class ChatViewController : public KRSuperViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public ui::TextViewDelegate,
                           public ui::GestureRecognizerDelegate,
                           public KRMessageListener,
                           public KRGroupsManagerListener,
                           public KRContactsManagerListener,
                           public OthersChatMsgCellDelegate,
                           public KRExpressLabelDelegate,
                           public KRConversationScreen {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;
  using UserPtr = std::shared_ptr<KRUserInfo>;

  // ---- Constants ----
  static constexpr std::string_view kStopAudioNotification = "KR_Chat_Stop_Audio_Notification";
  static constexpr std::string_view kAppActiveNotification = "APP_ACTIVE_NOTIFY";
  static constexpr std::string_view kWhisperHideStatusBarNotification = "KR_WHISPER_HIDE_STATUSBAR_NOTIFICATION";
  static constexpr std::string_view kConferenceRoomInfoNotification = "conferenceRoomInfoNotice";
  static constexpr std::string_view kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
  static constexpr std::string_view kBackTitle = "消息";
  static constexpr std::string_view kGroupTitleFormat = "群聊-%@";
  static constexpr std::string_view kAttentionTitle = "我的关注";
  static constexpr std::string_view kAttentionSetTitle = "设置";
  static constexpr std::string_view kSearchTitle = "查找聊天记录";
  static constexpr std::string_view kUnionInfoTitle = "盟资料";
  static constexpr std::string_view kMentionMeTitle = "@我的";
  static constexpr std::string_view kMyAttentionTitle = "我关注的";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kNoNetworkTip = "请检查网络是否连接正常";
  static constexpr std::string_view kSharedFeedFormat = "%@分享了动态";
  // Seconds between time headers.
  static constexpr uint64_t kHeaderInterval = 300;
  static constexpr int kPageSize = 20;
  // Width taken from the table's for every measured text.
  static constexpr double kTextWidthMargin = 120;
  static constexpr double kTextFontSize = 16;
  static constexpr double kSystemFontSize = 11;
  static constexpr double kNameLineHeight = 15;
  static constexpr double kHeaderHeight = 34;
  static constexpr double kRightButtonMaxWidth = 70;

  // View tags of the row content.
  enum Tag : int {
    kTagTextLabel = 100,
    kTagTimeLabel = 101,
    kTagTimeBackground = 102,
    kTagPicture = 106,
    kTagPictureProgress = 107,
    kTagFeedLabel = 108,
    kTagNameLabel = 114,
    kTagWhisperPicture = 118,
    kTagWhisperProgress = 119,
    kTagRoleBadge = 123,
  };

  // ---- Creation ----
  static std::shared_ptr<ChatViewController> make(const std::string& userId, const std::optional<std::string>& userName,
                                                  const std::optional<std::string>& avatar, int chatType = 0);
  static std::shared_ptr<ChatViewController> make(const std::string& userId, const std::optional<std::string>& userName,
                                                  const std::optional<std::string>& avatar, const MsgPtr& viewMsgItem);
  // Use make(): the conversation is looked up or created there.
  ChatViewController();
  ~ChatViewController() override;
  std::string className() const override { return "ChatViewController"; }
  // What the new-message banner asks of the chat on screen.
  std::string conversationPeerId() const override { return peerId; }
  std::string conversationGroupId() const override;
  bool isChatScreen() const override { return false; }

  // ---- State ----
  std::string peerId;
  std::optional<std::string> peerName;
  const ConversationPtr& conversation();
  void setConversation(ConversationPtr c) { conversation_ = std::move(c); }
  int conversationType() const { return conversationType_; }
  void setConversationType(int type);
  int chatViewType() const { return chatViewType_; }
  MsgPtr searchResultMsgItem;
  std::shared_ptr<ui::ViewController> ownerViewController() const { return owner_.lock(); }
  void setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner);
  std::weak_ptr<ChatSetDelegate> chatDelegate;
  std::optional<std::string> sourceType, sourceValue;
  std::shared_ptr<KRGroupInfo> groupInfo;
  UserPtr peerInfo;
  bool bTempGroup = false;
  std::optional<std::string> unionLeaderId;
  std::vector<std::string> attentionUids;
  std::vector<MsgPtr> allMessages;
  std::vector<int32_t> requestTags;
  std::map<std::string, std::string> fetchingInfoDic;
  std::map<std::string, UserPtr> peerUserInfoIdDic;
  std::map<std::string, std::string> resendingAudioDic;
  uint64_t selectAudioMsgID = 0;
  uint64_t selectMsgID = 0;
  bool bScrollToBottom = true;
  bool bScrollToTop = false;
  bool bShowTop = true;
  bool bPopToParent = false;
  bool bDelGroup = false;
  bool canLoadHistoryMessage = false;
  double tableContentInsetValue = 0;
  double needOffsetHeight = 0;
  double normalToolBarHeight = 0;
  int shieldMsgUnreadCount = 0;
  bool showExpression() const { return showExpression_; }
  void setShowExpression(bool on);
  bool showMoreFunctions() const { return showMoreFunctions_; }
  void setShowMoreFunctions(bool on) { showMoreFunctions_ = on; }
  bool showTalk() const { return showTalk_; }
  void setShowTalk(bool on);
  bool bViewDisappear = false;
  bool bLoadDraft = false;
  std::string draftTextMsg;
  // Last known selection of the input (UTF-16); not found when none.
  ui::TextRange16 textRange;
  bool hasRecvNewMsgInShow = false;
  std::optional<ui::IndexPath> tapIndexPath;

  // ---- Outlets ----
  std::shared_ptr<ui::Label> regionLabel;
  std::shared_ptr<ui::ImageView> privateImg, notifyTypeImg;
  std::shared_ptr<ui::Button> topLeftBtn;
  std::shared_ptr<KRToolBarRightButton> toolBarRightBtn;
  std::shared_ptr<ui::Button> toolBarRightBtn2;
  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::View> chatTopView;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::ImageView> cloudExpressionView;
  std::shared_ptr<ui::View> toolbarContainerView, normalToolBarContainerView;
  std::shared_ptr<ui::ImageView> toolbarBgImageView, inputViewBgImageView;
  std::shared_ptr<ui::TextView> growingTextView;
  std::shared_ptr<ui::Button> expressionBtn, talkBtn, moreBtn, emotionSendBtn, audioRecBtn;
  std::shared_ptr<ui::View> expressionView, moreFunctionsView;
  std::shared_ptr<ui::Button> faceSenderBtn;
  std::shared_ptr<ui::Button> giftButton;
  std::shared_ptr<ui::SearchBar> searchBar;
  std::shared_ptr<ui::View> addFriendView;
  // Voice bubble pictures, loaded at creation.
  ui::ConstImagePtr snd_voice_bg, rcv_voice_bg, rcv_voice_attention_bg;
  std::vector<ui::ConstImagePtr> playAnimationImgs_snd, playAnimationImgs_rcv, playAnimationImgs_rcv_attention;

  // ---- Tests offered to the other parts ----
  bool isGroupChat();
  bool isSimpleChatRoom();
  bool isPeerAccountPublic();

  // ---- Set-up, insets, life cycle (ChatViewController.cpp) ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // The host's navigation controller when embedded in one, else the screen's own.
  std::shared_ptr<ui::NavigationController> chatNavigationController() const;
  void refreshBadgeView();
  void setLoadHistoryOffset();
  void setMsgTableViewTopInset(double top, double scrollInset);
  void setMsgTableViewJustTopInset(double top);
  void appDidEnterBackground();
  void detectAppActive() {}
  void removeAllRequestTags();
  void detachListeners();
  bool hasNetwork();
  void reloadVisibleCells();
  // Own whispers that were delivered are left out, sending files drawn as sending, headers set.
  void prepareLoadedMessages();
  std::vector<MsgPtr> filterMessages(const std::vector<MsgPtr>& msgs);
  uint64_t getLastShowTs() const;
  void loadDraft();
  void saveDraft();
  void doSendText();
  void setSendBtnState(bool enabled);
  void setGrowingTextViewColor(bool normal) {}
  void setSenderBtnVisible(bool visible);
  void setHasRecvNewMsgInShow(bool on) { hasRecvNewMsgInShow = on; }
  void stopOtherAudioPlay(const MsgPtr& msg);

  // ---- Title bar (ChatViewControllerTitle.cpp) ----
  void initTitlebar();
  void navBarViewSet(int viewType);
  void updateTitleRightToolBarBtn(const std::string& title, std::function<void()> action);
  void updateTitleRightToolBarBtn(const std::string& image, const std::string& hoverImage,
                                  const std::string& disableImage, std::function<void()> action);
  void hideTitleBarTopRight2();
  void resizeTitleFrame();
  void createPopMenu();
  void moreAction();
  void doActionSheetWithButtonIndex(int index);
  void AttentionSetAction();

  // ---- Input bar and keyboard (ChatViewControllerInput.cpp) ----
  void keyboardWillShow(const base::Notification& n);
  void keyboardWillHide(const base::Notification& n);
  void hideChatBottomToolBar();
  void reLayoutViews();
  void scrollToLastLine();
  void blockToolbarAction(bool block);
  void selectExpressionText(const std::string& text);
  void deleteBtnClick();
  void selectReplyMember(const UserPtr& member);
  void popSelectReply();
  // The growing text view's height change (its frame is applied by the caller).
  void growingTextViewWillChangeHeight(double height);
  void textViewDidChange(ui::TextView& tv) override;
  bool shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range, const std::string& replacement) override;
  void textViewDidEndEditing(ui::TextView& tv) override;
  void textViewDidChangeSelection(ui::TextView& tv) override;
  UserPtr getPeerChatUserInfoByUid(const std::optional<std::string>& uid);
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

  // ---- List updates (ChatViewControllerList.cpp) ----
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsUpdated(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& conversation) override;
  void conversationDeleted(const ConversationPtr& conversation) override;
  void conversationClearAllMsgs(const ConversationPtr& conversation) override;
  static bool msgIsExistInArray(const MsgPtr& msg, const std::vector<MsgPtr>& array);
  bool msgIsExistInTable(const MsgPtr& msg) const { return msgIsExistInArray(msg, allMessages); }
  int getMsgIndexFor(uint64_t msgId) const;
  bool isAudioResending(const std::string& msgId) const { return resendingAudioDic.count(msgId) != 0; }
  void afterClearAllMessage();

  // ---- Row heights and text bubbles (ChatViewControllerHeights.cpp) ----
  int numberOfSectionsInTableView(ui::TableView& tableView) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  // The content height of a message by its kind (-1 when nothing is drawn).
  double contentHeightOf(const MsgPtr& msg);
  ui::Size feedContentSizeWithMaxHeight(const std::optional<std::string>& text);
  virtual ui::TableViewCellPtr drawTextMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& indexPath);
  ui::TableViewCellPtr drawTextMsgCell(const ui::TableViewCellPtr& cell, const std::optional<std::string>& body,
                                       bool isSender);
  virtual ui::TableViewCellPtr drawSysMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& indexPath);
  void registerLabelRecognizer(const std::shared_ptr<ui::View>& label);
  void lableTouchEnd(KRExpressionLabel& label) override;
  bool shouldReceiveTouch(ui::GestureRecognizer& g, const ui::Touch& touch) override;
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& g) override;
  ui::TableViewCellPtr drawAvatarMsgCell(const ui::TableViewCellPtr& cell, bool showSmall,
                                         const ui::IndexPath& indexPath);
  ui::TableViewCellPtr handleDrawUserLineStartAt(const ui::TableViewCellPtr& cell, const ui::IndexPath& indexPath);
  ui::TableViewCellPtr drawVerticalLineFor(const ui::TableViewCellPtr& cell, int showType,
                                           const ui::IndexPath& indexPath);
  static bool shouldDrawLine(const MsgPtr& msg);
  bool isMyAttentionUser(const std::optional<std::string>& uid) const;
  void getPeerUserInfoBy(const std::optional<std::string>& uid, const MsgPtr& msg);
  void clearMsgHeightWithIndexPath(const std::optional<ui::IndexPath>& indexPath);
  void reloadTableRowAtIndex(const ui::IndexPath& indexPath, ui::TableViewRowAnimation animation);
  void reloadTableRowWithIndexPaths(const std::vector<ui::IndexPath>& indexPaths,
                                    ui::TableViewRowAnimation animation);
  // The cached content height of a record; nullopt when absent.
  std::optional<double> cachedHeightForTesting(const KRMsgItemInfo* msg) const;

  // ---- Cell dispatch (ChatViewControllerCells.cpp) ----
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  bool currentShowName(const MsgPtr& msg);
  bool currentAvatarShowSmall(int row);
  static void removeProgressView(const std::shared_ptr<ui::View>& container, int viewTag, int progressTag,
                                 bool isRemoveImageView);
  // Loads a picture address into an image view, the placeholder first.
  virtual void loadImage(const std::shared_ptr<ui::ImageView>& imageView, const std::optional<std::string>& url,
                         const std::string& placeholder);

  // ---- Drawers of the message kinds not drawn yet: each returns the cell it
  // was given (ChatViewControllerLater.cpp) ----
  virtual ui::TableViewCellPtr drawWhisperMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawVoiceWhisperMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawEmojiDaubMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawDIYEmojiMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawShareActivityWithFromMsgCell(const ui::TableViewCellPtr& cell,
                                                                const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawShareActivityMsgCell(const ui::TableViewCellPtr& cell,
                                                        const std::optional<std::string>& shareFrom,
                                                        const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawShareFeedMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawCallMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);

  // ---- Picture display size, shared by the picture bubble and the picture
  // sending: the longer side becomes 100 pt; a width below 50 is raised to 50
  // and *raised set to 1 (left untouched otherwise). ----
  static ui::Size getImageShowSizeFor(const ui::Size& imageSize, int* raised);

  // ==== media cells: picture, voice, place and rich-content drawers (ChatViewControllerMediaCells.cpp) ====
  virtual ui::TableViewCellPtr drawImageMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawAudioMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawPosMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawCustomMadeMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  // Content heights (-1: measured again on every call).
  virtual double pictureContentHeight(const MsgPtr& msg) { return -1; }
  virtual double heightOfSingleCustomMadeMsg(const MsgPtr& msg) { return -1; }
  // ==== end media cells ====

  // ==== card cells: card, feed, gift and notice drawers (ChatViewControllerCardCells.cpp) ====
  virtual ui::TableViewCellPtr drawGiftCardMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawFeedMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawCardMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawSpecialMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  virtual ui::TableViewCellPtr drawShowFeedMsgCell(const ui::TableViewCellPtr& cell,
                                                   const std::optional<std::string>& feedImage,
                                                   const std::optional<std::string>& feedContent,
                                                   const std::optional<std::string>& shareFrom, bool isSender);
  virtual ui::TableViewCellPtr drawFeedCommentMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  // ==== end card cells ====

  // ==== group context and member grid (ChatViewControllerGroup.cpp) ====
  void getGroupInfoFromServer() {}
  void getUnionLeaderId() {}
  void getGroupUserExtendInfoFor(const std::optional<std::string>& uid) {}
  void showChatTopGrip(bool show) {}
  void initChatTopGrid() {}
  void handleDealWithGroupSysMsg(const MsgPtr& msg) {}
  void gotoGroupHomeAction() {}
  void timeLineAction() {}
  // ==== end group context ====

  // ==== panels, gifts and peer bars (ChatViewControllerPanels.cpp) ====
  void initDownloadFaceInfo() {}
  void initialAudioPlugin() {}
  void initFaceScrollView() {}
  void initCloudExpressions() {}
  void initMoreFunctionScrollview() {}
  void peerInfoWithLocalContact() {}
  void getPeerInfo() {}
  void initCustomButtons() {}
  void changeCustomMenuState(bool showCustom, bool animate) {}
  void refreshCloudControl() {}
  bool isRecordingAudio() const { return false; }
  // ==== end panels ====

  // ==== view modes and pictures (ChatViewControllerModes.cpp, ChatViewControllerPictures.cpp) ====
  void getAttentionInGroups(bool load) {}
  void getShiledGroupMessageWithInit() {}
  void loadMoreLocalMessage() {}
  void startReveiverShieldMsg(const MsgPtr& msg) {}
  // ==== end view modes and pictures ====

  // ==== chat-history search over the chat (ChatViewControllerSearch.cpp) ====
  // Lays a new history search over the chat (covering the title bar), with
  // the text filled in and run when one is given; a chosen result opens the
  // chat at that message on top of this one.
  void beginSearchChatMSgWithSendedString(const std::optional<std::string>& text);
  // What the in-chat search was last started with (nullopt: no text).
  std::optional<std::optional<std::string>> lastSearchText;
  // The search screen over the chat while it is shown.
  std::shared_ptr<class KRChatMsgSearchViewController> chatMsgSearchVc;
  // Closes the search over the chat.
  void chatMsgSearchBarCancelButtonClicked();
  // Opens the chat at a found message.
  void chatMsgTableViewCellButtonClicked(const MsgPtr& msg);
  // The history search as a screen of its own, pushed (the menu's entry).
  void pushChatSearchManageVc();
  // ==== end chat-history search ====

  // ---- Taps, menus and member actions (later) ----
  void hideInputContanerView();
  void hideChatTop4SingleChat();
  void hidePopMenu() {}
  void hideLastQuickButtonsContainerFrame(const ui::IndexPath* indexPath) {}
  void setAction() {}
  void tapMsgBtn(ui::GestureRecognizer& g) {}
  void longClickMsgBtn(ui::GestureRecognizer& g) {}
  void tapAvatar(ui::GestureRecognizer& g) {}
  void askResendAction() {}
  void handleClickMsgAt(const ui::IndexPath& indexPath) {}
  void setCellBgNormal() {}
  bool checkTextIfExpression(const std::string& text) { return false; }
  bool isPlayingAudioAt(int row) const { return false; }
  bool isPlayingAudioWhisperAt(int row) const { return false; }
  bool isNeedDownloadWhisperImage(const MsgPtr& msg) const { return false; }

 protected:
  void loadView() override;

 private:
  friend class ChatViewControllerTestAccess;
  struct Observers;
  void buildViews();
  void loadFirstPage();
  void observeNotifications();
  bool isEmbedded() const { return !owner_.expired(); }
  double tableWidth() const;
  void rememberSelection();
  void applyContainerFrames(double barY, bool animated, double duration);
  // Drops the cached heights of messages that left allMessages.
  void forgetHeightsOf(const std::vector<MsgPtr>& removed);
  std::shared_ptr<KRExpressionLabel> makeContentLabel(const std::string& text, double fontSize,
                                                      const ui::Color& color);
  // The row's own text label when the reset took it out of the bubble (its
  // text built again only when text, font or colour changed), else a new one
  // kept on the row. `fresh` tells whether its recognizers are still to add.
  std::shared_ptr<KRExpressionLabel> contentLabelFor(ChatMsgBaseCell& row, const std::string& text,
                                                     double fontSize, const ui::Color& color, bool* fresh);
  // The label's fitting size at this width, measured again only when its text
  // or the width changed.
  ui::Size fitContentLabel(ChatMsgBaseCell& row, double width);
  // The shared measuring label's fitting size for the row's text, the same
  // way cached.
  ui::Size fitWithMeasuringLabel(ChatMsgBaseCell& row, const std::string& text, double fontSize, double width);
  std::string displayNameFor(const UserPtr& sender);
  ui::TableViewCellPtr makeRowCell(ui::TableView& table, const MsgPtr& m);
  ui::TableViewCellPtr configureCell(ui::TableView& table, const ui::IndexPath& indexPath);
  ui::TableViewCellPtr dispatchDrawer(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip, const MsgPtr& m);
  // The row being configured, handed out as it is when configuring it fails.
  ui::TableViewCellPtr lastConfiguredCell_;

  ConversationPtr conversation_;
  int conversationType_ = 0;
  int chatViewType_ = 0;
  std::weak_ptr<ui::ViewController> owner_;
  bool showExpression_ = false;
  bool showMoreFunctions_ = false;
  bool showTalk_ = false;
  bool listenersAttached_ = false;
  // Set while the delete key's own deletion runs (it asks the delegate again).
  bool deletingByButton_ = false;
  // Content heights by record. An entry holds its record weakly and counts
  // only while it still names that record, and it goes when the record
  // leaves allMessages: a later record at a freed record's address never
  // finds the old height.
  struct HeightEntry {
    std::weak_ptr<KRMsgItemInfo> record;
    double height = 0;
  };
  std::unordered_map<const KRMsgItemInfo*, HeightEntry> msgHeightDic_;
  std::optional<double> cachedHeightOf(const MsgPtr& msg) const;
  std::vector<base::ScopedObservation> observations_;
  std::vector<base::ScopedObservation> keyboardObservations_;

  // ==== private: media cells ====
  // ==== end private: media cells ====
  // ==== private: card cells ====
  // ==== end private: card cells ====
  // ==== private: group context ====
  // ==== end private: group context ====
  // ==== private: panels ====
  // ==== end private: panels ====
  // ==== private: view modes and pictures ====
  // ==== end private: view modes and pictures ====
  // ==== private: chat-history search ====
  // Hears the search screen for the chat (held weakly there).
  std::shared_ptr<class ChatMsgSearchVcDelegate> chatSearchHost_;
  // ==== end private: chat-history search ====
  // ==== private: second-layout cache ====
  // ==== end private: second-layout cache ====
};

using ChatViewControllerPtr = std::shared_ptr<ChatViewController>;

}  // namespace parlix
