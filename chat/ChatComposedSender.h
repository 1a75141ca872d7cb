#pragma once
// The chat's composed messages: a sticker picked in a pack's panel, a place
// picked on the map and the card of a person or group picked in the chooser.
// Each body is built here (or by the card assemblers) and leaves through the
// message manager with no extension of its own. Owned by the chat screen; it
// holds the screen weakly and does nothing once the screen has gone.
//
// Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRContactSelectDelegate.h"

namespace parlix {

class ChatViewController;
class KRMsgItemInfo;

class ChatComposedSender : public KRGroupSelectDelegate, public std::enable_shared_from_this<ChatComposedSender> {
 public:
  static constexpr std::string_view kCardChooserTitle = "选择名片";
  static constexpr std::string_view kConfirmCardFormat = "确定发送 %@ 的名片到当前聊天";

  explicit ChatComposedSender(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}

  void selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl);
  // A DIY expression by its address on the picture host; any other address sends nothing.
  void selectDiyEmojiUrl(const std::string& url);

  // Presents the map chooser; its choice comes back to didSelectMapLocationAt.
  void selectPositon();
  void didSelectMapLocationAt(const std::optional<KRScreenFactories::MapChooseArgs::Place>& place, double latitude,
                              double longitude);
  // The place's name, else its description; cut before the first "@".
  static std::string placeLabel(const KRScreenFactories::MapChooseArgs::Place& place);

  // Presents the group chooser for a card.
  void selectCard();
  void groupSelectVc(ui::ViewController& picker,
                     const std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>& groups) override;
  void groupSelectDidCancel(ui::ViewController& picker) override;
  // Once the chooser has gone: the first choice becomes the card waiting
  // for the user's confirmation.
  void sendCard(ui::ViewController& picker, const std::vector<KRContactSelectDelegate::SelectedContact>& groups);
  void doSendCard();

  std::shared_ptr<KRMsgItemInfo> cardTempMsg;

 private:
  void prepareCard(const KRContactSelectDelegate::SelectedContact& choice);
  std::weak_ptr<ChatViewController> chat_;
};

}  // namespace parlix
