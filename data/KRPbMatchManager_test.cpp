/*
 * Drives whole phone-book matches against a local API server and checks what is sent, what the
 * completion receives and which account files are left. The fixture tests fill the process-wide
 * address book, hand over a recording completion, start a match and pump the environment until the
 * recorder has been called. The clock is moved by hand between steps, because the entries a match
 * sends depend on when the last successful one started. The final test builds its own engine and
 * server to check the same path on real threads.
 */
#include "data/KRPbMatchManager.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/Gunzip.h"
#include "data/KRSettingConfig.h"
#include "data/PbUserInfo.h"
#include "data/test/SignedInDataTest.h"
#include "platform/base/FileUtil.h"
#include "platform/base/PropertyList.h"
#include "platform/social/AddressBook.h"
#include "platform/base/test/ScopedSandbox.h"

#include <atomic>
#include <thread>

namespace parlix {
namespace kr_pb_match_manager_test {

using nlohmann::json;
using service::ApiServer;
using Entries = KRPbMatchManager::Entries;

constexpr const char* kMatchPath = "/contact/matchgzip";

// Records what a completion was called with. `calls` only grows while the other fields hold the
// latest call, so a test can tell a completion that never ran (0) from one that ran twice (2).
struct Completion {
  int calls = 0;
  std::vector<std::string> phones;
  std::optional<json> matched;
};

class KRPbMatchManagerTest : public test::SignedInDataTest {
 protected:
  // The address book is one object for the process, so entries left by an earlier test would be
  // matched here too. The record's number, 13800000009, is the one a match has to leave out.
  void SetUp() override {
    SignedInDataTest::SetUp();
    book().resetForTesting();
    setUserRecord({{"phone", "13800000009"}, {"allow_address_book_match", true}});
  }
  // The manager and the settings store are shared instances tied to the signed-in account.
  // Dropping them makes the next test build both from its own files.
  void TearDown() override {
    KRPbMatchManager::purgeSharedInstance();
    KRSettingConfig::logout();
    book().resetForTesting();
    SignedInDataTest::TearDown();
  }

  static social::AddressBook& book() { return social::AddressBook::shared(); }

  void addPerson(std::optional<std::string> first, std::optional<std::string> last, std::vector<std::string> phones) {
    book().addPerson({0, std::move(first), std::move(last), std::move(phones), {}});
  }

  // The recorder is captured by reference, so it must outlive the match. An entry without a number
  // is recorded as "", which keeps one element per entry.
  KRPbMatchManager::RetBlock into(Completion& c) {
    return [&c](const Entries& entries, const std::optional<json>& matched) {
      ++c.calls;
      c.phones.clear();
      for (const auto& e : entries) c.phones.push_back(e->phoneNUm.value_or(""));
      c.matched = matched;
    };
  }

  // The contacts of every match request received so far.
  std::vector<json> sentContacts() {
    // Each upload is unzipped and parsed, and its "contacts" value taken. A request without the
    // zipped part, or with a body that does not parse, adds a null instead of being skipped, so
    // the result has one element per request.
    std::vector<json> out;
    for (const auto& r : api_.requests(kMatchPath)) {
      const auto* part = r.part("contactszip");
      out.push_back(part ? base::json::parse(test::gunzip(part->content)).value_or(json())["contacts"] : json());
    }
    return out;
  }

