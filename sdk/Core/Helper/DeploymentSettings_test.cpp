/*
 * Checks how deployment settings are resolved: the bundled file supplies hosts, ports and the
 * credential key, overrides are merged over it, and absent or malformed data gives defaults or
 * empty results. The settings are static and kept once read, so the fixture resets them around
 * each test. A test that switches the bundle or rewrites its file has to reset again before the
 * new content is seen.
 */
#include "sdk/Core/Helper/DeploymentSettings.h"

#include <gtest/gtest.h>

#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "sdk/Services/Auth/CredentialCipher.h"

namespace parlix {
namespace deployment_settings_test {

using Json = nlohmann::json;

class DeploymentSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { DeploymentSettings::reset(); }
  // The reset comes last, so nothing read under a test's bundle path outlives the test.
  void TearDown() override {
    base::Sandbox::setBundlePath("");
    DeploymentSettings::reset();
  }
};

TEST_F(DeploymentSettingsTest, ShippedFileHoldsPlaceholderHostsPerPlatform) {
  EXPECT_EQ(DeploymentSettings::gatewayPort(), 9090);
  EXPECT_EQ(DeploymentSettings::gatewaySecondPort(), 8080);
  struct Case {
    int platform;
    std::string suffix;
  } cases[] = {{1, ".parlix.example"}, {2, ".test.parlix.example"}, {0, ".parlix.example"}, {7, ".parlix.example"}};
  for (const auto& c : cases) {
    auto hosts = DeploymentSettings::gatewayHosts(c.platform);
    // With an empty list the loop below would pass without checking a single host.
    ASSERT_FALSE(hosts.empty()) << c.platform;
    for (const auto& h : hosts) {
      EXPECT_TRUE(h.ends_with(c.suffix)) << h;
      EXPECT_EQ(h.find(':'), std::string::npos) << "ports are separate: " << h;
      // Production hosts are never the test servers.
      if (c.platform != 2) {
        // The suffix check can't catch this: a name ending in ".test.parlix.example" also ends in
        // ".parlix.example".
        EXPECT_EQ(h.find(".test."), std::string::npos) << h;
      }
    }
    for (const auto& v : {DeploymentSettings::apiBaseUrl(c.platform), DeploymentSettings::analysisHost(c.platform),
                          DeploymentSettings::logHost(c.platform)}) {
      EXPECT_TRUE(v.ends_with(c.suffix)) << v;
    }
  }
  // The shipped key is a usable RSA public key.
  std::string pem = DeploymentSettings::credentialPublicKeyPem();
  EXPECT_TRUE(pem.starts_with("-----BEGIN PUBLIC KEY-----"));
  EXPECT_EQ(pem.find("PRIVATE"), std::string::npos);
  // The header line alone says nothing about the body; encrypting with the key proves that it
  // parses.
  EXPECT_TRUE(CredentialCipher::encrypt("probe", pem));
}

TEST_F(DeploymentSettingsTest, OverridesMergeOnTopAndResetRestoresTheFile) {
  // Shipped values are noted before any override, to compare with later. These reads also mean the
  // overrides land on settings already in use, unlike in the removal test below.
  const std::string shippedApi = DeploymentSettings::apiBaseUrl(1);
  const auto shippedTestHosts = DeploymentSettings::gatewayHosts(2);

  DeploymentSettings::overrideForTests(
      {{"platforms", {{"1", {{"gatewayHosts", {"127.0.0.1"}}, {"apiBaseUrl", "http://127.0.0.1:5000/"}}}}},
       {"gateway", {{"port", 5001}}}});
  // The second override adds to the first: the hosts, URL and port set above must survive it,
  // although both touch platform 1.
  DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"logHost", nullptr}}}}}, {"extra", {{"n", 3}}}});

  EXPECT_EQ(DeploymentSettings::gatewayHosts(1), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(DeploymentSettings::apiBaseUrl(1), "http://127.0.0.1:5000");  // trailing "/" dropped
  EXPECT_EQ(DeploymentSettings::gatewayPort(), 5001);
  EXPECT_EQ(DeploymentSettings::gatewaySecondPort(), 8080);  // untouched sibling
  EXPECT_EQ(DeploymentSettings::logHost(1), "");              // null removes
  EXPECT_FALSE(DeploymentSettings::analysisHost(1).empty());  // untouched sibling
  EXPECT_EQ(DeploymentSettings::gatewayHosts(2), shippedTestHosts);
  EXPECT_EQ(DeploymentSettings::value("extra.n"), 3);
  EXPECT_TRUE(DeploymentSettings::value("extra.missing").is_null());
  // The path runs on past a string, which gives null just like a missing key.
  EXPECT_TRUE(DeploymentSettings::value("platforms.1.apiBaseUrl.deeper").is_null());

  DeploymentSettings::reset();
  EXPECT_EQ(DeploymentSettings::apiBaseUrl(1), shippedApi);
  EXPECT_EQ(DeploymentSettings::gatewayPort(), 9090);
  EXPECT_FALSE(DeploymentSettings::logHost(1).empty());
}

