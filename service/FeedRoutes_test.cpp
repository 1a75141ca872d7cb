// The feed routes against a real store over loopback HTTP: each request's
// stored change, and its reply read back through the client's own records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/Base64.h"
#include "platform/base/ByteView.h"
#include "platform/base/Clock.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/ServiceStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace feed_routes_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

// User ids are strings because the form fields, the replies and the client's records all carry
// them as text, so the expectations compare text with text. Bob's and Cat's ids sort after Ann's,
// which the expected lists of receivers in the notice test rely on after sorting.
const std::string kAnn = "10001";
const std::string kBob = "10002";
const std::string kCat = "10003";

// A PNG of that size that decodes, as a client sends it.
std::string pngOfSize(uint32_t width, uint32_t height) {
  // A picture of one flat colour depends on its size alone, so a test can build the same picture
  // again and compare it byte for byte with what the server returns. The publishing test relies on
  // this for its 640 by 480 picture.
  base::Data bytes = ui::Image::withColor(ui::Color::rgb255(90, 160, 60), {double(width), double(height)})->pngData();
  // The string is built from an iterator range rather than from a C string, because PNG data holds
  // zero bytes that would otherwise end it early.
  return std::string(bytes.begin(), bytes.end());
}

// The reply goes through the client's own parser, so an expectation on the record checks the
// reply's key names and value types along with the values. A key the parser does not recognise
// shows up as a field left unset or at its default.
std::shared_ptr<KRFeedInfo> feedRecord(const json& dict) {
  auto feed = std::make_shared<KRFeedInfo>();
  feed->setFeedInfoByDic(dict);
  return feed;
}

// Keeps the order of the page, so comparing with an expected list checks the sorting too. An entry
// without an id becomes "?" and fails that comparison visibly, while a page without
// "group_statuses" makes at() throw, which fails the test.
std::vector<std::string> feedIds(const json& page) {
  std::vector<std::string> ids;
  for (const auto& f : page.at("group_statuses")) ids.push_back(feedRecord(f)->feedId.value_or("?"));
  return ids;
}

// The small world the tests share: Ann follows Bob but not the other way round, Bob owns the group
// "Hikers", Ann is a plain member and Cat stands outside both. Tests act through HTTP with the
// tokens kept here and look at the stored result through feeds, which works on the same store as
// the server.
class FeedRoutesTest : public ::testing::Test {
 protected:
  // The people are signed in before the follow and the group refer to them. A derived fixture has
  // to run this first, since it adds its routes to the same server and uses the tokens and the
  // group made here.
  void SetUp() override {
    registerFeedRoutes(f.server, f.context);
    registerMediaRoutes(f.server, f.context);
    ann = f.signIn(kAnn, {{"name", "Ann"}});
    bob = f.signIn(kBob, {{"name", "Bob"}});
    cat = f.signIn(kCat, {{"name", "Cat"}});
    f.store->follow(kAnn, kBob);
    // No "cat1" is given, and the tests below treat such a group as closed to visitors: Cat is
    // refused its timeline with 20710. Groups made with "cat1" 2 can be read by outsiders, so
    // adding that value here would change what many tests expect.
    gid = f.store->createGroup(kBob, {{"name", "Hikers"}});
    f.store->addMember(gid, kAnn);
  }

  // A feed stored directly, for lists that need many rows.
  int64_t storeFeed(const std::string& uid, const std::string& group = {}, int64_t shareToFriends = 0) {
    // Writes past the routes, so no rights are checked and no friends are told of the feed. An
    // empty group makes it a personal feed. Later calls return higher ids, and the paging tests
    // use these ids both as the order of age and as cursors.
    FeedStore::Feed feed;
    feed.uid = uid;
    feed.gid = group;
    feed.text = "feed of " + uid;
    feed.shareToFriends = shareToFriends;
    return feeds.addFeed(feed);
  }

  // EXPECT is used because the ASSERT macros return without a value and so need a void function.
  // After a refused post the failure is recorded and the caller goes on with an empty id.
  std::string publish(const Fields& fields, const std::string& token) {
    auto reply = f.post("/groups/statuses/update", fields, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.ok() ? reply.result().value("id", "") : "";
  }

  test::RouteTestFixture f;
  // Built from the store inside f, so it must be declared after f: members are initialised in the
  // order of their declaration and destroyed in reverse.
  FeedStore feeds{*f.store};
  std::string ann, bob, cat, gid;
};

// Follows one publication all the way: upload, publish, the reply as the client reads it, the
// stored row, the feed shown to another member and the picture's bytes. Each stage is checked
// separately, so a failure tells where a value got lost.
TEST_F(FeedRoutesTest, PublishedFeedWithPicturesReadsBackThroughTheFeedRecord) {
  // One upload names the group and the other does not, yet both ids are accepted on the same group
  // feed below.
  auto first = f.upload("/groups/statuses/upload/pic", "pic", pngOfSize(640, 480), {{"group_id", gid}}, ann);
  auto second = f.upload("/groups/statuses/upload/pic", "pic", pngOfSize(32, 16), {}, ann);
  ASSERT_TRUE(first.ok()) << first.body;
  ASSERT_TRUE(second.ok()) << second.body;
  const std::string pic1 = first.result()["pic_id"], pic2 = second.result()["pic_id"];

  // Several pictures go in one "pic_id" field, joined by commas. Their order matters, since the
  // reply and the stored feed must list them as sent.
  auto reply = f.post("/groups/statuses/update",
                      {{"group_id", gid}, {"text", "up the hill"}, {"pic_id", pic1 + "," + pic2},
                       {"longitude", "116.1883"}, {"latitude", "39.9959"}, {"address", "Fragrant Hills"},
                       {"poiid", "P1"}, {"share_to_friends", "1"}},
                      ann);
  ASSERT_TRUE(reply.ok()) << reply.body;

  auto feed = feedRecord(reply.result());
  // Asserted rather than expected because the id is dereferenced further down, and reading an
  // empty optional is undefined.
  ASSERT_TRUE(feed->feedId);
  EXPECT_EQ(feed->userId, kAnn);
  EXPECT_EQ(feed->groupId, gid);
  EXPECT_EQ(feed->text, "up the hill");
  EXPECT_EQ(feed->picIds, (std::vector<std::string>{pic1, pic2}));
  // The size belongs to the first picture of the list: 640 by 480 for pic1, not the 32 by 16 of
  // pic2. Swapping the ids in the request would therefore change this result.
  EXPECT_EQ(feed->picSize().width, 640);
  EXPECT_EQ(feed->picSize().height, 480);
  // Coordinates travel as decimal text and come back as floating-point numbers, so they are
  // compared within 0.0001 and not for equality.
  EXPECT_NEAR(feed->latitude, 39.9959, 1e-4);
  EXPECT_NEAR(feed->longitude, 116.1883, 1e-4);
  EXPECT_EQ(feed->address, "Fragrant Hills");
  ASSERT_TRUE(feed->crateAt);
  // A minute of slack covers a slow run but still catches a date read in the wrong time zone,
  // which would be off by far more.
  EXPECT_LT(std::abs(feed->crateAt->seconds - base::Clock::now()), 60);
  ASSERT_TRUE(feed->userInfo);
  EXPECT_EQ(feed->userInfo->uid, kAnn);
  EXPECT_EQ(feed->userInfo->nickName(), "Ann");
  ASSERT_TRUE(feed->groupInfoIfSet());
  EXPECT_EQ(feed->commentCount, 0);
  EXPECT_FALSE(feed->isLiked);

  // Stored: the feed shows by id, and its pictures are served by their ids.
  auto stored = feeds.feed(std::stoll(*feed->feedId));
  // Reading the row directly shows that the values were stored and not merely echoed from the
  // request into the reply. The sharing value and "poiid" are checked only here.
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->pictures, (std::vector<std::string>{pic1, pic2}));
  EXPECT_EQ(stored->shareToFriends, 1);
  EXPECT_EQ(stored->poiid, "P1");
  // Bob reads it as the group's owner, so this also shows that a member other than the author gets
  // the feed.
  auto shown = f.get("/groups/statuses/show", {{"id", *feed->feedId}}, bob);
  ASSERT_TRUE(shown.ok()) << shown.body;
  EXPECT_EQ(feedRecord(shown.result())->text, "up the hill");
  // The picture is fetched without a token, and although the path ends in 200 the answer is the
  // whole original file, equal to the 640 by 480 bytes uploaded.
  auto picture = f.get("/pic/" + pic1 + "/200");
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.body, pngOfSize(640, 480));
  EXPECT_EQ(picture.contentType, "image/png");
}

// Each row spoils one thing in a request, and the check after the loop makes sure that none of
// them left a feed behind. The code tells which rule refused it, so a row that fails for a
// different reason than intended is noticed.
TEST_F(FeedRoutesTest, RefusedPublicationsStoreNothing) {
  auto own = f.upload("/groups/statuses/upload/pic", "pic", pngOfSize(8, 8), {}, ann);
  auto others = f.upload("/groups/statuses/upload/pic", "pic", pngOfSize(8, 8), {}, bob);
  ASSERT_TRUE(own.ok() && others.ok());
  // Only Cat belongs to this group, so Ann's post into it is refused for lack of membership
  // (20432), unlike the group id 999999, which does not exist (20430).
  const std::string lonely = f.store->createGroup(kCat, {{"name", "Cat only"}});
  struct Case {
    const char* name;
    Fields fields;
    std::string token;
    std::string code;
  };
  // The sharing values 3 and -1 lie just outside the range 0 to 2. "nan" has its own row because
  // number parsers commonly accept it, so a check that the text is a number would not stop it.
  // "1x" starts with a valid digit and must be refused as a whole. The two picture rows tell an
  // unknown id (20406) from one that Bob uploaded (20407).
  const std::vector<Case> cases = {
      {"not signed in", {{"text", "hi"}}, "", "21301"},
      {"unknown token", {{"text", "hi"}}, "0123456789abcdef", "21301"},
      {"nothing to publish", {{"share_to_friends", "0"}}, ann, "10016"},
      {"unknown picture", {{"text", "hi"}, {"pic_id", "640-480-00000000000000000000000000000000"}}, ann, "20406"},
      {"someone else's picture", {{"text", "hi"}, {"pic_id", others.result()["pic_id"]}}, ann, "20407"},
      {"group of others", {{"text", "hi"}, {"group_id", lonely}}, ann, "20432"},
      {"unknown group", {{"text", "hi"}, {"group_id", "999999"}}, ann, "20430"},
      {"latitude not a number", {{"text", "hi"}, {"latitude", "north"}}, ann, "10014"},
      {"latitude not finite", {{"text", "hi"}, {"latitude", "nan"}}, ann, "10014"},
      {"top flag not a flag", {{"text", "hi"}, {"istop", "maybe"}}, ann, "10014"},
      {"share count not a number", {{"text", "hi"}, {"share_to_friends", "1x"}}, ann, "10014"},
      {"share value out of range", {{"text", "hi"}, {"share_to_friends", "3"}}, ann, "10014"},
      {"share value below range", {{"text", "hi"}, {"share_to_friends", "-1"}}, ann, "10014"},
  };
  for (const auto& c : cases) {
    auto reply = f.post("/groups/statuses/update", c.fields, c.token);
    EXPECT_EQ(reply.code(), c.code) << c.name << ": " << reply.body;
    EXPECT_GE(reply.status, 400) << c.name;
  }
  // One look after all the rows is enough, because a single stored post in Ann's name would show
  // up in her timeline whichever row made it.
  EXPECT_TRUE(feeds.userTimeline(kAnn, {}).rows.empty());
}

TEST_F(FeedRoutesTest, RepliesCarryTheKindPropertiesSharingAndPlace) {
  // Stored directly with kind 2 and its own props, so the reply can be compared with exactly known
  // values. The second feed goes through the publishing route and covers the opposite case, kind 0
  // without props.
  FeedStore::Feed activity;
  activity.uid = kBob;
  activity.gid = gid;
  activity.text = R"({"topic":"Hike"})";
  activity.fflag = 2;
  activity.props = {{"act_url", "http://x/a"}, {"seats", 12}};
  const int64_t activityId = feeds.addFeed(activity);
  const std::string published =
      publish({{"text", "hi"}, {"poiid", "P7"}, {"share", "1"}, {"share_to_friends", "2"}}, ann);

  struct Case {
    const char* name;
    std::string id;
    // Held as json so that one table can expect numbers, text, an object or nothing; nullptr
    // stands for a value that is not there.
    json fflag, props, share, shareToFriends, poiid;
  };
  const std::vector<Case> cases = {
      {"activity", std::to_string(activityId), 2, activity.props, 0, 0, nullptr},
      {"published", published, 0, nullptr, 1, 2, "P7"},
  };
  for (const auto& c : cases) {
    auto shown = f.get("/groups/statuses/show", {{"id", c.id}}, ann);
    ASSERT_TRUE(shown.ok()) << c.name << ": " << shown.body;
    const json& r = shown.result();
    // value() with a null default returns null for a missing key, so a nullptr in the table
    // accepts both a key that is left out and one that is present but null.
    EXPECT_EQ(r.value("fflag", json()), c.fflag) << c.name;
    EXPECT_EQ(r.value("props", json()), c.props) << c.name;
    EXPECT_EQ(r.value("share", json()), c.share) << c.name;
    EXPECT_EQ(r.value("share_to_friends", json()), c.shareToFriends) << c.name;
    EXPECT_EQ(r.value("poiid", json()), c.poiid) << c.name;
    // The same in a timeline, read by the client's record.
    auto record = feedRecord(r);
    // The raw reply and the client's record are checked one after the other, because a key can be
    // right in the reply and still be missed or converted wrongly by the parser.
    EXPECT_EQ(record->fflag, c.fflag.get<int>()) << c.name;
    EXPECT_EQ(record->props, c.props) << c.name;
    EXPECT_EQ(record->bShareToFriends, c.shareToFriends.get<int>()) << c.name;
  }
}

