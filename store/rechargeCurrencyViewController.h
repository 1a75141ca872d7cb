#pragma once
// The recharge result page, pushed by the currency page after every purchase
// the service has credited: the amount bought, the balance the service now
// reports, a button to buy more and, when the currency page was opened from
// a chat, one back to that chat. Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix::ui {
class Button;
class Label;
}  // namespace parlix::ui

namespace parlix {

class rechargeCurrencyViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "充值";
  static constexpr std::string_view kDone = "充值成功";
  static constexpr std::string_view kBalanceTitle = "当前余额";
  static constexpr std::string_view kAmountFormat = "%@ Fenro币";
  static constexpr std::string_view kBalanceFormat = "%d Fenro币";
  static constexpr std::string_view kRechargeTitle = "继续充值";
  static constexpr std::string_view kBackToChat = "返回聊天";
  static constexpr std::string_view kBackToGroupChat = "返回群聊";
  static constexpr std::string_view kRechargePicture = "s_new_green_action";
  static constexpr std::string_view kJumpPicture = "s_new_gray_action";

  static std::shared_ptr<rechargeCurrencyViewController> make();
  std::string className() const override { return "rechargeCurrencyViewController"; }

  std::string currency;
  bool bFromChat = false;
  bool bGroupChat = false;

  std::shared_ptr<ui::Label> currencyLabel;
  std::shared_ptr<ui::Label> acountLabel;
  std::shared_ptr<ui::Button> rechargeBtn;
  std::shared_ptr<ui::Button> jumpBtn;

  void rechargeAction(ui::Control* sender);
  void backChatAction(ui::Control* sender);
  void getMyCurrency();

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

 private:
  rechargeCurrencyViewController() = default;
  void buildViews();
};

}  // namespace parlix
