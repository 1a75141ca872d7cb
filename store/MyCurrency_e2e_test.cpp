// The currency page and the recharge result page against the local service:
// stored replies first and the live ones after them, loads that fail, buying
// a package on the store stand-in with its receipt confirmed and credited by
// the service, purchases that fail or are refused, going back while buying,
// and the result page's ways back.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/MyCurrencyViewControllerDelegate.h"
#include "Utils/Shell/KRProductManager.h"
#include "Utils/Shell/test/StorePurchasesTest.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/sys/StoreReceipt.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "service/ApiServer.h"
#include "service/CurrencyRoutes.h"
#include "service/ServiceStore.h"
#include "store/CurrencyCell.h"
#include "store/KRStoreSetup.h"
#include "store/MyCurrencyViewController.h"
#include "store/rechargeCurrencyViewController.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace my_currency_e2e_test {

using nlohmann::json;
using Page = MyCurrencyViewController;
using Result = rechargeCurrencyViewController;
using service::ApiServer;

constexpr const char* kAccount = "13800000401";
constexpr const char* kUid = "20401";
constexpr const char* kBalancePath = "/currency/account/get";
constexpr const char* kPackagesPath = "/payment/currency/productfees";
constexpr const char* kValidatePath = "/payment/currency/ios/validate";
constexpr const char* kSmall = "com.parlix.currency.60";
constexpr const char* kMiddle = "com.parlix.currency.300";
constexpr const char* kLarge = "com.parlix.currency.680";

using test::PaymentRecorder;

// Keeps each reported amount in call order, so a test can tell one report from two, and also prove
// that none came when the page was not opened from a chat.
struct RecordingDelegate : MyCurrencyViewControllerDelegate {
  std::vector<int> amounts;
  void didCalculateCurrency(int amount) override { amounts.push_back(amount); }
};

class MyCurrencyTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    // Made first because both sides need it: the store signs receipts with the private half and
    // the service checks them with the public half. A receipt signed with another pair's key is
    // refused.
    keys_ = *sys::StoreReceipt::makeKeyPair();
    // Has to be set before the service is started below. It reads keys_ when it is called, so the
    // pair must be filled in by then.
    adjustService_ = [this](service::ServiceHostOptions& options) {
      options.payments.receiptPublicKeyPem = keys_.publicKeyPem;
    };
    test::openStore({{kSmall, "6", "60Fenro币"}, {kMiddle, "30", "300Fenro币"}, {kLarge, "68", "680Fenro币"}},
                    keys_.privateKeyPem);
    // The schema comes first, then the packages, then an opening balance of 100. Every expected
    // balance in the tests builds on that 100, for example 100 + 60 + 60 = 220 after two small
    // packages.
    startWithAccounts("mycurrency", {{kAccount, "pass-a", kUid, "阿明"}}, [](service::ServiceStore& store) {
      service::ensureCurrencySchema(store);
      service::seedCurrencyPackages(store,
                                    {{"currencyPackages", json::array({{{"id", kSmall}, {"num", 60}, {"fee", 6}},
                                                                       {{"id", kMiddle}, {"num", 300}, {"fee", 30}},
                                                                       {{"id", kLarge}, {"num", 680}, {"fee", 68}}})}},
                                    "");
      store.transaction([](SQLite::Database& db) { service::creditCurrency(db, kUid, 100); });
    });
    // A fatal assertion inside a helper returns only from that helper, so the set-up must stop
    // here itself rather than sign in to a service that did not start.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccount, "pass-a", kUid));
    installStoreScreens();
    engine_ = KorvaleEngine::shareInstancePtr();
    // Taken while the routes still have their own handlers. Once a test has set a reply over one,
    // this copy is the way back to the real behaviour.
    for (const auto& [method, path] : routes_) realRoutes_[path] = host_->api().handlerFor(method, path);
    // The recorder lists the payments that reached the store. Its list grows over the whole test
    // unless the test clears it.
    payments_ = test::signInToStore();
  }
  void TearDown() override {
    // The page is let go before the store is closed and before the base class takes down what the
    // page was built on.
    page_.reset();
    test::closeStore();
    GroupScreensTest::TearDown();
  }

  // Puts the real handlers back over any set reply. The saved handlers are keyed by path alone,
  // which is enough because the three paths differ; two methods on one path would overwrite each
  // other.
  void restoreRoutes() {
    for (const auto& [method, path] : routes_) host_->api().setHandler(method, path, realRoutes_[path]);
  }

  // The page as the "me" tab opens it, or as the chat does with a delegate.
  // Waits for the live balance and, unless the list is refused, for the
  // service's packages: the two replies come in either order, and the saved
  // list shows first, so a tap before the live list lands would be dropped by
  // its reload.
  void open(bool fromChat = false, bool groupChat = false, bool waitForBalance = true, bool packagesListed = true) {
    KRScreenFactories::MyCurrencyArgs args;
    // The user is the one signed in during set-up. A test that needs another user, or none, has to
    // build the arguments itself.
    args.userInfo = engine_->userInfo();
    args.bFromChat = fromChat;
    args.bGroupChat = groupChat;
    args.delegate = delegate_;
    page_ = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kMyCurrency, args));
    ASSERT_TRUE(page_) << "the real page is registered";
    nav_->pushViewController(page_, false);
    driver_.settle();
    // Without this wait the page is returned after a single settle, with replies possibly still
    // outstanding, and packagesListed has no effect. That is what a test needs to look at the
    // stored replies while the live balance is held back.
    if (waitForBalance) {
      ASSERT_TRUE(waitTicking([&] {
        return !page_->progressHud && (!packagesListed || (page_->livePackagesShown && !page_->currencyArray.empty()));
      }));
      driver_.settle();
    }
  }
  // Joins amount and price with a space, as in "60Fenro币 6元". A cell of another type gives "?", so
  // the number of texts still equals the number of rows.
  std::vector<std::string> rowTexts() {
    std::vector<std::string> out;
    for (int i = 0; i < page_->tableView->numberOfRowsInSection(0); ++i) {
      auto cell = std::dynamic_pointer_cast<CurrencyCell>(page_->tableView->cellForRowAtIndexPath({0, i}));
      out.push_back(cell ? cell->currencyLabel->text() + " " + cell->priceLabel->text() : "?");
    }
    return out;
  }
  // A missing cell or picture gives no name, so a comparison with a row picture fails as an
  // ordinary expectation instead of dereferencing null.
  std::string rowPicture(int row) {
    auto cell = std::dynamic_pointer_cast<CurrencyCell>(page_->tableView->cellForRowAtIndexPath({0, row}));
    return cell && cell->currencyBgView->image() ? cell->currencyBgView->image()->name() : "";
  }
  bool tapRow(int row) {
    auto cell = page_->tableView->cellForRowAtIndexPath({0, row});
    return cell && driver_.tap(cell);
  }
  // Waits for exactly this many payments since the list was last cleared, not for at least as
  // many. A count already past the number makes it return false, so a double charge does not pass
  // unnoticed.
  bool storeAsked(size_t payments) {
    const bool done = waitTicking([&] { return payments_->started.size() == payments; });
    driver_.settle();
    return done;
  }
  // Settles the newest payment only. The assertions end just this method, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void answer(sys::PurchaseOutcome outcome) {
    ASSERT_FALSE(payments_->started.empty());
    ASSERT_TRUE(sys::PaymentQueue::defaultQueue().resolve(payments_->started.back()->transactionIdentifier, outcome));
  }
  // Looks the receipt up by buyer and package together, so a receipt kept for another package does
  // not count.
  bool receiptKept(const std::string& priceId) {
    return KRProductManager::shareInstance().getEncodeTransactionReceiptByKey(std::string(kUid), priceId).has_value();
  }
  // Read from the service's own data without a request, so it stays right while the balance route
  // is stalled or answers with an error.
  int64_t serviceBalance() { return service::currencyBalanceOf(host_->store(), kUid); }
  // Every way back while a purchase is under way: a finger on the back
  // button (the HUD over the page takes it), the back action itself and a swipe.
  void tryBack() {
    driver_.tapAt(uitest::UIDriver::screenCenterOf(*page_->titleNavBarLeftButton));
    // Called directly, past the HUD that takes the finger, so the page's own refusal to leave
    // during a purchase is tested too and not only the cover over the button.
    page_->backAction(nullptr);
    page_->swipeRight(nullptr);
    driver_.settle();
  }
  // Unlike tryBack, the tap has to land here, so this also fails when something still covers the
  // back button.
  void leave() {
    driver_.settle();
    ASSERT_TRUE(driver_.tap(page_->titleNavBarLeftButton)) << driver_.lastMiss();
    driver_.settle();
  }

  std::shared_ptr<KorvaleEngine> engine_;
  std::shared_ptr<Page> page_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  sys::StoreReceipt::KeyPair keys_;
  std::shared_ptr<PaymentRecorder> payments_;
  // The one list for both saving and restoring. A route that a test overrides and then needs back
  // must be named here.
  const std::vector<std::pair<std::string, std::string>> routes_ = {
      {"GET", kBalancePath}, {"GET", kPackagesPath}, {"POST", kValidatePath}};
  std::map<std::string, ApiServer::Handler> realRoutes_;
};

