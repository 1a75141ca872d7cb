/*
 * Decides whether an arriving message raises a banner, when a raised one goes away, and which chat
 * a tap opens. Message callbacks filter the batch and pass its last message to
 * showStatusBarWithMsg, which posts it, drops it or stores it for showDelayStatusBar to decide
 * again. The conversation travels through the overlay as a std::any and comes back on a tap, or
 * when a read or cleared conversation is compared with the banner. login registers the shared
 * manager as a listener; logout undoes that and empties the slot, so the next use creates a fresh
 * manager.
 */
#include "Utils/MyStatusBarManager.h"

#include <typeinfo>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace my_status_bar_manager {

base::SharedInstance<MyStatusBarManager>& slot() {
  static auto& s = base::SharedInstance<MyStatusBarManager>::forProcess();
  return s;
}

// The engine's sign-in and sign-out reach whichever manager is shared then.
class StatusBarService : public KRAccountService {
 public:
  // Looks the manager up on each call instead of keeping it, because logout empties the slot and a
  // kept pointer would go stale by the next sign-in.
  void login() override { MyStatusBarManager::shareInstance().login(); }
  void logout() override { MyStatusBarManager::logout(); }
};

constexpr std::string_view kSystemConversations[] = {"1", "2", "3", "4", "6", "7"};

// Matches whole ids: "4" is a system conversation, "41" is not.
bool isSystemConversation(const std::string& peerId) {
  for (auto id : kSystemConversations)
    if (peerId == id) return true;
  return false;
}

// The root of a tab: the screen itself, or the root of its navigation.
ui::ViewControllerPtr tabRoot(const ui::ViewControllerPtr& tab) {
  // Takes the bottom screen of the tab's own stack, not the top one; a navigation without screens
  // gives null.
  if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(tab))
    return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
  return tab;
}

// A KRConversationInfo itself, not a subclass.
KRMessageListener::ConversationPtr exactConversation(const std::any& object) {
  // The pointer form of any_cast gives null for an empty std::any or another stored type instead
  // of throwing. The null check on the conversation must come before typeid, which throws on a
  // dereferenced null pointer.
  auto* conversation = std::any_cast<KRMessageListener::ConversationPtr>(&object);
  if (!conversation || !*conversation || typeid(**conversation) != typeid(KRConversationInfo)) return nullptr;
  return *conversation;
}

}  // namespace my_status_bar_manager

// The delegate is not set here: no shared_ptr owns the object during construction, so
// shareInstancePtr sets it afterwards.
MyStatusBarManager::MyStatusBarManager() : overlay_(MyStatusBarOverlay::sharedInstance()) {
  overlay_->setFrame(ui::Rect(kOverlayX, 0, kOverlayWidth, MyStatusBarOverlay::kStripHeight));
}

std::shared_ptr<MyStatusBarManager> MyStatusBarManager::shareInstancePtr() {
  bool created = false;
  auto manager = my_status_bar_manager::slot().get([] { return std::make_shared<MyStatusBarManager>(); }, &created);
  // Done once per manager, by the call that created it; a manager built after a logout takes over
  // the overlay's delegate this way.
  if (created) manager->overlay_->barDelegate = manager;
  return manager;
}

// The slot keeps the object alive, not the caller, so don't hold this reference across logout;
// hold shareInstancePtr's result instead.
MyStatusBarManager& MyStatusBarManager::shareInstance() { return *shareInstancePtr(); }

std::string KRConversationScreen::peerIdOf(const ui::ViewController& screen) {
  // A placeholder is answered from its arguments and never reaches the second cast; one made
  // without chat arguments gives an empty id.
  if (auto* placeholder = dynamic_cast<const KRPlaceholderScreen*>(&screen)) {
    auto* chat = placeholder->args(KRScreenFactories::kChat);
    return chat ? chat->peerId.value_or("") : std::string();
  }
  if (auto* conversation = dynamic_cast<const KRConversationScreen*>(&screen))
    return conversation->conversationPeerId();
  return {};
}

