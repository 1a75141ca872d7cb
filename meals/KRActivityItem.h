#pragma once
// One activity as the service describes it in a dictionary: sponsor, group
// chat, name, time span, place, member limit and count, icons, type, status
// and whether the signed-in user joined. A plain record without storage of
// its own; the activity feed's text is a different record (KRActivityInfo).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class KRUserInfo;

class KRActivityItem {
 public:
  using Text = std::optional<std::string>;

  // Fills every field from `dict`: a missing key gives 0, false or nothing
  // ("member", when present, overrides "memberCount"); numbers sent as text
  // are read by value. The sponsor is always a new record. Anything that is
  // not an object clears the fields.
  void setAcivityInfoWithDic(const nlohmann::json& dict);

  uint64_t uid = 0;                        // "aid"
  Text groupChatUid;                       // "chatgroup"
  std::shared_ptr<KRUserInfo> sponsorUserInfo;  // "sponsor" and "sponsorInfo"
  int32_t memberlimit = 0;                 // "memberLimit"
  int32_t memberNum = 0;                   // "memberCount", then "member"
  Text name;                               // "name"
  Text description;                        // "description"
  Text sicon;                              // "sicon"
  Text micon;                              // "micon"
  Text hicion;                             // "hicon"
  uint64_t beginTime = 0;                  // "begintime", as the service sends it
  uint64_t endTime = 0;                    // "endtime"
  Text aloc;                               // "aloc"
  double createlon = 0;                    // "createlon"
  double createlat = 0;                    // "createlat"
  int32_t type = 0;                        // "type"
  int32_t status = 0;                      // "status"
  bool joined = false;                     // "join"
};

}  // namespace parlix
