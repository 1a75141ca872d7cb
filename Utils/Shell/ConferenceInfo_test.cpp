// The record of a conference room built from an invitation or a room
// dictionary: which keys it reads, times as numbers or text, whether it is
// new, and what is not a dictionary.

#include "Utils/Shell/ConferenceInfo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace parlix {
namespace conference_info_test {

TEST(ConferenceInfoTest, ReadsTheKeysPresentWithTimesAsNumbersOrText) {
  struct Case {
    const char* name;
    nlohmann::json dic;
    std::optional<std::string> startUserid, roomid, groupid, key;
    double startTime, endTime, receiveTime;
    bool handled;
  };
  const std::vector<Case> cases = {
      {"invitation",
       {{"fromUid", "30001"}, {"groupid", "55"}, {"roomid", "r1"}, {"key", "k1"}, {"users", {"1", "2"}},
        {"startTime", "1700000000"}, {"endTime", "1700003600.5"}, {"receiveTime", 1700000001.25},
        {"new", true}, {"error", "late"}},
       "30001", "r1", "55", "k1", 1700000000, 1700003600.5, 1700000001.25, false},
      {"opened from a chat, no new", {{"roomid", "r2"}, {"groupid", "56"}, {"startTime", 5}},
       std::nullopt, "r2", "56", std::nullopt, 5, 0, 0, false},
      {"new no", {{"roomid", "r3"}, {"new", false}}, std::nullopt, "r3", std::nullopt, std::nullopt, 0, 0, 0, true},
      {"empty", nlohmann::json::object(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = ConferenceInfo::initConferenceInfoByDic(c.dic);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->startUserid, c.startUserid);
    EXPECT_EQ(info->roomid, c.roomid);
    EXPECT_EQ(info->groupid, c.groupid);
    EXPECT_EQ(info->key, c.key);
    EXPECT_EQ(info->startTime, c.startTime);
    EXPECT_EQ(info->endTime, c.endTime);
    EXPECT_EQ(info->receiveTime, c.receiveTime);
    EXPECT_EQ(info->ishandled, c.handled);
    EXPECT_FALSE(info->attendUsers);
    EXPECT_FALSE(info->isOver);
  }
}

TEST(ConferenceInfoTest, ANonDictionaryGivesNothing) {
  for (const auto& dic : {nlohmann::json(), nlohmann::json::array({1}), nlohmann::json("r"), nlohmann::json(3)})
    EXPECT_FALSE(ConferenceInfo::initConferenceInfoByDic(dic)) << dic.dump();
}

}  // namespace conference_info_test
}  // namespace parlix
