// A gift paid for with bought currency, as a new user tries it on the local
// service: A (nothing in her balance) picks a 3-coin gift × 5 for B in their
// chat, is told she lacks 15, recharges from the panel, buys 60 in the
// store, comes back to the panel showing 60 and sends: 45 is left, shown and
// stored. B's chat then holds the gift message once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/test/StorePurchasesTest.h"
#include "app/test/ChatJourneyTest.h"
#include "chat/ChatViewController.h"
#include "chat/KRChatSetup.h"
#include "chat/test/MoreFunctionEntries.h"
#include "gifts/GivingGiftsGridViewCell.h"
#include "gifts/GivingGiftsVc.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/sys/StoreReceipt.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "service/CurrencyRoutes.h"
#include "service/GiftRoutes.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "store/KRStoreSetup.h"
#include "store/MyCurrencyViewController.h"
#include "store/rechargeCurrencyViewController.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace gift_journey_e2e_test {

using nlohmann::json;
using Panel = GivingGiftsVc;
using CurrencyPage = MyCurrencyViewController;
using ResultPage = rechargeCurrencyViewController;

constexpr const char* kAccountA = "13900000091";
constexpr const char* kUidA = "30091";
constexpr const char* kAccountB = "13900000092";
constexpr const char* kUidB = "30092";
// Names both the service's package and the store's product, which have to agree for a purchase to
// be credited.
constexpr const char* kPackage = "com.parlix.currency.60";
constexpr const char* kGiftId = "901";

// Sets up a service with two people, one package and one gift, and a store to buy from. A is given
// no balance, so hers starts at 0.
class GiftJourneyEndToEndTest : public test::ChatJourneyTest {
 protected:
  void SetUp() override {
    // One pair serves both sides: the public half goes to the service, the private half to the
    // store. It is made first because the options are moved into the service when it starts.
    keys_ = *sys::StoreReceipt::makeKeyPair();
    service::ServiceHostOptions options;
    options.payments.receiptPublicKeyPem = keys_.publicKeyPem;
    ASSERT_NO_FATAL_FAILURE(startJourney(std::move(options)));
    putPerson(kAccountA, "pass-a", kUidA, {{"name", "Alice"}});
    putPerson(kAccountB, "pass-b", kUidB, {{"name", "Bob"}});
    auto& store = host_->store();
    // The currency tables have to exist before the packages are seeded into them.
    service::ensureCurrencySchema(store);
    service::seedCurrencyPackages(store, {{"currencyPackages", json::array({{{"id", kPackage}, {"num", 60}, {"fee", 6}}})}},
                                  "");
    // A price of 3 with a discount of 0 makes five cost 15, the sum the test follows through.
    ASSERT_TRUE(service::putCatalogueGift(
        store, {{"id", kGiftId}, {"name", "小花"}, {"price", "3"}, {"discount", "0"}, {"origin_price", "3"}},
        {"private_chat"}));
    // Same id, fee 6 and amount 60 as the package seeded above.
    test::openStore({{kPackage, "6", "60Fenro币"}}, keys_.privateKeyPem);
    installChatScreens();
    installStoreScreens();
  }
  void TearDown() override {
    // Undone from the top down: the chat closes while its session and service are still there, and
    // the service ends last.
    closeChat();
    test::closeStore();
    signOut();
    KRScreenFactories::resetForTesting();
    endJourney();
  }

  // Reads the service's own record, where balanceText() reads the label; checking both shows that
  // they agree.
  int64_t serviceBalance(const std::string& uid) { return service::currencyBalanceOf(host_->store(), uid); }
  std::string balanceText(const std::shared_ptr<Panel>& panel) { return panel->fenrobiLabel->text(); }

  sys::StoreReceipt::KeyPair keys_;
};