std::string KRConversationScreen::groupIdOf(const ui::ViewController& screen) {
  if (auto* placeholder = dynamic_cast<const KRPlaceholderScreen*>(&screen)) {
    // Gives nullopt for a null group as well as for a group without an id, so a chat can fall back
    // to its separate groupId argument and then to an empty string.
    auto idOf = [](const std::shared_ptr<KRGroupInfo>& group) -> std::optional<std::string> {
      return group ? group->groupId() : std::nullopt;
    };
    if (auto* home = placeholder->args(KRScreenFactories::kGroupHome)) return idOf(home->groupInfo).value_or("");
    if (auto* chat = placeholder->args(KRScreenFactories::kChat))
      return idOf(chat->groupInfo).value_or(chat->groupId.value_or(""));
    return {};
  }
  if (auto* conversation = dynamic_cast<const KRConversationScreen*>(&screen))
    return conversation->conversationGroupId();
  return {};
}

void MyStatusBarManager::registerService() { EngineServices::setStatusBarManager(std::make_shared<my_status_bar_manager::StatusBarService>()); }

void MyStatusBarManager::login() {
  std::lock_guard lock(mutex_);
  // shared_from_this needs a manager already owned by a shared_ptr; on one built directly it
  // throws.
  KRMsgManager::shareInstance().addMessageListener(shared_from_this());
}

void MyStatusBarManager::logout() {
  // This local pointer keeps the manager, and the mutex locked below, alive until the function
  // ends, even after the slot lets go.
  auto manager = my_status_bar_manager::slot().peek();
  if (!manager) return;
  {
    std::lock_guard lock(manager->mutex_);
    // Must precede the reset of overlay_, after which hiding does nothing. It runs with mutex_
    // held, so hideStatusBar must not lock that non-recursive mutex itself.
    manager->hideStatusBar();
    manager->overlay_.reset();
    if (auto messages = KRMsgManager::existingInstance()) messages->removeMessageListener(manager.get());
  }
  my_status_bar_manager::slot().reset();
}

void MyStatusBarManager::hideStatusBar() {
  if (overlay_) overlay_->hide();
}

void MyStatusBarManager::hideStatusBarTemporary() {
  if (overlay_) overlay_->temporaryHideBar();
}

void MyStatusBarManager::showStatusBarFormTemporaryHide() {
  if (overlay_) overlay_->showFormTemporaryHide();
}

// Runs the whole decision again instead of posting directly: by now the user may have opened that
// chat or read the message, or the banner may have to wait once more.
void MyStatusBarManager::showDelayStatusBar() {
  if (!needShowMsg_ || !needShowConversation_) return;
  // Copies: the decision clears the stored ones.
  const MsgPtr msg = needShowMsg_;
  const ConversationPtr conversation = needShowConversation_;
  showStatusBarWithMsg(msg, conversation);
}

std::shared_ptr<ui::NavigationController> MyStatusBarManager::navigationController() const {
  auto* app = KRAppDelegateInterface::shared();
  auto tabs = app ? app->mainTabViewController() : nullptr;
  return tabs ? tabs->navigationController() : nullptr;
}

// ---- Raising a banner ---------------------------------------------------------------

void MyStatusBarManager::msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) {
  if (msgs.empty() || !conversation || conversation->msgNotifyType() == kNotifyShielded) return;
  const auto& last = msgs.back();
  // The last message speaks for the batch: if it is the user's own, earlier ones from others raise
  // nothing.
  if (!last || last->isSender) return;
  const std::string& peerId = conversation->peerId;
  if (KRMsgItemInfo::isFromSystem(peerId) || my_status_bar_manager::isSystemConversation(peerId)) return;
  // For single chats the id must be a number of at least 1000: "999" is skipped, "1000" passes,
  // and text without leading digits counts as 0. Group chats are exempt, since their ids start
  // with "G" and would read as 0.
  if (!conversation->groupChat() && std::atoll(peerId.c_str()) < 1000) return;
  showStatusBarWithMsg(last, conversation);
}

