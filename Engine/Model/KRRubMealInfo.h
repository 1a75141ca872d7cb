#pragma once
// A meal invitation, parsed from the JSON text that a meal-invitation feed
// (fflag 6) carries in its "text", or one applicant of an invitation from
// the service's applicant list. Only what the feed screens read so far is
// typed; the whole parsed invitation stays in `rubMealDic`.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Date.h"

namespace parlix {

class KRUserInfo;

class KRRubMealInfo {
 public:
  // Text that is not a JSON object changes nothing. "start_time" in the
  // service's date form; another form gives no date.
  void setRubMealInfoByText(std::string_view jsonText);

  // One applicant: "user", "enrolltype", "msg", "telephone", "jointime".
  // A non-object changes nothing; a "user" that is no object gives no user.
  void setRubMealJoinUsersInfoByDic(const nlohmann::json& dict);

  std::optional<std::string> topic;
  std::optional<base::Date> startTime;
  nlohmann::json rubMealDic;  // null before the first parse

  // Applicant fields.
  std::shared_ptr<KRUserInfo> userInfo;
  int32_t enrollType = 0;
  std::optional<std::string> msg;
  std::optional<std::string> telephone;
  std::optional<base::Date> joinTime;
};

using KRRubMealInfoPtr = std::shared_ptr<KRRubMealInfo>;

}  // namespace parlix
