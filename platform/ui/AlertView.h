#pragma once
// A modal alert: title, message, buttons and optional text fields, shown in
// a window at alert level until a button (or code) dismisses it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertLevelWindow.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class AlertView;
class Button;
class Label;
class TextField;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void clickedButtonAtIndex(AlertView& alert, int index) {}
  virtual void willPresentAlertView(AlertView& alert) {}
  virtual void didPresentAlertView(AlertView& alert) {}
  virtual void willDismissWithButtonIndex(AlertView& alert, int index) {}
  virtual void didDismissWithButtonIndex(AlertView& alert, int index) {}
  virtual void alertViewCancel(AlertView& alert) {}
  // Asked when shown and whenever a text field changes.
  virtual bool shouldEnableFirstOtherButton(AlertView& alert) { return true; }
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertView : public View {
 public:
  using Handler = std::function<void(AlertView& alert, int buttonIndex)>;

  AlertView();
  AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
            std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
  ~AlertView() override;
  static std::shared_ptr<AlertView> make(std::string title, std::string message, std::string cancelButtonTitle,
                                         std::vector<std::string> otherButtonTitles = {},
                                         std::weak_ptr<AlertViewDelegate> delegate = {});
  std::string className() const override { return "AlertView"; }

  static constexpr double kDismissDuration = 0.2;
  static constexpr double kWidth = 270;

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::string& message() const { return message_; }
  void setMessage(std::string m) { message_ = std::move(m); }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
  // The block form: called with the clicked (or dismissing) button index.
  void setHandler(Handler h) { handler_ = std::move(h); }
  void showWithHandler(Handler h) {
    handler_ = std::move(h);
    show();
  }

  int addButtonWithTitle(std::string title);
  std::string buttonTitleAtIndex(int index) const;
  int numberOfButtons() const { return int(buttonTitles_.size()); }
  int cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int i) { cancelIndex_ = i; }
  // The first button that is not the cancel button, or -1.
  int firstOtherButtonIndex() const;
  // The button subview for an index, once shown.
  std::shared_ptr<Button> buttonAtIndex(int index) const;

  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle s);
  // 0 is the login or the only field, 1 the password; null when out of range.
  std::shared_ptr<TextField> textFieldAtIndex(int index) const;

  void show();
  bool isVisible() const { return presentation_.isVisible(); }
  // Dismisses without a click (no clickedButtonAtIndex).
  void dismissWithClickedButtonIndex(int index, bool animated);
  // What a tap on a button does: click, then dismiss.
  void clickButton(int index);
  // Takes every shown one off the screen without telling delegates or
  // handlers (application purge between tests).
  static void removeAllSilently();
  // Alerts shown and not yet dismissed, oldest first.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

  void layoutSubviews() override;

 private:
  void build();
  void updateFirstOtherButton();
  std::string title_, message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  Handler handler_;
  std::vector<std::string> buttonTitles_;
  int cancelIndex_ = -1;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<std::shared_ptr<TextField>> fields_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<Label> titleLabel_, messageLabel_;
  AlertLevelWindow presentation_;
  std::vector<uint64_t> observations_;
};

using AlertViewPtr = std::shared_ptr<AlertView>;

}  // namespace parlix::ui
