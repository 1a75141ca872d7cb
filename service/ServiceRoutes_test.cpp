// The HTTP API's routes against a whole local service: each request changes
// the stored state, and its reply reads back through the client's own
// records.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <httplib.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/ui/Image.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/FeedStore.h"
#include "service/PasswordHash.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace service_routes_test {

using nlohmann::json;

// SetUp seeds these three accounts under fixed uids. The following test expects the paging cursor
// 30003, the same number as kCat, and the unknown-user row uses 39999, so a renumbering has to
// keep both in step.
constexpr const char* kAnn = "30001";
constexpr const char* kBen = "30002";
constexpr const char* kCat = "30003";

// What one request brought back. When no response arrived, status stays 0, and the envelope stays
// null when the body was not JSON. Both accessors need the envelope to be a JSON object, because
// value() throws on null, so a test that may get a picture or a protobuf body reads the raw
// response instead.
struct Reply {
  int status = 0;
  std::string body;
  json envelope;
  json result() const { return envelope.value("result", json()); }
  // Turns the envelope into one comparable string. With apistatus 1 it is empty; with apistatus 0
  // and a result of {"error_code":"10016"} it is "10016". A failure whose result names no code
  // gives "?", which keeps it from passing as a success.
  std::string errorCode() const {
    return envelope.value("apistatus", 0) == 1 ? std::string() : result().value("error_code", std::string("?"));
  }
};

// One request of a table and the error code it answers ("" for success).
struct Step {
  // The method is the last field and defaults to kPost, so a row that posts leaves it out and a
  // row that reads ends with Step::kGet.
  enum Method { kPost, kGet };
  const char* what;
  std::string path;
  httplib::Params params;
  std::string as;  // the caller's uid; "" for no session
  std::string code;
  Method method = kPost;
};

// Each test gets its own host with a newly seeded world, so relations, groups and sessions do not
// carry over between tests. Requests go over real HTTP to the API port, while store() reaches the
// same state directly. That lets a test prepare what no route is being tested for and check behind
// a reply what was really stored.
class ServiceRoutesTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so the ASSERT on host_ is
  // what keeps the helpers below from using a null host.
  void SetUp() override {
    ServiceHostOptions options;
    options.gateway.privateKeyPem = test::suitePrivateKey();
    // Only Ann's record holds the letters "ann", which is why the search test can expect a single
    // match for "ANN". Cat is left without a nickname.
    options.world = {
        {"accounts",
         {{{"username", "ann"}, {"password", "pw-a"}, {"uid", kAnn}, {"userInfo", {{"name", "Ann"}, {"nickname", "Ann"}}}},
          {{"username", "ben"}, {"password", "pw-b"}, {"uid", kBen}, {"userInfo", {{"name", "Ben"}, {"nickname", "Ben"}}}},
          {{"username", "cat"}, {"password", "pw-c"}, {"uid", kCat}, {"userInfo", {{"name", "Cat"}}}}}},
    };
    base::Error error;
    host_ = ServiceHost::start(options, &error);
    ASSERT_TRUE(host_) << error.description;
  }

  ServiceStore& store() { return host_->store(); }

  // Opens a session in the store the first time a uid is asked for and reuses its token
  // afterwards; an empty map entry means there is none yet. No password sign-in takes place. The
  // map has no lock, so only one thread of a test may call this, as in the two-thread test, where
  // just the routes thread sends requests.
  std::string tokenOf(const std::string& uid) {
    auto& token = tokens_[uid];
    if (token.empty()) token = store().openSession(uid).token;
    return token;
  }

  // The read timeout turns a route that never answers into a failed request after five seconds
  // instead of a test that hangs.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    return c;
  }

  // A transport failure returns the default Reply, and a body that does not parse leaves a null
  // envelope. Neither is reported here, so the caller's own checks have to notice.
  static Reply replyOf(const httplib::Result& r) {
    Reply reply;
    if (!r) return reply;
    reply.status = r->status;
    reply.body = r->body;
    reply.envelope = base::json::parse(r->body).value_or(json());
    return reply;
  }

  // An empty uid sends no Authorization header at all, which is how the tables express a
  // signed-out caller.
  httplib::Headers auth(const std::string& uid) {
    return uid.empty() ? httplib::Headers{} : httplib::Headers{{"Authorization", "MAuth " + tokenOf(uid)}};
  }

  // The parameters are percent-encoded into the query, so a key with a plus sign and spaces, as in
  // the phone search, reaches the route unchanged. Without parameters no question mark is added.
  Reply get(const std::string& path, const httplib::Params& params, const std::string& as) {
    auto c = client();
    const std::string query = httplib::detail::params_to_query_str(params);
    return replyOf(c.Get(query.empty() ? path : path + "?" + query, auth(as)));
  }

  // The parameters travel as a form body and not in the URL. File uploads need multipart parts and
  // therefore call the client directly.
  Reply post(const std::string& path, const httplib::Params& params, const std::string& as) {
    auto c = client();
    return replyOf(c.Post(path, auth(as), params));
  }

  // Sends the steps in order, each expecting its code.
  template <size_t N>
  void expectCodes(const Step (&steps)[N]) {
    // Later rows may depend on what earlier ones changed, as the password rows do, so the order of
    // a table is part of the test. A wrong code is reported without stopping, and the remaining
    // rows still run.
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      Reply reply = step.method == Step::kGet ? get(step.path, step.params, step.as)
                                              : post(step.path, step.params, step.as);
      EXPECT_EQ(reply.errorCode(), step.code) << reply.body;
    }
  }

  // Reads a reply through the client's own model class, so a renamed or retyped field shows up as
  // a wrong value here even when the JSON itself looks reasonable. groupOf does the same for
  // groups.
  static std::shared_ptr<KRUserInfo> userOf(const json& record) {
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(record);
    return user;
  }

  static std::shared_ptr<KRGroupInfo> groupOf(const json& record) {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(record);
    return group;
  }

  std::unique_ptr<ServiceHost> host_;
  std::map<std::string, std::string> tokens_;
};