// A publish key lets a client repeat a post without storing it twice. The key counts per author,
// so Bob's "k-1" makes a feed of its own although Ann has already used that key.
TEST_F(FeedRoutesTest, APublishKeyStoresOnePostPerAuthor) {
  const std::string first = publish({{"text", "once"}, {"publish_key", "k-1"}}, ann);
  struct Case {
    const char* name;
    Fields fields;
    std::string token;
    // Whether the post must answer with the id of the very first feed instead of a new one.
    bool sameFeed;
  };
  const std::vector<Case> cases = {
      {"the same key again", {{"text", "once"}, {"publish_key", "k-1"}}, ann, true},
      {"the same key, another text", {{"text", "changed"}, {"publish_key", "k-1"}}, ann, true},
      {"another key", {{"text", "once"}, {"publish_key", "k-2"}}, ann, false},
      {"no key", {{"text", "once"}}, ann, false},
      {"another author's key", {{"text", "once"}, {"publish_key", "k-1"}}, bob, false},
  };
  // The rows run in order against the same store, and the count after the loop depends on all of
  // them.
  for (const auto& c : cases) {
    const std::string id = publish(c.fields, c.token);
    EXPECT_EQ(id == first, c.sameFeed) << c.name;
  }
  // Ann has the first feed, the one under "k-2" and the one without a key. Both repeats of "k-1"
  // added nothing, and Bob's feed is not in her timeline.
  EXPECT_EQ(feeds.userTimeline(kAnn, {}).rows.size(), 3u);
  // The repeat with the text "changed" got the first feed's id back, but the stored text stays as
  // first written: a key repeats a post and does not edit it.
  EXPECT_EQ(feeds.feed(std::stoll(first))->text, "once");

  // A key of 65 characters is refused as a bad parameter instead of being cut, since two long keys
  // that share their beginning would otherwise count as one.
  auto tooLong = f.post("/groups/statuses/update", {{"text", "x"}, {"publish_key", std::string(65, 'k')}}, ann);
  EXPECT_EQ(tooLong.code(), "10014") << tooLong.body;

  // A deleted feed frees its key: the next post with it is new.
  ASSERT_TRUE(f.post("/groups/statuses/destroy", {{"id", first}}, ann).ok());
  const std::string again = publish({{"text", "once"}, {"publish_key", "k-1"}}, ann);
  EXPECT_NE(again, first);
  EXPECT_TRUE(feeds.feed(std::stoll(again)));
}

// Opens a store whose feeds table has no columns for the kind and the props, and expects FeedStore
// to add them without losing the row already there.
TEST(FeedStoreTest, AnOlderFeedsTableGainsTheKindAndProperties) {
  auto store = ServiceStore::openTemporary();
  ASSERT_TRUE(store);
  // The table must be laid down before the first FeedStore is built on this store, so that
  // building it meets the table in this shape.
  store->with([](SQLite::Database& db) {
    db.exec(
        "CREATE TABLE feeds (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL, gid TEXT NOT NULL DEFAULT '', "
        "text TEXT NOT NULL DEFAULT '', pics TEXT NOT NULL DEFAULT '', latitude REAL, longitude REAL, "
        "address TEXT NOT NULL DEFAULT '', poiid TEXT NOT NULL DEFAULT '', top INTEGER NOT NULL DEFAULT 0, "
        "share INTEGER NOT NULL DEFAULT 0, share_to_friends INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL)");
    // The first row of an empty table gets id 1, which is how it is found again below.
    db.exec("INSERT INTO feeds (uid, text, created) VALUES ('10001', 'old', 1)");
  });
  FeedStore feeds(*store);
  auto old = feeds.feed(1);
  ASSERT_TRUE(old);
  // A row from before the columns existed reads as a plain feed: kind 0 and null props, not an
  // empty object.
  EXPECT_EQ(old->fflag, 0);
  EXPECT_TRUE(old->props.is_null());
  FeedStore::Feed meal;
  meal.uid = "10001";
  meal.fflag = 6;
  meal.props = {{"k", "v"}};
  // Writing and reading a feed with both values shows that the added columns are really used, not
  // only present.
  auto stored = feeds.feed(feeds.addFeed(meal));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->fflag, 6);
  EXPECT_EQ(stored->props, meal.props);
}

// Five feeds cover the rule: Ann's own, one by Bob whom she follows, one by Cat whom she does not,
// and two of Bob's in the group, of which only the one marked for friends may appear.
TEST_F(FeedRoutesTest, FriendsTimelineHoldsOwnAndFollowedFeedsOutsideGroupsOrSharedToFriends) {
  const int64_t own = storeFeed(kAnn);
  const int64_t followed = storeFeed(kBob);
  storeFeed(kCat);                                  // not followed
  storeFeed(kBob, gid);                             // a group feed kept in the group
  const int64_t shared = storeFeed(kBob, gid, 1);  // shared to friends

  auto reply = f.get("/groups/statuses/friends_timeline", {{"feature", "0"}, {"cursor", "-1"}, {"count", "20"}}, ann);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(feedIds(reply.result()),
            (std::vector<std::string>{std::to_string(shared), std::to_string(followed), std::to_string(own)}));
  // Three feeds fit in a page of 20, so nothing older is left, and -1 marks the last page.
  EXPECT_EQ(reply.result()["next_cursor"], -1);

  // Following oneself adds nothing twice, and a page stays full.
  f.store->follow(kAnn, kAnn);
  // The initialisers run from left to right, so newest gets the higher id. Should following
  // oneself list these feeds twice, the page of two would hold newest twice and newer would be
  // missing.
  const int64_t newer = storeFeed(kAnn), newest = storeFeed(kAnn);
  auto again = f.get("/groups/statuses/friends_timeline", {{"cursor", "-1"}, {"count", "2"}}, ann);
  EXPECT_EQ(feedIds(again.result()), (std::vector<std::string>{std::to_string(newest), std::to_string(newer)}));
  // Older feeds remain, so the cursor is the id of the last feed on the page, and the next page
  // starts just below it.
  EXPECT_EQ(again.result()["next_cursor"], newer);

  // Cat follows nobody: only her own feed.
  auto catView = f.get("/groups/statuses/friends_timeline", {{"cursor", "-1"}, {"count", "20"}}, cat);
  EXPECT_EQ(feedIds(catView.result()).size(), 1u);
}

// Publishing tells of the new feed exactly the users whose friends' timeline
// then holds it.
class FriendsTimelineEventTest : public FeedRoutesTest {
 protected:
  // One delivery as the server handed it out: the folder and the user it went to, and from the
  // decoded message its sender and its JSON content.
  struct Event {
    std::string folder, to, from;
    json content;
  };

  // The base set-up comes first because it builds the world and the first routes. After that,
  // deliver is replaced by a recorder, so deliveries end up in events_ where a test can count
  // them.
  void SetUp() override {
    FeedRoutesTest::SetUp();
    registerContactRoutes(f.server, f.context);
    registerShellRoutes(f.server, f.context);
    // Deliveries come on the server's threads.
    f.context->deliver = [this](const std::string& folder, const std::string& to, const std::string& bytes) {
      wire::Meta item;
      // Decoding happens before the lock is taken, so the mutex is held only while the event is
      // appended.
      const bool parsed = item.ParseFromString(bytes);
      std::lock_guard lock(mutex_);
      // Parsing is told not to throw, since an exception here would arise on one of the server's
      // threads and not in the test. Bytes that are no valid message are recorded with null
      // content, so the delivery still counts.
      events_.push_back({folder, to, item.from(), parsed ? json::parse(item.content(), nullptr, false) : json()});
    };
  }

  // Returns what has arrived since the last call and leaves the list empty, so each request can be
  // judged on its own. Tests call it straight after a reply, which relies on deliveries being made
  // before the reply is sent.
  std::vector<Event> takeEvents() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  // Guards events_, which the server's threads fill and the test's thread empties.
  std::mutex mutex_;
  std::vector<Event> events_;
};

