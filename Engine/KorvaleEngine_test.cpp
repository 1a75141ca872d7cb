// Tags, completion blocks, the dispatcher, reply routing, the reply
// envelope, the reply cache and sign-out.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/EngineAccess.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "Engine/KorvaleEngineListener.h"

namespace parlix::test {
namespace korvale_engine_test {

// The dispatcher's choice depends on these states: with kNotConnected a request fails at once
// while the network is unreachable but goes out when it is reachable, with kConnected it is sent,
// and with kConnecting it waits for the sign-in to answer.
constexpr int32_t kNotConnected = 1;
constexpr int32_t kConnected = 2;
constexpr int32_t kConnecting = 4;

// The error the dispatcher produces when it cannot send. Tests compare held and delivered errors
// with this value, so domain, code and text have to stay as the engine makes them.
base::Error internalError() { return base::Error::make("internal error!", 10000, ""); }

// Request type 1 comes out as a GET in the SDK call. Tests that need a POST pass type 0 to
// getRequestJsonWithUrl themselves.
nlohmann::json getDescription(KorvaleEngine& e, const std::string& path, const nlohmann::json& params) {
  return e.getRequestJsonWithUrl(path, 1, params);
}

// The records read the shared engine through the access it installs; with
// none installed they read empty values and no engine is made for them.
TEST(SharedEngineTest, RecordsReadTheSharedEngineAndMakeNoneOfTheirOwn) {
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  // The shared instance belongs to the process, so it is purged first; otherwise an engine left by
  // another test would answer the reads that expect nothing.
  KorvaleEngine::purgeSharedInstance();
  EXPECT_EQ(record::engineAccess(), nullptr);
  EXPECT_EQ(record::engineBaseUrl(), "");
  // With an empty host only the path remains of the picture URL. The null check after it shows
  // that this read did not create an engine as a side effect.
  EXPECT_EQ(KRCommonUtils::getPicUrlWithPicId("p1", 0), "/pic/p1/0");
  EXPECT_EQ(record::engineAccess(), nullptr);

  auto first = KorvaleEngine::make(KorvaleEngine::Options::offline());
  auto second = KorvaleEngine::make(KorvaleEngine::Options::offline());
  // Different uids let engineUid() tell which of the two engines is installed.
  first->setUid("7");
  second->setUid("8");
  KorvaleEngine::setSharedInstanceForTesting(first);
  EXPECT_EQ(KorvaleEngine::shareInstancePtr(), first);
  EXPECT_EQ(record::engineUid(), "7");
  EXPECT_FALSE(record::engineBaseUrl().empty());
  EXPECT_EQ(record::engineBaseUrl(), first->baseUrl());

  // Set again, the same engine stays installed for the records.
  KorvaleEngine::setSharedInstanceForTesting(first);
  EXPECT_EQ(record::engineUid(), "7");

  // A replaced engine going away leaves its successor installed.
  KorvaleEngine::setSharedInstanceForTesting(second);
  // The slot already holds the second engine here, so an uninstall meant for the first finds
  // another pointer and removes nothing.
  first.reset();
  EXPECT_EQ(record::engineUid(), "8");

  // The local pointer still keeps the second engine alive, so the empty uid below comes from the
  // purge and not from the engine being destroyed.
  KorvaleEngine::purgeSharedInstance();
  EXPECT_EQ(record::engineAccess(), nullptr);
  EXPECT_EQ(record::engineUid(), "");
  second.reset();
}

using RequestTest = EngineTest;

// Replies are matched to blocks by tag. If sign-out restarted the count at 100, a late reply to an
// old request could reach the block of a new one carrying the same tag.
TEST_F(RequestTest, TagsCountUpFromOneHundredAndSurviveSignOut) {
  // The start takes the first one for the configuration fetch.
  EXPECT_EQ(engine_->globalDefaultConfigTag(), 100);
  EXPECT_EQ(engine_->getConnectTag(), 101);
  EXPECT_EQ(engine_->getConnectTag(), 102);
  engine_->logout();
  EXPECT_EQ(engine_->getConnectTag(), 103);
}

TEST_F(RequestTest, DescriptionCarriesPathTypeQueryAndFilePart) {
  // The object keeps its keys sorted, so name comes before uid whatever order they are written in.
  // The value "a b&c" becomes a%20b%26c; left bare, its ampersand would split the query in two.
  auto get = engine_->getRequestJsonWithUrl("/users/show", 1, {{"uid", "7"}, {"name", "a b&c"}});
  EXPECT_EQ(get, (nlohmann::json{{"url", "/users/show"}, {"requestType", 1}, {"serverType", 1},
                                 {"params", "name=a%20b%26c&uid=7"}}));
  auto upload = engine_->getRequestJsonWithUrl("/users/update/avatar", 2, 1, {}, std::string("pic"));
  // Empty parameters leave the key out instead of storing an empty string.
  EXPECT_FALSE(upload.contains("params"));
  EXPECT_EQ(upload["fileParam"], "pic");
}

TEST_F(RequestTest, DispatcherHandsTheRequestToTheSdkWithPageHeaders) {
  engine_->setConnectState(kConnected);
  // The two entries are the current page and the one before it: ChatPage becomes X-Page and
  // ListPage becomes X-Referer.
  pages_ = {"ChatPage", "ListPage"};
  int32_t tag = engine_->getConnectTag();
  // Starts out as a failure, so a code of 0 after the call proves that the dispatcher wrote to it.
  base::Error error = internalError();
  ASSERT_TRUE(engine_->reDirectFenroCommonWithFormatDic(getDescription(*engine_, "/users/show", {{"uid", "7"}}),
                                                        nullptr, tag, 33, &error));
  EXPECT_EQ(error.code, 0) << "success clears the out-parameter";
  base::Data bytes = {1, 2, 3};
  // With neither page known the headers stay null, not an empty object, as the last check expects.
  pages_ = {std::nullopt, std::nullopt};
  ASSERT_TRUE(engine_->reDirectFenroCommonWithFormatDic(engine_->getRequestJsonWithUrl("/p", 0, {}), &bytes, tag + 1,
                                                        20, nullptr));

  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].url, "/users/show") << "the path, not the request URL";
  EXPECT_EQ(sent_[0].method, "GET");
  EXPECT_EQ(sent_[0].params, "uid=7");
  EXPECT_EQ(sent_[0].timeout, 33);
  // The description named no file part, so this is the value the dispatcher fills in by itself.
  EXPECT_EQ(sent_[0].fileType, "pic");
  EXPECT_EQ(sent_[0].headers, (nlohmann::json{{"X-Page", "ChatPage"}, {"X-Referer", "ListPage"}}));
  EXPECT_EQ(sent_[1].method, "POST");
  EXPECT_EQ(sent_[1].data, bytes);
  EXPECT_TRUE(sent_[1].headers.is_null());
}

