/*
 * Checks the helpers against the real CoreManager and DeploymentSettings, with settings overrides
 * and a scoped sandbox in place of deployed values. Both are process-wide, so the fixture clears
 * them before and after each test. Tests set values on CoreManager and read them back through
 * CoreHelper, which shows that the settings callback is connected. The probe test goes the other
 * way: it opens loopback ports and looks for the results in CoreManager.
 */
#include "sdk/Core/Helper/CoreHelper.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/base/DateFormatter.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/TcpSocket.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {
namespace core_helper_test {

// The sandbox is a member, so it is already in place when SetUp runs and identifier files stay
// inside it.
class CoreHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreManager::purgeSharedInstance();
    DeploymentSettings::reset();
    // Gives platforms 1 and 2 different hosts, so a wrong choice shows in the text. The "/" after
    // the test analysis host checks that it is stripped.
    DeploymentSettings::overrideForTests(
        {{"platforms",
          {{"1", {{"analysisHost", "stats.prod.local"}, {"logHost", "log.prod.local"}, {"apiBaseUrl", "https://api.prod.local"}}},
           {"2", {{"analysisHost", "stats.test.local/"}, {"logHost", "log.test.local"}, {"apiBaseUrl", "https://api.test.local"}}}}}});
  }
  void TearDown() override {
    CoreManager::purgeSharedInstance();
    DeploymentSettings::reset();
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
};

// The same instant must give different dates by zone: 16:30 UTC is 00:30 the next day in Shanghai
// and 11:30 the same day in New York. The last two cases lie one second apart across a month end.
TEST_F(CoreHelperTest, TodayIsTheLocalDate) {
  // The default zone is process-wide, so it is put back at the end for later tests.
  const std::string savedZone = base::defaultTimeZoneId();
  struct Case {
    double wall;
    const char* zone;
    const char* expected;
  } cases[] = {
      {1798734600, "UTC", "20261231"},            // 2026-12-31 16:30 UTC
      {1798734600, "Asia/Shanghai", "20270101"},  // already the next day there
      {1798734600, "America/New_York", "20261231"},
      {1772323199, "UTC", "20260228"},  // 23:59:59, last second of the day
      {1772323200, "UTC", "20260301"},
  };
  for (const auto& c : cases) {
    base::setDefaultTimeZone(c.zone);
    env_.setWallClock(c.wall);
    EXPECT_EQ(CoreHelper::today(), c.expected) << c.zone << " " << c.wall;
  }
  base::setDefaultTimeZone(savedZone);
}

TEST_F(CoreHelperTest, HeaderValuesComeFromTheSettings) {
  CoreManager& settings = CoreManager::sharedInstance();
  // The identifier is random, so the expected headers are built around the one that was made.
  const std::string udid = settings.udid().value_or("");
  ASSERT_FALSE(udid.empty());
  // Before the facade sets anything: empty client version and id, default channel.
  EXPECT_EQ(CoreHelper::headerXWversion(), "3.8.18--" + udid + "-iPhone-fenro");
  EXPECT_EQ(CoreHelper::headerXClientID(), "");

  settings.setClientVersion("5.1.2");
  settings.setChannel("appstore");
  settings.setClientId("cid-3");
  // The client version now fills the gap that showed as two dashes in a row above.
  EXPECT_EQ(CoreHelper::headerXWversion(), "3.8.18-5.1.2-" + udid + "-iPhone-appstore");
  EXPECT_EQ(CoreHelper::headerXClientID(), "cid-3");
  EXPECT_EQ(CoreHelper::analysisKey(), "cid-3");
}

TEST_F(CoreHelperTest, PlatformTwoSelectsTheTestServers) {
  struct Case {
    int platform;
    bool test;
  } cases[] = {{1, false}, {2, true}, {0, false}, {3, false}, {-2, false}};
  // Only 2 may select the test servers; 0, 3 and -2 must fall back to production.
  for (const auto& c : cases) {
    CoreManager::sharedInstance().setPlatform(c.platform);
    EXPECT_EQ(CoreHelper::switchPlatformValue(std::string("t"), std::string("o")), c.test ? "t" : "o");
    EXPECT_EQ(CoreHelper::switchPlatformValue(20, 10), c.test ? 20 : 10);
    EXPECT_EQ(CoreHelper::analysisHost(), c.test ? "http://stats.test.local" : "http://stats.prod.local");
    EXPECT_EQ(CoreHelper::tallyhubUrl(), c.test ? "http://log.test.local:81/report" : "http://log.prod.local:81/report");
    EXPECT_EQ(CoreHelper::apiBaseUrl(), c.test ? "https://api.test.local" : "https://api.prod.local");
  }
}

