/*
 * Runs conferenceUsersOf() over one good reply and a row of refused, missing or misshapen ones,
 * comparing the uids that come out.
 */
#include "calls/conference/ConferenceUsers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"

namespace parlix {
namespace conference_users_test {

TEST(ConferenceUsersTest, TheRecordsOfAReplyWithTheirUid) {
  // Four entries, of which two count: the second has no id and the third is a plain string.
  const nlohmann::json two = {{"apistatus", 1},
                              {"result", {{"users", {{{"id", "101"}, {"nickname", "Ann"}}, {{"nickname", "nobody"}},
                                                     "not a record", {{"id", 102}}}}}}};
  // Braces holding only pairs with a string first become an object in nlohmann::json, so "users
  // not a list" really carries {"id": "101"} there.
  struct Case {
    const char* name;
    std::optional<nlohmann::json> reply;
    std::vector<std::string> uids;
  } cases[] = {
      {"records with a uid, of any kind", two, {"101", "102"}},
      {"no reply", std::nullopt, {}},
      {"a refused reply", nlohmann::json{{"apistatus", 0}, {"result", {{"users", {{{"id", "101"}}}}}}}, {}},
      {"no result", nlohmann::json{{"apistatus", 1}}, {}},
      {"users not a list", nlohmann::json{{"apistatus", 1}, {"result", {{"users", {{"id", "101"}}}}}}, {}},
      {"a result that is a list", nlohmann::json{{"apistatus", 1}, {"result", nlohmann::json::array()}}, {}},
      {"a reply that is no object", nlohmann::json::array({1, 2}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> uids;
    // A record let through without a uid would show as "?" and fail the comparison.
    for (const auto& user : conferenceUsersOf(c.reply)) uids.push_back(user->uid.value_or("?"));
    EXPECT_EQ(uids, c.uids);
  }
}

}  // namespace conference_users_test
}  // namespace parlix