TEST_F(MyCurrencyTest, StoredRepliesShowAtOnceAndTheLiveOnesReplaceThem) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(page_->title(), "我的Fenro币");
  EXPECT_EQ(page_->usernameLabel->text(), "阿明");
  EXPECT_EQ(page_->currencyLabel->text(), "100");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"60Fenro币 6元", "300Fenro币 30元", "680Fenro币 68元"}));
  EXPECT_EQ(page_->tableView->rectForRowAtIndexPath({0, 1}).height(), 55);
  EXPECT_EQ(rowPicture(0), Page::kRowPicture);
  // The avatar column, the balance row and the margin, centred in 320 points.
  const auto& container = page_->headContainView->frame();
  // The width is the sum of three parts. With a balance row 31 wide it is 73 + 31 + 16 = 120,
  // which puts the left edge at (320 - 120) / 2 = 100.
  const double row = page_->currencyLabel->frame().width() + page_->unitLabel->frame().width();
  EXPECT_DOUBLE_EQ(container.width(), 73 + row + 16);
  EXPECT_DOUBLE_EQ(container.minX(), (320 - container.width()) / 2);
  EXPECT_DOUBLE_EQ(page_->unitLabel->frame().minX(), page_->currencyLabel->frame().maxX());
  // A radius of half the width is what makes the avatar round.
  EXPECT_DOUBLE_EQ(page_->ownerHeadImageView->layer().cornerRadius, page_->ownerHeadImageView->frame().width() / 2);
  uitest::keepScreenshot(driver_, "currency-live");
  nav_->popToRootViewController(false);
  driver_.settle();

  // Reopened while the service's balance has grown: the stored reply shows
  // until the live one arrives; a failed live package list keeps the stored one.
  host_->store().transaction([](SQLite::Database& db) { service::creditCurrency(db, kUid, 1100); });
  // Holds the balance reply until release(), which keeps the stored 100 on screen long enough to
  // be checked although the service already has 100 + 1100 = 1200.
  host_->api().stall("GET", kBalancePath);
  host_->api().setReply("GET", kPackagesPath, ApiServer::failure("busy", "10001", "服务器繁忙"));
  ASSERT_NO_FATAL_FAILURE(open(false, false, /*waitForBalance=*/false));
  ASSERT_TRUE(waitTicking([&] { return page_->currencyLabel->text() == "100" && rowTexts().size() == 3; }));
  driver_.settle();
  // The HUD is still up because the balance is outstanding; the stored figures are shown under it.
  EXPECT_TRUE(page_->progressHud);
  uitest::keepScreenshot(driver_, "currency-cached");
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return page_->currencyLabel->text() == "1200"; }));
  driver_.settle();
  EXPECT_FALSE(page_->progressHud);
  EXPECT_EQ(rowTexts().size(), 3u);
  // A wider balance keeps the head centred.
  EXPECT_DOUBLE_EQ(page_->headContainView->frame().minX(), (320 - page_->headContainView->frame().width()) / 2);
  EXPECT_EQ(host_->api().lastRequest(kPackagesPath)->param("payment_type").value_or(""), "1");
}

