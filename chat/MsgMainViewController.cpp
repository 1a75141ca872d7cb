#include "chat/MsgMainViewController.h"

#include <algorithm>
#include <utility>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRChatRoomJoin.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Views/KRNewPopMenu.h"
#include "chat/ConversationCell.h"
#include "chat/ConversationSearchViewController.h"
#include "chat/KRChatroomConvenViewController.h"
#include "Utils/Views/KRMsgNoticeActionSheet.h"
#include "chat/KRShieldedConvenViewController.h"
#include "media/LensoUtilities.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/ScopedCount.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace msg_main_view_controller {

using base::ScopedCount;

std::string fill(std::string_view format, const std::string& value) {
  std::string out(format);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

bool empty(const std::optional<std::string>& text) { return !text || text->empty(); }

// The group's avatar id as text (the service may send a number).
std::optional<std::string> avatarText(const KRGroupInfo& group) {
  const auto& a = group.avatar();
  if (a.is_string()) return a.get<std::string>();
  if (a.is_number()) return a.dump();
  return std::nullopt;
}

// A peer id that is a number up to 999 (system accounts included as numbers).
bool isSystemUid(const std::string& uid) {
  if (uid.empty() || uid.size() > 3) return false;
  return std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long long numberOf(const std::string& text) {
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// Newest first, ties in list order, as compareByTime orders them. Each time is
// read once: reading it takes the record's lock.
void sortByTime(std::vector<std::shared_ptr<KRConversationInfo>>& list) {
  std::vector<std::pair<int64_t, std::shared_ptr<KRConversationInfo>>> keyed;
  keyed.reserve(list.size());
  for (auto& c : list) keyed.emplace_back(static_cast<int64_t>(c->latestMsgTime()), std::move(c));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
}

bool hasNewMsgs(const KRConversationInfo& c) { return c.shieldhasNewMsgs && c.unreadedNum >= 1; }

// The menu: name, operation, image.
struct MenuEntry {
  std::string_view name, action, image;
  void (MsgMainViewController::*op)();
};
constexpr MenuEntry kMenu[] = {
    {"发起聊天", "popChatAction:", "s_pop_menu_chat", &MsgMainViewController::popChatAction},
    {"雷达加人", "popRadarAction:", "s_pop_menu_radar", &MsgMainViewController::popRadarAction},
    {"创建群组", "popCreateGroupAction:", "s_pop_menu_create_group", &MsgMainViewController::popCreateGroupAction},
    {"扫二维码", "popQRAction:", "s_pop_menu_qr", &MsgMainViewController::popQRAction},
};

const MenuEntry* menuEntry(std::string_view action) {
  for (const auto& e : kMenu) {
    if (e.action == action) return &e;
  }
  return nullptr;
}

}  // namespace msg_main_view_controller

MsgMainViewController::MsgMainViewController() = default;

MsgMainViewController::~MsgMainViewController() = default;

// ---- Loading -----------------------------------------------------------------------------

void MsgMainViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  makeViews();
  refresh_.startOver();
  refreshState_ = 0;
  fetchingInfoDic_.clear();
  auto engine = KorvaleEngine::shareInstancePtr();
  isOnlineWeb_ = engine && engine->webOnlineNoticeType() == KorvaleEngineCore::kWebOnlineNotice;
  auto self = sharedAs<MsgMainViewController>();
  KRMsgManager::shareInstance().addMessageListener(self);
  KRGroupsManager::shareInstance().addListener(self);
  refreshOnce();
  createPopMenu();
  updateTitle();
  if (engine) engine->addNoTagYondaDelegate(self);
  KRContactsManager::shareInstance().addContactListener(self);
  refreshNewGuideView(false);
  std::weak_ptr<MsgMainViewController> weak = self;
  auto& center = base::NotificationCenter::defaultCenter();
  auto observe = [&](std::string_view name, std::function<void(const base::Notification&)> handler) {
    observations_.emplace_back(center, center.addObserver(this, std::string(name), nullptr, std::move(handler)));
  };
  if (userHasNoAvatar()) {
    observe(kUserInfoChangedNotification, [weak](const base::Notification&) {
      if (auto s = weak.lock()) s->tableView_->reloadData();
    });
  }
  editingCell_.reset();
  observe(kDraftChangedNotification, [weak](const base::Notification& n) {
    auto s = weak.lock();
    auto c = std::any_cast<ConversationPtr>(&n.object);
    if (!s || !c || !*c || (*c)->msgNotifyType() == KRConversationInfo::kNotifyShielded) return;
    auto it = std::find(s->conversations_.begin(), s->conversations_.end(), *c);
    if (it == s->conversations_.end()) return;
    s->tableView_->reloadRowsAtIndexPaths({ui::IndexPath{0, int(it - s->conversations_.begin())}},
                                          ui::TableViewRowAnimation::None);
  });
  observe(KRConversationInfo::kGroupNoticeTypeChangedNotification, [weak](const base::Notification&) {
    if (auto s = weak.lock()) s->msgDataChanged();
  });
  KRCommonUtils::recordEvent("message", nullptr);
}

void MsgMainViewController::makeViews() {
  auto root = view();
  const ui::Rect bounds = root->bounds();
  msgviewBgMask_ = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), bounds.height()));
  msgviewBgMask_->setBackgroundColor(ui::Color::rgb255(236, 236, 236));
  root->insertSubview(msgviewBgMask_, 0);
  tableView_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, bounds.width(), bounds.height()));
  tableView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView_->setRowHeight(ConversationCell::kRowHeight);
  tableView_->registerClass([](const std::string& id) { return std::make_shared<ConversationCell>(id); },
                            std::string(kCellIdentifier));
  auto self = sharedAs<MsgMainViewController>();
  tableView_->setDataSource(self);
  tableView_->setDelegate(self);
  if (titleNavBar && titleNavBar->superview() == root) {
    root->insertSubviewBelow(tableView_, titleNavBar);
  } else {
    root->addSubview(tableView_);
  }
  setContentInsetForScrollView(tableView_);
  // The search bar sits in a plain view of its size, the table's header.
  searchBar_ = std::make_shared<KRSearchBar>(ui::Rect(0, 0, bounds.width(), 44));
  searchBar_->setPlaceholder("搜索");
  searchBar_->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  auto holder = std::make_shared<ui::View>(searchBar_->frame());
  holder->addSubview(searchBar_);
  tableView_->setTableHeaderView(holder);

  std::weak_ptr<MsgMainViewController> weak = self;
  auto act = [weak](void (MsgMainViewController::*op)()) {
    return [weak, op] {
      if (auto s = weak.lock()) ((*s).*op)();
    };
  };
  networkNoteView_ = makeHeaderView(kNetworkNoteTag, "当前网络不可用，请检查你的网络设置",
                                    act(&MsgMainViewController::noteNetWorkAction));
  conferenceNoteView_ =
      makeHeaderView(kConferenceNoteTag, "你有未处理的多人通话邀请", act(&MsgMainViewController::conferenceAction));
  barcodeWebView_ = makeHeaderView(kBarcodeWebTag, "网页版已登录", act(&MsgMainViewController::barcodeWebAction));
  addAvatarHeader_ =
      makeHeaderView(kAddAvatarTag, "上传头像，让朋友更容易认出你", act(&MsgMainViewController::setAvatarAction));
  setRightButtonWithImageName("s_title_add", [weak](ui::Control&) {
    if (auto s = weak.lock()) s->toolbarRightBtnAction();
  });
}

