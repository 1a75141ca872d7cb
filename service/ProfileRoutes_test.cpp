// What a profile page reads and changes on the service, relative to the
// caller: remarks, follows that wait for consent, the album, Weibo users,
// received gifts, scaled avatars and another user's groups.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/AuthCodes.h"
#include "service/InviteRoutes.h"
#include "service/ProfileRoutes.h"
#include "service/Routes.h"
#include "service/ServiceHost.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace profile_routes_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

// Encodes a one-colour picture as JPEG and returns its bytes as a string, the form the upload
// helper takes. Red follows the shade and blue falls as it rises: shade 120 gives the colour 120,
// 80, 140. Different shades let a test upload pictures that are not the same bytes.
std::string jpeg(double width, double height, int shade = 120) {
  const base::Data bytes = ui::Image::withColor(ui::Color::rgb255(shade, 80, 200 - shade / 2), {width, height})->jpegData(0.8);
  return std::string(bytes.begin(), bytes.end());
}

// Runs the six route groups on one in-process service with Ann, Bob and Cat signed in. Tests act
// through HTTP with a user's token, then check both the replies and the store behind them. Notices
// the service sends out are caught by the delivery hook and read back with take(). googletest
// builds a new fixture for each test, so follows, photos and remarks do not carry over from one
// test to the next.
class ProfileRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stands in for real delivery and keeps the folder and the "body" of the message's JSON
    // content. It can run on a server thread while the test thread reads, hence the lock. A failed
    // ASSERT leaves just this lambda: the test is marked failed and nothing is recorded for that
    // message.
    f.context->deliver = [this](const std::string& folder, const std::string&, const std::string& meta) {
      wire::Meta item;
      ASSERT_TRUE(item.ParseFromString(meta));
      std::lock_guard lock(mutex);
      notices.push_back({folder, json::parse(item.content())["body"]});
    };
    registerUserRoutes(f.server, f.context);
    registerContactRoutes(f.server, f.context);
    registerAccountRoutes(f.server, f.context);
    registerGroupRoutes(f.server, f.context);
    registerInviteRoutes(f.server, f.context);
    registerProfileRoutes(f.server, f.context);
    // These hold the access tokens, not the user ids. The tests write the ids out as 10001, 10002
    // and 10003 and pass a token to say who is asking.
    ann = f.signIn("10001", {{"nickname", "Ann"}, {"phone", "13900000001"}});
    bob = f.signIn("10002", {{"nickname", "Bob"}});
    cat = f.signIn("10003", {{"nickname", "Cat"}});
  }
  struct Notice {
    std::string folder;
    json body;
  };
  // Hands over the notices and leaves the list empty, so each call returns what came since the
  // call before. Tests that count notices rely on this, and some call it merely to discard what an
  // earlier step sent.
  std::vector<Notice> take() {
    std::lock_guard lock(mutex);
    return std::exchange(notices, {});
  }
  // Reads `uid` as the token's owner sees it. A refused read is reported here and gives an empty
  // object, so callers pass value() a default opposite to what they expect; a missing field then
  // fails the check instead of passing by luck.
  json show(const std::string& uid, const std::string& token) {
    auto reply = f.get("/users/show", {{"uid", uid}}, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.ok() ? reply.result() : json::object();
  }
  // Returns the photo ids in the order the service lists them; `more` carries paging fields such
  // as cursor and count. The check on the reply keeps a refused read from looking like an empty
  // album, since both return an empty list.
  std::vector<std::string> albumIds(const std::string& uid, const std::string& token, Fields more = {}) {
    more.push_back({"uid", uid});
    auto reply = f.get("/statuses/user_timeline", more, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    std::vector<std::string> ids;
    if (reply.ok())
      for (const auto& s : reply.result()["statuses"]) ids.push_back(s.value("id", ""));
    return ids;
  }

  test::RouteTestFixture f;
  // Guards `notices`, which the delivery hook fills and take() empties.
  std::mutex mutex;
  std::vector<Notice> notices;
  std::string ann, bob, cat;
};

// --- Remarks -------------------------------------------------------------------

TEST_F(ProfileRoutesTest, ARemarkIsTheCallersAloneAndAnEmptyOneClearsIt) {
  // The rows run in order against the same store. The first one sets the remark, and the reads
  // further down still find it, which shows that none of the refused rows replaced or cleared it.
  const struct {
    const char* what;
    Fields form;
    std::string code;
  } cases[] = {
      {"a remark", {{"uid", "10002"}, {"mark", "老同学"}, {"type", "0"}}, ""},
      {"an unknown user", {{"uid", "99999"}, {"mark", "x"}, {"type", "0"}}, "20201"},
      {"no user", {{"uid", ""}, {"mark", "x"}, {"type", "0"}}, "10014"},
      {"oneself", {{"uid", "10001"}, {"mark", "me"}, {"type", "0"}}, "10014"},
      {"a kind not kept", {{"uid", "10002"}, {"mark", "x"}, {"type", "1"}}, "10014"},
      {"no mark field", {{"uid", "10002"}, {"type", "0"}}, "10016"},
      {"far too long", {{"uid", "10002"}, {"mark", std::string(40, 'a')}, {"type", "0"}}, "10014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.post("/mark/add", c.form, ann).code(), c.code);
  }
  // Without a token the request is turned away by HTTP status, so the test looks at the status and
  // not at a service error code.
  EXPECT_EQ(f.post("/mark/add", {{"uid", "10002"}, {"mark", "x"}}).status, 401);

  // Ann reads her remark wherever she reads Bob; nobody else does.
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10002"}}, ann).ok());
  // The default is empty, so a record without the remark fails here. The two checks below ask for
  // the key to be absent, which is stricter than an empty value: neither Cat nor Bob himself may
  // learn that a remark exists.
  EXPECT_EQ(show("10002", ann).value("mark", ""), "老同学");
  EXPECT_FALSE(show("10002", cat).contains("mark"));
  EXPECT_FALSE(show("10002", bob).contains("mark"));
  auto followings = f.get("/graph/followings", {}, ann);
  ASSERT_TRUE(followings.ok()) << followings.body;
  ASSERT_EQ(followings.result()["users"].size(), 1u);
  EXPECT_EQ(followings.result()["users"][0].value("mark", ""), "老同学");
  // The remark must also be in the synced contact list, where the user record sits one level
  // deeper, under "user". Ann follows Bob alone, so both lists hold exactly one entry.
  auto synced = f.get("/common/graph/query", {}, ann);
  ASSERT_TRUE(synced.ok()) << synced.body;
  ASSERT_EQ(synced.result()["list"].size(), 1u);
  EXPECT_EQ(synced.result()["list"][0]["user"].value("mark", ""), "老同学");

  // An empty mark is accepted as a clear, unlike a form without the field, which the table above
  // expects to fail with 10016. Afterwards the key is gone from the record instead of being an
  // empty string.
  ASSERT_TRUE(f.post("/mark/add", {{"uid", "10002"}, {"mark", ""}, {"type", "0"}}, ann).ok());
  EXPECT_FALSE(show("10002", ann).contains("mark"));
}

// --- Follows that wait for consent ---------------------------------------------

TEST_F(ProfileRoutesTest, AFollowWaitsWhenForcedOrWhenTheTargetVerifies) {
  // Either side can make a follow wait: Bob's own setting or the caller's force_verify. The
  // message becomes the notice text just when the follow waits; in the last row "hi" is sent, yet
  // the notice reads that Ann followed him.
  const struct {
    const char* what;
    bool targetVerifies;
    Fields extra;
    bool pending;
    std::string desc;
    std::string label;
  } cases[] = {
      {"the target verifies", true, {{"msg", "我是Ann"}}, true, "我是Ann", "通过验证"},
      {"asked to verify", false, {{"msg", "你好"}, {"force_verify", "1"}}, true, "你好", "通过验证"},
      // A request never reads as a follow that happened.
      {"asked, without a message", false, {{"force_verify", "1"}}, true, "Ann 请求加你为好友", "通过验证"},
      {"neither", false, {{"msg", "hi"}, {"force_verify", "0"}}, false, "Ann 关注了你", "加为好友"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes the setting out for every row, false included, so a row does not inherit it from the
    // one before.
    f.store->putUser("10002", {{"nickname", "Bob"}, {"add_friend_verify", c.targetVerifies}});
    Fields form = {{"uid", "10002"}, {"need_user", "true"}, {"source", "0"}};
    form.insert(form.end(), c.extra.begin(), c.extra.end());
    auto reply = f.post("/graph/following/add", form, ann);
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_EQ(reply.result().value("following", !c.pending), !c.pending);
    EXPECT_EQ(f.store->isFollowing("10001", "10002"), !c.pending);
    // Exactly one notice per follow, put in the folder made from the target's id, with the asker
    // named as its source. Taking it here also empties the list for the next row.
    const auto got = take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].folder, "10002-conv-4");
    EXPECT_EQ(got[0].body.value("type", ""), "new_friend_event");
    EXPECT_EQ(got[0].body.value("desc", ""), c.desc);
    EXPECT_EQ(got[0].body.value("verify", false), c.pending);
    EXPECT_EQ(got[0].body["action"].value("label", ""), c.label);
    EXPECT_EQ(got[0].body["source"].value("id", ""), "10001");
    // Bob is offered to accept: Ann reads as following him.
    EXPECT_TRUE(show("10001", bob).value("follow_me", false));
    // Unfollowing withdraws a request as it ends a follow.
    ASSERT_TRUE(f.post("/graph/following/delete", {{"uid", "10002"}}, ann).ok());
    // The default of true makes a missing field fail. The delete also resets the pair for the next
    // row, and as that row expects a single notice, the delete itself must send none.
    EXPECT_FALSE(show("10001", bob).value("follow_me", true));
  }
}

// The switch as the privacy screen sends it, then a plain follow as the
// profile's add button sends it: the follow waits, the notice asks, and its
// own action (path and parameters as the client sends them) approves. With
// the switch off the follow is at once.
TEST_F(ProfileRoutesTest, TheVerifySwitchTurnsAFollowIntoARequestItsNoticeApproves) {
  // The two rounds share one store, so each starts by writing Bob's record anew and ends by
  // removing both follows.
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "switch on" : "switch off");
    f.store->putUser("10002", {{"nickname", "Bob"}});
    // The form carries the switch as text, while the reply must hold a JSON boolean. The default
    // is the opposite of what was sent, so a reply that leaves the field out fails.
    auto privacy = f.post("/users/update/privacy", {{"add_friend_verify", verify ? "true" : "false"}}, bob);
    ASSERT_TRUE(privacy.ok()) << privacy.body;
    EXPECT_EQ(privacy.result().value("add_friend_verify", !verify), verify) << "the screen reads its switch back";

    // A force_verify of 0 does not override Bob's switch: with the switch on, the follow still
    // waits.
    auto asked = f.post("/graph/following/add", {{"uid", "10002"}, {"need_user", "true"}, {"source", "0"},
                                                 {"force_verify", "0"}}, ann);
    ASSERT_TRUE(asked.ok()) << asked.body;
    EXPECT_EQ(asked.result().value("following", verify), !verify);
    EXPECT_EQ(f.store->isFollowing("10001", "10002"), !verify);
    auto got = take();
    ASSERT_EQ(got.size(), 1u);
    const json notice = got[0].body;
    EXPECT_EQ(notice.value("desc", ""), verify ? "Ann 请求加你为好友" : "Ann 关注了你");
    const json action = notice["action"];
    EXPECT_EQ(action.value("label", ""), verify ? "通过验证" : "加为好友");
    // A status of false means the button has not been used yet; the notice Ann gets after the
    // approval carries true.
    EXPECT_FALSE(action.value("status", true));
    EXPECT_EQ(action.value("lable_after_processed", ""), "已添加");

    if (verify) {
      // Asked again as the chat's add bar asks, without the record: the
      // answer still tells that nobody follows yet.
      auto again = f.post("/graph/following/add", {{"uid", "10002"}, {"source", "0"}, {"force_verify", "0"}}, ann);
      ASSERT_TRUE(again.ok()) << again.body;
      EXPECT_FALSE(again.result().value("following", true));
      EXPECT_FALSE(f.store->isFollowing("10001", "10002"));
      // Drops whatever the repeated request sent, so that the count after Bob's press covers the
      // press alone.
      take();
    }

    // Bob presses the notice's button.
    const std::string href = action.value("href", "");
    ASSERT_EQ(href.rfind("api://", 0), 0u) << href;
    Fields form;
    // Copies the form from the notice itself, so the test fails if the service puts out an action
    // that its own routes would not accept.
    for (const auto& p : action["parameters"]) form.push_back({p.value("name", ""), p.value("value", "")});
    auto pressed = f.post(href.substr(std::string("api:/").size()), form, bob);
    ASSERT_TRUE(pressed.ok()) << pressed.body;
    // One press must produce both directions. With the switch off, Ann's follow was already there
    // and the press adds just Bob's; with it on, the press also completes her waiting request.
    EXPECT_TRUE(f.store->isFollowing("10002", "10001"));
    EXPECT_TRUE(f.store->isFollowing("10001", "10002")) << "approved: Ann's follow went through";
    // Ann learns it in her own new friends.
    got = take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].folder, "10001-conv-4");
    EXPECT_TRUE(got[0].body["action"].value("status", false));
    const json bobAsAnnSees = show("10002", ann);
    EXPECT_TRUE(bobAsAnnSees.value("following", false));
    EXPECT_TRUE(bobAsAnnSees.value("follow_me", false));

    // Ends the follow on both sides. If either stayed, the next round would not start from two
    // strangers and its first checks would mean nothing.
    for (const auto& [token, other] : {std::pair{ann, "10002"}, std::pair{bob, "10001"}})
      ASSERT_TRUE(f.post("/graph/following/delete", {{"uid", other}}, token).ok());
    take();
  }
}

