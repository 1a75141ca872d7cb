/*
 * Runs the screen of one conversation, from its creation to its list of messages. A factory binds
 * the screen to a stored or new conversation, the view code lays out the list, input bar, panels
 * and title-bar items by hand, and loading then fills allMessages in the way the view mode asks
 * for. The page is filtered and prepared before the table first reloads, so row count and time
 * headers are settled by then. Listeners are attached once during loading and released together
 * under one flag. A chat with a live owner is hosted: it gives up its own title bar and stretches
 * over the whole view.
 */
#include "chat/ChatViewController.h"
#include "chat/ChatAddFriendBarLayout.h"
#include "chat/ChatLinkState.h"
#include "chat/ChatTransferProgress.h"

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/KRTipView.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SearchBar.h"

namespace parlix {

// Strips line feeds and carriage returns from both ends only; spaces and inner line breaks stay.
// "\r\nab \n" becomes "ab ", and a text of nothing but line breaks becomes empty, because the
// first loop stops at the end and the second then has nothing to do.
std::string trimNewlines(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Builds the title of a contact that has a mark: "Li" with the mark "boss\n" gives "Li(boss)". An
// empty mark would still leave the brackets, so viewDidLoad tests for it before calling.
std::string nameWithMark(const std::string& name, const std::string& mark) {
  return name + "(" + trimNewlines(mark) + ")";
}

namespace chat_view_controller {
// Both the height of the bar and what the list gives up at its bottom, so the two meet without a
// gap.
constexpr double kToolBarHeight = 50;
// The channel's state: a small line at the bar's foot, below the name's glyphs.
constexpr double kLinkStateBottom = 13;
constexpr double kLinkStateHeight = 12;
constexpr double kLinkStateFontSize = 10;
// Text buttons on the light input bar and panels: a plain button's white
// title would vanish there.
constexpr ui::Color kBarInk = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kBarPressedInk = ui::Color::rgb255(12, 130, 202);
constexpr ui::Color kBarDisabledInk = ui::Color::rgb255(120, 120, 120);
// Sets all three title states at once. The disabled ink is fixed, while callers choose the other
// two: the record button goes from dark to blue when pressed, the panel's send button from blue to
// dark.
void inkBarTitles(ui::Button& button, ui::Color normal, ui::Color pressed) {
  button.setTitleColor(normal, ui::ControlState::Normal);
  button.setTitleColor(pressed, ui::ControlState::Highlighted);
  button.setTitleColor(kBarDisabledInk, ui::ControlState::Disabled);
}
constexpr double kPanelHeight = 216;
constexpr double kGiftButtonSize = 44;
constexpr double kOpenAtBottomOffset = 1e9;
}  // namespace chat_view_controller

// ---- Creation ----

ChatViewController::ChatViewController() = default;

// The managers hold their listeners weakly: only the conversation's own
// tear-down is left.
ChatViewController::~ChatViewController() { lifeCycle->tearDown(); }

// Looks for the conversation in three steps: the one the manager already has, one the manager
// creates, and finally an object built here without the manager. The chatType argument sets
// chatViewType_, the mode of this screen; the kind of conversation is read from the conversation
// itself and kept in conversationType_.
std::shared_ptr<ChatViewController> ChatViewController::make(const std::string& userId,
                                                             const std::optional<std::string>& userName,
                                                             const std::optional<std::string>& avatar,
                                                             int chatType) {
  auto vc = std::make_shared<ChatViewController>();
  vc->peerId = userId;
  vc->peerName = userName;
  auto& manager = KRMsgManager::shareInstance();
  auto conversation = manager.getConversationByUserId(userId);
  if (!conversation) conversation = manager.createConversationWithUserId(userId, userName);
  if (!conversation) conversation = KRConversationInfo::initWithUser(userId, userName);
  conversation->setPeerAvatar(avatar);
  vc->conversation_ = conversation;
  vc->conversationType_ = conversation->conversationType();
  vc->chatViewType_ = chatType;
  // Loads the three frames of an animation by number: the prefix "send_voice_playing_f" gives the
  // names ending in f1, f2 and f3, in playing order.
  auto frames = [](const std::string& prefix) {
    std::vector<ui::ConstImagePtr> out;
    for (int i = 1; i <= 3; ++i) out.push_back(ui::Image::named(prefix + std::to_string(i)));
    return out;
  };
  vc->snd_voice_bg = ui::Image::named("send_voice_playing_default");
  vc->playAnimationImgs_snd = frames("send_voice_playing_f");
  vc->rcv_voice_bg = ui::Image::named("rcv_voice_playing_default");
  vc->playAnimationImgs_rcv = frames("rcv_voice_playing_f");
  vc->rcv_voice_attention_bg = ui::Image::named("rcv_voice_attention_playing_default");
  vc->playAnimationImgs_rcv_attention = frames("rcv_voice_attention_playing_f");
  return vc;
}

// Opens the chat around one message, as from a search result. The shared set-up runs with mode 0
// and the mode is then changed to 1, which loadFirstPage answers by loading the neighbours of
// viewMsgItem. A null item falls back to the latest page.
std::shared_ptr<ChatViewController> ChatViewController::make(const std::string& userId,
                                                             const std::optional<std::string>& userName,
                                                             const std::optional<std::string>& avatar,
                                                             const MsgPtr& viewMsgItem) {
  auto vc = make(userId, userName, avatar, 0);
  vc->chatViewType_ = 1;
  vc->searchResultMsgItem = viewMsgItem;
  return vc;
}

// Fills conversation_ on first need, for a chat that was not given one by the factory. The result
// is a reference to the member itself, so it follows a later change of conversation_.
const ChatViewController::ConversationPtr& ChatViewController::conversation() {
  if (!conversation_) conversation_ = KRConversationInfo::initWithUser(peerId, peerName);
  return conversation_;
}

// Keeps the screen's copy of the type and the conversation's in step. The field is always written,
// but the conversation is touched only when its value differs.
void ChatViewController::setConversationType(int type) {
  conversationType_ = type;
  auto& c = conversation();
  if (c->conversationType() != type) c->setConversationType(type, true);
}

// May be called before the views exist, hence the test of the button. If so, buildViews applies
// the same rule when it creates the button: hidden while there is an owner.
void ChatViewController::setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner) {
  owner_ = owner;
  if (toolBarRightBtn2) toolBarRightBtn2->setHidden(owner != nullptr);
}

// A hosted chat navigates with its host's controller, so that new screens cover the host as well.
// Without a live owner, or when the owner has no controller, the chat's own is used, which may be
// null.
std::shared_ptr<ui::NavigationController> ChatViewController::chatNavigationController() const {
  if (auto owner = owner_.lock())
    if (auto nav = owner->navigationController()) return nav;
  return navigationController();
}

// Has an effect only while the owner is alive and is a GroupContainer; for a chat on its own or
// under another kind of host it does nothing.
void ChatViewController::refreshBadgeView() {
  // The host's chat tab counts this conversation's unread messages.
  if (auto host = std::dynamic_pointer_cast<GroupContainer>(owner_.lock())) host->refreshBadgeView();
}

// ---- Tests ----

bool ChatViewController::isGroupChat() { return conversation()->groupChat(); }

// Needs both sources to agree: the conversation's type and the group's category and room type. It
// therefore answers false as long as groupInfo is not there.
bool ChatViewController::isSimpleChatRoom() {
  return conversationType_ == KRConversationInfo::kTypeChatRoom && groupInfo &&
         groupInfo->cat1() == KRGroupInfo::kCatChatRoom && groupInfo->chatRoomType() == 1;
}

// The level is compared as text. A group, an unknown contact and a contact without a level all
// count as not public.
bool ChatViewController::isPeerAccountPublic() {
  if (isGroupChat()) return false;
  auto contact = KRContactsManager::shareInstance().getContactByUserId(peerId);
  return contact && contact->level && *contact->level == "6";
}

// ---- Views ----

void ChatViewController::loadView() {
  auto bounds = ui::Screen::mainScreen().bounds();
  auto v = std::make_shared<ui::View>(bounds);
  v->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setView(v);
}

// Creates every view with a frame worked out from the current size, so it must run before anything
// in loading touches a view. Views added later lie above earlier ones, which puts the gift button
// and search bar over the list.
void ChatViewController::buildViews() {
  auto v = view();
  // The container starts under the title bar. With a view 568 high and a bar ending at 64 it is
  // 504 high, which leaves 454 for the list and 50 for the input bar. Without a title bar it takes
  // the full height.
  double barBottom = titleNavBar ? titleNavBar->frame().maxY() : 0;
  double width = v->bounds().width();
  containerView = std::make_shared<ui::View>(ui::Rect(0, barBottom, width, v->bounds().height() - barBottom));
  containerView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  v->addSubview(containerView);
  // Adding the container has put it on top of the title bar in the view order; this puts the title
  // bar back in front.
  if (titleNavBar) v->bringSubviewToFront(titleNavBar);
  double c = containerView->bounds().height();

  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, width, c - chat_view_controller::kToolBarHeight));
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->setBackgroundColor(ui::Color::clear());
  tableView->setDataSource(sharedAs<ChatViewController>());
  tableView->setDelegate(sharedAs<ChatViewController>());
  // Below the rows: a touch on the list's empty part closes what is open under the bar.
  auto listBackground = std::make_shared<ui::Control>(tableView->bounds());
  listBackground->setBackgroundColor(ui::Color::clear());
  // Held weakly because the chat owns this view: a strong pointer in the handler would form a ring
  // that keeps both alive.
  std::weak_ptr<ChatViewController> weakSelf = sharedAs<ChatViewController>();
  listBackground->addTarget(
      self(),
      [weakSelf](ui::Control&, const ui::ControlEventInfo&) {
        if (auto s = weakSelf.lock()) s->topViewTouchDown();
      },
      ui::ControlEvent::TouchDown);
  tableView->setBackgroundView(listBackground);
  containerView->addSubview(tableView);

  // Lies exactly over the list, so touches are switched off here to let them through to the rows
  // beneath.
  cloudExpressionView = std::make_shared<ui::ImageView>(tableView->frame());
  cloudExpressionView->setUserInteractionEnabled(false);
  cloudExpressionView->setHidden(true);
  containerView->addSubview(cloudExpressionView);

  toolbarContainerView = std::make_shared<ui::View>(ui::Rect(0, c - chat_view_controller::kToolBarHeight, width, chat_view_controller::kToolBarHeight));
  containerView->addSubview(toolbarContainerView);
  toolbarBgImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, width, chat_view_controller::kToolBarHeight));
  toolbarBgImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  toolbarContainerView->addSubview(toolbarBgImageView);
  normalToolBarContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, width, chat_view_controller::kToolBarHeight));
  normalToolBarContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  toolbarContainerView->addSubview(normalToolBarContainerView);

  talkBtn = std::make_shared<ui::Button>(ui::Rect(5, 8, 34, 34));
  talkBtn->setAccessibilityLabel("talk");
  normalToolBarContainerView->addSubview(talkBtn);
  // The 132 leaves 44 on the left for the talk button and 88 on the right for two more. At a width
  // of 320 the field runs from 44 to 232, the expression button starts at 236 and the plus button
  // at 276.
  inputViewBgImageView = std::make_shared<ui::ImageView>(ui::Rect(44, 7, width - 132, 36));
  inputViewBgImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  normalToolBarContainerView->addSubview(inputViewBgImageView);
  growingTextView = std::make_shared<ui::TextView>(ui::Rect(44, 7, width - 132, 36));
  // Taken before any text can make the field grow, so it records the height of the empty field,
  // 36.
  inputMinHeight = growingTextView->frame().height();
  growingTextView->setAccessibilityLabel("input");
  normalToolBarContainerView->addSubview(growingTextView);
  // Shares the frame of the text field. It starts hidden, because voice mode shows one in place of
  // the other.
  audioRecBtn = std::make_shared<ui::Button>(ui::Rect(44, 7, width - 132, 36));
  audioRecBtn->setTitle("按住 说话");
  chat_view_controller::inkBarTitles(*audioRecBtn, chat_view_controller::kBarInk, chat_view_controller::kBarPressedInk);
  audioRecBtn->setHidden(true);
  normalToolBarContainerView->addSubview(audioRecBtn);
  expressionBtn = std::make_shared<ui::Button>(ui::Rect(width - 84, 8, 34, 34));
  expressionBtn->setAccessibilityLabel("expression");
  normalToolBarContainerView->addSubview(expressionBtn);
  moreBtn = std::make_shared<ui::Button>(ui::Rect(width - 44, 8, 34, 34));
  moreBtn->setAccessibilityLabel("more");
  // The plus the bar's interface gives this place.
  moreBtn->setImage(ui::Image::named("s_btn_bottom_add"));
  normalToolBarContainerView->addSubview(moreBtn);
  // Occupies the same place as moreBtn, so only one of the two should be visible at a time; this
  // one starts hidden.
  emotionSendBtn = std::make_shared<ui::Button>(ui::Rect(width - 44, 8, 34, 34));
  emotionSendBtn->setHidden(true);
  normalToolBarContainerView->addSubview(emotionSendBtn);
  // The bar opens with the voice mode and the expression panel off, showing their pictures.
  setShowTalk(false);
  setShowExpression(false);

  // Both panels are created just below the container's bottom edge, out of sight, and are not
  // added to it yet. loadFirstPage adds them, and only in the mode that has an input bar.
  expressionView = std::make_shared<ui::View>(ui::Rect(0, c, width, chat_view_controller::kPanelHeight));
  faceSenderBtn = std::make_shared<ui::Button>(
      ui::Rect(width - ChatInputModes::kSendButtonRightInset, chat_view_controller::kPanelHeight - 40, 55, 35));
  faceSenderBtn->setTitle("发送");
  chat_view_controller::inkBarTitles(*faceSenderBtn, chat_view_controller::kBarPressedInk, chat_view_controller::kBarInk);
  expressionView->addSubview(faceSenderBtn);
  moreFunctionsView = std::make_shared<ui::View>(ui::Rect(0, c, width, chat_view_controller::kPanelHeight));

  giftButton = std::make_shared<ui::Button>(ui::Rect(width - chat_view_controller::kGiftButtonSize - 10, 0, chat_view_controller::kGiftButtonSize,
                                                     chat_view_controller::kGiftButtonSize));
  giftButton->setImage(ui::Image::named("s_chat_gift_btn"));
  // Places the button 10 above the end of the list. With a list ending at 454 it sits at 400 and
  // ends at 444.
  giftButton->setFrame({giftButton->frame().x(), tableView->frame().maxY() - chat_view_controller::kGiftButtonSize - 10, chat_view_controller::kGiftButtonSize,
                        chat_view_controller::kGiftButtonSize});
  containerView->addSubview(giftButton);

  searchBar = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, width, 44));
  searchBar->setHidden(true);
  containerView->addSubview(searchBar);

  // Title-bar buttons: the first right button left of the second.
  if (titleNavBar) {
    // Title-bar items are measured up from the bar's bottom edge, so they keep their line whatever
    // height the bar has on top. With a bar of 64 the right buttons run from 22 to 62.
    double barH = titleNavBar->frame().height();
    toolBarRightBtn2 = std::make_shared<ui::Button>(ui::Rect(width - 50, barH - 42, 40, 40));
    toolBarRightBtn2->setImage(ui::Image::named("s_n_toolbar_more"));
    toolBarRightBtn2->setAccessibilityLabel("group menu");
    // Same rule as in setOwnerViewController, which could not reach the button if the owner was
    // set before the views were built.
    toolBarRightBtn2->setHidden(!owner_.expired());
    titleNavBar->addSubview(toolBarRightBtn2);
    toolBarRightBtn = std::make_shared<KRToolBarRightButton>(ui::Rect(width - 95, barH - 42, 40, 40));
    toolBarRightBtn->setAccessibilityLabel("right button");
    titleNavBar->addSubview(toolBarRightBtn);
    regionLabel = std::make_shared<ui::Label>(ui::Rect(75, barH - 14, 170, 12));
    titleNavBar->addSubview(regionLabel);
    linkStateLabel = std::make_shared<ui::Label>(ui::Rect(75, barH - chat_view_controller::kLinkStateBottom, 170,
                                                          chat_view_controller::kLinkStateHeight));
    linkStateLabel->setFont(ui::Font::systemFont(chat_view_controller::kLinkStateFontSize));
    linkStateLabel->setTextColor(ui::Color::rgb255(136, 136, 136));
    linkStateLabel->setTextAlignment(ui::TextAlignment::Center);
    linkStateLabel->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    linkStateLabel->setHidden(true);
    titleNavBar->addSubview(linkStateLabel);
    privateImg = std::make_shared<ui::ImageView>(ui::Rect(0, barH - 29, 16, 16));
    privateImg->setHidden(true);
    titleNavBar->addSubview(privateImg);
    notifyTypeImg = std::make_shared<ui::ImageView>(ui::Rect(0, barH - 29, 16, 16));
    notifyTypeImg->setHidden(true);
    titleNavBar->addSubview(notifyTypeImg);
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    setLeftButtonWithSelector([weak](ui::Control& sender) {
      if (auto self = weak.lock()) self->backAction(&sender);
    });
    topLeftBtn = titleNavBarLeftButton;
  }
}