std::shared_ptr<ui::View> MsgMainViewController::makeHeaderView(int tag, const std::string& text,
                                                                 std::function<void()> action) {
  auto button = std::make_shared<ui::Button>(ui::Rect(0, 0, 320, kHeaderWeb));
  button->setTag(tag);
  button->setBackgroundColor(ui::Color::rgb255(255, 248, 220));
  button->setTitle(text);
  button->setTitleColor(ui::Color::rgb255(90, 90, 90));
  button->addAction(std::move(action), ui::ControlEvent::TouchUpInside);
  return button;
}

void MsgMainViewController::viewWillAppear(bool animated) {
  SuperMainViewController::viewWillAppear(animated);
  MyStatusBarManager::shareInstance().hideStatusBar();
  if (!tableView_) return;
  if (!internetReachable()) tableView_->reloadData();
  if (VoicemediaManager::shareInstance().unHandleCfNum() > 0) tableView_->reloadData();
}

void MsgMainViewController::viewDidAppear(bool animated) {
  SuperMainViewController::viewDidAppear(animated);
  updateAddFriendView();
}

void MsgMainViewController::viewWillDisappear(bool animated) {
  SuperMainViewController::viewWillDisappear(animated);
  // Another tab or a pushed screen takes the keyboard from the search's
  // field; a search left open would come back dimmed with its 取消 dead.
  closeSearch(false);
}

// ---- Building the list ---------------------------------------------------------------------

std::vector<MsgMainViewController::ConversationPtr> MsgMainViewController::sortAndFilterCvs() {
  auto& manager = KRMsgManager::shareInstance();
  // What memory holds: at launch the first screen's rows; the rest, when
  // read, brings a rebuild of its own.
  std::vector<ConversationPtr> all = manager.loadedConversations();
  std::vector<ConversationPtr> shielded = manager.getAllShieldConversations();
  std::vector<ConversationPtr> rooms = manager.getAllChatRoomConversations();
  if (shielded.size() >= 2) msg_main_view_controller::sortByTime(shielded);
  if (rooms.size() >= 2) msg_main_view_controller::sortByTime(rooms);

  ConversationPtr roomEntry;
  if (!rooms.empty()) {
    roomEntry = KRConversationInfo::initWithUser(std::string(kChatRoomPeerId), std::string(kChatRoomName));
    roomEntry->latestShiledCon = rooms.front();
    roomEntry->setLatestMsg(rooms.front()->latestMsg());
    roomEntry->bSetTop = true;
    roomEntry->unreadedNum = int32_t(std::count_if(rooms.begin(), rooms.end(), [](const auto& c) {
      return msg_main_view_controller::hasNewMsgs(*c);
    }));
  }
  if (!shielded.empty()) {
    auto entry = KRConversationInfo::initWithUser(std::string(KRConversationInfo::kShieldGroupPeerId),
                                                  std::string(kShieldGroupName));
    entry->latestShiledCon = shielded.front();
    entry->setLatestMsg(shielded.front()->latestMsg());
    entry->setLatestMsgRecvTime(shielded.front()->latestMsgTime());
    entry->unreadedNum = int32_t(std::count_if(shielded.begin(), shielded.end(), [](const auto& c) {
      return msg_main_view_controller::hasNewMsgs(*c);
    }));
    all.push_back(entry);
  }
  msg_main_view_controller::sortByTime(all);

  std::vector<ConversationPtr> pinned, others;
  std::vector<std::string> toRemove;
  for (const auto& c : all) {
    if (c->msgNotifyType() == KRConversationInfo::kNotifyShielded ||
        c->conversationType() == KRConversationInfo::kTypeChatRoom) {
      continue;
    }
    if (c->peerId == "4" || c->peerId == "6" || c->peerId == "3" || c->peerId == "7") continue;
    // A pinned chat stays listed (empty) when its history is cleared.
    const bool pinnedChat = manager.chatFiles().getChatTopSetBy(c->peerId);
    if (!c->latestMsg() && c->peerId != KRConversationInfo::kShieldGroupPeerId &&
        !(pinnedChat && !KRMsgItemInfo::isFromNewSysPeer(c->peerId))) {
      if (c->unreadedNum > 0 || KRMsgItemInfo::isFromNewSysPeer(c->peerId)) toRemove.push_back(c->peerId);
      continue;
    }
    manager.checkIsNeedGetConversationTypeFromServer(c);
    c->bSetTop = pinnedChat;
    (c->bSetTop ? pinned : others).push_back(c);
  }
  // Removal tells the listeners, so it waits until the walk is done.
  for (const auto& peerId : toRemove) manager.removeConversationByUserId(peerId);

  std::vector<ConversationPtr> result;
  result.reserve(pinned.size() + others.size() + 1);
  if (roomEntry) result.push_back(roomEntry);
  result.insert(result.end(), pinned.begin(), pinned.end());
  result.insert(result.end(), others.begin(), others.end());
  return result;
}

void MsgMainViewController::msgDataChanged() {
  if (KRMsgManager::shareInstance().isLogout()) return;
  std::weak_ptr<MsgMainViewController> weak = sharedAs<MsgMainViewController>();
  // A row being made may fill in a name, which announces a change; rebuilding
  // then would swap the rows under the table that is asking for them.
  if (makingRow_ > 0) {
    base::MainQueue::shared().async([weak] {
      if (auto s = weak.lock()) s->msgDataChanged();
    });
    return;
  }
  if (!refresh_.request([weak] {
        if (auto s = weak.lock()) {
          s->refresh_.startOver();
          s->msgDataChanged();
        }
      }))
    return;
  hideEditingCell();
  handleMsgsChange();
}

