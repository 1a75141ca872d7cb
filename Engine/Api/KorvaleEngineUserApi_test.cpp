/*
 * Checks the requests that the user operations build, with a fake engine that records each request
 * instead of sending it. A shared table of rows covers the general request shape; the separate
 * tests cover profile fields that depend on the record's contents and radar tags that the engine
 * hands out itself. Each check starts from a new fake, so recorded requests and the tag counter
 * never carry over.
 */
#include "Engine/Api/KorvaleEngineUserApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/UserApiCases.h"
#include "Engine/Model/KRUserInfo.h"

namespace parlix {
namespace korvale_engine_user_api_test {

using UserApiOnFake = test::FakeEngine<KorvaleEngineUserApi>;

// The runner calls each row three times: accepted, refused, and refused with a null error.
TEST(KorvaleEngineUserApiTest, EveryOperationSendsItsRequest) {
  test::runApiCases(test::userApiCases());
}

// The record's getter names another user "未命名" when the record carries no
// own nickname; that placeholder must not rename the signed-in user.
TEST(KorvaleEngineUserApiTest, ProfileUpdateNeverSendsThePlaceholderNickname) {
  struct Row {
    const char* name;
    std::optional<std::string> recordUid;
    bool sendsNickname;
  };
  const Row rows[] = {
      {"record without uid", std::nullopt, false},
      {"another user's record", "20002", false},
      {"own record", "10001", true},  // typed by the user: taken as it is
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UserApiOnFake api;
    KRUserInfo user;
    // Only the uid differs between rows; "10001" counts as the own record because it equals the
    // fake engine's default uid.
    user.uid = row.recordUid;
    user.setRealNickName(std::string(KRUserInfo::kUnnamed));
    user.school = "No. 1";
    ASSERT_TRUE(api.updateUserInfoWith(user, 7, nullptr));
    ASSERT_EQ(api.requests.size(), 1u);
    EXPECT_EQ(api.last().fields.count("nickname"), row.sendsNickname ? 1u : 0u);
    // The school must still go out when the nickname is held back.
    EXPECT_EQ(api.last().fields.at("school"), "No. 1");
  }
}

TEST(KorvaleEngineUserApiTest, BirthdayComesFromTheDateNotTheText) {
  UserApiOnFake api;
  KRUserInfo user;
  user.setRealNickName("Li");
  user.setBirthdayString("1990-03-05");
  ASSERT_TRUE(user.birthdayDate().has_value());
  ASSERT_TRUE(api.updateUserInfoWith(user, 7, nullptr));
  ASSERT_EQ(api.requests.size(), 1u);
  // Month and day lose their leading zeros, so passing on the text "1990-03-05" would fail here.
  EXPECT_EQ(api.last().fields.at("birthday"), "1990-3-5");
}

TEST(KorvaleEngineUserApiTest, RadarRequestsTakeTheirOwnTagsAndRegisterNoBlock) {
  constexpr int32_t kFirst = test::ApiRecordingRequester::kFirstInternalTag;
  UserApiOnFake api;
  EXPECT_TRUE(api.getSameTimeUserOrGroupWithType(0, "10001", 116.39751234567891, -39.5));
  EXPECT_TRUE(api.endGetSameTimeUserOrGroupWithType(1, "g7"));
  ASSERT_EQ(api.requests.size(), 2u);

  const auto& start = api.requests[0];
  EXPECT_EQ(start.method, "GET");
  EXPECT_EQ(start.url, "/recommend/realtime/start");
  // The longitude goes in with 17 significant digits and is sent with 16.
  EXPECT_EQ(start.fields, (nlohmann::json{{"id", "10001"},
                                          {"longitude", "116.3975123456789"},
                                          {"latitude", "-39.5"},
                                          {"type", "0"}}));
  EXPECT_EQ(start.tag, kFirst);
  EXPECT_FALSE(start.errorPassed);

  const auto& end = api.requests[1];
  EXPECT_EQ(end.url, "/recommend/realtime/end");
  EXPECT_EQ(end.fields, (nlohmann::json{{"id", "g7"}, {"type", "1"}}));
  EXPECT_EQ(end.tag, kFirst + 1);
  EXPECT_FALSE(api.hasBlock(kFirst));
  EXPECT_FALSE(api.hasBlock(kFirst + 1));

  api.refuse = true;
  EXPECT_FALSE(api.getSameTimeUserOrGroupWithType(0, "10001", 1, 2));
  EXPECT_FALSE(api.endGetSameTimeUserOrGroupWithType(0, "10001"));
  // Refused requests are recorded and use up tags too: the four calls take 5000 to 5003.
  EXPECT_EQ(api.requests.back().tag, kFirst + 3);
  for (int32_t tag = kFirst; tag <= kFirst + 3; ++tag) EXPECT_FALSE(api.hasBlock(tag));
}

}  // namespace
}  // namespace parlix