TEST_F(FriendsTimelineEventTest, OnlyReadersOfTheFriendsTimelineHearOfANewFeed) {
  // Bob publishes. Ann follows him plainly; Cat follows and shields him; Dan
  // follows but Bob does not share with Dan; Eve does not follow; Bob
  // follows himself.
  const std::string kDan = "10004", kEve = "10005";
  const std::string dan = f.signIn(kDan, {{"name", "Dan"}});
  const std::string eve = f.signIn(kEve, {{"name", "Eve"}});
  // Ann already follows Bob from the set-up, so with these three all but Eve follow him.
  for (const auto& uid : {kCat, kDan, kBob}) f.store->follow(uid, kBob);
  // The two kinds of entry come from opposite sides: the reader posts "shield" to hide an author
  // from himself, while the author posts "not_share" to keep his feeds from a reader.
  ASSERT_TRUE(f.post("/groups/statuses/friends_timeline_blacklist/add", {{"type", "shield"}, {"uid", kBob}}, cat).ok());
  ASSERT_TRUE(
      f.post("/groups/statuses/friends_timeline_blacklist/add", {{"type", "not_share"}, {"uid", kDan}}, bob).ok());
  // Drops whatever the preparation may have delivered, so the first case starts from an empty
  // list.
  takeEvents();
  const std::vector<std::pair<std::string, std::string>> people = {
      {kAnn, ann}, {kBob, bob}, {kCat, cat}, {kDan, dan}, {kEve, eve}};

  struct Case {
    const char* name;
    std::string path;
    Fields fields;
    bool forFriends;  // whether it goes to friends' timelines
  };
  // The two links name no sharing value and reach friends even when posted into the group, whereas
  // a plain group feed reaches them only with "share_to_friends" 1. The one case that tells nobody
  // is the feed that sets it to 0.
  const std::vector<Case> cases = {
      {"a personal feed", "/groups/statuses/update", {{"text", "personal"}, {"share_to_friends", "2"}}, true},
      {"a group feed kept in the group", "/groups/statuses/update",
       {{"text", "group only"}, {"group_id", gid}, {"share_to_friends", "0"}}, false},
      {"a group feed shared to friends", "/groups/statuses/update",
       {{"text", "group and friends"}, {"group_id", gid}, {"share_to_friends", "1"}}, true},
      {"a link shared for friends", "/groups/statuses/share_link", {{"desc", "a link"}, {"href", "https://a.example/"}},
       true},
      {"a link shared into the group", "/groups/statuses/share_link",
       {{"desc", "group link"}, {"gid", gid}, {"href", "https://a.example/"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = f.post(c.path, c.fields, bob);
    ASSERT_TRUE(reply.ok()) << reply.body;
    const std::string id = reply.result().value("id", "");
    std::vector<std::string> told;
    for (const auto& e : takeEvents()) {
      told.push_back(e.to);
      EXPECT_EQ(e.from, "3");
      // The folder joins the receiver's id and the sender's "3": for Ann it is "10001-conv-3".
      EXPECT_EQ(e.folder, e.to + "-conv-3");
      EXPECT_EQ(e.content["id"], 50001);
      EXPECT_EQ(e.content["body"]["type"], "friends_timeline_unread_event");
      EXPECT_EQ(e.content["body"]["object"]["id"], id);
      EXPECT_EQ(e.content["body"]["source"]["id"], kBob);
    }
    // The whole list is compared, so a second delivery to Ann would fail just as one to Cat, Dan,
    // Eve or Bob would.
    EXPECT_EQ(told, c.forFriends ? std::vector<std::string>{kAnn} : std::vector<std::string>{});
    // The same rule as the timeline itself: told exactly when it lists the feed.
    for (const auto& [uid, token] : people) {
      auto page = f.get("/groups/statuses/friends_timeline", {{"cursor", "-1"}, {"count", "50"}}, token);
      ASSERT_TRUE(page.ok()) << page.body;
      const auto ids = feedIds(page.result());
      const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
      const bool isTold = std::find(told.begin(), told.end(), uid) != told.end();
      // Bob is the one exception: his own feed stands in his timeline, but he is not told of it,
      // although he follows himself. For Cat, who shields him, both sides are false; for Ann both
      // are true when the feed is meant for friends.
      EXPECT_EQ(listed, isTold || (uid == kBob && c.forFriends)) << uid;
    }
  }

  // A post repeated under its key stores nothing and tells nobody again.
  const Fields keyed = {{"text", "once"}, {"publish_key", "k-1"}};
  ASSERT_TRUE(f.post("/groups/statuses/update", keyed, bob).ok());
  // The first post tells Ann alone. The second finds its key in use and answers successfully, so
  // only the missing event shows that nothing was published again.
  EXPECT_EQ(takeEvents().size(), 1u);
  ASSERT_TRUE(f.post("/groups/statuses/update", keyed, bob).ok());
  EXPECT_TRUE(takeEvents().empty());
}

// Hidden authors are left out before paging: a page is as full as the
// visible feeds allow, and paging reaches every visible feed.
TEST_F(FriendsTimelineEventTest, HiddenAuthorsDoNotShortenAFriendsTimelinePage) {
  f.store->follow(kAnn, kCat);
  // Both are stored before Cat's feeds and so are older than those. The expected list puts Bob's
  // first because its id is higher.
  const int64_t own = storeFeed(kAnn), older = storeFeed(kBob);
  std::vector<std::string> expected = {std::to_string(older), std::to_string(own)};
  // With a page of two, taking the newest rows first and dropping Cat's afterwards would leave the
  // page empty. The hidden author therefore has to be left out while the rows are selected.
  for (int i = 0; i < 3; ++i) storeFeed(kCat);  // the newest, all Cat's
  ASSERT_TRUE(f.post("/groups/statuses/friends_timeline_blacklist/add", {{"type", "shield"}, {"uid", kCat}}, ann).ok());
  auto page = f.get("/groups/statuses/friends_timeline", {{"cursor", "-1"}, {"count", "2"}}, ann);
  ASSERT_TRUE(page.ok()) << page.body;
  EXPECT_EQ(feedIds(page.result()), expected);
  // The two visible feeds fill the page exactly, yet no cursor is given: Cat's hidden feeds must
  // not count as something left to read.
  EXPECT_EQ(page.result()["next_cursor"], -1);
}

// Who is hidden from whom, over pages that mix hidden and visible authors:
// Ann shields Cat, Dan keeps his circle from Ann, Eve black-listed Ann; Bob,
// who follows all three, sees them all. Paged by four, each reader's pages
// are full, newest first, and together hold exactly the feeds he may see.
TEST_F(FriendsTimelineEventTest, PagesMixingHiddenAndVisibleAuthorsHoldEachReadersVisibleFeeds) {
  const std::string kDan = "10004", kEve = "10005", kFay = "10006";
  const std::string dan = f.signIn(kDan, {{"name", "Dan"}});
  f.signIn(kEve, {{"name", "Eve"}});
  f.signIn(kFay, {{"name", "Fay"}});
  // With Bob from the set-up, Ann follows five authors. Three of them are hidden from her, each
  // for a different reason, and only Bob and Fay remain beside herself.
  for (const auto& uid : {kCat, kDan, kEve, kFay}) f.store->follow(kAnn, uid);
  for (const auto& uid : {kCat, kDan, kEve}) f.store->follow(kBob, uid);
  ASSERT_TRUE(f.post("/groups/statuses/friends_timeline_blacklist/add", {{"type", "shield"}, {"uid", kCat}}, ann).ok());
  ASSERT_TRUE(
      f.post("/groups/statuses/friends_timeline_blacklist/add", {{"type", "not_share"}, {"uid", kAnn}}, dan).ok());
  // This is Eve's general blacklist, held in the store, and not one of the two friends' timeline
  // lists filled above. It must hide her feeds from Ann as well.
  ASSERT_TRUE(f.store->addToBlacklist(kEve, kAnn));

  // The order mixes authors that Ann sees with ones she does not, so hidden feeds fall inside her
  // pages and at their edges.
  const std::vector<std::string> authors = {kCat, kAnn, kDan, kBob, kEve, kFay};
  std::vector<std::pair<std::string, std::string>> all;  // (author, id), newest first
  for (int round = 0; round < 3; ++round) {
    // Inserting at the front keeps the newest feed first, the order in which the timeline lists
    // them.
    for (const auto& uid : authors) all.insert(all.begin(), {uid, std::to_string(storeFeed(uid))});
    storeFeed(kBob, gid);  // kept to the group: on no friends' timeline
    all.insert(all.begin(), {kBob, std::to_string(storeFeed(kBob, gid, 1))});
  }
  // Each reader's expected list is the full list filtered by these authors. Of the 21 feeds stored
  // for friends' timelines, Ann sees four per round, 12 in all, and Bob sees five per round, 15 in
  // all.
  const struct {
    const char* reader;
    std::string token;
    std::set<std::string> sees;
  } cases[] = {
      {"Ann", ann, {kAnn, kBob, kFay}},
      {"Bob", bob, {kBob, kCat, kDan, kEve}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    std::vector<std::string> expected;
    for (const auto& [uid, id] : all)
      if (c.sees.count(uid)) expected.push_back(id);
    std::vector<std::string> listed;
    std::string cursor = "-1";
    // The limit of ten pages ends the loop if the cursor should fail to advance. "0" marks the end
    // here and must not be sent, because the server takes cursor 0 as the first page again.
    for (int page = 0; page < 10 && cursor != "0"; ++page) {
      auto reply = f.get("/groups/statuses/friends_timeline", {{"cursor", cursor}, {"count", "4"}}, c.token);
      ASSERT_TRUE(reply.ok()) << reply.body;
      const auto ids = feedIds(reply.result());
      const int64_t next = reply.result()["next_cursor"].get<int64_t>();
      // Only the last page may be short, and it holds exactly what is left. Ann gets 4, 4 and 4
      // with -1 on the third page, Bob gets 4, 4, 4 and 3. The count is checked before this page
      // is added to listed.
      EXPECT_EQ(ids.size(), next == -1 ? expected.size() - listed.size() : 4u) << "page " << page;
      listed.insert(listed.end(), ids.begin(), ids.end());
      cursor = next == -1 ? "0" : std::to_string(next);
    }
    // Comparing the joined pages finds feeds that were skipped, repeated or out of order between
    // two pages, which the size of a single page would not show.
    EXPECT_EQ(listed, expected);
  }
}

// Pins down where pages begin and end: a cursor leads to feeds older than it, since_id to feeds
// newer than it, and neither includes the feed it names.
TEST_F(FeedRoutesTest, TimelinePagesByCursorAndSinceId) {
  std::vector<int64_t> ids;  // oldest first
  // Even places are Bob's and odd ones Ann's, so all 25 appear in Ann's timeline, drawn from two
  // authors.
  for (int i = 0; i < 25; ++i) ids.push_back(storeFeed(i % 2 ? kAnn : kBob));
  // Both ends are included: idsOf(24, 5) gives the twenty newest ids and idsOf(4, 0) the remaining
  // five.
  auto idsOf = [&](int from, int to) {  // newest first, ids[from] down to ids[to]
    std::vector<std::string> out;
    for (int i = from; i >= to; --i) out.push_back(std::to_string(ids[i]));
    return out;
  };
  struct Case {
    const char* name;
    Fields query;
    std::vector<std::string> expected;
    int64_t nextCursor;
  };
  // After 20 of 25 feeds the cursor is ids[5], and the next page starts at ids[4]. Asking for
  // exactly the five left gives -1, while asking for four leaves ids[0] over and gives ids[1].
  // With the cursor at ids[10] and since_id at ids[5], the places 9 to 6 qualify, so a page of
  // three ends at 7. Without a count a page holds 20.
  const std::vector<Case> cases = {
      {"first page", {{"cursor", "-1"}, {"count", "20"}}, idsOf(24, 5), ids[5]},
      {"cursor 0 is the first page too", {{"cursor", "0"}, {"count", "20"}}, idsOf(24, 5), ids[5]},
      {"the page after", {{"cursor", std::to_string(ids[5])}, {"count", "20"}}, idsOf(4, 0), -1},
      {"exactly the rest", {{"cursor", std::to_string(ids[5])}, {"count", "5"}}, idsOf(4, 0), -1},
      {"one short of the rest", {{"cursor", std::to_string(ids[5])}, {"count", "4"}}, idsOf(4, 1), ids[1]},
      {"past the oldest", {{"cursor", std::to_string(ids[0])}, {"count", "20"}}, {}, -1},
      {"newer than since_id", {{"cursor", "-1"}, {"count", "20"}, {"since_id", std::to_string(ids[21])}},
       idsOf(24, 22), -1},
      {"since_id and cursor", {{"cursor", std::to_string(ids[10])}, {"count", "3"}, {"since_id", std::to_string(ids[5])}},
       idsOf(9, 7), ids[7]},
      {"no count", {{"cursor", "-1"}}, idsOf(24, 5), ids[5]},
  };
  for (const auto& c : cases) {
    auto reply = f.get("/groups/statuses/friends_timeline", c.query, ann);
    ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.body;
    EXPECT_EQ(feedIds(reply.result()), c.expected) << c.name;
    EXPECT_EQ(reply.result()["next_cursor"], c.nextCursor) << c.name;
  }
}

// Clients walk through "group_statuses" without asking whether it is there, so a timeline with
// nothing to show must still answer an empty array and the cursor -1, not null or a missing key.
TEST_F(FeedRoutesTest, EmptyTimelinesAnswerAnEmptyLastPage) {
  // Cat has written nothing, follows nobody and belongs to no group, so these four lists are empty
  // for her. No "uid" is sent, which makes the user lists those of the caller.
  for (const char* path : {"/groups/statuses/friends_timeline", "/groups/statuses/user_timeline",
                           "/groups/statuses/profile_timeline", "/groups/statuses/get_group_feeds_collection"}) {
    auto reply = f.get(path, {{"cursor", "-1"}, {"count", "20"}}, cat);
    ASSERT_TRUE(reply.ok()) << path << ": " << reply.body;
    EXPECT_EQ(reply.result()["group_statuses"], json::array()) << path;
    EXPECT_EQ(reply.result()["next_cursor"], -1) << path;
  }
  // The group's timeline is asked for by Ann, because Cat would be refused as a visitor instead of
  // getting an empty page.
  auto group = f.get("/groups/statuses/timeline", {{"group_id", gid}, {"cursor", "-1"}, {"count", "10"}}, ann);
  ASSERT_TRUE(group.ok()) << group.body;
  EXPECT_EQ(group.result()["group_statuses"], json::array());
}

TEST_F(FeedRoutesTest, GroupUserAndCollectionTimelinesSelectTheirFeeds) {
  // Cat's group is open to visitors, so Ann may see Cat's feed on the profile page, while the
  // groups collection leaves it out because Ann is no member.
  const std::string other = f.store->createGroup(kCat, {{"name", "Cats"}, {"cat1", 2}});
  const int64_t annPersonal = storeFeed(kAnn);
  const int64_t annInGroup = storeFeed(kAnn, gid);
  const int64_t bobInGroup = storeFeed(kBob, gid);
  const int64_t catInOther = storeFeed(kCat, other);
  // Essence marks: one kept, one taken back, one in another group.
  ASSERT_TRUE(feeds.setProps(annInGroup, {{"group_status_type", 1}}));
  ASSERT_TRUE(feeds.setProps(bobInGroup, {{"group_status_type", 0}}));
  ASSERT_TRUE(feeds.setProps(catInOther, {{"group_status_type", 1}}));
  // Takes the ids in the order expected on the page, newest first, and turns them into the text
  // that feedIds returns.
  auto ids = [](std::initializer_list<int64_t> list) {
    std::vector<std::string> out;
    for (auto id : list) out.push_back(std::to_string(id));
    return out;
  };
  struct Case {
    const char* name;
    std::string path;
    Fields query;
    std::string token;
    std::vector<std::string> expected;
  };
  // All rows share the same four feeds, so a row fails if a list takes in a feed of another group,
  // another author or another kind. The essence row expects only Ann's feed: Bob's mark is 0 and
  // Cat's marked feed lies in another group.
  const std::vector<Case> cases = {
      {"group", "/groups/statuses/timeline", {{"group_id", gid}}, bob, ids({bobInGroup, annInGroup})},
      {"group essence", "/groups/statuses/group_essence_timeline", {{"gid", gid}}, bob, ids({annInGroup})},
      {"own, all", "/groups/statuses/user_timeline", {}, ann, ids({annInGroup, annPersonal})},
      {"a user's group feeds", "/groups/statuses/user_timeline", {{"uid", kAnn}, {"status_type", "group_status"}},
       bob, ids({annInGroup})},
      {"a user's personal feeds", "/groups/statuses/user_timeline",
       {{"uid", kAnn}, {"status_type", "personal_status"}}, bob, ids({annPersonal})},
      {"profile", "/groups/statuses/profile_timeline", {{"uid", kCat}}, ann, ids({catInOther})},
      {"groups collection", "/groups/statuses/get_group_feeds_collection", {}, ann, ids({bobInGroup, annInGroup})},
  };
  for (const auto& c : cases) {
    Fields query = c.query;
    // The paging fields are added here because they are the same for all rows, and ten is more
    // than any list holds.
    query.emplace_back("cursor", "-1");
    query.emplace_back("count", "10");
    auto reply = f.get(c.path, query, c.token);
    ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.body;
    EXPECT_EQ(feedIds(reply.result()), c.expected) << c.name;
  }
  // A missing group (10016) and a status_type with an unknown value (10014) are different errors:
  // the first field is required, the second may be left out but not misspelt.
  EXPECT_EQ(f.get("/groups/statuses/timeline", {{"cursor", "-1"}}, ann).code(), "10016");
  EXPECT_EQ(f.get("/groups/statuses/user_timeline", {{"status_type", "both"}}, ann).code(), "10014");
}

// Sends faulty fields to the routes and expects an error code in place of a guess. Ann is signed
// in throughout, so no row fails for want of a token.
TEST_F(FeedRoutesTest, MalformedFieldsAnswerTheParameterErrors) {
  const std::string id = std::to_string(storeFeed(kAnn));
  struct Case {
    std::string method, path;
    Fields fields;
    std::string code;
  };
  // Three outcomes are kept apart. A required field that is not sent gives 10016; one that is sent
  // but empty, not a number, negative, zero for an id or too large for 64 bits gives 10014; a
  // well-formed id that names nothing gives 20430. An empty value thus counts as malformed and not
  // as missing.
  const std::vector<Case> cases = {
      {"GET", "/groups/statuses/show", {}, "10016"},
      {"GET", "/groups/statuses/show", {{"id", "abc"}}, "10014"},
      {"GET", "/groups/statuses/show", {{"id", ""}}, "10014"},
      {"GET", "/groups/statuses/show", {{"id", "-5"}}, "10014"},
      {"GET", "/groups/statuses/show", {{"id", "99999999999999999999999"}}, "10014"},
      {"GET", "/groups/statuses/show", {{"id", "424242"}}, "20430"},
      {"GET", "/groups/statuses/friends_timeline", {{"cursor", "x"}}, "10014"},
      {"GET", "/groups/statuses/friends_timeline", {{"count", "1e3"}}, "10014"},
      {"GET", "/groups/statuses/friends_timeline", {{"since_id", "new"}}, "10014"},
      {"GET", "/groups/statuses/friends_timeline", {{"cmt_count", "three"}}, "10014"},
      {"GET", "/groups/statuses/friends_timeline", {{"count", "99999999999999999999"}}, "10014"},
      {"GET", "/groups/statuses/friends_timeline", {{"cursor", ""}}, "10014"},
      {"GET", "/groups/statuses/friends_timeline", {{"like_count", "-"}}, "10014"},
      {"POST", "/groups/statuses/destroy", {{"id", "1; DROP TABLE feeds"}}, "10014"},
      {"POST", "/groups/comments/create", {{"id", id}}, "10016"},
      {"POST", "/groups/comments/create", {{"id", id}, {"comment", ""}}, "10014"},
      {"POST", "/groups/comments/create", {{"comment", "hi"}}, "10016"},
      {"POST", "/groups/comments/reply", {{"id", id}, {"cid", "x"}, {"comment", "hi"}}, "10014"},
      {"POST", "/groups/comments/destroy", {{"cid", "77"}}, "20430"},
      {"GET", "/groups/comments/show", {{"id", id}, {"sort", "up"}}, "10014"},
      {"POST", "/groups/like/create", {{"id", "0"}}, "10014"},
      {"GET", "/groups/like/timeline", {{"id", "424242"}}, "20430"},
  };
  for (const auto& c : cases) {
    auto reply = c.method == "GET" ? f.get(c.path, c.fields, ann) : f.post(c.path, c.fields, ann);
    EXPECT_EQ(reply.code(), c.code) << c.method << " " << c.path << " " << reply.body;
    // The HTTP status is 400 for all of these, unknown feeds included, so a client has to read the
    // code in the body to tell them apart.
    EXPECT_EQ(reply.status, 400) << c.path;
  }
  // Still serving, and the feed is untouched.
  EXPECT_TRUE(f.get("/groups/statuses/show", {{"id", id}}, ann).ok());
}

// One feed of Ann's collects a comment by Bob, Ann's reply to it and a comment by Cat. The later
// steps build on these three in that order, for paging, for the feed's own count and for the right
// to delete.
TEST_F(FeedRoutesTest, CommentsAreCreatedRepliedListedAndDeleted) {
  const std::string id = std::to_string(storeFeed(kAnn));
  auto first = f.post("/groups/comments/create", {{"id", id}, {"comment", "nice"}}, bob);
  ASSERT_TRUE(first.ok()) << first.body;
  KRFeedCommentInfo comment;
  comment.setCommentInfoByDic(first.result());
  EXPECT_EQ(comment.feedId, id);
  EXPECT_EQ(comment.userId, kBob);
  EXPECT_EQ(comment.text, "nice");
  EXPECT_TRUE(comment.crateAt);
  ASSERT_TRUE(comment.userInfo);
  EXPECT_EQ(comment.userInfo->nickName(), "Bob");

  // "cid" names the comment answered and "id" the feed, and the two have to belong together, as
  // the refusal further down shows.
  auto reply = f.post("/groups/comments/reply", {{"id", id}, {"cid", *comment.commentId}, {"comment", "thanks"}}, ann);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(reply.result()["reply_id"], *comment.commentId);
  // A reply names a comment of the same feed.
  const std::string otherFeed = std::to_string(storeFeed(kAnn));
  EXPECT_EQ(f.post("/groups/comments/reply", {{"id", otherFeed}, {"cid", *comment.commentId}, {"comment", "x"}}, ann)
                .code(),
            "20430");
  ASSERT_TRUE(f.post("/groups/comments/create", {{"id", id}, {"comment", "third"}}, cat).ok());

  // Reads the comments as the client does and keeps the page's order. A comment without text
  // becomes "?", so it shows in the comparison.
  auto texts = [](const json& page) {
    std::vector<std::string> out;
    for (const auto& c : page.at("group_comments")) {
      KRFeedCommentInfo info;
      info.setCommentInfoByDic(c);
      out.push_back(info.text.value_or("?"));
    }
    return out;
  };
  // The newest page reads oldest first; the cursor leads to earlier comments.
  auto newest = f.get("/groups/comments/show", {{"id", id}, {"cursor", "-1"}, {"count", "2"}, {"sort", "0"}}, ann);
  ASSERT_TRUE(newest.ok()) << newest.body;
  // With "sort" 0 a page of two still takes the two newest comments and only lists them oldest
  // first. Bob's "nice" is the one left over for the next page.
  EXPECT_EQ(texts(newest.result()), (std::vector<std::string>{"thanks", "third"}));
  // A listed reply carries the comment it answers, with its author, for the
  // rows' "回复 name:"; the answered one carries no further level.
  const json& listedReply = newest.result()["group_comments"][0];
  // Must stop the test when it fails, since reading a missing key of a const json with [] is
  // undefined.
  ASSERT_TRUE(listedReply.contains("reply")) << listedReply.dump();
  EXPECT_EQ(listedReply["reply"]["id"], *comment.commentId);
  EXPECT_EQ(listedReply["reply"]["user"]["id"], kBob);
  EXPECT_FALSE(newest.result()["group_comments"][1].contains("reply"));
  EXPECT_EQ(reply.result()["reply"]["text"], "nice");
  const int64_t cursor = newest.result()["next_cursor"];
  // A comment is left, so the cursor must not be the -1 that ends the list; the next request
  // passes it on unchanged.
  EXPECT_NE(cursor, -1);
  auto earlier = f.get("/groups/comments/show",
                       {{"id", id}, {"cursor", std::to_string(cursor)}, {"count", "2"}, {"sort", "0"}}, ann);
  EXPECT_EQ(texts(earlier.result()), (std::vector<std::string>{"nice"}));
  EXPECT_EQ(earlier.result()["next_cursor"], -1);
  auto newestFirst = f.get("/groups/comments/show", {{"id", id}, {"cursor", "-1"}, {"count", "5"}, {"sort", "1"}}, ann);
  // "sort" 1 turns the order within the page round. The count of five takes in all three comments
  // at once.
  EXPECT_EQ(texts(newestFirst.result()), (std::vector<std::string>{"third", "thanks", "nice"}));

  // The feed counts them and carries the newest ones when asked.
  auto withComments = feedRecord(f.get("/groups/statuses/show", {{"id", id}, {"cmt_count", "2"}}, ann).result());
  // The count covers all comments of the feed, while "cmt_count" limits only how many come along.
  // Here three are counted and two are carried, listed oldest first like a page with "sort" 0.
  EXPECT_EQ(withComments->commentCount, 3);
  ASSERT_TRUE(withComments->comments());
  ASSERT_EQ(withComments->comments()->size(), 2u);
  EXPECT_EQ((*withComments->comments())[0]->text, "thanks");
  EXPECT_EQ((*withComments->comments())[1]->text, "third");

  // Only the comment's author or the feed's author removes a comment.
  const std::string catComment = f.get("/groups/comments/show", {{"id", id}, {"count", "1"}}, ann)
                                     .result()["group_comments"][0]["id"];
  // Cat wrote neither the comment nor the feed, so she is refused. Bob may remove it as its
  // author, and Ann may then remove Cat's comment as the author of the feed.
  EXPECT_EQ(f.post("/groups/comments/destroy", {{"cid", *comment.commentId}}, cat).code(), "20433");
  EXPECT_TRUE(f.post("/groups/comments/destroy", {{"cid", *comment.commentId}}, bob).ok());
  EXPECT_TRUE(f.post("/groups/comments/destroy", {{"cid", catComment}}, ann).ok());
  // Two of the three are gone. Ann's reply stays although the comment it answered was removed.
  EXPECT_EQ(feeds.feed(std::stoll(id))->commentCount, 1);
  // The comment no longer exists, so a second removal is answered as for an unknown one, even to
  // its author.
  EXPECT_EQ(f.post("/groups/comments/destroy", {{"cid", *comment.commentId}}, bob).code(), "20430");
}

// A like is unique per user and feed, which makes both requests repeatable: liking twice keeps the
// first like's id, and unliking twice succeeds without changing anything.
TEST_F(FeedRoutesTest, LikesAreCountedOncePerUserAndListedNewestFirst) {
  const std::string id = std::to_string(storeFeed(kAnn));
  auto liked = f.post("/groups/like/create", {{"id", id}}, bob);
  ASSERT_TRUE(liked.ok()) << liked.body;
  KRFeedLikeInfo like;
  like.setLikeInfoByDic(liked.result());
  EXPECT_EQ(like.feedId, id);
  EXPECT_EQ(like.userId, kBob);
  ASSERT_TRUE(like.userInfo);
  EXPECT_EQ(like.userInfo->uid, kBob);
  // Liking again keeps the one like.
  EXPECT_EQ(f.post("/groups/like/create", {{"id", id}}, bob).result()["id"], *like.likeId);
  ASSERT_TRUE(f.post("/groups/like/create", {{"id", id}}, cat).ok());

  // Whether a feed counts as liked depends on who asks: Bob's token gives true, while Ann, who has
  // not liked it, gets false for the same feed.
  auto asBob = feedRecord(f.get("/groups/statuses/show", {{"id", id}, {"like_count", "5"}}, bob).result());
  EXPECT_EQ(asBob->likeCount, 2);
  EXPECT_TRUE(asBob->isLiked);
  ASSERT_TRUE(asBob->likes());
  // "like_count" 5 is an upper limit, so the two likes that exist are returned and nothing is made
  // up to reach five.
  EXPECT_EQ(asBob->likes()->size(), 2u);
  EXPECT_FALSE(feedRecord(f.get("/groups/statuses/show", {{"id", id}}, ann).result())->isLiked);

  auto likers = f.get("/groups/like/timeline", {{"id", id}, {"cursor", "-1"}, {"count", "1"}}, ann);
  ASSERT_TRUE(likers.ok()) << likers.body;
  ASSERT_EQ(likers.result()["likes"].size(), 1u);
  // Cat liked last and so comes first. Bob's second request kept his earlier like and did not move
  // him to the front.
  EXPECT_EQ(likers.result()["likes"][0]["uid"], kCat);
  auto rest = f.get("/groups/like/timeline",
                    {{"id", id}, {"cursor", std::to_string(int64_t(likers.result()["next_cursor"]))}, {"count", "1"}},
                    ann);
  ASSERT_EQ(rest.result()["likes"].size(), 1u);
  EXPECT_EQ(rest.result()["likes"][0]["uid"], kBob);
  EXPECT_EQ(rest.result()["next_cursor"], -1);

  // The reply names the like that was removed, so the client can drop the same entry from its own
  // list.
  EXPECT_EQ(f.post("/groups/like/destroy", {{"id", id}}, bob).result()["id"], *like.likeId);
  EXPECT_TRUE(f.post("/groups/like/destroy", {{"id", id}}, bob).ok());  // nothing left to remove
  auto after = feedRecord(f.get("/groups/statuses/show", {{"id", id}}, bob).result());
  // Only Cat's like is left, and a like that was taken back twice has lowered the count once.
  EXPECT_EQ(after->likeCount, 1);
  EXPECT_FALSE(after->isLiked);
}

// What "delete" promises the viewer: the feed's author and the group's
// managers remove the feed and anyone's comments on it; a plain member only
// their own comments.
TEST_F(FeedRoutesTest, TheShowReplyTellsWhoMayDeleteAndManagersRemoveAnyComment) {
  // Cat joins as a plain member, so she can read the feed and the test shows what membership alone
  // does not allow.
  f.store->addMember(gid, kCat);
  const int64_t annsFeed = storeFeed(kAnn, gid);
  // addComment returns the new comment's id, which the delete requests below use.
  const int64_t catsComment = feeds.addComment({0, annsFeed, kCat, "first", 0, 0});
  const int64_t annsComment = feeds.addComment({0, annsFeed, kAnn, "second", 0, 0});
  const std::string id = std::to_string(annsFeed);

  struct Viewer {
    const char* who;
    std::string token;
    bool mayDelete;
  };
  // The same feed gives a different bDelete to each viewer: true for Ann, who wrote it, and for
  // Bob, who owns the group, but false for Cat.
  for (const auto& v : std::vector<Viewer>{{"the author", ann, true}, {"the owner", bob, true}, {"a member", cat, false}}) {
    auto shown = f.get("/groups/statuses/show", {{"id", id}}, v.token);
    ASSERT_TRUE(shown.ok()) << v.who << ": " << shown.body;
    EXPECT_EQ(feedRecord(shown.result())->bDelete, v.mayDelete) << v.who;
  }
  // Checks that the rights shown are also the ones enforced: Cat may not remove Ann's comment,
  // while Bob removes Cat's although he wrote neither the feed nor the comment.
  EXPECT_EQ(f.post("/groups/comments/destroy", {{"cid", std::to_string(annsComment)}}, cat).code(), "20433");
  EXPECT_TRUE(f.post("/groups/comments/destroy", {{"cid", std::to_string(catsComment)}}, bob).ok());
  EXPECT_EQ(feeds.feed(annsFeed)->commentCount, 1);
}

TEST_F(FeedRoutesTest, FeedsAreDeletedByTheirAuthorOrTheGroupsAdministrators) {
  const int64_t annsGroupFeed = storeFeed(kAnn, gid);
  const int64_t bobsFeed = storeFeed(kBob);
  // Stored last of the three, so it has the highest id. It is deleted further down, and the last
  // check then expects a new feed to get a still higher one instead of this id again.
  const int64_t catsFeed = storeFeed(kCat);
  f.store->addMember(gid, kCat);
  // Gives the feed a comment and a like, so that deleting it has something to take along.
  feeds.addComment({0, annsGroupFeed, kBob, "hi", 0, 0});
  feeds.like(annsGroupFeed, kBob);

  // Cat is a plain member of the group; Bob owns it.
  EXPECT_EQ(f.post("/groups/statuses/destroy", {{"id", std::to_string(annsGroupFeed)}}, cat).code(), "20433");
  // Membership in a group gives Ann no say over Bob's personal feed, even though she follows him.
  EXPECT_EQ(f.post("/groups/statuses/destroy", {{"id", std::to_string(bobsFeed)}}, ann).code(), "20433");
  EXPECT_EQ(f.post("/groups/statuses/destroy", {{"id", "424242"}}, ann).code(), "20430");
  auto removed = f.post("/groups/statuses/destroy", {{"id", std::to_string(annsGroupFeed)}}, bob);
  ASSERT_TRUE(removed.ok()) << removed.body;
  // Deleting answers with the feed that was removed, read by the same record as any other feed.
  EXPECT_TRUE(feedRecord(removed.result())->bDelete);
  EXPECT_TRUE(f.post("/groups/statuses/destroy", {{"id", std::to_string(catsFeed)}}, cat).ok());

  EXPECT_EQ(f.get("/groups/statuses/show", {{"id", std::to_string(annsGroupFeed)}}, ann).code(), "20430");
  // The rows are looked up by the feed's id after the feed is gone: comments and likes must not
  // stay behind without their feed.
  EXPECT_TRUE(feeds.comments(annsGroupFeed, {}).rows.empty());
  EXPECT_TRUE(feeds.likes(annsGroupFeed, {}).rows.empty());
  EXPECT_TRUE(feeds.feed(bobsFeed));
  // A new feed never takes a deleted one's id, so cursors stay in order.
  EXPECT_GT(storeFeed(kAnn), catsFeed);
}

// Pinning and marking are rights of the group's managers alone. Writing the feed is not enough, so
// Ann is refused on a feed that is her own.
TEST_F(FeedRoutesTest, OnlyTheGroupsManagersPinUnpinAndMarkEssenceKeepingOtherProps) {
  // Bob owns the group, Cat administers it, Ann is a member, Dan is outside.
  f.store->addMember(gid, kCat, ServiceStore::kRoleAdmin);
  const std::string dan = f.signIn("10004", {{"name", "Dan"}});
  FeedStore::Feed stored;
  stored.uid = kAnn;
  stored.gid = gid;
  stored.text = "pin me";
  // The feed starts with a property that has nothing to do with the mark, so a route that replaced
  // all props instead of changing one of them would be caught.
  stored.props = {{"act_url", "http://x"}, {"group_status_type", 0}};
  const int64_t feedId = feeds.addFeed(stored);
  const std::string id = std::to_string(feedId);

  struct Caller {
    const char* who;
    std::string token;
    bool manages;
  };
  // The two without rights come first and must leave the feed as stored. Each manager then pins,
  // marks and takes both back, so the owner starts from the same state the administrator found.
  const Caller callers[] = {{"the member who wrote it", ann, false}, {"an outsider", dan, false},
                            {"the administrator", cat, true}, {"the owner", bob, true}};
  for (const auto& c : callers) {
    SCOPED_TRACE(c.who);
    auto pinned = f.post("/groups/statuses/set_top", {{"id", id}}, c.token);
    auto marked = f.post("/groups/statuses/update_group_essence", {{"gid", gid}, {"feedid", id}, {"type", "1"}},
                         c.token);
    if (!c.manages) {
      EXPECT_EQ(pinned.code(), "20703");
      EXPECT_EQ(marked.code(), "20703");
      // Ann may delete her own feed, but with "istop" the request means unpinning, which is not
      // hers to do. It has to be refused and must not fall through to a deletion, as the reads of
      // the feed just below confirm.
      EXPECT_EQ(f.post("/groups/statuses/destroy", {{"id", id}, {"istop", "1"}}, c.token).code(), "20703");
      EXPECT_FALSE(feeds.feed(feedId)->top);
      EXPECT_EQ(feeds.feed(feedId)->props, stored.props);
      continue;
    }
    ASSERT_TRUE(pinned.ok()) << pinned.body;
    EXPECT_TRUE(feedRecord(pinned.result())->isTop);
    ASSERT_TRUE(marked.ok()) << marked.body;
    // Only "group_status_type" changes from 0 to 1; "act_url" is still there.
    EXPECT_EQ(feedRecord(marked.result())->props, json({{"act_url", "http://x"}, {"group_status_type", 1}}));
    EXPECT_TRUE(feeds.feed(feedId)->top);

    // "istop" on the delete request unpins and keeps the feed.
    auto unpinned = f.post("/groups/statuses/destroy", {{"id", id}, {"istop", "1"}}, c.token);
    ASSERT_TRUE(unpinned.ok()) << unpinned.body;
    EXPECT_FALSE(feedRecord(unpinned.result())->isTop);
    // Asserted because the next line reads through the result, and because a deletion would be the
    // worst outcome of this request.
    ASSERT_TRUE(feeds.feed(feedId));
    EXPECT_FALSE(feeds.feed(feedId)->top);
    ASSERT_TRUE(f.post("/groups/statuses/update_group_essence", {{"gid", gid}, {"feedid", id}, {"type", "0"}},
                       c.token)
                    .ok());
    // Taking the mark back writes 0 and does not remove the key, so the props equal the ones first
    // stored.
    EXPECT_EQ(feeds.feed(feedId)->props, stored.props);
  }

  // The feed must be in the group named, and the mark is 0 or 1.
  const std::string other = f.store->createGroup(kCat, {{"name", "Other"}});
  // Cat owns the other group and so has the right to mark there. The refusal comes from the feed
  // not being in it.
  EXPECT_EQ(f.post("/groups/statuses/update_group_essence", {{"gid", other}, {"feedid", id}, {"type", "1"}}, cat)
                .code(),
            "20430");
  EXPECT_EQ(f.post("/groups/statuses/update_group_essence", {{"gid", gid}, {"feedid", id}, {"type", "7"}}, bob)
                .code(),
            "10014");
  // A feed outside groups has no one to pin it.
  EXPECT_EQ(f.post("/groups/statuses/set_top", {{"id", std::to_string(storeFeed(kBob))}}, bob).code(), "20703");

  // The feed's group tells each viewer their role.
  EXPECT_EQ(feedRecord(f.get("/groups/statuses/show", {{"id", id}}, bob).result())->groupInfo()->role(), 4);
  // The same feed reports role 4 to the owner, 3 to the administrator and 1 to a plain member, so
  // the group in a reply has to be filled in for the person asking.
  EXPECT_EQ(feedRecord(f.get("/groups/statuses/show", {{"id", id}}, cat).result())->groupInfo()->role(), 3);
  EXPECT_EQ(feedRecord(f.get("/groups/statuses/show", {{"id", id}}, ann).result())->groupInfo()->role(), 1);
}

// Makes the JSON that an activity keeps as its text. startsIn counts seconds from the store's
// clock: 3600 starts an hour from now, and -60 started a minute ago.
std::string activityText(int64_t startsIn) {
  return json({{"topic", "夜爬"}, {"start_time", serviceDate(ServiceStore::now() + startsIn)}}).dump();
}

// Joining stores an ordinary like, so the like count, the isLiked flag, the list of likes and the
// removal of a like serve activities without anything of their own. Only the joining itself has
// extra conditions, the kind of feed and the start time.
TEST_F(FeedRoutesTest, JoiningAnActivityBeforeItStartsMakesTheJoinerOneOfItsLikes) {
  FeedStore::Feed activity;
  activity.uid = kBob;
  activity.gid = gid;
  activity.fflag = 2;
  activity.text = activityText(3600);
  const std::string id = std::to_string(feeds.addFeed(activity));

  auto joined = f.post("/groups/like/activity/join", {{"id", id}}, ann);
  ASSERT_TRUE(joined.ok()) << joined.body;
  auto like = std::make_shared<KRFeedLikeInfo>();
  like->setLikeInfoByDic(joined.result());
  EXPECT_EQ(like->userId, kAnn);
  ASSERT_TRUE(like->userInfo);
  EXPECT_EQ(like->userInfo->nickName(), "Ann");
  // Joining again answers the same join and counts nothing twice.
  auto again = f.post("/groups/like/activity/join", {{"id", id}}, ann);
  ASSERT_TRUE(again.ok()) << again.body;
  // The same id shows that the second request found the existing join and did not replace it with
  // a new one.
  EXPECT_EQ(again.result()["id"], joined.result()["id"]);

  auto shown = feedRecord(f.get("/groups/statuses/show", {{"id", id}}, ann).result());
  EXPECT_EQ(shown->likeCount, 1);
  EXPECT_TRUE(shown->isLiked);
  // The variable is a copy of the list and not a reference, so it outlives the reply it was taken
  // from.
  auto members = f.get("/groups/like/timeline", {{"id", id}}, bob).result()["likes"];
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0]["uid"], kAnn);

  // Leaving is the like's removal.
  ASSERT_TRUE(f.post("/groups/like/destroy", {{"id", id}}, ann).ok());
  shown = feedRecord(f.get("/groups/statuses/show", {{"id", id}}, ann).result());
  EXPECT_EQ(shown->likeCount, 0);
  EXPECT_FALSE(shown->isLiked);

  struct Refused {
    const char* what;
    int64_t fflag;
    std::string text;
    std::string code;
  };
  // The meal has the same text as a valid activity, with a start an hour ahead, so only its kind 6
  // can be the reason for the refusal. The first row is the other way round, the right kind but
  // too late.
  const Refused refused[] = {{"an activity that has started", 2, activityText(-60), "20434"},
                             {"a plain feed", 0, "hello", "20431"},
                             {"a meal invitation", 6, activityText(3600), "20431"}};
  for (const auto& r : refused) {
    // Starts from the activity that could be joined and changes only kind and text, so author and
    // group cannot cause the refusal.
    FeedStore::Feed feed = activity;
    feed.fflag = r.fflag;
    feed.text = r.text;
    const int64_t other = feeds.addFeed(feed);
    EXPECT_EQ(f.post("/groups/like/activity/join", {{"id", std::to_string(other)}}, ann).code(), r.code) << r.what;
    // The code alone would not show a like stored before the refusal.
    EXPECT_EQ(feeds.feed(other)->likeCount, 0) << r.what;
  }
  // An activity without a start time stays open; an unknown one is no feed.
  activity.text = json({{"topic", "随时"}}).dump();
  EXPECT_TRUE(f.post("/groups/like/activity/join", {{"id", std::to_string(feeds.addFeed(activity))}}, ann).ok());
  EXPECT_EQ(f.post("/groups/like/activity/join", {{"id", "424242"}}, ann).code(), "20430");
}

// 32 applicants and Ann make 33, which takes two pages of 30. Telephone numbers are private: they
// appear only when Bob, the host, asks, and then only for someone he has accepted.
TEST_F(FeedRoutesTest, MealApplicantsPageNewestFirstAndShowPhonesOnlyToTheHostForAcceptedApplicants) {
  FeedStore::Feed meal;
  meal.uid = kBob;
  meal.fflag = 6;
  meal.text = json({{"topic", "火锅"}}).dump();
  const int64_t mealId = feeds.addFeed(meal);
  for (int i = 1; i <= 32; ++i) {
    const std::string uid = std::to_string(20000 + i);
    f.store->putUser(uid, {{"name", "报名" + std::to_string(i)}});
    // The number is stored with each application, for example 13900001001 for the first, so its
    // absence from a reply is due to the route and not to missing data.
    feeds.addApplicant({0, mealId, uid, 1, "带我一个", "1390000" + std::to_string(1000 + i), 0});
  }
  // Ann's row carries a 2 where the others carry a 1, which makes her the accepted applicant. She
  // also applies last and so heads the first page.
  ASSERT_TRUE(feeds.addApplicant({0, mealId, kAnn, 2, "我也去", "13800001111", 0}));
  EXPECT_FALSE(feeds.addApplicant({0, mealId, kAnn, 2, "again", "", 0})) << "one application per user";

  auto page = [&](int64_t cursor, const std::string& token) {
    auto reply = f.get("/cengfan/joinusers", {{"id", std::to_string(mealId)}, {"cursor", std::to_string(cursor)},
                                              {"count", "30"}}, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.result();
  };
  json first = page(-1, bob);
  ASSERT_EQ(first["users"].size(), 30u);
  // The cursor is sent under two spellings, and both must hold the same value, since the test goes
  // on with one of them only.
  EXPECT_EQ(first["nextCursor"], first["next_cursor"]);
  ASSERT_GT(first["nextCursor"].get<int64_t>(), 0);
  KRRubMealInfo newest;
  newest.setRubMealJoinUsersInfoByDic(first["users"][0]);
  ASSERT_TRUE(newest.userInfo);
  EXPECT_EQ(newest.userInfo->uid, kAnn);
  EXPECT_EQ(newest.applyDesc, "我也去");
  EXPECT_EQ(newest.telephone, "13800001111") << "the host sees it";
  // Applicants the host has not accepted keep their numbers.
  EXPECT_FALSE(first["users"][1].contains("telephone")) << first["users"][1];
  json rest = page(first["nextCursor"].get<int64_t>(), bob);
  // 33 applicants less the 30 on the first page leave three.
  EXPECT_EQ(rest["users"].size(), 3u);
  EXPECT_EQ(rest["nextCursor"], -1);

  // Nobody but the host reads a number, not even the applicant's own.
  for (const auto& token : {cat, ann}) {
    // Cat is a stranger to the meal, while Ann is the accepted applicant whose number Bob just
    // saw. Even she must not find it in her own entry.
    const json seen = page(-1, token);
    for (const auto& entry : seen["users"]) EXPECT_FALSE(entry.contains("telephone")) << entry;
  }

  // The list exists only for meals, so a plain feed is refused as the wrong kind, even to its
  // author.
  EXPECT_EQ(f.get("/cengfan/joinusers", {{"id", std::to_string(storeFeed(kBob))}}, bob).code(), "20431");
}

// The essence list: the group's feeds its managers marked, newest first, paged
// like the timeline and carrying the same newest comments and likes.
TEST_F(FeedRoutesTest, EssenceTimelineListsTheMarkedFeedsNewestFirstInPages) {
  // Collects the ids that must be listed, oldest first, so a page is expected from the highest
  // index down. It ends up with five: the feeds 0, 2, 4 and 6 of the loop and the one marked
  // through the route.
  std::vector<int64_t> essence;  // oldest first
  for (int i = 0; i < 7; ++i) {
    FeedStore::Feed feed;
    feed.uid = i % 2 ? kAnn : kBob;
    feed.gid = gid;
    feed.text = "feed " + std::to_string(i);
    // Every other feed is marked, one of them as text; one carries a 0 mark.
    if (i % 2 == 0) feed.props = {{"act_url", "http://x"}, {"group_status_type", i == 4 ? json("1") : json(1)}};
    if (i == 3) feed.props = {{"group_status_type", 0}};
    const int64_t id = feeds.addFeed(feed);
    if (i % 2 == 0) essence.push_back(id);
  }
  storeFeed(kBob, f.store->createGroup(kBob, {{"name", "Other"}}));  // another group's feed stays out
  // Marked through the managers' route, and props that are not JSON at all.
  const int64_t routeMarked = storeFeed(kAnn, gid);
  ASSERT_TRUE(f.post("/groups/statuses/update_group_essence",
                     {{"gid", gid}, {"feedid", std::to_string(routeMarked)}, {"type", "1"}}, bob)
                  .ok());
  // Added after the loop because this feed was stored later and is the newest, essence[4].
  essence.push_back(routeMarked);
  const int64_t broken = storeFeed(kAnn, gid);
  // The broken text is written with plain SQL, because the store's own calls take props as json
  // and could not produce it. The list has to pass over such a row instead of failing for the
  // whole group.
  f.store->with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "UPDATE feeds SET props = '{not json' WHERE id = ?");
    s.bind(1, broken);
    s.exec();
  });
  // Two comments and one like go to the newest marked feed. As the pages ask for one comment, only
  // "newest" may come along.
  feeds.addComment({0, essence.back(), kBob, "older", 0, 0});
  feeds.addComment({0, essence.back(), kAnn, "newest", 0, 0});
  feeds.like(essence.back(), kBob);

  auto page = [&](const std::string& cursor) {
    auto reply = f.get("/groups/statuses/group_essence_timeline",
                       {{"gid", gid}, {"cmt_count", "1"}, {"like_count", "1"}, {"cursor", cursor}, {"count", "3"}},
                       ann);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.ok() ? reply.result() : json::object();
  };
  const json first = page("-1");
  // Five marked feeds in pages of three: essence[4], [3] and [2] first, then [1] and [0] with the
  // cursor -1.
  EXPECT_EQ(feedIds(first), (std::vector<std::string>{std::to_string(essence[4]), std::to_string(essence[3]),
                                                       std::to_string(essence[2])}));
  ASSERT_EQ(first["next_cursor"], essence[2]);
  auto newest = feedRecord(first["group_statuses"][0]);
  ASSERT_TRUE(newest->comments());
  ASSERT_EQ(newest->comments()->size(), 1u);
  EXPECT_EQ((*newest->comments())[0]->text, "newest");
  ASSERT_TRUE(newest->likes());
  EXPECT_EQ(newest->likes()->size(), 1u);
  // essence[2] is the feed whose mark was stored as the text "1". It counts as marked, and its
  // props come back as stored, still as text.
  EXPECT_EQ(feedRecord(first["group_statuses"][2])->props, json({{"act_url", "http://x"}, {"group_status_type", "1"}}));
  const json rest = page(std::to_string(first["next_cursor"].get<int64_t>()));
  EXPECT_EQ(feedIds(rest), (std::vector<std::string>{std::to_string(essence[1]), std::to_string(essence[0])}));
  EXPECT_EQ(rest["next_cursor"], -1);

  // Unmarking takes a feed out of the list.
  ASSERT_TRUE(f.post("/groups/statuses/update_group_essence",
                     {{"gid", gid}, {"feedid", std::to_string(routeMarked)}, {"type", "0"}}, bob)
                  .ok());
  // With the newest feed unmarked, essence[3], feed 6 of the loop, moves to the head of the list.
  EXPECT_EQ(feedIds(page("-1")).front(), std::to_string(essence[3]));
}

