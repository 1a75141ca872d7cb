/*
 * Checks the message operations in two ways. Operations with a tag run against a fake engine that
 * records each request, so their fields can be compared without a network. History operations go
 * around that recorder, so they run over real HTTP against a local server on its own thread, which
 * stores what it receives and returns a reply set by the test. Their results come through the main
 * queue, which the test has to let run before it reads them.
 */
#include "Engine/Api/KorvaleEngineMessageApi.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/KorvaleEngineMessageApiCases.h"
#include "platform/base/Log.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Network/Request/HttpRequestQueue.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {
namespace korvale_engine_message_api_test {

using test::kCaseTag;

using MessageEngine = test::FakeEngine<KorvaleEngineMessageApi>;

class KorvaleEngineMessageApiTest : public ::testing::Test {
 protected:
  // The subscription message reads its callback address from these settings, so a fixed value
  // makes the field predictable. TearDown resets it to keep the override from leaking into other
  // tests.
  void SetUp() override { DeploymentSettings::overrideForTests({{"web", {{"siteUrl", test::kCaseSiteUrl}}}}); }
  void TearDown() override { DeploymentSettings::reset(); }
};

TEST_F(KorvaleEngineMessageApiTest, EveryOperationSendsItsTableRequest) {
  test::runApiCases(test::messageApiCases());
}

TEST_F(KorvaleEngineMessageApiTest, OptionalFieldsFollowTheirConditions) {
  const int32_t t = kCaseTag;
  // Each case pairs a call with the fields it should produce; what matters is which optional
  // fields are absent.
  test::expectFields<KorvaleEngineMessageApi>({
      {"an announcement without groups, pictures or place",
       [&](MessageEngine& f) {
         // Empty lists, zero coordinates and a missing address should all vanish, while the file
         // type 0 must still be sent as "0".
         return f.sendToUnionGroupsWithContent("u1", "un9", {}, {}, "T", 0, 0, std::nullopt, 0, t, nullptr);
       },
       {{"uid", "u1"}, {"id", "un9"}, {"text", "T"}, {"ftype", "0"}}},
      {"a subscription of an unknown kind sends no kind",
       [&](MessageEngine& f) {
         // Kind 3 has no name, so "subscribe_type" is missing. The expected "10001" is the fake
         // engine's own uid, as the call passes no sender.
         return f.newSendMSgToUnionGroupsWithContent(nullptr, "s1", 3, std::nullopt, 1, std::nullopt, std::nullopt, t,
                                                     nullptr);
       },
       {{"subscribe_id", "s1"}, {"uid", "10001"}, {"call_back_url", test::kCaseSiteUrl}, {"ftype", "1"}}},
      {"a repost to an unknown kind",
       [&](MessageEngine& f) { return f.shareTimeLineToSubscribe("s1", 0, "f1", t, nullptr); },
       {{"subscribe_id", "s1"}, {"uid", "10001"}, {"feed_id", "f1"}}},
      {"a batch message without groups or texts",
       [&](MessageEngine& f) {
         // Here the sender is the argument "u1", in contrast to the subscription case above.
         return f.sendMSgToUnionGroupsWithContent(nullptr, "u1", "un9", {}, std::nullopt, 17, std::nullopt,
                                                  std::nullopt, t, nullptr);
       },
       {{"id", "un9"}, {"uid", "u1"}, {"ftype", "17"}}},
      {"a picture without an id",
       [&](MessageEngine& f) { return f.uploadPicWithData(test::bytes("x"), std::nullopt, t, nullptr); },
       nlohmann::json::object()},
  });

  // Without content the multipart description carries no bytes.
  MessageEngine engine;
  // Uses the short overload, so this also covers its forwarding to the longer one.
  engine.sendMSgToUnionGroupsWithContent(nullptr, "u1", "un9", {"g1"}, "hi", 1, kCaseTag, nullptr);
  // Has to hold before last() is used, since that needs a recorded request.
  ASSERT_EQ(engine.requests.size(), 1u);
  EXPECT_EQ(engine.last().fileParam, "file");
  EXPECT_FALSE(engine.last().data);
}

// --- History: real HTTP against a local server -------------------------------------------

struct SeenRequest {
  std::string path;
  // A multimap keeps a key sent twice as two entries, so comparing it also catches duplicated
  // fields.
  std::multimap<std::string, std::string> params;
};

// The handler runs on the server's threads while the test sets replies and reads requests, so
// mutex_ guards reply_, replyType_ and seen_.
class HistoryServer {
 public:
  HistoryServer() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Recorded before the answer is sent, so a client that has its reply can rely on finding its
      // request in seen().
      seen_.push_back({req.path, {req.params.begin(), req.params.end()}});
      res.status = 200;
      res.set_content(reply_, replyType_);
    };
    server_.Get("/getHistoryMessage", handler);
    server_.Get("/delHistoryMessage", handler);
    // One request per connection, so no idle connection lingers when the server is stopped.
    server_.set_keep_alive_max_count(1);
    // Binding happens before the thread starts, so port_ is set by the time base() can be called.
    // Letting the system pick the port avoids clashes with other processes.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HistoryServer() {
    // Must come before the join: the thread sits in listen_after_bind until the server is stopped,
    // so joining first would wait forever.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void reply(std::string body, std::string type) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(body);
    replyType_ = std::move(type);
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, which the test can examine while the server keeps
    // running.
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string reply_;
  std::string replyType_ = "application/json";
  std::vector<SeenRequest> seen_;
};

