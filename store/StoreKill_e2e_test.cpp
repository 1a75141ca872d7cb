// A client killed between the store's answer and the service's confirmation
// of a currency package, started again on its sandbox: the package is paid
// for once and credited once, to the buyer only. The client is a separate
// program (parlix-store-kill-client) signed in over the local service; the
// kill is SIGKILL, so nothing is saved on the way out.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/test/MsgManagerServiceTest.h"
#include "platform/base/Base64.h"
#include "platform/sys/StoreReceipt.h"
#include "service/CurrencyRoutes.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ChildProcess.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace store_kill_e2e_test {

using nlohmann::json;
using test::ChildProcess;

constexpr const char* kAccountA = "13900000061";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30061";
constexpr const char* kAccountB = "13900000062";
constexpr const char* kPasswordB = "pass-b";
constexpr const char* kUidB = "30062";
constexpr const char* kPackage = "com.parlix.currency.60";
constexpr int64_t kPackageNum = 60;
// Lines the product service prints on its own.
constexpr const char* kOwnOutput = "receive ";
constexpr double kAnswerSeconds = 30;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// What "receipt <base64> payments <n>" says.
struct Bought {
  std::string receipt;
  int payments = -1;
};

class StoreKillTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    auto keys = sys::StoreReceipt::makeKeyPair();
    ASSERT_TRUE(keys);
    adjustService_ = [publicKey = keys->publicKeyPem](service::ServiceHostOptions& options) {
      options.payments.receiptPublicKeyPem = publicKey;
    };
    startWithAccounts("storekill", {{kAccountA, kPasswordA, kUidA, "A"}, {kAccountB, kPasswordB, kUidB, "B"}},
                      [](service::ServiceStore& store) {
                        service::ensureCurrencySchema(store);
                        const json package = {{"id", kPackage}, {"num", kPackageNum}, {"fee", 6}};
                        service::seedCurrencyPackages(store, {{"currencyPackages", json::array({package})}}, "");
                      });
    if (HasFatalFailure()) return;
    gatewayKeyFile_ = dataDir_ + "/gateway.pem";
    receiptKeyFile_ = dataDir_ + "/receipt-key.pem";
    ASSERT_NO_FATAL_FAILURE(writeFile(gatewayKeyFile_, host_->gateway().publicKeyPem()));
    ASSERT_NO_FATAL_FAILURE(writeFile(receiptKeyFile_, keys->privateKeyPem));
    ASSERT_EQ(chmod(receiptKeyFile_.c_str(), 0600), 0);
  }

  void TearDown() override {
    // Before the service goes: a client still running would talk to nobody.
    a_.kill();
    b_.kill();
    MsgManagerServiceTest::TearDown();
  }

  static void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    ASSERT_TRUE(out.good()) << path;
  }

  // Starts the client of `account` on its own sandbox (the same one every
  // time for the same account) and waits until it is ready.
  void start(ChildProcess& client, const char* account, const char* password) {
    const std::vector<std::string> args = {PARLIX_STORE_KILL_CLIENT,
                                           "--sandbox", dataDir_ + "/sandbox-" + account,
                                           "--port", std::to_string(host_->gatewayPort()),
                                           "--key-file", gatewayKeyFile_,
                                           "--api", host_->apiBaseUrl(),
                                           "--account", account,
                                           "--password", password,
                                           "--products", kPackage,
                                           "--receipt-key", receiptKeyFile_};
    ASSERT_TRUE(client.start(args));
    ASSERT_EQ(ask(client, ""), "ready");
  }

  // Sends `command` (none when empty) and returns the client's answer, ""
  // when it does not come in time. The gateway runs on this test's queues.
  std::string ask(ChildProcess& client, const std::string& command) {
    if (!command.empty()) client.sendLine(command);
    return client.readLineExcept(kOwnOutput, kAnswerSeconds, [this] { env_.runUntil([] { return false; }, 0.005); });
  }

  Bought buy(ChildProcess& client, const std::string& outcome) {
    const std::string line = ask(client, std::string("buy ") + kPackage + " " + outcome);
    const auto w = words(line);
    Bought bought;
    if (w.size() == 4 && w[0] == "receipt" && w[2] == "payments") {
      bought.receipt = w[1];
      bought.payments = std::stoi(w[3]);
    }
    EXPECT_GE(bought.payments, 0) << "answer: " << line;
    return bought;
  }

  std::string receiptOf(ChildProcess& client) {
    const auto w = words(ask(client, std::string("receipt-of ") + kPackage));
    return w.size() == 2 && w[0] == "receipt" ? w[1] : "?";
  }

  static std::string confirmed(int result, int64_t balance) {
    return "result " + std::to_string(result) + " balance " + std::to_string(balance);
  }

  int64_t balanceOf(const char* uid) { return service::currencyBalanceOf(host_->store(), uid); }

  std::string gatewayKeyFile_, receiptKeyFile_;
  ChildProcess a_, b_;
};

