/*
 * Builds its labels and buttons once, when the view loads, then asks the engine for the account
 * balance and fills the two amount labels when the reply comes. The creator sets the chat flags
 * before the view loads, because they are read only while the buttons are built; the bought amount
 * is read later, in the reply handler. Button actions and the reply handler hold the page weakly,
 * so neither keeps it alive. Both buttons leave by popping the navigation stack.
 */
#include "store/rechargeCurrencyViewController.h"

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace recharge_currency_view_controller {

std::shared_ptr<ui::Label> centredLabel(const ui::Rect& frame, const ui::Font& font, const ui::Color& color) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(font);
  l->setTextColor(color);
  l->setTextAlignment(ui::TextAlignment::Center);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

std::shared_ptr<ui::Button> actionButton(const ui::Rect& frame, std::string_view picture, std::string_view title,
                                         const ui::Color& titleColor) {
  auto button = std::make_shared<ui::Button>(frame);
  // Made stretchable because the buttons' width follows the view's.
  button->setBackgroundImage(ui::Image::named(picture)->stretchableImage(5, 5));
  button->setTitle(std::string(title));
  button->setTitleColor(titleColor);
  button->setFont(ui::Font::systemFont(16));
  return button;
}

}  // namespace recharge_currency_view_controller

namespace rcv = recharge_currency_view_controller;

// The constructor is private, so std::make_shared could not reach it; new works inside this
// member.
std::shared_ptr<rechargeCurrencyViewController> rechargeCurrencyViewController::make() {
  return std::shared_ptr<rechargeCurrencyViewController>(new rechargeCurrencyViewController());
}

void rechargeCurrencyViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void rechargeCurrencyViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // The views come first: the reply handler writes to both labels without checking that they
  // exist.
  buildViews();
  getMyCurrency();
}

void rechargeCurrencyViewController::buildViews() {
  // The page owns its buttons and they own their actions, so a strong pointer captured there would
  // form a cycle and the page would never be freed.
  std::weak_ptr<rechargeCurrencyViewController> weak = sharedAs<rechargeCurrencyViewController>();
  auto root = view();
  root->setBackgroundColor(ui::Color::hex(0xF4F4F4));
  const double width = root->bounds().width();
  // Offsets count from the bar's lower edge, or from 0 without a bar. With a bar ending at 64, the
  // first button spans 259 to 301 and the second starts at 315.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;

  auto done = rcv::centredLabel(ui::Rect(0, top + 30, width, 24), ui::Font::systemFont(16), ui::Color::hex(0x333333));
  done->setText(std::string(kDone));
  root->addSubview(done);
  currencyLabel =
      rcv::centredLabel(ui::Rect(0, top + 60, width, 40), ui::Font::boldSystemFont(30), ui::Color::hex(0xFF9500));
  root->addSubview(currencyLabel);
  auto balanceTitle =
      rcv::centredLabel(ui::Rect(0, top + 118, width, 20), ui::Font::systemFont(13), ui::Color::hex(0x8E8E93));
  balanceTitle->setText(std::string(kBalanceTitle));
  root->addSubview(balanceTitle);
  acountLabel = rcv::centredLabel(ui::Rect(0, top + 140, width, 24), ui::Font::systemFont(17), ui::Color::hex(0x333333));
  root->addSubview(acountLabel);

  // Turns a member function into a button action. The locked pointer lasts through the call, so
  // the page survives an action that pops it.
  auto tap = [weak](void (rechargeCurrencyViewController::*action)(ui::Control*)) {
    return [weak, action](ui::Control& sender, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) ((*s).*action)(&sender);
    };
  };
  rechargeBtn = rcv::actionButton(ui::Rect(20, top + 195, width - 40, 42), kRechargePicture, kRechargeTitle,
                                  ui::Color::whiteColor());
  rechargeBtn->addAction(tap(&rechargeCurrencyViewController::rechargeAction), ui::ControlEvent::TouchUpInside);
  root->addSubview(rechargeBtn);
  jumpBtn = rcv::actionButton(ui::Rect(20, top + 251, width - 40, 42), kJumpPicture,
                              bGroupChat ? kBackToGroupChat : kBackToChat, ui::Color::whiteColor());
  jumpBtn->addAction(tap(&rechargeCurrencyViewController::backChatAction), ui::ControlEvent::TouchUpInside);
  jumpBtn->setHidden(!bFromChat);
  root->addSubview(jumpBtn);
}

void rechargeCurrencyViewController::getMyCurrency() {
  auto& engine = KorvaleEngine::shareInstance();
  std::weak_ptr<rechargeCurrencyViewController> weak = sharedAs<rechargeCurrencyViewController>();
  sendEngineRequest(
      engine,
      [weak](const KREngineReply& reply) {
        // The page may be gone before the reply comes; then nothing is shown, not even an error.
        auto self = weak.lock();
        if (!self) return;
        // A failed request shows only the alert: both labels stay unset, the bought amount
        // included.
        if (auto failure = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showAlertWithMsg(*failure);
          return;
        }
        const nlohmann::json result = base::json::dictForKey(*reply, "result");
        const nlohmann::json* balance = base::json::find(result, "balance");
        // A missing or null balance becomes empty text, which strtol reads as 0; the text "12.75"
        // would give 12.
        const std::string text = balance && !balance->is_null() ? base::json::toString(*balance) : "";
        const int amount = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
        std::string shown(kAmountFormat);
        // The format must keep its two-character placeholder: without it find returns npos and
        // replace throws. A currency of "100" gives "100 Fenro币".
        shown.replace(shown.find("%@"), 2, self->currency);
        self->currencyLabel->setText(shown);
        std::string account(kBalanceFormat);
        account.replace(account.find("%d"), 2, std::to_string(amount));
        self->acountLabel->setText(account);
      },
      [&](int32_t tag, base::Error*) { return engine.getMyAccountWith(tag); }, "currency balance");
}

void rechargeCurrencyViewController::rechargeAction(ui::Control*) {
  if (auto nav = navigationController()) nav->popViewController(true);
}

// The chat lies under the currency page and this page. Opened without one
// (a stack of fewer than three), the way back is the root.
void rechargeCurrencyViewController::backChatAction(ui::Control*) {
  auto nav = navigationController();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  if (stack.size() < 3) {
    nav->popToRootViewController(true);
    return;
  }
  // With four pages, index 4 - 3 = 1 is the page two below this one. The size check above also
  // keeps the unsigned subtraction from wrapping.
  nav->popToViewController(stack[stack.size() - 3], true);
}

}  // namespace parlix
