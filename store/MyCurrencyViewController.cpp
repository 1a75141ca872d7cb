/*
 * Shows a user's head and the currency packages, and carries a purchase from the tap to the
 * credited balance. Loading fills the balance label and currencyArray, first from stored replies
 * and then from live ones, and the table draws its rows from that array. A tap marks the row and
 * runs applyAndPurchase, purchaseAnswered and receiptAnswered in turn; the ways out of that chain
 * pass through purchaseEnded, which makes leaving possible again. Replies hold the page weakly, so
 * one that arrives after the page is gone does nothing. One progressHud pointer is shared by
 * loading and buying.
 */
#include "store/MyCurrencyViewController.h"

#include <cstdlib>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/MyCurrencyViewControllerDelegate.h"
#include "Utils/Shell/KRProductManager.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "store/CurrencyCell.h"
#include "store/rechargeCurrencyViewController.h"

namespace parlix {

namespace my_currency_view_controller {

// Only the first "%@" is replaced: "%@元" with "6" gives "6元". A format without the mark comes back
// unchanged.
std::string withValue(std::string_view format, const std::string& value) {
  std::string out(format);
  if (const size_t at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// A package's field as text, whether the service sent it as text or number.
std::string fieldText(const nlohmann::json& package, std::string_view key) {
  // A missing key and a JSON null both give empty text, so callers need not tell them apart.
  const nlohmann::json* value = base::json::find(package, key);
  return value && !value->is_null() ? base::json::toString(*value) : "";
}

// Text read as an integer, as the balance label and the service's balance are.
int integerOf(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

std::shared_ptr<ui::Label> label(const ui::Rect& frame, const ui::Font& font, const ui::Color& color) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(font);
  l->setTextColor(color);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

// The very wide limit lets the text report its full width instead of being held to the label's
// present one.
double textWidth(const ui::Label& l) { return l.sizeThatFits(ui::Size{10000, l.frame().height()}).width; }

}  // namespace my_currency_view_controller

namespace mcv = my_currency_view_controller;

std::shared_ptr<MyCurrencyViewController> MyCurrencyViewController::make() {
  // The constructor is private, which std::make_shared could not reach, so the object is made with
  // new.
  return std::shared_ptr<MyCurrencyViewController>(new MyCurrencyViewController());
}

void MyCurrencyViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

// ---- Loading -----------------------------------------------------------------------------------

void MyCurrencyViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // The views must exist before the lines below, which write into them; the loaders also need the
  // balance label and the table.
  buildViews();
  // Half of the 60-point side, 30, turns the clipped square into a circle.
  ownerHeadImageView->layer().cornerRadius = ownerHeadImageView->frame().width() / 2;
  // Stays empty unless the user, the uid and the avatar id are all there; the placeholder is
  // passed along in either case.
  std::string avatarUrl;
  if (userInfo_ && userInfo_->uid && userInfo_->avatarId)
    avatarUrl = KRUserInfo::getAvatarUrlWithUid(*userInfo_->uid, *userInfo_->avatarId, kAvatarSize);
  KRImageLoader::shared().setImage(ownerHeadImageView, avatarUrl, ui::Image::named(kPlaceholderAvatar));
  usernameLabel->setText(userInfo_ ? userInfo_->nickName().value_or("") : "");
  reLayoutHeadView();
  getCacheMyCurrency();
  getCacheProductfees();
  getMyCurrency();
  getProductfees();
}

void MyCurrencyViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  reLayoutHeadView();
}

void MyCurrencyViewController::buildViews() {
  auto self = sharedAs<MyCurrencyViewController>();
  // The button's action is stored in a view this page owns, so a strong pointer in it would keep
  // the page alive for good.
  std::weak_ptr<MyCurrencyViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::hex(0xF4F4F4));
  const ui::Rect b = root->bounds();
  // The table starts below the title bar, or at the top when there is none.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;

