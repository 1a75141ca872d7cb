// The detail's main button: applying with a message (and the invited group
// beside it), and entering the invitation's chat room.

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRChatRoomJoin.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/KRTextFormat.h"
#include "data/KRGroupsManager.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealPhoneBinding.h"
#include "meals/RubMealDetailViewControllerDelegate.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

using Detail = RubMealDetailViewController;

// The order of the branches decides what the button does. A set isRubMeal wins over everything,
// the owner and those who have applied go to the chat room, and only the rest reach the
// application, which first needs a bound phone.
void Detail::joinRubMeal() {
  if (isRubMeal) {
    shareBackAction();
    return;
  }
  if (isFeedOwner() || isApplicant()) {
    begainChatRoom();
    return;
  }
  if (isBindPhone()) showHotTagsAlert();
}

// More than a query: without a bound phone it also starts the request to bind one. It returns
// false even if the user goes on to bind, so the button has to be pressed again afterwards.
bool Detail::isBindPhone() {
  if (rub_meal_phone::hasBoundPhone()) return true;
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  rub_meal_phone::askToBind(false, [weak](const ui::ViewControllerPtr& bind) {
    if (auto s = weak.lock()) s->pushScreen(bind);
  });
  return false;
}

// Keeps the dialog and raises isCustomerAlertShow, which stops the comment bar from following the
// keyboard while the dialog's own input uses it. The dialog's confirm block must lower the flag
// again, or the bar stays down.
void Detail::showAlertPoppingIn(const std::shared_ptr<KRCustomerAlert>& alert) {
  if (!alert) return;
  customerAlert = alert;
  isCustomerAlertShow = true;
  alert->showPoppingIn(view());
}

void Detail::showHotTagsAlert() {
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  const auto groupId = getInvitedGroupId();
  const auto groupName = getInvitedGroupName();
  // The invited group is offered only when both its id and its name are known, since the message
  // needs the name and the request the id.
  const bool radio = groupId && groupName;
  // Cleared for every dialog, so a tick from an earlier, abandoned application is not carried into
  // this one.
  isRadioWithRubMeal = false;
  KRCustomerAlert::Options options;
  options.title = std::string(kApplyTitle);
  if (radio) options.message = KRTextFormat::withText(kJoinGroupFormat, *groupName);
  options.isNeedInput = true;
  options.maxInputCount = kApplyTextLimit;
  options.isRadioBtn = radio;
  options.placeLabelTitle = std::string(kApplyPlaceholder);
  options.cancelButtonTitle = std::string(kCancelTitle);
  options.confirmButtonTitle = std::string(kSubmit);
  options.radioBlock = [weak](bool wasChecked) {
    // The block is told the state before the tap, so the new choice is its opposite: unticked
    // (false) becomes true.
    if (auto s = weak.lock()) s->isRadioWithRubMeal = !wasChecked;
  };
  options.confirmBlock = [weak](bool confirmed, const std::optional<std::string>& text) {
    auto s = weak.lock();
    if (!s) return;
    // Cleared whether or not the user confirmed, and before submitting, so the dialog shown after
    // success starts from a clean state.
    s->isCustomerAlertShow = false;
    s->customerAlert.reset();
    // Missing text becomes an empty string, and an empty message is sent as it is; no text is
    // required to apply.
    if (confirmed) s->submitApplication(base::text::trim(text.value_or("")));
  };
  showAlertPoppingIn(KRCustomerAlert::make(options));
}

