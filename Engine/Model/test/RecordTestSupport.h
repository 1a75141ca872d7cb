#pragma once
// Shared set-up of the record tests: a sandbox, mock time, a fixed time zone
// and an engine (no SDK, no network) installed as the shared one, so that
// picture addresses and the signed-in uid come from a real engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::test {

// One named entry of a JSON file under testing/fixtures/records.
inline nlohmann::json recordFixture(const std::string& file, const std::string& name) {
  // The source tree comes from the build (a compiler cache may make __FILE__ relative).
  std::string path = std::string(PARLIX_SOURCE_DIR) + "/testing/fixtures/records/" + file;
  std::optional<std::string> text = base::file::readString(path);
  EXPECT_TRUE(text.has_value()) << path;
  std::optional<nlohmann::json> all = text ? base::json::parse(*text) : std::nullopt;
  EXPECT_TRUE(all && all->contains(name)) << file << ": " << name;
  return all && all->contains(name) ? (*all)[name] : nlohmann::json();
}

// A message of `type` whose body text is `content` written as JSON.
inline KRMsgItemInfo messageWithContent(int32_t type, const nlohmann::json& content) {
  KRMsgItemInfo item;
  item.msgType = type;
  item.setMsgBody(base::json::write(content));
  return item;
}

// A message of `type` in the service's content form {"id": type, "body": body}.
inline KRMsgItemInfo messageWithBody(int32_t type, const nlohmann::json& body) {
  return messageWithContent(type, nlohmann::json{{"id", type}, {"body", body}});
}

// Seconds of a UTC calendar time.
inline base::Date utcDate(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0) {
  base::DateComponents c;
  c.year = year;
  c.month = month;
  c.day = day;
  c.hour = hour;
  c.minute = minute;
  c.second = second;
  return base::Calendar::dateFromComponents(c, "UTC");
}

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousZone_ = base::defaultTimeZoneId();
    base::setDefaultTimeZone("Asia/Shanghai");
    EngineServices::resetForTesting();
    KorvaleEngine::Options options;
    options.sdkFactory = [] { return std::shared_ptr<YondaSDK>(); };
    options.internetReachable = [] { return false; };
    options.fetchGlobalConfigOnInit = false;
    options.setUpLogging = false;
    engine_ = KorvaleEngine::make(std::move(options));
    KorvaleEngine::setSharedInstanceForTesting(engine_);
  }

  void TearDown() override {
    KorvaleEngine::purgeSharedInstance();
    engine_.reset();
    EngineServices::resetForTesting();
    base::setDefaultTimeZone(previousZone_);
  }

  std::string base() const { return engine_->baseUrl(); }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<KorvaleEngine> engine_;

 private:
  std::string previousZone_;
};

}  // namespace parlix::test