TEST_F(ServiceRoutesTest, AProfileUpdateAndAnAvatarReadBackThroughTheUserRecord) {
  // The gender is posted as "2" and expected back as "f", and the description comes back as the
  // client's signature. The checks further down cover this translation as well as the storage.
  Reply updated = post("/users/update",
                       {{"nickname", "Annie"}, {"gender", "2"}, {"description", "climbs"}, {"birthday", "1991-4-7"},
                        {"region", "110000"}},
                       kAnn);
  ASSERT_EQ(updated.errorCode(), "") << updated.body;
  EXPECT_EQ((*store().user(kAnn))["description"], "climbs");

  auto c = client();
  // The picture has to be a real PNG, since the same route refuses bytes that are no picture, as
  // the HTML upload below shows.
  const base::Data png = ui::Image::withColor(ui::Color::rgb255(200, 90, 40), {60, 40})->pngData();
  const std::string pngBytes(png.begin(), png.end());
  httplib::MultipartFormDataItems parts = {{"type", "0", "", ""}, {"pic", pngBytes, "a.png", "image/png"}};
  Reply avatar = replyOf(c.Post("/users/update/avatar", auth(kAnn), parts));
  ASSERT_EQ(avatar.errorCode(), "") << avatar.body;
  const std::string avatarId = avatar.result()["avatar"];

  // Ben asks for Ann's record, so the checks that follow describe what another user sees, not what
  // the owner sees.
  Reply shown = get("/users/show", {{"uid", kAnn}, {"show_type", "0"}}, kBen);
  ASSERT_EQ(shown.errorCode(), "");
  auto shownUser = userOf(shown.result());
  KRUserInfo& user = *shownUser;
  EXPECT_EQ(user.uid, kAnn);
  EXPECT_EQ(user.realNickName(), "Annie");
  EXPECT_EQ(user.gender, "f") << "the older stored form reads as clients write it";
  EXPECT_EQ(user.signature, "climbs");
  EXPECT_EQ(user.birthdayString(), "1991-4-7");
  EXPECT_EQ(user.avatarId, avatarId);
  EXPECT_FALSE(shown.result().contains("phone"));

  // The picture is served back where the client's record addresses it.
  auto picture = c.Get("/avatar/" + std::string(kAnn) + "/" + avatarId + "/0/180");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  // The served bytes equal the uploaded ones, so this address must return the stored file as it
  // is, neither scaled nor encoded again.
  EXPECT_EQ(picture->body, pngBytes);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
  // A path that climbs out with ".." where the file id belongs must find nothing, so this route
  // cannot be led to other files of the service.
  EXPECT_EQ(c.Get("/avatar/" + std::string(kAnn) + "/../service.db/0/180")->status, 404);

  // A page uploaded as an avatar is refused (it is no picture), whatever
  // type it claims, and the avatar stays.
  for (const char* claimed : {"text/html", "image/png"}) {
    SCOPED_TRACE(claimed);
    httplib::MultipartFormDataItems page = {{"type", "0", "", ""}, {"pic", "<html>hi</html>", "a.html", claimed}};
    Reply uploaded = replyOf(c.Post("/users/update/avatar", auth(kAnn), page));
    EXPECT_EQ(uploaded.errorCode(), "10014") << uploaded.body;
    EXPECT_EQ((*store().user(kAnn)).value("avatar", ""), avatarId);
  }
  // A file kept some other way is still served as bytes, never as a page.
  const std::string kept = store().storeFile(base::Data{'<', 'h', 't', 'm', 'l', '>'}, "text/html",
                                             ServiceStore::FileKind::Unknown);
  auto served = c.Get("/avatar/" + std::string(kAnn) + "/" + kept + "/0/180");
  ASSERT_TRUE(served);
  // The file was put into the store directly, past the upload check, and with text/html as its
  // type. The route must not repeat that stored type, or a browser would render the page.
  EXPECT_EQ(served->get_header_value("Content-Type"), "application/octet-stream");
  // The octet-stream type alone is not enough: this header tells a browser not to guess a type
  // from the bytes, which here begin like HTML.
  EXPECT_EQ(served->get_header_value("X-Content-Type-Options"), "nosniff");
}

// A token in a URL or form ends up in logs: only its header signs a call in
// (the history host's protocol, which sends it as a field, aside).
TEST_F(ServiceRoutesTest, TheTokenCountsOnlyInItsHeader) {
  // This call is the control. The token is cached per uid, so the next two calls carry the very
  // same valid token in another place, and their 21301 can only come from where it was put.
  EXPECT_EQ(get("/users/show", {{"uid", kAnn}}, kAnn).errorCode(), "");
  EXPECT_EQ(get("/users/show", {{"uid", kAnn}, {"token", tokenOf(kAnn)}}, "").errorCode(), "21301");
  EXPECT_EQ(post("/users/update", {{"nickname", "Mallory"}, {"token", tokenOf(kAnn)}}, "").errorCode(), "21301");
  // The store is read directly to show that the refused update also changed nothing.
  EXPECT_NE((*store().user(kAnn)).value("nickname", ""), "Mallory");
}

TEST_F(ServiceRoutesTest, FollowingChangesTheRelationTellsTheNewFanAndPagesByCursor) {
  // The steps of this test build on each other: the repeated follow, the two-entry list and the
  // black list at the end all need this relation to exist.
  ASSERT_EQ(post("/graph/following/add", {{"uid", kBen}, {"source", "0"}, {"force_verify", "0"}}, kAnn).errorCode(),
            "");
  EXPECT_TRUE(store().isFollowing(kAnn, kBen));

  // Ben finds the event in his new-friends conversation, naming Ann.
  auto items = store().folderItems(std::string(kBen) + "-conv-4");
  ASSERT_EQ(items.size(), 1u);
  // A stored item is a serialised wire::Meta whose content is itself JSON text, so it takes two
  // parses to reach the event body.
  wire::Meta item;
  ASSERT_TRUE(item.ParseFromString(items[0].bytes));
  json content = base::json::parse(item.content()).value_or(json());
  EXPECT_EQ(content["body"]["type"], "new_friend_event");
  // From the new-friends service sender, never from the follower: the client
  // applies event bodies only from the service's own senders.
  EXPECT_EQ(item.from(), "4");
  EXPECT_EQ(item.to(), kBen);
  EXPECT_EQ(content["id"], 50002);
  EXPECT_EQ(content["body"]["source"]["id"], kAnn);
  EXPECT_EQ(content["body"]["source"]["desc"], "Ann");

  // The first row is refused because Ann follows Ben already. The codes also separate a parameter
  // that is absent (10016) from one that is present but not acceptable (10014).
  const Step refused[] = {
      {"again", "/graph/following/add", {{"uid", kBen}}, kAnn, "20307"},
      {"unknown user", "/graph/following/add", {{"uid", "39999"}}, kAnn, "20201"},
      {"oneself", "/graph/following/add", {{"uid", kAnn}}, kAnn, "10014"},
      {"without uid", "/graph/following/add", {}, kAnn, "10016"},
      {"signed out", "/graph/following/add", {{"uid", kBen}}, "", "21301"},
  };
  expectCodes(refused);

  // Cat is followed after Ben, which fixes the newest-first order checked next. Ben following Ann
  // back is what makes his record carry both following and followMe.
  ASSERT_EQ(post("/graph/following/add", {{"uid", kCat}}, kAnn).errorCode(), "");
  ASSERT_EQ(post("/graph/following/add", {{"uid", kAnn}}, kBen).errorCode(), "");
  Reply first = get("/graph/followings", {{"cursor", "0"}, {"count", "1"}}, kAnn);
  ASSERT_EQ(first.result()["users"].size(), 1u);
  EXPECT_EQ(userOf(first.result()["users"][0])->uid, kCat) << "newest first";
  // The paging works on the list Cat, Ben with one user a page. Cursor 0 gives Cat and the next
  // cursor 30003; passing 30003 gives Ben and the next cursor -1, which marks the end.
  EXPECT_EQ(first.result()["nextCursor"], 30003);
  Reply second = get("/graph/followings", {{"cursor", "30003"}, {"count", "1"}}, kAnn);
  ASSERT_EQ(second.result()["users"].size(), 1u);
  auto benRecord = userOf(second.result()["users"][0]);
  KRUserInfo& ben = *benRecord;
  EXPECT_EQ(ben.uid, kBen);
  EXPECT_TRUE(ben.following);
  EXPECT_TRUE(ben.followMe);
  EXPECT_EQ(second.result()["nextCursor"], -1);
  Reply fans = get("/graph/fans", {{"cursor", "0"}, {"count", "20"}}, kBen);
  ASSERT_EQ(fans.result()["users"].size(), 1u);
  EXPECT_EQ(userOf(fans.result()["users"][0])->uid, kAnn);

  ASSERT_EQ(post("/graph/following/delete", {{"uid", kCat}}, kAnn).errorCode(), "");
  EXPECT_FALSE(store().isFollowing(kAnn, kCat));

  // A user on Ben's black list can no longer follow him.
  ASSERT_EQ(post("/graph/blacklist/add", {{"uid", kAnn}}, kBen).errorCode(), "");
  // Nobody unfollowed in between: adding Ann to the black list must itself end her existing
  // follow.
  EXPECT_FALSE(store().isFollowing(kAnn, kBen));
  // The refusal has its own code, 20306, apart from the 20307 for following twice, so this check
  // also proves that the old relation is not what stops her.
  EXPECT_EQ(post("/graph/following/add", {{"uid", kBen}}, kAnn).errorCode(), "20306");
  Reply black = get("/graph/blacklist", {{"cursor", "0"}, {"count", "20"}}, kBen);
  ASSERT_EQ(black.result()["users"].size(), 1u);
  EXPECT_EQ(userOf(black.result()["users"][0])->uid, kAnn);
  ASSERT_EQ(post("/graph/blacklist/delete", {{"uid", kAnn}}, kBen).errorCode(), "");
  EXPECT_TRUE(store().blacklist(kBen).empty());
}