void MyStatusBarManager::showStatusBarWithMsg(const MsgPtr& msg, const ConversationPtr& conversation) {
  // Checked again because a stored message comes here without passing msgsAdded, and the notify
  // type may have changed while it waited.
  if (!msg || !conversation || conversation->msgNotifyType() == kNotifyShielded) return;
  bool wanted = true;
  ui::ViewControllerPtr lookedAt;
  auto navigation = navigationController();
  const auto screens = navigation ? navigation->viewControllers() : std::vector<ui::ViewControllerPtr>{};
  // With two or more screens the top one counts; with one, the selected tab's root does. With
  // none, nothing is looked at and the banner stays wanted.
  if (screens.size() >= 2) {
    lookedAt = screens.back();
    const std::string kind = lookedAt->className();
    // A chat or group page blocks just its own conversation's banner; the call screen blocks them
    // all.
    if ((kind == kChatScreen && KRConversationScreen::peerIdOf(*lookedAt) == conversation->peerId) ||
        (kind == kGroupHomeScreen && KRConversationScreen::groupIdOf(*lookedAt) == conversation->groupId()) || kind == kCallScreen)
      wanted = false;
  } else if (screens.size() == 1) {
    auto tabs = std::dynamic_pointer_cast<KRTabBarViewController>(screens.front());
    if (tabs && tabs->className() == kTabBarScreen) {
      lookedAt = my_status_bar_manager::tabRoot(tabs->selectedViewController());
      if (lookedAt && lookedAt->className() == kConversationListScreen) wanted = false;
    }
  }
  bool presented = false;
  if (lookedAt) {
    auto own = lookedAt->navigationController();
    presented = lookedAt->presentedViewController() || (own && own->presentedViewController());
  }
  // A hidden status bar stores the message even if the current screen makes it unwanted, as the
  // later call decides anew. A presented screen stores only a wanted one. There is one place to
  // wait, so a newer message replaces the older.
  if ((presented && wanted) || ui::Application::shared().isStatusBarHidden()) {
    needShowMsg_ = msg;
    needShowConversation_ = conversation;
    return;
  }
  // Reaching this point settles the matter, so an older waiting message is dropped too, even if no
  // banner follows.
  needShowMsg_.reset();
  needShowConversation_.reset();
  if (!wanted || conversation->unreadedNum == 0 || !overlay_) return;
  std::string name = nameForConversation(conversation);
  // Hidden details name no sender; the count and the tap stay.
  if (!name.empty() && KRSettingConfig::staticInstance().bHideDetailFlag()) name = std::string(kHiddenDetailName);
  // Stored as a ConversationPtr because exactConversation casts back to exactly that type; any
  // other would make taps and hide checks ignore it.
  overlay_->postMessage(name, conversation->unreadedNum, std::any(conversation));
}

// The conversation's own name wins, then the group's or contact's. A known group without a name
// gives an empty string; the generic group title is for unknown groups.
std::string MyStatusBarManager::nameForConversation(const ConversationPtr& conversation) const {
  if (const auto& name = conversation->peerName(); name && !name->empty()) return *name;
  if (conversation->groupChat()) {
    auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(conversation->groupId());
    return group ? group->name().value_or("") : std::string(kGroupChatName);
  }
  auto contact = KRContactsManager::shareInstance().getContactByUserId(conversation->peerId);
  if (contact && contact->nickName()) return *contact->nickName();
  return {};
}

// ---- Hiding -------------------------------------------------------------------------

void MyStatusBarManager::conversationsClear() { checkHideStatusBar(nullptr, false); }

void MyStatusBarManager::conversationClearAllMsgs(const ConversationPtr& conversation) {
  checkHideStatusBar(conversation, true);
}