// ---- Loading ----

void ChatViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  registerChatMsgCellInterfaces();
  msgHeightDic_.clear();
  buildViews();

  auto& center = base::NotificationCenter::defaultCenter();
  // Asks other players to stop when this chat opens. It is posted before this chat observes the
  // name, and the handler also skips notifications whose sender is this chat.
  center.post(kStopAudioNotification, this);
  observeNotifications();

  initDownloadFaceInfo();
  bScrollToBottom = true;
  requestTags.clear();
  fetchingInfoDic.clear();
  bShowTop = true;
  bPopToParent = false;
  bDelGroup = false;
  // Measured while the bar still has its starting height; the view resizes with its container
  // afterwards.
  normalToolBarHeight = normalToolBarContainerView->bounds().height();

  initTitlebar();
  // The group's category outranks a stored type that does not say chat room. This must come before
  // loadFirstPage, which reads conversationType_ to decide on the gift button and the menu at the
  // top right.
  if (conversationType_ != KRConversationInfo::kTypeChatRoom && groupInfo &&
      groupInfo->cat1() == KRGroupInfo::kCatChatRoom)
    setConversationType(KRConversationInfo::kTypeChatRoom);
  if (owner_.expired()) getGroupInfoFromServer();
  initialAudioPlugin();
  initFaceScrollView();
  initMoreFunctionScrollview();
  getUnionLeaderId();
  getAttentionInGroups(false);

  loadFirstPage();

  // These registrations have their counterpart in detachListeners. A new listener added here needs
  // its removal there as well.
  auto self = sharedAs<ChatViewController>();
  KRGroupsManager::shareInstance().addListener(self);
  KRMsgManager::shareInstance().addMessageListener(self);
  KRContactsManager::shareInstance().addContactListener(self);
  // Kept in a member, as linkState_ is below, so that the helper lives as long as the chat and not
  // just for this call.
  transferProgress_ = std::make_shared<ChatTransferProgress>(self);
  KRMsgManager::shareInstance().addFileDelegate(transferProgress_);
  linkState_ = std::make_shared<ChatLinkState>(linkStateLabel);
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->addNoTagYondaDelegate(linkState_);
  linkState_->update();
  whisperRows->attach();
  // From here on detachListeners has work to do; before this point it returns at once.
  listenersAttached_ = true;
  updateLeftGroupLock();

  // Must run before the reload: it takes rows out of allMessages and decides which rows show a
  // time, and both change the layout of the table.
  prepareLoadedMessages();
  // A chat that opens at its newest line starts its first layout there: the
  // reload brings an offset past the end back to the bottom, so rows at the
  // top are never configured only to be scrolled away.
  if (chatViewType_ == 0 || chatViewType_ == 2) tableView->setContentOffset({0, chat_view_controller::kOpenAtBottomOffset});
  tableView->reloadData();

  if (auto engine = KorvaleEngine::shareInstancePtr()) getGroupUserExtendInfoFor(engine->uid());
  peerInfoWithLocalContact();
  getPeerInfo();
  // A one-to-one chat can show a local contact until fuller data arrives. The contact is used only
  // if peerInfo is still empty, and the title is changed only if there is a mark to add.
  if (!isGroupChat()) {
    auto contact = KRContactsManager::shareInstance().getContactByUserId(peerId);
    if (contact && !peerInfo) peerInfo = contact;
    if (peerInfo && peerInfo->mark() && !peerInfo->mark()->empty()) {
      setTitle(nameWithMark(peerInfo->realNickName().value_or(""), *peerInfo->mark()));
    }
  }

  loadDraft();
  // loadDraft comes first because the choice depends on its result: the menu replaces the input
  // bar only when there is no draft, so an unfinished text stays in view. No animation, as the
  // screen is just opening.
  if (conversationType_ == KRConversationInfo::kTypeSubscription) {
    initCustomButtons();
    if (draftTextMsg.empty()) changeCustomMenuState(true, false);
  }
  if (isGroupChat() && chatViewType_ == 2) navBarViewSet(2);
  showAddFriendBarIfNeeded();

  // Refits the chat for a host. The container moves up to 0 and takes the whole view, and the
  // parts inside are moved by hand because they were placed for the shorter container. With a view
  // of 568 and a title bar of 64, the input bar goes from 454 to 518.
  if (!owner_.expired()) {
    ui::Rect f = containerView->frame();
    containerView->setFrame({f.x(), 0, f.width(), view()->bounds().height()});
    if (titleNavBar) titleNavBar->removeFromSuperview();
    if (toolBarRightBtn2) toolBarRightBtn2->removeFromSuperview();
    double c = containerView->bounds().height();
    toolbarContainerView->setFrame({0, c - toolbarContainerView->frame().height(), f.width(),
                                    toolbarContainerView->frame().height()});
    // The closed panels wait below the bar, not over it: a hosted chat placed
    // without appearing is not laid out again before it is seen.
    for (const auto& panel : {expressionView, moreFunctionsView}) {
      ui::Rect p = panel->frame();
      panel->setFrame({p.x(), c, p.width(), p.height()});
    }
    // Modes without an input bar have hidden it by now, so there the list reaches down to the
    // container's end.
    if (!toolbarContainerView->isHidden())
      tableView->setFrame({0, 0, f.width(), toolbarContainerView->frame().y()});
    else
      tableView->setFrame({0, 0, f.width(), c});
    add_friend_bar::fitTable(*tableView, cloudExpressionView.get(), addFriendView.get(), *containerView);
  }
  // Comes last because it counts the messages that are left after preparation.
  setLoadHistoryOffset();
}

