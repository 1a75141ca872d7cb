// A paid group's membership bought end to end: the client's engine applies
// to the group, the store stand-in sells the fee and signs the receipt, and
// the receipt goes to the local service as Base64 in 64-character CR LF
// lines, as the client sends it. A receipt with one changed byte is refused.

#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "platform/base/Base64.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/sys/StoreReceipt.h"
#include "service/PaymentRoutes.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace store_purchase_e2e_test {

using nlohmann::json;

constexpr const char* kOwner = "42001";
constexpr const char* kBuyer = "42002";
constexpr const char* kGid = "920";
constexpr const char* kMonth = "vip.month";
// 2026-03-10 12:00 at UTC+8.
constexpr int64_t kNow = 1773115200;

struct Observer : sys::PaymentTransactionObserver {
  std::vector<sys::PaymentTransactionPtr> ended;
  void updatedTransactions(sys::PaymentQueue&, const std::vector<sys::PaymentTransactionPtr>& ts) override {
    for (const auto& t : ts)
      if (t->transactionState != sys::PaymentTransactionState::Purchasing) ended.push_back(t);
  }
};

class StorePurchaseEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    keys_ = *sys::StoreReceipt::makeKeyPair();
    service::ServiceHostOptions options;
    json accounts = json::array();
    for (const char* uid : {kOwner, kBuyer}) {
      accounts.push_back({{"username", std::string("u") + uid}, {"password", "pw"}, {"uid", uid},
                          {"userInfo", {{"name", std::string("name-") + uid}}}});
    }
    options.world = {{"accounts", accounts}};
    // The service holds only the public half; the store signs with the private one.
    options.payments.receiptPublicKeyPem = keys_.publicKeyPem;
    options.payments.clock = [] { return kNow; };
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    const json fees = json::array({{{"feeId", kMonth}, {"name", "月度会员"}, {"price", "6"}, {"valid", 1}}});
    host_->store().putGroup(
        {kGid, kOwner, {{"name", "会员群"}, {"cat1", 2}, {"needPay", 1}, {"props", json{{"fees", fees}}.dump()}}, 0},
        {});
    sys::PaymentQueue::purgeSharedInstance();
    sys::StoreStandIn::purgeSharedInstance();
    sys::StoreStandIn::shared().setCatalogue({{kMonth, "6.00", "月度会员"}});
    sys::StoreStandIn::shared().setSigningKey(keys_.privateKeyPem);
    observer_ = std::make_shared<Observer>();
    sys::PaymentQueue::defaultQueue().addTransactionObserver(observer_);
    startClient();
    signIn(std::string("u") + kBuyer, "pw", kBuyer);
  }

  void TearDown() override {
    LocalServiceTest::TearDown();
    sys::PaymentQueue::purgeSharedInstance();
    sys::StoreStandIn::purgeSharedInstance();
  }

  // Any reply, error or not.
  std::optional<json> ask(const std::function<bool(int32_t)>& operation) { return answer(operation).reply; }

  // A bought transaction's receipt as the client sends it.
  std::string buy(sys::PurchaseOutcome outcome) {
    sys::StoreStandIn::shared().scriptPurchases({outcome});
    const size_t before = observer_->ended.size();
    sys::PaymentQueue::defaultQueue().addPayment({kMonth, 1});
    if (!waitFor([&] { return observer_->ended.size() > before; })) {
      ADD_FAILURE() << "the purchase never ended";
      return "";
    }
    const sys::PaymentTransactionPtr t = observer_->ended.back();
    sys::PaymentQueue::defaultQueue().finishTransaction(t);
    return t->transactionReceipt.empty() ? std::string() : base::base64::encode(t->transactionReceipt, true);
  }

  int validate(const std::string& receipt) {
    auto reply = ask([&](int32_t tag) { return engine_->validateProductReceipt(tag, 1u, kGid, kMonth, receipt); });
    EXPECT_FALSE(KorvaleEngine::getErrorMsgWithReponseDic(reply)) << (reply ? reply->dump() : "no reply");
    return reply ? reply->value("result", -1) : -1;
  }

  bool isMember() const { return host_->store().member(kGid, kBuyer).has_value(); }

  sys::StoreReceipt::KeyPair keys_;
  std::shared_ptr<Observer> observer_;
};

TEST_F(StorePurchaseEndToEndTest, TheStoresReceiptBuysTheMembershipAndATamperedOneNothing) {
  // Applying first: the application waits for the payment; asking again says so.
  call([&](int32_t tag) { return engine_->groupApplyAddWitGroupId(kGid, std::nullopt, tag, nullptr); });
  auto again = ask([&](int32_t tag) { return engine_->groupApplyAddWitGroupId(kGid, std::nullopt, tag, nullptr); });
  ASSERT_TRUE(again);
  EXPECT_EQ(base::json::stringForKey(base::json::dictForKey(*again, "result"), "error_code"),
            std::string(service::kErrorPaidApplicationWaiting));
  EXPECT_FALSE(isMember());

  // Cancelled and failed purchases leave no receipt to send.
  EXPECT_EQ(buy(sys::PurchaseOutcome::Cancel), "");
  EXPECT_EQ(buy(sys::PurchaseOutcome::Fail), "");

  const std::string receipt = buy(sys::PurchaseOutcome::Approve);
  ASSERT_GT(receipt.size(), 64u);
  EXPECT_EQ(receipt.substr(64, 2), "\r\n");
  // One changed byte (inside the statement) and the service refuses it.
  auto bytes = *base::base64::decode(receipt);
  bytes[12] ^= 0x01;
  EXPECT_EQ(validate(base::base64::encode(bytes, true)), 0);
  EXPECT_FALSE(isMember());

  EXPECT_EQ(validate(receipt), 1);
  EXPECT_TRUE(isMember());
  // The expiry, read as the client reads the service's dates: a month ahead.
  auto expired = call([&](int32_t tag) { return engine_->groupPayExpiredTimeWithGroupId(kGid, kBuyer, tag, nullptr); });
  const std::string text = base::json::stringForKey(expired.result(), "expired");
  auto date = base::DateFormatter("EEE MMM d HH:mm:ss zzzz yyyy", "en_US").date(text);
  ASSERT_TRUE(date) << text;
  EXPECT_EQ(int64_t(date->seconds), kNow + 31 * 86400);
  call([&](int32_t tag) { return engine_->groupuserJoinGroupStatusUpdateWithGid(std::string(kGid), tag); });
  // Sending it again (a retry after a lost answer) grants nothing more.
  EXPECT_EQ(validate(receipt), 1);
  EXPECT_EQ(base::json::stringForKey(
                call([&](int32_t tag) { return engine_->groupPayExpiredTimeWithGroupId(kGid, kBuyer, tag, nullptr); })
                    .result(),
                "expired"),
            text);
}

}  // namespace store_purchase_e2e_test
}  // namespace parlix