TEST_F(ServiceRoutesTest, AGroupIsCreatedShownListedAndItsMembersManaged) {
  Reply created = post("/group/create", {{"name", "Hikers"}, {"cat1", "2"}, {"cat2", "0"}, {"intra", "Saturdays"}}, kAnn);
  ASSERT_EQ(created.errorCode(), "") << created.body;
  auto createdGroup = groupOf(created.result());
  KRGroupInfo& group = *createdGroup;
  // The id is optional, and the next line dereferences it, so the test has to end here when the
  // reply carried none.
  ASSERT_TRUE(group.groupId());
  const std::string gid = *group.groupId();
  EXPECT_EQ(group.name(), "Hikers");
  EXPECT_EQ(group.cat1(), 2);
  // The roles this test meets are 4 for the creator, 3 for an administrator, 1 for an ordinary
  // member and 0 for someone outside the group.
  EXPECT_EQ(group.role(), 4);
  EXPECT_EQ(group.creatorId, kAnn);
  EXPECT_TRUE(group.createDate) << created.result().value("creadate", "");
  EXPECT_EQ(store().members(gid).size(), 1u);

  // A public group is joined at once.
  ASSERT_EQ(post("/groupapply/add", {{"gid", gid}, {"msg", "hi"}}, kBen).errorCode(), "");
  // Ben becomes an administrator here and then adds Cat himself. The refusals below rely on
  // exactly this set: Ann 4, Ben 3, Cat 1.
  ASSERT_EQ(post("/groupuser/set_role", {{"gid", gid}, {"uid", kBen}, {"role", "3"}}, kAnn).errorCode(), "");
  ASSERT_EQ(post("/groupuser/add", {{"gid", gid}, {"uids", kCat}}, kBen).errorCode(), "");

  Reply shown = get("/group/show", {{"gid", gid}, {"showtype", "3"}, {"count", "4"}}, kBen);
  auto shownGroup = groupOf(shown.result());
  KRGroupInfo& seen = *shownGroup;
  EXPECT_EQ(seen.memberCount, 3);
  EXPECT_EQ(seen.role(), 3);
  std::vector<std::pair<std::string, int>> members;
  for (const auto& m : seen.recentMembers()) members.push_back({m->uid.value_or(""), m->role});
  EXPECT_EQ(members, (std::vector<std::pair<std::string, int>>{{kAnn, 4}, {kBen, 3}, {kCat, 1}}));

  // The role parameter picks that one role and not everything from it upwards: Ann, with role 4,
  // is not in the answer.
  Reply admins = get("/groupuser/list", {{"gid", gid}, {"role", "3"}}, kCat);
  ASSERT_EQ(admins.result()["roles"].size(), 1u);
  auto held = std::make_shared<KRGroupMemberInfo>();
  KRGroupMemberInfo& admin = *held;
  admin.setMemberInfoByDic(admins.result()["roles"][0]);
  EXPECT_EQ(admin.uid, kBen);
  EXPECT_EQ(admin.role, 3);
  EXPECT_TRUE(admin.jointime);

  // The same route removes others and lets a member leave, depending on whether the uid is the
  // caller's own, so the owner's attempt to quit has a separate code, 20714. None of these rows
  // may change the group, since the steps after them still need Cat as a member and Ben as an
  // administrator.
  const Step refused[] = {
      {"a member kicks", "/groupuser/del", {{"gid", gid}, {"uid", kBen}}, kCat, "20703"},
      {"an administrator kicks the owner", "/groupuser/del", {{"gid", gid}, {"uid", kAnn}}, kBen, "20703"},
      {"the owner quits", "/groupuser/del", {{"gid", gid}, {"uid", kAnn}}, kAnn, "20714"},
      {"an administrator sets roles", "/groupuser/set_role", {{"gid", gid}, {"uid", kCat}, {"role", "3"}}, kBen,
       "20705"},
      {"an unknown role", "/groupuser/set_role", {{"gid", gid}, {"uid", kCat}, {"role", "9"}}, kAnn, "10014"},
      {"joining twice", "/groupapply/add", {{"gid", gid}}, kCat, "20709"},
      {"an unknown group", "/group/show", {{"gid", "1"}}, kAnn, "20704", Step::kGet},
      {"a member deletes it", "/group/del", {{"gid", gid}}, kBen, "20705"},
      {"a bad category", "/group/create", {{"name", "x"}, {"cat1", "two"}, {"cat2", "0"}}, kAnn, "10014"},
      {"no cat2", "/group/create", {{"name", "x"}}, kAnn, "10016"},
  };
  expectCodes(refused);

  // The administrator removes a member; the member's group list no longer has it.
  ASSERT_EQ(post("/groupuser/del", {{"gid", gid}, {"uid", kCat}}, kBen).errorCode(), "");
  EXPECT_FALSE(store().member(gid, kCat));
  // The category filter is a comma-separated list. All three categories are asked for, so Cat's
  // empty list below means that she is no longer a member and not that the filter missed the
  // group.
  Reply listed = get("/group/list", {{"showtype", "2"}, {"cat1", "1,2,3"}}, kBen);
  ASSERT_EQ(listed.result()["groups"].size(), 1u);
  EXPECT_EQ(groupOf(listed.result()["groups"][0])->groupId(), gid);
  EXPECT_TRUE(get("/group/list", {{"showtype", "2"}, {"cat1", "1,2,3"}}, kCat).result()["groups"].empty());
  // Leaving.
  ASSERT_EQ(post("/groupuser/del", {{"gid", gid}, {"uid", kBen}}, kBen).errorCode(), "");
  // Someone who has left can still view this public group; the reply then gives role 0 and no
  // error.
  EXPECT_EQ(groupOf(get("/group/show", {{"gid", gid}, {"showtype", "1"}}, kBen).result())->role(), 0);
}

TEST_F(ServiceRoutesTest, APrivateGroupWaitsForApprovalOrAnAcceptedInvitation) {
  const std::string gid = store().createGroup(kAnn, {{"name", "Private"}, {"cat1", 1}});
  ASSERT_EQ(post("/groupapply/add", {{"gid", gid}}, kBen).errorCode(), "");
  EXPECT_FALSE(store().member(gid, kBen)) << "not before an approval";
  // Cat is outside the group, so her approval is refused with 20706, and Ben's application has to
  // survive that for Ann to approve it next.
  EXPECT_EQ(post("/groupapply/approve", {{"gid", gid}, {"uid", kBen}, {"status", "1"}}, kCat).errorCode(), "20706");
  ASSERT_EQ(post("/groupapply/approve", {{"gid", gid}, {"uid", kBen}, {"status", "1"}}, kAnn).errorCode(), "");
  EXPECT_TRUE(store().member(gid, kBen));

  // Without an invitation, accepting is refused. This comes before the invite on purpose, because
  // afterwards the same call would succeed.
  EXPECT_EQ(post("/group/accept", {{"gid", gid}, {"status", "1"}}, kCat).errorCode(), "20702") << "not invited";
  ASSERT_EQ(post("/group/invite", {{"gid", gid}, {"uid", kCat}}, kBen).errorCode(), "");
  // The uid names Ben, who sent the invitation. The one who joins is the caller, Cat, known from
  // her session.
  ASSERT_EQ(post("/group/accept", {{"gid", gid}, {"status", "1"}, {"uid", kBen}}, kCat).errorCode(), "");
  EXPECT_TRUE(store().member(gid, kCat));
}