// Registers the handlers that last as long as the chat, unlike those for the keyboard, which are
// renewed at each appearance.
void ChatViewController::observeNotifications() {
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // Registers one handler and stores its observation. The chat is captured weakly and locked for
  // each call, so a notification that comes after its end is ignored and fn can rely on a live
  // object. A null sender accepts any sender.
  auto on = [&](std::string_view name, std::function<void(ChatViewController&, const base::Notification&)> fn,
                const void* sender = nullptr) {
    observations_.emplace_back(center, center.addObserver(this, std::string(name), sender,
                                                          [weak, fn](const base::Notification& n) {
                                                            if (auto s = weak.lock()) fn(*s, n);
                                                          }));
  };
  on(kAppActiveNotification, [](ChatViewController& s, const base::Notification&) { s.detectAppActive(); });
  on(kDidEnterBackgroundNotification,
     [](ChatViewController& s, const base::Notification&) { s.appDidEnterBackground(); });
  // The raw pointer serves only to recognise the chat's own notifications. It is compared, not
  // followed, and the wrapper has already locked the chat by then.
  on(kStopAudioNotification, [this](ChatViewController& s, const base::Notification& n) {
    if (n.sender != this) s.stopOtherAudioPlay(nullptr);
  });
  if (owner_.expired())
    on(GroupContainer::kWhisperHideStatusBarNotification, [](ChatViewController& s, const base::Notification& n) {
      s.whisperMenu->viewWhisperNeedChangeStatusBarState(&n);
    });
  on(kConferenceRoomInfoNotification,
     [](ChatViewController& s, const base::Notification& n) { s.receiveConferenceRoomInfo(n.userInfo); });
}

