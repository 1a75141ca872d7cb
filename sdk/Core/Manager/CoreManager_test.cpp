/*
 * Checks that the settings object starts from its defaults, stores what the setters are given, and
 * survives purges and concurrent use. The fixture purges the process-wide instance around each
 * test, so no value leaks from one test to the next. Tests of plain storing build their own
 * CoreManager; tests of purging and sharing go through sharedInstance() or sharedInstancePtr().
 * The threaded tests accept a missing value as well as a whole one, since a reader may run before
 * a write or just after a purge.
 */
#include "sdk/Core/Manager/CoreManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/test/ScopedSandbox.h"

namespace parlix {
namespace core_manager_test {

class CoreManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreManager::purgeSharedInstance(); }
  void TearDown() override { CoreManager::purgeSharedInstance(); }
  base::test::ScopedSandbox sandbox_;
};

// Leaves out udid(): it comes from the device and has no fixed default to compare with.
void expectDefaults(const CoreManager& m) {
  EXPECT_EQ(m.clientLanguage(), "CN");
  EXPECT_EQ(m.sdkVersion(), "3.8.18");
  EXPECT_EQ(m.platform(), 1);
  EXPECT_EQ(m.channel(), "fenro");
  EXPECT_EQ(m.piecesize(), 51200u);
  EXPECT_EQ(m.missTimeout(), 25);
  EXPECT_EQ(m.serverTime(), 0);
  EXPECT_EQ(m.averagePing(), 0);
  EXPECT_EQ(m.packageLost(), 0);
  EXPECT_FALSE(m.clientVersion());
  EXPECT_FALSE(m.clientId());
  EXPECT_FALSE(m.token());
  EXPECT_FALSE(m.userId());
  EXPECT_TRUE(m.userInfo().is_null());
  EXPECT_FALSE(m.netState());
}

TEST_F(CoreManagerTest, FreshSharedInstanceHasTheDefaultsAndADeviceId) {
  CoreManager& m = CoreManager::sharedInstance();
  expectDefaults(m);
  ASSERT_TRUE(m.udid());
  EXPECT_FALSE(m.udid()->empty());
  EXPECT_EQ(&CoreManager::shareInstance(), &m);
}

TEST_F(CoreManagerTest, NilLanguageAndZeroPiecesizeFallBackButOtherSettersStoreAsGiven) {
  // An object of its own, without a device identifier, so the shared instance stays untouched.
  CoreManager m(std::nullopt);
  m.setClientLanguage("EN");
  EXPECT_EQ(m.clientLanguage(), "EN");
  m.setClientLanguage(std::nullopt);
  EXPECT_EQ(m.clientLanguage(), "CN");
  // An empty language is a value, not nil.
  m.setClientLanguage("");
  EXPECT_EQ(m.clientLanguage(), "");

  m.setPiecesize(1024);
  EXPECT_EQ(m.piecesize(), 1024u);
  m.setPiecesize(0);
  EXPECT_EQ(m.piecesize(), 51200u);

  // No other setter has a fallback.
  m.setMissTimeout(0);
  EXPECT_EQ(m.missTimeout(), 0);
  m.setNetState("");
  ASSERT_TRUE(m.netState());
  EXPECT_EQ(*m.netState(), "");
  m.setChannel("");
  EXPECT_EQ(m.channel(), "");
  // Any number is stored; 7 is kept as given, and only 2 counts as the test platform.
  m.setPlatform(7);
  EXPECT_EQ(m.platform(), 7);
  EXPECT_FALSE(m.isTestPlatform());
  m.setPlatform(2);
  EXPECT_TRUE(m.isTestPlatform());
  m.setToken("MAuth abc");
  m.setToken(std::nullopt);
  EXPECT_FALSE(m.token());
}

TEST_F(CoreManagerTest, PurgeBringsTheDefaultsBackAndKeepsTheDeviceId) {
  CoreManager& first = CoreManager::sharedInstance();
  auto udid = first.udid();
  // Every settable value is moved off its default here. A value left out would pass
  // expectDefaults() even if the purge forgot it, so a new setting needs a line here too.
  first.setClientLanguage("EN");
  first.setClientVersion("2.0");
  first.setClientId("client-1");
  first.setChannel("store");
  first.setPlatform(2);
  first.setToken("MAuth t");
  first.setUserId("42");
  first.setUserInfo({{"name", "x"}});
  first.setNetState("WiFi");
  first.setPiecesize(4096);
  first.setMissTimeout(60);
  first.setServerTime(1700000000);
  first.setAveragePing(31);
  first.setPackageLost(25);

  CoreManager::purgeSharedInstance();
  CoreManager& fresh = CoreManager::sharedInstance();
  expectDefaults(fresh);
  // The identifier belongs to the installation, not to the object.
  EXPECT_EQ(fresh.udid(), udid);
}

// Other queues keep the instance sharedInstance() handed them; a purge (a
// re-login) puts that same instance back to the defaults.
TEST_F(CoreManagerTest, PurgeKeepsTheInstanceOthersHold) {
  // Holding the pointer keeps the object alive, so equal pointers after the purge mean the same
  // object and not a new one at a reused address.
  std::shared_ptr<CoreManager> held = CoreManager::sharedInstancePtr();
  held->setUserId("42");
  CoreManager::purgeSharedInstance();
  EXPECT_EQ(CoreManager::sharedInstancePtr(), held);
  EXPECT_FALSE(held->userId());
  CoreManager::sharedInstance().setUserId("43");
  EXPECT_EQ(held->userId(), "43");
}

TEST_F(CoreManagerTest, ThreadsReadTheSharedInstanceWhileALoginPurgesIt) {
  CoreManager::sharedInstance().setUserId("42");
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&done] {
      while (!done) {
        CoreManager& settings = CoreManager::sharedInstance();
        auto uid = settings.userId();
        auto version = settings.clientVersion();
        // The streamed *uid is evaluated only when the check fails, and it can fail only if uid
        // holds a value.
        EXPECT_TRUE(!uid || *uid == "42") << *uid;
        EXPECT_TRUE(!version || *version == "2.0") << *version;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    CoreManager::purgeSharedInstance();
    CoreManager::sharedInstance().setUserId("42");
    CoreManager::sharedInstance().setClientVersion("2.0");
  }
  // Must come before the joins: the readers loop until they see it.
  done = true;
  for (auto& t : readers) t.join();
}

TEST_F(CoreManagerTest, ConcurrentFirstCallsShareOneInstance) {
  constexpr int kThreads = 8;
  // Sized up front so that each thread writes its own element without a lock; the elements are
  // read only after the joins.
  std::vector<std::shared_ptr<CoreManager>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&seen, i] { seen[i] = CoreManager::sharedInstancePtr(); });
  for (auto& t : threads) t.join();
  std::set<CoreManager*> distinct;
  for (auto& p : seen) distinct.insert(p.get());
  EXPECT_EQ(distinct.size(), 1u);
}

TEST_F(CoreManagerTest, ConcurrentWritersAndReadersSeeWholeValues) {
  CoreManager m(std::nullopt);
  // 70 characters against 7: the two differ in length as well as content, so a copy mixed from
  // both would match neither.
  const std::string longToken = "MAuth " + std::string(64, 'a');
  const std::string shortToken = "MAuth b";
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) m.setToken(i % 2 ? longToken : shortToken);
  });
  for (int i = 0; i < 2000; ++i) {
    auto t = m.token();
    if (t) {
      EXPECT_TRUE(*t == shortToken || *t == longToken);
    }
  }
  writer.join();
}

}  // namespace
}  // namespace parlix
