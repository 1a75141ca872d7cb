#pragma once
// Asks for one short line in a system alert ("取消" / "发送") and hands the
// trimmed text, or the cancellation, to a callback: a friend-verification
// request or a greeting typed on a profile, or a reply to greetings.
//
// The text is limited in Chinese-character units (KRCommonUtils::getHanziTextNum):
// half the configuration's "limits" → <entry> → "max", else 20. Reaching the
// limit, by typing, pasting or a finished composition, shows "最多输入%d个字符"
// and cuts the text to the limit.
//
// A plain object, not a view: the caller keeps it while the alert shows and
// may drop it from inside the callback. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace base {
struct Notification;
}

class KRGreetAlertView : public ui::AlertViewDelegate,
                         public ui::TextFieldDelegate,
                         public std::enable_shared_from_this<KRGreetAlertView> {
 public:
  // Kinds; any other value behaves as kVerifyRequest.
  enum Type { kVerifyRequest = 0, kReply = 1, kGreeting = 2 };

  static constexpr int kDefaultLimit = 20;
  static constexpr std::string_view kVerifyTitle = "验证申请";
  static constexpr std::string_view kReplyTitle = "回复";
  static constexpr std::string_view kGreetingTitle = "打个招呼";
  static constexpr std::string_view kMessageLimitEntry = "add_friend_message";
  static constexpr std::string_view kReplyLimitEntry = "add_friend_reply";
  static constexpr std::string_view kLimitNoticeFormat = "最多输入%d个字符";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kSendTitle = "发送";
  static constexpr double kFieldFontSize = 15;

  // Cancel gives (nullopt, true); send gives (the trimmed text, false), an
  // empty text included (kept to the limit when a composition was still
  // open). Called once per button tap, never by hide().
  using CallBack = std::function<void(const std::optional<std::string>& text, bool cancelled)>;

  // A missing title takes the kind's default; the message may be missing.
  static std::shared_ptr<KRGreetAlertView> initWithType(int type, std::optional<std::string> title,
                                                        std::optional<std::string> message, CallBack block);
  static std::shared_ptr<KRGreetAlertView> initWithType(int type, std::optional<std::string> message,
                                                        CallBack block);
  static std::shared_ptr<KRGreetAlertView> initWithType(int type, CallBack block);
  ~KRGreetAlertView() override;
  KRGreetAlertView(const KRGreetAlertView&) = delete;
  KRGreetAlertView& operator=(const KRGreetAlertView&) = delete;

  // The limit of a kind under a global configuration: "max" ÷ 2 of the
  // kind's entry, rounding toward zero ("max" a number or a text that is a
  // whole number); 20 without such a "max" or when that leaves less than one
  // unit (nothing could be typed otherwise).
  static int limitForType(int type, const nlohmann::json& config);

  // Builds and shows the alert; an alert shown before is taken away first
  // (without its callback) and its text is lost.
  void show();
  // Closes the alert without calling the callback.
  void hide();

  int type() const { return type_; }
  const std::string& title() const { return title_; }
  const std::optional<std::string>& message() const { return message_; }
  int maxAddMessageLenght() const { return maxAddMessageLenght_; }
  const std::shared_ptr<ui::AlertView>& alertView() const { return alertView_; }
  const std::shared_ptr<ui::TextField>& textFiled() const { return textFiled_; }
  // Whether a change the field delegate allowed is waiting for its change
  // notification (which then is not checked again).
  bool isInFieldDelegate() const { return handedOffText_.has_value(); }
  CallBack callBackBlock;

  // ---- Alert and field ----
  void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
  bool shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                     const std::string& replacement) override;
  bool textFieldShouldEndEditing(ui::TextField&) override { return true; }
  // The text-change notification (system 7 and later): checks text that came
  // without the delegate's check, such as a finished composition.
  void addPersonTextFieldDidChange(const base::Notification& notification);
  void showMaxInputLenghtNotice();

 private:
  KRGreetAlertView() = default;
  void stopObservingText();
  // Stops observing, detaches from the alert and its field and drops both.
  void dropAlert();
  bool reachesLimit(const std::string& text) const;

  int type_ = kVerifyRequest;
  std::string title_;
  std::optional<std::string> message_;
  int maxAddMessageLenght_ = kDefaultLimit;
  std::shared_ptr<ui::AlertView> alertView_;
  std::shared_ptr<ui::TextField> textFiled_;
  // The text an allowed change leads to; its notification is skipped once.
  std::optional<std::string> handedOffText_;
  uint64_t textObservation_ = 0;
};

}  // namespace parlix