// Failures held for tags whose block never comes (a request sent without a
// completion) do not pile up: they expire, and only so many are kept.
TEST_F(RequestTest, HeldFailuresExpireAndAreCapped) {
  // Not connected and unreachable together make each dispatch fail at once. As no block is
  // registered for the tag, the failure is held under it.
  engine_->setConnectState(kNotConnected);
  reachable_ = false;
  auto failNow = [&] {
    int32_t tag = engine_->getConnectTag();
    EXPECT_FALSE(engine_->reDirectFenroCommonWithFormatDic(getDescription(*engine_, "/a", {}), nullptr, tag, 20,
                                                           nullptr));
    return tag;
  };

  // Within the lifetime a late block still gets its failure.
  int32_t kept = failNow();
  // One step short of the lifetime. The block runs inside the registration, so no turn of the main
  // queue is needed before looking at the calls.
  env_.advance(KorvaleEngine::kHeldFailureLifetime - 1);
  std::vector<BlockCall> keptCalls;
  engine_->addOnAppServiceBlock(recorder(keptCalls), kept);
  ASSERT_EQ(keptCalls.size(), 1u);
  EXPECT_EQ(keptCalls[0].error, internalError());

  // After it, the failure is gone: the block waits like any other.
  int32_t stale = failNow();
  // The count is 1 and not 2 because the failure of the first tag left the store when its block
  // took it.
  EXPECT_EQ(engine_->heldFailureCountForTesting(), 1u);
  env_.advance(KorvaleEngine::kHeldFailureLifetime + 1);
  std::vector<BlockCall> staleCalls;
  engine_->addOnAppServiceBlock(recorder(staleCalls), stale);
  EXPECT_TRUE(staleCalls.empty());
  EXPECT_EQ(engine_->heldFailureCountForTesting(), 0u);
  engine_->removeOnAppServiceBlockForTag(stale);

  // Many at once: the oldest beyond the cap go first.
  int32_t first = failNow();
  // The loop adds kMaxHeldFailures + 9 failures, which with the first and the last makes
  // kMaxHeldFailures + 11. Eleven are therefore pushed out, the first tag's among them, while the
  // last one is still there to be delivered.
  for (std::size_t i = 1; i < KorvaleEngine::kMaxHeldFailures + 10; ++i) failNow();
  int32_t last = failNow();
  EXPECT_EQ(engine_->heldFailureCountForTesting(), KorvaleEngine::kMaxHeldFailures);
  std::vector<BlockCall> firstCalls, lastCalls;
  engine_->addOnAppServiceBlock(recorder(firstCalls), first);
  engine_->addOnAppServiceBlock(recorder(lastCalls), last);
  EXPECT_TRUE(firstCalls.empty());
  EXPECT_EQ(lastCalls.size(), 1u);
}