void MsgMainViewController::handleMsgsChange() {
  if (refreshState_ == 1) return;
  refreshState_ = 1;
  auto list = sortAndFilterCvs();
  if (!KRMsgManager::shareInstance().isLogout()) replaceConversations(std::move(list));
  refreshState_ = 2;
}

void MsgMainViewController::refreshOnce() { replaceConversations(sortAndFilterCvs()); }

void MsgMainViewController::replaceConversations(std::vector<ConversationPtr> list) {
  ++rebuilds_;
  const bool countChanged = list.size() != conversations_.size();
  conversations_ = std::move(list);
  if (tableView_) tableView_->reloadData();
  refreshBottomBadge();
  if (countChanged) updateAddFriendView();
}

bool MsgMainViewController::isFolded(const ConversationPtr& c) {
  return c && (c->msgNotifyType() == KRConversationInfo::kNotifyShielded ||
               c->conversationType() == KRConversationInfo::kTypeChatRoom);
}

bool MsgMainViewController::isListed(const ConversationPtr& c) const {
  return std::find(conversations_.begin(), conversations_.end(), c) != conversations_.end();
}

// ---- Listener reactions ------------------------------------------------------------------

void MsgMainViewController::msgsAdded(const std::vector<MsgPtr>&, const ConversationPtr& conversation) {
  getPeerNameAndAvatar(conversation);
  msgDataChanged();
}

void MsgMainViewController::msgsUpdated(const std::vector<MsgPtr>&, const ConversationPtr& conversation) {
  if (!isFolded(conversation)) msgDataChanged();
}

void MsgMainViewController::msgsDeleted(const std::vector<std::string>&, const ConversationPtr& conversation) {
  if (!isFolded(conversation)) msgDataChanged();
}

void MsgMainViewController::conversationAdded(const ConversationPtr& conversation) {
  if (!conversation || isFolded(conversation) || !conversation->latestMsg()) return;
  getPeerNameAndAvatar(conversation);
  msgDataChanged();
}

void MsgMainViewController::conversationDeleted(const ConversationPtr& conversation) {
  if (isFolded(conversation)) {
    msgDataChanged();
    return;
  }
  auto it = std::find(conversations_.begin(), conversations_.end(), conversation);
  if (it != conversations_.end()) conversations_.erase(it);
  if (tableView_) tableView_->reloadData();
  refreshBottomBadge();
  updateAddFriendView();
}

void MsgMainViewController::conversationUpdate(const ConversationPtr&) { msgDataChanged(); }

void MsgMainViewController::conversationsClear() { msgDataChanged(); }

void MsgMainViewController::conversationClearAllMsgs(const ConversationPtr&) { msgDataChanged(); }

// Once per sign-in, right after the first frame: rebuilt at once rather
// than coalesced with the launch's own refreshes.
void MsgMainViewController::remainingConversationsLoaded() {
  if (KRMsgManager::shareInstance().isLogout() || makingRow_ > 0) return msgDataChanged();
  hideEditingCell();
  handleMsgsChange();
}

void MsgMainViewController::conversationUnreadedNumChange(const ConversationPtr& conversation) {
  if (isFolded(conversation)) {
    if (isListed(conversation) || conversation->shieldhasNewMsgs) msgDataChanged();
    return;
  }
  if (conversation && isListed(conversation)) {
    if (tableView_) tableView_->reloadData();
    refreshBottomBadge();
    return;
  }
  msgDataChanged();
}

void MsgMainViewController::groupsManagerAdded(const GroupPtr&) { updateAddFriendView(); }

void MsgMainViewController::groupsManagerReset(const std::vector<GroupPtr>&) {
  updateAddFriendView();
  msgDataChanged();
}

void MsgMainViewController::contactsManagerReset(const std::vector<UserPtr>& users) {
  // The followings' records are their newest names: a rename their sync
  // brought reaches the rows now, not only once the contacts tab is shown.
  KRMsgManager::shareInstance().updateLocalGcvsByGid(std::string(KRMsgManager::kAllMembersGroupId), users);
  if (tableView_) tableView_->reloadData();
  updateAddFriendView();
}

void MsgMainViewController::didSetTopConversationFor(const ConversationPtr&) { msgDataChanged(); }

void MsgMainViewController::ChatSetChangeGroupName(const std::optional<std::string>&) {
  if (tableView_) tableView_->reloadData();
}

void MsgMainViewController::onyondaAuth(YondaSDK*, const nlohmann::json&, const Err& error) {
  if (!error) updateTitle();
}

void MsgMainViewController::onConnected(YondaSDK*) { updateTitle(); }

void MsgMainViewController::onConnectState(YondaSDK*, int32_t) { updateTitle(); }

void MsgMainViewController::onDisconnect(YondaSDK*, const Err&) {
  updateTitle();
  isOnlineWeb_ = false;
}

void MsgMainViewController::onRecvNoticeMessage(YondaSDK*, const std::string&, int32_t type, const std::string&) {
  if (type == KorvaleEngineCore::kWebOnlineNotice) {
    isOnlineWeb_ = true;
  } else if (type == 1000 || type == KorvaleEngineCore::kWebOfflineNotice) {
    isOnlineWeb_ = false;
  } else {
    return;
  }
  if (tableView_) tableView_->reloadData();
}

// ---- Title and badge ---------------------------------------------------------------------

bool MsgMainViewController::internetReachable() {
  return net::Reachability::forInternetConnection()->currentReachabilityStatus() != net::NotReachable;
}

bool MsgMainViewController::userHasNoAvatar() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto user = engine ? engine->userInfo() : nullptr;
  return !user || msg_main_view_controller::empty(user->avatarId);
}

void MsgMainViewController::updateTitle() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const int32_t state = engine ? engine->connectState() : 1;
  if (state <= 1) {
    setTitleText(std::string(kTitleOffline));
    if (!internetReachable() && tableView_) tableView_->reloadData();
  } else if (state == 4) {
    setTitleText(std::string(kTitleConnecting));
    if (internetReachable() && tableView_) tableView_->reloadData();
  } else if (state == 3) {
    setTitleText(std::string(kTitleReceiving));
  } else {
    const int32_t total = KRMsgManager::shareInstance().getUnreadedMsgCount();
    if (total < 1) {
      setTitleText(std::string(kTitle));
    } else {
      setTitleText("消息(" + (total >= 100 ? std::string("99+") : std::to_string(total)) + ")");
    }
  }
  if (VoicemediaManager::shareInstance().unHandleCfNum() > 0 && tableView_) tableView_->reloadData();
}