// Fills allMessages according to the mode: 3 searches, 2 lists what getAttentionInGroups brings, 1
// surrounds a found message, and anything else is the ordinary chat. The first three hide the
// input bar. Lists read here pass through filterMessages, and the caller still has to run
// prepareLoadedMessages.
void ChatViewController::loadFirstPage() {
  auto& manager = KRMsgManager::shareInstance();
  allMessages.clear();
  switch (chatViewType_) {
    case 3:
      hideInputContanerView();
      beginSearchChatMSgWithSendedString(std::nullopt);
      searchBar->setHidden(false);
      allMessages = filterMessages(manager.getLocalLatestMessagesForUserId(peerId, kPageSize));
      break;
    // No page is read here; the content is left to getAttentionInGroups.
    case 2:
      hideInputContanerView();
      getAttentionInGroups(true);
      break;
    case 1:
      hideInputContanerView();
      attachBottomInfiniteScroll();
      if (searchResultMsgItem) {
        // The earlier messages are turned round so that the whole list runs one way. For a hit
        // numbered 10, a result of 9, 8, 7 becomes 7, 8, 9, followed by 10 and then 11 and up. At
        // most 10 are asked for on each side.
        auto before = filterMessages(manager.getPreLocalMessagesForUserid(peerId, searchResultMsgItem, 10));
        std::reverse(before.begin(), before.end());
        allMessages = std::move(before);
        allMessages.push_back(searchResultMsgItem);
        auto after = filterMessages(manager.getAfterLocalMessagesForUserid(peerId, searchResultMsgItem, 10));
        allMessages.insert(allMessages.end(), after.begin(), after.end());
      } else {
        allMessages = filterMessages(manager.getLocalLatestMessagesForUserId(peerId, kPageSize));
      }
      break;
    default: {
      giftButton->setHidden(conversationType_ != KRConversationInfo::kTypeChatRoom);
      if (isGroupChat()) {
        if (conversationType_ == KRConversationInfo::kTypeSubscription)
          hideTitleBarTopRight2();
        else
          createPopMenu();
      }
      // The picture stretches beyond a left cap of 20 and a top cap of 15, so its corners keep
      // their shape as the field grows. If the picture is missing the field goes without a
      // background.
      if (auto bg = ui::Image::named("s_n_chat_bottom_input_bg.png"))
        inputViewBgImageView->setImage(bg->stretchableImage(20, 15));
      // Grows with the bar, which follows the text (fitInputHeight).
      growingTextView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
      growingTextView->setBackgroundColor(ui::Color::clear());
      growingTextView->setContentInset({4, 0, 4, 0});
      growingTextView->returnKeyType = ui::ReturnKeyType::Send;
      growingTextView->enablesReturnKeyAutomatically = true;
      growingTextView->setFont(ui::Font::systemFont(15));
      growingTextView->setDelegate(sharedAs<ChatViewController>());
      emotionSendBtn->setBackgroundImage(ui::Image::named("s_btn_bottom_add"));
      double c = containerView->bounds().height();
      // Placed again at the container's present bottom edge before being added, since its height
      // may have changed after buildViews.
      expressionView->setFrame({0, c, expressionView->frame().width(), expressionView->frame().height()});
      moreFunctionsView->setFrame({0, c, moreFunctionsView->frame().width(), moreFunctionsView->frame().height()});
      containerView->addSubview(moreFunctionsView);
      containerView->addSubview(expressionView);
      auto& c0 = conversation();
      // A shielded group is handled by its unread count. With none unread the local page is shown
      // and receiving starts at once. With, say, 5 unread the list stays empty for now and the
      // fetch begins 0.3 seconds later, unless the chat has gone by then.
      if (c0->msgNotifyType() == KRConversationInfo::kNotifyShielded) {
        shieldMsgUnreadCount = c0->unreadedNum;
        if (shieldMsgUnreadCount < 1) {
          allMessages = filterMessages(manager.getLocalLatestMessagesForUserId(peerId, kPageSize));
          startReveiverShieldMsg(nullptr);
        } else {
          std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
          base::MainQueue::shared().after(0.3, [weak] {
            if (auto s = weak.lock()) s->getShiledGroupMessageWithInit();
          });
        }
      } else {
        allMessages = filterMessages(manager.getLocalLatestMessagesForUserId(peerId, kPageSize));
      }
      break;
    }
  }
}