// Consent given without the notice's button: an ordinary follow in the other direction has to
// count as approval. The notices of the two requests are discarded first, so the one left at the
// end is the acceptance sent to Ann.
TEST_F(ProfileRoutesTest, FollowingBackAcceptsTheRequestAndBothAreFriends) {
  f.store->putUser("10002", {{"nickname", "Bob"}, {"add_friend_verify", true}});
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10002"}, {"msg", "hello"}}, ann).ok());
  EXPECT_FALSE(show("10002", ann).value("following", true));
  // Asking again stays one request, not a follow.
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10002"}, {"msg", "hello again"}}, ann).ok());
  EXPECT_FALSE(f.store->isFollowing("10001", "10002"));
  take();

  // Ann does not verify, yet Bob's follow back is what accepts; Bob's own
  // setting does not hold it up either.
  auto reply = f.post("/graph/following/add", {{"uid", "10001"}, {"need_user", "true"}}, bob);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_TRUE(reply.result().value("following", false));
  EXPECT_TRUE(reply.result().value("follow_me", false));
  for (const auto& [viewer, other] : {std::pair{ann, "10002"}, std::pair{bob, "10001"}}) {
    const json user = show(other, viewer);
    EXPECT_TRUE(user.value("following", false)) << other;
    EXPECT_TRUE(user.value("follow_me", false)) << other;
  }
  const auto got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].folder, "10001-conv-4");
  EXPECT_TRUE(got[0].body["action"].value("status", false));
  // Accepted once: following again is the old refusal.
  EXPECT_EQ(f.post("/graph/following/add", {{"uid", "10001"}}, bob).code(), "20307");
}

