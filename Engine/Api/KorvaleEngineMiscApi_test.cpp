/*
 * Checks the requests that the miscellaneous operations hand to the dispatcher, using a fake
 * engine that records them in `requests` so each test can compare fields, path, method and
 * timeout. The table test covers the ordinary calls, and the others cover optional fields, whisper
 * types and the path filter of the generic POST. Failures are read from `delivered`, which is kept
 * per tag and is examined after `watch` has been called for that tag.
 */
#include "Engine/Api/KorvaleEngineMiscApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/KorvaleEngineMiscApiCases.h"

namespace parlix {
namespace korvale_engine_misc_api_test {

using test::kCaseTag;

using MiscEngine = test::FakeEngine<KorvaleEngineMiscApi>;

TEST(KorvaleEngineMiscApiTest, EveryOperationSendsItsTableRequest) {
  test::runApiCases(test::miscApiCases());
}

// Covers two independent choices: `whisperType` decides the "type" field, and `isGroup` decides
// "target_type", "g" for a group and "s" otherwise.
TEST(KorvaleEngineMiscApiTest, WhisperTypeAndTargetKind) {
  struct Case {
    int32_t whisperType;
    bool isGroup;
    nlohmann::json fields;
  };
  // Types 3 and 0 lie just outside the two known values. Neither falls back to "pic"; the "type"
  // field has to be missing altogether, which the whole-object comparison below detects.
  const Case cases[] = {
      {1, false, {{"target_id", "x"}, {"target_type", "s"}, {"type", "pic"}}},
      {2, true, {{"target_id", "x"}, {"target_type", "g"}, {"type", "audio"}}},
      {3, true, {{"target_id", "x"}, {"target_type", "g"}}},
      {0, false, {{"target_id", "x"}, {"target_type", "s"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.whisperType);
    // A new engine for each row keeps the count of one request meaningful.
    MiscEngine engine;
    engine.uploadPassphraseMsgPic(test::bytes("snd"), c.whisperType, "x", c.isGroup, kCaseTag, nullptr);
    ASSERT_EQ(engine.requests.size(), 1u);
    EXPECT_EQ(engine.last().fields, c.fields);
    // Whatever the content, it travels in the part "pic".
    EXPECT_EQ(engine.last().fileParam, "pic");
    EXPECT_EQ(engine.last().timeout, 1800);
  }
}

// An absent text must leave no key behind, not even one with an empty value. Numeric codes follow
// the opposite rule: the reason type 0 is still sent, as the text "0".
TEST(KorvaleEngineMiscApiTest, AbsentTextsAreLeftOut) {
  MiscEngine engine;
  engine.screenshotPassphrase("m1", "u2", std::nullopt, kCaseTag);
  engine.managementReportCreateWtihTargetId("u3", 1, 0, std::nullopt, kCaseTag, nullptr);
  // A null JSON value and an empty object must both be accepted as "no parameters", and both still
  // produce a request.
  engine.sendRequesetWithAPI("/group/accept", nullptr, kCaseTag);
  engine.sendRequesetWithAPI("/group/accept", nlohmann::json::object(), kCaseTag);
  ASSERT_EQ(engine.requests.size(), 4u);
  EXPECT_EQ(engine.requests[0].fields, (nlohmann::json{{"touid", "u2"}, {"msg_id", "m1"}}));
  EXPECT_EQ(engine.requests[1].fields,
            (nlohmann::json{{"target_id", "u3"}, {"target_type", "1"}, {"reason_type", "0"}}));
  EXPECT_EQ(engine.requests[2].fields, nlohmann::json::object());
  EXPECT_EQ(engine.requests[3].fields, nlohmann::json::object());
}

// The generic POST takes its path from a notice's or a match's action, which
// other users author: only the answering actions go out; anything else fails
// the tag like an immediate failure, so the button does not stay busy.
TEST(KorvaleEngineMiscApiTest, GenericPostSendsOnlyActionPaths) {
  // These paths are compared as complete texts. "/graph/following/add" passes, while the refused
  // list holds the same path with a query, a trailing slash, a missing leading slash and capital
  // letters.
  const char* allowed[] = {"/cengfan/agree",      "/graph/following/add", "/graph/following/add_reply",
                           "/group/accept",       "/group/invite",        "/groupapply/add",
                           "/groupapply/approve", "/groupapply/group_union/approve"};
  for (const char* path : allowed) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(KorvaleEngineMiscApi::isAllowedGenericApiPath(path));
    MiscEngine engine;
    // The path must reach the dispatcher unchanged and the entry of `params` must become a field
    // of the same name.
    EXPECT_TRUE(engine.sendRequesetWithAPI(path, {{"uid", "1"}}, kCaseTag));
    ASSERT_EQ(engine.requests.size(), 1u);
    EXPECT_EQ(engine.requests[0].url, path);
    EXPECT_EQ(engine.requests[0].method, "POST");
    EXPECT_EQ(engine.requests[0].fields, (nlohmann::json{{"uid", "1"}}));
  }
  const char* refused[] = {// Money, gifts, deletion, mass sending, privacy.
                           "/currency/recharge/buy",
                           "/gift/user/send",
                           "/group/del",
                           "/message/batch/send_msg",
                           "/payment/ios/validate",
                           "/users/update/privacy",
                           // Other operations of the service.
                           "/graph/following/delete",
                           "/graph/blacklist/add",
                           "/groupuser/add",
                           "/users/update",
                           // Not a plain action path.
                           "",
                           "graph/following/add",
                           "//evil.example/graph/following/add",
                           "http://evil.example/graph/following/add",
                           "/graph/following/add?uid=1",
                           "/graph/following/add/",
                           "/graph/../account/change_password",
                           "/account/change_password",
                           "/register/unbind/phone",
                           "/login_by_code",
                           "/push/ios/subscribe/delete",
                           "/GRAPH/FOLLOWING/ADD"};
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(KorvaleEngineMiscApi::isAllowedGenericApiPath(path));
    MiscEngine engine;
    // Watching before the send shows that the failure arrives during the refused call, without any
    // request having been made.
    engine.watch(kCaseTag);
    EXPECT_FALSE(engine.sendRequesetWithAPI(path, {{"uid", "1"}}, kCaseTag));
    EXPECT_TRUE(engine.requests.empty());
    // Exactly one delivery is expected, so a refusal must not report to the tag twice. The size
    // and the error are asserted before they are accessed, because the following lines index and
    // dereference them.
    ASSERT_EQ(engine.delivered[kCaseTag].size(), 1u);
    EXPECT_FALSE(engine.delivered[kCaseTag][0].first);
    ASSERT_TRUE(engine.delivered[kCaseTag][0].second);
    EXPECT_EQ(engine.delivered[kCaseTag][0].second->domain, "internal error!");
  }

  // A block registered after the refusal still gets it.
  MiscEngine engine;
  // Here the order is reversed: the refusal comes first and is held for the tag until `watch`
  // registers a block.
  EXPECT_FALSE(engine.sendRequesetWithAPI("/nowhere", nullptr, kCaseTag));
  engine.watch(kCaseTag);
  EXPECT_EQ(engine.delivered[kCaseTag].size(), 1u);
}

}  // namespace
}  // namespace parlix
