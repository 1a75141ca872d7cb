// The followings and the phone-book match against the whole local service
// with real sign-ins over loopback: a follow made through the service shows
// in the followings after connecting, and a stand-in phone book finds the
// accounts registered under its numbers.

#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRPbMatchManager.h"
#include "data/KRSettingConfig.h"
#include "data/PbUserInfo.h"
#include "platform/social/AddressBook.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/SdkTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace {

using nlohmann::json;

struct Account {
  const char* phone;
  const char* uid;
};
constexpr Account kA{"13800000021", "30001"};
constexpr Account kB{"13800000022", "30002"};
constexpr Account kC{"13800000023", "30003"};
constexpr Account kD{"13800000024", "30004"};
constexpr const char* kPassword = "pass-e2e";

class ContactsEndToEndTest : public test::EngineTestBase {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service::test::suitePrivateKey().empty());
    EngineTestBase::SetUp();
    social::AddressBook::shared().resetForTesting();
    service::ServiceHostOptions options;
    options.gateway.privateKeyPem = service::test::suitePrivateKey();
    json accounts = json::array();
    for (const Account& a : {kA, kB, kC, kD}) {
      accounts.push_back({{"username", a.phone},
                          {"password", kPassword},
                          {"uid", a.uid},
                          {"userInfo", {{"id", a.uid}, {"name", std::string("user") + a.uid}, {"phone", a.phone}}}});
    }
    options.world = {{"accounts", accounts}};
    base::Error error;
    host_ = service::ServiceHost::start(options, &error);
    ASSERT_TRUE(host_) << error.description;

    const std::string base = host_->apiBaseUrl();
    const json platform = {{"gatewayHosts", {"127.0.0.1"}}, {"apiBaseUrl", base},         {"engineApiBaseUrl", base},
                           {"apiBaseUrlWithPort", base},    {"pushHost", base.substr(7)}, {"imageBaseUrl", base},
                           {"historyBaseUrl", base},        {"upgradeBaseUrl", base},     {"analysisHost", "127.0.0.1:9"},
                           {"logHost", "127.0.0.1:9"}};
    DeploymentSettings::overrideForTests(
        service::test::localGatewaySettings(host_->gatewayPort(), host_->gateway().publicKeyPem()));
    DeploymentSettings::overrideForTests({{"platforms", {{"1", platform}, {"2", platform}}}});

    // As the application registers its managers at start.
    contacts_ = KRContactsManager::shareInstancePtr();
    KRSettingConfig::registerService();
    KRPbMatchManager::registerService();
    startClient();
  }

  void TearDown() override {
    stopClient();
    contacts_.reset();
    KRContactsManager::purgeSharedInstance();
    KRPbMatchManager::purgeSharedInstance();
    KRSettingConfig::logout();
    KRMsgManager::purgeSharedInstance();
    host_.reset();
    social::AddressBook::shared().resetForTesting();
    finishIo();
  }

  void startClient() {
    KorvaleEngine::Options engineOptions;
    engineOptions.sdkFactory = [this] {
      YondaSDK::Options o = service::test::quietSdkOptions();
      o.transportFactory = makeTcpChannelTransport;
      return makeSdk(std::move(o));
    };
    engineOptions.internetReachable = [] { return true; };
    engineOptions.fetchGlobalConfigOnInit = false;
    engineOptions.setUpLogging = false;
    engine_ = KorvaleEngine::make(engineOptions);
    KorvaleEngine::setSharedInstanceForTesting(engine_);
  }

  void stopClient() {
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    releaseEngine();
  }

  bool waitFor(const std::function<bool()>& done) { return env_.runUntil(done, 10.0); }

  void signIn(const Account& account) {
    base::Error error;
    ASSERT_TRUE(engine_->loginYondaWithAccount(account.phone, kPassword, &error)) << error.description;
    ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
    ASSERT_EQ(engine_->uid(), account.uid);
  }

  std::optional<json> call(const std::function<void(int32_t)>& operation) {
    bool done = false;
    std::optional<json> reply;
    int32_t tag = engine_->getConnectTag();
    engine_->addOnAppServiceBlock(
        [&](int32_t, const std::optional<json>& r, const std::optional<base::Error>&) {
          reply = r;
          done = true;
        },
        tag);
    operation(tag);
    EXPECT_TRUE(waitFor([&] { return done; }));
    return reply;
  }

  std::unique_ptr<service::ServiceHost> host_;
  std::shared_ptr<KRContactsManager> contacts_;
};

TEST_F(ContactsEndToEndTest, AFollowMadeThroughTheServiceShowsAfterConnecting) {
  signIn(kA);
  // The sign-in logged the manager in: no file yet, so everything was reloaded.
  ASSERT_TRUE(waitFor([&] { return contacts_->contactsHasLoaded(); }));
  EXPECT_TRUE(contacts_->getContacts().empty());

  auto followed = call([&](int32_t tag) { engine_->addFollowingWithUid(kB.uid, tag, nullptr); });
  ASSERT_TRUE(followed);
  EXPECT_FALSE(KorvaleEngine::getErrorMsgWithReponseDic(followed));
  EXPECT_TRUE(host_->store().isFollowing(kA.uid, kB.uid));

  // A new connection of the client: the list is read from its file and brought up to date.
  stopClient();
  startClient();
  signIn(kA);
  ASSERT_TRUE(waitFor([&] { return contacts_->getContactByUserId(kB.uid) != nullptr; }));
  auto b = contacts_->getContactByUserId(kB.uid);
  EXPECT_TRUE(b->following);
  EXPECT_EQ(contacts_->getContacts().size(), 1u);
  EXPECT_EQ(contacts_->syncVerison(), std::to_string(host_->store().followVersion(kA.uid)));
}

TEST_F(ContactsEndToEndTest, APhoneBookOfFivePersonsMatchesTheTwoAccountsItHolds) {
  auto& book = social::AddressBook::shared();
  book.addPerson({0, "Two", "User", {"+86 138 0000 0022"}, {}});
  book.addPerson({0, "Three", "User", {"138-0000-0023"}, {}});
  book.addPerson({0, "Stranger", "One", {"13900000001"}, {}});
  book.addPerson({0, std::nullopt, "Stranger", {"13900000002"}, {}});
  book.addPerson({0, "Me", "Myself", {kA.phone}, {}});
  signIn(kA);

  int calls = 0;
  KRPbMatchManager::Entries entries;
  std::optional<json> matched;
  KRPbMatchManager::shareInstance().setPbMatchOpen(true, [&](const auto& e, const std::optional<json>& m) {
    ++calls;
    entries = e;
    matched = m;
  });
  ASSERT_TRUE(waitFor([&] { return calls == 1; }));
  EXPECT_EQ(entries.size(), 4u) << "the own number is never sent";
  ASSERT_TRUE(matched);
  std::set<std::string> uids;
  for (const auto& m : *matched) uids.insert(base::json::stringForKey(m, "uid"));
  EXPECT_EQ(uids, (std::set<std::string>{kB.uid, kC.uid}));
  EXPECT_EQ(KRPbMatchManager::shareInstance().pbUserHasRegistered(), matched);
  // Matching was switched on at the service as well.
  ASSERT_TRUE(waitFor([&] { return host_->store().user(kA.uid)->value("allow_address_book_match", false); }));
}

}  // namespace
}  // namespace parlix