// The client version the SDK reports is the bundle's.
TEST_F(RequestTest, ClientVersionComesFromTheBundleSettings) {
  // A null version stands for a bundle without one and falls back to 1.0.
  struct {
    const char* name;
    nlohmann::json version;
    const char* expected;
  } const cases[] = {{"set", "2.4.0", "2.4.0"}, {"other", "3.1", "3.1"}, {"missing", nullptr, "1.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeploymentSettings::overrideForTests({{"application", {{"version", c.version}}}});
    EXPECT_EQ(KorvaleEngine::bundleVersion(), c.expected);
    auto engine = makeEngine();
    EXPECT_EQ(CoreManager::sharedInstance().clientVersion(), c.expected);
    // CoreManager is a process-wide singleton that keeps the reported version. Both engines are
    // released and the SDK singletons reset before the next case, so that a version from the
    // previous round cannot satisfy its check.
    engine.reset();
    releaseEngine();
    service::test::resetSdkSingletons();
  }
  // The bundle itself names one.
  DeploymentSettings::reset();
  EXPECT_FALSE(DeploymentSettings::text("application.version").empty());
  EXPECT_EQ(KorvaleEngine::bundleVersion(), DeploymentSettings::text("application.version"));
}

TEST_F(RequestTest, ImmediateFailureReachesTheBlockWhetherRegisteredBeforeOrAfter) {
  engine_->setConnectState(kNotConnected);
  reachable_ = false;

  // Registered afterwards: delivered inside the registration, not stored.
  int32_t late = engine_->getConnectTag();
  base::Error error;
  // No block exists yet, so the failure goes two ways: into the out-parameter for the caller and
  // into the held failures for a block that may come later.
  EXPECT_FALSE(engine_->reDirectFenroCommonWithFormatDic(getDescription(*engine_, "/a", {}), nullptr, late, 20, &error));
  EXPECT_EQ(error, internalError());
  std::vector<BlockCall> lateCalls;
  engine_->addOnAppServiceBlock(recorder(lateCalls), late);
  ASSERT_EQ(lateCalls.size(), 1u);
  EXPECT_EQ(lateCalls[0].tag, late);
  EXPECT_FALSE(lateCalls[0].reply);
  EXPECT_EQ(lateCalls[0].error, internalError());
  // A block that was served straight from a held failure never enters the table, so a later reply
  // for the tag finds nothing to call.
  EXPECT_FALSE(engine_->getonAppServiceBlockByTag(late));
  // The held failure was delivered once: a second block for the tag waits.
  std::vector<BlockCall> again;
  engine_->addOnAppServiceBlock(recorder(again), late);
  EXPECT_TRUE(again.empty());

  // Registered before: called at once inside the dispatcher.
  int32_t early = engine_->getConnectTag();
  std::vector<BlockCall> earlyCalls;
  // With the block already in the table, the dispatcher calls it before returning false and takes
  // it out again. Callers must expect their block to run inside the dispatch call.
  engine_->addOnAppServiceBlock(recorder(earlyCalls), early);
  EXPECT_FALSE(engine_->reDirectFenroCommonWithFormatDic(getDescription(*engine_, "/a", {}), nullptr, early, 20,
                                                         nullptr));
  ASSERT_EQ(earlyCalls.size(), 1u);
  EXPECT_FALSE(engine_->getonAppServiceBlockByTag(early));
  EXPECT_TRUE(sent_.empty());

  // Reachable again, or connected: the request goes out.
  reachable_ = true;
  // The state is still kNotConnected; reachability alone lets the request through. Earlier
  // failures sent nothing, so this one makes the count 1.
  EXPECT_TRUE(engine_->reDirectFenroCommonWithFormatDic(getDescription(*engine_, "/a", {}), nullptr, 1000, 20,
                                                        nullptr));
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(RequestTest, ASecondBlockReplacesTheFirstAndRunsOnceOnTheMainQueue) {
  engine_->setConnectState(kConnected);
  int32_t tag = engine_->getConnectTag();
  std::vector<BlockCall> first, second;
  engine_->addOnAppServiceBlock(recorder(first), tag);
  // There is one block for each tag, so this registration discards the first block without calling
  // it.
  engine_->addOnAppServiceBlock(recorder(second), tag);
  engine_->onShortResponse(nullptr, R"({"apistatus":1,"result":{"id":7}})", tag, std::nullopt);
  EXPECT_TRUE(second.empty()) << "replies are delivered in a later turn of the main queue";
  env_.runUntilIdle();
  // The first reply used up the block when it was delivered. This second reply for the same tag
  // finds none and is dropped, which keeps the count at 1.
  engine_->onShortResponse(nullptr, R"({"apistatus":1})", tag, std::nullopt);
  env_.runUntilIdle();
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ((*second[0].reply)["result"]["id"], 7);
}

TEST_F(RequestTest, RepliesReachTheBlockAsParsedDictionaryOrError) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::optional<base::Error> error;
    std::optional<nlohmann::json> reply;
    std::optional<base::Error> delivered;
  };
  auto transport = base::Error::make("NSURLErrorDomain", -1004, "refused");
  // Empty or unparsable text gives the block neither a reply nor an error, so callers have to
  // handle both being absent. The timeout text is valid JSON, yet it is turned into error 408 and
  // its dictionary is withheld.
  const Case cases[] = {
      {"json", R"({"apistatus":1})", std::nullopt, nlohmann::json{{"apistatus", 1}}, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt, std::nullopt},
      {"not json", "<html>", std::nullopt, std::nullopt, std::nullopt},
      {"transport error", std::nullopt, transport, std::nullopt, transport},
      {"timeout text", R"({"text":"the response is null or request timeout"})", std::nullopt, std::nullopt,
       base::Error::make("timeout", 408, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t tag = engine_->getConnectTag();
    std::vector<BlockCall> calls;
    engine_->addOnAppServiceBlock(recorder(calls), tag);
    engine_->onShortResponse(nullptr, c.text, tag, c.error);
    // Delivery is posted to the main queue, so the queue has to run before the calls are counted.
    env_.runUntilIdle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reply, c.reply);
    EXPECT_EQ(calls[0].error, c.delivered);
  }
  // A reply without a block is dropped.
  engine_->onShortResponse(nullptr, "{}", 9999, std::nullopt);
  env_.runUntilIdle();
}

TEST_F(RequestTest, ErrorTextAndCodeOfReplies) {
  struct Case {
    std::optional<nlohmann::json> reply;
    std::optional<std::string> message;
    std::optional<std::string> code;
  };
  // No reply at all yields the network message. Without apistatus, or with 1 as number or string,
  // there is no error. Otherwise error_zh_CN wins over error, and "unknow error" fills in when
  // neither exists. A code comes back as text, so 20001 becomes "20001"; a null code counts as
  // none. A result given as a JSON string is parsed first, and a result of another kind, such as
  // 5, is ignored.
  const Case cases[] = {
      {std::nullopt, "请检查网络连接是否正常", std::nullopt},
      {nlohmann::json{{"result", {{"error", "x"}}}}, std::nullopt, std::nullopt},
      {nlohmann::json{{"apistatus", 1}}, std::nullopt, std::nullopt},
      {nlohmann::json{{"apistatus", "1"}}, std::nullopt, std::nullopt},
      {nlohmann::json{{"apistatus", "0"}}, "unknow error", std::nullopt},
      {nlohmann::json{{"apistatus", 0},
                      {"result", {{"error_zh_CN", "中文"}, {"error", "en"}, {"error_code", 20001}}}},
       "中文", "20001"},
      {nlohmann::json{{"apistatus", 0}, {"result", {{"error", "en"}, {"error_code", nullptr}}}}, "en", std::nullopt},
      {nlohmann::json{{"apistatus", 0}, {"result", R"({"error_code":"30002"})"}}, "unknow error", "30002"},
      {nlohmann::json{{"apistatus", 0}, {"result", 5}}, "unknow error", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply ? c.reply->dump() : "nil");
    EXPECT_EQ(KorvaleEngine::getErrorMsgWithReponseDic(c.reply), c.message);
    EXPECT_EQ(KorvaleEngine::getErrorCodeWithReponseDic(c.reply), c.code);
  }
  // Empty bytes give no dictionary, and neither does valid JSON that comes with an error. Plain
  // "{}" gives an empty object, which is different from no dictionary.
  EXPECT_FALSE(KorvaleEngine::getReponseDicByContent(base::Data{}, std::nullopt));
  EXPECT_FALSE(KorvaleEngine::getReponseDicByContent(base::dataFromString("{}"), internalError()));
  EXPECT_EQ(KorvaleEngine::getReponseDicByContent(base::dataFromString("{}"), std::nullopt), nlohmann::json::object());
}

TEST_F(RequestTest, RequestsMadeWhileConnectingWaitForTheSignInAndKeepTheirTimeOuts) {
  // While connecting, the dispatcher returns true although it only queues the request. True means
  // accepted, not sent.
  engine_->setConnectState(kConnecting);
  int32_t upload = engine_->getConnectTag();
  base::Data picture = {9, 9};
  ASSERT_TRUE(engine_->uploadAvatarWithContent(picture, 1, upload, nullptr));
  int32_t show = engine_->getConnectTag();
  ASSERT_TRUE(engine_->reDirectFenroCommonWithFormatDic(getDescription(*engine_, "/users/show", {{"uid", "7"}}),
                                                        nullptr, show, 20, nullptr));
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(engine_->unAuthoredRequestCountForTesting(), 2u);

  // The SDK's user id is set before the sign-in callback, and the callback carries the same id,
  // 1234.
  setSdkUserId("1234");
  engine_->onyondaAuth(engine_->ruZoduInstance().get(), {{"id", "1234"}}, std::nullopt);
  env_.runUntilIdle();
  // The queue is sent in the order it was filled, under the original tags. The upload call takes
  // no time-out from its caller, yet its 1800 has to survive the wait, as do its bytes and file
  // type.
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].tag, upload);
  EXPECT_EQ(sent_[0].timeout, 1800);
  EXPECT_EQ(sent_[0].data, picture);
  EXPECT_EQ(sent_[0].fileType, "pic");
  EXPECT_EQ(sent_[1].tag, show);
  EXPECT_EQ(sent_[1].params, "uid=7");
  EXPECT_EQ(engine_->unAuthoredRequestCountForTesting(), 0u);
}

