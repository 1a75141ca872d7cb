/*
 * Drives the contacts manager through sign-ins, synchronisations, follows, unfollows and file
 * writes. In the fixture the replies are given by hand: a test picks the request the engine sent,
 * answers it under its tag and runs the queues until idle, which carries the merge and the file
 * writes through. This lets a test act between a reply and the moment its merge is applied.
 * Results are read from the list, the version, the listener's counts and the file on disk. The
 * last test does without the fixture and repeats the merge case on real threads.
 */
#include "data/KRContactsManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "Engine/Model/KRUserInfo.h"
#include "data/test/SignedInDataTest.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/PropertyList.h"
#include "platform/base/test/ScopedSandbox.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix {
namespace kr_contacts_manager_test {

using nlohmann::json;
using service::ApiServer;
using UserPtr = std::shared_ptr<KRUserInfo>;

// An empty name is replaced by one made from the uid, so uid "2" is named "n2".
json userJson(const std::string& uid, const std::string& name = "") {
  return {{"id", uid}, {"name", name.empty() ? "n" + uid : name}};
}

// The data goes in through setUserInfoByJsonDic, as in the manager, so the record has a JSON text;
// a bare KRUserInfo has none and would be left out of the files.
UserPtr user(const std::string& uid, const std::string& name = "") {
  auto u = std::make_shared<KRUserInfo>();
  u->setUserInfoByJsonDic(userJson(uid, name));
  return u;
}

// One entry of a reply's list, with operate 1 for an added user, 0 for a changed one and -1 for a
// removal. The mark goes beside the user object, where readReply looks for it.
json item(int operate, const json& user, const std::optional<std::string>& mark = std::nullopt) {
  json i = {{"operate", operate}, {"user", user}};
  if (mark) i["mark"] = *mark;
  return i;
}

json syncReply(const std::string& endVersion, json list) {
  return ApiServer::success({{"end_version", endVersion}, {"list", std::move(list)}});
}

// Records the two calls the manager really sends. Updated records must have a uid, as it is read
// without a check.
class Listener : public KRContactsManagerListener {
 public:
  int resets = 0;
  std::vector<std::string> updated;
  void contactsManagerReset(const std::vector<UserPtr>&) override { ++resets; }
  void contactsManagerUpdated(const UserPtr& u) override { updated.push_back(*u->uid); }
};

class KRContactsManagerTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    manager_ = KRContactsManager::shareInstancePtr();
  }
  void TearDown() override {
    // The order matters: logout needs the engine to take the manager off it, and it raises the
    // session so that steps still queued drop their results. The fixture's own pointer goes before
    // the purge, so it does not keep the manager alive beyond it.
    manager_->logout();
    manager_->flushWritesForTesting();
    manager_.reset();
    KRContactsManager::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }

  std::vector<std::string> uids() const {
    std::vector<std::string> out;
    for (const auto& u : manager_->getContacts()) out.push_back(u->uid.value_or("?"));
    return out;
  }

  // The last synchronisation request.
  KorvaleEngine::ShortRequest lastSync() {
    auto all = sentTo("/common/graph/query");
    EXPECT_FALSE(all.empty());
    // EXPECT_FALSE notes the failure but does not leave the function, and back() on an empty
    // vector is undefined, so an empty request is returned instead.
    return all.empty() ? KorvaleEngine::ShortRequest{} : all.back();
  }
  size_t syncCount() { return sentTo("/common/graph/query").size(); }

  // A fatal failure inside answer would only leave that helper, so it is checked for here. Running
  // the queues afterwards completes both the background merge and the step that applies it.
  void answerSync(const std::optional<json>& reply) {
    ASSERT_NO_FATAL_FAILURE(answer(lastSync().tag, reply));
    env_.runUntilIdle();
  }

  // Signed in without a file: the full reload answered with these users.
  void loginWith(const std::vector<std::string>& initial, const std::string& version = "5") {
    // Writes still queued from an earlier round run first; otherwise they could bring the file
    // back after it has been removed.
    env_.runUntilIdle();
    ASSERT_TRUE(base::file::remove(accountFile("contacts.xml")));
    manager_->login();
    env_.runUntilIdle();
    json list = json::array();
    // All users are sent with operate 1, because a full reload keeps no others.
    for (const auto& uid : initial) list.push_back(item(1, userJson(uid)));
    ASSERT_NO_FATAL_FAILURE(answerSync(syncReply(version, list)));
    ASSERT_TRUE(manager_->contactsHasLoaded());
  }

  // Writes are queued, so the queues have to run before the file is read. Tests take nullopt to
  // mean that nothing was written.
  std::optional<base::PlistValue> contactsFile() {
    env_.runUntilIdle();
    return base::PropertyList::readFile(accountFile("contacts.xml"));
  }

  // Gives the uids in file order, which is the order of the list when it was saved; a missing file
  // gives an empty result.
  std::vector<std::string> fileUids() {
    std::vector<std::string> out;
    auto file = contactsFile();
    if (!file || !file->find("contacts")) return out;
    for (const auto& text : *file->find("contacts")->asArray())
      out.push_back(base::json::stringForKey(*base::json::parse(*text.asString()), "id"));
    return out;
  }

  // To be called after login, which drops the listeners added before it.
  std::shared_ptr<Listener> listen() {
    auto l = std::make_shared<Listener>();
    manager_->addContactListener(l);
    return l;
  }

  std::shared_ptr<KRContactsManager> manager_;
};

