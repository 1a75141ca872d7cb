#pragma once
// The currency page: the user's avatar, name and balance, and the currency
// packages on sale. Tapping a package buys it in the store; the receipt goes
// to the service, and only once the service has credited it does the balance
// grow, the opener hear of it and the result page open. The stored replies
// show first, then the live ones replace them. Going back is refused while a
// purchase or its confirmation is under way. Main thread.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Error.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRUserInfo;
class MyCurrencyViewControllerDelegate;

class MyCurrencyViewController : public KRSuperViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "我的Fenro币";
  static constexpr std::string_view kUnit = "Fenro币";
  static constexpr std::string_view kPackagesTitle = "选择充值金额";
  static constexpr std::string_view kAmountFormat = "%@Fenro币";
  static constexpr std::string_view kFeeFormat = "%@元";
  static constexpr std::string_view kRequesting = "请求中...";
  static constexpr std::string_view kVerifying = "验证中...";
  static constexpr std::string_view kLoadFailed = "加载失败，请检查网络是否连接正常";
  static constexpr std::string_view kReceiptRefused = "收据校验失败";
  static constexpr std::string_view kPlaceholderAvatar = "defaultavatar_110x110";
  static constexpr std::string_view kRowPicture = "2.0_currency_recharge_bg@2x.png";
  static constexpr std::string_view kPressedRowPicture = "2.0_currency_recharge_hover_bg@2x.png";
  // The packages of the service's currency.
  static constexpr int32_t kPaymentType = 1;
  static constexpr int32_t kAvatarSize = 140;
  static constexpr double kLoadFailedSeconds = 1;

  static constexpr double kWidth = 320;
  static constexpr double kHeadHeight = 125;
  static constexpr double kAvatarSide = 60;
  // The avatar's column and the margin after the texts.
  static constexpr double kAvatarColumn = 73;
  static constexpr double kTrailing = 16;
  static constexpr double kNameWidth = 160;

  static std::shared_ptr<MyCurrencyViewController> make();
  std::string className() const override { return "MyCurrencyViewController"; }

  // ---- Set by the opener ----
  // Whose avatar and name the head shows; the balance is always the signed-in account's.
  std::shared_ptr<KRUserInfo> userInfo() const { return userInfo_; }
  void setUserInfo(std::shared_ptr<KRUserInfo> user) { userInfo_ = std::move(user); }
  bool bFromChat = false;
  bool bGroupChat = false;
  std::weak_ptr<MyCurrencyViewControllerDelegate> delegate;

  // ---- State ----
  nlohmann::json currencyArray = nlohmann::json::array();
  // The service's own list has replaced the saved one (its reload drops a
  // touch still down on a row).
  bool livePackagesShown = false;
  std::atomic<bool> bPurchasing{false};
  std::atomic<bool> bPressed{false};
  int pressIndex = -1;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  // ---- Views ----
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Label> usernameLabel;
  std::shared_ptr<ui::Label> currencyLabel;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> unitLabel;
  std::shared_ptr<ui::ImageView> ownerHeadImageView;
  std::shared_ptr<ui::View> headContainView;
  std::shared_ptr<ui::Button> avatarButton;

  // Buys one package; the price is not used. Nothing without a price id.
  void applyAndPurchase(int amount, int price, const std::optional<std::string>& priceId);
  void ownerHeadAction(ui::Control* sender);
  void backAction(ui::Control* sender) override;

  void getCacheMyCurrency();
  void getCacheProductfees();
  void getMyCurrency();
  void getProductfees();
  void reLayoutHeadView();
  // An indeterminate HUD without text over `view` (the text is not shown).
  void showProcessHud(std::string_view text, const ui::ViewPtr& view);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  MyCurrencyViewController() = default;
  void buildViews();
  void showBalance(const nlohmann::json& reply);
  void setPackages(const nlohmann::json& reply);
  void purchaseAnswered(int amount, const std::string& priceId, bool success, const std::optional<base::Error>& error);
  void receiptAnswered(int amount, const std::string& priceId, const std::optional<nlohmann::json>& reply);
  void purchaseEnded();
  void hideHud();

  std::shared_ptr<KRUserInfo> userInfo_;
};

}  // namespace parlix