void MsgMainViewController::setTitleText(const std::string& text) {
  setTitle(text);
  if (!titleLabel) return;
  const ui::Rect frame = titleLabel->frame();
  const ui::Size size = ui::TextLayout::sizeWithFont(text, titleLabel->font(), ui::Size{1e6, frame.height()});
  titleLabel->setFrame(ui::Rect((320 - size.width) * 0.5, frame.y(), size.width, frame.height()));
}

std::string MsgMainViewController::titleText() const { return titleLabel ? titleLabel->text() : title(); }

void MsgMainViewController::refreshBottomBadge() {
  updateTitle();
  auto tab = KRTabBarViewController::tabController(*this);
  if (!tab || !tab->tabBar() || tab->tabBar()->items().empty()) return;
  auto badge = tab->tabBar()->items().front()->badgeView;
  if (!badge) return;
  const int32_t total = KRMsgManager::shareInstance().getUnreadedMsgCount();
  if (total < 1) {
    badge->setHidden(true);
  } else {
    badge->setHidden(false);
    badge->setUnreadNum(total);
  }
}

// ---- Names and avatars -------------------------------------------------------------------

void MsgMainViewController::getPeerNameAndAvatar(const ConversationPtr& c) {
  if (!c) return;
  if (!c->groupChat() && !KRMsgItemInfo::isFromSystem(c->peerId) && msg_main_view_controller::empty(c->peerName())) {
    getPeerUserInfoBy(c->peerId, c);
  }
  auto latest = c->latestMsg();
  if (latest && latest->isGroupMsg && !latest->isSender && !latest->isSystemMsgType() && latest->senderUserId &&
      !latest->senderUserId->empty() && (*latest->senderUserId)[0] != 'G') {
    if (msg_main_view_controller::empty(KRMsgManager::getSenderUserNameBy(*latest->senderUserId, "-1"))) {
      getPeerUserInfoBy(*latest->senderUserId, c);
    }
  }
}

void MsgMainViewController::fillFromUser(const std::string&, const std::shared_ptr<KRUserInfo>& user,
                                         const ConversationPtr& c) {
  if (!c->groupChat()) {
    c->setPeerName(user->nickName());
    c->setPeerAvatar(user->avatarId);
  }
  KRMsgManager::shareInstance().updateConversation(c);
}

void MsgMainViewController::getPeerUserInfoBy(const std::string& uid, const ConversationPtr& c) {
  if (uid.empty() || fetchingInfoDic_.count(uid) || KRMsgItemInfo::isFromSystem(uid) || !c) return;
  auto& manager = KRMsgManager::shareInstance();
  auto cachedName = KRMsgManager::getSenderUserNameBy(uid, "-1");
  auto cachedAvatar = KRMsgManager::getSenderUserAvatarBy(uid, "-1");
  if (!msg_main_view_controller::empty(cachedName) || !msg_main_view_controller::empty(cachedAvatar)) {
    if (!c->groupChat()) {
      c->setPeerName(cachedName);
      c->setPeerAvatar(cachedAvatar);
    }
    manager.updateConversation(c);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  auto self = sharedAs<MsgMainViewController>();
  if (KRMsgItemInfo::isFromNewSysPeer(uid) || msg_main_view_controller::isSystemUid(uid)) {
    if (auto local = manager.sysUserFromLocal(uid)) {
      c->setPeerName(base::json::stringForKey(*local, "desc"));
      c->setPeerAvatar(base::json::stringForKey(*local, "img"));
      return;
    }
    fetchingInfoDic_[uid] = "1";
    const int32_t tag = engine->getConnectTag();
    engine->addOnAppServiceBlock(
        [self, uid, c](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
          self->fetchingInfoDic_.erase(uid);
          if (error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
          nlohmann::json result = reply->value("result", nlohmann::json());
          if (result.is_string()) result = base::json::parse(result.get<std::string>()).value_or(nlohmann::json());
          if (!result.is_object()) return;
          auto& m = KRMsgManager::shareInstance();
          m.saveSysUser(result);
          c->setPeerName(base::json::stringForKey(result, "desc"));
          c->setPeerAvatar(base::json::stringForKey(result, "img"));
          m.updateConversation(c);
        },
        tag);
    engine->querySysUserInfo(uid, tag);
    return;
  }
  fetchingInfoDic_[uid] = "1";
  const int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [self, uid, c](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        self->fetchingInfoDic_.erase(uid);
        if (error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        auto result = reply->value("result", nlohmann::json());
        if (!result.is_object()) return;
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(result);
        KRMsgManager::shareInstance().setGroupMemberToLocalGcvs(user, "-1");
        self->fillFromUser(uid, user, c);
      },
      tag);
  base::Error err;
  engine->getUserInfoWithUid(uid, tag, &err);
}

// ---- Table -----------------------------------------------------------------------------

int MsgMainViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(conversations_.size()); }

ui::TableViewCellPtr MsgMainViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                           const ui::IndexPath& indexPath) {
  const ConversationPtr c = conversations_.at(size_t(indexPath.row));
  {
    base::ScopedCount making(makingRow_);
    getPeerNameAndAvatar(c);
  }
  return conversationRow(table, tableView_, c);
}

bool MsgMainViewController::tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return false; }

double MsgMainViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return ConversationCell::kRowHeight;
}

double MsgMainViewController::tableViewHeightForHeaderInSection(ui::TableView&, int section) {
  if (section != 0) return 0;
  if (!internetReachable()) {
    isOffline_ = true;
    return kHeaderOffline;
  }
  isOffline_ = false;
  auto& voice = VoicemediaManager::shareInstance();
  // The conference strip only shows while the call module is on; with it off
  // the next header in line decides the height, as it decides the view.
  if (voice.mediaSwitchOn() && voice.unHandleCfNum() > 0) return kHeaderConference;
  if (isOnlineWeb_) return kHeaderWeb;
  if (userHasNoAvatar()) return kHeaderAvatar;
  return 0;
}