// Each row signs in with one list, sends a request with the given version, answers it and compares
// list, version, listener calls and file.
TEST_F(KRContactsManagerTest, SynchronisationTable) {
  // In the delta row 4 is added, 2 is replaced, 3 is removed and 9 is ignored for its operate
  // value 7, so 1, 2, 3 becomes 1, 2, 4. In the row that adds and removes uid 2, the removal takes
  // only the old record.
  struct {
    const char* name;
    std::vector<std::string> before;
    std::string version;
    json list;
    std::vector<std::string> after;
    // Whether a reset call and a file write are expected; the manager does both or neither.
    bool told;
  } const cases[] = {
      {"full reload keeps only added users",
       {"1", "2"},
       "0",
       json::array({item(1, userJson("3")), item(0, userJson("1")), item(1, userJson("100"))}),
       {"100", "3"},
       true},
      {"delta",
       {"1", "2", "3"},
       "5",
       json::array({item(1, userJson("4"), "pal"), item(0, userJson("2", "renamed")),
                    item(-1, json{{"id", "3"}}), item(7, userJson("9"))}),
       {"1", "2", "4"},
       true},
      {"empty delta changes only the version", {"1", "2"}, "5", json::array(), {"1", "2"}, false},
      {"the same uid added and removed",
       {"1", "2"},
       "5",
       json::array({item(1, userJson("2", "again")), item(-1, json{{"id", "2"}})}),
       {"1", "2"},
       true},
      {"a user given as JSON text", {"1"}, "5", json::array({item(1, json(userJson("8").dump()))}), {"1", "8"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(loginWith(c.before));
    auto listener = listen();
    // The sign-in has already written the file, so it is removed to let its return, or its
    // absence, show whether this synchronisation wrote.
    ASSERT_TRUE(base::file::remove(accountFile("contacts.xml")));
    std::vector<std::optional<base::Error>> finished;
    manager_->refreshContactsWithversion(c.version,
                                         [&](const std::optional<base::Error>& e) { finished.push_back(e); });
    EXPECT_EQ(lastSync().params, "classify=1&start_version=" + c.version);
    ASSERT_NO_FATAL_FAILURE(answerSync(syncReply("77", c.list)));
    EXPECT_EQ(uids(), c.after);
    EXPECT_EQ(manager_->syncVerison(), "77");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0]);
    EXPECT_EQ(listener->resets, c.told ? 1 : 0);
    if (c.told) {
      EXPECT_EQ(fileUids(), c.after);
      EXPECT_EQ(*contactsFile()->find("version")->asString(), "77");
    } else {
      EXPECT_FALSE(contactsFile()) << "nothing written";
    }
    // Logging out resets the version and the flags, so the next row does not inherit them.
    manager_->logout();
  }
}