// The container of avatar and texts is centred: sized by the balance row, or
// by the name's label when the name does not fit it. Opened by a link, the
// page has no user: no name, the placeholder avatar, and the avatar opens nothing.
TEST_F(MyCurrencyTest, TheHeadIsCentredWhateverTheNameAndTheAvatarOpensTheProfile) {
  // Each row gives the name and which of two widths sizes the container. Without a nickname no
  // user record is created at all, which differs from a user whose name is empty.
  struct Row {
    const char* name;
    std::optional<std::string> nickName;  // none: no user record at all
    bool nameWidth;                       // the container is sized by the name's label
  };
  const Row rows[] = {
      {"a short name", "阿明", false},
      {"a name wider than its label", "一个非常非常非常非常长的名字用来测试", true},
      {"no user", std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built by hand because open() passes the signed-in user. The user made below gets only a uid
    // and a name, so the placeholder avatar is expected for it as well.
    KRScreenFactories::MyCurrencyArgs args;
    if (row.nickName) {
      args.userInfo = std::make_shared<KRUserInfo>();
      args.userInfo->uid = kUid;
      args.userInfo->setRealNickName(*row.nickName);
    }
    page_ = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kMyCurrency, args));
    ASSERT_TRUE(page_);
    nav_->pushViewController(page_, false);
    ASSERT_TRUE(waitTicking([&] { return !page_->progressHud; }));
    driver_.settle();
    EXPECT_EQ(page_->usernameLabel->text(), row.nickName.value_or(""));
    ASSERT_TRUE(page_->ownerHeadImageView->image());
    EXPECT_EQ(page_->ownerHeadImageView->image()->name(), Page::kPlaceholderAvatar);
    const double balanceRow = page_->currencyLabel->frame().width() + page_->unitLabel->frame().width();
    const auto& container = page_->headContainView->frame();
    // The name does not widen the container gradually: the width is either that of the balance row
    // or the fixed label width, with the same 73 and 16 around it.
    EXPECT_DOUBLE_EQ(container.width(), 73 + (row.nameWidth ? Page::kNameWidth : balanceRow) + 16);
    EXPECT_DOUBLE_EQ(container.minX(), (320 - container.width()) / 2);
    if (row.nameWidth) uitest::keepScreenshot(driver_, "currency-long-name");

    ASSERT_TRUE(driver_.tap(page_->avatarButton)) << driver_.lastMiss();
    driver_.settle();
    if (row.nickName) {
      // The profile is a placeholder screen that keeps its arguments. The comparison is of
      // pointers, so the page must hand on the very user object it was given, not an equal one.
      auto* profile = dynamic_cast<KRPlaceholderScreen*>(nav_->topViewController().get());
      ASSERT_TRUE(profile && profile->args(KRScreenFactories::kProfile));
      EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->userInfo, args.userInfo);
    } else {
      EXPECT_EQ(nav_->topViewController(), page_);
    }
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// The two failures are told to the person differently: a reply that cannot be read shows a tip,
// while an error sent by the service passes silently. Both replies fail in both rounds, so the
// second round starts from "0" and an empty list too.
TEST_F(MyCurrencyTest, FailedLoadsLeaveThePageAsItWas) {
  struct Row {
    const char* name;
    bool balanceUnreachable;  // else the service answers with an error
    std::string tip;
  };
  const Row rows[] = {
      {"no reply to the balance", true, std::string(Page::kLoadFailed)},
      {"the service's error", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Nothing stored yet, the package list refused too.
    if (row.balanceUnreachable)
      host_->api().setRawReply("GET", kBalancePath, "<html>bad gateway</html>", "text/html", 502);
    else
      host_->api().setReply("GET", kBalancePath, ApiServer::failure("busy", "10001", "服务器繁忙"));
    host_->api().setReply("GET", kPackagesPath, ApiServer::failure("busy", "10001", "服务器繁忙"));
    // The refused list would never count as shown live, so waiting for it would run until the wait
    // gives up. Only the HUD's end is awaited.
    ASSERT_NO_FATAL_FAILURE(open(false, false, true, /*packagesListed=*/false));
    EXPECT_EQ(page_->currencyLabel->text(), "0");
    EXPECT_EQ(page_->tableView->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(driver_.isShowing("服务器繁忙"));
    if (!row.tip.empty()) {
      ASSERT_TRUE(driver_.isShowing(row.tip));
      uitest::keepScreenshot(driver_, "currency-load-failed");
      // Moves the clock past the tip's second, so its disappearance can be checked.
      env_.advance(1.5);
      driver_.settle();
      EXPECT_FALSE(driver_.isShowing(row.tip)) << "shown for a second";
    }
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// Follows one purchase through its stages: asked of the store, approved, being verified by the
// service, credited. The balances are chosen so that the page's own sum and the service's figure
// differ at the end.
TEST_F(MyCurrencyTest, ABoughtPackageIsCreditedAndTheResultPageShowsTheServicesBalance) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(tapRow(1));
  ASSERT_TRUE(storeAsked(1));
  EXPECT_EQ(payments_->started[0]->payment.productIdentifier, kMiddle);
  // The purchase flag, the blocked swipe, the HUD text and the pressed row picture go together
  // while the store has not answered.
  EXPECT_TRUE(page_->bPurchasing);
  EXPECT_TRUE(page_->disablePan());
  EXPECT_TRUE(driver_.isShowing(Page::kRequesting));
  EXPECT_EQ(rowPicture(1), Page::kPressedRowPicture);
  EXPECT_EQ(rowPicture(0), Page::kRowPicture);
  uitest::keepScreenshot(driver_, "currency-buying");
  // Neither back nor a swipe leaves, and the HUD keeps a second row from being tapped.
  tryBack();
  EXPECT_EQ(nav_->topViewController(), page_);
  // The tap is aimed at the first row's place on screen, where the HUD lies. The pressed row
  // staying 1 and a single payment show that it did not get through.
  driver_.tapAt(uitest::UIDriver::screenCenterOf(*page_->tableView->cellForRowAtIndexPath({0, 0})));
  driver_.settle();
  EXPECT_EQ(page_->pressIndex, 1);
  EXPECT_EQ(payments_->started.size(), 1u);

  // Someone else's gift lands meanwhile: the page adds only what was bought.
  host_->store().transaction([](SQLite::Database& db) { service::creditCurrency(db, kUid, 1000); });
  // Has to come before the store's answer. Otherwise the confirmation could be over before the
  // verifying state is looked at.
  host_->api().stall("POST", kValidatePath);
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));
  // The request has arrived but is not answered yet, so the purchase still counts as under way and
  // back must still be refused.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kValidatePath) == 1; }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(Page::kVerifying));
  EXPECT_EQ(rowPicture(1), Page::kRowPicture);
  uitest::keepScreenshot(driver_, "currency-verifying");
  EXPECT_TRUE(page_->bPurchasing);
  tryBack();
  EXPECT_EQ(nav_->topViewController(), page_);
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return std::dynamic_pointer_cast<Result>(nav_->topViewController()) != nullptr; }));
  driver_.settle();
  EXPECT_EQ(payments_->started.size(), 1u);
  EXPECT_EQ(host_->api().lastRequest(kValidatePath)->param("price_id").value_or(""), kMiddle);
  EXPECT_FALSE(receiptKept(kMiddle));
  EXPECT_EQ(serviceBalance(), 1400);
  // The page adds the package to what it showed, 100 + 300 = 400, while the service holds 100 +
  // 1000 + 300 = 1400. The result page asks the service itself and therefore shows 1400.
  EXPECT_EQ(page_->currencyLabel->text(), "400");
  EXPECT_FALSE(page_->bPurchasing);
  EXPECT_FALSE(page_->disablePan());
  EXPECT_TRUE(delegate_->amounts.empty()) << "not opened from a chat";

  auto result = std::dynamic_pointer_cast<Result>(nav_->topViewController());
  ASSERT_TRUE(waitTicking([&] { return result->acountLabel->text() == "1400 Fenro币"; }));
  driver_.settle();
  EXPECT_EQ(result->title(), "充值");
  EXPECT_EQ(result->currencyLabel->text(), "300 Fenro币");
  EXPECT_TRUE(result->jumpBtn->isHidden());
  uitest::keepScreenshot(driver_, "recharge-result");
  // The result page's recharge button leads back to the currency page, which is still on the stack
  // below it.
  ASSERT_TRUE(driver_.tap(Result::kRechargeTitle)) << driver_.lastMiss();
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), page_);
  ASSERT_NO_FATAL_FAILURE(leave());
  EXPECT_NE(nav_->topViewController(), page_);
}

