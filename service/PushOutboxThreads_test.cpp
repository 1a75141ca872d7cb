// Pushes made on the gateway's thread while the HTTP workers change the
// subscription and push modes and the test reads the outbox: every item
// becomes exactly one push whose alert matches its data type, and nothing
// waits on a lock another side holds.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/net/IoThread.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/PushOutbox.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/BlockingGatewayClient.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace push_outbox_threads_test {

using nlohmann::json;
using test::BlockingGatewayClient;

constexpr const char* kAnn = "32001";
constexpr const char* kBob = "32002";
constexpr const char* kCat = "32003";
constexpr const char* kCrew = "720";
constexpr const char* kOther = "721";
constexpr int kItems = 40;

// The type is a single byte of value 1, not the digit "1". Index and content both carry `n`, so a
// sender's items differ, and the "text " prefix is what the final check on the alerts looks for.
wire::FenroPacket textTo(const std::string& folderId, int n) {
  wire::SyncReq req;
  req.set_folderid(folderId);
  req.set_synckey("0");
  wire::Meta* item = req.add_clientchanges();
  item->set_index("t" + std::to_string(n));
  item->set_type(std::string(1, '\x01'));
  item->set_content("text " + std::to_string(n));
  wire::FenroPacket p;
  p.set_sort(2);
  p.set_callbackid("07");
  p.set_content(req.SerializeAsString());
  return p;
}

TEST(PushOutboxThreadsTest, PushesWhileSettingsChangeOnOtherThreads) {
  ServiceHostOptions options;
  json accounts = json::array();
  for (auto [uid, name] : {std::pair{kAnn, "Ann"}, std::pair{kBob, "Bob"}, std::pair{kCat, "Cat"}}) {
    accounts.push_back({{"username", std::string("u") + uid}, {"password", "pw"}, {"uid", uid},
                        {"userInfo", {{"name", name}}}});
  }
  options.world = {{"accounts", accounts}};
  options.gateway.privateKeyPem = test::suitePrivateKey();
  base::Error error;
  auto host = ServiceHost::start(options, &error);
  ASSERT_TRUE(host) << error.description;
  // Ann is in both groups, but texts go only to kCrew. The settings thread shields kOther alone,
  // so no counted push is lost to a group mode.
  host->store().putGroup({kCrew, kBob, {{"name", "Crew"}, {"cat1", 1}}, 0}, {kAnn, kCat});
  host->store().putGroup({kOther, kBob, {{"name", "Other"}, {"cat1", 1}}, 0}, {kAnn});
  const std::string annToken = host->store().openSession(kAnn).token;

  // Makes a client per call, so the test's thread and the settings thread share no connection.
  auto post = [&](const std::string& path, const httplib::Params& params) {
    httplib::Client c("127.0.0.1", host->apiPort());
    c.set_read_timeout(10, 0);
    auto r = c.Post(path, {{"Authorization", "MAuth " + annToken}}, params);
    return r && r->status == 200;
  };
  // Must succeed before the senders start: without a subscription offer() drops items, and the
  // final count would fall short.
  ASSERT_TRUE(post("/push/ios/subscribe/create",
                   {{"device_token", "t-ann"}, {"start_time", "-1"}, {"end_time", "-1"}, {"data_type", "63"}}));

  std::atomic<int> sendersDone = 0;
  std::atomic<bool> sendFailed = false;
  // Failures go into a flag, since a fatal assertion here would only leave the lambda. sendersDone
  // rises on failure too; otherwise the loops waiting for 2 would never end.
  auto sender = [&](const char* uid, std::string folderId) {
    BlockingGatewayClient client;
    const std::string token = host->store().openSession(uid).token;
    auto hello = client.connect(host->gatewayPort()) ? client.roundTrip(BlockingGatewayClient::tokenHandshake(token)) : std::nullopt;
    if (!hello || hello->code() != kCodeAccepted) sendFailed = true;
    for (int i = 0; i < kItems && !sendFailed; ++i) {
      auto reply = client.roundTrip(textTo(folderId, i));
      if (!reply || reply->code() != kCodeAccepted) sendFailed = true;
    }
    ++sendersDone;
  };
  // The folders come out as "32002-conv-32001" for Bob's chat with Ann and "32003-grou-G$720$1"
  // for Cat's group.
  std::thread bob(sender, kBob, std::string(kBob) + "-conv-" + kAnn);
  std::thread cat(sender, kCat, std::string(kCat) + "-grou-G$" + kCrew + "$1");
  std::atomic<int> settingFailures = 0;
  std::thread settings([&] {
    // Even rounds hide details and odd rounds show them. The window stays at -1 throughout, so the
    // hour never drops an item.
    for (int i = 0; sendersDone < 2; ++i) {
      const bool hidden = i % 2 == 0;
      if (!post("/push/ios/subscribe/create", {{"device_token", "t-ann"}, {"start_time", "-1"}, {"end_time", "-1"},
                                               {"data_type", hidden ? "0" : "63"}}))
        ++settingFailures;
      // Reaches the gateway's lock from an HTTP worker.
      if (!post("/groupuser/update_extend", {{"gid", kOther}, {"uid", kAnn}, {"remind", hidden ? "shielded" : "remind"}}))
        ++settingFailures;
    }
  });
  size_t seenMost = 0;
  while (sendersDone < 2) {
    // The 80 pushes stay far below kKeptPushes, so the outbox only grows and no sample may exceed
    // the final count.
    seenMost = std::max(seenMost, host->gateway().pushOutbox().pushes().size());
    std::this_thread::yield();
  }
  // All threads are joined before the first assertion that can return, because destroying a
  // joinable std::thread ends the process.
  bob.join();
  cat.join();
  settings.join();
  ASSERT_FALSE(sendFailed);
  EXPECT_EQ(settingFailures, 0);

  const auto pushes = host->gateway().pushOutbox().pushesTo(kAnn);
  // Ann never opens a channel, so all 40 texts from Bob and 40 from Cat must be pushed.
  EXPECT_EQ(pushes.size(), size_t(2 * kItems));
  EXPECT_LE(seenMost, pushes.size());
  for (const auto& p : pushes) {
    // offer() takes data type and alert from one read of the subscription, so they must agree even
    // if the setting changes meanwhile.
    if (p.dataType == kPushDataHidden) {
      EXPECT_EQ(p.alert, kPlainPushAlert);
    } else {
      EXPECT_TRUE(p.alert.starts_with("Bob: text ") || p.alert.starts_with("Cat(Crew): text ")) << p.alert;
    }
  }
  host.reset();
  net::IoThread::runSync([] {});
}

}  // namespace push_outbox_threads_test
}  // namespace parlix::service