TEST_F(KRContactsManagerTest, DeltaRecordsCarryTheirRemarkAndReplaceTheOldRecord) {
  ASSERT_NO_FATAL_FAILURE(loginWith({"2"}));
  auto old = manager_->getContactByUserId("2");
  manager_->refreshContactsWithversion(std::string("5"), nullptr);
  ASSERT_NO_FATAL_FAILURE(answerSync(syncReply("6", json::array({item(0, userJson("2", "renamed"), "buddy")}))));
  auto now = manager_->getContactByUserId("2");
  ASSERT_TRUE(now);
  // A changed entry brings a new record object instead of updating the old one, so a pointer kept
  // from before the merge no longer belongs to the list.
  EXPECT_NE(now, old);
  EXPECT_EQ(now->mark(), "buddy");
  // The mark came from beside the user object, yet it must also show up in the record's own
  // dictionary.
  EXPECT_EQ(now->userInfoByJsonDic["mark"], "buddy");
}

TEST_F(KRContactsManagerTest, AFailedSynchronisationChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(loginWith({"1"}));
  auto listener = listen();
  // The first round has no reply at all and the second a reply that carries an error; both take
  // the same failure path.
  for (const std::optional<json>& reply : {std::optional<json>(), std::optional<json>(ApiServer::failure("x", "1"))}) {
    std::vector<std::optional<base::Error>> finished;
    manager_->refreshContactsWithversion(std::string("5"),
                                         [&](const std::optional<base::Error>& e) { finished.push_back(e); });
    ASSERT_NO_FATAL_FAILURE(answerSync(reply));
    ASSERT_EQ(finished.size(), 1u);
    // Failure is told by the error being present; its domain and code stay at their defaults.
    ASSERT_TRUE(finished[0]);
    EXPECT_EQ(finished[0]->domain, "");
    EXPECT_EQ(finished[0]->code, 0);
    EXPECT_EQ(uids(), std::vector<std::string>{"1"});
    EXPECT_EQ(manager_->syncVerison(), "5");
    // The flag tells that a request was made, not that it succeeded, so a failure leaves it set.
    EXPECT_TRUE(manager_->hasSendSycnCommand());
    EXPECT_EQ(listener->resets, 0);
  }
}

TEST_F(KRContactsManagerTest, LookupsBelowAndAboveOneHundredAndOne) {
  // 100 is the largest list that is scanned and 101 the smallest that is searched by halving, so
  // both sides of the switch are covered.
  for (size_t total : {size_t(3), size_t(100), size_t(101), size_t(150)}) {
    SCOPED_TRACE(total);
    std::vector<std::string> initial = {"100", "99", "abc"};
    // The fillers count up from 1000 and so never meet the three fixed uids. A total of 100 takes
    // 97 of them, "1000" to "1096"; a total of 3 takes none.
    for (size_t i = 0; initial.size() < total; ++i) initial.push_back(std::to_string(1000 + i));
    ASSERT_NO_FATAL_FAILURE(loginWith(initial));
    ASSERT_EQ(manager_->getContacts().size(), total);
    EXPECT_EQ(manager_->getContacts().front()->uid, "100") << "text order: 100 before 1000 and 99";
    for (const auto& uid : initial) EXPECT_EQ(manager_->getContactByUserId(uid)->uid, uid);
    // In the sorted search "98" lands on the record "99", the first one not less than it, so this
    // also covers the equality test after the search.
    EXPECT_FALSE(manager_->getContactByUserId("98"));
    // Exact below 101, case-insensitive in the sorted search from 101 on.
    EXPECT_EQ(manager_->getContactByUserId("ABC") != nullptr, total >= 101);
    manager_->logout();
  }
}