TEST_F(MyCurrencyTest, FromAChatTheGiftPanelIsToldAndTheResultPageLeadsBackToTheChat) {
  struct Row {
    const char* name;
    bool groupChat;
    std::string jumpTitle;
  };
  const Row rows[] = {{"a one-to-one chat", false, "返回聊天"}, {"a group chat", true, "返回群聊"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A plain controller stands in for the chat. It lies directly under the currency page, so the
    // jump has to skip both that page and the result page to reach it.
    auto chat = std::make_shared<ui::ViewController>();
    nav_->pushViewController(chat, false);
    ASSERT_NO_FATAL_FAILURE(open(true, row.groupChat));
    // Payments from the earlier round stay in the list, so the expected count is relative: the
    // first round waits for 1, the second for 2.
    const size_t paid = payments_->started.size();
    ASSERT_TRUE(tapRow(0));
    ASSERT_TRUE(storeAsked(paid + 1));
    ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));
    ASSERT_TRUE(waitTicking([&] { return std::dynamic_pointer_cast<Result>(nav_->topViewController()) != nullptr; }));
    driver_.settle();
    EXPECT_EQ(delegate_->amounts.back(), 60);
    auto result = std::dynamic_pointer_cast<Result>(nav_->topViewController());
    EXPECT_FALSE(result->jumpBtn->isHidden());
    ASSERT_TRUE(waitTicking([&] { return !result->acountLabel->text().empty(); }));
    // The receipt goes once the service confirmed it; the next row's purchase
    // would otherwise send it again instead of paying.
    ASSERT_TRUE(waitTicking([&] { return KRProductManager::shareInstance().cachedReceipts.empty(); }));
    driver_.settle();
    if (!row.groupChat) uitest::keepScreenshot(driver_, "recharge-result-from-chat");
    ASSERT_TRUE(driver_.tap(row.jumpTitle)) << driver_.lastMiss();
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), chat);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
  // One report per purchase, each with the amount bought and not the new balance. The opening 100
  // plus two packages of 60 gives the 220 below.
  EXPECT_EQ(delegate_->amounts, (std::vector<int>{60, 60}));
  EXPECT_EQ(serviceBalance(), 220);
}