// Both lists of a group answer alike to who may read them and to bad input.
TEST_F(FeedRoutesTest, GroupListsRefuseVisitorsOfPrivateGroupsUnknownGroupsAndBadCursors) {
  const std::string open = f.store->createGroup(kBob, {{"name", "Open"}, {"cat1", 2}});
  storeFeed(kBob, gid);
  storeFeed(kBob, open);
  struct Case {
    const char* name;
    std::string group;
    Fields extra;
    std::string token;
    std::string code;  // "" for a page
  };
  // A closed group refuses a visitor with 20710, while an unknown and an empty group id both give
  // 20704. Publishing answers 20430 for an unknown group, so the codes of the two kinds of route
  // are not interchangeable.
  const std::vector<Case> cases = {
      {"a member of the private group", gid, {}, ann, ""},
      {"a visitor of the private group", gid, {}, cat, "20710"},
      {"a visitor of a public group", open, {}, cat, ""},
      {"an unknown group", "424242", {}, ann, "20704"},
      {"an empty group id", "", {}, ann, "20704"},
      {"a cursor that is no number", gid, {{"cursor", "next"}}, ann, "10014"},
      {"a count that is no number", gid, {{"count", "ten"}}, ann, "10014"},
      {"not signed in", gid, {}, "", "21301"},
  };
  // The two routes name the group by different fields, "group_id" and "gid". Keeping path and
  // field together lets one table of cases serve both.
  const std::pair<std::string, std::string> lists[] = {{"/groups/statuses/timeline", "group_id"},
                                                       {"/groups/statuses/group_essence_timeline", "gid"}};
  for (const auto& [path, key] : lists) {
    for (const auto& c : cases) {
      Fields query = {{key, c.group}};
      for (const auto& field : c.extra) query.push_back(field);
      auto reply = f.get(path, query, c.token);
      if (c.code.empty()) {
        EXPECT_TRUE(reply.ok()) << path << ", " << c.name << ": " << reply.body;
      } else {
        EXPECT_EQ(reply.code(), c.code) << path << ", " << c.name << ": " << reply.body;
      }
    }
    // Leaving the field out is a missing parameter (10016), unlike the empty id in the table,
    // which is looked up and not found.
    EXPECT_EQ(f.get(path, {}, ann).code(), "10016") << path << " without a group";
  }
}