// Gets the loaded page ready for display in one pass: resets messages whose file is still being
// sent, chooses the rows that show a time, and takes out the user's own whispers that were already
// sent.
void ChatViewController::prepareLoadedMessages() {
  auto& manager = KRMsgManager::shareInstance();
  std::vector<MsgPtr> ownWhispers;
  uint64_t reference = 0;
  bool first = true;
  for (const auto& m : allMessages) {
    if (manager.getSendingFileMsgByTag(static_cast<int32_t>(KRMsgManager::tagForMsgId(m->msgId))))
      m->msgStatus = 0;
    // The reference is the last message that got a header, not the previous message, so a steady
    // flow of messages still gets one now and then. If the interval were 300, times 1000, 1200 and
    // 1301 would give headers to the first and the third.
    if (first || m->createTime > reference + kHeaderInterval) {
      m->showTime = true;
      reference = m->createTime;
    }
    first = false;
    // Collected first and erased after the loop, because removing items from allMessages while
    // walking through it would upset the iteration.
    if (m->isSender && m->msgType == KRMsgType::kCustomBody && (m->msgStatus & KRMsgItemInfo::kStatusSent)) {
      auto kind = m->typeOfWhisperMsg();
      if (kind && (*kind == KRMsgItemInfo::kKindWhisper || *kind == KRMsgItemInfo::kKindWhisperEmoji ||
                   *kind == KRMsgItemInfo::kKindWhisperVoice))
        ownWhispers.push_back(m);
    }
  }
  if (!ownWhispers.empty()) {
    allMessages.eraseIf([&](const MsgPtr& m) {
      return std::find(ownWhispers.begin(), ownWhispers.end(), m) != ownWhispers.end();
    });
    // The removed messages must not leave cached row heights behind.
    forgetHeightsOf(ownWhispers);
  }
}