  // Looked up again on each call, so that after purgeSharedInstance() a test gets a new manager
  // that has read the files anew.
  std::shared_ptr<KRPbMatchManager> manager() { return KRPbMatchManager::shareInstancePtr(); }
};

TEST_F(KRPbMatchManagerTest, DuplicatesAndTheOwnNumberAreDroppedAndAMissingNameIsNull) {
  const json ids = json::array({{{"uid", "20002"}, {"id", "13800000001"}}});
  api_.setReply("POST", kMatchPath, ApiServer::success({{"ids", ids}}));
  // Five numbers go in and three come out. Separators are stripped but a leading plus stays: "+86
  // 139 0000 0002" is sent as "+8613900000002". The repeated number keeps the name of its first
  // owner, last name before first name.
  addPerson("Ming", "Wang", {"138-0000-0001", "+86 139 0000 0002"});
  addPerson("Hong", "Li", {"13800000001"});  // same number again
  addPerson("Me", "Self", {"138 0000 0009"});  // the user's own
  addPerson(std::nullopt, std::nullopt, {"15000000003"});
  Completion done;
  manager()->retBlock = into(done);
  ASSERT_TRUE(manager()->doMatchPbwithRet());
  // Asked before waitFor() pumps the reply in, while the match is still under way.
  EXPECT_TRUE(manager()->isMatching());
  ASSERT_TRUE(waitFor([&] { return done.calls == 1; }));
  EXPECT_FALSE(manager()->isMatching());
  EXPECT_EQ(sentContacts(), std::vector<json>{json::array({{{"tel", "13800000001"}, {"mark", "WangMing"}},
                                                           {{"tel", "+8613900000002"}, {"mark", "WangMing"}},
                                                           {{"tel", "15000000003"}, {"mark", "null"}}})});
  EXPECT_EQ(done.phones, (std::vector<std::string>{"13800000001", "+8613900000002", "15000000003"}));
  EXPECT_EQ(done.matched, ids);
}

TEST_F(KRPbMatchManagerTest, LaterMatchesSendOnlyWhatChangedAndAFailureCoversThePeriodAgain) {
  const json ids = json::array({{{"uid", "20002"}, {"id", "1"}}});
  api_.setReply("POST", kMatchPath, ApiServer::success({{"ids", ids}}));
  addPerson("a", "A", {"1"});
  // Puts the first entry's change before the start of the match. The next match then finds it
  // older than the stored date and sends only "2".
  env_.advance(10);
  Completion first;
  manager()->retBlock = into(first);
  // The date kept is the start of the match, not its end, so it is taken before the call.
  // std::to_string of a double writes six decimals: a start at 5 seconds is stored as
  // "5000.000000".
  const double started = base::Date::now().timeIntervalSince1970();
  manager()->doMatchPbwithRet();
  ASSERT_TRUE(waitFor([&] { return first.calls == 1; }));
  EXPECT_EQ(base::file::readString(accountFile("lastMatchDate")), std::to_string(started * 1000));
  // A full match keeps the accounts found.
  EXPECT_EQ(manager()->pbUserHasRegistered(), ids);

  env_.advance(10);
  addPerson("b", "B", {"2"});
  // A refused match must leave the date at `started`. The completion sees an empty array here,
  // whereas the later success without accounts gives no value at all.
  api_.setReply("POST", kMatchPath, ApiServer::failure("busy", "10001"));
  Completion failed;
  manager()->retBlock = into(failed);
  manager()->doMatchPbwithRet();
  ASSERT_TRUE(waitFor([&] { return failed.calls == 1; }));
  EXPECT_EQ(failed.matched, json::array());
  EXPECT_EQ(manager()->lastMatchDate()->timeIntervalSince1970(), started);

  env_.advance(10);
  api_.setReply("POST", kMatchPath, ApiServer::success({{"ids", json::array()}}));
  Completion retried;
  manager()->retBlock = into(retried);
  manager()->doMatchPbwithRet();
  ASSERT_TRUE(waitFor([&] { return retried.calls == 1; }));
  auto sent = sentContacts();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], json::array({{{"tel", "2"}, {"mark", "Bb"}}}));
  EXPECT_EQ(sent[2], sent[1]) << "the failed period is sent again";
  EXPECT_FALSE(retried.matched);
  EXPECT_EQ(manager()->pbUserHasRegistered(), ids) << "only a full match rewrites the accounts";

  // Nothing changed since: nothing is sent, and the date stays in memory only.
  env_.advance(10);
  // Read before the idle match, to show that a match with nothing to send leaves the file as it
  // was. The request count stays at 3: one full, one failed and one repeated match.
  const auto before = base::file::readString(accountFile("lastMatchDate"));
  Completion idle;
  manager()->retBlock = into(idle);
  manager()->doMatchPbwithRet();
  ASSERT_TRUE(waitFor([&] { return idle.calls == 1; }));
  EXPECT_TRUE(idle.phones.empty());
  EXPECT_FALSE(idle.matched);
  EXPECT_EQ(api_.requestCount(kMatchPath), 3u);
  EXPECT_EQ(base::file::readString(accountFile("lastMatchDate")), before);
}