  headView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kHeadHeight));
  headView->setBackgroundColor(ui::Color::whiteColor());
  headContainView = std::make_shared<ui::View>(ui::Rect(0, 18, kWidth, kAvatarSide));
  headView->addSubview(headContainView);
  ownerHeadImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kAvatarSide, kAvatarSide));
  ownerHeadImageView->setClipsToBounds(true);
  headContainView->addSubview(ownerHeadImageView);
  // Has the avatar's frame and is added after it, so it lies on top and takes the taps.
  avatarButton = std::make_shared<ui::Button>(ownerHeadImageView->frame());
  avatarButton->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->ownerHeadAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  headContainView->addSubview(avatarButton);
  usernameLabel = mcv::label(ui::Rect(kAvatarColumn, 4, kNameWidth, 20), ui::Font::systemFont(15), ui::Color::hex(0x333333));
  headContainView->addSubview(usernameLabel);
  currencyLabel = mcv::label(ui::Rect(kAvatarColumn, 26, 20, 32), ui::Font::boldSystemFont(26), ui::Color::hex(0xFF9500));
  currencyLabel->setText("0");
  headContainView->addSubview(currencyLabel);
  unitLabel = mcv::label(ui::Rect(kAvatarColumn + 20, 34, 20, 20), ui::Font::systemFont(14), ui::Color::hex(0x8E8E93));
  unitLabel->setText(std::string(kUnit));
  headContainView->addSubview(unitLabel);
  titleLabel = mcv::label(ui::Rect(15, kHeadHeight - 30, b.width() - 30, 24), ui::Font::systemFont(13),
                          ui::Color::hex(0x8E8E93));
  titleLabel->setText(std::string(kPackagesTitle));
  headView->addSubview(titleLabel);

  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::hex(0xF4F4F4));
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  tableView->setTableHeaderView(headView);
  root->addSubview(tableView);
}

void MyCurrencyViewController::showBalance(const nlohmann::json& reply) {
  const nlohmann::json result = base::json::dictForKey(reply, "result");
  // Works for a balance sent as text or as a number: "250" and 250 both show 250. A missing
  // balance becomes empty text, which reads as 0. The width changes with the digits, hence the new
  // layout.
  currencyLabel->setText(std::to_string(mcv::integerOf(mcv::fieldText(result, "balance"))));
  reLayoutHeadView();
}

void MyCurrencyViewController::setPackages(const nlohmann::json& reply) {
  // Replaces the whole list. The reload must follow at once, as the row count and the cells are
  // read from this array.
  currencyArray = base::json::arrayForKey(reply, "result");
  tableView->reloadData();
}

void MyCurrencyViewController::getCacheMyCurrency() {
  auto& engine = KorvaleEngine::shareInstance();
  std::weak_ptr<MyCurrencyViewController> weak = sharedAs<MyCurrencyViewController>();
  readStoredEngineReply(
      engine, [&](int32_t tag, base::Error*) { return engine.getMyAccountWith(tag); },
      [weak](const KREngineReply& cached) {
        auto self = weak.lock();
        // Without a stored reply the label keeps the "0" from buildViews until the live answer
        // comes.
        if (self && cached) self->showBalance(*cached);
      });
}

void MyCurrencyViewController::getCacheProductfees() {
  auto& engine = KorvaleEngine::shareInstance();
  std::weak_ptr<MyCurrencyViewController> weak = sharedAs<MyCurrencyViewController>();
  readStoredEngineReply(
      engine, [&](int32_t tag, base::Error*) { return engine.getCurrencyProductfeesWithType(kPaymentType, tag); },
      [weak](const KREngineReply& cached) {
        auto self = weak.lock();
        if (!self || !cached) return;
        const nlohmann::json* result = base::json::find(*cached, "result");
        // Only a real list is taken, so a stored reply of another shape does not empty the table.
        if (result && result->is_array()) self->setPackages(*cached);
      });
}

void MyCurrencyViewController::getMyCurrency() {
  auto& engine = KorvaleEngine::shareInstance();
  std::weak_ptr<MyCurrencyViewController> weak = sharedAs<MyCurrencyViewController>();
  // Put up before the request is sent, so the answer finds a HUD to hide however soon it comes.
  showProcessHud("", view());
  sendEngineRequest(
      engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHud();
        // No reply at all brings up the tip; a reply that is not good changes nothing, and the
        // balance already shown stays.
        if (!reply) {
          utils::KRUIUtils::showWarningTip(kLoadFailed, self->view(), kLoadFailedSeconds);
        } else if (isGoodReply(reply)) {
          self->showBalance(*reply);
        }
      },
      [&](int32_t tag, base::Error*) { return engine.getMyAccountWith(tag); }, "currency balance");
}

void MyCurrencyViewController::getProductfees() {
  auto& engine = KorvaleEngine::shareInstance();
  std::weak_ptr<MyCurrencyViewController> weak = sharedAs<MyCurrencyViewController>();
  sendEngineRequest(
      engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        // Fails quietly: without a good reply holding a list, the stored packages stay on sale and
        // livePackagesShown stays false.
        if (!self || !isGoodReply(reply)) return;
        const nlohmann::json* result = base::json::find(*reply, "result");
        if (!result || !result->is_array()) return;
        self->setPackages(*reply);
        self->livePackagesShown = true;
      },
      [&](int32_t tag, base::Error*) { return engine.getCurrencyProductfeesWithType(kPaymentType, tag); },
      "currency packages");
}