// "feature" picks the kind of feed a group timeline lists; every feed says its
// kind and carries its stored props.
TEST_F(FeedRoutesTest, TimelineFeatureSelectsAKindAndFeedsCarryTheirKindAndProps) {
  FeedStore::Feed activity;
  activity.uid = kBob;
  activity.gid = gid;
  activity.fflag = 2;
  activity.text = activityText(3600);
  // The essence mark is used here only as a stored property that has to come back unchanged.
  activity.props = {{"group_status_type", 1}};
  const int64_t activityId = feeds.addFeed(activity);
  const int64_t plain = storeFeed(kAnn, gid);
  // Asks for one kind of feed; "0" sets no limit, so it returns both feeds and not just the plain
  // one, whose kind is 0 too.
  auto list = [&](const char* feature) {
    auto reply = f.get("/groups/statuses/timeline", {{"group_id", gid}, {"feature", feature}}, ann);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.ok() ? reply.result() : json::object();
  };
  const json all = list("0");
  EXPECT_EQ(feedIds(all), (std::vector<std::string>{std::to_string(plain), std::to_string(activityId)}));
  EXPECT_EQ(all["group_statuses"][0]["feature"], 0);
  // A feed without props leaves the key out of its reply, so a client has to check for it before
  // reading.
  EXPECT_FALSE(all["group_statuses"][0].contains("props")) << "none stored";
  EXPECT_EQ(all["group_statuses"][1]["feature"], 2);
  EXPECT_EQ(all["group_statuses"][1]["props"], activity.props);
  EXPECT_EQ(feedRecord(all["group_statuses"][1])->props, activity.props);
  EXPECT_EQ(feedIds(list("2")), (std::vector<std::string>{std::to_string(activityId)}));
  // A kind that no feed of the group has gives an empty page and no error. Only a value that
  // cannot be a kind, such as -1, is refused.
  EXPECT_TRUE(feedIds(list("6")).empty());
  EXPECT_EQ(f.get("/groups/statuses/timeline", {{"group_id", gid}, {"feature", "-1"}}, ann).code(), "10014");
}