// Sends the application and, on a good reply, updates the meal in place instead of loading it
// again.
void Detail::submitApplication(const std::string& text) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  // Set before the button is redrawn, so that the redraw already sees an application under way.
  applying_ = true;
  refreshBottomButton();
  auto hud = utils::KRUIUtils::showProcessHud(kSubmitting, view());
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  const auto feedId = feedInfo->feedId;
  // The function that sends captures this method's locals by reference, so it may run only before
  // this call returns; the reply block, which comes later, holds copies and a weak pointer.
  sendEngineRequest(
      *engine,
      [weak, hud](const KREngineReply& reply) {
        // Hidden before the screen is looked up, so the progress display goes away even when the
        // screen no longer exists.
        if (hud) hud->hide(true);
        auto s = weak.lock();
        if (!s) return;
        s->applying_ = false;
        // A screen that has left the navigation stack shows no error and no dialog, and its meal
        // is left unchanged.
        if (!s->navigationController()) return;
        if (!isGoodReply(reply)) {
          // Enabled again so that the user can retry after a refusal or a lost connection.
          s->bottomButton->setEnabled(true);
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
          return;
        }
        // Applications are kept in the meal's like fields: the count, the own mark and the list of
        // people. All three change together, before the delegate and the header read them.
        s->feedInfo->likeCount += 1;
        s->feedInfo->isLiked = true;
        // The own entry is put together here from the signed-in user and goes to the front of the
        // list.
        auto mine = std::make_shared<KRRubMealInfo>();
        if (auto engine = KorvaleEngine::shareInstancePtr()) mine->userInfo = engine->userInfo();
        s->feedLikes.insert(s->feedLikes.begin(), mine);
        if (auto d = s->detailDelegate()) d->feedDetailViewControllerChangedFeedJoin(s.get(), s->feedInfo, mine, true);
        s->refeshHeaderView();
        s->showSucceedCustomAlert();
      },
      [&](int32_t tag, base::Error* error) { return engine->rubMealJoinWithFeedId(feedId, text, tag, error); },
      "meal join");
  // Sent at once, without waiting for the reply to the meal application, so each of the two can
  // succeed or fail by itself.
  if (isRadioWithRubMeal && getInvitedGroupId()) doApplyJoinInAction();
}

// Success is silent, as the meal's own dialog already tells the user; only a failure is shown.
// Without an invited group id nothing is sent.
void Detail::doApplyJoinInAction() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const auto gid = getInvitedGroupId();
  if (!engine || !gid) return;
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s || !s->navigationController() || isGoodReply(reply)) return;
        utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupApplyAddWitGroupId(*gid, std::nullopt, tag, error); },
      "invited group application");
}

// Confirming leads on to the chat room, cancelling leaves the user on the meal; the dialog's state
// is cleared in both cases.
void Detail::showSucceedCustomAlert() {
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  KRCustomerAlert::Options options;
  options.message = std::string(kSucceeded);
  options.cancelButtonTitle = std::string(kCancelTitle);
  options.confirmButtonTitle = std::string(kEnterChat);
  options.confirmBlock = [weak](bool confirmed, const std::optional<std::string>&) {
    auto s = weak.lock();
    if (!s) return;
    s->isCustomerAlertShow = false;
    s->customerAlert.reset();
    if (confirmed) s->begainChatRoom();
  };
  showAlertPoppingIn(KRCustomerAlert::make(options));
}

// Without a room id the button does nothing. A room already entered opens directly, with the
// avatar from the group cache if the group is there; any other room has to be joined first.
void Detail::begainChatRoom() {
  const auto roomId = propText("chat_room_id");
  if (!roomId) return;
  std::string name = titleTopicLabel ? titleTopicLabel->text() : std::string();
  if (name.empty()) name = std::string(kChatNameFallback);
  if (KRChatRoomJoin::isEntered(*roomId)) {
    auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(*roomId);
    openChatView(*roomId, name, group ? group->smallAvatarUrl() : std::nullopt);
    return;
  }
  joinChatRoom(*roomId, name);
}

// The chat opens only from the success block. Room id and name are copied into it because it runs
// after this call has returned.
void Detail::joinChatRoom(const std::string& roomId, const std::string& name) {
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  KRChatRoomJoin::join(
      roomId, view(),
      [weak, roomId, name] {
        if (auto s = weak.lock()) s->openChatView(roomId, name, std::nullopt);
      },
      {kJoiningChat, kJoinChatFailed});
}

void Detail::openChatView(const std::string& groupId, const std::string& name,
                          const std::optional<std::string>& avatar) {
  KRScreenFactories::ChatArgs chat;
  // The chat screen addresses its peer by chat id, so the plain group id is converted first.
  chat.peerId = KRCommonUtils::GroupChatIdFromGroupId(groupId);
  chat.peerName = name;
  chat.avatar = avatar;
  // The invitation's room is a chat room. Opened as a temporary chat, a room
  // the local cache does not know yet never asked the service for its record
  // and took its members' names for a title.
  chat.conversationType = KRConversationInfo::kTypeChatRoom;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kChat, std::move(chat)));
}

}  // namespace parlix