TEST_F(RequestTest, RequestsQueuedForAFailedSignInFailWithItsError) {
  engine_->setConnectState(kConnecting);
  int32_t before = engine_->getConnectTag();
  int32_t after = engine_->getConnectTag();
  std::vector<BlockCall> beforeCalls, afterCalls;
  // Only the first of the two tags has its block before the sign-in fails; the second shows that
  // queued requests use the held failures too.
  engine_->addOnAppServiceBlock(recorder(beforeCalls), before);
  ASSERT_TRUE(engine_->reDirectFenroCommonWithFormatDic(getDescription(*engine_, "/a", {}), nullptr, before, 20,
                                                        nullptr));
  ASSERT_TRUE(engine_->reDirectFenroCommonWithFormatDic(getDescription(*engine_, "/b", {}), nullptr, after, 20,
                                                        nullptr));
  auto refused = base::Error::make("YondaErrorDomain", 31, "network disconnected");
  // The requests fail with the sign-in's own error, not with the dispatcher's internal error.
  engine_->onyondaAuth(engine_->ruZoduInstance().get(), nlohmann::json(), refused);
  env_.runUntilIdle();
  EXPECT_TRUE(sent_.empty());
  ASSERT_EQ(beforeCalls.size(), 1u);
  EXPECT_EQ(beforeCalls[0].error, refused);
  engine_->addOnAppServiceBlock(recorder(afterCalls), after);
  ASSERT_EQ(afterCalls.size(), 1u) << "a block registered later gets the held failure";
  EXPECT_EQ(afterCalls[0].error, refused);
}