// "0" in the file (matching was switched on and no match finished since) is
// no previous match: the next match is a full one and keeps its accounts.
TEST_F(KRPbMatchManagerTest, AStoredZeroDateMeansNoPreviousMatch) {
  // Written before the first manager() call, because the constructor is what reads the date.
  ASSERT_TRUE(base::file::writeAtomically(accountFile("lastMatchDate"), std::string_view("0")));
  addPerson("a", "A", {"1"});
  const json ids = json::array({{{"uid", "20002"}, {"id", "1"}}});
  api_.setReply("POST", kMatchPath, ApiServer::success({{"ids", ids}}));
  EXPECT_FALSE(manager()->lastMatchDate());
  Completion done;
  manager()->retBlock = into(done);
  manager()->doMatchPbwithRet();
  ASSERT_TRUE(waitFor([&] { return done.calls == 1; }));
  EXPECT_EQ(manager()->pbUserHasRegistered(), ids);

  // A real date read back from the file limits the next match.
  KRPbMatchManager::purgeSharedInstance();
  // The clock has not moved since the match started, so the date parsed from the file must equal
  // the present time.
  ASSERT_TRUE(manager()->lastMatchDate());
  EXPECT_EQ(manager()->lastMatchDate()->timeIntervalSince1970(), base::Date::now().timeIntervalSince1970());
}

TEST_F(KRPbMatchManagerTest, OverlappingMatchesEachCallTheirOwnCompletion) {
  // Holds the replies back until release(), so both matches are in flight together.
  api_.stall("POST", kMatchPath);
  api_.setReply("POST", kMatchPath, ApiServer::success({{"ids", json::array()}}));
  addPerson("a", "A", {"1"});
  Completion first, second;
  manager()->retBlock = into(first);
  manager()->doMatchPbwithRet();
  // Makes the second entry newer than the first match's start. The second match sends only "2"
  // although the first has no reply yet, so the date already counts from the start of a running
  // match.
  env_.advance(1);
  addPerson("b", "B", {"2"});
  manager()->retBlock = into(second);
  manager()->doMatchPbwithRet();
  ASSERT_TRUE(waitFor([&] { return api_.requestCount(kMatchPath) == 2; }));
  EXPECT_TRUE(manager()->isMatching());
  api_.release();
  ASSERT_TRUE(waitFor([&] { return first.calls == 1 && second.calls == 1; }));
  EXPECT_FALSE(manager()->isMatching());
  EXPECT_EQ(first.phones, std::vector<std::string>{"1"});
  EXPECT_EQ(second.phones, std::vector<std::string>{"2"}) << "the second starts from the first's date";
  // Starting a match takes the completion out of the field; otherwise a later match would call it
  // again.
  EXPECT_FALSE(manager()->retBlock);
}

TEST_F(KRPbMatchManagerTest, SwitchingMatchingOnAndOff) {
  addPerson("a", "A", {"1"});
  api_.setReply("POST", kMatchPath, ApiServer::success({{"ids", json::array()}}));
  Completion off;
  EXPECT_TRUE(manager()->setPbMatchOpen(false, into(off)));
  auto privacy = sentTo("/users/update/privacy");
  ASSERT_EQ(privacy.size(), 1u);
  EXPECT_EQ(privacy[0].params, "allow_address_book_match=false");
  // Gives a match started by mistake the chance to run before the counts are checked.
  env_.runUntilIdle();
  EXPECT_EQ(off.calls, 0);
  EXPECT_FALSE(manager()->retBlock);
  EXPECT_EQ(api_.requestCount(kMatchPath), 0u);

  // On: the date is forgotten ("0" stored) and a full match runs.
  ASSERT_TRUE(base::file::writeAtomically(accountFile("lastMatchDate"), std::string_view("1796083200000")));
  KRPbMatchManager::purgeSharedInstance();
  ASSERT_TRUE(manager()->lastMatchDate());
  Completion on;
  EXPECT_TRUE(manager()->setPbMatchOpen(true, into(on)));
  EXPECT_EQ(sentTo("/users/update/privacy").back().params, "allow_address_book_match=true");
  // Checked before waiting, since a match that succeeds writes its own start over the "0".
  EXPECT_EQ(base::file::readString(accountFile("lastMatchDate")), "0");
  ASSERT_TRUE(waitFor([&] { return on.calls == 1; }));
  EXPECT_EQ(on.phones, std::vector<std::string>{"1"});
}