void MyCurrencyViewController::showProcessHud(std::string_view, const ui::ViewPtr& on) {
  // The pointer holds one HUD, so the old one is hidden first; otherwise it would stay on screen
  // with nothing left to hide it.
  hideHud();
  progressHud = ui::ProgressHUD::showHUDAddedTo(on, true);
}

void MyCurrencyViewController::hideHud() {
  // May be called with no HUD up, which lets the purchase steps call it without checking.
  if (progressHud) progressHud->hide(false);
  progressHud.reset();
}

// ---- Head --------------------------------------------------------------------------------------

void MyCurrencyViewController::reLayoutHeadView() {
  // Can be called before buildViews has made the labels.
  if (!headContainView) return;
  ui::Rect balance = currencyLabel->frame();
  balance.size.width = mcv::textWidth(*currencyLabel);
  currencyLabel->setFrame(balance);
  ui::Rect unit = unitLabel->frame();
  // The unit sits directly behind the balance, so its place depends on the width just measured.
  unit.origin.x = balance.maxX();
  unit.size.width = mcv::textWidth(*unitLabel);
  unitLabel->setFrame(unit);
  const double row = balance.width() + unit.width();
  const double nameWidth = usernameLabel->frame().width();
  // The name counts only when its text is wider than its 160-point label; otherwise the balance
  // row decides. A balance of 40 and a unit of 45 give 73 + 85 + 16 = 174, and the container
  // starts at (320 - 174) / 2 = 73. An overlong name gives 249 and starts at 35.5.
  const double width = kAvatarColumn + (mcv::textWidth(*usernameLabel) > nameWidth ? nameWidth : row) + kTrailing;
  // Content of 320 points or more leaves the container's frame as it was, since centring it would
  // give a zero or negative origin.
  if (width >= kWidth) return;
  ui::Rect container = headContainView->frame();
  container.origin.x = (kWidth - width) / 2;
  container.size.width = width;
  headContainView->setFrame(container);
}

// ---- Table -------------------------------------------------------------------------------------

int MyCurrencyViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return static_cast<int>(currencyArray.size());
}

double MyCurrencyViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return CurrencyCell::kHeight;
}

ui::TableViewCellPtr MyCurrencyViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<CurrencyCell>(table.dequeueReusableCell(std::string(CurrencyCell::kReuseIdentifier)));
  if (!cell) cell = std::make_shared<CurrencyCell>();
  const int row = indexPath.row;
  // A row outside the list yields an empty object, and so empty values in the texts, instead of an
  // index out of range.
  const nlohmann::json package =
      row >= 0 && row < static_cast<int>(currencyArray.size()) ? currencyArray[row] : nlohmann::json::object();
  cell->currencyLabel->setText(mcv::withValue(kAmountFormat, mcv::fieldText(package, "num")));
  cell->priceLabel->setText(mcv::withValue(kFeeFormat, mcv::fieldText(package, "fee")));
  // Cells are reused, so the picture is set on every pass, for pressed and plain rows alike.
  const bool pressed = bPressed && row == pressIndex;
  cell->currencyBgView->setImage(ui::Image::named(pressed ? kPressedRowPicture : kRowPicture));
  return cell;
}

void MyCurrencyViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  const int row = indexPath.row;
  if (row < 0 || row >= static_cast<int>(currencyArray.size())) return;
  // Both fields must be set before the row reloads, because the cell reads them to choose its
  // picture.
  bPressed = true;
  pressIndex = row;
  table.reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::None);
  // A copy, so the values hold even if a live reply replaces currencyArray.
  const nlohmann::json package = currencyArray[row];
  const std::string priceId = mcv::fieldText(package, "id");
  applyAndPurchase(base::json::intForKey(package, "num"), base::json::intForKey(package, "fee"),
                   priceId.empty() ? std::nullopt : std::optional<std::string>(priceId));
  table.deselectRowAtIndexPath(indexPath, true);
}

// ---- Buying ------------------------------------------------------------------------------------

void MyCurrencyViewController::applyAndPurchase(int amount, int, const std::optional<std::string>& priceId) {
  if (!priceId || priceId->empty()) return;
  // Disabling the pan and setting bPurchasing belong together: one stops the swipe back, the other
  // makes backAction refuse. purchaseEnded undoes both.
  setDisablePan(true);
  bPurchasing = true;
  hideHud();
  progressHud = utils::KRUIUtils::showProcessHud(kRequesting, view());
  std::weak_ptr<MyCurrencyViewController> weak = sharedAs<MyCurrencyViewController>();
  KRProductManager::shareInstance().purchaseProductByPriceid(
      *priceId, KorvaleEngine::shareInstance().uid(),
      [weak, amount, id = *priceId](bool success, const std::optional<base::Error>& error) {
        if (auto self = weak.lock()) self->purchaseAnswered(amount, id, success, error);
      });
}