TEST_F(RequestTest, CacheReadSendsNothingAndALiveReplyOfThatUrlIsStored) {
  engine_->setConnectState(kConnected);
  auto read = [&](int32_t tag) {
    // The outer optional tells whether the block ran, the inner one whether it was given a reply.
    // Both kinds of emptiness are merged in the return value, so the check on got has to come
    // first.
    std::optional<std::optional<nlohmann::json>> got;
    engine_->getCacheReponseDicForTag(tag, [&](const std::optional<nlohmann::json>& reply) { got = reply; });
    env_.runUntilIdle();
    EXPECT_TRUE(got.has_value()) << "the block always runs";
    return got.value_or(std::nullopt);
  };
  auto show = getDescription(*engine_, "/users/show", {{"uid", "7"}});

  // Never marked, and nothing stored yet.
  EXPECT_FALSE(read(engine_->getConnectTag()));
  int32_t cacheTag = engine_->getConnectTag();
  // Marking the tag before the dispatch turns a GET into a cache lookup: the call returns true and
  // nothing reaches the SDK.
  engine_->addGetCacheTag(cacheTag);
  EXPECT_TRUE(engine_->reDirectFenroCommonWithFormatDic(show, nullptr, cacheTag, 20, nullptr));
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(read(cacheTag));

  // The live request: a good reply is stored, a failed one is not.
  const std::string good = R"({"apistatus":1,"result":{"name":"a"}})";
  // The good reply comes first on purpose. If the failed one with apistatus 0 were stored as well,
  // it would overwrite the good entry and the read further down would show it.
  for (const std::string& text : {good, std::string(R"({"apistatus":0,"result":{"error":"x"}})")}) {
    int32_t live = engine_->getConnectTag();
    ASSERT_TRUE(engine_->reDirectFenroCommonWithFormatDic(show, nullptr, live, 20, nullptr));
    engine_->onShortResponse(nullptr, text, live, std::nullopt);
    env_.runUntilIdle();
  }
  int32_t again = engine_->getConnectTag();
  engine_->addGetCacheTag(again);
  ASSERT_TRUE(engine_->reDirectFenroCommonWithFormatDic(show, nullptr, again, 20, nullptr));
  EXPECT_EQ(read(again), base::json::parse(good));

  // A POST with a marked tag is sent, and its cache read gives nothing.
  int32_t post = engine_->getConnectTag();
  engine_->addGetCacheTag(post);
  ASSERT_TRUE(engine_->reDirectFenroCommonWithFormatDic(engine_->getRequestJsonWithUrl("/users/show", 0, {}), nullptr,
                                                        post, 20, nullptr));
  // Two live GETs and this POST make three; the marked GETs added nothing.
  EXPECT_EQ(sent_.size(), 3u);
  EXPECT_FALSE(read(post));
}

