/*
 * Serves the gift panel's requests that need the chat: picking a receiver, opening the currency
 * screen and closing the panel. The panel calls a small relay, which forwards to the picker. A
 * receiver pick goes out through the chat's member chooser and comes back to receiverChosen, which
 * writes it into the panel. The panel belongs to the chat and may be absent, so it is looked up on
 * each call.
 */
#include "chat/ChatGiftPicker.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/ChatCalls.h"
#include "chat/ChatViewController.h"
#include "gifts/GivingGiftsVc.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace chat_gift_picker {
// The chat owns it, so the chat is alive whenever the relay is.
class PanelRelay : public GivingGiftsDelegate {
 public:
  explicit PanelRelay(ChatGiftPicker& picker) : picker_(picker) {}
  void toContactSelect() override { picker_.toContactSelect(); }
  void rechargeFenrobi(GivingGiftsVc& panel) override { picker_.rechargeFenrobi(panel); }
  void leaveGifts() override { picker_.leaveGifts(); }

 private:
  ChatGiftPicker& picker_;
};
}  // namespace chat_gift_picker

// The relay only stores the reference, so handing out *this before construction has finished is
// harmless.
ChatGiftPicker::ChatGiftPicker(ChatViewController& chat) : chat_(chat), relay_(std::make_shared<chat_gift_picker::PanelRelay>(*this)) {}
ChatGiftPicker::~ChatGiftPicker() = default;

void ChatGiftPicker::toContactSelect() {
  markSelector = std::string(kGiftMark);
  KRScreenFactories::GroupMemberSelectArgs args;
  auto current = std::make_shared<KRGroupMemberInfo>();
  // The present receiver is shown as selected. Without a panel the list still has one entry, but
  // with no uid.
  current->uid = chat_.givingGiftsVc ? chat_.givingGiftsVc->receiverMarkID() : std::nullopt;
  args.selectedMembers = {current};
  args.isChatRoom = chat_.conversationType() == KRConversationInfo::kTypeChatRoom;
  args.groupInfo = chat_.groupInfo;
  // Before the group's details are known, a bare group with only its id stands in, so the chooser
  // still knows which group to list.
  if (!args.groupInfo) {
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupId(chat_.conversation()->groupId());
  }
  args.bMultiSelect = false;
  args.sourceType = kReceiverPickSource;
  chat_.calls->presentMemberPicker(std::move(args));
}

void ChatGiftPicker::receiverChosen(const std::shared_ptr<KRGroupMemberInfo>& member) {
  auto panel = chat_.givingGiftsVc;
  // A cancelled pick or a panel closed meanwhile leaves the receiver as it was.
  if (!panel || !member) return;
  panel->setReceiverMarkID(member->uid);
  const auto& name = member->nickName();
  panel->setReceiverName(name);
  // Called for its effect: it loads the view, so the label exists when it is asked for on the next
  // line.
  panel->view();
  if (auto label = panel->receiverLabel()) label->setText(name.value_or(""));
}

void ChatGiftPicker::rechargeFenrobi(GivingGiftsVc& panel) {
  auto nav = chat_.chatNavigationController();
  if (!nav) return;
  KRScreenFactories::MyCurrencyArgs args;
  auto engine = KorvaleEngine::shareInstancePtr();
  args.userInfo = engine ? engine->userInfo() : nullptr;
  args.delegate = panel.sharedAs<GivingGiftsVc>();
  args.bFromChat = true;
  args.bGroupChat = chat_.isGroupChat();
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kMyCurrency, std::move(args)), true);
}

void ChatGiftPicker::leaveGifts() {
  // Checking isViewLoaded first avoids building a view just to remove it.
  if (chat_.givingGiftsVc && chat_.givingGiftsVc->isViewLoaded()) {
    // The view is taken out by hand, so the panel is told of its disappearance by this pair of
    // calls, which must enclose the removal.
    chat_.givingGiftsVc->beginAppearanceTransition(false, false);
    chat_.givingGiftsVc->view()->removeFromSuperview();
    chat_.givingGiftsVc->endAppearanceTransition();
  }
  // Runs even without a panel, so the bottom area closes either way.
  chat_.hideButtomLayout();
}

}  // namespace parlix
