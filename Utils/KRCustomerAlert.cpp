#include "Utils/KRCustomerAlert.h"

#include <iterator>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/KRInterfaceObjects.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace kr_customer_alert {

constexpr double kPanelWidth = 280;
constexpr ui::Color kPlaceholderGrey = ui::Color::rgba(0.702, 0.702, 0.702);

template <class Action>
void wire(const std::shared_ptr<ui::Button>& button, const std::weak_ptr<KRCustomerAlert>& weak, Action action) {
  button->addAction(
      [weak, action](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) ((*self).*action)(&sender);
      },
      ui::ControlEvent::TouchUpInside);
}

std::shared_ptr<KRCustomerAlert> buildFullPanel() {
  auto panel = std::make_shared<KRCustomerAlert>(ui::Rect(0, 0, kPanelWidth, 200));
  std::weak_ptr<KRCustomerAlert> weak = panel;

  auto container = std::make_shared<ui::View>(ui::Rect(15, 0, kPanelWidth - 30, 96));
  auto inputBg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kPanelWidth - 30, 72));
  container->addSubview(inputBg);
  auto text = std::make_shared<ui::TextView>(ui::Rect(4, 4, kPanelWidth - 38, 64));
  text->setFont(ui::Font::systemFont(15));
  text->setBackgroundColor(ui::Color::clear());
  text->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(panel));
  container->addSubview(text);
  auto place = std::make_shared<ui::Label>(ui::Rect(12, 11, kPanelWidth - 60, 20));
  place->setFont(ui::Font::systemFont(15));
  place->setUserInteractionEnabled(false);
  container->addSubview(place);
  auto radio = std::make_shared<ui::Button>(ui::Rect(0, 74, 22, 22));
  radio->setBackgroundImage(ui::Image::named(KRCustomerAlert::kRadioOffImage));
  radio->setHidden(true);
  wire(radio, weak, &KRCustomerAlert::radioAction);
  container->addSubview(radio);
  auto remain = std::make_shared<ui::Label>(ui::Rect(kPanelWidth - 30 - 60, 76, 60, 18));
  remain->setFont(ui::Font::systemFont(13));
  remain->setTextColor(ui::Color::gray());
  remain->setTextAlignment(ui::TextAlignment::Right);
  remain->setHidden(true);
  container->addSubview(remain);

  auto bottom = std::make_shared<ui::View>(ui::Rect(0, 0, kPanelWidth, 60));
  auto cancel = std::make_shared<ui::Button>(ui::Rect(15, 8, 120, 40));
  cancel->setTitleColor(ui::Color::darkGray());
  wire(cancel, weak, &KRCustomerAlert::cancleAction);
  bottom->addSubview(cancel);
  auto confirm = std::make_shared<ui::Button>(ui::Rect(145, 8, 120, 40));
  confirm->setTitleColor(ui::Color::whiteColor());
  wire(confirm, weak, &KRCustomerAlert::confirmAction);
  bottom->addSubview(confirm);

  panel->textViewContainer = container;
  panel->inputBgView = inputBg;
  panel->textview = text;
  panel->placeLabel = place;
  panel->radioButton = radio;
  panel->remainNumLabel = remain;
  panel->bottomView = bottom;
  panel->cancleButton = cancel;
  panel->confirmButton = confirm;
  // The radio button is only held weakly: the container keeps it.
  return panel;
}

std::shared_ptr<KRCustomerAlert> buildSimplePanel() {
  auto panel = std::make_shared<KRCustomerAlert>(ui::Rect(0, 0, 260, 140));
  auto text = std::make_shared<ui::Label>(ui::Rect(20, 20, 220, 44));
  text->setText("感谢你的反馈");
  text->setFont(ui::Font::systemFont(16));
  text->setTextAlignment(ui::TextAlignment::Center);
  text->setNumberOfLines(0);
  panel->addSubview(text);
  auto button = std::make_shared<ui::Button>(ui::Rect(65, 80, 130, 40));
  button->setTitle("知道了");
  button->setTitleColor(ui::Color::whiteColor());
  std::weak_ptr<KRCustomerAlert> weak = panel;
  wire(button, weak, &KRCustomerAlert::dismiss);
  panel->addSubview(button);
  panel->cancelBtn = button;
  panel->setBackgroundColor(ui::Color::white(0.949));
  return panel;
}

}  // namespace kr_customer_alert

