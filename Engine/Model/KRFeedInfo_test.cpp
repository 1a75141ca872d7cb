/*
 * Checks how a feed is parsed, refreshed, written back to JSON text and edited, largely with named
 * records from feed_records.json. JSON texts are mostly compared after parsing, so key order does
 * not matter. Tables of cases build a new feed for each row, so no row sees what another left
 * behind. The refresh rules are tested the other way round, by parsing twice into one feed,
 * because they are about what the first parse leaves.
 */
#include "Engine/Model/KRFeedInfo.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Model/test/RecordTestSupport.h"
#include "platform/base/Json.h"

namespace parlix {
namespace kr_feed_info_test {

using Json = nlohmann::json;
using Texts = std::optional<std::vector<std::string>>;

Json feedFixture(const std::string& name) { return test::recordFixture("feed_records.json", name); }

class KRFeedInfoTest : public test::RecordTest {};

// Reads one full feed: plain fields, place, props and picture ids, then the nested group, user,
// likes and comments. The ASSERT lines stop the test before the lines after them would use an
// empty optional, a null pointer or a missing element.
TEST_F(KRFeedInfoTest, GroupFeedFromTheService) {
  Json dict = feedFixture("group_feed");
  KRFeedInfo feed;
  feed.setFeedInfoByDic(dict);
  EXPECT_EQ(feed.feedId, "9912003");
  EXPECT_EQ(feed.userId, "10086532");
  EXPECT_EQ(feed.groupId, "300123");
  EXPECT_EQ(feed.text, "周末去爬山，有一起的吗？");
  ASSERT_TRUE(feed.crateAt);
  EXPECT_EQ(feed.crateAt->seconds, test::utcDate(2024, 6, 16, 1, 12, 44).seconds);
  EXPECT_EQ(feed.address, "香山公园");
  // Compared with a tolerance, since the JSON number is narrowed to a float.
  EXPECT_FLOAT_EQ(feed.latitude, 39.9959f);
  EXPECT_FLOAT_EQ(feed.longitude, 116.1883f);
  EXPECT_EQ(feed.likeCount, 2);
  EXPECT_EQ(feed.commentCount, 1);
  EXPECT_TRUE(feed.isLiked);
  EXPECT_FALSE(feed.isTop);
  EXPECT_EQ(feed.fflag, 0);
  EXPECT_EQ(feed.props, Json({{"topic_id", 77}}));
  // The order counts too, as picSize() reads the first id.
  EXPECT_EQ(feed.picIds, (Texts{{"640-480-5f2a9c1e0b", "800-600-7a1c9e0f33"}}));
  // groupInfoIfSet() has to be asked first: groupInfo() would make an empty group and hide that
  // the parse had set none.
  ASSERT_TRUE(feed.groupInfoIfSet());
  EXPECT_EQ(feed.groupInfo()->name(), "北京徒步群");
  ASSERT_TRUE(feed.userInfo);
  EXPECT_EQ(feed.userInfo->realNickName(), "林小雨");
  ASSERT_TRUE(feed.likes());
  ASSERT_EQ(feed.likes()->size(), 2u);
  EXPECT_EQ((*feed.likes())[0]->likeId, "331");
  EXPECT_EQ((*feed.likes())[1]->likeId, "332");
  ASSERT_TRUE(feed.comments());
  ASSERT_EQ(feed.comments()->size(), 1u);
  EXPECT_EQ((*feed.comments())[0]->text, "好美的风景！");
  EXPECT_FALSE(feed.bDelete);
  // The cached text must carry the whole dictionary, not just the keys that became fields.
  EXPECT_EQ(*base::json::parse(feed.jsonString()), dict);
}

// The last part of each address is the size asked for: 0 for the full picture, 200 and 400 for the
// thumbnails.
TEST_F(KRFeedInfoTest, PictureAddressesAndSizes) {
  KRFeedInfo feed;
  feed.setFeedInfoByDic(feedFixture("group_feed"));
  EXPECT_EQ(feed.picURLs(), (std::vector<std::string>{base() + "/pic/640-480-5f2a9c1e0b/0",
                                                      base() + "/pic/800-600-7a1c9e0f33/0"}));
  EXPECT_EQ(feed.thumbnailPicURLs(), (std::vector<std::string>{base() + "/pic/640-480-5f2a9c1e0b/200",
                                                               base() + "/pic/800-600-7a1c9e0f33/200"}));
  EXPECT_EQ(feed.thumbnailBigPicURLs()[1], base() + "/pic/800-600-7a1c9e0f33/400");

  // Size and address are independent: "640x480" has no readable size but still counts one address.
  // The last two rows show that an empty list and no list behave alike.
  struct Case {
    Texts ids;
    KRFeedInfo::Size size;
    size_t addresses;
  } cases[] = {
      {Texts{{"640-480-a1"}}, {640, 480}, 1},
      {Texts{{"640x480"}}, {0, 0}, 1},
      {Texts{{"w-h-x"}}, {0, 0}, 1},
      // Sides no float can hold read as unknown.
      {Texts{{"1e300-480-a1"}}, {0, 480}, 1},
      {Texts{{"640-1e999-a1"}}, {640, 0}, 1},
      {Texts{{"", "a", ""}}, {0, 0}, 1},  // empty ids give no address in any list
      {Texts{std::vector<std::string>{}}, {0, 0}, 0},
      {std::nullopt, {0, 0}, 0},
  };
  // picIds is set directly, as the picture methods need nothing else from a parse.
  for (const Case& c : cases) {
    KRFeedInfo f;
    f.picIds = c.ids;
    EXPECT_EQ(f.picSize(), c.size);
    EXPECT_EQ(f.picURLs().size(), c.addresses);
    EXPECT_EQ(f.thumbnailPicURLs().size(), c.addresses);
    EXPECT_EQ(f.thumbnailBigPicURLs().size(), c.addresses);
  }
}

TEST_F(KRFeedInfoTest, PlaceFromGeoAndLocation) {
  // A null address means that the feed must end up without one.
  struct Case {
    const char* fixture;
    const char* address;
    float latitude;
    float longitude;
  } cases[] = {
      {"geo_out_of_range", "未知", 0, 0},        // coordinates are range-checked
      {"geo_unchecked", nullptr, 95, 200},       // plain latitude and longitude are not
      {"activity_feed", "香山公园东门", 39.99f, 116.19f},  // "location" wins over "geo"
  };
  // The fixture name goes into each message because the rows share these lines.
  for (const Case& c : cases) {
    KRFeedInfo feed;
    feed.setFeedInfoByDic(feedFixture(c.fixture));
    EXPECT_EQ(feed.address, c.address ? std::optional<std::string>(c.address) : std::nullopt) << c.fixture;
    EXPECT_FLOAT_EQ(feed.latitude, c.latitude) << c.fixture;
    EXPECT_FLOAT_EQ(feed.longitude, c.longitude) << c.fixture;
  }
  // Coordinates beyond the float range fail the range check like any other.
  KRFeedInfo far;
  // 1e300 is finite as a double but not as a float. The opposite signs exercise the upper bound of
  // the latitude and the lower bound of the longitude.
  far.setFeedInfoByDic(Json{{"geo", {{"coordinates", {1e300, -1e300}}}}});
  EXPECT_EQ(far.latitude, 0);
  EXPECT_EQ(far.longitude, 0);
}

// Each kind of feed is read in two steps: the feed itself, then the record class fed with the
// feed's text. A change in how "text" is stored therefore shows up in the second step.
TEST_F(KRFeedInfoTest, ContainerFeedsCarryTheirRecordInText) {
  KRFeedInfo activity;
  activity.setFeedInfoByDic(feedFixture("activity_feed"));
  EXPECT_EQ(activity.fflag, KRFeedInfo::kFlagActivity);
  EXPECT_EQ(activity.groupId, "300123");
  EXPECT_TRUE(activity.isTop);
  EXPECT_TRUE(activity.bDelete);
  ASSERT_TRUE(activity.text);
  KRActivityInfo activityInfo;
  activityInfo.setActivityByString(*activity.text);
  EXPECT_EQ(activityInfo.topic, "香山红叶徒步");

  KRFeedInfo link;
  link.setFeedInfoByDic(feedFixture("share_link_feed"));
  EXPECT_EQ(link.fflag, KRFeedInfo::kFlagShareLink);
  KRShareLinkInfo shareInfo;
  // value_or("") lets a missing text fail the expectations below instead of dereferencing an empty
  // optional.
  shareInfo.setShareInfoByText(link.text.value_or(""));
  EXPECT_EQ(shareInfo.linkType, "link");
  EXPECT_EQ(shareInfo.shareName, "秋天去哪儿看红叶");

  KRFeedInfo meal;
  meal.setFeedInfoByDic(feedFixture("rub_meal_feed"));
  EXPECT_EQ(meal.fflag, KRFeedInfo::kFlagRubMeal);
  EXPECT_EQ(meal.vflag, 1);
  EXPECT_EQ(meal.rubMealType, 2);
  EXPECT_FALSE(meal.bDelete);  // "YES" is not "yes"
  // The second id, "33001", has no dashes and still gives an address; the size checked below comes
  // from the first id.
  EXPECT_EQ(meal.detailPicURLs(), (std::vector<std::string>{base() + "/pic/1024-768-d0e1/200",
                                                            base() + "/pic/33001/200"}));
  EXPECT_EQ(meal.detailLargePicURLs()[0], base() + "/pic/1024-768-d0e1/0");
  EXPECT_EQ(meal.rubMealPicSize(), (KRFeedInfo::Size{1024, 768}));
  KRRubMealInfo mealInfo;
  mealInfo.setRubMealInfoByText(meal.text.value_or(""));
  EXPECT_EQ(mealInfo.topic, "周五一起吃火锅");
  ASSERT_TRUE(mealInfo.startTime);
  EXPECT_EQ(mealInfo.startTime->seconds, test::utcDate(2024, 6, 21, 11).seconds);
}

// The second parse stops at "geo", so the feed ends up as a mix of both records. In the table,
// likeCount shows how far each row got: 4 arrives only when the bad value comes after
// "likes_count".
TEST_F(KRFeedInfoTest, UnexpectedValueStopsTheParseAtItsKey) {
  KRFeedInfo feed;
  feed.setFeedInfoByDic(feedFixture("group_feed"));
  Json broken = feedFixture("geo_as_text");
  feed.setFeedInfoByDic(broken);
  // Read before "geo": new values.
  EXPECT_EQ(feed.feedId, "9912015");
  EXPECT_EQ(feed.text, "到此一游");
  EXPECT_FALSE(feed.groupId);
  // From "geo" on: the earlier values stay.
  EXPECT_EQ(feed.address, "香山公园");
  EXPECT_EQ(feed.likeCount, 2);
  EXPECT_EQ(feed.userInfo->realNickName(), "林小雨");
  EXPECT_EQ(feed.likes()->size(), 2u);
  // The cached text is the whole new dictionary, although the fields took over just part of it.
  EXPECT_EQ(*base::json::parse(feed.jsonString()), broken);

  // The braces {1, 2} make a JSON array, which "text" does not accept, so "old" stays. The last
  // row holds no bad value: an empty object is a valid like and gives one record.
  struct Case {
    Json dict;
    std::optional<std::string> text;
    int32_t likeCount;
    size_t likes;
  } cases[] = {
      {{{"text", {1, 2}}, {"likes_count", 4}}, "old", 0, 0},
      {{{"text", "new"}, {"location", 5}, {"likes_count", 4}}, "new", 0, 0},
      {{{"text", "new"}, {"geo", {{"coordinates", {1}}}}, {"likes_count", 4}}, "new", 0, 0},
      {{{"text", "new"}, {"likes_count", {{"n", 4}}}}, "new", 0, 0},
      {{{"text", "new"}, {"likes_count", 4}, {"likes", "many"}}, "new", 4, 0},
      {{{"text", "new"}, {"likes_count", 4}, {"likes", {Json::object()}}}, "new", 4, 1},
  };
  for (const Case& c : cases) {
    KRFeedInfo f;
    f.text = "old";
    f.setFeedInfoByDic(c.dict);
    EXPECT_EQ(f.text, c.text) << c.dict;
    EXPECT_EQ(f.likeCount, c.likeCount) << c.dict;
    // Counts a list that was never made as 0, because rows that stop before "likes" leave it
    // unset.
    EXPECT_EQ(f.likes() ? f.likes()->size() : 0u, c.likes) << c.dict;
  }
}

// The second input is a JSON string that holds the text of an object; it must be ignored, not
// parsed. The id and the cached text are set beforehand so that any change to them would show, and
// the like list must not be created either.
TEST_F(KRFeedInfoTest, AnythingButAnObjectIsIgnored) {
  for (const Json& input : {Json(), Json("{\"id\":1}"), Json::array({1}), Json(7)}) {
    KRFeedInfo feed;
    feed.feedId = "kept";
    feed.setJsonString("cached");
    feed.setFeedInfoByDic(input);
    EXPECT_EQ(feed.feedId, "kept");
    EXPECT_EQ(feed.jsonString(), "cached");
    EXPECT_FALSE(feed.likes());
  }
}

TEST_F(KRFeedInfoTest, FlagsAndPicturesOnRefresh) {
  struct Case {
    Json isLiked;
    bool liked;
  } cases[] = {{1, true}, {"true", true}, {"1", true}, {"YES", true},
               {0, false}, {"no", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    KRFeedInfo feed;
    // Starts from the opposite of the expected value, so a parse that left the flag alone would
    // fail the row.
    feed.isLiked = !c.liked;
    feed.setFeedInfoByDic({{"is_liked", c.isLiked}});
    EXPECT_EQ(feed.isLiked, c.liked) << c.isLiked;
  }

  KRFeedInfo feed;
  feed.setFeedInfoByDic({{"pic", "a1,b2"}, {"istop", 1}, {"bShareToFriends", 1}});
  feed.setFeedInfoByDic({{"pic", ""}});
  EXPECT_EQ(feed.picIds, (Texts{{"a1", "b2"}}));
  // A number is not text to split, so the ids of the first parse stay, as they do for "".
  feed.setFeedInfoByDic({{"pic", 5}});
  EXPECT_EQ(feed.picIds, (Texts{{"a1", "b2"}}));
  // Flags read only when present keep their value; the others reset.
  EXPECT_TRUE(feed.isTop);
  EXPECT_EQ(feed.bShareToFriends, 1);
  // A flag that survives a missing key must still be cleared by a key that is there; the text "0"
  // reads as false.
  feed.setFeedInfoByDic({{"istop", "0"}});
  EXPECT_FALSE(feed.isTop);
}

// A field write stays invisible as long as the text is cached. After the cache is cleared, the
// next read builds the text from the fields and shows the change.
TEST_F(KRFeedInfoTest, JsonTextIsACacheUntilCleared) {
  Json dict = feedFixture("group_feed");
  KRFeedInfo feed;
  feed.setFeedInfoByDic(dict);
  feed.text = "改过的";
  EXPECT_EQ(*base::json::parse(feed.jsonString()), dict);
  feed.setJsonString(std::nullopt);
  EXPECT_EQ((*base::json::parse(feed.jsonString()))["text"], "改过的");
}

// A round trip: fields are changed, written as JSON and parsed into a second feed, which must
// match in the fields that are written. vflag is set to 3 to show the reverse, since it comes back
// as 0.
TEST_F(KRFeedInfoTest, JsonTextBuiltFromFieldsReadsBackTheWrittenFields) {
  KRFeedInfo composed;
  composed.setFeedInfoByDic(feedFixture("publishing"));
  composed.address = "香山公园";
  composed.latitude = 39.9959f;
  composed.crateAt = test::utcDate(2024, 6, 16, 1, 12, 44);
  composed.isLiked = true;
  composed.picIds = std::vector<std::string>{"a1", "b2"};
  composed.vflag = 3;  // not written
  // Must follow the last field write. The parse has cached the fixture's text, which knows nothing
  // of the changes above.
  composed.setJsonString(std::nullopt);

  Json written = *base::json::parse(composed.jsonString());
  // 39.9959 is a double here, so the check fails if the float is merely widened when written. The
  // longitude is 0 and is therefore left out.
  EXPECT_EQ(written["geo"], Json({{"address", "香山公园"}, {"latitude", 39.9959}}));
  EXPECT_EQ(written["pic"], "a1,b2");
  EXPECT_EQ(written["bShareToWeibo"], 1);
  EXPECT_EQ(written["bShareToFriends"], 1);
  EXPECT_EQ(written["is_liked"], 1);
  EXPECT_EQ(written["istop"], 0);
  EXPECT_EQ(written["fflag"], 0);
  // An unset optional leaves its key out instead of writing null.
  EXPECT_FALSE(written.contains("id"));
  EXPECT_FALSE(written.contains("vflag"));

  KRFeedInfo restored;
  restored.setFeedInfoByDic(written);
  EXPECT_EQ(restored.userId, composed.userId);
  EXPECT_EQ(restored.groupId, composed.groupId);
  EXPECT_EQ(restored.text, composed.text);
  EXPECT_EQ(restored.address, composed.address);
  // Exact equality is intended: the written decimal must read back as the same float.
  EXPECT_EQ(restored.latitude, composed.latitude);
  EXPECT_EQ(restored.longitude, 0);
  EXPECT_EQ(restored.crateAt, composed.crateAt);
  EXPECT_EQ(restored.picIds, composed.picIds);
  EXPECT_TRUE(restored.isLiked);
  EXPECT_TRUE(restored.bShareToWeibo);
  EXPECT_EQ(restored.bShareToFriends, 1);
  EXPECT_EQ(restored.imagesPath, composed.imagesPath);
  EXPECT_EQ(restored.hasUpdateImagesPath, composed.hasUpdateImagesPath);
  EXPECT_EQ(restored.vflag, 0);
  // One text was cached by the parse, the other built from fields; they match because the same
  // JSON content is written the same way.
  EXPECT_EQ(restored.jsonString(), composed.jsonString());

  KRFeedInfo empty;
  // Even a feed with nothing set writes its numbers, its flags and an empty "geo".
  EXPECT_EQ(*base::json::parse(empty.jsonString()),
            Json::parse(R"({"fflag":0,"geo":{},"likes_count":0,"comments_count":0,"is_liked":0,)"
                        R"("istop":0,"bShareToWeibo":0,"bShareToFriends":0})"));
}

// The first check has to come before groupInfo(), which stores the group it makes. The last line
// compares pointers: a second read must return the same object, not an equal one.
TEST_F(KRFeedInfoTest, GroupIsMadeOnFirstRead) {
  KRFeedInfo feed;
  feed.groupId = "300123";
  EXPECT_FALSE(feed.groupInfoIfSet());
  auto group = feed.groupInfo();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->groupId(), "300123");
  EXPECT_EQ(feed.groupInfo(), group);
}

// Without a parse there are no lists and both calls do nothing; after one, the new records go to
// the front.
TEST_F(KRFeedInfoTest, NewLikesAndCommentsGoFirst) {
  KRFeedInfo unparsed;
  unparsed.addNewLikeWithDic({{"id", 1}});
  unparsed.addNewCommentWithDic({{"id", 1}});
  EXPECT_FALSE(unparsed.likes());
  EXPECT_FALSE(unparsed.comments());

  KRFeedInfo feed;
  feed.setFeedInfoByDic(feedFixture("group_feed"));
  feed.addNewLikeWithDic(test::recordFixture("feeds.json", "like"));
  feed.addNewCommentWithDic({{"id", 9}, {"text", "同去！"}});
  // The added like has the id "331", as one of the parsed likes does, and still makes a third
  // entry: ids are not checked for duplicates.
  ASSERT_EQ(feed.likes()->size(), 3u);
  EXPECT_EQ(feed.likes()->front()->userId, "20031");
  EXPECT_EQ(feed.likes()->front()->likeId, "331");
  EXPECT_EQ(feed.likes()->back()->likeId, "332");
  ASSERT_EQ(feed.comments()->size(), 2u);
  EXPECT_EQ(feed.comments()->front()->text, "同去！");
}

TEST_F(KRFeedInfoTest, ScreensChangeLikesAndCommentsInPlace) {
  // A feed read without lists gets them on the first change.
  KRFeedInfo feed;
  // Both comments are equally empty, so the checks below can tell them apart by address alone.
  auto first = std::make_shared<KRFeedCommentInfo>();
  auto second = std::make_shared<KRFeedCommentInfo>();
  feed.appendComment(first);
  feed.insertComment(second);
  // The order is now second, first and this one.
  feed.appendComment(std::make_shared<KRFeedCommentInfo>());
  ASSERT_EQ(feed.comments()->size(), 3u);
  EXPECT_EQ(feed.comments()->front(), second);
  EXPECT_EQ((*feed.comments())[1], first);

  // Removal is by identity: an equal record that is not in the list stays out.
  EXPECT_TRUE(feed.removeComment(first));
  EXPECT_FALSE(feed.removeComment(first));
  EXPECT_FALSE(feed.removeComment(std::make_shared<KRFeedCommentInfo>()));
  EXPECT_EQ(feed.comments()->size(), 2u);

  auto like = std::make_shared<KRFeedLikeInfo>();
  // The calls above made the comment list alone, so there is no like list yet and removal returns
  // false.
  EXPECT_FALSE(feed.removeLike(like));
  feed.setFeedInfoByDic(feedFixture("group_feed"));
  feed.insertLike(like);
  feed.appendLike(std::make_shared<KRFeedLikeInfo>());
  // The two parsed likes plus one at each end.
  ASSERT_EQ(feed.likes()->size(), 4u);
  EXPECT_EQ(feed.likes()->front(), like);
  EXPECT_TRUE(feed.removeLike(like));
  EXPECT_EQ(feed.likes()->size(), 3u);
  feed.setLikes({});
  // An empty list is not the same as none: addNewLikeWithDic() would insert into it.
  EXPECT_TRUE(feed.likes() && feed.likes()->empty());
}

}  // namespace
}  // namespace parlix