TEST_F(CoreHelperTest, ALogHostWithItsOwnPortKeepsIt) {
  struct Case {
    const char* logHost;
    const char* url;
  } cases[] = {
      {"127.0.0.1:8123", "http://127.0.0.1:8123/report"},
      {"log.example", "http://log.example:81/report"},
      {"[::1]:8123", "http://[::1]:8123/report"},
      {"[::1]", "http://[::1]:81/report"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logHost);
    // Overrides accumulate, but each one replaces the same logHost value, so the latest case
    // applies without a reset.
    DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"logHost", c.logHost}}}}}});
    EXPECT_EQ(CoreHelper::tallyhubUrl(), c.url);
  }
}

TEST_F(CoreHelperTest, UdidIsMadeOnceAndKeptInTheSandbox) {
  auto first = CoreHelper::udid();
  ASSERT_TRUE(first);
  // The fixed 4 and the [89AB] digit are the version and variant bits; the rest is random
  // upper-case hex.
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << *first;
  EXPECT_EQ(CoreHelper::udid(), first);
  // The settings object takes it at creation, also after being re-created.
  EXPECT_EQ(CoreManager::sharedInstance().udid(), first);
  // Dropping the instance forces a new one, which has to find the identifier in the file again.
  CoreManager::purgeSharedInstance();
  EXPECT_EQ(CoreManager::sharedInstance().udid(), first);

  // Another installation has another identifier.
  {
    // Covers the outer sandbox for this block only. The check after the block relies on the first
    // one being current again.
    base::test::ScopedSandbox other;
    auto second = CoreHelper::udid();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
  }
  EXPECT_EQ(CoreHelper::udid(), first);
}

TEST_F(CoreHelperTest, DamagedOrUnstorableUdid) {
  const std::string path = base::Sandbox::preferencesPath() + "/" + std::string(CoreHelper::kUdidFileName);
  // "garbage" has 7 characters once the newline is trimmed, so it fails the length check and is
  // replaced.
  ASSERT_TRUE(base::file::writeAtomically(path, std::string_view("garbage\n")));
  auto replaced = CoreHelper::udid();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->size(), 36u);
  // The new identifier must also reach the file, without a trailing newline.
  EXPECT_EQ(base::file::readString(path), *replaced);

  // Preferences is a file, so nothing can be stored: no identifier rather than a changing one.
  ASSERT_TRUE(base::file::remove(base::Sandbox::preferencesPath()));
  ASSERT_TRUE(base::file::writeAtomically(base::Sandbox::preferencesPath(), std::string_view("x")));
  EXPECT_FALSE(CoreHelper::udid());
  // A second call shows that the failed attempt left nothing behind that a later call would
  // return.
  EXPECT_FALSE(CoreHelper::udid());
}

TEST_F(CoreHelperTest, PingStoresResultsOnlyForTheGatewayHost) {
  auto queue = base::SerialQueue::make("ping-peer");
  auto listener = net::TcpServer::make(queue);
  // listen() returns an error, so false means success. Port 0 lets the system pick a free port.
  ASSERT_FALSE(listener->listen("127.0.0.1", 0, [](std::shared_ptr<net::TcpSocket>) {}));
  const uint16_t openPort = listener->port();
  uint16_t closedPort;
  {
    // Binding and closing again yields a port with no listener, so all four connects fail and the
    // loss is 100.
    auto gone = net::TcpServer::make(queue);
    ASSERT_FALSE(gone->listen("127.0.0.1", 0, [](std::shared_ptr<net::TcpSocket>) {}));
    closedPort = gone->port();
    gone->close();
  }
  // The probed address comes second, so the whole host list has to be searched.
  DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"gatewayHosts", {"gw.other", "127.0.0.1"}}}}}}});

  struct Case {
    const char* host;
    uint16_t port;
    int expectedLoss;
    bool stored;
  } cases[] = {
      {"127.0.0.1", openPort, 0, true},
      {"127.0.0.1", closedPort, 100, true},
      {"localhost", closedPort, 100, false},  // not a gateway host
  };
  for (const auto& c : cases) {
    CoreManager& settings = CoreManager::sharedInstance();
    // -7 can never come from a probe, so finding it afterwards proves that nothing was stored.
    settings.setAveragePing(-7);
    settings.setPackageLost(-7);
    std::optional<CoreHelper::PingResult> result;
    CoreHelper::pingWithHost(c.host, c.port, [&](const CoreHelper::PingResult& r) { result = r; });
    // The callback writes to the local result by reference, so the test has to wait for it before
    // leaving the loop body.
    ASSERT_TRUE(env_.runUntil([&] { return result.has_value(); })) << c.host << ":" << c.port;
    EXPECT_EQ(result->host, c.host);
    EXPECT_EQ(result->packageLost, c.expectedLoss);
    // Loopback connects may take less than 1 ms, which truncates to 0, and a run with no connect
    // also gives 0.
    EXPECT_GE(result->averagePingMs, 0);
    if (c.stored) {
      EXPECT_EQ(settings.packageLost(), c.expectedLoss);
      EXPECT_EQ(settings.averagePing(), result->averagePingMs);
    } else {
      EXPECT_EQ(settings.packageLost(), -7);
      EXPECT_EQ(settings.averagePing(), -7);
    }
  }
  listener->close();
}

}  // namespace
}  // namespace parlix