// A request and the other's follow sent at once, on the server's threads:
// whichever comes first, the two end as friends.
TEST_F(ProfileRoutesTest, ARequestAndAFollowBackThatCrossEndAsFriends) {
  // Each round signs in a new pair, round 3 using 11006 and 11007, so an earlier result cannot
  // help a later one. If the request lands first, the follow accepts it; if the follow lands
  // first, the request must go through at once although the verifier's switch is on. Twenty rounds
  // give both orders a chance to occur.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string asker = std::to_string(11000 + 2 * round), verifier = std::to_string(11001 + 2 * round);
    const std::string askerToken = f.signIn(asker, {{"nickname", "A"}});
    const std::string verifierToken = f.signIn(verifier, {{"nickname", "V"}, {"add_friend_verify", true}});
    std::thread requesting([&] { f.post("/graph/following/add", {{"uid", verifier}, {"msg", "hi"}}, askerToken); });
    std::thread following([&] { f.post("/graph/following/add", {{"uid", asker}}, verifierToken); });
    requesting.join();
    following.join();
    EXPECT_TRUE(f.store->isFollowing(asker, verifier));
    EXPECT_TRUE(f.store->isFollowing(verifier, asker));
  }
}

TEST_F(ProfileRoutesTest, ABlackListRefusesAndEndsWaitingRequests) {
  f.store->putUser("10002", {{"nickname", "Bob"}, {"add_friend_verify", true}});
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10002"}, {"msg", "hi"}}, ann).ok());
  ASSERT_TRUE(f.post("/graph/blacklist/add", {{"uid", "10001"}}, bob).ok());
  // Adding Ann to the list must withdraw her waiting request, so she no longer reads as following
  // Bob. While she is listed, a new request is refused with 20306.
  EXPECT_FALSE(show("10001", bob).value("follow_me", true));
  EXPECT_EQ(f.post("/graph/following/add", {{"uid", "10002"}, {"msg", "hi"}}, ann).code(), "20306");
  // A dropped request is no consent: Bob's follow, once he lifts the list,
  // is a plain one-way follow.
  ASSERT_TRUE(f.post("/graph/blacklist/delete", {{"uid", "10001"}}, bob).ok());
  // A request that had survived the list would be accepted by this follow, and Ann would then
  // follow Bob. That she does not is the proof that it was dropped.
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10001"}}, bob).ok());
  EXPECT_FALSE(f.store->isFollowing("10001", "10002"));
}