// Lets a braced list be written inside EXPECT_EQ. The call's parentheses protect the commas, which
// the macro would otherwise take as argument separators.
std::multimap<std::string, std::string> params(std::initializer_list<std::pair<const std::string, std::string>> list) {
  return std::multimap<std::string, std::string>(list);
}

// Serialises a protobuf reply with a single item, the form that the fetch passes to PBdecode.
std::string syncReplyWithOneItem() {
  wire::SyncResp resp;
  resp.set_folderid("10001-conv-u2");
  wire::Meta* item = resp.add_serverchanges();
  item->set_index("m-41");
  // A single byte with the value 1, not the character '1'.
  item->set_type(std::string(1, '\x01'));
  item->set_from("u2");
  item->set_to("10001");
  item->set_time(1700000000);
  item->set_content("{\"id\":1,\"body\":\"old\"}");
  return resp.SerializeAsString();
}

class KorvaleEngineHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared instances are dropped before and after each test, so no connection or state carries
    // over from one to the next.
    CoreManager::purgeSharedInstance();
    HttpRequestQueue::purgeSharedInstance();
    engine_.historyBase = server_.base();
  }
  void TearDown() override {
    HttpRequestQueue::purgeSharedInstance();
    CoreManager::purgeSharedInstance();
    // Waits for the I/O thread to get to an empty task, so work queued there earlier is finished
    // before the fixture's members are destroyed.
    net::IoThread::runSync([] {});
  }

  struct Fetched {
    // Tells a block that has not run yet from one that ran with neither messages nor an error.
    bool called = false;
    std::optional<nlohmann::json> messages;
    std::optional<base::Error> error;
  };
  // Turns the asynchronous fetch into a plain call. The block writes to a local through a
  // reference, so the function has to wait for it before returning. The conversation "u2" and the
  // count 20 are fixed.
  Fetched fetch(const std::optional<std::string>& msgid, int64_t timestamp, bool isGroup,
                const std::optional<std::string>& follow) {
    Fetched out;
    EXPECT_TRUE(engine_.getHistoryMessagesWithMsgid(
        msgid, timestamp, "u2", isGroup, 20, follow,
        [&out](const std::optional<nlohmann::json>& messages, const std::optional<base::Error>& error) {
          EXPECT_FALSE(out.called) << "result block ran twice";
          out.called = true;
          out.messages = messages;
          out.error = error;
        }));
    // The main queue has not been run since the call, so a block that has already fired must have
    // been called directly.
    EXPECT_FALSE(out.called) << "the result must come later, on the main queue";
    EXPECT_TRUE(env_.runUntil([&] { return out.called; }));
    return out;
  }
  struct Deleted {
    bool called = false;
    bool success = false;
    std::optional<base::Error> error;
  };
  // The deletion counterpart of fetch, with the conversation fixed to "G55" for both kinds.
  Deleted remove(bool isGroup) {
    Deleted out;
    EXPECT_TRUE(engine_.delHistoryMessagesWithtId("G55", isGroup,
                                                  [&out](bool success, const std::optional<base::Error>& error) {
                                                    out.called = true;
                                                    out.success = success;
                                                    out.error = error;
                                                  }));
    EXPECT_TRUE(env_.runUntil([&] { return out.called; }));
    return out;
  }

  // Members are destroyed in reverse order: the engine goes first, then the server, which joins
  // its thread while the task environment and sandbox still exist.
  base::test::ScopedSandbox sandbox_;
  base::test::TaskEnvironment env_;
  HistoryServer server_;
  MessageEngine engine_;
};