TEST_F(KRPbMatchManagerTest, NoAccessOrNoPermissionSendsNothing) {
  addPerson("a", "A", {"1"});
  // Without access the completion still runs, with no entries and no value. The request count at
  // the end of the test covers this match as well as the automatic one.
  book().setAccessGranted(false);
  Completion done;
  manager()->retBlock = into(done);
  manager()->doMatchPbwithRet();
  ASSERT_TRUE(waitFor([&] { return done.calls == 1; }));
  EXPECT_TRUE(done.phones.empty());
  EXPECT_FALSE(done.matched);

  // The automatic match needs the service-side switch (and a running SDK).
  setUserRecord({{"allow_address_book_match", false}});
  EXPECT_FALSE(manager()->isPbMatchOpen());
  book().setAccessGranted(true);
  manager()->autoMatchPbwithRet();
  env_.runUntilIdle();
  EXPECT_EQ(api_.requestCount(kMatchPath), 0u);
}

// The match on real threads: the phone book read on a pool thread, the
// reply and the completion back on the main thread.
TEST(KRPbMatchManagerThreadsTest, AMatchOnRealQueuesCompletesOnTheMainThread) {
  base::test::ScopedSandbox sandbox;
  EngineServices::resetForTesting();
  social::AddressBook::shared().resetForTesting();
  service::ApiServer api;
  ASSERT_TRUE(api.start());
  const json ids = json::array({{{"uid", "20002"}, {"id", "1"}}});
  api.setReply("POST", kMatchPath, ApiServer::success({{"ids", ids}}));
  const nlohmann::json platform = {{"apiBaseUrlWithPort", api.baseUrl()}, {"engineApiBaseUrl", api.baseUrl()}};
  DeploymentSettings::overrideForTests({{"platforms", {{"1", platform}, {"2", platform}}}});
  auto options = KorvaleEngine::Options::offline();
  // The options are the offline ones, but the network has to count as reachable for the request to
  // go out to the local server.
  options.internetReachable = [] { return true; };
  auto engine = KorvaleEngine::make(options);
  KorvaleEngine::setSharedInstanceForTesting(engine);
  engine->setUid("10001");
  social::AddressBook::shared().addPerson({0, "a", "A", {"1"}, {}});

  const auto mainThread = std::this_thread::get_id();
  // Atomic because the completion might run on another thread. `calls` is raised last, so once the
  // loop sees 1, `onMain` and `matched` have been written.
  std::atomic<int> calls{0};
  std::atomic<bool> onMain{false};
  json matched;
  auto manager = KRPbMatchManager::shareInstancePtr();
  manager->retBlock = [&](const Entries&, const std::optional<json>& m) {
    onMain = std::this_thread::get_id() == mainThread;
    matched = m.value_or(json());
    ++calls;
  };
  manager->doMatchPbwithRet();
  // Bounded: fails instead of hanging when the completion never comes.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return calls.load() == 1; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(matched, ids);
  // Polled rather than checked once, because the accounts are written on a background queue and
  // may reach the file after the completion has run.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return manager->pbUserHasRegistered() == ids; }));

  // The local pointer is released first, so that the purge does not leave the manager alive while
  // the engine and the server go away.
  manager.reset();
  KRPbMatchManager::purgeSharedInstance();
  KorvaleEngine::purgeSharedInstance();
  api.stop();
  DeploymentSettings::reset();
  social::AddressBook::shared().resetForTesting();
  EngineServices::resetForTesting();
}

}  // namespace
}  // namespace parlix