ui::ViewPtr MsgMainViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  if (section != 0) return nullptr;
  auto sized = [](const std::shared_ptr<ui::View>& v, double h) {
    v->setFrame(ui::Rect(0, 0, 320, h));
    return v;
  };
  if (isOffline_) {
    if (!internetReachable()) return sized(networkNoteView_, kHeaderOffline);
    // Back online: the next reload chooses again.
    std::weak_ptr<ui::TableView> weakTable = tableView_;
    base::MainQueue::sharedPtr()->async([weakTable] {
      if (auto t = weakTable.lock()) t->reloadData();
    });
    return nullptr;
  }
  auto& voice = VoicemediaManager::shareInstance();
  if (voice.mediaSwitchOn() && voice.unHandleCfNum() > 0) return sized(conferenceNoteView_, kHeaderConference);
  if (isOnlineWeb_) return sized(barcodeWebView_, kHeaderWeb);
  if (userHasNoAvatar()) return sized(addAvatarHeader_, kHeaderAvatar);
  return nullptr;
}

void MsgMainViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  hideEditingCell();
  if (indexPath.row < 0 || size_t(indexPath.row) >= conversations_.size()) return;
  auto c = conversations_[size_t(indexPath.row)];
  auto nav = navigationForPush();
  if (c->peerId == kChatRoomPeerId) {
    if (nav) nav->pushViewController(std::make_shared<KRChatroomConvenViewController>(), true);
  } else if (c->peerId == KRConversationInfo::kShieldGroupPeerId) {
    if (nav) nav->pushViewController(std::make_shared<KRShieldedConvenViewController>(), true);
  } else if (c->groupChat() || msg_main_view_controller::numberOf(c->peerId) > 999) {
    showJoinChatRoomNotice(c);
  } else {
    KRScreenFactories::SysNotifyArgs params;
    params.uid = c->peerId;
    pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kSysNotify, params));
  }
  table.deselectRowAtIndexPath(indexPath, true);
}

void MsgMainViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  hideEditingCell();
  const ui::Point offset = scrollView.contentOffset();
  if (offset.y < 0 && msgviewBgMask_ && tableView_) {
    ui::Rect f = msgviewBgMask_->frame();
    msgviewBgMask_->setFrame(ui::Rect(f.x(), tableView_->frame().y() - offset.y, f.width(), f.height()));
  }
}

// ---- Opening -----------------------------------------------------------------------------

std::shared_ptr<ui::NavigationController> MsgMainViewController::navigationForPush() const {
  return KRTabBarViewController::navigationForTabRoot(*this);
}

void MsgMainViewController::pushHidingTabBar(const ui::ViewControllerPtr& vc) {
  if (!vc) return;
  vc->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationForPush()) nav->pushViewController(vc, true);
}

void MsgMainViewController::openChatView(const std::string& peerId, const std::optional<std::string>& name,
                                         const std::optional<std::string>& avatar) {
  auto& manager = KRMsgManager::shareInstance();
  auto c = manager.getConversationByUserId(peerId);
  KRScreenFactories::ChatArgs params;
  params.peerId = peerId;
  params.peerName = name;
  params.avatar = avatar;
  const bool group = c && c->groupChat();
  if (group) {
    const std::string gid = c->groupId();
    auto record = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
    if ((!record || record->cat1() == KRGroupInfo::kCatTempGroupChat) && manager.isTempGroup(gid)) {
      // A temporary group chat opens with the given values.
    } else {
      if (!record) {
        record = std::make_shared<KRGroupInfo>();
        record->setGroupId(KRCommonUtils::GroupIdFromGroupChatId(peerId));
        record->setName(name);
      }
      params.peerId = KRCommonUtils::GroupChatIdFromGroupId(record->groupId().value_or(gid));
      params.peerName = record->name();
      params.avatar = msg_main_view_controller::avatarText(*record);
      if (record->cat2 == KRGroupInfo::kCat2Union) {
        if (c->conversationType() != KRConversationInfo::kTypeSubscription) {
          c->setConversationType(KRConversationInfo::kTypeSubscription, true);
        }
        params.conversationType = KRConversationInfo::kTypeSubscription;
      } else {
        params.conversationType = c->conversationType();
      }
    }
  }
  params.chatDelegate = std::weak_ptr<ChatSetDelegate>(sharedAs<MsgMainViewController>());
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kChat, params));
  KRCommonUtils::recordEvent(group ? "message_groupchat" : "message_singlechat", nullptr);
}

void MsgMainViewController::openChatWith(const std::shared_ptr<KRUserInfo>& user) {
  if (!user || !user->uid) return;
  openChatView(*user->uid, user->nickName(), user->avatarId);
}

void MsgMainViewController::showJoinChatRoomNotice(const ConversationPtr& c) {
  if (!c) return;
  if (c->conversationType() == KRConversationInfo::kTypeChatRoom && !KRChatRoomJoin::isEntered(c->groupId())) {
    joinChatRoom(c);
    return;
  }
  openChatView(c->peerId, c->peerName(), c->peerAvatar());
}

void MsgMainViewController::joinChatRoom(const ConversationPtr& c) {
  if (!c || c->conversationType() != KRConversationInfo::kTypeChatRoom) return;
  std::weak_ptr<MsgMainViewController> weak = sharedAs<MsgMainViewController>();
  KRChatRoomJoin::join(c->groupId(), view(), [weak, c] {
    if (auto s = weak.lock()) s->openChatView(c->peerId, c->peerName(), c->peerAvatar());
  });
}

void MsgMainViewController::showProcessHud(const std::string& text) {
  prepareHud_ = std::make_shared<ui::ProgressHUD>(view());
  prepareHud_->setMode(ui::ProgressHUDMode::Indeterminate);
  prepareHud_->setLabelText(text);
  prepareHud_->removeFromSuperviewOnHide = true;
  view()->addSubview(prepareHud_);
  prepareHud_->show(false);
}

// ---- Menu and new chats ------------------------------------------------------------------

nlohmann::json MsgMainViewController::menuItems() {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& e : msg_main_view_controller::kMenu) {
    items.push_back({{std::string(KRNewPopMenu::kMenuName), std::string(e.name)},
                     {std::string(KRNewPopMenu::kMenuAction), std::string(e.action)},
                     {std::string(KRNewPopMenu::kMenuImage), std::string(e.image)}});
  }
  return items;
}