void KRCustomerAlert::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto objects = std::make_shared<KRInterfaceObjects>();
    objects->topLevelViews = {kr_customer_alert::buildFullPanel(), kr_customer_alert::buildSimplePanel()};
    return objects;
  });
}

KRCustomerAlert::KRCustomerAlert() = default;

KRCustomerAlert::KRCustomerAlert(const ui::Rect& frame) : ui::View(frame) {}

KRCustomerAlert::~KRCustomerAlert() {
  for (auto token : keyboardObservations_) base::NotificationCenter::defaultCenter().removeObserver(token);
}

std::shared_ptr<KRCustomerAlert> KRCustomerAlert::make(const Options& options) {
  registerInterface();
  auto panel = loadTopLevelView<KRCustomerAlert>(kInterfaceName, 0);
  if (!panel) return nullptr;
  panel->setOperateView(options);
  return panel;
}

std::shared_ptr<KRCustomerAlert> KRCustomerAlert::make(std::string title, std::string message, bool isNeedInput,
                                                       int maxInputCount, bool isRadioBtn,
                                                       std::string placeLabelTitle, std::string cancelButtonTitle,
                                                       CancelBlock cancelBlock, std::string confirmButtonTitle,
                                                       ConfirmBlock confirmBlock, RadioBlock radioBlock) {
  Options o;
  o.title = std::move(title);
  o.message = std::move(message);
  o.isNeedInput = isNeedInput;
  o.maxInputCount = maxInputCount;
  o.isRadioBtn = isRadioBtn;
  o.placeLabelTitle = std::move(placeLabelTitle);
  o.cancelButtonTitle = std::move(cancelButtonTitle);
  o.cancelBlock = std::move(cancelBlock);
  o.confirmButtonTitle = std::move(confirmButtonTitle);
  o.confirmBlock = std::move(confirmBlock);
  o.radioBlock = std::move(radioBlock);
  return make(o);
}

std::shared_ptr<KRCustomerAlert> KRCustomerAlert::make(std::string title, std::string message, bool isNeedInput,
                                                       int maxInputCount, std::string placeLabelTitle,
                                                       std::string cancelButtonTitle, CancelBlock cancelBlock,
                                                       std::string confirmButtonTitle, ConfirmBlock confirmBlock) {
  return make(std::move(title), std::move(message), isNeedInput, maxInputCount, false, std::move(placeLabelTitle),
              std::move(cancelButtonTitle), std::move(cancelBlock), std::move(confirmButtonTitle),
              std::move(confirmBlock), nullptr);
}

std::shared_ptr<KRCustomerAlert> KRCustomerAlert::make(std::string title, std::string message, bool isNeedInput,
                                                       int maxInputCount, std::string placeLabelTitle,
                                                       std::string cancelButtonTitle, CancelBlock cancelBlock) {
  return make(std::move(title), std::move(message), isNeedInput, maxInputCount, false, std::move(placeLabelTitle),
              std::move(cancelButtonTitle), std::move(cancelBlock), "", nullptr, nullptr);
}

std::shared_ptr<KRCustomerAlert> KRCustomerAlert::makeSimple() {
  registerInterface();
  auto panel = loadTopLevelView<KRCustomerAlert>(kInterfaceName, 1);
  if (!panel) return nullptr;
  panel->layer().cornerRadius = 4;
  if (panel->cancelBtn) {
    panel->cancelBtn->setBackgroundImage(ui::Image::named(kConfirmBackgroundImage)->stretchableImage(37, 19));
  }
  return panel;
}