// Posting into a group follows its writing levels: feeds from "STATUS_W_ROLE",
// activities from that and "ACTIVITY_W_ROLE"; a missing or 0 level is 1.
TEST_F(FeedRoutesTest, GroupWritingLevelsDecideWhoPostsFeedsAndActivities) {
  const std::string dan = f.signIn("10004", {{"name", "Dan"}});
  const std::string eve = f.signIn("10005", {{"name", "Eve"}});
  // With Cat as administrator and Dan as VIP, the group has a person at each of the levels 1 to 4,
  // and Eve outside it.
  f.store->addMember(gid, kCat, ServiceStore::kRoleAdmin);
  f.store->addMember(gid, "10004", ServiceStore::kRoleVip);
  // Bob owns the group; Ann is a member, Dan a VIP, Cat an administrator; Eve is outside.
  struct Case {
    const char* name;
    json settings;  // null: the group keeps none
    std::string token;
    bool feed, activity;
  };
  // A person may post when his role reaches the level: a member has 1, a VIP 2, an administrator 3
  // and the owner 4. An activity needs both levels, so "STATUS_W_ROLE" 3 alone stops Ann from
  // posting either, while "ACTIVITY_W_ROLE" 3 alone still lets her post feeds. A level stored as
  // the text "3" works like the number, and -1 shuts out even the owner.
  const std::vector<Case> cases = {
      {"a member, no settings", nullptr, ann, true, true},
      {"a member, levels 0", {{"STATUS_W_ROLE", 0}, {"ACTIVITY_W_ROLE", 0}}, ann, true, true},
      {"a member below the feed level", {{"STATUS_W_ROLE", 3}}, ann, false, false},
      {"an administrator at the feed level", {{"STATUS_W_ROLE", 3}}, cat, true, true},
      {"a VIP at level 2", {{"STATUS_W_ROLE", 2}, {"ACTIVITY_W_ROLE", 2}}, dan, true, true},
      {"a member below the activity level only", {{"ACTIVITY_W_ROLE", 3}}, ann, true, false},
      {"an administrator below the owner's activity level", {{"ACTIVITY_W_ROLE", 4}}, cat, true, false},
      {"the owner at level 4", {{"STATUS_W_ROLE", 4}, {"ACTIVITY_W_ROLE", 4}}, bob, true, true},
      {"a level kept as text", {{"STATUS_W_ROLE", "3"}}, ann, false, false},
      {"a negative level admits nobody", {{"STATUS_W_ROLE", -1}}, bob, false, false},
      {"someone outside, no settings", nullptr, eve, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes the settings anew for each row, with empty text for none, so no level is left over
    // from the row before.
    f.store->updateGroup(gid, {{"settings", c.settings.is_null() ? std::string() : c.settings.dump()}});
    // The store grows from row to row, so the check below compares with the count before the two
    // posts.
    const size_t before = feeds.groupTimeline(gid, {}).rows.size();
    auto feed = f.post("/groups/statuses/update", {{"group_id", gid}, {"text", c.name}}, c.token);
    auto activity = f.post("/groups/statuses/update/activity",
                           {{"group_id", gid}, {"topic", c.name}, {"description", "d"}}, c.token);
    EXPECT_EQ(feed.ok(), c.feed) << feed.body;
    EXPECT_EQ(activity.ok(), c.activity) << activity.body;
    if (!c.feed) EXPECT_EQ(feed.code(), "20432") << feed.body;
    if (!c.activity) EXPECT_EQ(activity.code(), "20432") << activity.body;
    // The flags count as 0 or 1, so the sum is the number of posts that were allowed: a member
    // below the activity level adds one row, the owner two.
    EXPECT_EQ(feeds.groupTimeline(gid, {}).rows.size(), before + size_t(c.feed) + size_t(c.activity))
        << "a refused post stores nothing";
  }
  (void)dan;
}

// Covers an activity from its making through joining to later changes. The feed made here is used
// to the end of the test, so the join by Bob and the counts depend on the order of the steps.
TEST_F(FeedRoutesTest, AnActivityIsPostedAsAnActivityFeedThatMembersJoin) {
  const std::string start = serviceDate(ServiceStore::now() + 7200);
  // The group is given as "gid" here and as "group_id" in the requests below; the route takes
  // either.
  auto made = f.post("/groups/statuses/update/activity",
                     {{"gid", gid}, {"topic", "夜爬"}, {"description", "带头灯"}, {"start_time", start},
                      {"address", "香山"}, {"latitude", "39.99"}, {"longitude", "116.19"}},
                     ann);
  ASSERT_TRUE(made.ok()) << made.body;
  auto feed = feedRecord(made.result());
  EXPECT_EQ(feed->fflag, 2);
  EXPECT_EQ(feed->groupId, gid);
  KRActivityInfo activity;
  activity.setActivityByString(feed->text.value_or(""));
  EXPECT_EQ(activity.topic, "夜爬");
  EXPECT_EQ(activity.text, "带头灯");
  ASSERT_TRUE(activity.startTime);
  // The clock is read twice, and the date has been turned into text and back in between, so two
  // seconds of difference are allowed.
  EXPECT_NEAR(activity.startTime->seconds, double(ServiceStore::now() + 7200), 2);
  // Bob's join is counted again after the changes, to show that editing the activity does not drop
  // it.
  EXPECT_TRUE(f.post("/groups/like/activity/join", {{"id", *feed->feedId}}, bob).ok());

  struct Case {
    const char* name;
    Fields fields;
    std::string code;
  };
  // When "id" is given, the request changes an existing activity, and that feed decides the
  // answer. The unknown group 424242 gives 20430 for a new activity, but 20431 together with the
  // id of an activity that lies in another group. An unknown id gives 20430 even though the group
  // is right.
  const std::vector<Case> cases = {
      {"no group", {{"topic", "t"}}, "10016"},
      {"an unknown group", {{"group_id", "424242"}, {"topic", "t"}}, "20430"},
      {"no topic", {{"group_id", gid}}, "10016"},
      {"an empty topic", {{"group_id", gid}, {"topic", ""}}, "10014"},
      {"a start that is no date", {{"group_id", gid}, {"topic", "t"}, {"start_time", "tomorrow"}}, "10014"},
      {"changing a feed that is no activity", {{"group_id", gid}, {"topic", "t"}, {"id", std::to_string(storeFeed(kAnn, gid))}},
       "20431"},
      {"changing another group's activity", {{"group_id", "424242"}, {"topic", "t"}, {"id", *feed->feedId}}, "20431"},
      {"changing an unknown activity", {{"group_id", gid}, {"topic", "t"}, {"id", "424242"}}, "20430"},
      {"someone else's picture", {{"group_id", gid}, {"topic", "t"}, {"pic_id", "1-1-x"}}, "20406"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.post("/groups/statuses/update/activity", c.fields, ann).code(), c.code) << c.name;
  }
  // Counts feeds of kind 2 only, so the plain feed stored for one of the rows does not disturb the
  // result.
  EXPECT_EQ(feeds.groupTimeline(gid, {}, 2).rows.size(), 1u) << "nothing refused is stored";

  // A change keeps the activity, its joiners and its pictures; the author and
  // the group's managers make it, another member does not.
  auto upload = f.upload("/groups/statuses/upload/pic", "pic", pngOfSize(8, 8), {{"group_id", gid}}, ann);
  ASSERT_TRUE(upload.ok()) << upload.body;
  const std::string pic = upload.result()["pic_id"];
  ASSERT_TRUE(f.post("/groups/statuses/update/activity",
                     {{"group_id", gid}, {"id", *feed->feedId}, {"topic", "夜爬改期"}, {"pic_id", pic}}, ann)
                  .ok());
  // Cat joins the group first, so her refusal is about changing someone else's activity and not
  // about being outside.
  f.store->addMember(gid, kCat);
  EXPECT_EQ(f.post("/groups/statuses/update/activity",
                   {{"group_id", gid}, {"id", *feed->feedId}, {"topic", "not mine"}}, cat)
                .code(),
            "20703");
  // Bob sends the picture id again, and it is accepted although Ann uploaded the picture, because
  // the activity already carries it.
  auto changed = f.post("/groups/statuses/update/activity",
                        {{"group_id", gid}, {"id", *feed->feedId}, {"topic", "夜爬（群主改）"}, {"pic_id", pic}}, bob);
  ASSERT_TRUE(changed.ok()) << changed.body;
  auto record = feedRecord(changed.result());
  EXPECT_EQ(record->feedId, feed->feedId);
  EXPECT_EQ(record->userId, kAnn) << "still Ann's activity";
  EXPECT_EQ(record->likeCount, 1) << "Bob's join stays";
  // One entry and not two: the pictures sent with a change take the place of the earlier ones and
  // are not added to them.
  EXPECT_EQ(record->picIds, (std::vector<std::string>{pic}));
  KRActivityInfo now;
  now.setActivityByString(record->text.value_or(""));
  EXPECT_EQ(now.topic, "夜爬（群主改）");
  // Neither change named a start time, so the one set at the beginning is gone. A client that
  // edits an activity has to send all its values again.
  EXPECT_FALSE(now.startTime) << "the change says the whole activity";
  EXPECT_EQ(feeds.groupTimeline(gid, {}, 2).rows.size(), 1u);
}

// Runs the seeding of demo data against a store of its own and needs no routes. The data mixes
// valid entries with ones lacking an author or naming a wrong comment, which must be dropped or
// repaired without stopping the rest.
TEST(SeedFeedsTest, DemoFeedsCarryPicturesCommentsAndLikes) {
  test::RouteTestFixture f;
  f.store->putUser(kAnn, {{"name", "Ann"}});
  f.store->putUser(kBob, {{"name", "Bob"}});
  const std::string gid = f.store->createGroup(kAnn, {{"name", "Demo"}});
  const std::string png = pngOfSize(4, 3);
  // Inner lists use json::array because a braced list made up of pairs that begin with text would
  // otherwise be read as an object. Pictures are given as base64 text, "replyTo" counts within the
  // entry's own comments, and "startsInHours" is relative to the moment of seeding.
  json demo = json::array({
      {{"uid", kAnn}, {"text", "first"}, {"pictures", json::array({base::base64::encode(base::ByteView(
                                                           reinterpret_cast<const uint8_t*>(png.data()), png.size()))})},
       {"comments", json::array({{{"uid", kBob}, {"text", "nice"}}})}, {"likes", json::array({kBob, kAnn})}},
      {{"uid", kBob}, {"text", "in the group"}, {"group", gid}, {"fflag", 2}, {"props", {{"act_url", "http://x"}}}},
      {{"text", "no author"}},
      {{"uid", kBob}, {"key", "meal"}, {"fflag", 6}, {"top", true},
       {"comments", json::array({{{"uid", kAnn}, {"text", "q"}}, {{"uid", kBob}, {"text", "a"}, {"replyTo", 0}},
                                 {{"uid", kAnn}, {"text", "stray"}, {"replyTo", 9}}})},
       {"applicants", json::array({{{"uid", kAnn}, {"msg", "me"}, {"enrolltype", 2}}, {{"msg", "nobody"}}})}},
      {{"uid", kBob}, {"key", "walk"}, {"group", gid}, {"fflag", 2},
       {"activity", {{"topic", "walk"}, {"startsInHours", 48}}}},
  });
  // Returns the feed ids by "key", and only for entries that have one: "meal" and "walk".
  const auto keys = seedFeeds(*f.store, demo);

  FeedStore feeds(*f.store);
  auto annsFeeds = feeds.userTimeline(kAnn, {}).rows;
  ASSERT_EQ(annsFeeds.size(), 1u);
  EXPECT_EQ(annsFeeds[0].text, "first");
  ASSERT_EQ(annsFeeds[0].pictures.size(), 1u);
  // A picture's id begins with its width and height, so this 4 by 3 picture starts with "4-3-".
  EXPECT_TRUE(annsFeeds[0].pictures[0].starts_with("4-3-"));
  auto file = feeds.pictureFile(annsFeeds[0].pictures[0]);
  ASSERT_TRUE(file);
  auto bytes = f.store->fileBytes(*file);
  ASSERT_TRUE(bytes);
  // The stored file is the decoded PNG, byte for byte, and not its base64 text.
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), png);
  EXPECT_EQ(annsFeeds[0].commentCount, 1);
  EXPECT_EQ(annsFeeds[0].likeCount, 2);
  auto groupFeeds = feeds.groupTimeline(gid, {}).rows;
  ASSERT_EQ(groupFeeds.size(), 2u);  // newest first: the keyed activity, then this one
  EXPECT_EQ(groupFeeds[1].uid, kBob);
  EXPECT_EQ(groupFeeds[1].fflag, 2);
  EXPECT_EQ(groupFeeds[1].props, json({{"act_url", "http://x"}}));
  EXPECT_EQ(annsFeeds[0].fflag, 0);
  EXPECT_TRUE(annsFeeds[0].props.is_null());
  // The last entry is the newest.
  EXPECT_GT(groupFeeds[1].id, annsFeeds[0].id);

  // Keyed entries, replies by index, applicants, pins and activities that
  // start after the world was made.
  ASSERT_EQ(keys.size(), 2u);
  // at() throws when the key is missing, which fails the test at once, whereas [] could quietly
  // yield an id of 0.
  auto meal = feeds.feed(keys.at("meal"));
  ASSERT_TRUE(meal);
  EXPECT_TRUE(meal->top);
  auto comments = feeds.comments(meal->id, {}).rows;  // newest first
  ASSERT_EQ(comments.size(), 3u);
  // Newest first, the list reads "stray", "a", "q". The reply "a" named index 0, which is "q", and
  // seeding has turned that index into the stored id of that comment.
  EXPECT_EQ(comments[1].replyTo, comments[2].id);
  EXPECT_EQ(comments[0].replyTo, 0) << "an index past the earlier comments names none";
  auto applicants = feeds.applicants(meal->id, {}).rows;
  // The second applicant has no user and is left out.
  ASSERT_EQ(applicants.size(), 1u);
  EXPECT_EQ(applicants[0].uid, kAnn);
  EXPECT_EQ(applicants[0].enrollType, 2);
  auto walk = feeds.feed(keys.at("walk"));
  ASSERT_TRUE(walk);
  KRActivityInfo activity;
  activity.setActivityByString(walk->text);
  EXPECT_EQ(activity.topic, "walk");
  ASSERT_TRUE(activity.startTime);
  // 48 hours are 172800 seconds from now; five seconds are allowed for the time between seeding
  // and this check.
  EXPECT_NEAR(activity.startTime->seconds, double(ServiceStore::now() + 48 * 3600), 5);
}