TEST_F(GiftJourneyEndToEndTest, AShortBalanceIsRechargedFromThePanelAndTheGiftReachesTheReceiverOnce) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  auto payments = test::signInToStore();
  openChat(kUidB, "Bob");

  // The chat's more panel, its gift entry.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("more"))) << driver.lastMiss();
  driver.settle();
  ASSERT_TRUE(driver.tap(test::moreFunctionEntry(*chat, "礼物"))) << driver.lastMiss();
  driver.settle();
  auto panel = chat->givingGiftsVc;
  ASSERT_TRUE(panel);
  // myFenrobi() is empty until a balance has arrived, which tells a real 0 from one not loaded
  // yet.
  ASSERT_TRUE(waitTicking([&] { return panel->giftArray().size() == 1 && panel->myFenrobi().has_value(); }));
  env_.advance(1);
  driver.settle();
  EXPECT_EQ(balanceText(panel), "0Fenro币");

  // The gift, then 5 from the count list.
  auto cell = panel->giftGridView->cellForItemAtIndex(0);
  ASSERT_TRUE(cell);
  ASSERT_TRUE(driver.tap(cell)) << driver.lastMiss();
  driver.settle();
  ASSERT_TRUE(driver.tap(panel->numBtn)) << driver.lastMiss();
  // Gives the count list time to open before a row in it is looked up and tapped.
  env_.advance(0.6);
  driver.settle();
  // Section 0, row 1, the second entry; giftNum() below confirms that it stands for 5.
  auto five = panel->numberTableView->cellForRowAtIndexPath({0, 1});
  ASSERT_TRUE(five);
  ASSERT_TRUE(driver.tap(five)) << driver.lastMiss();
  env_.advance(0.6);
  driver.settle();
  EXPECT_EQ(panel->giftNum(), 5);

  // Short by 15: the alert's "充值" opens the currency page.
  ASSERT_TRUE(driver.tap(panel->sendButton)) << driver.lastMiss();
  driver.settle();
  // 3 × 5 = 15 against a balance of 0 leaves her 15 short.
  ASSERT_TRUE(driver.isShowing("您的Fenro币不足，还需要15Fenro币\n请充值后购买礼物"));
  uitest::keepScreenshot(driver, "gift-journey-short");
  ASSERT_TRUE(driver.tapAlertButton(Panel::kRechargeText)) << driver.lastMiss();
  driver.settle();
  auto page = std::dynamic_pointer_cast<CurrencyPage>(nav->topViewController());
  ASSERT_TRUE(page) << "the currency page";
  // Waits for both: the progress display gone and the packages in, or row 0 would not be there to
  // tap.
  ASSERT_TRUE(waitTicking([&] { return !page->progressHud && !page->currencyArray.empty(); }));
  driver.settle();

  // 60 bought in the store and confirmed by the service.
  auto row = page->tableView->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver.tap(row)) << driver.lastMiss();
  // The purchase starts asynchronously and resolve() needs its transaction id, so approving has to
  // wait until it is listed.
  ASSERT_TRUE(waitTicking([&] { return payments->started.size() == 1; }));
  ASSERT_TRUE(sys::PaymentQueue::defaultQueue().resolve(payments->started[0]->transactionIdentifier,
                                                        sys::PurchaseOutcome::Approve));
  ASSERT_TRUE(waitTicking([&] { return std::dynamic_pointer_cast<ResultPage>(nav->topViewController()) != nullptr; }));
  // The result page is up by now, and the service has already credited 0 + 60.
  EXPECT_EQ(serviceBalance(kUidA), 60);
  driver.settle();
  ASSERT_TRUE(driver.tap(ResultPage::kBackToChat)) << driver.lastMiss();
  driver.settle();
  // The currency page lay between the result and the chat, so one tap has to leave both.
  ASSERT_EQ(nav->topViewController(), chat);

  // The panel asked for its balance again.
  ASSERT_TRUE(waitTicking([&] { return balanceText(panel) == "60Fenro币"; }));
  driver.settle();
  uitest::keepScreenshot(driver, "gift-journey-recharged");
  // Gift and count are not chosen again: the panel has to have kept them while other pages covered
  // the chat. 60 − 15 = 45.
  ASSERT_TRUE(driver.tap(panel->sendButton)) << driver.lastMiss();
  ASSERT_TRUE(waitTicking([&] { return balanceText(panel) == "45Fenro币"; }));
  EXPECT_EQ(serviceBalance(kUidA), 45);
  // Counted after the send, so a gift that started a second purchase would show.
  EXPECT_EQ(payments->started.size(), 1u) << "one payment";
  // B signs in on the same device, so A's chat and session have to go first.
  closeChat();
  signOut();

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  openChat(kUidA, "Alice");
  ASSERT_TRUE(waitTicking([&] { return !chat->allMessages.empty(); }));
  // A second copy would come with the same sync: let it.
  for (int i = 0; i < 50; ++i) {
    // Fifty rounds of 10 ms real time and 0.02 s mock time give the network about half a second
    // and the timers one second.
    env_.runUntilIdle();
    ::usleep(10000);
    env_.advance(0.02);
  }
  // Asserted because the next line reads element 0.
  ASSERT_EQ(chat->allMessages.size(), 1u) << "the gift message once";
  EXPECT_EQ(chat->allMessages[0]->composeGiftMsgCount(), 5);
}

}  // namespace gift_journey_e2e_test
}  // namespace parlix