TEST_F(RequestTest, CachedEntriesBelongToTheAccountAndExpireAfterAYear) {
  // The uid comes before the save because the cache folder is named after it, here 1001.
  engine_->setUid("1001");
  // The key has to equal what the dispatcher builds from path and query: "/own/key" with a=1 gives
  // "/own/key?a=1". Otherwise the marked request would not find the entry.
  engine_->saveCacheWithString(R"({"k":1})", "/own/key?a=1");
  int32_t tag = engine_->getConnectTag();
  engine_->addGetCacheTag(tag);
  engine_->setConnectState(kConnected);
  ASSERT_TRUE(engine_->reDirectFenroCommonWithFormatDic(getDescription(*engine_, "/own/key", {{"a", "1"}}), nullptr,
                                                        tag, 20, nullptr));
  EXPECT_EQ(engine_->getCacheReponseDicSyncForTag(tag), (nlohmann::json{{"k", 1}}));
  EXPECT_GT(engine_->getUrlCacheSize(), 0u);
  EXPECT_TRUE(base::file::isDirectory(sandbox_.root() + "/Library/Caches/com.parlix.client/1001"));

  // A reader that throws removes the entry.
  std::optional<nlohmann::json> seen;
  engine_->getCacheReponseDicForurl("/own/key?a=1", [&](const std::optional<nlohmann::json>& reply) {
    seen = reply;
    // The engine catches what the block throws and takes it as a sign of an unusable entry. The
    // stored key has the slashes of its path escaped, giving %2Fown%2Fkey, while the query stays
    // as it is.
    throw std::runtime_error("bad entry");
  });
  env_.runUntilIdle();
  EXPECT_TRUE(seen);
  EXPECT_FALSE(engine_->getCacheInstance()->stringForKey("%2Fown%2Fkey?a=1"));

  engine_->saveCacheWithString("{}", "/year");
  env_.advance(KorvaleEngine::kCacheDefaultTimeout - 10);
  // The second value starts as an object, so finding it empty later proves that the block ran and
  // was given nothing.
  std::optional<nlohmann::json> fresh, stale = nlohmann::json::object();
  engine_->getCacheReponseDicForurl("/year", [&](const std::optional<nlohmann::json>& r) { fresh = r; });
  env_.runUntilIdle();
  // Ten seconds before the limit plus twenty lands ten past it, so the same entry is read once on
  // each side.
  env_.advance(20);
  engine_->getCacheReponseDicForurl("/year", [&](const std::optional<nlohmann::json>& r) { stale = r; });
  env_.runUntilIdle();
  EXPECT_EQ(fresh, nlohmann::json::object());
  EXPECT_FALSE(stale);

  // Sign-out forgets the account's cache; the next account gets its own.
  engine_->logout();
  engine_->setUid("1002");
  EXPECT_EQ(engine_->getCacheInstance()->folder(), sandbox_.root() + "/Library/Caches/com.parlix.client/1002");
}

