#pragma once
// Runs a table of API cases against a family on the recording requester: each
// call must hand exactly the expected request to the dispatcher once, and an
// immediate failure must reach the caller's error out-parameter exactly when
// the case says so.

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Api/test/ApiCase.h"
#include "Engine/Api/test/ApiRecordingRequester.h"

namespace parlix::test {

// `OnFake` derives from the family and from ApiRecordingRequester.
template <class OnFake, class Api>
void expectTableRequests(const std::vector<ApiCase<Api>>& cases) {
  constexpr int32_t kTag = 555;
  const auto failure = base::Error::make("internal error!", 10000, "");
  const auto sentinel = base::Error::make("untouched", 1, "");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      OnFake api;
      base::Error error = sentinel;
      EXPECT_TRUE(c.call(api, kTag, &error));
      ASSERT_EQ(api.dispatches.size(), 1u);
      const auto& sent = api.dispatches[0];
      EXPECT_EQ(sent.method, c.method);
      EXPECT_EQ(sent.url, c.path);
      EXPECT_EQ(sent.fields, c.fields);
      EXPECT_EQ(sent.serverType, 1);
      EXPECT_EQ(sent.requestType, c.method == "GET" ? 1 : (c.fileParam ? 2 : 0));
      EXPECT_EQ(sent.fileParam, c.fileParam);
      if (c.fileParam) {
        EXPECT_EQ(sent.data, std::optional<base::Data>(c.fileData));
      } else {
        EXPECT_FALSE(sent.data.has_value());
      }
      EXPECT_EQ(sent.tag, kTag);
      EXPECT_EQ(sent.timeout, c.timeout);
      EXPECT_EQ(sent.errorPassed, c.errorRule == ApiErrorRule::kFills);
      EXPECT_TRUE(api.plainRequests.empty());
      EXPECT_TRUE(api.deliveredFailures.empty());
    }
    {
      OnFake api;
      api.failDispatchWith = failure;
      base::Error error = sentinel;
      EXPECT_FALSE(c.call(api, kTag, &error));
      if (c.errorRule == ApiErrorRule::kFills) {
        EXPECT_EQ(error, failure);
      } else {
        EXPECT_EQ(error, sentinel);
      }
      // A null out-parameter is allowed everywhere.
      EXPECT_FALSE(c.call(api, kTag, nullptr));
    }
  }
}

}  // namespace parlix::test