std::shared_ptr<ui::Label> KRCustomerAlert::addMessageLabel(double y) {
  double w = frame().width();
  ui::Font font = ui::Font::systemFont(15);
  ui::Size size = ui::TextLayout::sizeWithFont(alertMessage_, font, {w - 40, ui::kTextUnconstrained},
                                               ui::LineBreakMode::WordWrap);
  auto label = std::make_shared<ui::Label>(ui::Rect(20, y + 2, w - 40, size.height));
  label->setText(alertMessage_);
  label->setFont(font);
  label->setNumberOfLines(0);
  label->setLineBreakMode(ui::LineBreakMode::WordWrap);
  label->setTextColor(ui::Color::darkGray());
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clear());
  addSubview(label);
  return label;
}

void KRCustomerAlert::setOperateView(const Options& o) {
  // 1. What was given.
  confirmBlock_ = o.confirmBlock;
  cancelBlock_ = o.cancelBlock;
  radioBlock_ = o.radioBlock;
  bShowInput_ = o.isNeedInput;
  bShowRadio_ = o.isRadioBtn;
  if (!o.cancelButtonTitle.empty()) cancelTitle_ = o.cancelButtonTitle;
  if (!o.confirmButtonTitle.empty()) confirmTitle_ = o.confirmButtonTitle;
  if (!o.title.empty()) alertTitle_ = o.title;
  if (!o.placeLabelTitle.empty()) placeTitle_ = o.placeLabelTitle;
  if (!o.message.empty()) alertMessage_ = o.message;
  if (o.maxInputCount > 0) {
    maxTextCount_ = o.maxInputCount;
    remainTextNum_ = maxTextCount_;
    if (remainNumLabel) remainNumLabel->setText(std::to_string(maxTextCount_));
  }

  double w = frame().width();
  double y = 11;
  // 2. Title.
  if (!alertTitle_.empty()) {
    titleLabel_ = std::make_shared<ui::Label>(ui::Rect(33, 11, w - 66, 21));
    titleLabel_->setText(alertTitle_);
    titleLabel_->setFont(ui::Font::boldSystemFont(19));
    titleLabel_->setTextColor(ui::Color::black());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setBackgroundColor(ui::Color::clear());
    addSubview(titleLabel_);
    y = 11 + 21 + 6;
  }
  // 3. With the radio the message stands above the input.
  if (bShowRadio_ && !alertMessage_.empty()) {
    messageLabel_ = addMessageLabel(y);
    y += messageLabel_->frame().height() + 6;
  }
  if (auto radio = radioButton.lock()) radio->setHidden(!bShowRadio_);
  // 4. Input.
  if (bShowInput_ && textViewContainer) {
    ui::Rect c = textViewContainer->frame();
    textViewContainer->setFrame(ui::Rect(c.x(), y, c.width(), c.height()));
    addSubview(textViewContainer);
    if (auto bg = inputBgView.lock()) {
      bg->setImage(ui::Image::named(kInputBackgroundImage)->stretchableImage(30, 22));
    }
    y += c.height();
    if (placeLabel) {
      placeLabel->setHidden(placeTitle_.empty());
      if (!placeTitle_.empty()) {
        placeLabel->setText(placeTitle_);
        placeLabel->setTextColor(kr_customer_alert::kPlaceholderGrey);
      }
    }
    if (remainNumLabel) remainNumLabel->setHidden(maxTextCount_ <= 0);
  } else if (textViewContainer) {
    textViewContainer->removeFromSuperview();
  }
  // 5. Without the radio the message comes below the input.
  if (!bShowRadio_ && !alertMessage_.empty()) {
    messageLabel_ = addMessageLabel(y);
    y += messageLabel_->frame().height() + 6;
  }
  // 6. Buttons.
  if (bottomView) {
    ui::Rect b = bottomView->frame();
    bottomView->setFrame(ui::Rect(b.x(), y, b.width(), b.height()));
    addSubview(bottomView);
    ui::Rect f = frame();
    setFrame(ui::Rect(f.x(), f.y(), f.width(), y + b.height()));
  }
  // 7. Look.
  setBackgroundColor(ui::Color::white(0.949));
  setOpaque(true);
  layer().cornerRadius = 4;
  if (cancleButton) {
    cancleButton->setTitle(cancelTitle_);
    cancleButton->setBackgroundImage(ui::Image::named(kCancelBackgroundImage)->stretchableImage(20, 20));
  }
  if (confirmButton) {
    confirmButton->setTitle(confirmTitle_);
    confirmButton->setBackgroundImage(ui::Image::named(kConfirmBackgroundImage)->stretchableImage(37, 19));
    if (confirmTitle_.empty() && cancleButton) {
      // A one-button panel: the cancel button alone, centred.
      confirmButton->setHidden(true);
      ui::Rect c = cancleButton->frame();
      cancleButton->setFrame(ui::Rect((w - c.width()) / 2, c.y(), c.width(), c.height()));
    }
  }
  // 8. Keyboard.
  observeKeyboard();
}

