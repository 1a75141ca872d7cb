// System notices posted by what users do, and by the posting operation: who
// receives them, from which peer, with which business key, source and
// actions; and that the actions change stored state.

#include "service/NoticeRoutes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace notice_routes_test {

using nlohmann::json;

// One captured delivery: the folder and recipient as the channel was given them, with the sender
// and the JSON content already unpacked from the serialized meta, so that tests can compare parsed
// fields.
struct Delivered {
  std::string folder;
  std::string to;
  std::string from;
  json content;
};

// Each test gets a service of its own with Ann and Bob signed in. Requests go through the
// registered routes, and whatever they deliver is collected in `delivered` instead of leaving the
// process.
class NoticeRoutesTest : public ::testing::Test {
 protected:
  NoticeRoutesTest() {
    f.context->deliver = [this](const std::string& folder, const std::string& to, const std::string& meta) {
      wire::Meta item;
      // ASSERT_TRUE returns from this lambda only: a meta that can't be parsed fails the test but
      // lets the request go on, and nothing is recorded for it.
      ASSERT_TRUE(item.ParseFromString(meta));
      delivered.push_back({folder, to, item.from(), json::parse(item.content())});
    };
    registerUserRoutes(f.server, f.context);
    registerGroupRoutes(f.server, f.context);
    registerFeedRoutes(f.server, f.context);
    registerNoticeRoutes(f.server, f.context);
    // The uids are fixed so that expectations can spell them out; the returned tokens say who
    // makes a request when passed as the last argument of `post`.
    ann = f.signIn("10001", {{"name", "Ann"}});
    bob = f.signIn("10002", {{"name", "Bob"}});
  }

  test::RouteTestFixture f;
  // In order of delivery. Tests read it by index, so those that need setup requests clear it
  // before the requests they check.
  std::vector<Delivered> delivered;
  std::string ann, bob;
};

// Bob follows Ann, then Ann follows back. The business key is built from the follower ("new_fan_"
// and "10002"), and it must be the same beside the body and inside it.
TEST_F(NoticeRoutesTest, FollowingPostsANewFriendNoticeWhoseActionFollowsBack) {
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10001"}}, bob).ok());
  ASSERT_EQ(delivered.size(), 1u);
  // Refers into the vector, which the second follow below appends to and may reallocate, so `d`
  // must not be read after that request.
  const auto& d = delivered[0];
  EXPECT_EQ(d.to, "10001");
  EXPECT_EQ(d.from, "4");
  EXPECT_EQ(d.folder, "10001-conv-4");
  EXPECT_EQ(d.content["id"], kNewFriendNoticeType);
  EXPECT_EQ(d.content["source"]["id"], "10002") << "read as ext1";
  EXPECT_EQ(d.content["source"]["href"], "parlix://user/10002") << "a tap on the row opens the follower";
  EXPECT_EQ(d.content["business_id"], "new_fan_10002");
  const json body = d.content["body"];
  EXPECT_EQ(body["business_id"], "new_fan_10002");
  const json action = body["action"];
  EXPECT_EQ(action["id"], "add");
  EXPECT_EQ(action["href"], "api://graph/following/add");
  EXPECT_EQ(action["parameters"], json::array({{{"name", "uid"}, {"value", "10002"}}}));
  // Not done yet: at this point only Bob follows Ann.
  EXPECT_EQ(action["status"], false);

  // The action is the follow back: it changes the relation, and the notice
  // it posts to Bob counts as done.
  ASSERT_TRUE(f.post("/graph/following/add", {{"uid", "10002"}}, ann).ok());
  // Checked in the store and not just by the reply, since the action must change the relation
  // itself.
  EXPECT_TRUE(f.store->isFollowing("10001", "10002"));
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].to, "10002");
  EXPECT_EQ(delivered[1].content["body"]["action"]["status"], true);
}