void MsgMainViewController::createPopMenu() {
  if (mainPopMenu_) {
    mainPopMenu_->updateMenuItemArray(menuItems());
    return;
  }
  const double barHeight = titleNavBar ? titleNavBar->frame().height() : 0;
  mainPopMenu_ = KRNewPopMenu::make(menuItems(), ui::Point{0, barHeight},
                                    std::weak_ptr<ui::ViewController>(sharedAs<MsgMainViewController>()), nullptr);
}

void MsgMainViewController::makeGuideView() {
  auto window = view()->window();
  const ui::Rect bounds = window ? window->bounds() : view()->bounds();
  guideView_ = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), bounds.height()));
  guideView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  guideBgImageView_ = std::make_shared<ui::ImageView>(ui::Image::named("msg_main_guide_bg"));
  guideBgImageView_->setFrame(guideView_->bounds());
  guideBgImageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  guideBgImageView_->setBackgroundColor(ui::Color::rgb255(0, 0, 0, 0.6));
  guideBgImageView_->setUserInteractionEnabled(true);
  std::weak_ptr<MsgMainViewController> weak = sharedAs<MsgMainViewController>();
  guideBgImageView_->addGestureRecognizer(
      std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() != ui::GestureRecognizerState::Recognized) return;
        if (auto s = weak.lock()) s->gestureRecognizer();
      }));
  guideView_->addSubview(guideBgImageView_);
  // Points at the title bar's right button, which opens the menu.
  guideButton_ = std::make_shared<ui::Button>(ui::Rect(bounds.width() - 150, 64, 140, 40));
  guideButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  guideButton_->setTitle("点这里发起聊天");
  guideButton_->setTitleColor(ui::Color::rgb255(255, 255, 255));
  guideButton_->addAction(
      [weak] {
        if (auto s = weak.lock()) s->newGuideAction1();
      },
      ui::ControlEvent::TouchUpInside);
  guideView_->addSubview(guideButton_);
}

void MsgMainViewController::refreshNewGuideView(bool openMenuAfterwards) {
  if (KRUserGuideConfig::newPeopleGuideShowForVcType(kGuideKey)) {
    auto window = view()->window();
    if (!window) {
      // Loaded before it is placed on the window: show it once it is there.
      std::weak_ptr<MsgMainViewController> weak = sharedAs<MsgMainViewController>();
      base::MainQueue::sharedPtr()->async([weak, openMenuAfterwards] {
        auto s = weak.lock();
        if (s && s->view()->window()) s->refreshNewGuideView(openMenuAfterwards);
      });
      return;
    }
    if (!guideView_) makeGuideView();
    guideView_->setAlpha(1);
    if (guideView_->superview() != window) window->addSubview(guideView_);
    return;
  }
  auto guide = guideView_;
  std::weak_ptr<MsgMainViewController> weak = sharedAs<MsgMainViewController>();
  ui::View::animate(
      kGuideFade,
      [guide] {
        if (guide) guide->setAlpha(0);
      },
      [weak, guide, openMenuAfterwards](bool) {
        if (guide && guide->window()) guide->removeFromSuperview();
        auto s = weak.lock();
        if (s && openMenuAfterwards) s->toolbarRightBtnAction();
      });
}

void MsgMainViewController::gestureRecognizer() {
  KRUserGuideConfig::setNewGuideShowYES(kGuideKey);
  refreshNewGuideView(false);
}

void MsgMainViewController::newGuideAction1() {
  KRUserGuideConfig::setNewGuideShowYES(kGuideKey);
  refreshNewGuideView(true);
}

void MsgMainViewController::toolbarRightBtnAction() {
  KRCommonUtils::recordEvent("MainPopMenuClick", nullptr);
  if (mainPopMenu_) mainPopMenu_->show();
}

bool MsgMainViewController::canPerformAction(std::string_view action, const ui::Responder* sender) const {
  return msg_main_view_controller::menuEntry(action) != nullptr;
}

bool MsgMainViewController::performAction(std::string_view action, ui::Responder*) {
  const msg_main_view_controller::MenuEntry* entry = msg_main_view_controller::menuEntry(action);
  if (!entry) return false;
  (this->*(entry->op))();
  return true;
}

void MsgMainViewController::popChatAction() {
  KRScreenFactories::ContactSelectArgs params;
  params.bMultiSelect = true;
  params.bFilteFollowMe = true;
  params.bShowSelectGroupView = true;
  params.maxCount = 99;
  params.delegate = std::weak_ptr<KRContactSelectDelegate>(sharedAs<MsgMainViewController>());
  auto picker = KRScreenFactories::make(KRScreenFactories::kContactSelect, params);
  auto tab = KRTabBarViewController::tabController(*this);
  ui::ViewControllerPtr presenter = tab ? ui::ViewControllerPtr(tab) : navigationForPush();
  if (presenter) presenter->presentViewController(picker, true);
  if (mainPopMenu_) mainPopMenu_->hide();
  KRCommonUtils::recordEvent("message_startchat", nullptr);
}

void MsgMainViewController::popRadarAction() {
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kRadarScan));
  if (mainPopMenu_) mainPopMenu_->hide();
  KRCommonUtils::recordEvent("message_rader", nullptr);
}

void MsgMainViewController::popCreateGroupAction() {
  KRScreenFactories::SetGroupNameArgs params;
  params.highGroupType = 0;
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kSetGroupName, params));
  if (mainPopMenu_) mainPopMenu_->hide();
  KRCommonUtils::recordEvent("group_creategroup", nullptr);
}

void MsgMainViewController::popQRAction() {
  if (!LensoUtilities::cameraIsReadyElseAlert()) return;
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kBarcodeScanner));
  if (mainPopMenu_) mainPopMenu_->hide();
  KRCommonUtils::recordEvent("message_qrcode", nullptr);
}

// The outermost container: what presents over the whole screen.
ui::ViewControllerPtr MsgMainViewController::outermost() {
  ui::ViewControllerPtr root = sharedAs<ui::ViewController>();
  while (auto p = root->parentViewController()) root = p;
  return root;
}

void MsgMainViewController::contactSelectVc(ui::ViewController&, const std::vector<SelectedContact>& contacts) {
  contactSelectDidSelectContacts(contacts);
}

void MsgMainViewController::contactSelectDidCancel(ui::ViewController&) { contactSelectDidCancel(); }

void MsgMainViewController::contactSelectDidCancel() {
  auto root = outermost();
  if (root->presentedViewController()) root->dismissViewController(true);
}

