// A public account's detail page: the kept reply first, then the service's,
// following from the footer, and recommending the account's card to a friend.
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRActionSheet.h"
#include "chat/SingleChatSetNvc.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/base/Json.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

// Shows a public account from a stored copy first and then from the service, and lets the user
// follow it, unfollow it or send its card on. The detail fetch runs up to twice through
// parseUserInfoJsonRet, which puts the account in the front slot of groupContacts, the list
// followAction also updates. Replies and sheet choices reach the screen through weak pointers, so
// one that arrives after the screen is gone does nothing. Sharing runs from the top button's sheet
// to a chooser, which reports back to rootSelector.
void SingleChatSetNvc::fetchDetailUserInfo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto user = currentUserInfo();
  if (!engine || !user || !user->uid) return;
  const std::string uid = *user->uid;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  // Holds the uid by value and the screen weakly, because it may run later, from the cache
  // callback, when this method has already returned.
  auto live = [weak, uid] {
    auto s = weak.lock();
    if (!s) return;
    s->showProcessHud("");
    settings_table::request(
        [weak](const std::optional<nlohmann::json>& reply) {
          if (auto s = weak.lock()) s->parseUserInfoJsonRet(reply, true);
        },
        [&](KorvaleEngine& e, int32_t tag) { return e.getUserInfoWithUid(uid, tag, nullptr); });
  };
  // The kept reply of the same address, read without sending.
  const int32_t cacheTag = engine->getConnectTag();
  // The tag is marked as a cache read before the request is made with it; the same call with an
  // unmarked tag is what live uses to reach the service.
  engine->addGetCacheTag(cacheTag);
  if (!engine->getUserInfoWithUid(uid, cacheTag, nullptr)) {
    live();
    return;
  }
  // An empty cached value is no failure: it skips the parse and goes straight on to the live
  // request.
  engine->getCacheReponseDicForTag(cacheTag, [weak, live](const std::optional<nlohmann::json>& cached) {
    auto s = weak.lock();
    if (!s) return;
    // A kept reply that cannot be applied stops here.
    if (cached && !s->parseUserInfoJsonRet(cached, false)) return;
    live();
  });
}

bool SingleChatSetNvc::parseUserInfoJsonRet(const std::optional<nlohmann::json>& reply, bool online) {
  if (!navigationController()) return false;
  // Only the live request puts up the progress display, so only its reply takes it down.
  if (online) hideProgressHud();
  if (!reply) return false;
  // An error reply is shown to the user only when it carries text; either way the account on
  // screen stays as it was.
  if (!settings_table::isGoodReply(reply)) {
    const std::string text = errorText(reply);
    if (!text.empty()) showAlertWithMsg(text);
    return false;
  }
  auto user = std::make_shared<KRUserInfo>();
  user->setUserInfoByJsonDic(base::json::dictForKey(*reply, "result"));
  if (!user->uid) return false;
  // The account lives in the first slot, so a second reply replaces the first one's entry instead
  // of adding another.
  if (groupContacts.empty())
    groupContacts.push_back(user);
  else
    groupContacts.front() = user;
  setPublicAccountHeader();
  KRContactsManager::shareInstance().updateUserInfo(user);
  reloadTable();
  return true;
}

void SingleChatSetNvc::followAction() {
  auto shown = currentUserInfo();
  if (!shown || !shown->uid) return;
  // Read once, before the request, so the progress text, the call sent and the handling of the
  // reply all agree on the direction even if the flag changes meanwhile.
  const bool unfollow = shown->following;
  showProcessHud(unfollow ? "正在删除,请稍等" : "正在添加,请稍等");
  const std::string uid = *shown->uid;
  requestThenHideHud(
      [shown, unfollow](const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply) {
        if (!s->navigationController()) return;
        if (!settings_table::isGoodReply(reply)) {
          // With no reply at all the failure passes without an alert.
          const std::string text = reply ? s->errorText(reply) : std::string();
          if (!text.empty()) s->showAlertWithMsg(text);
          return;
        }
        if (unfollow) {
          // Unfollowing also removes the conversation with the account, not just the contact. The
          // uid can be dereferenced here because it was checked before the request was sent.
          shown->following = false;
          KRContactsManager::shareInstance().delFollowingContact(shown);
          KRMsgManager::shareInstance().removeConversationByUserId(*shown->uid);
        } else {
          auto user = std::make_shared<KRUserInfo>();
          user->setUserInfoByJsonDic(base::json::dictForKey(*reply, "result"));
          // A good reply without a usable account falls back to the one already shown, so the
          // contact list still gets an entry with a uid.
          if (!user->uid) user = shown;
          user->following = true;
          if (s->groupContacts.empty())
            s->groupContacts.push_back(user);
          else
            s->groupContacts.front() = user;
          KRContactsManager::shareInstance().addFollowingContact(user);
        }
        s->reloadTable();
      },
      [&](KorvaleEngine& e, int32_t tag) {
        return unfollow ? e.delFollowingWithUid(uid, tag, nullptr)
                        : e.addFollowingWithUid(uid, std::nullopt, true, 0, 0, tag, nullptr);
      });
}

void SingleChatSetNvc::clickRightTopBtn() {
  // Starts an empty list for each sheet. Entries are pushed in button order, so index 0 stands for
  // the recommend button; the cancel button gets no entry.
  notifySheetDic.emplace();
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  auto sheet = KRActionSheet::make("", [weak](int index) {
    if (auto s = weak.lock()) s->doActionSheetSelectorWithIndex(index);
  });
  notifySheetDic->push_back("doSendCardActionSheet");
  sheet->addButtonWithTitle("推荐给好友");
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle("取消"));
  sheet->showInView(view());
}

void SingleChatSetNvc::doSendCardActionSheet() {
  auto chooser = std::make_shared<KRRootSelectorViewController>();
  // A person's card goes to friends: the chooser's one-to-one form.
  chooser->setSelectType(KRRootSelectorViewController::kSelectTypeFriend);
  chooser->setDelegate(std::static_pointer_cast<SingleChatSetNvc>(shared_from_this()));
  presentViewController(chooser, true, nullptr);
}

void SingleChatSetNvc::rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                                    const KRRootSelection& selectedObject) {
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  auto dismiss = [weak] {
    if (auto s = weak.lock()) s->dismissViewController(true, nullptr);
  };
  std::shared_ptr<KRGroupInfo> group;
  auto conversation = KRRootSelectorViewController::conversationForSelection(selectedObject, &group);
  auto account = currentUserInfo();
  // A choice that gives no conversation closes the chooser without sending.
  if (!conversation || !account || !selector) {
    dismiss();
    return;
  }
  auto item = KRAssemableMsgUtils::assembleCardInfoBy(account, conversation);
  if (!item) {
    dismiss();
    return;
  }
  // Weak, so that the confirm handler does not itself keep the chooser alive.
  std::weak_ptr<KRRootSelectorViewController> weakSelector = selector;
  selector->showComfirmShareAlert(conversation, [dismiss, weakSelector, conversation, item](bool confirmed) {
    if (!confirmed) return;  // the chooser stays open
    // A returned text means the send was refused: it is shown over the chooser, which this code
    // leaves open. Otherwise dismiss, handed over here, is what closes it.
    if (auto refused = KRShareBySendMsgUtils::shareBySendMsg(conversation, item, dismiss)) {
      if (auto chooser = weakSelector.lock()) {
        utils::KRUIUtils::showCommonTip(*refused, chooser->view());
      }
    }
  });
}

}  // namespace parlix