void MyStatusBarManager::conversationUnreadedNumChange(const ConversationPtr& conversation) {
  if (conversation && conversation->unreadedNum == 0) checkHideStatusBar(conversation, true);
}

// With isNeedCompare, hides the banner only if its last message belongs to the same peer: reading
// "2001" leaves a banner for "3005" up. Peer ids are compared, so two objects for one conversation
// still match.
void MyStatusBarManager::checkHideStatusBar(const ConversationPtr& conversation, bool isNeedCompare) {
  if (!isNeedCompare) {
    hideStatusBar();
    return;
  }
  if (!overlay_ || !conversation) return;
  auto shown = my_status_bar_manager::exactConversation(overlay_->lastMessageObject());
  if (shown && shown->peerId == conversation->peerId) hideStatusBar();
}

// ---- Tap ----------------------------------------------------------------------------

void MyStatusBarManager::statusBarOverlayDidRecognizeGesture(ui::GestureRecognizer&, MyStatusBarOverlay& overlay,
                                                             const std::any& object) {
  // The banner goes away on any tap, even when the object is not a plain conversation and no chat
  // opens.
  overlay.hide();
  overlay.clearAllMessage();
  if (auto conversation = my_status_bar_manager::exactConversation(object)) openChatView(conversation);
}

void MyStatusBarManager::statusBarOverlayDidHide(MyStatusBarOverlay& overlay) { overlay.clearAllMessage(); }

void MyStatusBarManager::openChatView(const ConversationPtr& conversation) {
  auto navigation = navigationController();
  if (!navigation || !conversation) return;
  KRScreenFactories::ChatArgs params;
  bool hidesBottomBar = true;
  auto single = [&] {
    params.peerId = conversation->peerId;
    params.peerName = conversation->peerName();
    params.avatar = conversation->peerAvatar();
  };
  if (!conversation->groupChat()) {
    single();
  } else {
    const std::string groupId = conversation->groupId();
    auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(groupId);
    // Temporary groups open like single chats, with the conversation's own peer id, name and
    // avatar. An unknown group takes this path too if the message manager calls it temporary.
    if ((!group || group->cat1() == KRGroupInfo::kCatTempGroupChat) && KRMsgManager::shareInstance().isTempGroup(groupId)) {
      single();
    } else {
      // A group that isn't known locally still opens, through a minimal one built from the
      // conversation's id and name.
      if (!group) {
        group = std::make_shared<KRGroupInfo>();
        group->setGroupId(KRCommonUtils::GroupIdFromGroupChatId(conversation->peerId));
        group->setName(conversation->peerName());
      }
      params.peerName = group->name();
      params.avatar = group->avatarUrl();
      if (group->cat2 == KRGroupInfo::kCat2Union) {
        // Brings a conversation with an outdated type in line before the chat opens.
        if (conversation->conversationType() != kUnionConversationType)
          conversation->setConversationType(kUnionConversationType, true);
        params.peerId = KRCommonUtils::GroupChatIdFromGroupId(group->groupId().value_or(""));
        params.conversationType = kUnionConversationType;
        hidesBottomBar = false;
      } else {
        params.peerId = group->groupChatId();
      }
    }
  }
  auto chat = KRScreenFactories::make(KRScreenFactories::kChat, params);
  if (hidesBottomBar) chat->setHidesBottomBarWhenPushed(true);
  // Uses the id chosen above, which for a group may be derived from the group and not copied from
  // the conversation.
  const std::string peerId = params.peerId.value_or("");
  for (const auto& screen : navigation->viewControllers()) {
    if (screen->className() == kChatScreen && KRConversationScreen::peerIdOf(*screen) == peerId) {
      // A chat already on the stack is returned to, dropping the screens above it, so the same
      // chat isn't stacked twice; the one just made is then discarded.
      navigation->popToViewController(screen, true);
      return;
    }
  }
  navigation->pushViewController(chat, true);
}

}  // namespace parlix