TEST_F(KorvaleEngineHistoryTest, FetchSendsItsQueryAndDecodesTheSyncReply) {
  server_.reply(syncReplyWithOneItem(), "application/octet-stream");
  Fetched got = fetch("m-50", 1700000123456LL, false, std::nullopt);
  EXPECT_FALSE(got.error);
  ASSERT_TRUE(got.messages);
  ASSERT_EQ(got.messages->size(), 1u);
  // The item's index comes back as "messageId" and its sender as "fromUid", which shows that the
  // body went through the decoder.
  EXPECT_EQ((*got.messages)[0]["messageId"], "m-41");
  EXPECT_EQ((*got.messages)[0]["fromUid"], "u2");

  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/getHistoryMessage");
  // The whole map is compared, so an extra field fails too. The timestamp does not fit in 32 bits
  // and would show a narrowing on the way.
  EXPECT_EQ(seen[0].params, params({{"uId", "10001"},
                                    {"tId", "u2"},
                                    {"num", "20"},
                                    {"msgId", "m-50"},
                                    {"timestamp", "1700000123456"},
                                    {"type", "simple"},
                                    {"token", "MAuth session-token"}}));
  EXPECT_TRUE(engine_.requests.empty()) << "history requests bypass the dispatcher";
}

TEST_F(KorvaleEngineHistoryTest, FetchOfFollowedGroupMembersWithoutTimeOrToken) {
  // With no authorisation text, both requests below must lack "token".
  engine_.mAuthValue.reset();
  server_.reply(syncReplyWithOneItem(), "application/octet-stream");
  fetch(std::nullopt, 0, true, "u7,u8");
  // An empty follow text must give the same query as an absent one, as the second comparison
  // checks.
  fetch(std::nullopt, 0, true, "");
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].params, params({{"uId", "10001"}, {"tId", "u2"}, {"num", "20"}, {"type", "group"},
                                    {"follow", "u7,u8"}}));
  EXPECT_EQ(seen[1].params, params({{"uId", "10001"}, {"tId", "u2"}, {"num", "20"}, {"type", "group"}}));
}

TEST_F(KorvaleEngineHistoryTest, FetchFromAnUnreachableHostGivesTheTransportError) {
  // Nothing is expected to listen on port 1, so the connection fails and no body comes back.
  engine_.historyBase = "http://127.0.0.1:1";
  Fetched got = fetch("m", 0, false, std::nullopt);
  EXPECT_FALSE(got.messages);
  ASSERT_TRUE(got.error);
  EXPECT_FALSE(got.error->domain.empty());
}

TEST_F(KorvaleEngineHistoryTest, DeleteJudgesTheReply) {
  struct Case {
    const char* reply;
    bool success;
  };
  // Both spellings of -1 fail, and an object without "result" passes. An array, plain text and an
  // empty body fail because they are not dictionaries.
  const Case cases[] = {{R"({"result":"-1"})", false}, {R"({"result":-1})", false}, {R"({"result":"0"})", true},
                        {R"({"apistatus":1})", true},    {R"([1,2])", false},        {"not json", false},
                        {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server_.reply(c.reply, "application/json");
    Deleted got = remove(true);
    EXPECT_EQ(got.success, c.success);
    // A rejected deletion is no transport error: the server answered with status 200, so the error
    // stays empty even where success is false.
    EXPECT_FALSE(got.error);
  }
  auto seen = server_.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].path, "/delHistoryMessage");
  EXPECT_EQ(seen[0].params,
            params({{"uId", "10001"}, {"tId", "G55"}, {"type", "group"}, {"token", "MAuth session-token"}}));

  // With no server there is no body to judge, so the deletion fails and this time carries the
  // transport error.
  engine_.historyBase = "http://127.0.0.1:1";
  Deleted failed = remove(false);
  EXPECT_FALSE(failed.success);
  EXPECT_TRUE(failed.error);
}

// The history URL carries the session token in its query; no log line may.
TEST_F(KorvaleEngineHistoryTest, TheTokenNeverReachesTheLog) {
  base::Log::addCaptureSink();
  // The request line is logged at verbose level, so a higher minimum would hide the very line
  // under test.
  base::Log::setMinLevel(base::LogLevel::verbose);
  base::Log::clearCaptured();
  server_.reply(syncReplyWithOneItem(), "application/octet-stream");
  fetch("m", 0, false, std::nullopt);
  // The next two calls fail to connect, so log lines written on the failure path are searched as
  // well.
  engine_.historyBase = "http://127.0.0.1:1";
  fetch("m", 0, false, std::nullopt);
  remove(false);
  // Taken before the sink is removed. The level then goes back to info, so later tests are not
  // left at verbose.
  auto lines = base::Log::capturedLines();
  base::Log::setMinLevel(base::LogLevel::info);
  base::Log::removeCaptureSink();
  bool sawHistory = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("session-token"), std::string::npos) << line;
    if (line.find("getHistoryMessage") != std::string::npos) sawHistory = true;
  }
  // Guards against an empty pass: if nothing had been logged, the search for the token would
  // succeed without proving anything.
  EXPECT_TRUE(sawHistory) << "the request is logged (redacted)";
}

}  // namespace
}  // namespace parlix