// A user's created and joined activities: only activities, only from groups
// the caller may read, newest first in pages.
TEST_F(FeedRoutesTest, ActivityListsOfAUserHoldOnlyActivitiesOfGroupsTheCallerMayRead) {
  // Both groups belong to Bob and have Ann as a member. Cat is in neither, so what she sees
  // differs only by the open group.
  const std::string open = f.store->createGroup(kBob, {{"name", "Open"}, {"cat1", 2}});
  f.store->addMember(open, kAnn);
  // Stores an activity in the given group. The four made below, one per person and group, allow
  // author and readability to be checked independently.
  auto activityIn = [&](const std::string& uid, const std::string& group) {
    FeedStore::Feed activity;
    activity.uid = uid;
    activity.gid = group;
    activity.fflag = 2;
    activity.text = activityText(3600);
    return feeds.addFeed(activity);
  };
  const int64_t bobsPrivate = activityIn(kBob, gid);
  const int64_t bobsOpen = activityIn(kBob, open);
  const int64_t annsPrivate = activityIn(kAnn, gid);
  const int64_t annsOpen = activityIn(kAnn, open);
  storeFeed(kBob, open);  // a plain feed is no activity
  FeedStore::Feed meal;
  meal.uid = kBob;
  meal.gid = open;
  meal.fflag = 6;
  meal.text = "{}";
  // Ann likes the meal too, so the list of joined activities must look at the kind of the feed and
  // cannot go by her likes alone.
  feeds.like(feeds.addFeed(meal), kAnn);  // nor is a meal
  for (int64_t id : {bobsPrivate, bobsOpen}) feeds.like(id, kAnn);
  // Reposting Bob's activity into a group makes Ann no host of it.
  ASSERT_TRUE(f.post("/groups/statuses/repost", {{"gid", open}, {"id", std::to_string(bobsOpen)}}, ann).ok());

  auto ids = [](std::initializer_list<int64_t> list) {
    std::vector<std::string> out;
    for (int64_t id : list) out.push_back(std::to_string(id));
    return out;
  };
  struct Case {
    const char* what;
    std::string path;
    std::string uid;
    std::string token;
    std::vector<std::string> expected;
  };
  // An outsider gets a shorter list and no error: Cat sees Bob's activity in the open group, while
  // the one in the closed group is left out without notice.
  const std::vector<Case> cases = {
      {"Bob's created, seen by a member", "/groups/statuses/activity/user_create", kBob, ann, ids({bobsOpen, bobsPrivate})},
      {"Bob's created, seen by an outsider", "/groups/statuses/activity/user_create", kBob, cat, ids({bobsOpen})},
      {"Ann's created, seen by herself", "/groups/statuses/activity/user_create", kAnn, ann, ids({annsOpen, annsPrivate})},
      {"Ann's joined, seen by herself", "/groups/statuses/activity/user_join", kAnn, ann, ids({bobsOpen, bobsPrivate})},
      {"Ann's joined, seen by an outsider", "/groups/statuses/activity/user_join", kAnn, cat, ids({bobsOpen})},
      {"Cat joined nothing", "/groups/statuses/activity/user_join", kCat, ann, {}},
  };
  for (const auto& c : cases) {
    auto reply = f.get(c.path, {{"uid", c.uid}, {"cursor", "-1"}, {"count", "10"}}, c.token);
    ASSERT_TRUE(reply.ok()) << c.what << ": " << reply.body;
    EXPECT_EQ(feedIds(reply.result()), c.expected) << c.what;
    EXPECT_EQ(reply.result()["next_cursor"], -1) << c.what;
  }

  // Paged: one at a time, the cursor leads to the older one.
  auto first = f.get("/groups/statuses/activity/user_create", {{"uid", kAnn}, {"count", "1"}}, ann);
  ASSERT_TRUE(first.ok()) << first.body;
  EXPECT_EQ(feedIds(first.result()), ids({annsOpen}));
  // A page of one ends at Ann's newer activity, and its id leads on to the older one.
  ASSERT_EQ(first.result()["next_cursor"], annsOpen);
  auto rest = f.get("/groups/statuses/activity/user_create",
                    {{"uid", kAnn}, {"count", "1"}, {"cursor", std::to_string(annsOpen)}}, ann);
  EXPECT_EQ(feedIds(rest.result()), ids({annsPrivate}));
  EXPECT_EQ(f.get("/groups/statuses/activity/user_join", {{"uid", kAnn}, {"cursor", "next"}}, ann).code(), "10014");
  // No token is passed, so the request counts as not signed in and is refused, even though the
  // open group's activities can be read by outsiders.
  EXPECT_EQ(f.get("/groups/statuses/activity/user_join", {{"uid", kAnn}}).code(), "21301");
}

