#pragma once
// One voice-conference room as the application learns of it: an invitation
// from another member, or the room the user has just opened from a chat.
// Not stored; it lives as long as whoever holds it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class ConferenceInfo {
 public:
  // From an invitation or room dictionary; null when it is not an object.
  // Times may be numbers or decimal text; "new" true makes it unhandled.
  static std::shared_ptr<ConferenceInfo> initConferenceInfoByDic(const nlohmann::json& dic);
  // The uid is the signed-in user's.
  static bool isStartBySelf(const std::optional<std::string>& uid);

  std::optional<std::string> startUserid;  // "fromUid"
  std::optional<std::string> roomid;
  std::optional<std::string> groupid;
  std::optional<std::string> key;
  double startTime = 0;
  double endTime = 0;
  double receiveTime = 0;
  std::optional<std::vector<std::string>> attendUsers;
  bool ishandled = false;
  bool isOver = false;
};

}  // namespace parlix