// --- The album -------------------------------------------------------------------

TEST_F(ProfileRoutesTest, TheAlbumListsNewestFirstAndOnlyItsOwnerDeletes) {
  std::vector<json> uploaded;
  for (int i = 0; i < 3; ++i) {
    // Shades 0, 40 and 80 make three different pictures. The results are kept in upload order, so
    // index 2 is the newest.
    auto reply = f.upload("/statuses/upload", "pic", jpeg(40, 30, 40 * i), {}, ann);
    ASSERT_TRUE(reply.ok()) << reply.body;
    uploaded.push_back(reply.result());
  }
  const json& first = uploaded[0];
  EXPECT_EQ(first.value("uid", ""), "10001");
  EXPECT_EQ(first.value("text", "?"), "");
  EXPECT_FALSE(first.value("created_at", "").empty());
  const std::string pic = first.value("pic", "");
  // The picture id starts with the width and height in pixels, here 40 by 30.
  EXPECT_EQ(pic.rfind("40-30-", 0), 0u) << pic;
  EXPECT_EQ(albumIds("10001", bob),
            (std::vector<std::string>{uploaded[2]["id"], uploaded[1]["id"], uploaded[0]["id"]}));
  // A page of two, then what is older than the cursor.
  auto page = f.get("/statuses/user_timeline", {{"uid", "10001"}, {"cursor", "-1"}, {"count", "2"}}, bob);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.result()["statuses"].size(), 2u);
  EXPECT_EQ(albumIds("10001", bob, {{"cursor", uploaded[1]["id"]}, {"count", "2"}}),
            (std::vector<std::string>{uploaded[0]["id"]}));

  // Ownership, existence and the form of the id are told apart by code. None of these attempts may
  // remove anything, which the count of three after the loop confirms.
  const struct {
    const char* what;
    std::string token;
    Fields form;
    std::string code;
  } refusals[] = {
      {"another's photo", bob, {{"id", uploaded[1]["id"]}}, "20702"},
      {"an unknown id", ann, {{"id", "987654"}}, "20430"},
      {"no id", ann, {}, "10016"},
      {"an id that is no number", ann, {{"id", "1 OR 1=1"}}, "10014"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.post("/statuses/destroy", c.form, c.token).code(), c.code);
  }
  EXPECT_EQ(albumIds("10001", ann).size(), 3u);
  ASSERT_TRUE(f.post("/statuses/destroy", {{"id", uploaded[1]["id"]}}, ann).ok());
  EXPECT_EQ(albumIds("10001", ann), (std::vector<std::string>{uploaded[2]["id"], uploaded[0]["id"]}));
}