TEST_F(ServiceRoutesTest, TheCallersWaitingApplicationsAreListedAsTheirGroupsAndOnlyToTheCaller) {
  const std::string first = store().createGroup(kAnn, {{"name", "Private one"}, {"cat1", 1}});
  const std::string second = store().createGroup(kAnn, {{"name", "Private two"}, {"cat1", 1}});
  const std::string approved = store().createGroup(kAnn, {{"name", "Private three"}, {"cat1", 1}});
  // Ben applies to three groups and Cat to one of the same ones. The lists can then be wrong in
  // two visible ways: by showing another person's application or by keeping one that has been
  // decided.
  for (const auto& gid : {first, second, approved}) ASSERT_EQ(post("/groupapply/add", {{"gid", gid}}, kBen).errorCode(), "");
  ASSERT_EQ(post("/groupapply/add", {{"gid", first}}, kCat).errorCode(), "");
  ASSERT_EQ(post("/groupapply/approve", {{"gid", approved}, {"uid", kBen}, {"status", "1"}}, kAnn).errorCode(), "");

  // Gathers the group ids into a set, so the order of the list is not part of the rule. On the way
  // it checks that every record reads as a named group in which the caller has role 0.
  auto gidsOf = [](const Reply& reply) {
    std::set<std::string> gids;
    for (const auto& record : reply.result()) {
      auto group = groupOf(record);
      gids.insert(group->groupId().value_or(""));
      EXPECT_EQ(group->role(), 0) << "not a member yet";
      EXPECT_FALSE(group->name().value_or("").empty());
    }
    return gids;
  };
  // The uid travels as the decimal text of the caller's number, or not at all.
  for (const httplib::Params& params : {httplib::Params{{"uid", kBen}}, httplib::Params{}}) {
    Reply mine = get("/groupapply/list_by_uid", params, kBen);
    ASSERT_EQ(mine.errorCode(), "") << mine.body;
    ASSERT_TRUE(mine.result().is_array()) << mine.body;
    EXPECT_EQ(gidsOf(mine), (std::set<std::string>{first, second})) << "the approved one is no longer waiting";
  }
  EXPECT_EQ(gidsOf(get("/groupapply/list_by_uid", {{"uid", kCat}}, kCat)), std::set<std::string>{first});
  // Ann owns all of these groups and still gets an empty list: the route lists applications the
  // caller made, not those waiting for the caller's decision.
  EXPECT_TRUE(get("/groupapply/list_by_uid", {{"uid", kAnn}}, kAnn).result().empty());

  EXPECT_EQ(get("/groupapply/list_by_uid", {{"uid", kCat}}, kBen).errorCode(), "20702") << "another person's";
  EXPECT_NE(get("/groupapply/list_by_uid", {{"uid", kBen}}, "").errorCode(), "") << "without a session";
}

TEST_F(ServiceRoutesTest, TheMemberListLeavesOutOrdinaryMembersBelowTheGroupsReadLevel) {
  // MEMBER_R_ROLE is the lowest role that sees ordinary members. With level 3, Cat (role 1) gets
  // only Ann and Ben, while Ben (role 3) gets all three. With -1 even the owner does not see Cat,
  // yet the owner and the administrator stay listed.
  struct Case {
    const char* settings;
    std::string viewer;
    std::vector<std::string> listed;
  } cases[] = {
      {"{}", kCat, {kAnn, kBen, kCat}},
      {R"({"MEMBER_R_ROLE":1})", kCat, {kAnn, kBen, kCat}},
      {R"({"MEMBER_R_ROLE":3})", kCat, {kAnn, kBen}},
      {R"({"MEMBER_R_ROLE":3})", kBen, {kAnn, kBen, kCat}},
      {R"({"MEMBER_R_ROLE":-1})", kAnn, {kAnn, kBen}},  // a level above every role
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + " as " + c.viewer);
    // Each row has a group of its own, so one row's settings cannot affect the next.
    const std::string gid = store().createGroup(kAnn, {{"name", "Club"}, {"cat1", 2}, {"settings", c.settings}});
    store().addMember(gid, kBen);
    store().setRole(gid, kBen, ServiceStore::kRoleAdmin);
    store().addMember(gid, kCat);
    Reply list = get("/groupuser/list", {{"gid", gid}}, c.viewer);
    ASSERT_EQ(list.errorCode(), "");
    std::vector<std::string> listed;
    // The result is kept in a local because result() returns by value. Looping directly over
    // list.result()["roles"] would walk through a reference into a temporary that is already
    // destroyed.
    const json result = list.result();
    for (const auto& role : result["roles"]) listed.push_back(base::json::stringForKey(role, "id"));
    EXPECT_EQ(listed, c.listed) << list.envelope.dump();
  }
}