// Drops null entries and repeated server ids, keeping the first of each. It is more than a filter:
// a repeat is also deleted from the store. Server ids A, B, A give A, B, and the third message is
// deleted by its local id. Messages without a server id are all kept.
std::vector<ChatViewController::MsgPtr> ChatViewController::filterMessages(const std::vector<MsgPtr>& msgs) {
  std::vector<MsgPtr> kept;
  kept.reserve(msgs.size());
  for (const auto& m : msgs) {
    if (!m) continue;
    // May be empty. It is dereferenced only after hasServerId has accepted the message.
    const auto& sid = m->serMsgId();
    bool dup = ChatShownMessages::hasServerId(*m) && std::any_of(kept.begin(), kept.end(), [&](const MsgPtr& k) {
                 return k->serMsgId() && *k->serMsgId() == *sid;
               });
    if (dup) {
      KRMsgManager::shareInstance().deleteMsg(m->msgId);
      continue;
    }
    kept.push_back(m);
  }
  return kept;
}

// Searches from the front, so it returns the time of the first message with a header and a nonzero
// time. If none qualifies it takes the time of the last message, and 0 for an empty list.
uint64_t ChatViewController::getLastShowTs() const {
  for (const auto& m : allMessages)
    if (m->showTime && m->createTime != 0) return m->createTime;
  return allMessages.empty() ? 0 : allMessages.back()->createTime;
}

