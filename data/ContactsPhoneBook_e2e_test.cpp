// The followings and the phone-book match against the whole local service
// with real sign-ins over loopback: a follow made through the service shows
// in the followings after connecting, and a stand-in phone book finds the
// accounts registered under its numbers.

#include <gtest/gtest.h>

#include <httplib.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRPbMatchManager.h"
#include "data/KRSettingConfig.h"
#include "data/PbUserInfo.h"
#include "platform/social/AddressBook.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace contacts_phone_book_e2e_test {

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

class ContactsEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    social::AddressBook::shared().resetForTesting();
    service::ServiceHostOptions options;
    json accounts = json::array();
    for (const Account& a : {kA, kB, kC, kD}) {
      accounts.push_back({{"username", a.phone},
                          {"password", kPassword},
                          {"uid", a.uid},
                          {"userInfo", {{"id", a.uid}, {"name", std::string("user") + a.uid}, {"phone", a.phone}}}});
    }
    options.world = {{"accounts", accounts}};
    startService(std::move(options));
    if (HasFatalFailure()) return;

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
    stopService();
    social::AddressBook::shared().resetForTesting();
  }

  void signIn(const Account& account) { LocalServiceTest::signIn(account.phone, kPassword, account.uid); }

  std::shared_ptr<KRContactsManager> contacts_;
};

TEST_F(ContactsEndToEndTest, AFollowMadeThroughTheServiceShowsAfterConnecting) {
  ASSERT_NO_FATAL_FAILURE(signIn(kA));
  // The sign-in logged the manager in: no file yet, so everything was reloaded.
  ASSERT_TRUE(waitFor([&] { return contacts_->contactsHasLoaded(); }));
  EXPECT_TRUE(contacts_->getContacts().empty());

  auto followed = call([&](int32_t tag) { return engine_->addFollowingWithUid(kB.uid, tag, nullptr); });
  ASSERT_TRUE(followed.reply);
  EXPECT_TRUE(host_->store().isFollowing(kA.uid, kB.uid));

  // A new connection of the client: the list is read from its file and brought up to date.
  stopClient();
  startClient();
  ASSERT_NO_FATAL_FAILURE(signIn(kA));
  ASSERT_TRUE(waitFor([&] { return contacts_->getContactByUserId(kB.uid) != nullptr; }));
  auto b = contacts_->getContactByUserId(kB.uid);
  EXPECT_TRUE(b->following);
  EXPECT_EQ(contacts_->getContacts().size(), 1u);
  EXPECT_EQ(contacts_->syncVerison(), std::to_string(host_->store().followVersion(kA.uid)));
}

// The followed user renames himself while the follower is away: the
// follower's next synchronisation brings the new name into the followings.
TEST_F(ContactsEndToEndTest, AFollowingsProfileChangeReachesTheFollowerAtItsNextConnection) {
  ASSERT_NO_FATAL_FAILURE(signIn(kA));
  ASSERT_TRUE(waitFor([&] { return contacts_->contactsHasLoaded(); }));
  ASSERT_TRUE(call([&](int32_t tag) { return engine_->addFollowingWithUid(kB.uid, tag, nullptr); }).reply);
  // Seen once with the old name, as a follower's list holds it.
  stopClient();
  startClient();
  ASSERT_NO_FATAL_FAILURE(signIn(kA));
  ASSERT_TRUE(waitFor([&] { return contacts_->getContactByUserId(kB.uid) != nullptr; }));
  ASSERT_EQ(contacts_->getContactByUserId(kB.uid)->nickName(), std::optional<std::string>("user30002"));
  const std::string seenVersion = contacts_->syncVerison().value_or("");
  stopClient();

  // B renames himself; an unchanged update after it changes nothing more.
  const std::string token = host_->store().openSession(kB.uid).token;
  httplib::Client http("127.0.0.1", host_->apiPort());
  for (const char* name : {"阿杰", "阿杰"}) {
    auto reply = http.Post("/users/update", {{"Authorization", "MAuth " + token}}, httplib::Params{{"nickname", name}});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
  }
  const auto changes = host_->store().followChangesSince(kA.uid, std::stoll(seenVersion));
  EXPECT_EQ(changes.size(), 1u) << "one entry for the rename, none for the update that changed nothing";

  startClient();
  ASSERT_NO_FATAL_FAILURE(signIn(kA));
  EXPECT_TRUE(waitFor([&] {
    auto b = contacts_->getContactByUserId(kB.uid);
    return b && b->nickName() == std::optional<std::string>("阿杰");
  })) << "the follower kept the old name";
  auto b = contacts_->getContactByUserId(kB.uid);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->following);
  EXPECT_EQ(contacts_->getContacts().size(), 1u);
}

TEST_F(ContactsEndToEndTest, APhoneBookOfFivePersonsMatchesTheTwoAccountsItHolds) {
  auto& book = social::AddressBook::shared();
  book.addPerson({0, "Two", "User", {"+86 138 0000 0022"}, {}});
  book.addPerson({0, "Three", "User", {"138-0000-0023"}, {}});
  book.addPerson({0, "Stranger", "One", {"13900000001"}, {}});
  book.addPerson({0, std::nullopt, "Stranger", {"13900000002"}, {}});
  book.addPerson({0, "Me", "Myself", {kA.phone}, {}});
  ASSERT_NO_FATAL_FAILURE(signIn(kA));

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
