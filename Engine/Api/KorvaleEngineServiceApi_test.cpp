/*
 * Checks the request operations and address builders of the service API against a fake engine, so
 * no server is needed. The first test runs a shared table of cases, and the second pins down which
 * fields travel at edge values such as empty lists, missing options and zeros. The last test
 * covers the two builders, whose result is parsed back into parts to prove that the values survive
 * encoding.
 */
#include "Engine/Api/KorvaleEngineServiceApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/KorvaleEngineServiceApiCases.h"
#include "platform/base/Url.h"

namespace parlix {
namespace korvale_engine_service_api_test {

using test::kCaseTag;

using ServiceEngine = test::FakeEngine<KorvaleEngineServiceApi>;

TEST(KorvaleEngineServiceApiTest, EveryOperationSendsItsTableRequest) {
  test::runApiCases(test::serviceApiCases());
}

TEST(KorvaleEngineServiceApiTest, FieldsSentEvenWhenEmptyAndFieldsLeftOut) {
  const int32_t t = kCaseTag;
  // Each entry holds a label, a call on the fake engine and the fields expected from it. Numbers
  // and booleans are expected as text, so a count of 10 appears as "10" and false as "false".
  test::expectFields<KorvaleEngineServiceApi>({
      {"the group home's plug-in list",
       [&](ServiceEngine& f) { return f.getPluginList("g7", 1, 0, 0, true, true, t, nullptr); },
       {{"target_id", "g7"}, {"type", "plugin_group"}, {"with_content", "true"}, {"with_nav", "true"}}},
      {"an unknown plug-in type sends no type",
       [&](ServiceEngine& f) { return f.getPluginList("g7", 2, 0, 0, false, true, t, nullptr); },
       {{"target_id", "g7"}, {"with_content", "false"}, {"with_nav", "true"}}},
      {"no suffixes still sends the field",
       [&](ServiceEngine& f) { return f.AddEmailSuffixsForGroup("g7", std::nullopt, t); },
       {{"gid", "g7"}, {"suffixs", ""}}},
      {"no groups still sends the list",
       [&](ServiceEngine& f) { return f.groupStatusesGetUnreadFeedsNumWithGroupIds({}, false, t); },
       {{"gids", ""}, {"collection", "false"}}},
      {"a topic with counts 0 and -1",
       [&](ServiceEngine& f) { return f.getGroupThemeWithTag(t, std::nullopt, 0, -1, nullptr); },
       nlohmann::json::object()},
      {"an activity without place, pictures or top flag",
       [&](ServiceEngine& f) {
         // Latitude 0, longitude 0 and top flag 0 count as not given, as do the empty picture list
         // and the missing options, so just gid, topic and description remain.
         return f.groupActivityCreateWithGid("g7", std::nullopt, std::nullopt, {}, "T", "D", std::nullopt, 0, 0,
                                             std::nullopt, 0, t, nullptr);
       },
       {{"gid", "g7"}, {"topic", "T"}, {"description", "D"}}},
      {"empty attention lists are left out",
       [&](ServiceEngine& f) { return f.updateGroupAttentionListMembersWithGroupId("g7", {}, {}, t, nullptr); },
       {{"gid", "g7"}}},
      {"recommended groups without a place",
       [&](ServiceEngine& f) { return f.getRecomendGroupsWithlat(0, 0, 10, t, nullptr); },
       {{"count", "10"}}},
  });
}

TEST(KorvaleEngineServiceApiTest, AddressBuildersEncodeTheirValuesAndSendNothing) {
  ServiceEngine engine;
  // The page carries its own space, "&" and "#". Left unescaped, "&y=2" would turn into a separate
  // parameter of the redirect address and "#top" would be cut off as its fragment.
  const std::string page = "http://news.example/a b?x=1&y=2#top";
  std::string proxy = engine.getProxyUrlWithUrl(page);
  auto parsed = base::Url::parse(proxy);
  // ASSERT stops the test here on a failed parse, since the next lines dereference the result.
  ASSERT_TRUE(parsed) << proxy;
  EXPECT_EQ(parsed->scheme + "://" + parsed->host + parsed->path, "http://api.example/proxy/redirect");
  base::QueryItems query = base::parseQuery(parsed->query);
  EXPECT_EQ(query, (base::QueryItems{{"client_id", "1-1-key"}, {"url", page}}));
  EXPECT_EQ(proxy.find('#'), std::string::npos);
  EXPECT_EQ(proxy.find(' '), std::string::npos);

  // Both values contain query separators: an unescaped "g&7" would be read back as target_id "g"
  // plus a stray "7".
  std::string plugin = engine.assemblePluginUrl("g&7", "c=1");
  parsed = base::Url::parse(plugin);
  ASSERT_TRUE(parsed) << plugin;
  EXPECT_EQ(parsed->path, "/app/plugin/load");
  EXPECT_EQ(base::parseQuery(parsed->query), (base::QueryItems{{"client_id", "c=1"}, {"target_id", "g&7"}}));

  // An empty target still gives an address, with the empty value.
  EXPECT_EQ(engine.assemblePluginUrl("", "c"), "http://api.example/app/plugin/load?client_id=c&target_id=");
  // Covers all three builder calls above, because they share one engine and its record of
  // requests.
  EXPECT_TRUE(engine.requests.empty());
}

}  // namespace
}  // namespace parlix