TEST_F(ServiceRoutesTest, InvitingNeedsTheGroupsInviteRoleAndTheInviteeIsToldWithAnAcceptAction) {
  struct Case {
    const char* what;
    const char* settings;
    std::string inviter;
    std::string code;
  } cases[] = {
      {"no setting: any member", "{}", kBen, ""},
      {"level 0 reads as any member", R"({"INVITE_ROLE":0})", kBen, ""},
      {"managers only: a member", R"({"INVITE_ROLE":3})", kBen, "20703"},
      {"managers only: the owner", R"({"INVITE_ROLE":3})", kAnn, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string gid = store().createGroup(kAnn, {{"name", "Club"}, {"cat1", 1}, {"settings", c.settings}});
    store().addMember(gid, kBen);
    // Cat's notice folder is shared by all rows and keeps the earlier notices, so each row
    // compares with the count it started from instead of a fixed number.
    const size_t told = store().folderItems(std::string(kCat) + "-conv-2").size();
    EXPECT_EQ(post("/group/invite", {{"gid", gid}, {"uid", kCat}}, c.inviter).errorCode(), c.code);
    const auto items = store().folderItems(std::string(kCat) + "-conv-2");
    if (!c.code.empty()) {
      EXPECT_EQ(items.size(), told) << "a refused invitation tells nobody";
      // A refusal must also leave no usable invitation behind. Trying to accept is the way to see
      // that from outside.
      EXPECT_EQ(post("/group/accept", {{"gid", gid}, {"status", "1"}}, kCat).errorCode(), "20702") << "not invited";
      continue;
    }
    ASSERT_EQ(items.size(), told + 1);
    wire::Meta item;
    ASSERT_TRUE(item.ParseFromString(items.back().bytes));
    EXPECT_EQ(item.from(), "2") << "from the group notices' service sender";
    json body = base::json::parse(item.content()).value_or(json())["body"];
    EXPECT_EQ(body["type"], "group_invite");
    EXPECT_EQ(body["source"]["id"], c.inviter);
    EXPECT_EQ(body["object"]["id"], gid);
    // The notice's action, sent as the client sends it, joins the group.
    ASSERT_EQ(body["action"]["href"], "api://group/accept");
    // The fields come from the notice alone and the test adds none, so a parameter missing from
    // the notice would make the accept below fail.
    std::map<std::string, std::string> fields;
    for (const auto& p : body["action"]["parameters"]) fields[p["name"]] = p["value"];
    ASSERT_EQ(post("/group/accept", httplib::Params(fields.begin(), fields.end()), kCat).errorCode(), "");
    EXPECT_TRUE(store().member(gid, kCat));
  }
}

TEST_F(ServiceRoutesTest, BindingsAndPasswordChangesKeepTheirSecretsInTheService) {
  // Encrypts a password with the running gateway's public key, as a client would. If encryption
  // fails, the credential is empty and the row that uses it shows a wrong code.
  auto credential = [&](const std::string& password) {
    return CredentialCipher::encrypt(password, host_->gateway().publicKeyPem()).value_or("");
  };
  // A phone binds with the code the service sent to it.
  const std::string annCode = AuthCodes::issue(store(), "13900000009").value_or("");
  ASSERT_EQ(post("/register/bind/phone", {{"phone", "13900000009"}, {"auth_code", annCode}}, kAnn).errorCode(), "");
  // Ben's code for the same phone, the wait between codes set aside.
  store().with([](SQLite::Database& db) { db.exec("DELETE FROM phone_codes"); });
  // Ben's code is a genuine one for this phone, so the refusal below (20107) is about the phone
  // being taken and not about a bad code, which is 20105.
  const std::string benCode = AuthCodes::issue(store(), "13900000009").value_or("");
  EXPECT_EQ(post("/register/bind/phone", {{"phone", "13900000009"}, {"auth_code", benCode}}, kBen).errorCode(),
            "20107")
      << "the same phone for another account";
  // Ties the access token to a Weibo account id beforehand. The bind row then sends only tokens,
  // and the id seen later in wbUid shows that the service looked the account up itself.
  WeiboUsers::grantToken(store(), "wb-a", "wb-" + std::string(kAnn));
  // The order matters. The two refused changes must leave "pw-a" in force, or the real change
  // after them would fail on its old password; the last two rows then show that only the new one
  // counts. A password sent in clear gets 20206 even though it is the right one, apart from the
  // 20103 for a wrong one.
  const Step steps[] = {
      {"no auth code", "/register/bind/phone", {{"phone", "13900000008"}, {"auth_code", ""}}, kBen, "20105"},
      {"bind Weibo by token", "/weiboport/bind_by_token", {{"access_token", "wb-a"}, {"refresh_token", "wb-r"}}, kAnn,
       ""},
      {"a wrong old password", "/account/change_password",
       {{"old_password", credential("nope")}, {"new_password", credential("pw-a2")}, {"encrypted", "true"}}, kAnn,
       "20103"},
      {"a password in clear", "/account/change_password",
       {{"old_password", "pw-a"}, {"new_password", "pw-a2"}, {"encrypted", "true"}}, kAnn, "20206"},
      {"change the password", "/account/change_password",
       {{"old_password", credential("pw-a")}, {"new_password", credential("pw-a2")}, {"encrypted", "true"}}, kAnn,
       ""},
      {"check the new one", "/account/check_password", {{"password", credential("pw-a2")}}, kAnn, ""},
      {"check the old one", "/account/check_password", {{"password", credential("pw-a")}}, kAnn, "20103"},
  };
  expectCodes(steps);
  // The store does not hold the password as text, so it is compared through passwordMatches and
  // not with an equality check.
  EXPECT_TRUE(passwordMatches("pw-a2", store().accountByUid(kAnn)->password));
  EXPECT_EQ(get("/weiboport/get_token", {}, kAnn).result()["access_token"], "wb-a");

  // Ann sees her phone; nobody sees the Weibo tokens; others see neither.
  json own = get("/users/show", {{"uid", kAnn}}, kAnn).result();
  // The same record is fetched once as Ann and once as Ben, so the differences below can come only
  // from who is asking.
  json seen = get("/users/show", {{"uid", kAnn}}, kBen).result();
  EXPECT_EQ(userOf(own)->phone, "13900000009");
  EXPECT_FALSE(seen.contains("phone"));
  for (const json& record : {own, seen}) {
    EXPECT_FALSE(record.contains("wb_access_token"));
    EXPECT_FALSE(record.contains("wb_refresh_token"));
  }
  EXPECT_EQ(userOf(seen)->wbUid, "wb-" + std::string(kAnn));
  ASSERT_EQ(post("/weiboport/unbind", {}, kAnn).errorCode(), "");
  // After unbinding, the route still answers, with an empty token and not an error.
  EXPECT_EQ(get("/weiboport/get_token", {}, kAnn).result()["access_token"], "");

  // Users are found by a piece of their name, in any letter case.
  Reply found = get("/users/search_uid", {{"key", "ANN"}, {"page", "1"}, {"count", "10"}}, kBen);
  ASSERT_EQ(found.result()["users"].size(), 1u);
  EXPECT_EQ(userOf(found.result()["users"][0])->uid, kAnn);

  // The user search finds an account by its id or its phone however written.
  for (const char* key : {"+86 139 0000 0009", "139-0000-0009", kAnn}) {
    SCOPED_TRACE(key);
    // Both written forms, with a country code and spaces or with dashes, have to match the phone
    // that was bound as plain digits. The matches sit in a field that is itself called result,
    // hence the doubled name in the checks.
    Reply byKey = get("/search/data", {{"type", "user"}, {"key", key}, {"page", "1"}, {"count", "20"}}, kBen);
    ASSERT_EQ(byKey.result()["result"].size(), 1u);
    EXPECT_EQ(userOf(byKey.result()["result"][0])->uid, kAnn);
    EXPECT_EQ(byKey.result()["nextCursor"], -1);
  }
  // Nobody has this phone: the bind attempt with it was refused for its empty auth code, so it
  // must not have been stored either.
  EXPECT_TRUE(get("/search/data", {{"type", "user"}, {"key", "13900000008"}}, kBen).result()["result"].empty());
}

// The HTTP API's password checks and the channel's sign-ins share one
// throttle: guesses through one slow down the other.
TEST_F(ServiceRoutesTest, WrongPasswordChecksCountAgainstSignInsOfTheAccount) {
  const std::string wrong = CredentialCipher::encrypt("nope", host_->gateway().publicKeyPem()).value_or("");
  // All five guesses still answer as a wrong password. The hold they build up is read from the
  // gateway's throttle below, not from a sixth request.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(post("/account/check_password", {{"password", wrong}}, kAnn).errorCode(), "20103") << i;
  // The throttle is asked by user name and address. The guesses came in by uid over loopback, so
  // this passes only if the API counted them under the account's user name "ann" and the address
  // they came from.
  EXPECT_EQ(host_->gateway().signInThrottle()->check("ann", "127.0.0.1"), SignInThrottle::Verdict::TooSoon);
  EXPECT_EQ(host_->gateway().signInThrottle()->check("ann", "10.9.9.9"), SignInThrottle::Verdict::Allowed)
      << "Ann from elsewhere is not held";
}

TEST_F(ServiceRoutesTest, MalformedAndUnknownRequestsAnswerTheirErrorsAndAreRecorded) {
  // The rows separate a missing parameter (10016) from a value that does not parse (10014). The
  // count "1e3" is there for strictness: a parser that stops at the first odd character would take
  // it for 1 and answer normally.
  const struct {
    const char* what;
    bool isGet;
    std::string path;
    httplib::Params params;
    int status;
    std::string code;
  } cases[] = {
      {"no uid", true, "/users/show", {}, 400, "10016"},
      {"a show type that is no number", true, "/users/show", {{"uid", kAnn}, {"show_type", "x"}}, 400, "10014"},
      {"a count that is no number", true, "/graph/fans", {{"cursor", "0"}, {"count", "1e3"}}, 400, "10014"},
      {"an unknown user", true, "/users/show", {{"uid", "nobody"}}, 400, "20201"},
      {"props that are no object", false, "/group/update_props", {{"gid", "1"}, {"props", "[1"}}, 400, "10014"},
      {"an unknown path", true, "/no/such/route", {}, 404, "404"},
  };
  // The count is taken before the loop because the check at the end is about the difference: six
  // rows must add six, including the refused ones and the path that no route serves.
  const size_t before = host_->api().requestCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply = c.isGet ? get(c.path, c.params, kAnn) : post(c.path, c.params, kAnn);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.envelope["apistatus"], 0);
    EXPECT_EQ(reply.errorCode(), c.code);
  }
  EXPECT_EQ(host_->api().requestCount(), before + std::size(cases));
}