void KRCustomerAlert::observeKeyboard() {
  if (!keyboardObservations_.empty()) return;
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<KRCustomerAlert> weak = sharedAs<KRCustomerAlert>();
  keyboardObservations_.push_back(center.addObserver(
      this, std::string(ui::kKeyboardWillShowNotification), nullptr, [weak](const base::Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillShow(n.userInfo);
      }));
  keyboardObservations_.push_back(center.addObserver(
      this, std::string(ui::kKeyboardWillHideNotification), nullptr, [weak](const base::Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillHide(n.userInfo);
      }));
}

void KRCustomerAlert::keyboardWillShow(const nlohmann::json& userInfo) {
  if (!showWindow_ || !userInfo.is_object()) return;
  auto it = userInfo.find(std::string(ui::kKeyboardFrameEndUserInfoKey));
  if (it == userInfo.end()) return;
  ui::Rect keyboard = ui::Keyboard::rectFromUserInfo(*it);
  double windowHeight = showWindow_->bounds().height();
  std::weak_ptr<KRCustomerAlert> weak = sharedAs<KRCustomerAlert>();
  ui::View::animate(ui::Keyboard::animationDuration(userInfo), 0, ui::Keyboard::animationCurveOptions(userInfo), [weak, windowHeight, keyboard] {
    auto self = weak.lock();
    if (!self) return;
    ui::Rect f = self->frame();
    self->setFrame(ui::Rect(f.x(), windowHeight - keyboard.height() - f.height() - kKeyboardGap, f.width(),
                            f.height()));
  });
}

void KRCustomerAlert::keyboardWillHide(const nlohmann::json& userInfo) {
  if (!showWindow_) return;
  ui::Rect window = showWindow_->bounds();
  std::weak_ptr<KRCustomerAlert> weak = sharedAs<KRCustomerAlert>();
  ui::View::animate(ui::Keyboard::animationDuration(userInfo), 0, ui::Keyboard::animationCurveOptions(userInfo), [weak, window] {
    auto self = weak.lock();
    if (!self) return;
    ui::Rect f = self->frame();
    self->setFrame(ui::Rect(f.x(), (window.height() - f.height()) / 2, f.width(), f.height()));
  });
}

void KRCustomerAlert::show() {
  oldWindow_ = ui::Application::shared().keyWindow();
  auto window = ui::Window::make(ui::Screen::mainScreen().bounds());
  window->setBackgroundColor(ui::Color::black().withAlpha(0.6));
  window->setWindowLevel(ui::kWindowLevelAlert);
  ui::Rect w = window->bounds();
  ui::Rect f = frame();
  setFrame(ui::Rect((w.width() - f.width()) / 2, (w.height() - f.height()) / 2, f.width(), f.height()));
  window->addSubview(sharedAs<ui::View>());
  showWindow_ = window;
  window->makeKeyAndVisible();
}