// Bob applies to a group that Ann created and Carol helps to run. Both must be told, and Carol's
// approval with the ids named in the notice must make Bob a member.
TEST_F(NoticeRoutesTest, GroupApplicationsNotifyAdministratorsWithAnAcceptAction) {
  const std::string gid = f.store->createGroup("10001", {{"name", "Hikers"}, {"cat1", 1}});
  const std::string carol = f.signIn("10003", {{"name", "Carol"}});
  ASSERT_TRUE(f.store->addMember(gid, "10003", ServiceStore::kRoleAdmin));
  ASSERT_TRUE(f.post("/groupapply/add", {{"gid", gid}, {"msg", "hi"}}, bob).ok());
  std::vector<std::string> receivers;
  for (const auto& d : delivered) {
    receivers.push_back(d.to);
    EXPECT_EQ(d.from, "2");
  }
  // Sorted because the order in which administrators are told is not part of what this test fixes.
  std::sort(receivers.begin(), receivers.end());
  EXPECT_EQ(receivers, (std::vector<std::string>{"10001", "10003"}));
  const json action = delivered[0].content["body"]["action"];
  EXPECT_EQ(action["href"], "api://groupapply/approve");
  // An action lists its parameters as name and value pairs. Folding them into one object lets the
  // checks look fields up by name, whatever their order.
  json fields = json::object();
  for (const auto& p : action["parameters"]) fields[p["name"].get<std::string>()] = p["value"];
  EXPECT_EQ(fields["gid"], gid);
  EXPECT_EQ(fields["uid"], "10002");
  // Carol approves, not the group's creator, which shows that the administrator role is enough.
  // "status" is added by the request here; the test takes only "gid" and "uid" from the notice's
  // parameters.
  ASSERT_TRUE(f.post("/groupapply/approve", {{"gid", gid}, {"uid", "10002"}, {"status", "1"}}, carol).ok());
  EXPECT_TRUE(f.store->member(gid, "10002"));
  (void)carol;
}

// Bob likes and comments on Ann's feed, then Ann likes it herself: three requests, two notices.
TEST_F(NoticeRoutesTest, LikesAndCommentsNotifyTheAuthor) {
  auto made = f.post("/groups/statuses/update", {{"text", "hello"}}, ann);
  ASSERT_TRUE(made.ok()) << made.body;
  // Takes the id as text whether the reply holds a string or a number; a number 42 would be dumped
  // as "42". A missing id gives null in the first test, which is not a string.
  const std::string id = made.result().value("id", json()).is_string() ? made.result()["id"].get<std::string>()
                                                                         : made.result()["id"].dump();
  // Drops anything the new feed itself delivered, so that index 0 is Bob's like.
  delivered.clear();
  ASSERT_TRUE(f.post("/groups/like/create", {{"id", id}}, bob).ok());
  ASSERT_TRUE(f.post("/groups/comments/create", {{"id", id}, {"comment", "nice"}}, bob).ok());
  ASSERT_TRUE(f.post("/groups/like/create", {{"id", id}}, ann).ok());
  ASSERT_EQ(delivered.size(), 2u) << "an author's own like notifies nobody";
  EXPECT_EQ(delivered[0].from, "3");
  EXPECT_EQ(delivered[0].content["body"]["type"], "like");
  EXPECT_EQ(delivered[1].content["body"]["type"], "comment");
  EXPECT_EQ(delivered[1].content["body"]["desc"], "nice");
  EXPECT_EQ(delivered[1].to, "10001");
}

