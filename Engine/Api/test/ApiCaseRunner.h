#pragma once
// Runs an operation table against the recording requester: each row once
// with a requester that accepts (the request must match the row exactly) and
// once with one that refuses (the result, the error out-parameter and the
// failure reaching the tag's block must follow the row's rules).

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Engine/Api/test/ApiCase.h"
#include "Engine/Api/test/ApiRecordingRequester.h"

namespace parlix::test {

inline const char* routeName(RecordedRequest::Route route) {
  switch (route) {
    case RecordedRequest::Route::Dispatcher:
      return "dispatcher";
    case RecordedRequest::Route::EngineHttp:
      return "engine HTTP";
    case RecordedRequest::Route::OutsideHttp:
      return "outside HTTP";
  }
  return "?";
}

inline RecordedRequest::Route recordedRoute(CaseRoute route) {
  switch (route) {
    case CaseRoute::Dispatcher:
      return RecordedRequest::Route::Dispatcher;
    case CaseRoute::EngineHttp:
      return RecordedRequest::Route::EngineHttp;
    case CaseRoute::OutsideHttp:
      return RecordedRequest::Route::OutsideHttp;
  }
  return RecordedRequest::Route::Dispatcher;
}

template <class Family>
void runApiCases(const std::vector<ApiCase<Family>>& cases) {
  using Engine = FakeEngine<Family>;
  const base::Error sentinel = base::Error::make("untouched", 1, "");
  std::set<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(names.insert(c.name).second) << "two rows named " << c.name;

    // Accepted: exactly one request, exactly as the row says.
    {
      Engine engine;
      base::Error error = sentinel;
      base::Error* errorArg = c.errorRule == ErrorRule::NoArgument ? nullptr : &error;
      EXPECT_TRUE(c.call(engine, kCaseTag, errorArg));
      EXPECT_EQ(error, sentinel);
      ASSERT_EQ(engine.requests.size(), 1u);
      const RecordedRequest& r = engine.requests.front();
      EXPECT_EQ(routeName(r.route), routeName(recordedRoute(c.route)));
      EXPECT_EQ(r.method, c.method);
      EXPECT_EQ(r.url, c.expectedUrl(engine));
      EXPECT_EQ(r.fields, c.expectedFields()) << "sent " << r.fields.dump() << "\nexpected " << c.fields.dump();
      for (const auto& [key, value] : r.fields.items()) {
        EXPECT_TRUE(value.is_string()) << key << " is not text";
      }
      EXPECT_EQ(r.fileParam, c.fileParam);
      EXPECT_EQ(r.data, c.data);
      EXPECT_EQ(r.timeout, c.timeout);
      EXPECT_EQ(r.tag, kCaseTag);
      if (c.route == CaseRoute::Dispatcher) {
        const int expectedType = c.method == "GET" ? 1 : (c.fileParam ? 2 : 0);
        EXPECT_EQ(r.requestType, expectedType);
        EXPECT_EQ(r.serverType, 1);
        // Only an operation that forwards its error hands one to the dispatcher.
        EXPECT_EQ(r.errorPassed, c.errorRule == ErrorRule::Forwarded);
      } else {
        // The HTTP clients send a POST's fields as a form body.
        EXPECT_EQ(r.postValue, c.method == "POST");
      }
      EXPECT_TRUE(engine.failures.empty());
    }

    // Refused: the row's result and error rule; the failure reaches the block once.
    {
      Engine engine;
      engine.refuse = true;
      engine.watch(kCaseTag);
      base::Error error = sentinel;
      base::Error* errorArg = c.errorRule == ErrorRule::NoArgument ? nullptr : &error;
      EXPECT_EQ(c.call(engine, kCaseTag, errorArg), c.alwaysTrue);
      if (c.errorRule == ErrorRule::Forwarded) {
        EXPECT_EQ(error, ApiRecordingRequester::refusal());
      } else {
        EXPECT_EQ(error, sentinel);
      }
      ASSERT_EQ(engine.delivered[kCaseTag].size(), 1u);
      EXPECT_FALSE(engine.delivered[kCaseTag][0].first);
      EXPECT_TRUE(engine.delivered[kCaseTag][0].second);
    }

    // A null out-parameter is allowed everywhere.
    {
      Engine engine;
      engine.refuse = true;
      EXPECT_EQ(c.call(engine, kCaseTag, nullptr), c.alwaysTrue);
    }
  }
}

// A call and the fields of the one request it must send.
template <class Family>
struct FieldsCase {
  const char* name;
  std::function<bool(FakeEngine<Family>&)> call;
  nlohmann::json fields;
};

template <class Family>
void expectFields(const std::vector<FieldsCase<Family>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine<Family> engine;
    EXPECT_TRUE(c.call(engine));
    ASSERT_EQ(engine.requests.size(), 1u);
    EXPECT_EQ(engine.last().fields, c.fields) << engine.last().fields.dump();
  }
}

}  // namespace parlix::test
