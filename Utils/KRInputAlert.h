#pragma once
// A system alert with one text field, preset per use (input types below),
// with a limit in Chinese-character units, an optional paste menu, and a
// delegate that hears the trimmed text on "提交" or NO on "取消".
//
// Types: 0 joining a public group (the message tells how many groups the
// user may join and has joined), 1 a link, 2 a join-request note, 3 an
// e-mail address, 4 and above an add-friend message. Types 1 and 3 have no
// limit; the others take theirs from the global configuration ("limits").
//
// The caller holds the object while the alert shows. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"

namespace parlix {

class KRInputAlert;

class KRInputAlertDelegate {
 public:
  virtual ~KRInputAlertDelegate() = default;
  // submitted: "提交" with the trimmed text; otherwise NO and no text.
  virtual void inputAlert(KRInputAlert& alert, bool clickedButton, const std::optional<std::string>& inputText) = 0;
};

class KRInputAlert : public ui::AlertViewDelegate,
                     public ui::TextFieldDelegate,
                     public std::enable_shared_from_this<KRInputAlert> {
 public:
  static constexpr std::string_view kDefaultAddMessage = "亲，我也来玩Fenro了，加我加我。";
  static constexpr int kDefaultLimit = 20;
  static constexpr std::string_view kLimitNoticeFormat = "最多输入%d个字符";
  static constexpr std::string_view kJoinGroupMessageFormat = "你最多可加入%d个群组，已加入%d个。";
  static constexpr std::string_view kLinkPlaceholder = "请粘贴或输入链接地址";
  static constexpr std::string_view kEmailPlaceholder = "请输入邮箱地址";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kSubmitTitle = "提交";
  // The paste menu shows this long after the alert.
  static constexpr double kPasteMenuDelay = 0.1;
  // The signed-in user's level with the larger group allowance.
  static constexpr int kVipLevel = 5;

  enum InputType { kJoinPublicGroup = 0, kLink = 1, kJoinRequestNote = 2, kEmail = 3, kAddFriend = 4 };

  // How many plain public groups the user has joined. Installed by the layer
  // that owns the joined groups; 0 until then.
  using GroupCountProvider = std::function<int()>;
  static void setNormalPublicGroupsProvider(GroupCountProvider provider);
  static int getNormalPublicGroups();

  static std::shared_ptr<KRInputAlert> initAlertWith(std::string title, int type,
                                                     std::weak_ptr<KRInputAlertDelegate> delegate);
  // The add-friend form; an empty message becomes the default add message.
  static std::shared_ptr<KRInputAlert> initAlertWith(std::string title, std::string message,
                                                     std::weak_ptr<KRInputAlertDelegate> delegate);
  ~KRInputAlert() override;

  void show() { show(false); }
  // With offerPaste, the edit menu offers Paste at the field 0.1 s later
  // when the pasteboard holds text.
  void show(bool offerPaste);
  // Goes away as if cancelled, unanimated, without telling the delegate.
  void hide();
  int alertType() const { return inputType_; }

  std::shared_ptr<ui::AlertView> alert() const { return alert_; }
  std::shared_ptr<ui::TextField> inputTextField() const { return inputTextField_; }
  const std::string& defaultAddMessage() const { return defaultAddMessage_; }
  const std::string& defaultPlaceholder() const { return defaultPlaceholder_; }
  int maxAddMessageLenght() const { return maxAddMessageLenght_; }
  int maxAddGroupCount() const { return maxAddGroupCount_; }
  std::weak_ptr<KRInputAlertDelegate> delegate;

  // ---- Alert and field ----
  void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
  bool shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                     const std::string& replacement) override;

 private:
  KRInputAlert() = default;
  void initGlobalConfigureOfAddFriendLimit();
  void build(const std::string& title, const std::string& message);
  void textDidChange();
  void showLimitNotice();
  void stopObservingText();
  bool hasLimit() const { return maxAddMessageLenght_ > 0; }

  std::shared_ptr<ui::AlertView> alert_;
  std::shared_ptr<ui::TextField> inputTextField_;
  std::string defaultAddMessage_;
  std::string defaultPlaceholder_;
  int maxAddMessageLenght_ = -1;
  int maxAddGroupCount_ = 0;
  bool isInFieldDelegate_ = false;
  int inputType_ = 0;
  uint64_t textObservation_ = 0;
};

}  // namespace parlix
