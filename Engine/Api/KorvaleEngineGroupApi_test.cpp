/*
 * Runs the request tables for group and member operations, then checks by hand the calls that must
 * send nothing. Both APIs sit on a fake engine that records requests and delivered failures, so a
 * test reads the outcome from those two lists and the returned bool. A missing group id counts as
 * success with both lists empty, while a bad reminder index counts as failure and leaves an entry
 * in the failure list.
 */
#include "Engine/Api/KorvaleEngineGroupApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/KorvaleEngineGroupMemberApi.h"
#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/GroupApiCases.h"

namespace parlix {
namespace korvale_engine_group_api_test {

using GroupApiOnFake = test::FakeEngine<KorvaleEngineGroupApi>;
using GroupMemberApiOnFake = test::FakeEngine<KorvaleEngineGroupMemberApi>;

TEST(KorvaleEngineGroupApiTest, EveryOperationSendsItsRequest) {
  test::runApiCases(test::groupApiCases());
}

TEST(KorvaleEngineGroupApiTest, EveryMemberOperationSendsItsRequest) {
  test::runApiCases(test::groupMemberApiCases());
}

TEST(KorvaleEngineGroupApiTest, WeiboGroupShowWithoutGroupIdSendsNothing) {
  for (const auto& gid : {std::optional<std::string>(), std::optional<std::string>("")}) {
    GroupApiOnFake api;
    api.refuse = true;
    EXPECT_TRUE(api.weiboportGroupsShowWithGid(gid, 9));
    EXPECT_TRUE(api.requests.empty());
    EXPECT_TRUE(api.failures.empty());
  }
}

// An index that names no reminder mode is refused before anything is sent,
// and the caller's block still hears of it.
TEST(KorvaleEngineGroupApiTest, ReminderIndexOutsideTheModesIsRefused) {
  using Call = bool (*)(GroupMemberApiOnFake&, int32_t remind, base::Error*);
  const Call calls[] = {
      [](GroupMemberApiOnFake& api, int32_t remind, base::Error* error) {
        return api.groupuserUpdateExtendInfoWithGidUidRemind("g1", "2", remind, 31, error);
      },
      [](GroupMemberApiOnFake& api, int32_t remind, base::Error* error) {
        return api.groupuserUpdateExtendInfoWithGidUidMarkRemind("g1", "2", "m", remind, 31,
                                                                 error);
      },
  };
  for (Call call : calls) {
    // The values lie just below the table, just past its end and far outside it. Index 3 is
    // refused only while the table has at most three modes, so a fourth mode means raising it.
    for (int32_t remind : {-1, 3, 1000}) {
      SCOPED_TRACE(remind);
      GroupMemberApiOnFake api;
      base::Error error;
      EXPECT_FALSE(call(api, remind, &error));
      EXPECT_TRUE(api.requests.empty());
      EXPECT_EQ(error.domain, "internal error!");
      EXPECT_EQ(error.code, 10000);
      ASSERT_EQ(api.failures.size(), 1u);
      EXPECT_EQ(api.failures[0].first, 31);
      EXPECT_EQ(api.failures[0].second, error);
      // Repeats the call without an out-parameter, after the checks on the failure list because
      // this refusal is delivered too.
      EXPECT_FALSE(call(api, remind, nullptr));
    }
  }
}

}  // namespace
}  // namespace parlix