TEST_F(ProfileRoutesTest, AnUploadThatIsNoPictureOrPastTheLimitIsRefused) {
  // The second case starts like a real JPEG but is cut after 40 bytes, so looking at the leading
  // bytes is not enough to accept an upload. A part under another name counts as a missing
  // parameter, 10016, and not as a bad picture.
  const struct {
    const char* what;
    std::string part;
    std::string bytes;
    std::string code;
  } cases[] = {
      {"text bytes", "pic", "not a picture", "20401"},
      {"a picture's head only", "pic", jpeg(8, 8).substr(0, 40), "20401"},
      {"no picture part", "image", jpeg(8, 8), "10016"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.upload("/statuses/upload", c.part, c.bytes, {}, ann).code(), c.code);
  }
  EXPECT_TRUE(albumIds("10001", ann).empty());

  // Fills the album to exactly its limit of 20; the 21st upload is the one refused.
  for (size_t i = 0; i < kMaxAlbumPhotos; ++i) ASSERT_TRUE(f.upload("/statuses/upload", "pic", jpeg(8, 8), {}, ann).ok());
  EXPECT_EQ(f.upload("/statuses/upload", "pic", jpeg(8, 8), {}, ann).code(), "20437");
  // Asks for 50, more than the limit, so a photo stored in spite of the refusal would show up in
  // the count.
  EXPECT_EQ(albumIds("10001", ann, {{"count", "50"}}).size(), kMaxAlbumPhotos);
  // Others' albums are their own.
  EXPECT_TRUE(f.upload("/statuses/upload", "pic", jpeg(8, 8), {}, bob).ok());
  const struct {
    const char* what;
    Fields query;
    std::string code;
  } reads[] = {{"an unknown user", {{"uid", "99999"}}, "20201"}, {"an empty uid", {{"uid", ""}}, "10014"}};
  for (const auto& c : reads) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.get("/statuses/user_timeline", c.query, ann).code(), c.code);
  }
}