namespace {
void popInStep(const std::weak_ptr<ui::View>& weak, size_t step) {
  constexpr size_t kSteps = std::size(KRCustomerAlert::kPopInScales);
  auto view = weak.lock();
  if (!view || step >= kSteps) return;
  const double scale = KRCustomerAlert::kPopInScales[step];
  ui::View::animate(
      KRCustomerAlert::kPopInSeconds / (kSteps - 1), 0, ui::AnimationOption::CurveEaseInOut,
      [view, scale] { view->setTransform(scale == 1 ? ui::Transform::identity() : ui::Transform::scale(scale, scale)); },
      [weak, step](bool) { popInStep(weak, step + 1); });
}
}  // namespace

void KRCustomerAlert::showPoppingIn(const std::shared_ptr<ui::View>& owner) {
  setAlpha(1);
  setTransform(ui::Transform::scale(kPopInScales[0], kPopInScales[0]));
  popInStep(sharedAs<ui::View>(), 1);
  if (owner) owner->addSubview(sharedAs<ui::View>());
  show();
}

void KRCustomerAlert::closeWindow() {
  endEditing(true);
  if (oldWindow_) oldWindow_->makeKeyAndVisible();
  removeFromSuperview();
  oldWindow_.reset();
  if (showWindow_) {
    showWindow_->setHidden(true);
    showWindow_.reset();
  }
}

void KRCustomerAlert::dismissWindow() {
  auto keep = sharedAs<KRCustomerAlert>();
  closeWindow();
  alertDelg.reset();
}

void KRCustomerAlert::dismiss(ui::View*) {
  auto keep = sharedAs<KRCustomerAlert>();
  closeWindow();
  if (auto d = alertDelg.lock()) d->customerAlertClickAt(nullptr);
  alertDelg.reset();
}

void KRCustomerAlert::cancleAction(ui::View*) {
  auto keep = sharedAs<KRCustomerAlert>();
  // The stored cancel block is deliberately not called: callers handle
  // cancelling in the confirm block.
  if (confirmBlock_) confirmBlock_(false, std::nullopt);
  dismissWindow();
}

void KRCustomerAlert::confirmAction(ui::View*) {
  auto keep = sharedAs<KRCustomerAlert>();
  std::string text = textview ? base::text::trim(textview->text()) : std::string();
  if (confirmBlock_) confirmBlock_(true, text);
  dismissWindow();
}

void KRCustomerAlert::radioAction(ui::View*) {
  if (!radioBlock_) return;
  radioBlock_(bCheckRadio_);
  bCheckRadio_ = !bCheckRadio_;
  if (auto radio = radioButton.lock()) {
    radio->setBackgroundImage(ui::Image::named(bCheckRadio_ ? kRadioOnImage : kRadioOffImage));
  }
}

bool KRCustomerAlert::shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range,
                                              const std::string& replacement) {
  if (replacement == "\n") {
    tv.resignFirstResponder();
    return false;
  }
  if (maxTextCount_ > 0 && KRCommonUtils::getHanziTextNum(tv.text() + replacement) > maxTextCount_) {
    if (placeLabel) placeLabel->setHidden(true);
    remainTextNum_ = 0;
    std::string edited = ui::textedit::replace(tv.text(), range, replacement);
    tv.setText(KRCommonUtils::getHanziTextWithText(edited, maxTextCount_));
    textViewDidChange(tv);
    return false;
  }
  return true;
}

void KRCustomerAlert::textViewDidChange(ui::TextView& tv) {
  int64_t count = KRCommonUtils::getHanziTextNum(tv.text());
  if (maxTextCount_ > 0 && count > maxTextCount_) {
    if (!tv.markedTextRange().found()) tv.setText(KRCommonUtils::getHanziTextWithText(tv.text(), maxTextCount_));
    return;
  }
  if (placeLabel && !placeTitle_.empty()) placeLabel->setHidden(!tv.text().empty());
  if (maxTextCount_ > 0) {
    int64_t remain = maxTextCount_ - count;
    remainTextNum_ = remain < 0 ? 0 : int(remain);
    if (remainNumLabel) remainNumLabel->setText(std::to_string(remainTextNum_));
  }
}

}  // namespace parlix