// The caller's meal invitations, and calling one off: only by its host, who
// may give a reason that stays with the meal.
TEST_F(FeedRoutesTest, MyMealsListTheHostsOpenMealsAndOnlyTheHostCancelsOneKeepingTheReason) {
  // Stores a meal of kind 6 with one property, "enroll", which later shows whether calling a meal
  // off leaves the other props alone.
  auto mealOf = [&](const std::string& uid) {
    FeedStore::Feed meal;
    meal.uid = uid;
    meal.fflag = 6;
    meal.text = json({{"topic", "火锅"}}).dump();
    meal.props = {{"enroll", 1}};
    return feeds.addFeed(meal);
  };
  const int64_t oldest = mealOf(kBob), middle = mealOf(kBob), newest = mealOf(kBob);
  mealOf(kAnn);
  storeFeed(kBob);  // a plain feed is no meal
  // Nor is a repost of one a meal of its own.
  ASSERT_TRUE(f.post("/groups/statuses/repost", {{"gid", "0"}, {"id", std::to_string(oldest)}}, bob).ok());

  auto page = [&](const std::string& cursor) {
    auto reply = f.get("/cengfan/mycengfan", {{"cursor", cursor}, {"count", "2"}}, bob);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.ok() ? reply.result() : json::object();
  };
  // This list sits under the key "CengfanActivity" and not "group_statuses", so feedIds cannot
  // read it, though its entries are ordinary feeds.
  auto mealIds = [](const json& page) {
    std::vector<int64_t> out;
    for (const auto& m : page.at("CengfanActivity")) out.push_back(std::stoll(feedRecord(m)->feedId.value_or("0")));
    return out;
  };
  json first = page("-1");
  // Three meals in pages of two. Ann's meal, Bob's plain feed and his repost are all missing, so
  // the list goes by host and kind and leaves out copies.
  EXPECT_EQ(mealIds(first), (std::vector<int64_t>{newest, middle}));
  ASSERT_EQ(first["nextCursor"], middle);
  KRRubMealInfo meal;
  meal.setRubMealInfoByText(feedRecord(first["CengfanActivity"][0])->text.value_or(""));
  EXPECT_EQ(meal.topic, "火锅");
  json rest = page(std::to_string(middle));
  EXPECT_EQ(mealIds(rest), (std::vector<int64_t>{oldest}));
  EXPECT_EQ(rest["nextCursor"], -1);

  struct Case {
    const char* what;
    Fields fields;
    std::string token;
    std::string code;
  };
  // Each row is refused for a different reason: not the host, not a meal, no such feed, a
  // malformed id, a reason of 300 characters, no token. The rows aimed at newest would change its
  // props if the check came after the write.
  const std::vector<Case> refused = {
      {"someone else's meal", {{"id", std::to_string(newest)}, {"msg", "不去了"}}, ann, "20433"},
      {"a plain feed", {{"id", std::to_string(storeFeed(kBob))}}, bob, "20431"},
      {"an unknown feed", {{"id", "424242"}}, bob, "20430"},
      {"an id that is no number", {{"id", "first"}}, bob, "10014"},
      {"a reason far too long", {{"id", std::to_string(newest)}, {"msg", std::string(300, 'x')}}, bob, "10014"},
      {"not signed in", {{"id", std::to_string(newest)}}, "", "21301"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(f.post("/cengfan/cancel", c.fields, c.token).code(), c.code) << c.what;
    // Looks at the same meal after each row, so the row that changed it would be named.
    EXPECT_EQ(feeds.feed(newest)->props, json({{"enroll", 1}})) << c.what;
  }

  auto cancelled = f.post("/cengfan/cancel", {{"id", std::to_string(newest)}, {"msg", "临时加班"}}, bob);
  ASSERT_TRUE(cancelled.ok()) << cancelled.body;
  const json props = feedRecord(cancelled.result())->props;
  EXPECT_EQ(props.value("cancel_msg", ""), "临时加班");
  // The reason is added beside "enroll" and does not replace the props as a whole.
  EXPECT_EQ(props.value("enroll", 0), 1) << "other props stay";
  // Kept and shown with its reason, but gone from the host's list.
  auto shown = f.get("/groups/statuses/show", {{"id", std::to_string(newest)}}, ann);
  ASSERT_TRUE(shown.ok()) << shown.body;
  EXPECT_EQ(feedRecord(shown.result())->props.value("cancel_msg", ""), "临时加班");
  EXPECT_EQ(mealIds(page("-1")), (std::vector<int64_t>{middle, oldest}));
  // Without a reason the meal is called off all the same.
  ASSERT_TRUE(f.post("/cengfan/cancel", {{"id", std::to_string(oldest)}}, bob).ok());
  // The oldest meal was called off without a reason and is gone as well, so the list cannot depend
  // on a reason being present.
  EXPECT_EQ(mealIds(page("-1")), (std::vector<int64_t>{middle}));
}

// Reposting: into the friend circle ("gid" "0") or a group the caller may
// post in; the copy tells friends' timelines as a new feed does.
TEST_F(FriendsTimelineEventTest, RepostCopiesAReadableFeedToTheCircleOrAGroupAndTellsFriends) {
  f.store->follow(kCat, kAnn);  // Cat reads Ann's circle
  const std::string open = f.store->createGroup(kCat, {{"name", "Open"}, {"cat1", 2}});
  const int64_t bobsCircle = storeFeed(kBob);
  const int64_t bobsPrivate = storeFeed(kBob, gid);
  const int64_t annsPrivate = storeFeed(kAnn, gid);
  const int64_t catsOpen = storeFeed(kCat, open);
  // Anyone may read this group, but posting needs level 3, and Ann is only a plain member. That
  // separates her refusal from the one for a person outside the group.
  const std::string other = f.store->createGroup(kCat, {{"name", "Writers"}, {"cat1", 2}});
  f.store->updateGroup(other, {{"settings", json({{"STATUS_W_ROLE", 3}}).dump()}});
  f.store->addMember(other, kAnn);
  takeEvents();

  // Counts all rows of the table, whoever wrote them, so a copy stored under a wrong author or in
  // a wrong group would be noticed too.
  auto countFeeds = [&] {
    return f.store->with([](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM feeds").getInt64(); });
  };
  struct Case {
    const char* what;
    Fields fields;
    std::string token;
    std::string code;  // "" when stored
  };
  // "gid" has to stay first and "id" second in each row that is to be stored, because the checks
  // below pick them by position. A feed of a closed group may leave it only through its own
  // author; another member may repost it within that group but gets 20710 when he sends it to the
  // circle.
  const std::vector<Case> cases = {
      {"a friend's feed to the circle", {{"gid", "0"}, {"id", std::to_string(bobsCircle)}, {"text", "看这个"}}, ann, ""},
      {"an open group's feed into a group", {{"gid", gid}, {"id", std::to_string(catsOpen)}}, ann, ""},
      {"one's own closed-group feed to the circle", {{"gid", "0"}, {"id", std::to_string(annsPrivate)}}, ann, ""},
      {"a closed group's feed within its group", {{"gid", gid}, {"id", std::to_string(bobsPrivate)}}, ann, ""},
      {"someone else's closed-group feed out of it", {{"gid", "0"}, {"id", std::to_string(bobsPrivate)}}, ann, "20710"},
      {"a closed group's feed by an outsider", {{"gid", "0"}, {"id", std::to_string(bobsPrivate)}}, cat, "20710"},
      {"into a group one is not in", {{"gid", gid}, {"id", std::to_string(catsOpen)}}, cat, "20432"},
      {"into a group above one's writing level", {{"gid", other}, {"id", std::to_string(catsOpen)}}, ann, "20432"},
      {"into an unknown group", {{"gid", "999999"}, {"id", std::to_string(catsOpen)}}, ann, "20430"},
      {"an unknown feed", {{"gid", "0"}, {"id", "424242"}}, ann, "20430"},
      {"a group id that is no number", {{"gid", "0 OR 1=1"}, {"id", std::to_string(bobsCircle)}}, ann, "10014"},
      {"an empty group id", {{"gid", ""}, {"id", std::to_string(bobsCircle)}}, ann, "10014"},
      {"a negative group id", {{"gid", "-1"}, {"id", std::to_string(bobsCircle)}}, ann, "10014"},
      {"a feed id that is no number", {{"gid", "0"}, {"id", "12abc"}}, ann, "10014"},
      {"a feed id of zero", {{"gid", "0"}, {"id", "0"}}, ann, "10014"},
      {"not signed in", {{"gid", "0"}, {"id", std::to_string(bobsCircle)}}, "", "21301"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = countFeeds();
    auto reply = f.post("/groups/statuses/repost", c.fields, c.token);
    if (!c.code.empty()) {
      EXPECT_EQ(reply.code(), c.code) << reply.body;
      EXPECT_EQ(countFeeds(), before) << "nothing stored";
      EXPECT_TRUE(takeEvents().empty());
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.body;
    // Exactly one row more: the words Ann adds are stored as a comment and not as a feed of their
    // own.
    EXPECT_EQ(countFeeds(), before + 1);
    auto copy = feedRecord(reply.result());
    EXPECT_EQ(copy->userId, kAnn);
    const std::string target = c.fields[0].second;
    // For the circle, "0" is only the name of the target in the request. The copy itself belongs
    // to no group.
    EXPECT_EQ(copy->groupId.value_or(""), target == "0" ? "" : target);
    const int64_t originalId = std::stoll(c.fields[1].second);
    // The copy takes the original's text. In the first row Ann's own words must not appear here,
    // as they become a comment.
    EXPECT_EQ(copy->text, feeds.feed(originalId)->text);
    // Keeps the id of the original as text, the same form in which the request named it.
    EXPECT_EQ(copy->props["repost_of"]["id"], c.fields[1].second);
    // Only the circle copy reaches Cat, who reads Ann's friends' timeline.
    auto events = takeEvents();
    if (target == "0") {
      // Cat is the only one who follows Ann, so a single event is expected. It is asserted because
      // the next lines read the first element.
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].to, kCat);
      EXPECT_EQ(events[0].content["body"]["type"], "friends_timeline_unread_event");
    } else {
      // A copy posted into a group behaves as kept in it, so Ann's follower is not told.
      EXPECT_TRUE(events.empty());
    }
  }
  // The words given are the copy's first comment, as Cat's circle shows it.
  auto circle = f.get("/groups/statuses/friends_timeline", {{"cmt_count", "1"}}, cat);
  ASSERT_TRUE(circle.ok()) << circle.body;
  std::vector<std::string> comments;
  for (const auto& entry : circle.result()["group_statuses"]) {
    auto shown = feedRecord(entry);
    // The record has no list at all when a feed came without comments, so this has to be checked
    // before the list is walked.
    if (shown->comments()) {
      for (const auto& comment : *shown->comments()) comments.push_back(comment->text.value_or(""));
    }
  }
  // Cat's circle holds several feeds, but only the repost with words has a comment, so the joined
  // list has exactly one entry.
  EXPECT_EQ(comments, std::vector<std::string>{"看这个"});
}

// The notice of an activity goes to its joiners, from its author or the
// group's managers, until it starts.
TEST_F(FriendsTimelineEventTest, ActivityNoticeReachesTheJoinersFromTheAuthorOrManagersBeforeTheStart) {
  const std::string kDan = "10004";
  const std::string dan = f.signIn(kDan, {{"name", "Dan"}});
  f.store->addMember(gid, kDan);
  FeedStore::Feed activity;
  activity.uid = kAnn;
  activity.gid = gid;
  activity.fflag = 2;
  activity.text = activityText(3600);
  const int64_t upcoming = feeds.addFeed(activity);
  // Ann joins her own activity and Bob joins too, so the cases can show that the sender is left
  // out although he is among the joiners.
  for (const auto& uid : {kAnn, kBob, kDan}) feeds.like(upcoming, uid);
  // The same struct is changed and stored a second time; the feed already stored is not affected.
  activity.text = activityText(-60);
  const int64_t started = feeds.addFeed(activity);
  // Dan joins the started one, so the refusal after the start cannot be put down to having nobody
  // to tell.
  feeds.like(started, kDan);
  takeEvents();

  struct Case {
    const char* what;
    std::string id;
    std::string token;
    std::string code;
    std::vector<std::string> reached;  // when sent
  };
  // Ann's notice reaches Bob and Dan, Bob's reaches Ann and Dan. Dan can read the activity but
  // does not manage it (20703), while Cat cannot read the closed group at all (20710).
  const std::vector<Case> cases = {
      {"the author", std::to_string(upcoming), ann, "", {kBob, kDan}},
      {"the group's owner", std::to_string(upcoming), bob, "", {kAnn, kDan}},
      {"a joiner who does not manage", std::to_string(upcoming), dan, "20703", {}},
      {"an outsider", std::to_string(upcoming), cat, "20710", {}},
      {"after the start", std::to_string(started), ann, "20434", {}},
      {"a plain feed", std::to_string(storeFeed(kAnn, gid)), ann, "20431", {}},
      {"an unknown feed", "424242", ann, "20430", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = f.post("/groups/statuses/activity/send_notice", {{"id", c.id}, {"msg", "带好水"}}, c.token);
    // Taken before the checks, so a refused request that still told someone is caught and nothing
    // is carried over to the next row.
    auto events = takeEvents();
    if (!c.code.empty()) {
      EXPECT_EQ(reply.code(), c.code) << reply.body;
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.body;
    std::vector<std::string> reached;
    for (const auto& e : events) {
      reached.push_back(e.to);
      // Notices arrive in the receiver's folder for sender 2, separate from the friends' timeline
      // events, which use 3.
      EXPECT_EQ(e.folder, e.to + "-conv-2");
      EXPECT_EQ(e.content["body"]["desc"], "带好水");
      EXPECT_EQ(e.content["body"]["object"]["id"], c.id);
    }
    // The order of delivery is not part of the rule, so the receivers are sorted; the expected
    // lists are written in ascending order of id.
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, c.reached);
  }
}

// A person's page leaves out his circle feeds for a viewer he withholds them
// from; his group feeds still follow the groups' read rights.
TEST_F(FriendsTimelineEventTest, PersonsPageWithholdsTheCircleFromWhomTheOwnerDoesNotShareWith) {
  // One feed for the circle and one kept in the group, both Bob's. Only the first is affected by
  // whom he shares with.
  const int64_t circleFeed = storeFeed(kBob);
  const int64_t groupFeed = storeFeed(kBob, gid);
  ASSERT_TRUE(f.post("/groups/statuses/friends_timeline_blacklist/add", {{"type", "not_share"}, {"uid", kAnn}}, bob).ok());
  // Shielding someone hides him from one's own circle, not his page.
  ASSERT_TRUE(f.post("/groups/statuses/friends_timeline_blacklist/add", {{"type", "shield"}, {"uid", kBob}}, cat).ok());

  struct Case {
    const char* what;
    std::string token;
    std::string path;
    // Without a value the field is left out of the request, which asks for the feeds of both
    // kinds.
    std::optional<std::string> statusType;
    std::vector<int64_t> expected;
  };
  // Ann is a member of the group and so keeps its feed in all the lists that include group feeds,
  // while the personal list is empty for her. Cat shields Bob and still sees his circle feed on
  // his page. Bob himself sees both.
  const std::vector<Case> cases = {
      {"withheld viewer, personal", ann, "/groups/statuses/user_timeline", "personal_status", {}},
      {"withheld viewer, all", ann, "/groups/statuses/user_timeline", std::nullopt, {groupFeed}},
      {"withheld viewer, groups", ann, "/groups/statuses/user_timeline", "group_status", {groupFeed}},
      {"withheld viewer, profile", ann, "/groups/statuses/profile_timeline", std::nullopt, {groupFeed}},
      {"shielding viewer, personal", cat, "/groups/statuses/user_timeline", "personal_status", {circleFeed}},
      {"the owner, personal", bob, "/groups/statuses/user_timeline", "personal_status", {circleFeed}},
      {"the owner, all", bob, "/groups/statuses/user_timeline", std::nullopt, {groupFeed, circleFeed}},
  };
  for (const auto& c : cases) {
    Fields query = {{"uid", kBob}};
    if (c.statusType) query.push_back({"status_type", *c.statusType});
    auto reply = f.get(c.path, query, c.token);
    ASSERT_TRUE(reply.ok()) << c.what << ": " << reply.body;
    std::vector<std::string> expected;
    for (int64_t id : c.expected) expected.push_back(std::to_string(id));
    // For the withheld viewer an empty page is a successful reply, so nothing in it tells Ann that
    // feeds are being kept from her.
    EXPECT_EQ(feedIds(reply.result()), expected) << c.what;
  }
  // Sharing again shows the page again.
  ASSERT_TRUE(
      f.post("/groups/statuses/friends_timeline_blacklist/delete", {{"type", "not_share"}, {"uid", kAnn}}, bob).ok());
  // The feed was there all along and shows again once the entry is deleted, so the lists are
  // filtered when they are read.
  auto again = f.get("/groups/statuses/user_timeline", {{"uid", kBob}, {"status_type", "personal_status"}}, ann);
  EXPECT_EQ(feedIds(again.result()), (std::vector<std::string>{std::to_string(circleFeed)}));
}

}  // namespace
}  // namespace parlix::service