TEST_F(ServiceRoutesTest, HistoryComesFromTheStoredFoldersBeforeTheGivenMessage) {
  std::vector<std::string> ids;
  // Stores m1 to m5 one second apart, the odd ones from Ben and the even ones from Ann. The time,
  // id and sender filters below can each be worked out from that pattern.
  for (int i = 1; i <= 5; ++i) {
    wire::Meta item = test::typedTextItem(std::to_string(900 + i), "m" + std::to_string(i));
    item.set_from(i % 2 ? kBen : kAnn);
    item.set_time(1796000000 + i);
    host_->gateway().addItem(std::string(kAnn) + "-conv-" + kBen, item);
    ids.push_back(item.index());
  }
  // Here the token goes in as a field, and a good answer is a protobuf message without the JSON
  // envelope. Any failure comes back as an empty list, the same as an empty page, so the refusals
  // further down are checked on the raw reply instead.
  auto history = [&](const httplib::Params& params, const std::string& as = kAnn) {
    auto c = client();
    httplib::Params all = params;
    all.emplace("token", tokenOf(as));
    auto r = c.Get("/getHistoryMessage?" + httplib::detail::params_to_query_str(all));
    std::vector<std::string> texts;
    wire::SyncResp resp;
    if (r && r->status == 200 && resp.ParseFromString(r->body)) {
      for (const auto& m : resp.serverchanges()) {
        texts.push_back(base::json::parse(m.content()).value_or(json())["body"]["text"]);
      }
    }
    return texts;
  };
  using Texts = std::vector<std::string>;
  // Newest first: the client takes a page's first item as its newest.
  EXPECT_EQ(history({{"tId", kBen}, {"num", "2"}, {"type", "simple"}}), (Texts{"m5", "m4"}));
  // ids[3] belongs to m4. The page holds the two items before it, m3 and m2, and not the anchor
  // itself.
  EXPECT_EQ(history({{"tId", kBen}, {"num", "2"}, {"msgId", ids[3]}, {"type", "simple"}}), (Texts{"m3", "m2"}));
  // The time is that of m3, and without a message id items of that second are left out, which
  // leaves m2 and m1.
  EXPECT_EQ(history({{"tId", kBen}, {"num", "9"}, {"timestamp", "1796000003"}, {"type", "simple"}}),
            (Texts{"m2", "m1"}));
  // The follow parameter keeps one sender's items: Ann wrote only the even ones, m4 and m2.
  EXPECT_EQ(history({{"tId", kBen}, {"num", "9"}, {"follow", kAnn}, {"type", "simple"}}), (Texts{"m4", "m2"}));
  // The client sends the anchor's time with its id: items of that same second
  // before the anchor still come.
  std::vector<std::string> sameSecond;
  for (int i = 1; i <= 3; ++i) {
    wire::Meta item = test::typedTextItem(std::to_string(950 + i), "s" + std::to_string(i));
    item.set_from(kAnn);
    item.set_time(1796000100);
    host_->gateway().addItem(std::string(kAnn) + "-conv-5000", item);
    sameSecond.push_back(item.index());
  }
  // The anchor is s3, and all three items share its second. Comparing times alone, as in the query
  // by timestamp above, would return nothing, so within that second the id has to decide, giving
  // s2 and s1.
  EXPECT_EQ(history({{"tId", "5000"}, {"num", "9"}, {"msgId", sameSecond[2]}, {"timestamp", "1796000100"},
                     {"type", "simple"}}),
            (Texts{"s2", "s1"}));
  // The folder is chosen by the caller, and the items were added to Ann's side only. Ben asking
  // about the same conversation must not get her copy.
  EXPECT_TRUE(history({{"tId", kAnn}, {"num", "9"}, {"type", "simple"}}, kBen).empty()) << "Ben's own folder is empty";

  // Ben owns this group and Ann is not in it, so her request for its history is refused with
  // 20706. The request after it lacks a token and gets the signed-out code.
  const std::string gid = store().createGroup(kBen, json::object());
  auto c = client();
  auto refused = c.Get("/getHistoryMessage?tId=" + gid + "&num=5&type=group&token=" + tokenOf(kAnn));
  ASSERT_TRUE(refused);
  EXPECT_EQ(replyOf(refused).errorCode(), "20706");
  EXPECT_EQ(replyOf(c.Get("/getHistoryMessage?tId=" + std::string(kBen) + "&num=5")).errorCode(), "21301");

  auto cleared = c.Get("/delHistoryMessage?tId=" + std::string(kBen) + "&type=simple&token=" + tokenOf(kAnn));
  ASSERT_TRUE(cleared);
  EXPECT_EQ(replyOf(cleared).result(), "0");
  EXPECT_TRUE(history({{"tId", kBen}, {"num", "9"}, {"type", "simple"}}).empty());
  // Clearing affects what the history routes return and does not delete: all five items are still
  // in the gateway's folder.
  EXPECT_EQ(host_->gateway().folderItems(std::string(kAnn) + "-conv-" + kBen).size(), 5u)
      << "the channel keeps its items";
}