// What a timeline reads from the latest notice of "my messages": the link's
// host and its "feedid" and "commentid", the actor, and for a reply "ext"
// naming the answered person, who is told of the reply too.
TEST_F(NoticeRoutesTest, FeedNoticesLinkTheFeedAndCommentAndRepliesNameWhoWasAnswered) {
  const std::string cat = f.signIn("10003", {{"name", "Cat"}});
  auto made = f.post("/groups/statuses/update", {{"text", "hello"}}, ann);
  ASSERT_TRUE(made.ok()) << made.body;
  const std::string feed = made.result()["id"].get<std::string>();
  // Posts a plain comment when `answered` is empty, otherwise a reply to that comment, and returns
  // the new comment's id. It uses EXPECT because ASSERT can't be used in a function that returns a
  // value; a failed request gives an empty id.
  auto commentBy = [&](const std::string& token, const std::string& text, const std::string& answered) {
    auto reply = answered.empty()
                     ? f.post("/groups/comments/create", {{"id", feed}, {"comment", text}}, token)
                     : f.post("/groups/comments/reply", {{"id", feed}, {"cid", answered}, {"comment", text}}, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.ok() ? reply.result()["id"].get<std::string>() : std::string();
  };
  delivered.clear();
  ASSERT_TRUE(f.post("/groups/like/create", {{"id", feed}}, bob).ok());
  // The ids are kept because later replies answer these comments and the expected links name them.
  // The like and four comments make six notices, since Cat's reply is told to both Ann and Bob.
  const std::string bobs = commentBy(bob, "nice", "");
  const std::string cats = commentBy(cat, "agreed", bobs);   // answers Bob on Ann's feed
  const std::string anns = commentBy(ann, "thanks", cats);   // the author answers Cat
  commentBy(bob, "me too", bobs);                             // Bob answers himself

  // One expected notice. An empty `commentId` means that the link has no "commentid", as for the
  // like; the last row is the exception, explained where it is checked.
  struct Expected {
    std::string to, type, desc, actor, commentId, repliedTo;  // repliedTo "": no "ext"
  };
  // Rows are matched to deliveries by index, so they follow the order of the requests, and for
  // Cat's reply the feed's author comes before the person answered. Ann's reply gives one row, as
  // she is the author; Bob's reply to himself gives one too, to Ann alone, though "ext" still
  // names him.
  const std::vector<Expected> expected = {
      {"10001", "like", "赞了你的动态", "10002", "", ""},
      {"10001", "comment", "nice", "10002", bobs, ""},
      {"10001", "comment", "agreed", "10003", cats, "10002"},
      {"10002", "comment", "agreed", "10003", cats, "10002"},
      {"10003", "comment", "thanks", "10001", anns, "10003"},
      {"10001", "comment", "me too", "10002", "", "10002"},
  };
  // Must stop the test on a mismatch, because the loop indexes `delivered` by the expected rows.
  ASSERT_EQ(delivered.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = expected[i];
    const json& body = delivered[i].content["body"];
    EXPECT_EQ(delivered[i].to, e.to);
    EXPECT_EQ(delivered[i].from, "3");
    EXPECT_EQ(body["type"], e.type);
    EXPECT_EQ(body["desc"], e.desc);
    EXPECT_EQ(body["source"]["id"], e.actor);
    // The link is parsed rather than compared as text, so the order of its parameters and the case
    // of its host don't matter.
    auto link = base::Url::parse(body["object"]["href"].get<std::string>());
    ASSERT_TRUE(link) << body;
    EXPECT_EQ(base::text::lowercase(link->host), "showfeed");
    const json params = KRCommonUtils::getParamDictFrom(link->query);
    EXPECT_EQ(params.value("feedid", ""), feed);
    // The id of Bob's last comment was not kept, so for that row it is enough that the link names
    // some comment.
    if (i == expected.size() - 1) {
      EXPECT_FALSE(params.value("commentid", "").empty());
    } else {
      EXPECT_EQ(params.value("commentid", ""), e.commentId);
    }
    if (e.repliedTo.empty()) {
      EXPECT_FALSE(body.contains("ext"));
    } else {
      EXPECT_EQ(body["ext"]["type"], "reply");
      EXPECT_EQ(body["ext"]["reply_to"]["id"], e.repliedTo);
      // Only Bob and Cat are answered in this test, so two nicknames cover each reply row.
      EXPECT_EQ(body["ext"]["reply_to"]["nickname"], e.repliedTo == "10002" ? "Bob" : "Cat");
    }
  }
  // Each comment's notice has a key of its own.
  EXPECT_NE(delivered[1].content["business_id"], delivered[2].content["business_id"]);
}

// Without "to" the notice lands in the caller's own conversation with the peer, here
// "10001-conv-7". The body is sent as JSON text and must arrive equal to what was posted, with
// nothing added to it.
TEST_F(NoticeRoutesTest, PostingAnyBodyOfASystemPeer) {
  const json body = {{"type", "meal_invite"}, {"desc", "lunch?"}};
  ASSERT_TRUE(f.post("/notice/post", {{"peer", "7"}, {"body", body.dump()}}, ann).ok());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].folder, "10001-conv-7");
  EXPECT_EQ(delivered[0].content["body"], body);
  using Fields = test::RouteTestFixture::Fields;
  // Each form breaks one rule, and its text is printed if the request is not refused as expected.
  // "8" lies just past the last peer; "77" shows that the whole text is compared and not just its
  // first digit.
  const std::pair<Fields, const char*> bad[] = {
      {{{"peer", "8"}, {"body", body.dump()}}, "not a system peer"},
      {{{"peer", "77"}, {"body", body.dump()}}, "not a system peer"},
      {{{"peer", "2"}, {"body", "[1]"}}, "not an object"},
      {{{"peer", "2"}, {"body", body.dump()}, {"to", "10002"}}, "another user's conversation"},
  };
  for (const auto& [fields, why] : bad) EXPECT_EQ(f.post("/notice/post", fields, ann).code(), "10014") << why;
  EXPECT_FALSE(f.post("/notice/post", {{"peer", "2"}, {"body", body.dump()}}).ok()) << "signed in only";
  // Still the one notice from the start: no refused request delivered anything.
  EXPECT_EQ(delivered.size(), 1u);
}

}  // namespace
}  // namespace parlix::service