// The null must be remembered until the file is read. If it were only applied to the still empty
// settings, it would remove nothing, and the shipped key would appear with the later load.
TEST_F(DeploymentSettingsTest, RemovalBeforeTheFileIsReadStillApplies) {
  DeploymentSettings::reset();
  DeploymentSettings::overrideForTests({{"credentials", nullptr}});
  EXPECT_EQ(DeploymentSettings::credentialPublicKeyPem(), "");
}

// 70000 is above the highest port, 65535, and "abc" is no number, so both ports take their
// defaults. The host list is filtered entry by entry: 5, "" and null are dropped while "ok.host"
// stays.
TEST_F(DeploymentSettingsTest, BadValuesFallBackToDefaults) {
  DeploymentSettings::overrideForTests({{"gateway", {{"port", 70000}, {"secondPort", "abc"}}},
                                        {"platforms", {{"1", {{"gatewayHosts", {"ok.host", 5, "", nullptr}}}}}}});
  EXPECT_EQ(DeploymentSettings::gatewayPort(), 9090);
  EXPECT_EQ(DeploymentSettings::gatewaySecondPort(), 8080);
  EXPECT_EQ(DeploymentSettings::gatewayHosts(1), std::vector<std::string>{"ok.host"});
}

TEST_F(DeploymentSettingsTest, MissingOrBrokenFileGivesEmptySettings) {
  base::test::ScopedSandbox sandbox;
  const std::string bundle = sandbox.root() + "/bundle";
  ASSERT_TRUE(base::file::createDirectories(bundle));
  base::Sandbox::setBundlePath(bundle);
  // The null pointer stands for "no file" and has to come first, while the directory is still
  // empty. The cast gives the list elements one common type. "[1,2]" is valid JSON but no object,
  // so it counts as broken too.
  for (const char* content : {static_cast<const char*>(nullptr), "{not json", "[1,2]"}) {
    if (content) {
      ASSERT_TRUE(base::file::writeAtomically(bundle + "/settings.json", std::string_view(content)));
    }
    DeploymentSettings::reset();
    EXPECT_TRUE(DeploymentSettings::all().is_object());
    EXPECT_TRUE(DeploymentSettings::gatewayHosts(1).empty());
    EXPECT_EQ(DeploymentSettings::gatewayPort(), 9090);
    EXPECT_EQ(DeploymentSettings::credentialPublicKeyPem(), "");
  }
  ASSERT_TRUE(base::file::writeAtomically(bundle + "/settings.json",
                                          std::string_view(R"({"platforms":{"2":{"logHost":"l.local"}}})")));
  // A failed load does not stick: after a reset a good file in the same place is picked up.
  DeploymentSettings::reset();
  EXPECT_EQ(DeploymentSettings::logHost(2), "l.local");
}

}  // namespace
}  // namespace parlix