// Routes run on the API's threads and reach the gateway (the new-fan event)
// while the gateway works the store from its own: neither may wait on the
// other forever.
TEST_F(ServiceRoutesTest, RoutesAndTheGatewayShareTheStoreFromTheirOwnThreads) {
  // Runs the work on a detached thread and hands back a future to wait on with a limit. A joined
  // thread, or the future of std::async, would block forever on the very deadlock this test looks
  // for. The promise is shared, so it outlives this function.
  auto runBounded = [](std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([work = std::move(work), done] {
      work();
      done->set_value();
    }).detach();
    return finished;
  };
  constexpr int kRounds = 30;
  auto routes = runBounded([this] {
    // Each round unfollows again, because a second follow in a row would be refused with 20307.
    // Every follow is thus a new one and sends its event through the gateway.
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(post("/graph/following/add", {{"uid", kBen}}, kAnn).errorCode(), "");
      EXPECT_EQ(post("/graph/following/delete", {{"uid", kBen}}, kAnn).errorCode(), "");
    }
  });
  auto channel = runBounded([this] {
    for (int i = 0; i < kRounds * 4; ++i) {
      host_->gateway().addItem(std::string(kBen) + "-conv-" + kAnn, test::typedTextItem("", "x"));
      host_->gateway().notifyUser(kBen, {{"type", "1"}});
    }
  });
  ASSERT_EQ(routes.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(channel.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Nothing may be lost between the threads: 30 follows must leave 30 events, since following
  // again after an unfollow is told again, and the channel's 30 times 4 items must all be there.
  EXPECT_EQ(store().folderItems(std::string(kBen) + "-conv-4").size(), size_t(kRounds));
  EXPECT_EQ(store().folderItems(std::string(kBen) + "-conv-" + kAnn).size(), size_t(kRounds * 4));
}

TEST(ServiceHostSeedingTest, ASeedingThatFailsLeavesTheFolderFreshForTheNextStart) {
  std::string dir = (std::filesystem::temp_directory_path() / "parlix-seed-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(dir.data()));
  // Removes the folder on every way out, including a failed ASSERT. It is declared before the
  // host, so the host is destroyed first and no longer uses the folder when it goes.
  struct Cleanup {
    std::string dir;
    ~Cleanup() { base::file::remove(dir); }
  } cleanup{dir};
  ServiceHostOptions options;
  options.dataDir = dir;
  options.gateway.privateKeyPem = test::suitePrivateKey();
  options.world = {{"accounts", {{{"username", "ann"}, {"password", "pw"}, {"uid", kAnn}}}}};
  // The first seeder runs in full and only the second one throws. Accounts have therefore been
  // written by the time of the failure, which is what makes the empty store below worth checking.
  options.seeders = {&seedWorld, [](ServiceStore&, const json&, const std::string&) {
                       throw std::runtime_error("a broken part of the world");
                     }};
  base::Error error;
  EXPECT_FALSE(ServiceHost::start(options, &error));
  EXPECT_NE(error.description.find("broken"), std::string::npos);
  // Opens the same folder directly to see what the failed start left: the accounts from the first
  // seeder must be gone again.
  EXPECT_TRUE(ServiceStore::open(dir)->accounts().empty());

  // With an empty list the start falls back to its own seeding, as the account found below shows.
  // The folder and world stay the same, so only the failing part differs.
  options.seeders.clear();
  auto host = ServiceHost::start(options, &error);
  ASSERT_TRUE(host) << error.description;
  // Had the failed start marked the folder as seeded, this one would have skipped the world, and
  // the folder would have stayed without accounts for good.
  EXPECT_TRUE(host->seeded());
  EXPECT_EQ(host->store().accountByUsername("ann")->uid, kAnn);
}

TEST(ServiceHostLifetimeTest, AHostStoppedRightAfterItStartedStops) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([done] {
    // The host goes out of scope right after it started, at the end of each round. Twenty rounds
    // give a clash between starting and stopping more chances to show, and the separate thread
    // turns a hang into a failure after 30 seconds.
    for (int i = 0; i < 20; ++i) {
      ServiceHostOptions options;
      options.gateway.privateKeyPem = test::suitePrivateKey();
      auto host = ServiceHost::start(options);
      EXPECT_TRUE(host);
    }
    done->set_value();
  }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(ServiceRoutesTest, AGroupsMainPageShowsACallerOnlyWhatItsSettingsOpen) {
  // Level 1 for MEMBER_R_ROLE opens the member list to members only. Ben then reads the page as a
  // member, and Cat, who is outside and also on the black list, as a visitor.
  const std::string gid = store().createGroup(
      kAnn, {{"name", "Closed"},
             {"cat1", 1},
             {"settings", R"({"MEMBER_R_ROLE":1,"APPLY_ROLE":1})"},
             {"authinfo", "Verified"},
             {"blacklist", json::array({kCat})},
             {"components", json::array({{{"type", "table"}, {"title", "Rules"}}})}});
  ASSERT_TRUE(store().addMember(gid, kBen));

  Reply member = get("/group/mainpage", {{"gid", gid}}, kBen);
  ASSERT_EQ(member.errorCode(), "") << member.body;
  auto seen = groupOf(member.result()["groupinfo"]);
  EXPECT_EQ(seen->role(), 1);
  EXPECT_EQ(base::json::intForKey(seen->groupSetting, "MEMBER_R_ROLE"), 1);
  ASSERT_EQ(member.result()["members"].size(), 2u);
  EXPECT_EQ(member.result()["members"][0].value("id", ""), kAnn) << "the owner first";
  EXPECT_EQ(member.result()["authinfo"], "Verified");
  EXPECT_EQ(member.result()["components"].size(), 1u);
  EXPECT_FALSE(member.result()["groupinfo"].contains("blacklist")) << "the black list stays in the service";

  Reply visitor = get("/group/mainpage", {{"gid", gid}}, kCat);
  ASSERT_EQ(visitor.errorCode(), "") << visitor.body;
  EXPECT_TRUE(visitor.result()["members"].empty()) << "members hidden below the level";
  // The two places differ on purpose: the page's member list is empty for a visitor, but the group
  // record inside it still names the owner.
  EXPECT_EQ(groupOf(visitor.result()["groupinfo"])->recentMembers().size(), 1u) << "the owner is still shown";

  // A group stored without settings shows its kind's defaults.
  const std::string open = store().createGroup(kAnn, {{"name", "Open"}, {"cat1", 2}});
  Reply defaults = get("/group/mainpage", {{"gid", open}}, kCat);
  // The fallback of -1 tells a setting that is absent from one that is 0, so this passes only when
  // the reply really contains the default.
  EXPECT_EQ(base::json::intForKey(groupOf(defaults.result()["groupinfo"])->groupSetting, "APPLY_ROLE", -1), 0);

  const Step steps[] = {
      {"asking about oneself", "/groupuser/is_in_blacklist", {{"gid", gid}, {"uid", kCat}}, kCat, "", Step::kGet},
      {"a manager asking", "/groupuser/is_in_blacklist", {{"gid", gid}, {"uid", kCat}}, kAnn, "", Step::kGet},
      {"a member asking about another", "/groupuser/is_in_blacklist", {{"gid", gid}, {"uid", kCat}}, kBen, "20703",
       Step::kGet},
      {"a dissolved group", "/group/mainpage", {{"gid", "999999"}}, kBen, "20704", Step::kGet},
  };
  expectCodes(steps);
  // The table above compares only error codes, so the answers themselves, true for Cat and false
  // for Ben, are checked here.
  EXPECT_EQ(get("/groupuser/is_in_blacklist", {{"gid", gid}, {"uid", kCat}}, kCat).result(), true);
  EXPECT_EQ(get("/groupuser/is_in_blacklist", {{"gid", gid}, {"uid", kBen}}, kBen).result(), false);
}

TEST_F(ServiceRoutesTest, ApplyingFollowsTheGroupsSettingsBlackListAndInvitations) {
  const std::string asks = store().createGroup(kAnn, {{"name", "Asks"}, {"cat1", 2}, {"settings", R"({"APPLY_ROLE":1})"}});
  // An explicit empty settings object is not the same as none. This group lists no APPLY_ROLE and
  // is joined at once, while the next one, of the same category but with no settings stored, falls
  // back to its kind's default and waits.
  const std::string free = store().createGroup(kAnn, {{"name", "Free"}, {"cat1", 1}, {"settings", "{}"}});
  const std::string bare = store().createGroup(kAnn, {{"name", "Bare"}, {"cat1", 1}});
  const std::string barred = store().createGroup(kAnn, {{"name", "Barred"}, {"cat1", 2}, {"blacklist", json::array({kBen})}});
  const std::string invited = store().createGroup(kAnn, {{"name", "Invited"}, {"cat1", 1}});
  ASSERT_EQ(post("/group/invite", {{"gid", invited}, {"uid", kBen}}, kAnn).errorCode(), "");
  const std::string mailUnion = store().createGroup(
      kAnn, {{"name", "Mail"}, {"cat1", 2}, {"cat2", 1}, {"settings", R"({"APPROVE_MODEL":"email"})"}});
  const std::string userUnion = store().createGroup(
      kAnn, {{"name", "User"}, {"cat1", 2}, {"cat2", 1}, {"settings", R"({"APPROVE_MODEL":"user"})"}});

  // The member column is needed because joining at once and waiting for approval both answer with
  // success; only the store tells them apart. The two rows for the e-mail union run in order, so
  // the refused text must not block the proper address after it.
  struct Case {
    const char* what;
    std::string gid;
    std::string msg;
    std::string code;
    bool member;
  } cases[] = {
      {"APPLY_ROLE set waits", asks, "hi", "", false},
      {"no APPLY_ROLE joins at once", free, "hi", "", true},
      {"no settings at all waits", bare, "hi", "", false},
      {"black-listed", barred, "hi", "20708", false},
      {"an invitation admits at once", invited, "hi", "", true},
      {"a union verifying by e-mail refuses a text that is no address", mailUnion, "abc", "10014", false},
      {"a union verifying by e-mail waits", mailUnion, "ben@example.com", "", false},
      {"a union approved by its managers waits", userUnion, "hi", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(post("/groupapply/add", {{"gid", c.gid}, {"msg", c.msg}}, kBen).errorCode(), c.code);
    EXPECT_EQ(store().member(c.gid, kBen).has_value(), c.member);
  }
  // The verification mail waits in the outbox, to the address given alone.
  std::vector<std::string> recipients;
  store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT recipient, body FROM mail_outbox");
    while (s.executeStep()) {
      recipients.push_back(s.getColumn(0).getString());
      EXPECT_NE(s.getColumn(1).getString().find("gid=" + mailUnion), std::string::npos);
    }
  });
  // Exactly one recipient is expected: neither the text that is no address nor the union approved
  // by its managers may put a mail in the outbox.
  EXPECT_EQ(recipients, std::vector<std::string>{"ben@example.com"});
}

TEST_F(ServiceRoutesTest, TheBasicUpdateIsForManagersWithinTheLimitsAndKeepsThePlace) {
  const std::string gid = store().createGroup(kAnn, {{"name", "Hikers"}, {"cat1", 2}});
  ASSERT_TRUE(store().addMember(gid, kBen));
  // Limits of the default configuration: names 2 to 20 units, introductions up to 500.
  const std::string longIntro(501, 'a');
  // A Chinese character counts as two units. Eleven of them make 22 and are refused, while ten
  // make exactly 20 and fit. The accepted name comes last, because the check after the next update
  // looks for it.
  const Step steps[] = {
      {"a member", "/group/update_basic", {{"gid", gid}, {"intra", "x"}}, kBen, "20703"},
      {"a name of one unit", "/group/update_basic", {{"gid", gid}, {"name", "a"}}, kAnn, "20718"},
      {"a name of eleven Chinese characters", "/group/update_basic", {{"gid", gid}, {"name", "一二三四五六七八九十一"}}, kAnn,
       "20718"},
      {"an introduction over the limit", "/group/update_basic", {{"gid", gid}, {"intra", longIntro}}, kAnn, "20719"},
      {"ten Chinese characters fit", "/group/update_basic", {{"gid", gid}, {"name", "一二三四五六七八九十"}}, kAnn, ""},
  };
  expectCodes(steps);
  // Only the place is sent this time. The name set before has to survive, so a field that is
  // absent from the request must be left alone and not emptied.
  Reply placed = post("/group/update_basic",
                      {{"gid", gid}, {"longitude", "116.19"}, {"latitude", "39.99"}, {"address", "香山"}, {"poiid", "p-1"}},
                      kAnn);
  ASSERT_EQ(placed.errorCode(), "") << placed.body;
  auto group = groupOf(get("/group/mainpage", {{"gid", gid}}, kBen).result()["groupinfo"]);
  EXPECT_EQ(group->name(), "一二三四五六七八九十");
  EXPECT_EQ(group->address, "香山");
  EXPECT_EQ(group->addressPoiid, "p-1");
  // The coordinates pass through text and floating point on their way, so they are compared with a
  // tolerance and not for equality.
  EXPECT_NEAR(group->latitude, 39.99, 1e-4);
  EXPECT_NEAR(group->longitude, 116.19, 1e-4);
}

TEST_F(ServiceRoutesTest, TheMainPageCarriesPluginsTheLatestReadableFeedAndAUnionsGroupCount) {
  const json plugins = json::array({{{"display_type", "banner"}, {"client_id", "c1"}}});
  const std::string un = store().createGroup(kAnn, {{"name", "Union"}, {"cat1", 2}, {"cat2", 1}});
  const std::string gid = store().createGroup(
      kAnn, {{"name", "Runners"}, {"cat1", 2}, {"settings", R"({"STATUS_R_ROLE":1})"},
             {"props", json{{"plugins", plugins}, {"parentId", un}}.dump()}});
  // This group exists only to be counted: with Runners it makes the two child groups the union
  // reports.
  store().createGroup(kAnn, {{"name", "Other"}, {"cat1", 2}, {"props", json{{"parentId", un}}.dump()}});
  ASSERT_TRUE(store().addMember(gid, kBen));
  FeedStore feeds(store());
  for (const char* text : {"first run", "second run"}) {
    FeedStore::Feed feed;
    feed.uid = kAnn;
    feed.gid = gid;
    feed.text = text;
    feeds.addFeed(feed);
  }

  Reply member = get("/group/mainpage", {{"gid", gid}}, kBen);
  ASSERT_EQ(member.errorCode(), "") << member.body;
  EXPECT_EQ(member.result()["plugins"], plugins);
  // Despite its plural name, the field holds a single feed object, the latest one, and no list.
  EXPECT_EQ(member.result()["statuses"].value("text", ""), "second run") << "the newest";
  EXPECT_FALSE(member.result().contains("childgroups")) << "only a union counts groups";
  Reply visitor = get("/group/mainpage", {{"gid", gid}}, kCat);
  // STATUS_R_ROLE is 1 and Cat has no role in the group, so the field is left out altogether and
  // not sent empty.
  EXPECT_FALSE(visitor.result().contains("statuses")) << "feeds hidden below the level";
  EXPECT_EQ(get("/group/mainpage", {{"gid", un}}, kCat).result()["childgroups"], 2);
}

// Older data keeps a group's props as an object: its union and plugins show
// as they do for props kept as text.
TEST_F(ServiceRoutesTest, TheMainPageReadsPropsKeptAsTextOrAsAnObject) {
  const std::string un = store().createGroup(kAnn, {{"name", "Union"}, {"cat1", 2}, {"cat2", 1}});
  const json props = {{"parentId", un}, {"plugins", json::array({{{"client_id", "c1"}}})}};
  // The same props are stored once as JSON text and once as an object. Both must give identical
  // pages, so a reader of props has to accept either form.
  for (const json& stored : {json(props.dump()), props}) {
    SCOPED_TRACE(stored.dump());
    const std::string gid = store().createGroup(kAnn, {{"name", "Member"}, {"cat1", 2}, {"props", stored}});
    Reply shown = get("/group/mainpage", {{"gid", gid}}, kAnn);
    ASSERT_EQ(shown.errorCode(), "") << shown.body;
    // The props hold only the union's id. Its name in the reply has to be looked up from the
    // union's own record.
    EXPECT_EQ(shown.result()["parentinfo"], (json{{"gid", un}, {"name", "Union"}}));
    EXPECT_EQ(shown.result()["plugins"], props["plugins"]);
  }
}

TEST_F(ServiceRoutesTest, AGroupBeyondTheCallersJoinLimitIsRefusedButAChatRoomIsNot) {
  // The category alternates between 1 and 2, so Ben ends up in ten groups of each. That the next
  // one is refused shows that both kinds count towards one limit of 20.
  for (int i = 0; i < 20; ++i) {
    const std::string gid = store().createGroup(kAnn, {{"name", "G" + std::to_string(i)}, {"cat1", 1 + i % 2}});
    ASSERT_TRUE(store().addMember(gid, kBen));
  }
  const std::string open = store().createGroup(kAnn, {{"name", "One more"}, {"cat1", 2}});
  const std::string closed = store().createGroup(kAnn, {{"name", "Private"}, {"cat1", 1}});
  const std::string room = store().createGroup(kAnn, {{"name", "Room"}, {"cat1", 3}});
  EXPECT_EQ(post("/groupapply/add", {{"gid", open}}, kBen).errorCode(), "20712");
  // A private group would only record a waiting application, yet the limit is applied already when
  // applying and not first at the approval.
  EXPECT_EQ(post("/groupapply/add", {{"gid", closed}}, kBen).errorCode(), "20712");
  EXPECT_EQ(post("/groupapply/add", {{"gid", room}}, kBen).errorCode(), "");
  EXPECT_FALSE(store().member(open, kBen));
}

TEST_F(ServiceRoutesTest, OnlyAManagersDecodablePictureBecomesTheGroupPicture) {
  const std::string gid = store().createGroup(kAnn, {{"name", "Covered"}, {"cat1", 2}});
  ASSERT_TRUE(store().addMember(gid, kBen));
  // These PNG bytes are uploaded as cover.jpg with the type image/jpeg and must still be accepted,
  // so the content decides and not the name or the claimed type.
  const std::string png = test::pngHead() + std::string(16, '\0');
  auto upload = [&](const std::string& as, const std::string& bytes) {
    httplib::MultipartFormDataItems items = {
        {"gid", gid, "", ""}, {"type", "2", "", ""}, {"pic", bytes, "cover.jpg", "image/jpeg"}};
    return replyOf(client().Post("/group/update_avatar", auth(as), items));
  };
  // The last row starts with a proper PNG head and goes on for 5 MiB, so its refusal is due to the
  // size and not to an unknown format. A member and a visitor are told apart by their codes, 20703
  // and 20706.
  struct Case {
    const char* what;
    std::string as;
    std::string bytes;
    std::string code;
  } cases[] = {
      {"a member", kBen, png, "20703"},
      {"a visitor", kCat, png, "20706"},
      {"not a picture", kAnn, "<script>", "10014"},
      {"over the size cap", kAnn, test::pngHead() + std::string(5 * 1024 * 1024, 'x'), "10014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(upload(c.as, c.bytes).errorCode(), c.code);
    // Checked after every refusal, which works only because the one accepted upload comes after
    // the loop.
    EXPECT_FALSE(store().group(gid)->info.contains("avatar"));
  }
  Reply done = upload(kAnn, png);
  ASSERT_EQ(done.errorCode(), "") << done.body;
  const std::string id = done.result().value("avatar", "");
  ASSERT_FALSE(id.empty());
  // Where the client's group record looks for its picture.
  auto served = client().Get("/avatar/" + gid + "/" + id + "/2/0");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, png);
}

}  // namespace
}  // namespace parlix::service
