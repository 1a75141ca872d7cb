/*
 * Checks the list functions on small lists, without a table or a service. Each test runs a table
 * of cases, builds its comments through the model's dictionary setter, and compares the resulting
 * texts or JSON.
 */
#include "Utils/Feeds/FeedCommentRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedCommentInfo.h"

namespace parlix {
namespace feed_comment_rows_test {

using nlohmann::json;
using testing::ElementsAreArray;

std::shared_ptr<KRFeedCommentInfo> comment(const std::string& id, const std::string& text) {
  auto c = std::make_shared<KRFeedCommentInfo>();
  c->setCommentInfoByDic({{"id", id}, {"text", text}, {"uid", "1"}});
  return c;
}

// Reduces a list to its texts so that order and duplicates show in one comparison; a comment
// without text reads "?".
std::vector<std::string> texts(const feed_comment_rows::Comments& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c->text.value_or("?"));
  return out;
}

// A comment the service kept goes back where it was, or at the end of a
// list that got shorter meanwhile, and never twice.
TEST(FeedCommentRowsTest, AKeptCommentGoesBackToItsRowOnce) {
  const struct {
    const char* what;
    std::vector<std::string> list;
    size_t row;
    bool put;
    std::vector<std::string> after;
  } cases[] = {
      {"its row", {"a", "c"}, 1, true, {"a", "b", "c"}},
      {"the first row", {"a", "c"}, 0, true, {"b", "a", "c"}},
      {"a shorter list", {"a"}, 3, true, {"a", "b"}},
      {"an empty list", {}, 2, true, {"b"}},
      {"already back", {"a", "b", "c"}, 1, false, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    feed_comment_rows::Comments list;
    // Each letter has a fixed id, "b" being 2. The comment put back below is a new object with
    // that id, so the "already back" case shows that ids are compared, not pointers.
    for (const auto& t : c.list) list.push_back(comment(t == "b" ? "2" : t == "a" ? "1" : "3", t));
    EXPECT_EQ(feed_comment_rows::putBack(list, comment("2", "b"), c.row), c.put) << c.what;
    EXPECT_THAT(texts(list), ElementsAreArray(c.after)) << c.what;
  }
}

// The service's record names the comment it answers by id, as text or number.
TEST(FeedCommentRowsTest, AConfirmedReplyCarriesTheAnsweredCommentWhenListed) {
  const feed_comment_rows::Comments list = {comment("7", "问"), comment("8", "答")};
  const struct {
    const char* what;
    json replyId;
    json reply;
  } cases[] = {
      {"text id", "7", list[0]->commentInfoByDic},
      {"number id", 8, list[1]->commentInfoByDic},
      {"not listed", "9", nullptr},
      {"none", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    json result = {{"id", "10"}, {"text", "好"}, {"uid", "1"}};
    // The "none" case leaves the key out altogether instead of sending a null.
    if (!c.replyId.is_null()) result["reply_id"] = c.replyId;
    auto confirmed = feed_comment_rows::confirmed(list, result, nullptr);
    // An absent "reply" is read as null, so the cases that expect `nullptr` check that none was
    // added.
    EXPECT_EQ(confirmed->commentInfoByDic.value("reply", json()), c.reply) << c.what;
    EXPECT_EQ(confirmed->commentId, "10") << c.what;
  }
}

}  // namespace feed_comment_rows_test
}  // namespace parlix
