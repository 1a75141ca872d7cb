/*
 * Checks the path from the settings to a finished payment: install fills the catalogue, a payment
 * raises the alert, and the tapped button decides how the transaction ends. The store and the
 * payment queue are shared by the process, so the fixture purges both before and after the test. A
 * fresh key pair signs the receipts and verifies them afterwards.
 */
#include "Utils/Shell/StorePurchaseConfirmation.h"

#include <gtest/gtest.h>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/sys/StoreReceipt.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace store_purchase_confirmation_test {

using State = sys::PaymentTransactionState;

// Collects transactions that have left the Purchasing state, so an empty list means the payment
// still waits for an answer.
struct Observer : sys::PaymentTransactionObserver {
  std::vector<sys::PaymentTransactionPtr> ended;
  void updatedTransactions(sys::PaymentQueue&, const std::vector<sys::PaymentTransactionPtr>& ts) override {
    for (const auto& t : ts)
      if (t->transactionState != State::Purchasing) ended.push_back(t);
  }
};

class StorePurchaseConfirmationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys::PaymentQueue::purgeSharedInstance();
    sys::StoreStandIn::purgeSharedInstance();
    keys_ = *sys::StoreReceipt::makeKeyPair();
    // The override has to come before install, which reads the settings once. The middle entry has
    // no identifier on purpose and must not reach the catalogue.
    DeploymentSettings::overrideForTests(
        {{"store",
          {{"receiptSigningKeyPem", keys_.privateKeyPem},
           {"products", {{{"productIdentifier", "vip.month"}, {"price", "6"}, {"title", "月度会员"}},
                         {{"price", "1"}, {"title", "no identifier"}},
                         {{"productIdentifier", "vip.year"}, {"price", "60"}, {"title", "年度会员"}}}}}}});
    StorePurchaseConfirmation::install();
    window_ = ui::Window::make();
    auto page = std::make_shared<ui::ViewController>();
    page->view()->setBackgroundColor(ui::Color::whiteColor());
    window_->setRootViewController(page);
    window_->makeKeyAndVisible();
    observer_ = std::make_shared<Observer>();
    sys::PaymentQueue::defaultQueue().addTransactionObserver(observer_);
  }
  void TearDown() override {
    // The window goes before the UI state is reset, and pending tasks run out before the queue and
    // store they may use are purged.
    window_.reset();
    uitest::UIDriver::resetUIState();
    DeploymentSettings::reset();
    env_.runUntilIdle();
    sys::PaymentQueue::purgeSharedInstance();
    sys::StoreStandIn::purgeSharedInstance();
  }

  base::test::ScopedSandbox sandbox_;
  base::test::TaskEnvironment env_;
  uitest::UIDriver driver_{env_};
  sys::StoreReceipt::KeyPair keys_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<Observer> observer_;
};

TEST_F(StorePurchaseConfirmationTest, TheSettingsFillTheCatalogueAndThePersonAnswersEachPayment) {
  const auto catalogue = sys::StoreStandIn::shared().catalogue();
  ASSERT_EQ(catalogue.size(), 2u);  // the entry without an identifier is left out
  EXPECT_EQ(catalogue[1].productIdentifier, "vip.year");
  EXPECT_EQ(catalogue[1].price, "60");

  // One row buys and one cancels: "vip.month" at 6 must end Purchased, "vip.year" at 60 must end
  // Failed.
  struct Case {
    const char* product;
    const char* message;
    const char* button;
    State end;
  };
  const Case cases[] = {
      {"vip.month", "购买“月度会员”，价格 ￥6", "购买", State::Purchased},
      {"vip.year", "购买“年度会员”，价格 ￥60", "取消", State::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    sys::PaymentQueue::defaultQueue().addPayment({c.product, 1});
    env_.runUntilIdle();
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), StorePurchaseConfirmation::kTitle);
    EXPECT_EQ(alerts[0]->message(), c.message);
    // Nothing may end while the alert is still up; only the tap below settles the payment.
    EXPECT_TRUE(observer_->ended.empty());
    if (std::string(c.product) == "vip.month") uitest::keepScreenshot(driver_, "store_purchase_confirmation");
    ASSERT_TRUE(driver_.tapAlertButton(c.button));
    env_.runUntilIdle();
    ASSERT_EQ(observer_->ended.size(), 1u);
    const sys::PaymentTransactionPtr t = observer_->ended.back();
    EXPECT_EQ(t->transactionState, c.end);
    if (c.end == State::Purchased) {
      // The receipt is checked with the public half of the key whose private half went in through
      // the settings, which shows that the key reached the store.
      auto statement = sys::StoreReceipt::verify(t->transactionReceipt, keys_.publicKeyPem);
      ASSERT_TRUE(statement);
      EXPECT_EQ(statement->productIdentifier, c.product);
    } else {
      EXPECT_EQ(t->error->code, sys::kErrorPaymentCancelled);
    }
    // Finishing the transaction and clearing the list gives the next row a fresh start; otherwise
    // its checks for none and then exactly one ended transaction would fail.
    sys::PaymentQueue::defaultQueue().finishTransaction(t);
    observer_->ended.clear();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  }
}

}  // namespace store_purchase_confirmation_test
}  // namespace parlix
