#include "Engine/Model/KRFeedCommentInfo.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Model/test/RecordTestSupport.h"

namespace parlix {
namespace kr_feed_comment_info_test {

using nlohmann::json;
using Text = std::optional<std::string>;

class KRFeedRecordsTest : public test::RecordTest {};

TEST_F(KRFeedRecordsTest, Comments) {
  struct {
    const char* fixture;
    Text commentId, feedId, userId, text;
    bool isUnreal;
    std::optional<base::Date> createdAt;
    Text userName;
  } const cases[] = {
      {"comment", "5567123", "9912003", "10086532", "好美的风景！[赞]", false,
       test::utcDate(2024, 6, 16, 1, 12, 44), "林小雨"},
      {"comment_placeholder", "local-1718500000", "9912003", "10086532", "同去！", true,
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    json dict = test::recordFixture("feeds.json", c.fixture);
    KRFeedCommentInfo comment;
    comment.setCommentInfoByDic(dict);
    EXPECT_EQ(comment.commentId, c.commentId);
    EXPECT_EQ(comment.feedId, c.feedId);
    EXPECT_EQ(comment.userId, c.userId);
    EXPECT_EQ(comment.text, c.text);
    EXPECT_EQ(comment.isUnreal, c.isUnreal);
    EXPECT_EQ(comment.crateAt, c.createdAt);
    EXPECT_EQ(comment.userInfo ? comment.userInfo->nickName() : std::nullopt, c.userName);
    // The whole object is kept for the reply details, and rebuilds the same comment.
    EXPECT_EQ(comment.commentInfoByDic, dict);
    KRFeedCommentInfo again;
    again.setCommentInfoByDic(comment.commentInfoByDic);
    EXPECT_EQ(std::tie(again.commentId, again.text, again.crateAt, again.isUnreal),
              std::tie(comment.commentId, comment.text, comment.crateAt, comment.isUnreal));
  }
}

TEST_F(KRFeedRecordsTest, CommentRefreshAndOddInput) {
  KRFeedCommentInfo comment;
  comment.setCommentInfoByDic(test::recordFixture("feeds.json", "comment"));
  auto user = comment.userInfo;
  // Absent keys clear the texts; an absent "user" keeps the record's user.
  comment.setCommentInfoByDic(json{{"id", 1}, {"created_at", "2024-06-16 09:12:44"}});
  EXPECT_EQ(comment.commentId, "1");
  EXPECT_EQ(comment.text, std::nullopt);
  EXPECT_EQ(comment.crateAt, std::nullopt);  // another date format
  EXPECT_EQ(comment.userInfo, user);
  // Not an object: nothing changes.
  comment.setCommentInfoByDic(json::array({1}));
  EXPECT_EQ(comment.commentId, "1");
  // A container where text is expected stops the parse; the object is still kept.
  json odd = {{"id", 2}, {"status_id", {{"x", 1}}}, {"uid", 3}};
  comment.setCommentInfoByDic(odd);
  EXPECT_EQ(comment.commentId, "2");
  EXPECT_EQ(comment.userId, std::nullopt);
  EXPECT_EQ(comment.commentInfoByDic, odd);
}

TEST_F(KRFeedRecordsTest, Likes) {
  KRFeedLikeInfo like;
  like.setLikeInfoByDic(test::recordFixture("feeds.json", "like"));
  EXPECT_EQ(like.likeId, "331");
  EXPECT_EQ(like.feedId, "9912003");
  EXPECT_EQ(like.userId, "20031");
  EXPECT_EQ(like.crateAt, test::utcDate(2024, 6, 16, 1, 30, 2));
  ASSERT_TRUE(like.userInfo);
  EXPECT_EQ(like.userInfo->getSmallAvatarUrl(), base() + "/avatar/20031/c0ffee12/0/70");

  KRFeedLikeInfo placeholder;
  placeholder.setLikeInfoByDic(json{{"uid", "10086532"}, {"status_id", 9912003}});
  EXPECT_EQ(placeholder.likeId, std::nullopt);
  EXPECT_EQ(placeholder.userId, "10086532");
  EXPECT_EQ(placeholder.userInfo, nullptr);
  placeholder.setLikeInfoByDic(json(42));
  EXPECT_EQ(placeholder.userId, "10086532");
}

TEST_F(KRFeedRecordsTest, Activities) {
  KRActivityInfo activity;
  activity.setActivityByString(test::recordFixture("feeds.json", "activity_text").get<std::string>());
  EXPECT_EQ(activity.topic, "香山红叶徒步");
  EXPECT_EQ(activity.text, "早上八点东门集合，自带午餐");
  EXPECT_EQ(activity.startTime, test::utcDate(2024, 10, 19, 0, 0, 0));

  // Not JSON, or JSON that is no object: unchanged.
  for (const char* bad : {"香山红叶徒步", "[1,2]", "\"text\"", ""}) {
    activity.setActivityByString(bad);
    EXPECT_EQ(activity.topic, "香山红叶徒步") << bad;
  }
  // Without "start_time" the earlier start stays; topic and text follow the object.
  activity.setActivityByString(R"({"topic": 2024})");
  EXPECT_EQ(activity.topic, "2024");
  EXPECT_EQ(activity.text, std::nullopt);
  EXPECT_EQ(activity.startTime, test::utcDate(2024, 10, 19, 0, 0, 0));
  activity.setActivityByString(R"({"start_time": "tomorrow"})");
  EXPECT_EQ(activity.startTime, std::nullopt);
}

}  // namespace
}  // namespace parlix