void MyCurrencyViewController::purchaseAnswered(int amount, const std::string& priceId, bool success,
                                                const std::optional<base::Error>& error) {
  // The row loses its pressed look as soon as the store answers, whatever the outcome, and the
  // reload draws it plain again. bPurchasing stays set while the receipt is checked.
  bPressed = false;
  if (tableView) tableView->reloadData();
  if (!success) {
    purchaseEnded();
    utils::KRUIUtils::showWarningTip(KRProductManager::getErrmsgFrom(error).value_or(""), view());
    return;
  }
  auto& engine = KorvaleEngine::shareInstance();
  // Looked up by account and price id, the same pair that later finishes the transaction.
  const auto receipt = KRProductManager::shareInstance().getEncodeTransactionReceiptByKey(engine.uid(), priceId);
  if (!receipt) {
    // The store said yes without a receipt: nothing the service could credit.
    purchaseEnded();
    utils::KRUIUtils::showWarningTip(kReceiptRefused, tableView);
    return;
  }
  hideHud();
  progressHud = utils::KRUIUtils::showProcessHud(kVerifying, view());
  std::weak_ptr<MyCurrencyViewController> weak = sharedAs<MyCurrencyViewController>();
  sendEngineRequest(
      engine,
      [weak, amount, priceId](const KREngineReply& reply) {
        if (auto self = weak.lock()) self->receiptAnswered(amount, priceId, reply);
      },
      [&](int32_t tag, base::Error*) { return engine.validateProductReceipt(tag, priceId, *receipt); },
      "currency receipt");
}

void MyCurrencyViewController::receiptAnswered(int amount, const std::string& priceId,
                                               const std::optional<nlohmann::json>& reply) {
  // Must come before the reply is dereferenced below: that code relies on a missing reply being
  // reported here as a failure.
  if (auto failure = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
    // The receipt stays cached: the same package tapped again sends it again.
    purchaseEnded();
    utils::KRUIUtils::showWarningTip(*failure, tableView);
    return;
  }
  // Done once the service has answered without an error, even if the result then says nothing was
  // credited. On a failure this line is not reached.
  KRProductManager::shareInstance().finishProductTranscation(KorvaleEngine::shareInstance().uid(), priceId);
  const nlohmann::json* result = base::json::find(*reply, "result");
  // A boolean counts as it stands, another value counts when it converts to non-zero, and a
  // missing result means not credited.
  const bool credited = result && (result->is_boolean() ? result->get<bool>() : base::json::toInt64(*result) != 0);
  // Called ahead of the check, so the page can be left again whether or not the credit was given.
  purchaseEnded();
  if (!credited) {
    utils::KRUIUtils::showWarningTip(kReceiptRefused, tableView);
    return;
  }
  // Added to the number on the label without asking the service again: "100" and a package of 60
  // give "160". This needs the label to hold a bare number, as showBalance writes it.
  currencyLabel->setText(std::to_string(mcv::integerOf(currencyLabel->text()) + amount));
  reLayoutHeadView();
  if (bFromChat) {
    // The opener may be gone by now; the balance and the result page do not depend on it.
    if (auto told = delegate.lock()) told->didCalculateCurrency(amount);
  }
  auto result_page = rechargeCurrencyViewController::make();
  result_page->bFromChat = bFromChat;
  result_page->bGroupChat = bGroupChat;
  result_page->currency = std::to_string(amount);
  if (auto nav = navigationController()) nav->pushViewController(result_page, true);
}

// Every path that ends a purchase must come through here, or the page would go on refusing to
// close.
void MyCurrencyViewController::purchaseEnded() {
  hideHud();
  setDisablePan(false);
  bPurchasing = false;
}

// ---- Actions -----------------------------------------------------------------------------------

void MyCurrencyViewController::ownerHeadAction(ui::Control*) {
  auto nav = navigationController();
  // Without a navigation controller or a user there is nowhere to go or nobody to show, so the tap
  // does nothing.
  if (!nav || !userInfo_) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = userInfo_;
  if (auto page = KRScreenFactories::make(KRScreenFactories::kProfile, std::move(args)))
    nav->pushViewController(page, true);
}

void MyCurrencyViewController::backAction(ui::Control* sender) {
  // Ignored from the start of a purchase until purchaseEnded, so the page stays to receive the
  // store's and the service's answers.
  if (bPurchasing) return;
  KRSuperViewController::backAction(sender);
}

}  // namespace parlix