TEST_F(RequestTest, SignOutForgetsBlocksListenersAndQueuedRequestsButKeepsTheAccountName) {
  engine_->setAccountID("13800000000");
  engine_->setUid("1001");
  engine_->setUserPassword("pw");
  engine_->setWbToken("wb");
  // Signed in and connected, with a block, a progress block and listeners in place, so that
  // sign-out has something to undo in each check below.
  engine_->setIsAuthed(true);
  engine_->setConnectState(kConnected);
  int32_t tag = engine_->getConnectTag();
  std::vector<BlockCall> calls;
  engine_->addOnAppServiceBlock(recorder(calls), tag);
  engine_->addFileProgressBlock([](uint32_t, uint32_t, const std::optional<base::Error>&) { FAIL(); }, tag);
  auto listener = std::make_shared<KorvaleEngineListener>();
  engine_->addNoTagYondaDelegate(listener);
  engine_->addYondaDelegate(listener, tag);

  engine_->logout();
  // A reply and a progress report arrive after sign-out for a tag that was in use. Both have to be
  // dropped, and the progress block fails the test if it is called.
  engine_->onShortResponse(nullptr, "{}", tag, std::nullopt);
  engine_->onFileProgress(nullptr, tag, 1, 2, std::nullopt);
  env_.runUntilIdle();

  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(engine_->getYondaDelegateByTag(tag));
  EXPECT_FALSE(engine_->isAuthed());
  EXPECT_EQ(engine_->accountID(), "13800000000");
  // The uid outlives sign-out, so it does not show whether someone is signed in;
  // hasAccoutLoggedin() is false here all the same.
  EXPECT_EQ(engine_->uid(), "1001");
  EXPECT_FALSE(engine_->userPassword());
  EXPECT_FALSE(engine_->wbToken());
  EXPECT_FALSE(engine_->hasAccoutLoggedin());
  EXPECT_EQ(engine_->webOnlineNoticeType(), 0);
}