// ---- Insets ----

void ChatViewController::setLoadHistoryOffset() {
  // Sets the space above the rows by page size. Twenty or more messages get the full space at
  // once; with fewer, the space is only noted in needOffsetHeight. Embedded, with a base of 70 and
  // a title bar of 64, v is 66: 20 messages give a top inset of 130, while 5 give 64 and note 130.
  double v = KRCommonUtils::isUpperSDK() ? 70 : 50;
  if (isEmbedded()) v -= 4;
  canLoadHistoryMessage = true;
  size_t n = allMessages.size();
  if (!isEmbedded()) {
    if (n > 19) {
      setMsgTableViewTopInset(v, 0);
    } else {
      needOffsetHeight = v;
      tableContentInsetValue = 0;
      setMsgTableViewTopInset(0, 0);
    }
    return;
  }
  double h = titleNavBar ? titleNavBar->frame().height() : 0;
  // Holds for a full page; the branch for a short page below replaces it with the title bar's
  // height alone.
  tableContentInsetValue = v + h;
  if (n > 19) {
    setMsgTableViewTopInset(v + h, v);
  } else {
    needOffsetHeight = v + h;
    tableContentInsetValue = h;
    setMsgTableViewTopInset(h, h);
  }
}

// Changes only the top of the content inset and keeps the other sides, which may be in use for the
// bar or keyboard. The indicator's insets are replaced as a whole.
void ChatViewController::setMsgTableViewTopInset(double top, double scrollInset) {
  tableView->setScrollIndicatorInsets({scrollInset, 0, 0, 0});
  ui::EdgeInsets inset = tableView->contentInset();
  inset.top = top;
  tableView->setContentInset(inset);
  // Exactly one full page in a chat that is not embedded overrides the scrollInset just passed in.
  if (allMessages.size() == static_cast<size_t>(kPageSize) && !isEmbedded())
    tableView->setScrollIndicatorInsets({2, 0, 0, 0});
}

// For changes that should leave the scroll indicator as it is.
void ChatViewController::setMsgTableViewJustTopInset(double top) {
  ui::EdgeInsets inset = tableView->contentInset();
  inset.top = top;
  tableView->setContentInset(inset);
}

