#include "sdk/Core/Manager/SIPManager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {
namespace sip_manager_test {

class SIPManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreManager::purgeSharedInstance();
    CoreManager::sharedInstance().setServerTime(1000);
    CoreManager::sharedInstance().setMissTimeout(25);
    observer_ = base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(SIPManager::kMissCallNotification), nullptr,
        [this](const base::Notification& n) { posted_.push_back(n.userInfo); });
  }
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(observer_);
    CoreManager::purgeSharedInstance();
  }

  uint64_t observer_ = 0;
  std::vector<nlohmann::json> posted_;
};

TEST_F(SIPManagerTest, AnInvitationAsOldAsTheMissTimeoutIsAMissedCall) {
  struct Case {
    const char* name;
    nlohmann::json signal;
    int64_t time;
    bool missed;
  } cases[] = {
      {"exactly the time-out old", {{"from", "101"}, {"isInvite", "1"}}, 975, true},
      {"a second younger", {{"from", "101"}, {"isInvite", "1"}}, 976, false},
      {"long ago, numeric uid", {{"from", 101}, {"isInvite", true}}, 10, true},
      {"not an invitation", {{"from", "101"}, {"isInvite", "0"}}, 10, false},
      {"no invitation flag", {{"from", "101"}}, 10, false},
      {"no sender", {{"isInvite", "1"}}, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted_.clear();
    SIPManager sip;
    std::string text = c.signal.dump();
    sip.recvSIPMessage(base::Data(text.begin(), text.end()), c.time);
    if (c.missed) {
      ASSERT_EQ(posted_.size(), 1u);
      EXPECT_EQ(posted_[0], (nlohmann::json{{"fromUid", "101"}, {"time", std::to_string(c.time)}}));
    } else {
      EXPECT_TRUE(posted_.empty());
    }
  }
  // Content that is not a JSON object is dropped.
  SIPManager sip;
  sip.recvSIPMessage(base::Data{'x'}, 10);
  sip.recvSIPMessage({}, 10);
  EXPECT_TRUE(posted_.empty());
}

}  // namespace
}  // namespace parlix