TEST_F(RequestTest, PlatformChoosesTheServerAddressesAtTheNextSetUp) {
  EXPECT_EQ(engine_->serverPlatform(), 1);
  EXPECT_EQ(engine_->baseUrl(), "http://127.0.1.1:9");
  EXPECT_EQ(engine_->clientId(), "1-1-a0b1c2d3e4f5061728394a5b6c7d8e9f");
  engine_->setServerPlatform(2);
  EXPECT_EQ(engine_->apiBaseUrl(), "http://127.0.1.4:9");
  engine_->yondaInstenceInit();
  EXPECT_EQ(engine_->baseUrl(), "http://127.0.2.1:9");
  EXPECT_EQ(engine_->pushHost(), "127.0.2.2:9");
  EXPECT_EQ(engine_->apiBaseUrlWithPort(), "http://127.0.2.3:9");
  EXPECT_EQ(engine_->apiBaseUrl(), "http://127.0.2.4:9");
  EXPECT_EQ(engine_->historyBaseUrl(), "http://127.0.2.5:9");

  // The next start reads the platform; the test servers force debug mode
  // without storing it.
  EXPECT_FALSE(base::UserDefaults::standard().boolForKey("clientDebugMode2"));
  auto next = makeEngine();
  EXPECT_EQ(next->serverPlatform(), 2);
  EXPECT_TRUE(next->debugMode());
  EXPECT_FALSE(base::UserDefaults::standard().boolForKey("clientDebugMode2"));
  // Back on platform 1, a new engine is out of debug mode again, which shows that the forced value
  // did not stick.
  next->setServerPlatform(1);
  EXPECT_FALSE(makeEngine()->debugMode());
}

// A start stores the debug choice once; a start with the choice already
// stored leaves the defaults file alone (no write, no sync).
TEST_F(RequestTest, StartWithTheDebugChoiceStoredWritesNoDefaults) {
  // The fixture's engine has already started, so the stored choice is removed to get back to the
  // state before a first start.
  base::UserDefaults::standard().removeObjectForKey("clientDebugMode2");
  ASSERT_TRUE(base::UserDefaults::standard().synchronize());
  makeEngine();
  EXPECT_TRUE(base::UserDefaults::standard().objectForKey("clientDebugMode2")) << "the first start stores it";
  const std::string path = base::UserDefaults::standardPath();
  ASSERT_TRUE(base::file::exists(path));
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  // Backdating the file by a day makes a rewrite visible in its modification time, even where
  // timestamps are coarse.
  std::filesystem::last_write_time(path, old);
  EXPECT_FALSE(makeEngine()->debugMode());
  EXPECT_EQ(std::filesystem::last_write_time(path), old) << "the defaults were rewritten unchanged";
  // A stored change is still read and written.
  makeEngine()->setDebugMode(true);
  EXPECT_NE(std::filesystem::last_write_time(path), old);
  EXPECT_TRUE(makeEngine()->debugMode());
}

TEST_F(RequestTest, EveryStartBeginsAFreshLogFolder) {
  std::string logs = sandbox_.root() + "/Documents/Logs";
  ASSERT_TRUE(base::file::createDirectories(logs));
  ASSERT_TRUE(base::file::writeAtomically(logs + "/old.log", "yesterday"));
  // This start uses its own options, not the offline ones, with the fixture's SDK and without the
  // configuration fetch.
  KorvaleEngine::Options options;
  options.sdkFactory = [this] { return makeSdk(); };
  options.fetchGlobalConfigOnInit = false;
  auto engine = KorvaleEngine::make(options);
  PLX_LOG_INFO("first line of this run");
  // Flushed so that the line has reached its file before the folder is listed; one file then has
  // to be left, the one from this start.
  base::Log::flush();
  EXPECT_FALSE(base::file::exists(logs + "/old.log"));
  auto files = base::file::contentsOfDirectory(logs);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 1u);
  // Logging is shared by the process, so the default options replace this test's set-up before its
  // sandbox goes away.
  base::Log::setup(base::LogOptions{});
}

}  // namespace
}  // namespace parlix::test
