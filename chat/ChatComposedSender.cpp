/*
 * Turns a pick made in a panel, on the map or in the chooser into a message and hands it to the
 * message manager for the open conversation. Stickers and DIY expressions leave at once, and a
 * place leaves as soon as the map's callback brings usable coordinates. A card takes the longest
 * path: chooser, dismissal, confirmation alert, then the send, with cardTempMsg holding the
 * message between question and answer. Callbacks capture this object weakly and each step locks
 * the chat again, because either may have gone while a screen was up.
 */
#include "chat/ChatComposedSender.h"

#include <cmath>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/KRTextFormat.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"

namespace parlix {

namespace chat_composed_sender {
// Composed messages carry only the manager's own extension.
void sendComposed(const std::shared_ptr<ChatViewController>& chat, const std::shared_ptr<KRMsgItemInfo>& item) {
  // The shared gate for the sends here: a null item or an item without a body is dropped, so
  // callers may pass an assembler's result or a chat_.lock() unchecked.
  if (!chat || !item || !item->msgBody()) return;
  KRMsgManager::shareInstance().sendTextMsgWithBody(*item->msgBody(), std::nullopt, chat->conversation(),
                                                    item->msgType);
}
}  // namespace chat_composed_sender

void ChatComposedSender::selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl) {
  auto chat = chat_.lock();
  if (!chat) return;
  chat_composed_sender::sendComposed(chat, KRAssemableMsgUtils::assembleStickerMsgItem(name, packageUrl.value_or("")));
  KRMediaPlayer::shareInstance().playSentDualSound();
}

void ChatComposedSender::selectDiyEmojiUrl(const std::string& url) {
  auto chat = chat_.lock();
  auto item = KRAssemableMsgUtils::assembleDIYEmojiMsgItem(url);
  // The item is checked here as well as in sendComposed, so that a refused address also plays no
  // sent sound.
  if (!chat || !item) return;
  chat_composed_sender::sendComposed(chat, item);
  KRMediaPlayer::shareInstance().playSentDualSound();
}

void ChatComposedSender::selectPositon() {
  auto chat = chat_.lock();
  if (!chat) return;
  KRScreenFactories::MapChooseArgs args;
  args.showsUserLocation = true;
  std::weak_ptr<ChatComposedSender> weak = weak_from_this();
  args.didSelectMapLocationAt = [weak](const std::optional<KRScreenFactories::MapChooseArgs::Place>& place,
                                       double latitude, double longitude) {
    if (auto self = weak.lock()) self->didSelectMapLocationAt(place, latitude, longitude);
  };
  chat->presentViewController(KRScreenFactories::make(KRScreenFactories::kMapChoose, args), true);
}

std::string ChatComposedSender::placeLabel(const KRScreenFactories::MapChooseArgs::Place& place) {
  std::string label = place.name.empty() ? place.description : place.name;
  // "Cafe@West Road" becomes "Cafe". A name that starts with "@" gives an empty label; the
  // description is not tried again after the cut.
  if (auto at = label.find('@'); at != std::string::npos) label.resize(at);
  return label;
}

void ChatComposedSender::didSelectMapLocationAt(const std::optional<KRScreenFactories::MapChooseArgs::Place>& place,
                                                double latitude, double longitude) {
  auto chat = chat_.lock();
  // NaN fails both comparisons, so it is refused like any other bad coordinate.
  if (!chat || !place || !(std::fabs(latitude) <= 90) || !(std::fabs(longitude) <= 180)) return;
  // Longitude goes before latitude here, the reverse of this method's own parameters. Swapping
  // them would still compile.
  chat_composed_sender::sendComposed(chat, KRAssemableMsgUtils::assemblePlaceMsgItem(chat->conversation(), longitude, latitude,
                                                               placeLabel(*place)));
}

void ChatComposedSender::selectCard() {
  auto chat = chat_.lock();
  if (!chat) return;
  KRScreenFactories::GroupSelectArgs args;
  args.titleText = std::string(kCardChooserTitle);
  // shared_from_this() needs this object to be held by a shared_ptr already, so it must not be
  // created on the stack.
  args.delegate = std::static_pointer_cast<KRGroupSelectDelegate>(shared_from_this());
  chat->presentViewController(KRScreenFactories::make(KRScreenFactories::kGroupSelect, args), true);
}

void ChatComposedSender::groupSelectVc(
    ui::ViewController& picker, const std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>& groups) {
  // "No group" chooses no card.
  sendCard(picker, groups.value_or(std::vector<KRContactSelectDelegate::SelectedContact>()));
}

void ChatComposedSender::groupSelectDidCancel(ui::ViewController& picker) { picker.dismissViewController(true); }

void ChatComposedSender::sendCard(ui::ViewController& picker,
                                  const std::vector<KRContactSelectDelegate::SelectedContact>& groups) {
  std::weak_ptr<ChatComposedSender> weak = weak_from_this();
  std::optional<KRContactSelectDelegate::SelectedContact> first;
  // The first choice is copied out because the completion may run after the caller's vector has
  // gone. With no choice the chooser still closes and nothing is asked.
  if (!groups.empty()) first = groups.front();
  // The question waits for the chooser to go: an alert over a leaving screen is lost.
  picker.dismissViewController(false, [weak, first] {
    auto self = weak.lock();
    if (self && first) self->prepareCard(*first);
  });
}

void ChatComposedSender::prepareCard(const KRContactSelectDelegate::SelectedContact& choice) {
  auto chat = chat_.lock();
  if (!chat) return;
  std::string name;
  // A person wins when both fields are set. With neither set, no question is shown and cardTempMsg
  // keeps its earlier value.
  if (choice.user) {
    cardTempMsg = KRAssemableMsgUtils::assembleCardInfoBy(choice.user, chat->conversation());
    name = choice.user->nickName().value_or("");
  } else if (choice.group) {
    cardTempMsg = KRAssemableMsgUtils::assembleGroupCardInfoby(choice.group, chat->conversation());
    name = choice.group->name().value_or("");
  } else {
    return;
  }
  std::weak_ptr<ChatComposedSender> weak = weak_from_this();
  // The card is already in cardTempMsg at this point; the alert's callback carries no card of its
  // own, so whatever is stored when the user confirms is what goes out.
  chat->showAlertWithMsg(KRTextFormat::withText(kConfirmCardFormat, name), nullptr, [weak] {
    if (auto self = weak.lock()) self->doSendCard();
  });
}

void ChatComposedSender::doSendCard() { chat_composed_sender::sendComposed(chat_.lock(), cardTempMsg); }

}  // namespace parlix