// Uploads arriving together on the server's threads never pass the limit.
TEST_F(ProfileRoutesTest, UploadsAtOnceStopAtTheLimit) {
  // Leaves two places free: i runs from 0 to 17, which makes 18 photos. Of the six uploads that
  // follow, two must be taken and four refused.
  for (size_t i = 0; i + 2 < kMaxAlbumPhotos; ++i) ASSERT_TRUE(f.upload("/statuses/upload", "pic", jpeg(8, 8), {}, ann).ok());
  const std::string picture = jpeg(8, 8);
  std::vector<std::thread> senders;
  // Atomic because the six sender threads count at the same time. An upload that failed in some
  // other way would raise neither counter, so the exact totals catch that too.
  std::atomic<int> accepted{0}, refused{0};
  for (int i = 0; i < 6; ++i) {
    senders.emplace_back([&] {
      auto reply = f.upload("/statuses/upload", "pic", picture, {}, ann);
      if (reply.ok()) ++accepted;
      if (reply.code() == "20437") ++refused;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(accepted.load(), 2);
  EXPECT_EQ(refused.load(), 4);
  EXPECT_EQ(albumIds("10001", ann, {{"count", "50"}}).size(), kMaxAlbumPhotos);
}

TEST_F(ProfileRoutesTest, AnAlbumIsHiddenFromThoseItsOwnerKeepsOut) {
  ASSERT_TRUE(f.upload("/statuses/upload", "pic", jpeg(8, 8), {}, ann).ok());
  // Cat then gets an empty album and not an error, as albumIds() also checks that the read
  // succeeded. Bob's read shows that the photo is still there for others.
  f.store->addToBlacklist("10001", "10003");
  EXPECT_TRUE(albumIds("10001", cat).empty());
  EXPECT_EQ(albumIds("10001", bob).size(), 1u);
}

// --- Weibo users and gifts -------------------------------------------------------

TEST_F(ProfileRoutesTest, AStoredWeiboUserItsPhotosAndAGreetingToIt) {
  // The bytes are no real picture; this test compares file ids and addresses and does not fetch or
  // decode them. The same photo id is listed three times below, so the counts are of list entries,
  // not of distinct files.
  const std::string photo = f.store->storeFile(base::Data{1, 2, 3}, "image/jpeg", ServiceStore::FileKind::Avatar);
  const std::string avatar = f.store->storeFile(base::Data{4, 5}, "image/png", ServiceStore::FileKind::Avatar);
  WeiboUsers::put(*f.store, {{"idstr", "5550101"}, {"name", "山野画册"}, {"photo_files", {photo, photo, photo}},
                             {"avatar_file", avatar}, {"wb_access_token", "secret"}});
  auto shown = f.get("/weiboport/users/show", {{"wb_uid", "5550101"}}, ann);
  ASSERT_TRUE(shown.ok()) << shown.body;
  EXPECT_EQ(shown.result().value("name", ""), "山野画册");
  EXPECT_EQ(shown.result().value("type", ""), "weibo");
  EXPECT_EQ(shown.result().value("avatar_hd", ""), f.context->baseUrl + "/avatar/5550101/" + avatar + "/0/0");
  // The stored record holds more than a client may see. File ids reach it just as part of
  // addresses, and the token does not reach it at all.
  for (const char* hidden : {"photo_files", "avatar_file", "wb_access_token"}) EXPECT_FALSE(shown.result().contains(hidden)) << hidden;

  const struct {
    const char* what;
    Fields query;
    size_t count;
    std::string code;
  } photos[] = {
      {"all of them", {{"weibo_uid", "5550101"}, {"count", "20"}}, 3, ""},
      {"at most count", {{"weibo_uid", "5550101"}, {"count", "2"}}, 2, ""},
      {"by its other name", {{"wb_uid", "5550101"}}, 3, ""},
      {"an unknown user", {{"weibo_uid", "404"}}, 0, "20201"},
      {"no user", {{"count", "4"}}, 0, "10016"},
  };
  // The expected code is compared first, and a refused row ends there because it has no list to
  // look at.
  for (const auto& c : photos) {
    SCOPED_TRACE(c.what);
    auto reply = f.get("/weiboport/photos", c.query, ann);
    ASSERT_EQ(reply.code(), c.code) << reply.body;
    if (!c.code.empty()) continue;
    ASSERT_EQ(reply.result().size(), c.count);
    EXPECT_EQ(reply.result()[0].value("original_pic", ""), f.context->baseUrl + "/avatar/5550101/" + photo + "/0/0");
    for (const char* key : {"thumbnail_pic", "bmiddle_pic"}) EXPECT_FALSE(reply.result()[0].value(key, "").empty());
  }
  EXPECT_EQ(f.get("/weiboport/users/show", {{"wb_uid", "404"}}, ann).code(), "20201");

  const struct {
    const char* what;
    Fields form;
    std::string code;
  } greetings[] = {
      {"a known Weibo user", {{"target_id", "5550101"}, {"msg", "你好"}}, ""},
      {"an unknown one", {{"target_id", "404"}, {"msg", "你好"}}, "20201"},
      {"no one", {{"msg", "你好"}}, "10016"},
  };
  for (const auto& c : greetings) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.post("/invite/greeting/by_weibo", c.form, ann).code(), c.code);
  }
  // One entry for three attempts: the two refused greetings must leave no record.
  EXPECT_EQ(invitationsSentBy(*f.store, "10001"),
            (std::vector<SentInvitation>{{"weibo_greeting", "5550101", "", "你好"}}));
}

TEST_F(ProfileRoutesTest, ReceivedGiftsComeWithTheirPictureAndCountAPageAtATime) {
  putReceivedGift(*f.store, "10002", {{"id", "1"}, {"name", "玫瑰"}}, "pic-rose", 3);
  putReceivedGift(*f.store, "10002", {{"id", "2"}, {"name", "咖啡"}, {"images", {{"icon", "i"}}}}, "pic-coffee", 1);
  auto reply = f.get("/gift/user/info", {{"uid", "10002"}, {"class", "receive"}, {"page", "1"}, {"count", "4"}}, ann);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const json& data = reply.result()["data"];
  ASSERT_EQ(data.size(), 2u);
  // The gift stored last is listed first. Its picture id is added under "images" beside the icon
  // already there, so storing a gift must not replace that object.
  EXPECT_EQ(data[0]["gift"].value("name", ""), "咖啡");
  EXPECT_EQ(data[0]["gift"]["images"].value("effect_meta", ""), "pic-coffee");
  EXPECT_EQ(data[0]["gift"]["images"].value("icon", ""), "i");
  EXPECT_EQ(data[1].value("received_count", 0), 3);

  // A page past the end and a user without gifts both give an empty list with success. An empty
  // uid is treated here as an unknown user, 20201, whereas the album read answers 10014.
  const struct {
    const char* what;
    Fields query;
    size_t count;
    std::string code;
  } cases[] = {
      {"the second page of one", {{"uid", "10002"}, {"page", "2"}, {"count", "1"}}, 1, ""},
      {"past the end", {{"uid", "10002"}, {"page", "3"}, {"count", "1"}}, 0, ""},
      {"none received", {{"uid", "10003"}, {"class", "receive"}}, 0, ""},
      {"an unknown user", {{"uid", "99999"}}, 0, "20201"},
      {"an empty uid", {{"uid", ""}}, 0, "20201"},
      {"a class not kept", {{"uid", "10002"}, {"class", "send"}}, 0, "10014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = f.get("/gift/user/info", c.query, ann);
    ASSERT_EQ(r.code(), c.code) << r.body;
    if (c.code.empty()) EXPECT_EQ(r.result()["data"].size(), c.count);
  }
}

TEST_F(ProfileRoutesTest, TheDemoWorldSeedsAWeiboUserAndReceivedGifts) {
  ServiceHostOptions options;
  base::Error error;
  ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
  // The gift read refuses a uid the store does not know, so this user has to exist before the
  // gifts are read at the end.
  f.store->putUser("20001", {{"nickname", "小林"}});
  seedProfileExtras(*f.store, options.world, options.worldBaseDir);
  auto photos = f.get("/weiboport/photos", {{"weibo_uid", "5550101"}, {"count", "20"}}, ann);
  ASSERT_TRUE(photos.ok()) << photos.body;
  ASSERT_EQ(photos.result().size(), 3u);
  // The photo is there to be fetched.
  auto picture = f.client().Get(photos.result()[0].value("original_pic", "").substr(f.context->baseUrl.size()));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  auto gifts = f.get("/gift/user/info", {{"uid", "20001"}, {"class", "receive"}}, ann);
  ASSERT_TRUE(gifts.ok()) << gifts.body;
  EXPECT_EQ(gifts.result()["data"].size(), 2u);
}

// --- Avatars at a size -------------------------------------------------------------

TEST_F(ProfileRoutesTest, AnAvatarIsScaledToTheSizeAskedAndSizeZeroIsItsBytes) {
  // The 4:3 shape sets the expected heights: at size 100 it is 480 * 100 / 640 = 75, and at 180 it
  // is 135.
  const std::string bytes = jpeg(640, 480);
  auto uploaded = f.upload("/users/update/avatar", "pic", bytes, {{"type", "0"}}, ann);
  ASSERT_TRUE(uploaded.ok()) << uploaded.body;
  const std::string id = uploaded.result().value("avatar", "");
  const struct {
    const char* what;
    std::string size;
    double width, height;  // 0: the stored bytes
  } cases[] = {
      {"size 0", "0", 0, 0},
      {"smaller", "100", 100, 75},
      {"the client's large size", "180", 180, 135},
      {"larger than the picture: never upscaled", "1000", 0, 0},
      {"not a number", "big", 0, 0},
      {"past any sane size", "99999999999", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = f.client().Get("/avatar/10001/" + id + "/0/" + c.size);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->status, 200);
    // A width of 0 in the table asks for the very bytes that were uploaded, which also rules out
    // re-encoding. Sizes that are unusable or too large fall back to this with status 200 instead
    // of an error.
    if (c.width == 0) {
      EXPECT_EQ(got->body, bytes);
      continue;
    }
    auto picture = ui::Image::fromData(base::Data(got->body.begin(), got->body.end()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size().width, c.width);
    EXPECT_EQ(picture->size().height, c.height);
    EXPECT_EQ(got->get_header_value("Content-Type"), "image/jpeg");
  }

  // A picture whose part claims no picture type is kept as what it is, so it
  // is served (and scaled) as a picture.
  const base::Data png = ui::Image::withColor(ui::Color::rgb255(10, 200, 90), {300, 200})->pngData();
  // The parts are built by hand so that the picture can be labelled application/octet-stream.
  httplib::MultipartFormDataItems parts = {
      {"type", "0", "", ""}, {"pic", std::string(png.begin(), png.end()), "blob", "application/octet-stream"}};
  auto unlabelled = f.client().Post("/users/update/avatar", {{"Authorization", "MAuth " + ann}}, parts);
  ASSERT_TRUE(unlabelled);
  // Reads the new id from the store; that it differs from the first one shows the upload took
  // effect. The scaled copy must still be a PNG, at 150 by 100 from 300 by 200.
  const std::string pngId = f.store->user("10001")->value("avatar", "");
  ASSERT_NE(pngId, id) << unlabelled->body;
  auto scaled = f.client().Get("/avatar/10001/" + pngId + "/0/150");
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->get_header_value("Content-Type"), "image/png");
  auto scaledPicture = ui::Image::fromData(base::Data(scaled->body.begin(), scaled->body.end()));
  ASSERT_TRUE(scaledPicture);
  EXPECT_EQ(scaledPicture->size(), (ui::Size{150, 100}));

  // Bytes that do not decode are refused and the avatar stays.
  for (const std::string& bad : {std::string("GIF89a-not-really"), bytes.substr(0, 64)}) {
    EXPECT_EQ(f.upload("/users/update/avatar", "pic", bad, {{"type", "0"}}, ann).code(), "10014");
    EXPECT_EQ(f.store->user("10001")->value("avatar", ""), pngId);
  }
}

// --- Another user's groups ---------------------------------------------------------

TEST_F(ProfileRoutesTest, AnotherUsersGroupListHoldsOnlyGroupsAnyoneMayRead) {
  // One group for each cat1 value from 0 to 3, all owned by Ann. Other users may see 2 and 3
  // alone.
  const struct {
    std::string gid;
    int cat1;
  } groups[] = {{"500", 0}, {"501", 1}, {"502", 2}, {"503", 3}};
  for (const auto& g : groups) f.store->putGroup({g.gid, "10001", {{"name", "g" + g.gid}, {"cat1", g.cat1}}, 0});
  // Bob is in Ann's private group too: still not shown on her page.
  f.store->addMember("501", "10002");
  auto gids = [&](const Fields& query, const std::string& token) {
    std::vector<std::string> out;
    auto reply = f.get("/group/list", query, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    if (reply.ok())
      for (const auto& g : reply.result()["groups"]) out.push_back(g.value("gid", ""));
    return out;
  };
  // In the second row Cat asks for kinds 1 and 2 and gets 502 alone, so naming a hidden kind does
  // not reveal it. The lists are compared in order, so the sequence of the groups counts as well.
  const struct {
    const char* what;
    Fields query;
    std::string token;
    std::vector<std::string> gids;
  } cases[] = {
      {"another's", {{"uid", "10001"}, {"showtype", "2"}}, bob, {"502", "503"}},
      {"another's, one kind", {{"uid", "10001"}, {"showtype", "2"}, {"cat1", "1,2"}}, cat, {"502"}},
      {"one's own", {{"uid", "10001"}, {"showtype", "2"}}, ann, {"500", "501", "502", "503"}},
      {"one's own, without uid", {}, ann, {"500", "501", "502", "503"}},
      {"an empty uid is one's own", {{"uid", ""}}, ann, {"500", "501", "502", "503"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gids(c.query, c.token), c.gids);
  }
  EXPECT_EQ(f.get("/group/list", {{"uid", "99999"}}, bob).code(), "20201");
}

}  // namespace profile_routes_test
}  // namespace parlix::service
