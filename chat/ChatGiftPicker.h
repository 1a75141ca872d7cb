#pragma once
// What the gift panel of a chat asks of it: another receiver (chosen in the
// group member picker, shared with the conference pick), a currency
// recharge, and closing. The mark that tells a gift receiver pick from a
// conference pick lasts for one pick, however that pick ends. Owned by its
// ChatViewController. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parlix {

class ChatViewController;
class GivingGiftsDelegate;
class GivingGiftsVc;
class KRGroupMemberInfo;

class ChatGiftPicker {
 public:
  static constexpr std::string_view kGiftMark = "gift";
  // The member picker choosing a gift's receiver.
  static constexpr int32_t kReceiverPickSource = 6;

  explicit ChatGiftPicker(ChatViewController& chat);
  ~ChatGiftPicker();
  ChatGiftPicker(const ChatGiftPicker&) = delete;
  ChatGiftPicker& operator=(const ChatGiftPicker&) = delete;

  // What the panel is told to report to.
  std::shared_ptr<GivingGiftsDelegate> panelDelegate() const { return relay_; }

  void toContactSelect();
  void rechargeFenrobi(GivingGiftsVc& panel);
  void leaveGifts();

  bool choosingReceiver() const { return markSelector == kGiftMark; }
  void endReceiverPick() { markSelector.reset(); }
  // The picked member becomes the panel's receiver.
  void receiverChosen(const std::shared_ptr<KRGroupMemberInfo>& member);

  std::optional<std::string> markSelector;

 private:
  ChatViewController& chat_;
  std::shared_ptr<GivingGiftsDelegate> relay_;
};

}  // namespace parlix