// The store approved and the receipt reached the client, which was killed
// before it asked the service: started again it sends the kept receipt
// without paying again, and the service credits it once, to A only.
TEST_F(StoreKillTest, ApprovedPurchaseKilledBeforeConfirmationIsCreditedOnceAfterRestart) {
  ASSERT_NO_FATAL_FAILURE(start(a_, kAccountA, kPasswordA));
  const Bought first = buy(a_, "approve");
  ASSERT_EQ(first.payments, 1);
  ASSERT_NE(first.receipt, "none");
  a_.kill();
  EXPECT_EQ(balanceOf(kUidA), 0);

  ASSERT_NO_FATAL_FAILURE(start(a_, kAccountA, kPasswordA));
  EXPECT_EQ(receiptOf(a_), first.receipt) << "the receipt outlives the process";
  const Bought again = buy(a_, "none");
  EXPECT_EQ(again.payments, 0) << "not paid twice";
  EXPECT_EQ(again.receipt, first.receipt);

  // A receipt changed in one byte is refused and does not use the purchase up.
  auto bytes = base::base64::decode(first.receipt);
  ASSERT_TRUE(bytes && bytes->size() > 12);
  (*bytes)[10] ^= 0x01;
  EXPECT_EQ(ask(a_, std::string("validate-raw ") + kPackage + " " + base::base64::encode(*bytes)), confirmed(0, 0));

  EXPECT_EQ(ask(a_, std::string("confirm ") + kPackage), confirmed(1, kPackageNum));
  EXPECT_EQ(receiptOf(a_), "none") << "dropped once the service accepted it";
  EXPECT_EQ(ask(a_, std::string("confirm ") + kPackage), "no-receipt");
  // The same receipt once more: accepted as already credited, not credited again.
  EXPECT_EQ(ask(a_, std::string("validate-raw ") + kPackage + " " + first.receipt), confirmed(1, kPackageNum));
  EXPECT_EQ(balanceOf(kUidA), kPackageNum);

  ASSERT_NO_FATAL_FAILURE(start(b_, kAccountB, kPasswordB));
  EXPECT_EQ(ask(b_, std::string("validate-raw ") + kPackage + " " + first.receipt), confirmed(0, 0));
  EXPECT_EQ(balanceOf(kUidB), 0);
  EXPECT_EQ(balanceOf(kUidA), kPackageNum);
}

// The store held the payment when the client was killed and approves it in
// the next run, with no purchase under way: the receipt is kept for the
// buyer's package, and buying that package sends it without paying again.
TEST_F(StoreKillTest, PaymentHeldAtTheKillAndApprovedInTheNextRunIsCreditedOnce) {
  ASSERT_NO_FATAL_FAILURE(start(a_, kAccountA, kPasswordA));
  ASSERT_EQ(ask(a_, std::string("buy ") + kPackage + " hold"), "held payments 1");
  a_.kill();

  ASSERT_NO_FATAL_FAILURE(start(a_, kAccountA, kPasswordA));
  EXPECT_EQ(receiptOf(a_), "none");
  ASSERT_EQ(ask(a_, "approve-held"), "approved");
  const std::string kept = receiptOf(a_);
  ASSERT_NE(kept, "none") << "filed under the buyer's uid";
  const Bought bought = buy(a_, "none");
  EXPECT_EQ(bought.payments, 0);
  EXPECT_EQ(bought.receipt, kept);
  EXPECT_EQ(ask(a_, std::string("confirm ") + kPackage), confirmed(1, kPackageNum));
  EXPECT_EQ(ask(a_, "approve-held"), "none-held") << "the store's transaction is finished";
  a_.kill();

  // Nothing of it comes back in a third run.
  ASSERT_NO_FATAL_FAILURE(start(a_, kAccountA, kPasswordA));
  EXPECT_EQ(receiptOf(a_), "none");
  EXPECT_EQ(balanceOf(kUidA), kPackageNum);
}

}  // namespace store_kill_e2e_test
}  // namespace parlix
