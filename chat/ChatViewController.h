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
// New concerns of the chat come as their own classes, not as more of this
// one (ChatVoicePlayback is the model): a class per concern in chat/, named
// for it, holding that concern's state and logic, made with a reference to
// the screen that owns it (the screen outlives it) and a friend of the screen
// where it reads the rows. The screen gains only the member that owns it
// (const std::unique_ptr, made at construction) and keeps the design's
// operation names as one-line hand-overs, so openers and tests call the
// screen as before. The concern's tests stay in its own _test.cpp.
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
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Controllers/ChatSetDelegate.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRHostedScreen.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "chat/ChatCalls.h"
#include "chat/ChatGiftPicker.h"
#include "chat/ChatInputModes.h"
#include "chat/ChatMenu.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/ChatRooms.h"
#include "chat/ChatSettingsEntry.h"
#include "chat/ChatShownMessages.h"
#include "chat/ChatLifeCycle.h"
#include "chat/ChatVoicePlayback.h"
#include "chat/ChatUnionMenuBar.h"
#include "chat/ChatVoiceRecording.h"
#include "chat/ChatWhisperMenu.h"
#include "chat/ChatWhisperRows.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMessageListener.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

namespace parlix::ui {
class ActivityIndicator;
class GridView;
class ImageView;
class InfiniteScrollView;
class ScrollView;
class SearchBar;
class TapGestureRecognizer;
}  // namespace parlix::ui
namespace parlix::sys {
struct PhotoAsset;
}  // namespace parlix::sys

namespace parlix {

class AudioRecView;
class ChatCloudBurst;
class ChatComposedSender;
class ChatMoreFunctionViews;
class ChatStickerPanels;
class ExpressionViewController;
class ExpressionViewControllerDelegate;
class GiftsGifShowView;
class GivingGiftsVc;
class KRConversationInfo;
class KRGroupAvatarComposer;
class KRGroupInfo;
class KRGroupMemberInfo;
class KRInputAlert;
class KRMsgItemInfo;
class KRToolBarRightButton;
class KRUserInfo;
class KRVTPhotoBrowser;
class KRVTPhotoBrowserDataSource;
struct HNPickedPhoto;
class VTPhoto;

// "name(mark)" with the mark's line breaks trimmed from both ends.
std::string nameWithMark(const std::string& name, const std::string& mark);
std::string trimNewlines(std::string_view s);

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
                           public KRConversationScreen,
                           public KRHostedScreen,
                           public KRGroupMainVCDelegate {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;
  using UserPtr = std::shared_ptr<KRUserInfo>;

  // ---- Constants ----
  static constexpr std::string_view kStopAudioNotification = "KR_Chat_Stop_Audio_Notification";
  static constexpr std::string_view kAppActiveNotification = "APP_ACTIVE_NOTIFY";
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
  static constexpr int kInputMaxLines = 3;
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
  std::shared_ptr<ui::ViewController> ownerViewController() const override { return owner_.lock(); }
  void setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner) override;
  std::weak_ptr<ChatSetDelegate> chatDelegate;
  std::optional<std::string> sourceType, sourceValue;
  std::shared_ptr<KRGroupInfo> groupInfo;
  UserPtr peerInfo;
  bool bTempGroup = false;
  std::optional<std::string> unionLeaderId;
  std::vector<std::string> attentionUids;
  ChatShownMessages allMessages;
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
  // The input's one-line height, as laid out first.
  double inputMinHeight = 0;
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
  // Under the title: the channel's state while it is not up (ChatLinkState).
  std::shared_ptr<ui::Label> linkStateLabel;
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
  // ---- Life cycle (a concern object: ChatLifeCycle) ----
  const std::unique_ptr<ChatLifeCycle> lifeCycle = std::make_unique<ChatLifeCycle>(*this);
  bool& isScrollToLastLineAtInitial = lifeCycle->isScrollToLastLineAtInitial;
  std::shared_ptr<ui::ImageView>& chatBgView = lifeCycle->chatBgView;
  void handleDisappareAction() { lifeCycle->handleDisappareAction(); }
  void backAction(ui::Control* sender) override { lifeCycle->backAction(sender); }
  void loadDraft() { lifeCycle->loadDraft(); }
  void saveDraft() { lifeCycle->saveDraft(); }
  void doSendText();
  void setSendBtnState(bool enabled);
  void setGrowingTextViewColor(bool normal) { inputModes->setGrowingTextViewColor(normal); }
  void setSenderBtnVisible(bool visible) { inputModes->setSenderBtnVisible(visible); }
  void setHasRecvNewMsgInShow(bool on) { hasRecvNewMsgInShow = on; }
  void stopOtherAudioPlay(const MsgPtr& msg);