// Follows the sent flag through three connections: the first sends, the second only clears the
// flag, and the third sends again.
TEST_F(KRContactsManagerTest, ThreeConnectionsInARowAfterLoadingOffline) {
  base::PlistValue::Array texts{base::PlistValue(userJson("5").dump())};
  ASSERT_TRUE(base::PropertyList::writeFile(
      base::PlistValue(base::PlistValue::Dictionary{{"version", base::PlistValue("9")},
                                                    {"bugFixed", base::PlistValue(true)},
                                                    {"contacts", base::PlistValue(texts)}}),
      accountFile("contacts.xml"), base::PlistFormat::Xml));
  auto early = listen();  // before login: dropped
  manager_->login();
  auto listener = listen();
  env_.runUntilIdle();
  EXPECT_EQ(uids(), std::vector<std::string>{"5"});
  EXPECT_EQ(listener->resets, 1);
  EXPECT_EQ(early->resets, 0);
  // Since loading sent nothing, the flag is still unset and the first connection below may send.
  EXPECT_EQ(syncCount(), 0u) << "the channel was not connected";

  manager_->onConnected(nullptr);
  EXPECT_EQ(syncCount(), 1u);
  EXPECT_EQ(lastSync().params, "classify=1&start_version=9");
  // An empty delta moves the version from 9 to 10 but leaves the flag set, which is why the next
  // connection sends nothing.
  ASSERT_NO_FATAL_FAILURE(answerSync(syncReply("10", json::array())));
  manager_->onConnected(nullptr);
  EXPECT_EQ(syncCount(), 1u) << "the second connection only clears the flag";
  EXPECT_FALSE(manager_->hasSendSycnCommand());
  manager_->onConnected(nullptr);
  EXPECT_EQ(syncCount(), 2u);
  EXPECT_EQ(lastSync().params, "classify=1&start_version=10");
}

TEST_F(KRContactsManagerTest, LoadingWhileConnectedSynchronisesAndAnOldFileReloadsEverything) {
  // The second entry is not JSON; it has to be skipped without losing the first.
  base::PlistValue::Array texts{base::PlistValue(userJson("5").dump()), base::PlistValue("not json")};
  // The bugFixed key is missing, so the stored version 9 must be ignored in favour of "0".
  ASSERT_TRUE(base::PropertyList::writeFile(
      base::PlistValue(base::PlistValue::Dictionary{{"version", base::PlistValue("9")},
                                                    {"contacts", base::PlistValue(texts)}}),
      accountFile("contacts.xml"), base::PlistFormat::Xml));
  // In this state loading itself starts the synchronisation; the test never calls onConnected.
  engine_->setConnectState(2);
  manager_->login();
  env_.runUntilIdle();
  EXPECT_EQ(uids(), std::vector<std::string>{"5"});
  EXPECT_EQ(manager_->syncVerison(), "0");
  EXPECT_EQ(syncCount(), 1u);
  EXPECT_EQ(lastSync().params, "classify=1&start_version=0");
}

