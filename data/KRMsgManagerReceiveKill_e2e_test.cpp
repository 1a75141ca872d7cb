// Received messages across a client killed and started again on its
// sandbox, over the real SDK and the local gateway. The service hands a
// folder's items again until the client confirms them, which a killed client
// never did: each is stored once however often it comes, and a client whose
// store was deleted stores them all again.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/FileUtil.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "data/test/MsgManagerServiceTest.h"
#include "testing/ChildProcess.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace kr_msg_manager_receive_kill_e2e_test {

constexpr const char* kAccountA = "13900000031";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30031";
constexpr const char* kUidB = "30032";
constexpr int kTexts = 5;

using test::ChildProcess;

class ReceiveKillEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("receive-kill", {{kAccountA, kPasswordA, kUidA, "A"}, {"13900000032", "pass-b", kUidB, "B"}});
    const std::string keyFile = dataDir_ + "/gateway.pem";
    std::ofstream(keyFile) << host_->gateway().publicKeyPem();
    args_ = {PARLIX_RESEND_KILL_CLIENT, "--sandbox", sandbox(),        "--port",  std::to_string(host_->gateway().port()),
             "--key-file",              keyFile,     "--api",          host_->apiBaseUrl(),
             "--account",               kAccountA,   "--password",     kPasswordA,
             "--uid",                   kUidA,       "--peer",         kUidB};
    // Texts from B waiting in A's folder, every other one with the sender's
    // identity as a client sends it.
    for (int i = 0; i < kTexts; ++i) {
      wire::Meta item = service::test::typedTextItem("", "unread " + std::to_string(i));
      item.set_from(kUidB);
      item.set_to(kUidA);
      if (i % 2 == 0) {
        wire::ExtContent ext;
        ext.set_content(nlohmann::json({{"message_iden", std::string(kUidB) + "_" + kUidA + "_" + std::to_string(i)}}).dump());
        item.set_contentext(ext.SerializeAsString());
      }
      host_->gateway().deliverItem(std::string(kUidA) + "-conv-" + kUidB, kUidA, item);
    }
  }

  std::string sandbox() const { return dataDir_ + "/sandbox-a"; }

  // Starts A, waits for its store to hold B's texts, and answers what it
  // holds; the client is killed at the end of the round, after going to the
  // background when `background`.
  std::string round(bool background = false) {
    auto pump = [this] { env_.runUntil([] { return false; }, 0.005); };
    ChildProcess a;
    if (!a.start(args_)) return "not started";
    std::string line = a.readLine(30, pump);
    if (line != "ready") return line;
    a.sendLine("await-received " + std::to_string(kTexts));
    line = a.readLine(70, pump);
    if (background) {
      a.sendLine("background");
      if (a.readLine(30, pump) != "background") return "no background";
    }
    a.kill();
    return line;
  }

  std::vector<std::string> args_;
};

// Each kill and restart: the folder's unconfirmed items come again and are
// found in the store, so rows, server ids and the unread count stay at five.
TEST_F(ReceiveKillEndToEndTest, ItemsHandedAgainAfterAKillAreStoredOnce) {
  const std::string expected = "received 5 ids 5 unread 5";
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    EXPECT_EQ(round(), expected);
  }
}

// The store deleted between two runs: the items the service hands again are
// stored again, none taken for a duplicate of what the lost store held (the
// application went to the background in between, as it does in use).
TEST_F(ReceiveKillEndToEndTest, ItemsHandedAgainAfterTheStoreWasDeletedAreStored) {
  ASSERT_EQ(round(/*background=*/true), "received 5 ids 5 unread 5");
  const std::string db = sandbox() + "/Documents/accounts/" + kUidA + "/DB/msg.db";
  ASSERT_TRUE(base::file::exists(db));
  ASSERT_TRUE(base::file::remove(db));
  (void)base::file::remove(db + "-journal");  // none unless killed mid-write
  EXPECT_EQ(round(), "received 5 ids 5 unread 5");
}

}  // namespace kr_msg_manager_receive_kill_e2e_test
}  // namespace parlix
