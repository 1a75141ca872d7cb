/*
 * Checks how meal records are filled from well-formed and odd JSON, and how a place's region is
 * read from feed props. Invitation tests flatten the record into one line with summary() and
 * compare whole strings, so an unexpected change in a neighbouring field fails too. Applicant
 * tests fill a record with a complete element first and then apply a second one, which shows what
 * is kept and what is replaced. The table tests build a fresh record for each row, or need none,
 * so rows do not depend on each other.
 */
#include "Engine/Model/KRRubMealInfo.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Engine/Model/KRUserInfo.h"
#include "Engine/Model/test/RecordTestSupport.h"
#include "platform/base/Json.h"

namespace parlix {
namespace kr_rub_meal_info_test {

using Json = nlohmann::json;

// Every invitation field on one line, so a table row states the whole record.
std::string summary(const KRRubMealInfo& meal) {
  std::ostringstream out;
  out << "topic=" << meal.topic.value_or("<none>") << " extra=" << meal.extraDesc.value_or("<none>") << " start="
      << (meal.startTime ? std::to_string(int64_t(meal.startTime->seconds)) : "<none>") << " expense=" << meal.expense
      << " goal=" << meal.goal << " score=" << meal.userScore << " comments=" << meal.commentCount
      << " state=" << meal.state << " tags=";
  if (!meal.tags) {
    out << "<none>";
  } else {
    out << "[";
    for (size_t i = 0; i < meal.tags->size(); ++i) out << (i ? "," : "") << (*meal.tags)[i];
    out << "]";
  }
  return out.str();
}

// Fri Jun 21 19:00:00 +0800 2024.
const std::string kStart = std::to_string(int64_t(test::utcDate(2024, 6, 21, 11).seconds));

class KRRubMealInfoTest : public test::RecordTest {};

// Covers the complete form. The start time, 19:00 at +0800, is 11:00 UTC, the hour kStart is built
// from, so the zone offset has to be applied for the strings to match. "tags" is a raw string
// because the array travels as text inside the JSON.
TEST_F(KRRubMealInfoTest, InvitationAsTheServiceSendsIt) {
  const Json text = {
      {"topic", "周五一起吃[火锅]"},
      {"extraDesc", "不吃辣的也欢迎"},
      {"start_time", "Fri Jun 21 19:00:00 +0800 2024"},
      {"expense", 1},
      {"goal", 2},
      {"user_score", 95},
      {"status_comment_count", 3},
      {"state", 6},
      {"tags", R"(["火锅","周末"])"},
  };
  KRRubMealInfo meal;
  meal.setRubMealInfoByText(base::json::write(text));
  EXPECT_EQ(summary(meal), "topic=周五一起吃[火锅] extra=不吃辣的也欢迎 start=" + kStart +
                               " expense=1 goal=2 score=95 comments=3 state=6 tags=[火锅,周末]");
  EXPECT_FALSE(meal.userInfo) << "the applicant part stays empty";
  // State 6 is neither 9 nor 10, the two values isOver() accepts.
  EXPECT_FALSE(meal.isOver());
}

// Refused text and an object without usable fields both end in `none`, since each row starts from
// a new record and the return value is not looked at here. Rows with a full expected string show
// partial reads: "88分" gives 88 from its leading digits, while "AA" has none and gives 0.
TEST_F(KRRubMealInfoTest, EdgesOfTheInvitationText) {
  const std::string none = "topic=<none> extra=<none> start=<none> expense=0 goal=0 score=0 comments=0 state=0 tags=<none>";
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      {"empty text", "", none},
      {"malformed text", "{\"topic\":", none},
      {"an array", R"([{"topic":"火锅"}])", none},
      {"a JSON text", R"("{\"topic\":\"火锅\"}")", none},
      {"JSON null", "null", none},
      {"an empty object", "{}", none},
      {"start time in another form", R"({"start_time":"2024-06-21 19:00"})", none},
      {"start time as the sent form", R"({"start_time":"20240621190000+0800"})", none},
      {"start time as a number", R"({"start_time":1718967600})", none},
      {"numeric topic and postscript", R"({"topic":2024,"extraDesc":1.5})",
       "topic=2024 extra=1.5 start=<none> expense=0 goal=0 score=0 comments=0 state=0 tags=<none>"},
      {"a topic that is an object", R"({"topic":{"text":"火锅"},"extraDesc":["x"]})", none},
      {"counts as texts with leading digits",
       R"({"expense":"2","goal":"1","user_score":"88分","status_comment_count":"12条","state":"10abc"})",
       "topic=<none> extra=<none> start=<none> expense=2 goal=1 score=88 comments=12 state=10 tags=<none>"},
      {"non-numeric counts", R"({"expense":"AA","goal":"女","user_score":[90],"status_comment_count":{},"state":""})",
       none},
      {"fractions are cut", R"({"user_score":89.9,"state":"9.5"})",
       "topic=<none> extra=<none> start=<none> expense=0 goal=0 score=89 comments=0 state=9 tags=<none>"},
      {"counts beyond 32 bits are held at the edge", R"({"user_score":99999999999,"status_comment_count":-99999999999})",
       "topic=<none> extra=<none> start=<none> expense=0 goal=0 score=2147483647 comments=-2147483648 state=0 tags=<none>"},
      {"null entries read as absent",
       R"({"topic":null,"extraDesc":null,"start_time":null,"expense":null,"state":null,"tags":null})", none},
      {"tags of an empty array", R"({"tags":"[]"})",
       "topic=<none> extra=<none> start=<none> expense=0 goal=0 score=0 comments=0 state=0 tags=[]"},
      {"tags that are no JSON text", R"({"tags":"火锅,周末"})", none},
      {"tags given as an array, not its text", R"({"tags":["火锅"]})", none},
      {"tags whose text holds an object", R"({"tags":"{\"a\":1}"})", none},
      {"tags with numbers and nulls", R"({"tags":"[\"火锅\",7,null,[1]]"})",
       "topic=<none> extra=<none> start=<none> expense=0 goal=0 score=0 comments=0 state=0 tags=[火锅,7]"},
  };
  for (const Case& c : cases) {
    // Adds the row's label to failure messages, since the rows share the same assertion line.
    SCOPED_TRACE(c.what);
    KRRubMealInfo meal;
    meal.setRubMealInfoByText(c.text);
    EXPECT_EQ(summary(meal), c.expected);
  }
}

TEST_F(KRRubMealInfoTest, TextThatIsNoObjectChangesNothing) {
  KRRubMealInfo meal;
  // Leading blanks are accepted, and the result is true although the start time is unreadable:
  // true reports that the text was an object, not that its fields were good.
  EXPECT_TRUE(meal.setRubMealInfoByText(R"( {"topic":"周五一起吃火锅","start_time":"2024-06-21 19:00"})"));
  EXPECT_EQ(meal.topic, "周五一起吃火锅");
  EXPECT_FALSE(meal.startTime);
  EXPECT_TRUE(meal.setRubMealInfoByText(R"({"topic":"周五一起吃火锅"})"));
  // "[1]" and "\"text\"" are valid JSON but no objects; "{} x" starts with an object, yet the
  // trailing character spoils the whole text.
  for (const char* text : {"", "[1]", "\"text\"", "{broken", "{} x"}) {
    EXPECT_FALSE(meal.setRubMealInfoByText(text)) << text;
    EXPECT_EQ(meal.topic, "周五一起吃火锅") << text;
  }
}

TEST_F(KRRubMealInfoTest, ASecondTextReplacesEveryFieldButAnAbsentStartTime) {
  KRRubMealInfo meal;
  meal.setRubMealInfoByText(
      R"({"topic":"火锅","extraDesc":"附言","start_time":"Fri Jun 21 19:00:00 +0800 2024","expense":2,"goal":1,)"
      R"("user_score":90,"status_comment_count":4,"state":10,"tags":"[\"火锅\"]"})");
  // Snapshot of a record with all invitation fields set, so that a refused text can be shown to
  // touch none of them.
  const std::string full = summary(meal);
  for (const char* text : {"[]", "{broken", "42"}) {
    meal.setRubMealInfoByText(text);
    EXPECT_EQ(summary(meal), full) << text;
  }
  // One entry is enough to reset the others: expense goes from 2 to 0 and the tags from a list to
  // nothing. The start time alone survives, because its entry is absent.
  meal.setRubMealInfoByText(R"({"topic":"烧烤"})");
  EXPECT_EQ(summary(meal),
            "topic=烧烤 extra=<none> start=" + kStart + " expense=0 goal=0 score=0 comments=0 state=0 tags=<none>");
  meal.setRubMealInfoByText(R"({"start_time":"tomorrow"})");
  EXPECT_FALSE(meal.startTime) << "a present start time in another form clears the date";
}

TEST_F(KRRubMealInfoTest, Applicants) {
  const Json full = {
      {"user", {{"id", "10086"}, {"name", "小雨"}}},
      {"enrolltype", 2},
      {"msg", "我也去"},
      {"telephone", "13800001111"},
      {"jointime", "Fri Jun 21 19:00:00 +0800 2024"},
  };
  // The first fill sets all applicant fields. The checks on topic and tags below show that it
  // leaves the invitation part alone.
  KRRubMealInfo applicant;
  applicant.setRubMealJoinUsersInfoByDic(full);
  ASSERT_TRUE(applicant.userInfo);
  EXPECT_EQ(applicant.userInfo->uid, "10086");
  EXPECT_EQ(applicant.userInfo->realNickName(), "小雨");
  EXPECT_EQ(applicant.type, KRRubMealInfo::kAccepted);
  EXPECT_EQ(applicant.applyDesc, "我也去");
  EXPECT_EQ(applicant.telephone, "13800001111");
  EXPECT_EQ(applicant.joinTime, "Fri Jun 21 19:00:00 +0800 2024") << "kept as sent, not read as a date";
  EXPECT_FALSE(applicant.topic);
  EXPECT_FALSE(applicant.tags);

  // Expected values equal to those in `full` mean that the second element left the field as it
  // was. `type` differs: an absent or null "enrolltype" sets it to 0, so 2 survives only where the
  // element is refused, or comes back from "2x". An element given as JSON text is refused too, as
  // this fill does not parse text.
  struct Case {
    const char* what;
    Json element;
    bool sameUser;
    int32_t type;
    std::optional<std::string> applyDesc, telephone, joinTime;
  } refills[] = {
      {"not an object", Json::array({full}), true, 2, "我也去", "13800001111", "Fri Jun 21 19:00:00 +0800 2024"},
      {"a text", "{\"enrolltype\":1}", true, 2, "我也去", "13800001111", "Fri Jun 21 19:00:00 +0800 2024"},
      {"an empty element", Json::object(), true, 0, "我也去", "13800001111", "Fri Jun 21 19:00:00 +0800 2024"},
      {"null entries", {{"user", nullptr}, {"enrolltype", nullptr}, {"msg", nullptr}, {"telephone", nullptr}, {"jointime", nullptr}},
       true, 0, "我也去", "13800001111", "Fri Jun 21 19:00:00 +0800 2024"},
      {"a user that is no object", {{"user", "10086"}, {"enrolltype", "1"}}, true, 1, "我也去", "13800001111",
       "Fri Jun 21 19:00:00 +0800 2024"},
      {"a type as text, numeric message and time", {{"enrolltype", "2x"}, {"msg", 666}, {"jointime", 1718967600}}, true, 2,
       "666", "13800001111", "1718967600"},
      {"a message that is no text", {{"enrolltype", "申请"}, {"msg", Json::array()}, {"telephone", Json::object()}}, true,
       0, std::nullopt, std::nullopt, "Fri Jun 21 19:00:00 +0800 2024"},
      {"jointime in any form", {{"jointime", "06-21 19:00"}}, true, 0, "我也去", "13800001111", "06-21 19:00"},
      {"a new user", {{"user", {{"id", "2"}}}, {"enrolltype", 1}}, false, 1, "我也去", "13800001111",
       "Fri Jun 21 19:00:00 +0800 2024"},
  };
  for (const Case& c : refills) {
    SCOPED_TRACE(c.what);
    KRRubMealInfo record;
    record.setRubMealJoinUsersInfoByDic(full);
    // Holding the old pointer keeps that user alive, so a newly made one cannot reuse its address
    // and the comparison below is reliable.
    const auto before = record.userInfo;
    record.setRubMealJoinUsersInfoByDic(c.element);
    EXPECT_EQ(record.userInfo == before, c.sameUser);
    // Stops the test here if the user was lost, whichever object was expected.
    ASSERT_TRUE(record.userInfo);
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(record.applyDesc, c.applyDesc);
    EXPECT_EQ(record.telephone, c.telephone);
    EXPECT_EQ(record.joinTime, c.joinTime);
  }

  // Without a first fill there is nothing to keep, so the absent entries leave the user and the
  // telephone empty.
  KRRubMealInfo withoutUser;
  withoutUser.setRubMealJoinUsersInfoByDic({{"enrolltype", 1}, {"msg", "带我一个"}});
  EXPECT_FALSE(withoutUser.userInfo) << "the lists then show no name and the default avatar";
  EXPECT_EQ(withoutUser.type, KRRubMealInfo::kApplied);
  EXPECT_FALSE(withoutUser.telephone);
}

// Both levels, the props and "poiGeo" inside them, may be an object or the JSON text of one. The
// bare text "海淀区" gives no region although it names one, because it does not parse as an object;
// an array around a good object is not searched either. The nullptr row becomes a JSON null,
// standing for a feed without props.
TEST_F(KRRubMealInfoTest, RegionOfThePlaceFromTheFeedsProps) {
  struct Case {
    const char* what;
    Json props;
    std::optional<std::string> region;
  } cases[] = {
      {"an object", {{"poiGeo", {{"region", "海淀区"}, {"poiid", "P1"}}}}, "海淀区"},
      {"a JSON text of one", {{"poiGeo", R"({"region":"朝阳区"})"}}, "朝阳区"},
      {"props themselves as text", R"({"poiGeo":{"region":"东城区"},"chat_room_id":"300001"})", "东城区"},
      {"no region", {{"poiGeo", {{"poiid", "P1"}}}}, std::nullopt},
      {"a null region", {{"poiGeo", {{"region", nullptr}}}}, std::nullopt},
      {"a text that is no object", {{"poiGeo", "海淀区"}}, std::nullopt},
      {"an array", {{"poiGeo", Json::array({{{"region", "海淀区"}}})}}, std::nullopt},
      {"no poiGeo", {{"chat_room_id", "300001"}}, std::nullopt},
      {"no props", nullptr, std::nullopt},
      {"props that are no object", Json::array({1}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KRRubMealInfo::poiRegion(c.props), c.region);
  }
}

}  // namespace kr_rub_meal_info_test
}  // namespace parlix