TEST_F(KRContactsManagerTest, FollowAndUnfollow) {
  ASSERT_NO_FATAL_FAILURE(loginWith({"1", "3"}));
  auto listener = listen();
  // Kept by the test, because the list stores this very object and a later check reads the changed
  // flag from it.
  auto two = user("2");
  manager_->addFollowingContact(two);
  EXPECT_EQ(uids(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(listener->resets, 1);
  EXPECT_EQ(fileUids(), (std::vector<std::string>{"1", "2", "3"}));

  // Known, same follow-me flag: nothing; a changed flag updates the stored record.
  ASSERT_TRUE(base::file::remove(accountFile("contacts.xml")));
  manager_->addFollowingContact(user("2"));
  EXPECT_EQ(listener->resets, 1);
  EXPECT_TRUE(listener->updated.empty());
  EXPECT_FALSE(contactsFile());
  // A separate object with the same uid: its flag has to reach the stored record, which is not
  // replaced.
  auto again = user("2");
  again->followMe = true;
  manager_->addFollowingContact(again);
  EXPECT_EQ(listener->updated, std::vector<std::string>{"2"});
  EXPECT_TRUE(two->followMe);

  // Unfollowing someone not listed still tells and writes.
  ASSERT_TRUE(base::file::remove(accountFile("contacts.xml")));
  manager_->delFollowingContact(user("42"));
  EXPECT_EQ(listener->resets, 2);
  EXPECT_TRUE(contactsFile());
  // This is not the object in the list, so the removal has to find it by uid.
  manager_->delFollowingContact(user("1"));
  EXPECT_EQ(uids(), (std::vector<std::string>{"2", "3"}));
}

TEST_F(KRContactsManagerTest, UpdatedUserDataReachesTheFile) {
  ASSERT_NO_FATAL_FAILURE(loginWith({"1", "2"}));
  auto listener = listen();
  // A fresh object with a listed uid, so its data has to be copied into the stored record before
  // the write.
  manager_->updateUserInfo(user("2", "newname"));
  EXPECT_EQ(listener->updated, std::vector<std::string>{"2"});
  auto file = contactsFile();
  ASSERT_TRUE(file);
  // The file follows the list's order, 1 then 2, so index 1 is the updated user.
  auto stored = base::json::parse(*(*file->find("contacts")->asArray())[1].asString());
  EXPECT_EQ((*stored)["name"], "newname");
  // An unlisted uid is ignored, so the count of updates stays at 1.
  manager_->updateUserInfo(user("404"));
  EXPECT_EQ(listener->updated.size(), 1u);
}

// A follow or unfollow made while a synchronisation merges in the background
// is still there after the merge is applied.
TEST_F(KRContactsManagerTest, FollowsMadeDuringAMergeSurviveIt) {
  ASSERT_NO_FATAL_FAILURE(loginWith({"1", "2"}));
  manager_->refreshContactsWithFinish(nullptr);
  // Uses answer and not answerSync, which would run the queues and apply the merge before the
  // follows below.
  answer(lastSync().tag, syncReply("8", json::array({item(1, userJson("1")), item(1, userJson("2")),
                                                     item(1, userJson("3"))})));
  // The call above is not wrapped in an assertion, so a fatal failure inside it has to end the
  // test here.
  if (HasFatalFailure()) return;
  // The merge is queued; the user acts before it is applied.
  manager_->addFollowingContact(user("4"));
  manager_->delFollowingContact(user("2"));
  // The reply alone gives 1, 2, 3. Replaying the two noted changes adds 4 and removes 2, which
  // leaves 1, 3, 4.
  env_.runUntilIdle();
  EXPECT_EQ(uids(), (std::vector<std::string>{"1", "3", "4"}));
  EXPECT_EQ(fileUids(), (std::vector<std::string>{"1", "3", "4"}));

  // Changes made when no merge runs are not replayed later.
  manager_->refreshContactsWithversion(std::string("8"), nullptr);
  // The unfollow of 2 was forgotten when the earlier merge ended; were it replayed here, the user
  // the service now adds would vanish again.
  ASSERT_NO_FATAL_FAILURE(answerSync(syncReply("9", json::array({item(1, userJson("2"))}))));
  EXPECT_EQ(uids(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(KRContactsManagerTest, CheckingAUserBringsTheListInLine) {
  ASSERT_NO_FATAL_FAILURE(loginWith({"1", "2"}));
  manager_->checkUserWithUid(std::string("2"));
  auto request = sentTo("/users/show").back();
  EXPECT_EQ(request.params, "show_type=0&uid=2");
  // The handler of a check edits the list directly, without a background merge, so the result is
  // there without running the queues.
  ASSERT_NO_FATAL_FAILURE(answer(request.tag, ApiServer::success({{"id", "2"}, {"name", "n2"}, {"following", false}})));
  EXPECT_EQ(uids(), std::vector<std::string>{"1"});

  // User 7 is not listed, so the answer that it is followed has to add it.
  manager_->checkUserWithUid(std::string("7"));
  ASSERT_NO_FATAL_FAILURE(
      answer(sentTo("/users/show").back().tag, ApiServer::success({{"id", "7"}, {"following", true}})));
  EXPECT_EQ(uids(), (std::vector<std::string>{"1", "7"}));

  manager_->checkUserWithUid(std::string("8"));
  // An error reply must not be read as "not followed", and a missing uid sends no request; the
  // list stays the same after both.
  ASSERT_NO_FATAL_FAILURE(answer(sentTo("/users/show").back().tag, ApiServer::failure("x", "20201")));
  manager_->checkUserWithUid(std::nullopt);
  EXPECT_EQ(uids(), (std::vector<std::string>{"1", "7"}));
}

TEST_F(KRContactsManagerTest, FansAreWrittenAsTheirJsonTexts) {
  ASSERT_NO_FATAL_FAILURE(loginWith({}));
  // This record has no JSON text, which is why three fans give two entries in the file.
  auto noJson = std::make_shared<KRUserInfo>();
  manager_->saveFans({user("5"), noJson, user("6")});
  // saveFans writes before it returns, so the file can be read without running the queues first.
  auto file = base::PropertyList::readFile(accountFile("fans.xml"));
  ASSERT_TRUE(file && file->asArray());
  ASSERT_EQ(file->asArray()->size(), 2u);
  EXPECT_EQ(base::json::parse(*(*file->asArray())[1].asString())->at("id"), "6");
}

TEST_F(KRContactsManagerTest, LogoutForgetsTheListAndWorkStillUnderWay) {
  ASSERT_NO_FATAL_FAILURE(loginWith({"1"}));
  manager_->refreshContactsWithFinish(nullptr);
  // Kept so that the reply can still be delivered after the sign-out.
  auto tag = lastSync().tag;
  manager_->logout();
  EXPECT_TRUE(manager_->getContacts().empty());
  EXPECT_EQ(manager_->syncVerison(), "0");
  EXPECT_FALSE(manager_->contactsHasLoaded());
  // The reply of the old sign-in arrives after the next one began.
  manager_->login();
  // The handler captured its session before the logout and the login, each of which added one, so
  // it returns before any merge starts.
  ASSERT_NO_FATAL_FAILURE(answer(tag, syncReply("3", json::array({item(1, userJson("99"))}))));
  env_.runUntilIdle();
  EXPECT_EQ(uids(), std::vector<std::string>{"1"}) << "the file of the account, not the stale reply";
}

// The followings as the local service holds them, read by the manager.
TEST_F(KRContactsManagerTest, TheServiceFollowingsReachTheList) {
  // A local service answers here instead of hand-written replies, so its reply format and its
  // version numbers are tested together with the manager.
  auto store = service::ServiceStore::openTemporary();
  ASSERT_TRUE(store);
  service::registerContactRoutes(api_, std::make_shared<service::RouteContext>(service::RouteContext{store, api_.baseUrl(), {}}));
  for (const char* uid : {"10001", "10002", "100", "99"}) store->putUser(uid, userJson(uid));
  store->follow(kUid, "10002");
  store->follow(kUid, "99");
  // User 99 follows back, which must arrive as followMe on that record.
  store->follow("99", kUid);
  const std::string token = store->openSession(kUid).token;

  manager_->login();
  env_.runUntilIdle();
  forward(lastSync(), token);
  env_.runUntilIdle();
  // User 100 exists in the store but is not followed yet. The order is that of text, so "10002"
  // comes before "99".
  EXPECT_EQ(uids(), (std::vector<std::string>{"10002", "99"}));
  EXPECT_TRUE(manager_->getContactByUserId("99")->followMe);
  EXPECT_EQ(manager_->syncVerison(), std::to_string(store->followVersion(kUid)));

  store->unfollow(kUid, "10002");
  store->follow(kUid, "100");
  // Continues from the version just received, so the service has to report one removal and one
  // addition instead of the whole list.
  manager_->refreshContactsWithversion(manager_->syncVerison(), nullptr);
  forward(lastSync(), token);
  env_.runUntilIdle();
  EXPECT_EQ(uids(), (std::vector<std::string>{"100", "99"}));
  EXPECT_EQ(fileUids(), (std::vector<std::string>{"100", "99"}));
}

// The merge on real threads: a follow made on the main thread while the
// merge runs on a pool thread survives it.
TEST(KRContactsManagerThreadsTest, FollowDuringAMergeOnRealThreadsSurvives) {
  base::test::ScopedSandbox sandbox;
  // Handed to the engine together with the list of requests; syncTag takes it before reading, as
  // requests may be recorded on another thread.
  std::mutex sentMutex;
  std::vector<KorvaleEngine::ShortRequest> sent;
  auto engine = test::makeRecordingOfflineEngine(sent, &sentMutex);
  auto manager = KRContactsManager::shareInstancePtr();
  auto& main = base::MainQueue::shared();

  manager->login();  // no file: a full reload is asked for
  // Looks from the newest request back and gives nullopt until one was sent, so the wait below can
  // poll it.
  auto syncTag = [&]() -> std::optional<int32_t> {
    std::lock_guard lock(sentMutex);
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->url == "/common/graph/query") return it->tag;
    return std::nullopt;
  };
  // login looks for the file on the real write queue, and the request goes out only when its
  // follow-up runs on the main queue, so that queue has to be served meanwhile.
  ASSERT_TRUE(main.runFor(10, [&] { return syncTag().has_value(); }));
  const auto mainThread = std::this_thread::get_id();
  std::promise<void> followed;
  auto followedDone = followed.get_future();
  // Written on the thread of the merge and read on the main thread.
  std::atomic<bool> mergeOffMain{false};
  // Runs when the merged list is ready but not yet posted to the main queue. The follow is queued
  // there first and waited for, so it is certain to fall between the snapshot and its application.
  manager->afterMergeForTesting = [&] {
    mergeOffMain = std::this_thread::get_id() != mainThread;
    base::mainQueue().async([&] {
      KRContactsManager::shareInstance().addFollowingContact(user("4"));
      followed.set_value();
    });
    // Bounded: the main thread never waits for this queue.
    followedDone.wait_for(std::chrono::seconds(10));
  };
  auto block = engine->getonAppServiceBlockByTag(*syncTag());
  ASSERT_TRUE(block);
  // The handler is called directly on the main thread, as the manager expects, and there takes its
  // snapshot and starts the merge.
  block(*syncTag(), syncReply("2", json::array({item(1, userJson("1"))})), std::nullopt);
  // Serves the main queue, on which first the follow and then the merged list are applied.
  EXPECT_TRUE(main.runFor(10, [&] { return manager->contactsHasLoaded(); }));
  EXPECT_TRUE(mergeOffMain);
  std::vector<std::string> uids;
  for (const auto& u : manager->getContacts()) uids.push_back(*u->uid);
  // User 1 comes from the reply and 4 from the replayed follow; the reply alone would have dropped
  // 4.
  EXPECT_EQ(uids, (std::vector<std::string>{"1", "4"}));

  // The hook refers to local variables of this test, so it is removed before they go out of scope.
  manager->afterMergeForTesting = nullptr;
  manager->logout();
  manager->flushWritesForTesting();
  // No fixture cleans up here, so the shared manager, the engine and the registry are dropped by
  // hand, or later tests in the same process would meet them.
  manager.reset();
  KRContactsManager::purgeSharedInstance();
  KorvaleEngine::purgeSharedInstance();
  EngineServices::resetForTesting();
}

}  // namespace
}  // namespace parlix