  // ---- Title bar (ChatViewControllerTitle.cpp) ----
  void initTitlebar();
  void navBarViewSet(int viewType);
  void updateTitleRightToolBarBtn(const std::string& title, std::function<void()> action);
  void updateTitleRightToolBarBtn(const std::string& image, const std::string& hoverImage,
                                  const std::string& disableImage, std::function<void()> action);
  void hideTitleBarTopRight2();
  // The title and its marks centred together, at most 157 pt with the marks.
  void resizeTitleFrame();
  static constexpr double kTitleMaxWidth = 157;
  static constexpr double kTitleMarkGap = 2;
  static constexpr double kTitleMutedGap = 4;
  // Embedded in a group page: its title buttons take this much above the rows.
  static constexpr double kTitleButtonsOffset = 39;
  double delTopOffset = 0;
  void titleButtonFrameChanged(double height) override;
  void switchViewToShow(bool shown) override;
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) override { groupInfo = group; }
  void createPopMenu();
  void moreAction();
  void doActionSheetWithButtonIndex(int index);
  void AttentionSetAction();

  // ---- Input bar and keyboard (ChatViewControllerInput.cpp) ----
  void keyboardWillShow(const base::Notification& n);
  void keyboardWillHide(const base::Notification& n);
  void hideChatBottomToolBar();
  // A touch on the list where no row takes it (the table's background).
  void topViewTouchDown();
  void reLayoutViews();
  void scrollToLastLine();
  void blockToolbarAction(bool block);
  void selectExpressionText(const std::string& text);
  void deleteBtnClick();
  void selectReplyMember(const UserPtr& member);
  void popSelectReply();
  // The growing text view's height change (its frame is applied by the caller).
  void growingTextViewWillChangeHeight(double height);
  // Gives the input the height its text asks for, from its first height up
  // to kInputMaxLines lines; past that it scrolls, the caret kept in view.
  void fitInputHeight();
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
  // A group chat's input follows whether the user is still a member; a
  // one-to-one chat's title follows the peer's new name (no remark given).
  void conversationUpdate(const ConversationPtr& conversation) override;
  void followPeerName(const std::string& name);
  static bool msgIsExistInArray(const MsgPtr& msg, const std::vector<MsgPtr>& array);
  bool msgIsExistInTable(const MsgPtr& msg) const { return msg && allMessages.contains(*msg); }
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
  // The bare picture of a sticker or DIY expression (tag 106) in place of the bubble.
  ui::TableViewCellPtr drawWhisperEmojiMsgCell(const ui::TableViewCellPtr& cell,
                                               const std::optional<std::string>& imageUrl, const ui::ImagePtr& image,
                                               bool isSender);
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
  // The single and multi-entry article cards of a rich-content message.
  ui::TableViewCellPtr drawNormalCustomMsgCell(const ui::TableViewCellPtr& cell, const MsgPtr& msg);
  // Content heights: the picture's display height, the single-entry card's height.
  virtual double pictureContentHeight(const MsgPtr& msg);
  virtual double heightOfSingleCustomMadeMsg(const MsgPtr& msg);
  // Height of the text in the system font of that size wrapped to the width, unbounded.
  static double heightOfUILabel(const std::string& text, double fontSize, double width);
  // Masks the picture to the bubble shape and takes the bubble's own art away.
  static void setImageViewMask(const std::shared_ptr<ui::View>& imageView, const std::shared_ptr<ui::Button>& bubble,
                               bool isSender);
  static void maskImageView(const std::shared_ptr<ui::View>& view, bool isSender);
  // An image view loading the picture at the address (a placeholder without one).
  std::shared_ptr<ui::ImageView> imageViewWithUrl(const std::optional<std::string>& url, const ui::Rect& frame,
                                                  ui::ContentMode contentMode);
  // Adds the row of entry `index` (1 and up) of a rich-content message to the
  // container below `offsetHeight` and returns it.
  std::shared_ptr<ui::View> viewWithCustomMsg(const MsgPtr& msg, int index, double offsetHeight,
                                              const std::shared_ptr<ui::View>& parent);
  // The picture a picture message shows: its stored thumbnail, else the broken-picture image.
  static ui::ImagePtr thumbnailImageOf(const KRMsgItemInfo& msg);
  // Whole seconds of a voice message: the extension's "audio" "during", else
  // from the body's piece count.
  static int audioDurationOf(const KRMsgItemInfo& msg);
  static double audioBubbleWidthFor(int seconds);
  // A received picture, or a sent one the server took, in a plain group.
  bool showsLikeButton(const KRMsgItemInfo& msg);
  static constexpr std::string_view kUnknownMsgText = "不识别消息";
  static constexpr std::string_view kReadMoreText = "阅读全文";
  enum MediaTag : int {
    kTagMapPicture = 103,
    kTagCaptionStrip = 115,
    kTagLikeButton = 116,
    kTagRichContainer = 117,
  };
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
  // The card bubble (217 wide; 80 high for a feed comment, 99 otherwise) with
  // the card view and, for a non-empty source, a "来自…" line under it.
  ui::TableViewCellPtr drawCardInfoMsgCell(const ui::TableViewCellPtr& cell,
                                           const std::shared_ptr<class KRCardInfo>& cardInfo,
                                           const std::optional<std::string>& shareFrom, bool isSender,
                                           bool isAttention);
  // The feed bubble's second half: the text (without a picture), the caption
  // strip with its arrow, the bubble frame and the source line.
  ui::TableViewCellPtr drawShowFeedMsgCell(const ui::TableViewCellPtr& cell, const std::shared_ptr<ui::ImageView>& view,
                                           const std::optional<std::string>& feedContent,
                                           const std::optional<std::string>& shareFrom, bool isSender,
                                           const ui::Rect& bubbleBgFrame);
  // A source line under the row's bubble as it is framed now; the caller adds
  // it to the bubble's superview.
  std::shared_ptr<ui::View> addMsgFromViewWithCell(const ui::TableViewCellPtr& cell, int viewTag,
                                                   const std::string& msgContent, bool isSender,
                                                   double fontSize = kSourceLineFontSize);
  static constexpr double kSourceLineFontSize = 11;
  static constexpr std::string_view kSourceFormat = "来自%@";
  static constexpr std::string_view kGiftReceiverFormat = "送给@%@";
  static constexpr std::string_view kReplyFormat = "回复%@: %@";
  static constexpr std::string_view kCommentTitleFormat = "评论%@的%@";
  static constexpr std::string_view kCommentOnActivity = "活动";
  static constexpr std::string_view kCommentOnFeed = "动态";
  static constexpr std::string_view kFeedCaption = "查看动态";
  static constexpr std::string_view kPinnedFeedText = "查看公告";
  static constexpr std::string_view kActivityFeedText = "查看活动";
  static constexpr std::string_view kFeedPicturesFormat = "分享了%d张图片";
  static constexpr std::string_view kNoticeCallText = "一键召集";
  static constexpr std::string_view kNoticeDetailText = "查看详情";
  // Content tags of these drawers.
  struct CardTags {
    static constexpr int kCardView = 104;
    static constexpr int kText = 108;
    static constexpr int kCaption = 109;
    static constexpr int kFeedPicture = 112;
    static constexpr int kStrip = 115;
    static constexpr int kArrow = 120;
    static constexpr int kSourceLine = 121;
    static constexpr int kGiftView = 124;
    static constexpr int kSourceLabel = 30101;
  };
  // ==== end card cells ====

  // ==== group context and member grid (ChatViewControllerGroup.cpp) ====
  static constexpr double kChatTopHeight = 42;
  static constexpr double kChatTopItemSize = 32;
  static constexpr double kChatTopToggleDuration = 0.5;
  static constexpr double kGroupAvatarSide = 110;
  // Pictures the grid's first entry waits for before it draws the group picture.
  static constexpr int kGridFirstEntryPictures = 5;
  static constexpr double kGroupShowTimeout = 20;
  static constexpr std::string_view kGroupDissolvedCode = "20704";
  static constexpr std::string_view kMemberPlaceholder = "defaultavatar_110x110";
  static constexpr int kGroupEventMemberLeft = 31005;
  static constexpr int kGroupEventMemberRemoved = 31006;
  static constexpr int kGroupEventMemberJoined = 31011;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> groupMemebers;
  std::vector<std::shared_ptr<ui::Image>> memberAvatars;
  int64_t iEnterCount = 0;
  std::shared_ptr<ui::ImageView> chatTopBgImg;
  std::shared_ptr<ui::GridView> chatTopGrid;
  // The group record from the service (not for temporary group chats).
  void getGroupInfoFromServer();
  void parseGroupInfoJsonRet(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error);
  void getUnionLeaderId();
  void getGroupUserExtendInfoFor(const std::optional<std::string>& uid);
  // Members from the cache after an earlier entry, else from the service.
  void initChatTopGrid() { fetchGroupMemeberInfo(); }
  void fetchGroupMemeberInfo();
  void reloadChatTopGrid();
  bool isInChatGroup(const std::string& uid) const;
  // Member joined (31011), left (31005) and removed (31006) events; others do nothing.
  void handleDealWithGroupSysMsg(const MsgPtr& msg);
  // The picture of a temporary group chat from up to 9 member avatars.
  void notifyGroupAvatarChange();
  // The pass that collects and merges the pictures, shared with the settings.
  std::shared_ptr<KRGroupAvatarComposer> avatarComposer();
  // Merges a copy of `pictures` and writes the group picture atomically on a
  // background queue; nothing for no pictures or a group id that is not a
  // plain file name. `written` runs on the main queue afterwards.
  void mergeAvatar(const std::vector<std::shared_ptr<ui::Image>>& pictures, const std::string& groupId,
                   std::function<void()> written = nullptr);
  void showChatTopGrip(bool show);
  void onTitleLableTap();
  void gotoGroupHomeAction();
  void timeLineAction();
  // A non-empty name becomes the conversation's and the title; the chat
  // delegate hears of it either way.
  void ChatSetChangeGroupName(const std::optional<std::string>& name);
  void ChatSetManagerGroupMember(const std::optional<std::string>& uid, int op) { reloadChatTopGrid(); }
  // A group the user is no longer in (KRMsgManager::isGroupLeft) takes no
  // input: the bar says so in place of its controls, and what was open under
  // it closes. Follows the manager's mark both ways.
  void updateLeftGroupLock();
  bool inputLockedForLeftGroup() const { return leftGroupLabel && !leftGroupLabel->isHidden(); }
  std::shared_ptr<ui::Label> leftGroupLabel;
  // ==== end group context ====

  // ==== panels, gifts and peer bars (ChatViewControllerPanels.cpp) ====
  static constexpr std::string_view kWhisperNewMarkKey = "whisper_btn_is_clicked";
  static constexpr std::string_view kAddFriendTitle = "加为联系人";
  static constexpr std::string_view kAddingFriendText = "正在添加,请稍等";
  static constexpr std::string_view kFriendRequestSentText = "已发送";
  static constexpr std::string_view kShareLinkTitle = "分享链接";
  static constexpr std::string_view kAlertOkTitle = "确定";
  // Pack buttons carry this plus their pack type.
  static constexpr int kFaceButtonTagBase = 31000;
  static constexpr double kFaceButtonWidth = 60;
  static constexpr double kFaceButtonHeight = 37;
  static constexpr double kAddFriendWidth = 259;
  static constexpr double kAddFriendHeight = 38;
  // Seconds between looks at a recording still running when the voice plug-in is set up.
  static constexpr double kRecordingPollInterval = 0.2;

  // A downloadable expression pack.
  struct FacePack {
    int type;
    std::string_view url, name, preview;
    int count;
    int packageSize;
  };
  static const std::vector<FacePack>& downloadFacePacks();
  // The pack buttons left to right: normal picture (the selected one is the
  // same) and pack type (0: the built-in expressions).
  struct FaceButton {
    std::string_view image;
    int type;
  };
  static const std::vector<FaceButton>& faceButtons();
  // A more-functions entry as the grid gets it.
  struct MoreFunctionEntry {
    int tag;
    std::string image, text;
    std::optional<std::string> newIconKey;
  };
  // The entries of this chat, in order (kind, group, calls switch).
  std::vector<MoreFunctionEntry> moreFunctionEntries();

  // Downloadable packs by type: "emoji_url", "emoji_name", "emoji_preview",
  // "emoji_count", "emoji_package_size".
  std::map<int, nlohmann::json> faceUrlDic;
  // The greeting keywords of the day for this kind of chat; read on first use
  // (the first text sent), not on every opening.
  std::optional<nlohmann::json> expressionArray;
  const nlohmann::json& cloudExpressions();
  std::shared_ptr<ui::ScrollView> faceScrollView;
  // The built-in expressions' picker, shown above the pack buttons for pack type 0.
  std::shared_ptr<ExpressionViewController> expressionPicker;
  // The pack type the expression panel shows.
  int selectedFaceType = 0;
  std::shared_ptr<ChatMoreFunctionViews> moreFunctionViews;
  std::shared_ptr<GiftsGifShowView> giftShowView;
  std::shared_ptr<GivingGiftsVc> givingGiftsVc;
  // The member whose avatar was tapped (the gift's receiver then).
  UserPtr tapavatarUserInfo;
  std::shared_ptr<AudioRecView> audioRecView;
  std::shared_ptr<ui::Button> addFriendBtn;
  bool bAttachProximity = false;
  bool hasAlertShowing = false;

  void initDownloadFaceInfo();
  void initialAudioPlugin();
  // The rest of the plug-in once no recording runs: play mode and recorder view.
  void finishAudioPlugin();
  void initFaceScrollView();
  void createEmojiButton(const std::string& image, const std::string& selectedImage, int& index, int tag);
  // Opens the expression panel of the pack type tag - 31000.
  void faceChange(int tag);
  // Makes the built-in picker once and shows it while pack type 0 is selected.
  void showExpressionPicker();
  // Hands the picker's choices to this chat without keeping it alive.
  std::shared_ptr<ExpressionViewControllerDelegate> expressionPickerRelay_;
  // The downloadable packs' panels, shown while their pack button is selected.
  std::shared_ptr<ChatStickerPanels> stickerPanels;
  // A sticker chosen in a pack's panel: its file name and the pack's path on
  // the image host ("/emoji/system/1"). Sending it is the sending code's.
  virtual void selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl);
  // Stickers, places and cards leave through it; made on first use.
  ChatComposedSender& composedSender();
  std::shared_ptr<ChatComposedSender> composedSender_;
  // Upload progress onto the picture cells; the manager holds it weakly.
  std::shared_ptr<class ChatTransferProgress> transferProgress_;
  // The channel's state onto linkStateLabel; the engine holds it weakly.
  std::shared_ptr<class ChatLinkState> linkState_;
  // A DIY expression chosen in its panel is sent as a sticker-like message.
  void selectDiyEmojiUrl(const std::string& url);
  std::shared_ptr<class ChatGroupActivity> groupActivity_;
  void initCloudExpressions();
  void initMoreFunctionScrollview();
  void changeMoreFunctionState(int tag);
  // The mode buttons of the input bar and the text they hand over (a concern object: ChatInputModes).
  const std::unique_ptr<ChatInputModes> inputModes = std::make_unique<ChatInputModes>(*this);
  void talkAction() { inputModes->talkAction(); }
  void expressionBtnAction() { inputModes->showExpressionAction(); }
  void moreBtnAction() { inputModes->moreFunctionAction(); }
  void giftBtnAction();
  // Actions of the more-functions entries that other parts of the screen build.
  virtual void pickPhotoAction(bool fromCamera) {
    if (fromCamera) pickPhotoFromCameraAction();
    else pickPhotoFromLibraryAction();
  }
  virtual void selectPositon();
  virtual void selectCard();
  virtual void sendCryptolaliaAction() { whisperMenu->sendCryptolaliaAction(); }
  virtual void sendSoundWispher() { whisperMenu->sendSoundWispher(); }
  virtual void sendGifWispher() { whisperMenu->sendGifWispher(); }
  virtual void createActivity();
  virtual void callFriend() { calls->callFriend(); }
  virtual void showWhisperSecondMenu() { whisperMenu->showWhisperSecondMenu(); }
  // The whisper menu, its composers and the status bar while a whisper is viewed.
  const std::unique_ptr<ChatWhisperMenu> whisperMenu = std::make_unique<ChatWhisperMenu>(*this);
  bool prefersStatusBarHidden() const override { return whisperMenu->isHideStatusBar; }
  // The share-link alert's answer.
  virtual void inputAlertClickedButton(int index, const std::string& text);
  std::shared_ptr<class ChatShareLink> shareLink_;
  void getShowGift(const nlohmann::json& gift, int amount, const std::optional<std::string>& senderName);
  void givingGiftSetImageName(const std::optional<std::string>& imageName, bool avatar);
  // The add-friend bar of a one-to-one chat with a stranger.
  void showAddFriendBarIfNeeded();
  void handleAddFriend();
  void hideAfterAddFriend();
  void peerInfoWithLocalContact();
  void getPeerInfo();
  void resetBottomBar(int mode);
  // A union conversation's menu bar and buffered voice.
  const std::unique_ptr<ChatUnionMenuBar> unionMenuBar = std::make_unique<ChatUnionMenuBar>(*this);
  void initCustomButtons() { unionMenuBar->initCustomButtons(); }
  void changeCustomMenuState(bool showCustom, bool animate) { unionMenuBar->changeCustomMenuState(showCustom, animate); }
  void refreshCloudControl();
  void closeImageAnimation();
  // The falling keyword pictures; made on first use.
  ChatCloudBurst& cloudBurst();
  std::shared_ptr<class ChatCloudBurst> cloudBurst_;
  bool isRecordingAudio() const;
  void attachProximityState();
  void detachProximityState();
  void proximityStateChanged();
  void showAlertWithMsg(const std::string& text);
  // Refused while one is up or the screen is off a navigation stack.
  void showAlertWithMsg(const std::string& text, std::function<void()> cancel, std::function<void()> sure);
  // ==== end panels ====

  // ==== view modes and pictures (ChatViewControllerModes.cpp, ChatViewControllerPictures.cpp) ====
  // -- Special-attention members (group chats only). Sets attentionUids from
  // the groups manager's cached list unless `load` is set or nothing is
  // cached; then from "/groupuser/get_attention_on_user". --
  void getAttentionInGroups(bool load);
  // An equal list does nothing. A new one is kept; view type 2 reloads its
  // messages 0.3 s later, the other view types redraw the visible rows.
  void setAttentionUids(std::vector<std::string> uids);
  // Comma-joined ids; empty or nullopt clears the list.
  void setAttentionStringUids(const std::optional<std::string>& uids);
  // View type 2: empties the table and loads the attention members' history.
  void getAttentionMessageWithInit();
  void groupAttentionsChangeForGroup(const std::string& groupId) override;
  // -- Shielded groups: the first load with unread messages, and receiving
  // the group's messages again from `msg` (nullptr: from the latest). --
  void getShiledGroupMessageWithInit();
  void startReveiverShieldMsg(const MsgPtr& msg);
  // -- View type 1: the next 20 stored messages below the last row, read on
  // a background queue from a copy of the rows and appended on the main
  // queue; an empty page switches the bottom paging off. Other view types
  // only stop the indicator. --
  void loadMoreLocalMessage();
  std::shared_ptr<ui::InfiniteScrollView> bottomInfiniteScroll() const { return bottomInfiniteScroll_; }
  // Runs on the background queue after a page, below or above, was read
  // (real-thread tests).
  std::function<void()> pageReadForTesting;
  // -- History above the first row: a local page of 20 (types 0 and 1), or
  // the service's page for a shielded group with unread messages, an
  // exhausted store (type 0) and the special-attention view (type 2). --
  void getLocalMessage();
  // The page without the messages the table shows; a second stored record
  // of a shown message goes from the store.
  std::vector<MsgPtr> dropShownMessages(std::vector<MsgPtr> page);
  // A page is asked for when the table comes to rest at its top.
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
  void scrollViewDidScrollToTop(ui::ScrollView& scrollView) override;
  // Inserts a page (oldest first) above the rows; `lastShowTime` 0 takes the
  // first row's time as the header reference.
  void addMsgToTable(const std::vector<MsgPtr>& page, uint64_t lastShowTime);
  // The grey indicator above the first row while a page loads; every road
  // that shows it also stops it.
  std::shared_ptr<ui::ActivityIndicator> loadMsgActivity;
  void showLoadMsgActivity();
  void stopTableRefreshAnimation(bool restoreInset);
  // Keeps (or gives back) the room above the rows where the indicator turns.
  void reserveLoadingMsgContentInset(bool reserve);

  // -- Pictures --
  static constexpr double kPictureJpegQuality = 0.4;
  static constexpr double kCameraMaxWidth = 640;
  static constexpr double kThumbnailSide = 100;
  static constexpr int32_t kPictureFileType = 4;
  static constexpr double kPictureSendTimeout = 1800;
  static constexpr double kPictureDownloadTimeout = 1800;
  static constexpr std::string_view kForwardTitle = "转发";
  // The thumbnail of a picked picture (`minimumWidth`: the display width's
  // 50-pt minimum applies, as for picked pictures) or of a camera photo.
  static ui::ImagePtr thumbnailImageFor(const ui::ImagePtr& image, bool minimumWidth);
  // A camera photo as stored: at most 640 pt wide.
  static ui::ImagePtr cameraStoredImageFor(const ui::ImagePtr& image);
  // Opens the asset picker over the photo album, and the camera.
  void pickPhotoFromLibraryAction();
  void pickPhotoFromCameraAction();
  // The pickers' results: every picked image in order (image i with the
  // original bytes of asset i while there is one when `isResolution`).
  void assetPickerControllerDidFinish(const std::vector<sys::PhotoAsset>& assets,
                                      const std::vector<ui::ImagePtr>& images, bool isResolution);
  // The multi-photo picker's result: each picture with its own asset, whose
  // original bytes go with it when `isResolution`; a picture that could not
  // be prepared is not sent.
  void assetPickerControllerDidFinish(const std::vector<HNPickedPhoto>& photos, bool isResolution);
  void imagePickerControllerDidFinish(const ui::ImagePtr& image);
  // Writes the stored picture, its thumbnail and the original bytes (when
  // given) under a new local id, then sends. Nothing for a null image.
  void sendImageMessage(const ui::ImagePtr& image, const std::optional<base::Data>& originalImageData);
  // The type 3 message of the picture files, handed to the message manager's
  // file queue (the group id as target in group chats).
  MsgPtr sendFileWithThumbnail(const std::string& peer, const std::string& path, const std::string& nailpath,
                               const std::optional<std::string>& extBody, uint64_t tag, int32_t filetype,
                               double timeout, const std::optional<std::string>& orginalImagePath,
                               const std::optional<std::string>& orginalImageUrl, base::Error* error);
  // The received file of a picture message in the SDK's folder, when there.
  std::optional<std::string> getImagePathFromImageMsg(const MsgPtr& msg) const;
  // The picture messages of the open browser, in row order.
  std::vector<MsgPtr> imageMsgs;
  // Opens the browser on `msg` over every picture message of the table.
  void openPhotoBrowserForMsg(const MsgPtr& msg);
  // The browser's data source and loader.
  int numberOfPhotosInPhotoBrowser() const { return static_cast<int>(imageMsgs.size()); }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(int index);
  ui::Rect goalFrameForIndex(int index);
  ui::ImagePtr performImageForIndex(int index) const;
  std::vector<std::string> actionSheetTitlesInPhotoBrowser() const { return {std::string(kForwardTitle)}; }
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr& image,
                                      const std::function<void(const std::optional<base::Error>&)>& completion);
  void VTPhotoAsyncLoadImage(const VTPhoto& photo, std::function<void(double progress)> progress,
                             std::function<void(const std::optional<std::string>& path)> completion);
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

  // ==== message taps (ChatViewControllerTaps.cpp) ====
  static constexpr std::string_view kResendQuestion = "重新发送这条消息？";
  static constexpr std::string_view kFreeCallQuestion = "拨打免费电话";
  static constexpr std::string_view kVoiceResendIncomplete = "该条语音消息信息不全不支持重发!";
  // Why a failed message stays when it cannot be sent again.
  static constexpr std::string_view kResendFileMissing = "该条消息的文件已丢失，无法重发";
  static constexpr std::string_view kResendVoiceNotConverted = "语音转换失败，无法重发";
  static constexpr std::string_view kResendUnsupported = "该条消息不支持重发";
  // Codes a page opened from a message reports when its object is gone.
  static bool isVanishedObjectCode(int code);
  // Taps on bubbles and labels: the row under the touch goes to handleClickMsgAt.
  void tapMsgBtn(ui::GestureRecognizer& g);
  void clickMsgBtn(ui::Control& sender, const ui::ControlEventInfo& info);
  // A tap on an entry of a multi-entry card: the button's tag is the entry.
  void clickMsgBtn1(ui::Control& sender, const ui::ControlEventInfo& info);
  // What a tap on the message of the row opens or plays.
  void handleClickMsgAt(const ui::IndexPath& indexPath);
  // The failed mark of an own message: asks before resending it.
  void askResendAction(ui::Control& sender, const ui::ControlEventInfo& info);
  // Resends selectedMsgItemInfo by its kind, under its own id. The failed
  // message stays until its new send starts; when none can start it stays
  // and an alert says why.
  void handleResendMsgItem();
  // Converts the kept recording off the main thread, then replaces the
  // failed voice message by the stream: start, the whole AMR as one chunk
  // under the old "lastSeq" (2 without one), end.
  void resendAudioMsg(const base::Data& wav, const nlohmann::json& oldAudioDic, uint64_t msgId);
  // Opens the link of entry `index` of a rich-content message.
  void selectGoalViewWith(const MsgPtr& msg, int index);
  // The profile of uid (a group's home page for a "G" uid in a union).
  void openProfileFor(const std::string& uid);
  void openGroupView(const std::string& groupId, const std::optional<std::string>& name, int cat2);
  void openActivityUrlWithFeed(const MsgPtr& msg);
  void openFeedView(const std::string& feedId, bool showGroupEntry);
  void openRubMealFeedView(const std::string& feedId);
  void handleImportGroup(const std::string& groupId, const std::string& weiboGroupId);
  // The linked page, pushed on `navigation`; web pages push themselves.
  void handleHref(const std::string& href, const std::shared_ptr<ui::NavigationController>& navigation,
                  bool feedGroupEntry = true);
  // After the peer was deleted from the contacts on an opened profile.
  void backToMsgMain();
  // A page opened from the message tapped last reports its object gone.
  void backWithErrorCode(int code);
  // ==== end message taps ====

  // ==== likes on pictures (ChatViewControllerLikes.cpp) ====
  static constexpr std::string_view kLikeGuideText =
      "在用户发的图片上点赞，将帮助他把图片发入动态中，发布人仍然是发图的用户，并且会说明是你帮助他“赞”入了群动态。\n"
      "点赞狂魔们赶快帮小伙伴们的图片点赞吧～";
  static constexpr std::string_view kLikeGuideButton = "确定";
  static constexpr double kLikeFlightDuration = 1.0;
  // Request tag to the picture whose like is in flight.
  std::map<int32_t, MsgPtr> deallikeImgsDic;
  // The like mark of a picture: the picture flies into the title bar and
  // goes into the group's feeds.
  virtual void tapLike(ui::GestureRecognizer& g);
  // Marks the picture as liked at once and asks the service for the group
  // feed; a failed request takes the mark back and shows why.
  void setChatImgAsFeed(const MsgPtr& m);
  // ==== end likes on pictures ====

  // ==== voice playback (a concern object: ChatVoicePlayback) ====
  // The screen owns it and keeps the operations under their names; the
  // state below is the playback's, under the names the screen has shown.
  const std::unique_ptr<ChatVoicePlayback> voicePlayback = std::make_unique<ChatVoicePlayback>(*this);
  bool& bManualStop = voicePlayback->bManualStop;
  std::map<uint64_t, bool>& audioStopDic = voicePlayback->audioStopDic;
  MsgPtr& delayViewSoundWhisper = voicePlayback->delayViewSoundWhisper;
  void playVoiceMsgAt(const ui::IndexPath& indexPath);
  bool isPlayingAudioAt(int row) const;
  bool isPlayingAudioWhisperAt(int row) const;
  void resumePlayAudioAt(int row);
  void resumePlayAudioWhisperAt(int row);
  bool checkAndStopCurrentPlayAudio(const MsgPtr& msg);
  void setManualStopFlag();
  bool isStopVoiceWhisperPlay(const MsgPtr& msg);
  void viewSoundWhisper(const MsgPtr& msg);
  // A voice play ended (the recorder view's delegate).
  virtual void audioPlayStatus(const std::string& path, bool over);
  static constexpr std::string_view kWhisperSlideSound = "sound_whisper.m4a";
  static constexpr std::string_view kOldVersionAlert = "程序版本太老，不支持当前格式，请升级程序版本";
  // ==== end voice playback ====

  // ==== links and the settings entry (concern objects) ====
  // An in-app link of a message: the link router's page, a feed without its
  // group entry; a link without parameters opens nothing.
  void handleClickByUrlAction(std::string_view url);
  const std::unique_ptr<ChatSettingsEntry> settingsEntry = std::make_unique<ChatSettingsEntry>(*this);
  void setAction() { settingsEntry->setAction(); }
  // ==== end links and the settings entry ====

  // ==== the group menu and chat rooms (concern objects) ====
  const std::unique_ptr<ChatMenu> chatMenu = std::make_unique<ChatMenu>(*this);
  void showOrHideChatMenu() { chatMenu->showOrHideChatMenu(); }
  void hideChatMenu() { chatMenu->hideChatMenu(); }
  void menuAction() { chatMenu->menuAction(); }
  void chatNoticeAction() { chatMenu->chatNoticeAction(); }
  void changeMsgNotifyTypeActionBlock(int index, bool success, const std::optional<std::string>& error) {
    chatMenu->changeMsgNotifyTypeActionBlock(index, success, error);
  }
  const std::unique_ptr<ChatRooms> chatRooms = std::make_unique<ChatRooms>(*this);
  void showJoinChatRoomNotice() { chatRooms->showJoinChatRoomNotice(); }
  void joinChatRoom() { chatRooms->joinChatRoom(); }
  void openChatView(bool isChatRoom) { chatRooms->openChatView(isChatRoom); }
  void beforeExitChatRoomAction() { chatRooms->beforeExitChatRoomAction(); }
  void exitChatRoom() { chatRooms->exitChatRoom(); }
  // ==== end the group menu and chat rooms ====

  // ==== calls, conferences and gift receivers (concern objects) ====
  const std::unique_ptr<ChatCalls> calls = std::make_unique<ChatCalls>(*this);
  void beginMediaCall() { calls->beginMediaCall(); }
  void receiveConferenceRoomInfo(const nlohmann::json& userInfo) { calls->receiveConferenceRoomInfo(userInfo); }
  void gotoConference(const nlohmann::json& room) { calls->gotoConference(room); }
  const std::unique_ptr<ChatGiftPicker> giftPicker = std::make_unique<ChatGiftPicker>(*this);
  void toContactSelect() { giftPicker->toContactSelect(); }
  void leaveGifts() { giftPicker->leaveGifts(); }
  // ==== end calls, conferences and gift receivers ====
  // ==== voice recording (a concern object: ChatVoiceRecording) ====
  const std::unique_ptr<ChatVoiceRecording> voiceRecording = std::make_unique<ChatVoiceRecording>(*this);
  MsgPtr& audioMsgItem = voiceRecording->audioMsgItem;
  bool& bAlreadTouchInside = voiceRecording->bAlreadTouchInside;
  bool& bAlreadyTouchOutside = voiceRecording->bAlreadyTouchOutside;
  void recordTouchDown() { voiceRecording->recordTouchDown(); }
  void recordTouchCancel() { voiceRecording->recordTouchCancel(); }
  void beginRecod(uint64_t msgId) { voiceRecording->beginRecod(msgId); }
  // ==== end voice recording ====

  // ==== pop menu and deletion (ChatViewControllerMenu.cpp) ====
  static constexpr std::string_view kCopyTitle = "复制";
  static constexpr std::string_view kDeleteTitle = "删除";
  static constexpr std::string_view kCopyMsgAction = "copyMsgItem:";
  static constexpr std::string_view kForwardMsgAction = "forwardMsgItem:";
  static constexpr std::string_view kDeleteMsgAction = "deleteMsgItem:";
  // The recipient chooser's select type for forwarding.
  static constexpr int kSelectTypeForward = 1;
  // The message of the open menu (and of the resend question).
  MsgPtr selectedMsgItemInfo;
  // The edit menu, taken from the application once (else the shared one).
  std::shared_ptr<ui::MenuController> menuCtl;
  // Whisper rows, their viewer, count-down and screenshot notice.
  const std::unique_ptr<ChatWhisperRows> whisperRows = std::make_unique<ChatWhisperRows>(*this);
  // Long presses on bubbles and labels: a received picture whisper is
  // viewed; anything else gets the menu unless the press only closed a
  // panel or the keyboard.
  void longClickMsgBtn(ui::GestureRecognizer& g);
  // Closes open panels and the keyboard; true when any was open.
  bool hideButtomLayout();
  void showPopMenu(const ui::IndexPath& indexPath, ui::GestureRecognizer& touch);
  // The menu of the row's message over `p` (screen view coordinates).
  void handlePopMenuFor(const ui::IndexPath& indexPath, ui::Point p);
  void hidePopMenu();
  // The entries a message's menu offers, in order.
  static std::vector<ui::MenuItem> popMenuItemsFor(const MsgPtr& msg);
  bool canBecomeFirstResponder() const override { return true; }
  // Only the three message actions, and only when the menu asks.
  bool canPerformAction(std::string_view action, const ui::Responder* sender) const override;
  bool performAction(std::string_view action, ui::Responder* sender) override;
  // The menu actions, on selectedMsgItemInfo.
  void copyMsgItem();
  void forwardMsgItem();
  void deleteMsgItem();
  // The chooser's answer: selectedMsgItemInfo goes to the chosen conversation.
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject);
  // The user's own stored picture of a sent picture message, when it exists.
  static std::optional<std::string> forwardSenderImage(const MsgPtr& msg);
  // Deletes a message of the list with its media files.
  void deleteMsgItemWithMsg(const MsgPtr& msg);
  // Removes the media files of a whisper.
  void deleteMsgCache(const MsgPtr& msg);
  // Starts viewing a picture whisper; a null message ends the view.
  void changeWhisperMessageState(const MsgPtr& msg, const std::optional<ui::IndexPath>& indexPath,
                                 ui::GestureRecognizer& touch);
  // The real path of `path` when it names an existing file inside the
  // account's picture folder (symbolic links and ".." resolved), else nothing.
  static std::optional<std::string> accountPicturePath(const std::string& path);
  // The same inside the account's media folder `folder`.
  static std::optional<std::string> accountMediaPath(const std::string& path, std::string_view folder);
  // ==== end pop menu and deletion ====

  // ==== member actions (ChatViewControllerMembers.cpp) ====
  static constexpr std::string_view kRemoveMemberQuestion = "确认移出该成员？";
  static constexpr std::string_view kRemoveMemberFailedFormat = "删除成员失败 %@";
  static constexpr std::string_view kAttentionAddedTip = "添加关注成功";
  static constexpr std::string_view kAttentionRemovedTip = "取消关注成功";
  static constexpr std::string_view kAttentionFailedTip = "关注操作失败";
  // Group roles from which members may be removed (administrator, owner).
  static constexpr int32_t kRoleMayRemove = 3;
  // The open member sheet (tapavatarUserInfo is its member).
  std::shared_ptr<class KRUserOperationVc> operationView;
  // Whether the sheet's member is in the user's special-attention list.
  bool isPayAttention = false;
  // The member waiting for the removal confirmation.
  std::string preRemoveUserID;
  // The message whose quick strip is open; nothing opens one yet.
  MsgPtr currentShowQuickMsg;
  // Group rows received outside unions in view type 0 open the member sheet;
  // every other avatar the profile.
  void tapAvatar(ui::GestureRecognizer& g);
  void tapAvatarAt(const ui::IndexPath& indexPath);
  // The sheet's delegate: a pressed button (section 3, row by tag) and a
  // touch outside the card.
  void userOperationSheetClickAt(const ui::IndexPath& indexPath);
  void sheetDisappear();
  void hideLastQuickButtonsContainerFrame(const ui::IndexPath* indexPath);
  void onButtonClickedWithTag(int tag) override;
  // Removal, refused below kRoleMayRemove both when asked and when confirmed.
  void removeGroupMemebers();
  void handleDeleteMemberWithUserInfo(const UserPtr& user);
  // Adds the member to (or takes it from) the user's special-attention list of the group.
  void updateAttentionMemberListWithuid(const std::string& uid, bool add);
  // Followings changed: a one-to-one chat whose peer is now followed drops its add-friend bar.
  void contactsManagerAdded(const UserPtr& user) override;
  void contactsManagerReset(const std::vector<UserPtr>& users) override;
  void dropAddFriendBarWhenFollowing();
  // ==== end member actions ====

  // ---- Later ----
  void hideInputContanerView();
  void hideChatTop4SingleChat();
  void setCellBgNormal() {}
  bool checkTextIfExpression(const std::string& text);
  bool isNeedDownloadWhisperImage(const MsgPtr& msg) const { return whisperRows->isNeedDownloadWhisperImage(msg); }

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
  // Clips a feed picture to the bubble's rounded frame and drops the
  // bubble's own art, which the picture covers.
  static void maskFeedPicture(const std::shared_ptr<ui::ImageView>& imageView, ui::Button& bubble);
  // x of a bubble of this width: sent ones end 10 pt left of the avatar,
  // received ones keep the row layout's x.
  static double bubbleXFor(ChatMsgBaseCell& row, double width, bool isSender);
  // ==== end private: card cells ====
  // ==== private: group context ====
  struct ChatTopGridSource;
  void ensureChatTopViews();
  void layoutChatTop(double stripHeight, bool tableToInputBar);
  std::string chatGroupId();
  void openMemberProfile(int index);
  void gridItemPictureLoaded(const std::shared_ptr<ui::Image>& image, bool failed);
  void refreshTempGroupName(const std::string& groupId, const std::string& autoNameBefore,
                            const std::string& storedBefore);
  std::shared_ptr<ChatTopGridSource> chatTopGridSource_;
  std::shared_ptr<ui::TapGestureRecognizer> titleTap_;
  std::shared_ptr<KRGroupAvatarComposer> groupAvatarComposer_;
  // The cells' first-entry picture: counts of the grid's current generation.
  void reloadMemberGrid();
  uint64_t gridGeneration_ = 0;
  int gridSuccess_ = 0;
  int gridFail_ = 0;
  // ==== end private: group context ====
  // ==== private: panels ====
  struct PanelHelpers;
  std::shared_ptr<void> audioRecDelegate_, shareLinkDelegate_;
  std::shared_ptr<KRInputAlert> shareLinkAlert_;
  base::ScopedObservation proximityObservation_;
  bool onNavigationStack() const;
  void showGiftAnimation(const ui::ImagePtr& image, int amount);
  // ==== end private: panels ====
  // ==== private: view modes and pictures ====
  void attachBottomInfiniteScroll();
  // The downward page's result, on the main queue.
  void appendDownwardPage(const std::vector<MsgPtr>& page);
  void getHistoryMessageFromServer(const std::vector<MsgPtr>& givenUp, const MsgPtr& anchor);
  void getAttentionMessages();
  std::shared_ptr<ui::InfiniteScrollView> bottomInfiniteScroll_;
  // The one shared browser data source of this screen.
  std::shared_ptr<KRVTPhotoBrowserDataSource> photoBrowserSource_;
  // ==== end private: view modes and pictures ====
  // ==== private: chat-history search ====
  // Hears the search screen for the chat (held weakly there).
  std::shared_ptr<class ChatMsgSearchVcDelegate> chatSearchHost_;
  // ==== end private: chat-history search ====
  // ==== private: message taps ====
  std::optional<ui::IndexPath> rowOfControlTouch(ui::Control& sender, const ui::ControlEventInfo& info) const;
  void handleCustomBodyTap(const MsgPtr& msg);
  void handleFeedTap(const MsgPtr& msg);
  void showGiftOfMsg(const MsgPtr& msg);
  void openMapOfMsg(const MsgPtr& msg);
  // A text that is one link as a whole acts as a tap on that link.
  void tapWholeTextLinkAt(const ui::IndexPath& indexPath, const MsgPtr& msg);
  // What opened pages call back with an error code (the screen held weakly).
  std::function<void(int)> cmtDlgCallback();
  // ==== end private: message taps ====
  // ==== private: likes on pictures ====
  // Where the flying picture goes: the view it flies over and its target there.
  struct LikeFlight {
    std::shared_ptr<ui::View> host;
    ui::Rect target;
  };
  LikeFlight likeFlight();
  // The mark, over a copy of the row's picture, in a clear container on `host`.
  std::shared_ptr<ui::View> makeLikeFlyView(const ui::TableViewCellPtr& cell, const std::shared_ptr<ui::View>& mark,
                                            bool ownPicture, const std::shared_ptr<ui::View>& host);
  // ==== end private: likes on pictures ====
  // The playback reads the rows and redraws them.
  friend class ChatVoicePlayback;
  friend class ChatLifeCycle;
  friend class ChatInputModes;
  friend class ChatVoiceRecording;
  friend class ChatWhisperRows;
  friend class ChatWhisperMenu;
  friend class ChatUnionMenuBar;
  // ==== private: pop menu and deletion ====
  // Hands the recipient chooser's answer to rootSelector (held weakly there).
  std::shared_ptr<KRRootSelectorDelegate> rootSelectorHost_;
  // ==== end private: pop menu and deletion ====
  // ==== private: member actions ====
  // Hears the member sheet for the screen (held weakly there).
  std::shared_ptr<class KRUserOperationSheetDelegate> operationSheetHost_;
  void askRemoveMember(const std::string& uid);
  void mentionMember(const std::string& uid);
  void privateChatWith(const UserPtr& member);
  // Back from voice input to the text field, the kept draft in it.
  void switchToTextInput();
  // ==== end private: member actions ====
  // ==== private: second-layout cache ====
  // What configuring a row built for a message, kept by the screen (a reload
  // hands rows to other messages) by record, held weakly like the heights:
  // the bubble's text label (its parsed text, pictures and laid-out lines),
  // the label's fitting size, and the time header's text and width. An entry
  // goes when its record leaves allMessages or its row is cleared, and its
  // parts are built again when the text, font, colour or width differ.
  struct RowCacheEntry {
    std::weak_ptr<KRMsgItemInfo> record;
    uint64_t lastUse = 0;
    // The bubble's label and what it was built from.
    std::shared_ptr<KRExpressionLabel> label;
    std::string text;
    ui::Font font;
    ui::Color color;
    // The fitting size, and the text, width and measuring picture size it
    // was measured for.
    bool fitted = false;
    std::string fitText;
    bool fittedByMeasuringLabel = false;
    double fitWidth = 0;
    ui::Size fitImageSize;
    ui::Size fit;
    // The header text holds for the second of `now` it was made in.
    bool hasHeader = false;
    int64_t headerSecond = 0;
    std::string headerText;
    double headerWidth = 0;
  };
  std::unordered_map<const KRMsgItemInfo*, RowCacheEntry> rowCache_;
  uint64_t rowCacheUses_ = 0;
  // The message being configured; drawers handed only a text draw for it.
  MsgPtr configuringMsg_;
  // The live entry of a record (made when absent); null without a record.
  RowCacheEntry* rowCacheEntryOf(const MsgPtr& msg);
  void forgetRowCacheOf(const KRMsgItemInfo* msg);
  // The message's bubble label with this text, font and colour: the cached
  // one, else a new one (cached for the message when there is one). `fresh`
  // tells whether its recognizers are still to add.
  std::shared_ptr<KRExpressionLabel> bubbleLabelFor(const MsgPtr& msg, const std::string& text, double fontSize,
                                                    const ui::Color& color, bool* fresh, RowCacheEntry** entry);
  // The label's own fitting size at this width.
  static ui::Size fitBubbleLabel(RowCacheEntry* entry, KRExpressionLabel& label, double width);
  // The shared measuring label's fitting size for the text.
  static ui::Size fitWithMeasuringLabel(RowCacheEntry* entry, const std::string& text, double fontSize,
                                        double width);
  // The time header's text and width for a message.
  std::pair<std::string, double> headerTextOf(const MsgPtr& msg);
  // Pictures by name and stretched art, looked up once per screen.
  std::map<std::string, ui::ImagePtr, std::less<>> namedImages_;
  std::map<std::string, ui::ConstImagePtr, std::less<>> stretchedImages_;
  ui::ImagePtr namedImage(std::string_view name);
  ui::ConstImagePtr stretchedImage(std::string_view name, int left, int top);
  // Sets the bubble's art unless it already has it.
  void setBubbleArt(ui::Button& bubble, std::string_view normal, std::string_view hover, int left, int top);
  // ==== end private: second-layout cache ====
};

using ChatViewControllerPtr = std::shared_ptr<ChatViewController>;

}  // namespace parlix
