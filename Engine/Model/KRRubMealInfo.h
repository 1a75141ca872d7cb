#pragma once
// A meal invitation, parsed from the JSON text that a meal-invitation feed
// (fflag 6) carries in its "text", or one applicant of an invitation from an
// element of the service's "users" array. A record is one or the other; the
// place, the counters and the review flag stay on the feed. Nothing keeps a
// parsed copy: readers parse the feed's text each time they need the fields.
//
// Outside input throughout: a JSON null reads as an absent entry, and no
// value of the wrong type stops the parse or throws.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Date.h"

namespace parlix {

class KRUserInfo;

class KRRubMealInfo {
 public:
  // "expense": who pays.
  static constexpr int32_t kExpenseHost = 0;   // "我请客"
  static constexpr int32_t kExpenseShare = 1;  // "AA制"
  static constexpr int32_t kExpenseGuest = 2;  // "你请客"
  // "goal": whom the host invites.
  static constexpr int32_t kGoalMen = 0;
  static constexpr int32_t kGoalWomen = 1;
  static constexpr int32_t kGoalEither = 2;
  // "state" values the screens tell apart.
  static constexpr int32_t kStateOpen = 6;
  static constexpr int32_t kStateOver = 9;
  static constexpr int32_t kStateSucceeded = 10;
  // "enrolltype" of an applicant.
  static constexpr int32_t kApplied = 1;
  static constexpr int32_t kAccepted = 2;

  // Fills the invitation part. Text that is not a JSON object changes
  // nothing; otherwise every field is set afresh, absent entries emptied
  // (texts and tags nullopt, numbers 0), except `startTime`, which an absent
  // "start_time" leaves alone. A "start_time" not in the service's date form
  // gives no date. Integers come from numbers or the leading digits of a text.
  // "tags" holds the JSON text of an array of strings. True when the text
  // was an object.
  bool setRubMealInfoByText(std::string_view jsonText);

  // Fills the applicant part from one "users" element. A non-object changes
  // nothing; an absent "user", "msg", "telephone" or "jointime" leaves its
  // field as it was (so does a "user" that is no object); "enrolltype"
  // absent reads 0.
  void setRubMealJoinUsersInfoByDic(const nlohmann::json& dict);

  // The region of the invitation's place from the feed's props: "poiGeo" as
  // an object or as a JSON text of one (props themselves likewise); nullopt
  // when there is none.
  static std::optional<std::string> poiRegion(const nlohmann::json& feedProps);

  // The host called the meal off: the service marks the feed's props
  // "cancelled" 1 (props as an object or as the JSON text of one).
  static bool isCancelled(const nlohmann::json& feedProps);

  // 9 or 10: the meal is behind it, whether it took place or not.
  bool isOver() const { return state == kStateOver || state == kStateSucceeded; }
  // 7 and 11 both close the sign-up.
  bool isSignUpClosed() const { return state == 7 || state == 11; }

  // Invitation part.
  std::optional<std::string> topic;      // may hold "[name]" expression markup
  std::optional<std::string> extraDesc;  // the host's postscript
  std::optional<base::Date> startTime;
  int32_t expense = 0;
  int32_t goal = 0;
  int32_t userScore = 0;
  int32_t commentCount = 0;
  int32_t state = 0;
  std::optional<std::vector<std::string>> tags;  // an empty array stays an empty list

  // Applicant part.
  std::shared_ptr<KRUserInfo> userInfo;
  int32_t type = 0;  // "enrolltype"
  std::optional<std::string> applyDesc;
  std::optional<std::string> telephone;
  std::optional<std::string> joinTime;  // exactly as the service sends it
};

using KRRubMealInfoPtr = std::shared_ptr<KRRubMealInfo>;

}  // namespace parlix