void MsgMainViewController::contactSelectDidSelectContacts(const std::vector<SelectedContact>& items) {
  auto presenter = outermost();
  std::weak_ptr<MsgMainViewController> weak = sharedAs<MsgMainViewController>();
  auto after = [weak, items] {
    auto s = weak.lock();
    if (!s || items.empty()) return;
    auto engine = KorvaleEngine::shareInstancePtr();
    const std::string me = engine ? engine->uid() : std::string();
    if (items.size() == 1) {
      const auto& item = items.front();
      if (item.group) {
        s->goToSelectedGroupConverSation(item.group);
      } else if (item.conversation) {
        s->openChatView(item.conversation->peerId, item.conversation->peerName(), item.conversation->peerAvatar());
      } else if (item.user && item.user->uid.value_or("") != me) {
        s->selectUser_ = item.user;
        s->openChatWith(item.user);
      }
      return;
    }
    std::vector<std::shared_ptr<KRUserInfo>> users;
    for (const auto& item : items) {
      if (item.user && item.user->uid.value_or("") != me) users.push_back(item.user);
    }
    if (users.size() == 1) {
      s->selectUser_ = users.front();
      s->openChatWith(users.front());
    } else if (users.size() > 1) {
      s->selectUsers_ = users;
      s->prepareGroupChat(users);
    }
  };
  if (presenter->presentedViewController()) {
    presenter->dismissViewController(true, after);
  } else {
    after();
  }
}

void MsgMainViewController::prepareGroupChat(const std::vector<std::shared_ptr<KRUserInfo>>& users) {
  if (users.empty()) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  showProcessHud(std::string(kPreparingGroupChat));
  std::weak_ptr<MsgMainViewController> weak = sharedAs<MsgMainViewController>();
  const int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [weak, users](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        auto error = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        if (!reply || error) {
          if (s->prepareHud_) s->prepareHud_->hide(true);
          utils::KRUIUtils::showAlertWithMsg(msg_main_view_controller::fill(kCreateGroupChatFailed, error.value_or("")));
          return;
        }
        auto group = std::make_shared<KRGroupInfo>();
        group->setGroupInfoByDic(reply->value("result", nlohmann::json::object()));
        group->setRole(KRGroupInfo::kRoleOwner);
        KRGroupsManager::shareInstance().addGroupInfo(group);
        auto engine = KorvaleEngine::shareInstancePtr();
        if (!engine) return;
        std::vector<std::string> uids;
        for (const auto& u : users) uids.push_back(u->uid.value_or(""));
        const int32_t addTag = engine->getConnectTag();
        engine->addOnAppServiceBlock(
            [weak, users, group](int32_t, const std::optional<nlohmann::json>& reply,
                                 const std::optional<base::Error>&) {
              auto s = weak.lock();
              if (!s) return;
              if (s->prepareHud_) s->prepareHud_->hide(true);
              auto error = KorvaleEngine::getErrorMsgWithReponseDic(reply);
              if (!reply || error) {
                utils::KRUIUtils::showAlertWithMsg(error.value_or(std::string(KorvaleEngineCore::kNetworkErrorMessage)));
                return;
              }
              auto& m = KRMsgManager::shareInstance();
              m.setLocalGcvsByGid(group->groupId().value_or(""), users);
              m.setLocalGcvsByGid("-1", users);
              s->createFinishWithGroupInfo(group);
            },
            addTag);
        base::Error err;
        engine->groupuserAddWithGroupId(group->groupId().value_or(""), uids, addTag, &err);
      },
      tag);
  base::Error err;
  engine->groupCreateWithName("", KRGroupInfo::kCatTempGroupChat, 0, std::nullopt, std::nullopt, 0, 0, "",
                              std::nullopt, false, std::nullopt, tag, &err);
}

void MsgMainViewController::createFinishWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group) {
  if (!group) return;
  std::optional<std::string> title = group->name();
  if (msg_main_view_controller::empty(title)) title = group->tempName;
  if (msg_main_view_controller::empty(title)) title = KRMsgManager::shareInstance().getLocalGnameByGid(group->groupId().value_or(""));
  KRScreenFactories::ChatArgs params;
  params.peerId = KRCommonUtils::GroupChatIdFromGroupId(group->groupId().value_or(""));
  params.peerName = title;
  params.avatar = msg_main_view_controller::avatarText(*group);
  params.chatDelegate = std::weak_ptr<ChatSetDelegate>(sharedAs<MsgMainViewController>());
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kChat, params));
}

void MsgMainViewController::goToSelectedGroupConverSation(const std::shared_ptr<KRGroupInfo>& group) {
  if (!group) return;
  if (group->cat1() == KRGroupInfo::kCatTempGroupChat) {
    createFinishWithGroupInfo(group);
    return;
  }
  KRScreenFactories::ChatArgs params;
  params.peerId = KRCommonUtils::GroupChatIdFromGroupId(group->groupId().value_or(""));
  params.peerName = group->name();
  params.avatar = msg_main_view_controller::avatarText(*group);
  params.chatDelegate = std::weak_ptr<ChatSetDelegate>(sharedAs<MsgMainViewController>());
  pushHidingTabBar(KRScreenFactories::make(KRScreenFactories::kChat, params));
}

// ---- Swipe actions -----------------------------------------------------------------------

void MsgMainViewController::deleteMessageConversation() {
  if (!operateCvs_) return;
  hideEditingCell();
  auto c = operateCvs_;
  operateCvs_.reset();
  KRMsgManager::shareInstance().removeConversationByUserId(c->peerId);
}

// ---- Header, guide, re-select and search -------------------------------------------------

void MsgMainViewController::noteNetWorkAction() {
  if (auto nav = navigationForPush()) {
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kNetWorkNote), true);
  }
}

void MsgMainViewController::conferenceAction() {
  VoicemediaManager::shareInstance().setUnHandleCfNum(0);
  if (tableView_) tableView_->reloadData();
  if (auto nav = navigationForPush()) {
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kConferenceList), true);
  }
}

void MsgMainViewController::barcodeWebAction() {
  KRScreenFactories::BarcodeWebLoginArgs params;
  params.iswebLogin = false;
  if (auto nav = navigationForPush()) {
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBarcodeWebLogin, params), true);
  }
}

void MsgMainViewController::setAvatarAction() {
  if (auto nav = navigationForPush()) {
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kEditProfile), true);
  }
}

