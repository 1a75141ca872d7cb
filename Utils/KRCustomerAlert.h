#pragma once
// The application's own alert panel, made from the interface file
// "KRCustomerAlert" (full panel first, simple panel second) and shown alone
// in a window at alert level over a dimmed screen.
//
// The full panel: a title, a message, an optional multi-line input with a
// budget in Chinese-character units and a live remaining count, an optional
// radio button, and two buttons whose answers go to the confirm block.
// Cancel calls the confirm block with NO and no text; the cancel block is
// kept but never called (callers put their cancel handling into the confirm
// block and rely on that).
//
// The simple panel has one button that dismisses it and tells the delegate.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class Button;
class ImageView;
class Label;
class Window;
}  // namespace ui

class KRCustomerAlert;

// Optional.
class KRCustomerAlertDelegate {
 public:
  virtual ~KRCustomerAlertDelegate() = default;
  virtual void customerAlertClickAt(ui::View* sender) {}
};

class KRCustomerAlert : public ui::View, public ui::TextViewDelegate {
 public:
  static constexpr std::string_view kInterfaceName = "KRCustomerAlert";
  static constexpr std::string_view kInputBackgroundImage = "1.6_feedPublic_input.png";
  static constexpr std::string_view kCancelBackgroundImage = "1.6.0_friendsQuan_message_bg_btn.png";
  static constexpr std::string_view kConfirmBackgroundImage = "s_new_green_action";
  static constexpr std::string_view kRadioOnImage = "s_n_rubmeal_radio_hover@2x.png";
  static constexpr std::string_view kRadioOffImage = "s_n_rubmeal_radio_nomal@2x.png";
  // Space between the panel and the keyboard.
  static constexpr double kKeyboardGap = 11;

  // YES for the confirm button with the trimmed input; NO and no text for cancel.
  using ConfirmBlock = std::function<void(bool confirmed, const std::optional<std::string>& text)>;
  using CancelBlock = std::function<void()>;
  // The ticked state from before the tap.
  using RadioBlock = std::function<void(bool wasChecked)>;

  struct Options {
    std::string title;
    std::string message;
    bool isNeedInput = false;
    int maxInputCount = 0;
    bool isRadioBtn = false;
    std::string placeLabelTitle;
    std::string cancelButtonTitle;
    CancelBlock cancelBlock;
    std::string confirmButtonTitle;
    ConfirmBlock confirmBlock;
    RadioBlock radioBlock;
  };

  // The full panel, configured; null when the interface file has none.
  static std::shared_ptr<KRCustomerAlert> make(const Options& options);
  static std::shared_ptr<KRCustomerAlert> make(std::string title, std::string message, bool isNeedInput,
                                               int maxInputCount, bool isRadioBtn, std::string placeLabelTitle,
                                               std::string cancelButtonTitle, CancelBlock cancelBlock,
                                               std::string confirmButtonTitle, ConfirmBlock confirmBlock,
                                               RadioBlock radioBlock);
  static std::shared_ptr<KRCustomerAlert> make(std::string title, std::string message, bool isNeedInput,
                                               int maxInputCount, std::string placeLabelTitle,
                                               std::string cancelButtonTitle, CancelBlock cancelBlock,
                                               std::string confirmButtonTitle, ConfirmBlock confirmBlock);
  static std::shared_ptr<KRCustomerAlert> make(std::string title, std::string message, bool isNeedInput,
                                               int maxInputCount, std::string placeLabelTitle,
                                               std::string cancelButtonTitle, CancelBlock cancelBlock);
  // The simple panel (the file's second view): corner radius 4, its button
  // stretched green and wired to dismiss().
  static std::shared_ptr<KRCustomerAlert> makeSimple();
  static void registerInterface();

  KRCustomerAlert();
  explicit KRCustomerAlert(const ui::Rect& frame);
  ~KRCustomerAlert() override;
  std::string className() const override { return "KRCustomerAlert"; }

  // ---- Outlets ----
  std::shared_ptr<ui::Button> cancelBtn;  // the simple panel's button
  std::shared_ptr<ui::View> bottomView;
  std::shared_ptr<ui::View> textViewContainer;
  std::shared_ptr<ui::TextView> textview;
  std::shared_ptr<ui::Button> cancleButton;
  std::shared_ptr<ui::Button> confirmButton;
  std::weak_ptr<ui::Button> radioButton;
  std::weak_ptr<ui::ImageView> inputBgView;
  std::shared_ptr<ui::Label> placeLabel;
  std::shared_ptr<ui::Label> remainNumLabel;

  std::weak_ptr<KRCustomerAlertDelegate> alertDelg;

  int maxTextCount() const { return maxTextCount_; }
  int remainTextNum() const { return remainTextNum_; }
  bool bShowRadio() const { return bShowRadio_; }
  bool bShowInput() const { return bShowInput_; }
  bool bCheckRadio() const { return bCheckRadio_; }
  std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ui::Label> messageLabel() const { return messageLabel_; }
  std::shared_ptr<ui::Window> showWindow() const { return showWindow_; }

  // Shows the panel centred in its own window and makes that window key.
  void show();
  // The same, popping in through these scales, a third of the time each;
  // `owner` is the screen's view the panel is added to first.
  static constexpr double kPopInScales[] = {0.1, 1.2, 0.9, 1.0};
  static constexpr double kPopInSeconds = 0.6;
  void showPoppingIn(const std::shared_ptr<ui::View>& owner);
  // Gives the key back to the window that had it and takes the panel away.
  void dismissWindow();
  // The same, telling the delegate first.
  void dismiss(ui::View* sender);

  // ---- Actions ----
  void cancleAction(ui::View* sender);
  void confirmAction(ui::View* sender);
  void radioAction(ui::View* sender);

  // ---- Input ----
  bool shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range, const std::string& replacement) override;
  void textViewDidChange(ui::TextView& tv) override;

 private:
  void setOperateView(const Options& options);
  // Back to the previous key window, the panel out of its own.
  void closeWindow();
  std::shared_ptr<ui::Label> addMessageLabel(double y);
  void keyboardWillShow(const nlohmann::json& userInfo);
  void keyboardWillHide(const nlohmann::json& userInfo);
  void observeKeyboard();

  int maxTextCount_ = 0;
  int remainTextNum_ = 0;
  ConfirmBlock confirmBlock_;
  CancelBlock cancelBlock_;
  RadioBlock radioBlock_;
  std::shared_ptr<ui::Window> oldWindow_;
  std::shared_ptr<ui::Window> showWindow_;
  bool bShowRadio_ = false;
  bool bShowInput_ = false;
  bool bCheckRadio_ = false;
  std::string cancelTitle_, confirmTitle_, alertTitle_, alertMessage_, placeTitle_;
  std::shared_ptr<ui::Label> titleLabel_, messageLabel_;
  std::vector<uint64_t> keyboardObservations_;
};

}  // namespace parlix