// Shown over a stack without a chat under it, the way back ends at the root.
TEST_F(MyCurrencyTest, BackToTheChatOnAShortStackGoesToTheRoot) {
  // Made directly, without a currency page, so the stack holds only the root and the result page.
  // The chat flag makes the jump button appear although there is no chat to return to.
  auto result = Result::make();
  result->bFromChat = true;
  result->currency = "60";
  nav_->pushViewController(result, false);
  driver_.settle();
  ASSERT_EQ(nav_->viewControllers().size(), 2u);
  ASSERT_TRUE(driver_.tap(Result::kBackToChat)) << driver_.lastMiss();
  driver_.settle();
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

// Here both failures raise an alert, and the service's own text is shown, unlike on the currency
// page, which keeps that text to itself. The balance label stays empty rather than showing a zero
// that could be taken for the real figure.
TEST_F(MyCurrencyTest, TheResultPageAlertsWhenItsBalanceCannotBeRead) {
  struct Row {
    const char* name;
    bool unreachable;
    std::string alert;
  };
  const Row rows[] = {
      {"no reply", true, "请检查网络连接是否正常"},
      {"the service's error", false, "服务器繁忙"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.unreachable)
      host_->api().setRawReply("GET", kBalancePath, "<html>bad gateway</html>", "text/html", 502);
    else
      host_->api().setReply("GET", kBalancePath, ApiServer::failure("busy", "10001", "服务器繁忙"));
    auto result = Result::make();
    result->currency = "60";
    nav_->pushViewController(result, false);
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(row.alert); })) << row.alert;
    EXPECT_EQ(result->acountLabel->text(), "");
    EXPECT_TRUE(result->jumpBtn->isHidden());
    // The alert is closed before the page is popped, so the next row starts with nothing left on
    // screen that could satisfy its wait.
    ASSERT_TRUE(driver_.tapAlertButton("确定")) << driver_.lastMiss();
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(MyCurrencyTest, AFailedOrRefusedPurchaseCreditsNothing) {
  using Outcome = sys::PurchaseOutcome;
  // A row fixes the store's answer, then the service's, then what must be left behind. What
  // matters most is kept: a receipt the service did not judge stays for another try, while one it
  // judged and refused is dropped.
  struct Row {
    const char* name;
    std::optional<Outcome> outcome;  // none: the store is never asked to charge
    bool paymentsAllowed;
    std::optional<json> confirmation;  // the service's set answer, else its own route
    bool unreachable;                  // the confirmation gets no reply
    bool forged;
    std::string tip;
    bool kept;  // the receipt stays for a retry
    const char* shot;
  };
  const Row rows[] = {
      {"the person cancelled", Outcome::Cancel, true, std::nullopt, false, false,
       std::string(KRProductManager::kPurchaseFailedText), false, "currency-purchase-cancelled"},
      {"the store failed", Outcome::Fail, true, std::nullopt, false, false,
       std::string(KRProductManager::kPurchaseFailedText), false, nullptr},
      {"payments switched off", std::nullopt, false, std::nullopt, false, false,
       std::string(KRProductManager::kNotAllowedText), false, nullptr},
      {"the service refuses with its text", Outcome::Approve, true,
       ApiServer::failure("busy", "10001", "充值服务维护中"), false, false, "充值服务维护中", true,
       "currency-confirmation-refused"},
      {"no reply to the confirmation", Outcome::Approve, true, std::nullopt, true, false, "请检查网络连接是否正常", true,
       nullptr},
      // Signed, but not by the store the service trusts: "result" 0.
      {"a forged receipt", Outcome::Approve, true, std::nullopt, false, true, std::string(Page::kReceiptRefused), false,
       nullptr},
  };
  // A valid key pair of its own, so the receipt is properly signed and fails only because the
  // service holds a different public key.
  const auto forger = *sys::StoreReceipt::makeKeyPair();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for every row, so the counts of 1 and 2 below are per row.
    payments_->started.clear();
    auto& store = sys::StoreStandIn::shared();
    store.setCanMakePayments(row.paymentsAllowed);
    store.setSigningKey(row.forged ? forger.privateKeyPem : keys_.privateKeyPem);
    // Undoes the previous row's set reply before this row's is applied.
    restoreRoutes();
    if (row.confirmation) host_->api().setReply("POST", kValidatePath, *row.confirmation);
    // A reply that is not the service's format counts as no reply. The real route does not run, so
    // nothing is credited and the later retry is the first the service sees of this receipt.
    if (row.unreachable) host_->api().setRawReply("POST", kValidatePath, "<html>bad gateway</html>", "text/html", 502);
    // Requests and balance add up over the rows, so both are compared with their values at the
    // start of the row.
    const size_t validated = host_->api().requestCount(kValidatePath);
    const int64_t before = serviceBalance();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(tapRow(2));
    if (row.outcome) {
      ASSERT_TRUE(storeAsked(1));
      ASSERT_NO_FATAL_FAILURE(answer(*row.outcome));
    }
    // The flag must fall on every failing path; if it stayed set, back and swipe would remain
    // blocked.
    ASSERT_TRUE(waitTicking([&] { return !page_->bPurchasing; }));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(row.tip); })) << row.tip;
    driver_.settle();
    EXPECT_FALSE(page_->disablePan());
    EXPECT_EQ(rowPicture(2), Page::kRowPicture);
    EXPECT_EQ(page_->currencyLabel->text(), std::to_string(before));
    EXPECT_EQ(serviceBalance(), before);
    EXPECT_EQ(nav_->topViewController(), page_);
    // An empty outcome compares unequal to Approve, so the row with payments switched off counts
    // as not confirmed. Only an approved payment may lead to a request to the service.
    const bool confirmed = row.outcome == Outcome::Approve;
    EXPECT_EQ(host_->api().requestCount(kValidatePath), validated + (confirmed ? 1 : 0));
    EXPECT_EQ(receiptKept(kLarge), row.kept);
    if (row.shot) uitest::keepScreenshot(driver_, row.shot);
    if (confirmed && !row.kept) {
      // A refused receipt is gone: the same package is bought in the store again.
      env_.advance(3);
      driver_.settle();
      ASSERT_TRUE(tapRow(2));
      // A second payment proves that the dropped receipt was not sent again. It is cancelled so
      // that it changes no balance.
      ASSERT_TRUE(storeAsked(2));
      ASSERT_NO_FATAL_FAILURE(answer(Outcome::Cancel));
      ASSERT_TRUE(waitTicking([&] { return !page_->bPurchasing; }));
    }
    if (row.kept) {
      // The kept receipt is sent again once the service can take it; the store does not charge twice.
      restoreRoutes();
      env_.advance(3);
      driver_.settle();
      ASSERT_TRUE(tapRow(2));
      ASSERT_TRUE(waitTicking([&] { return std::dynamic_pointer_cast<Result>(nav_->topViewController()) != nullptr; }));
      // Still the one payment from before: the tap sent the kept receipt instead of charging. The
      // first kept row takes the balance from 100 to 780, the second from 780 to 1460.
      EXPECT_EQ(payments_->started.size(), 1u);
      EXPECT_EQ(serviceBalance(), before + 680);
      EXPECT_EQ(page_->currencyLabel->text(), std::to_string(before + 680));
      EXPECT_FALSE(receiptKept(kLarge));
      driver_.settle();
      // Returns from the result page, because leave() taps the currency page's back button and
      // needs that page on top.
      ASSERT_TRUE(driver_.tap(Result::kRechargeTitle)) << driver_.lastMiss();
    }
    env_.advance(3);
    ASSERT_NO_FATAL_FAILURE(leave());
    EXPECT_NE(nav_->topViewController(), page_) << "back works again";
  }
  EXPECT_TRUE(delegate_->amounts.empty());
}

// A package the store cannot be asked for is still listed, but tapping it must leave no trace: no
// purchase flag, no HUD and no blocked swipe, since no answer would ever come to clear them.
TEST_F(MyCurrencyTest, APackageWithoutAStoreIdStartsNothing) {
  host_->api().setReply("GET", kPackagesPath,
                        ApiServer::success(json::array({{{"num", 60}, {"fee", 6}}, {{"id", ""}, {"num", 300}, {"fee", 30}}})));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(rowTexts().size(), 2u);
  for (int row : {0, 1}) {
    ASSERT_TRUE(tapRow(row));
    driver_.settle();
    EXPECT_FALSE(page_->bPurchasing);
    EXPECT_FALSE(page_->progressHud);
    EXPECT_FALSE(page_->disablePan());
  }
  // Gives a payment started late time to show up before the list is checked for being empty.
  env_.advance(1);
  EXPECT_TRUE(payments_->started.empty());
  ASSERT_NO_FATAL_FAILURE(leave());
  EXPECT_NE(nav_->topViewController(), page_);
}

}  // namespace my_currency_e2e_test
}  // namespace parlix
