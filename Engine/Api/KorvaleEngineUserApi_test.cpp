#include "Engine/Api/KorvaleEngineUserApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/ApiRecordingRequester.h"
#include "Engine/Api/test/ApiTableCheck.h"
#include "Engine/Api/test/UserApiCases.h"
#include "Engine/Model/KRUserInfo.h"

namespace parlix {
namespace {

struct UserApiOnFake : KorvaleEngineUserApi, test::ApiRecordingRequester {};

TEST(KorvaleEngineUserApiTest, EveryOperationSendsItsRequest) {
  test::expectTableRequests<UserApiOnFake>(test::userApiCases());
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
    user.uid = row.recordUid;
    user.setRealNickName(std::string(KRUserInfo::kUnnamed));
    user.school = "No. 1";
    ASSERT_TRUE(api.updateUserInfoWith(user, 7, nullptr));
    ASSERT_EQ(api.dispatches.size(), 1u);
    EXPECT_EQ(api.dispatches[0].fields.count("nickname"), row.sendsNickname ? 1u : 0u);
    EXPECT_EQ(api.dispatches[0].fields.at("school"), "No. 1");
  }
}

TEST(KorvaleEngineUserApiTest, BirthdayComesFromTheDateNotTheText) {
  UserApiOnFake api;
  KRUserInfo user;
  user.setRealNickName("Li");
  user.setBirthdayString("1990-03-05");
  ASSERT_TRUE(user.birthdayDate().has_value());
  ASSERT_TRUE(api.updateUserInfoWith(user, 7, nullptr));
  ASSERT_EQ(api.dispatches.size(), 1u);
  EXPECT_EQ(api.dispatches[0].fields.at("birthday"), "1990-3-5");
}

TEST(KorvaleEngineUserApiTest, RadarRequestsTakeTheirOwnTagsAndRegisterNoBlock) {
  UserApiOnFake api;
  EXPECT_TRUE(api.getSameTimeUserOrGroupWithType(0, "10001", 116.39751234567891, -39.5));
  EXPECT_TRUE(api.endGetSameTimeUserOrGroupWithType(1, "g7"));
  ASSERT_EQ(api.dispatches.size(), 2u);

  const auto& start = api.dispatches[0];
  EXPECT_EQ(start.method, "GET");
  EXPECT_EQ(start.url, "/recommend/realtime/start");
  EXPECT_EQ(start.fields, (std::map<std::string, std::string>{{"id", "10001"},
                                                               {"longitude", "116.3975123456789"},
                                                               {"latitude", "-39.5"},
                                                               {"type", "0"}}));
  EXPECT_EQ(start.tag, 100);
  EXPECT_FALSE(start.errorPassed);

  const auto& end = api.dispatches[1];
  EXPECT_EQ(end.url, "/recommend/realtime/end");
  EXPECT_EQ(end.fields, (std::map<std::string, std::string>{{"id", "g7"}, {"type", "1"}}));
  EXPECT_EQ(end.tag, 101);
  EXPECT_TRUE(api.registeredBlockTags.empty());

  api.failDispatchWith = base::Error::make("internal error!", 10000, "");
  EXPECT_FALSE(api.getSameTimeUserOrGroupWithType(0, "10001", 1, 2));
  EXPECT_FALSE(api.endGetSameTimeUserOrGroupWithType(0, "10001"));
  EXPECT_TRUE(api.registeredBlockTags.empty());
  EXPECT_EQ(api.dispatches.back().tag, 103);
}

}  // namespace
}  // namespace parlix