void MsgMainViewController::updateAddFriendView() {
  if (!isViewLoaded()) return;
  auto& groups = KRGroupsManager::shareInstance();
  const bool show = groups.groupsHasLoaded() && groups.groupsNumExceptTemp() == 0 && conversations_.size() < 4;
  if (!show) {
    if (switchGroupGuideView_) switchGroupGuideView_->removeFromSuperview();
    switchGroupGuideView_.reset();
    return;
  }
  if (switchGroupGuideView_) return;
  const double height = view()->bounds().height();
  switchGroupGuideView_ = std::make_shared<ui::ImageView>(ui::Image::named(kSwitchGroupGuideImage));
  switchGroupGuideView_->setFrame(ui::Rect(0, std::floor(height - 126), 320, 123));
  switchGroupGuideView_->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleLeftMargin);
  view()->addSubview(switchGroupGuideView_);
}

void MsgMainViewController::tabBarControllerReSelectVc(KRTabBarViewController&, ui::ViewController& vc) {
  if (isSearching()) return;
  if (&vc != this || !tableView_) return;
  auto visible = tableView_->indexPathsForVisibleRows();
  if (visible.empty()) return;
  int target = 0;
  const int count = int(conversations_.size());
  if (visible.back().row != count - 1) {
    auto cells = tableView_->visibleCells();
    const double cellHeight = cells.empty() ? ConversationCell::kRowHeight : cells.front()->frame().height();
    const ui::Rect probe(tableView_->frame().x(),
                         tableView_->contentInset().top + tableView_->contentOffset().y,
                         tableView_->frame().width(), cellHeight);
    auto rows = tableView_->indexPathsForRowsInRect(probe);
    const int top = rows.empty() ? visible.front().row : rows.front().row;
    int found = -1;
    for (int i = top + 1; i < count && found < 0; ++i) {
      if (conversations_[size_t(i)]->unreadedNum != 0) found = i;
    }
    for (int i = 0; i < top && found < 0; ++i) {
      if (conversations_[size_t(i)]->unreadedNum != 0) found = i;
    }
    target = found < 0 ? 0 : found;
  }
  if (count > 0) tableView_->scrollToRowAtIndexPath(ui::IndexPath{0, target}, ui::TableViewScrollPosition::Top, true);
}

bool MsgMainViewController::searchBarShouldBeginEditing(ui::SearchBar&) {
  KRCommonUtils::recordEvent("message_search", nullptr);
  KRScreenFactories::ConversationSearchArgs params;
  params.delegate = std::weak_ptr<ConversationsSearchVCDelegate>(sharedAs<MsgMainViewController>());
  params.containerVc = weakAs<ui::ViewController>();
  conversationSearchVC_ = KRScreenFactories::make(KRScreenFactories::kConversationSearch, params);
  auto searchView = conversationSearchVC_->view();
  searchView->setFrame(tableView_->frame());
  auto search = std::dynamic_pointer_cast<ConversationSearchViewController>(conversationSearchVC_);
  if (search && search->tableView) search->tableView->setHidden(true);
  view()->addSubview(searchView);
  std::shared_ptr<ui::View> mask;
  if (search && search->searchBar) {
    search->searchBar->becomeFirstResponder();
    search->searchBar->setShowsCancelButton(true);
  }
  // Seen dimmed through the mask it would be a second bar.
  searchBar_->setHidden(true);
  if (search && search->searchMaskVew) {
    mask = search->searchMaskVew;
    mask->setAlpha(0);
  }
  searchView->setFrame(ui::Rect(searchView->frame().x(), tableView_->contentInset().top, searchView->frame().width(),
                                searchView->frame().height()));
  std::weak_ptr<MsgMainViewController> weak = sharedAs<MsgMainViewController>();
  ui::View::animate(kSearchAnimation, [weak, searchView, mask] {
    auto s = weak.lock();
    if (!s) return;
    if (s->titleNavBar) {
      auto f = s->titleNavBar->frame();
      s->titleNavBar->setFrame(ui::Rect(f.x(), -f.height(), f.width(), f.height()));
    }
    ui::EdgeInsets inset = s->tableView_->contentInset();
    inset.top = utils::KRUIUtils::getDelYPos();
    s->tableView_->setContentInset(inset);
    const double del = utils::KRUIUtils::getDelYPos();
    // The list's own bar goes under the search's, so one bar shows.
    s->tableView_->setContentOffset(ui::Point{0, -del});
    searchView->setFrame(ui::Rect(searchView->frame().x(), del, searchView->frame().width(),
                                  s->view()->bounds().height() - del));
    if (mask) mask->setAlpha(kSearchMaskAlpha);
  });
  return false;
}

bool MsgMainViewController::isSearching() const {
  return conversationSearchVC_ && conversationSearchVC_->isViewLoaded() && conversationSearchVC_->view()->superview();
}

void MsgMainViewController::conversationsSearchBarCancelButtonClicked() { closeSearch(true); }

void MsgMainViewController::closeSearch(bool animated) {
  if (!isSearching()) return;
  auto search = conversationSearchVC_;
  auto searchView = search->view();
  std::shared_ptr<ui::View> mask;
  if (auto typed = std::dynamic_pointer_cast<ConversationSearchViewController>(search)) {
    if (typed->searchBar) {
      typed->searchBar->resignFirstResponder();
      typed->searchBar->setShowsCancelButton(false);
    }
    mask = typed->searchMaskVew;
  }
  std::weak_ptr<MsgMainViewController> weak = sharedAs<MsgMainViewController>();
  auto back = [weak, searchView, mask] {
    auto s = weak.lock();
    if (!s) return;
    const double barHeight = s->titleNavBar ? s->titleNavBar->frame().height() : 0;
    if (s->titleNavBar) {
      auto f = s->titleNavBar->frame();
      s->titleNavBar->setFrame(ui::Rect(f.x(), 0, f.width(), f.height()));
    }
    s->setContentInsetForScrollView(s->tableView_);
    searchView->setFrame(
        ui::Rect(searchView->frame().x(), barHeight, searchView->frame().width(), searchView->frame().height()));
    s->tableView_->setContentOffset(ui::Point{0, -barHeight});
    if (mask) mask->setAlpha(0);
  };
  auto gone = [weak, searchView](bool) {
    searchView->removeFromSuperview();
    if (auto s = weak.lock(); s && s->searchBar_) s->searchBar_->setHidden(false);
  };
  if (!animated) {
    back();
    gone(true);
    return;
  }
  ui::View::animate(kSearchAnimation, back, gone);
}

}  // namespace parlix