// Gives the bar's height to the list, for example from 454 to 504. The test for an already hidden
// bar matters: a second call would otherwise add the height again.
void ChatViewController::hideInputContanerView() {
  if (!toolbarContainerView || toolbarContainerView->isHidden()) return;
  toolbarContainerView->setHidden(true);
  ui::Rect t = tableView->frame();
  tableView->setFrame({t.x(), t.y(), t.width(), t.height() + toolbarContainerView->frame().height()});
}

// ---- Appearance ----

void ChatViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // Emptied first so that repeated appearances do not pile up observations and handle one keyboard
  // change several times.
  keyboardObservations_.clear();
  keyboardObservations_.emplace_back(
      center, center.addObserver(this, std::string(ui::kKeyboardWillShowNotification), nullptr,
                                 [weak](const base::Notification& n) {
                                   if (auto s = weak.lock()) s->keyboardWillShow(n);
                                 }));
  keyboardObservations_.emplace_back(
      center, center.addObserver(this, std::string(ui::kKeyboardWillHideNotification), nullptr,
                                 [weak](const base::Notification& n) {
                                   if (auto s = weak.lock()) s->keyboardWillHide(n);
                                 }));
  lifeCycle->willAppear();
}

void ChatViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  lifeCycle->didAppear();
}

void ChatViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  // The whisper rows and menu are closed before the general part of the tear-down, and the menu
  // goes without animation because the screen is already leaving.
  whisperRows->chatDisappeared();
  whisperMenu->hideWhisperSecondMenu(false);
  lifeCycle->willDisappear();
}

void ChatViewController::viewDidDisappear(bool animated) {
  KRSuperViewController::viewDidDisappear(animated);
  lifeCycle->didDisappear();
}

// Withdraws the engine's callbacks for pending requests, except those whose tag is in
// deallikeImgsDic, which may still be answered. The list of tags is emptied in either case, even
// without an engine.
void ChatViewController::removeAllRequestTags() {
  if (auto engine = KorvaleEngine::shareInstancePtr())
    for (int32_t tag : requestTags) if (!deallikeImgsDic.count(tag)) engine->removeOnAppServiceBlockForTag(tag);
  requestTags.clear();
}

// The flag makes a second call, or one before loading has finished attaching, do nothing. Removal
// passes the same objects that were added in viewDidLoad.
void ChatViewController::detachListeners() {
  if (!listenersAttached_) return;
  auto self = sharedAs<ChatViewController>();
  KRMsgManager::shareInstance().removeMessageListener(self);
  KRGroupsManager::shareInstance().removeListener(self);
  KRContactsManager::shareInstance().removeContactListener(self);
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->removeNoTagYondaDelegate(linkState_);
  listenersAttached_ = false;
}

// More than a test: when there is no connection it also shows the tip, so callers can simply stop
// on false. A missing reachability object counts as no connection.
bool ChatViewController::hasNetwork() {
  auto reach = net::Reachability::forInternetConnection();
  if (reach && reach->currentReachabilityStatus() != net::NetworkStatus::NotReachable) return true;
  KRTipView::showCommonTip(std::string(kNoNetworkTip), view());
  return false;
}

// Refreshes what is on screen without moving the list; other rows are configured when they scroll
// into view.
void ChatViewController::reloadVisibleCells() {
  auto rows = tableView->indexPathsForVisibleRows();
  if (!rows.empty()) tableView->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
}

void ChatViewController::appDidEnterBackground() {
  // An id of 0 stands for no selected voice; a negative index below means that the message is no
  // longer in the list.
  if (selectAudioMsgID == 0) return;
  int i = getMsgIndexFor(selectAudioMsgID);
  if (i < 0) return;
  // Playback belongs to the voice part; a received whisper being heard is
  // destroyed once the user leaves it.
  if (isPlayingAudioWhisperAt(i)) {
    // A copy of the pointer, so the message stays alive even if deleting it takes it out of
    // allMessages.
    auto m = allMessages[i];
    if (!m->isSender && m->msgType == KRMsgType::kCustomBody)
      KRMsgManager::shareInstance().deleteMsgWithMsgItem(m, peerId);
  }
}

void ChatViewController::stopOtherAudioPlay(const MsgPtr&) {}

// ---- Sending ----

void ChatViewController::setSendBtnState(bool enabled) {
  // The two send buttons, on the bar and on the expression panel, always change together. The
  // tests allow a call before the views are built.
  if (emotionSendBtn) emotionSendBtn->setEnabled(enabled);
  if (faceSenderBtn) faceSenderBtn->setEnabled(enabled);
}

// An empty string stands for both missing group info and a group without an id, so callers must
// check for it before using the result.
std::string ChatViewController::conversationGroupId() const {
  if (groupInfo && groupInfo->groupId()) return *groupInfo->groupId();
  return {};
}

}  // namespace parlix
