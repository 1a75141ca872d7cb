/*
 * Checks the fields that gift operations send, using a FakeEngine that records each request in
 * order. A shared table covers the operations in general; the remaining tests cover the naming of
 * scenes and the leaving out of absent ids.
 */
#include "Engine/Api/KorvaleEngineGiftApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/KorvaleEngineGiftApiCases.h"

namespace parlix {
namespace korvale_engine_gift_api_test {

using test::kCaseTag;

using GiftEngine = test::FakeEngine<KorvaleEngineGiftApi>;

TEST(KorvaleEngineGiftApiTest, EveryOperationSendsItsTableRequest) {
  test::runApiCases(test::giftApiCases());
}

// Scene 5 is a temporary chat for gifts but not for gift groups.
TEST(KorvaleEngineGiftApiTest, SceneNames) {
  struct Case {
    int32_t scene;
    const char* gifts;
    const char* groups;
  };
  // The values 0, 6 and -1 reach the fallback from both sides of the named range 1 to 5.
  const Case cases[] = {{0, "common", "common"},
                        {1, "private_chat", "private_chat"},
                        {2, "group_chat", "group_chat"},
                        {3, "group_union_chat", "group_union_chat"},
                        {4, "dine_together", "dine_together"},
                        {5, "temporary_chat", "common"},
                        {6, "common", "common"},
                        {-1, "common", "common"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    // Being new for each row, the engine holds exactly two requests: the gift list at index 0 and
    // the gift groups at index 1.
    GiftEngine engine;
    engine.getAllGiftWithScene(c.scene, kCaseTag);
    engine.getAllGiftGroupWithScene(c.scene, kCaseTag);
    ASSERT_EQ(engine.requests.size(), 2u);
    // The outer parentheses are needed because the preprocessor would split the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ(engine.requests[0].fields, (nlohmann::json{{"scene", c.gifts}}));
    EXPECT_EQ(engine.requests[1].fields, (nlohmann::json{{"scene", c.groups}}));
  }
}

TEST(KorvaleEngineGiftApiTest, AbsentIdsAreLeftOut) {
  GiftEngine engine;
  engine.sendGiftTO("u2", "g1", 1, std::nullopt, kCaseTag);
  engine.getGiftValueWithUID(std::nullopt, kCaseTag);
  // An empty uid here, against nullopt in the calls above: both forms must be left out.
  engine.getGiftInfoWithUid("", "receive", 1, 4, kCaseTag);
  ASSERT_EQ(engine.requests.size(), 3u);
  EXPECT_EQ(engine.requests[0].fields,
            (nlohmann::json{{"to_uid", "u2"}, {"gift_id", "g1"}, {"count", "1"}, {"scene", "common"}}));
  // An empty object is spelled out because a default json value is null, which does not compare
  // equal to it.
  EXPECT_EQ(engine.requests[1].fields, nlohmann::json::object());
  EXPECT_EQ(engine.requests[2].fields, (nlohmann::json{{"class", "receive"}, {"page", "1"}, {"count", "4"}}));
}

}  // namespace
}  // namespace parlix
