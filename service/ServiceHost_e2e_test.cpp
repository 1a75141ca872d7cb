// The whole local service under the real engine and SDK: a demo account signs
// in over the channel, reads its profile, follows a demo user and creates a
// group through the HTTP API, and after a restart of the service on the same
// data folder finds all of it again. Also the host's own seeding and the
// state the gateway and the API share.

#include <gtest/gtest.h>

#include <filesystem>

#include <httplib.h>

#include "Engine/Common/KRUIUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "sdk/Library/Metrova/Metrova.h"
#include "sdk/Library/Metrova/Tallyhub.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/StatsServer.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace service_host_e2e_test {

using nlohmann::json;
using service::ServiceHost;
using service::ServiceHostOptions;

constexpr const char* kAccount = "13800000001";
constexpr const char* kPassword = "demo-pass-1";
constexpr const char* kUid = "20001";
constexpr const char* kDemoUser = "20004";

using test::Delivered;

class ServiceEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-e2e-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    startServiceAndClient();
  }

  void TearDown() override {
    LocalServiceTest::TearDown();
    // The engine starts the analytics clients; later tests in this program
    // must not hear from them.
    Metrova::purgeSharedInstance();
    Tallyhub::purgeSharedInstance();
    env_.runUntilIdle();
    base::file::remove(dataDir_);
  }

  void startServiceAndClient() {
    ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    base::Error error;
    ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
    startService(std::move(options));
    if (HasFatalFailure()) return;
    startClient();
  }

  // The service goes down and comes back on the same data folder; the client
  // starts afresh against it.
  void restartService() {
    stopClient();
    stopService();
    startServiceAndClient();
  }

  void signIn() { LocalServiceTest::signIn(kAccount, kPassword, kUid); }

  std::shared_ptr<KRUserInfo> readUser(const std::string& uid) {
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(call([&](int32_t t) { return engine_->getUserInfoWithUid(uid, t, nullptr); }).result());
    return user;
  }

  std::vector<std::string> followings() {
    std::vector<std::string> uids;
    Delivered d = call([&](int32_t t) { return engine_->getFollowingsWithCursor(0, 50, t, nullptr); });
    for (const auto& u : d.result().value("users", json::array())) {
      auto user = std::make_shared<KRUserInfo>();
      user->setUserInfoByJsonDic(u);
      uids.push_back(user->uid.value_or(""));
    }
    return uids;
  }

  std::shared_ptr<KRGroupInfo> readGroup(const std::string& gid) {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(
        call([&](int32_t t) { return engine_->groupGetShowWithGroupId(gid, 3, t, nullptr); }).result());
    return group;
  }

  std::string dataDir_;
};

// A feed page's records, in order, and its "next_cursor".
template <typename Reply>
std::vector<std::shared_ptr<KRFeedInfo>> feedsOfPage(const Reply& d, int64_t* next) {
  *next = d.result().value("next_cursor", int64_t(0));
  std::vector<std::shared_ptr<KRFeedInfo>> feeds;
  for (const auto& f : d.result().value("group_statuses", nlohmann::json::array())) {
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic(f);
    feeds.push_back(feed);
  }
  return feeds;
}

TEST_F(ServiceEndToEndTest, ProfileFollowAndGroupSurviveARestartOfTheService) {
  EXPECT_TRUE(host_->seeded());
  ASSERT_NO_FATAL_FAILURE(signIn());
  auto me = readUser(kUid);
  EXPECT_EQ(me->realNickName(), "小林");
  EXPECT_EQ(me->phone, "13800000001") << "only the user sees their own phone";
  ASSERT_TRUE(me->avatarId);
  // The avatar is served where the record addresses it.
  auto avatarUrl = me->getAvatarUrlWithSize(180);
  ASSERT_TRUE(avatarUrl);
  ASSERT_TRUE(avatarUrl->starts_with(host_->apiBaseUrl()));
  httplib::Client http("127.0.0.1", host_->apiPort());
  auto picture = http.Get(avatarUrl->substr(host_->apiBaseUrl().size()));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_TRUE(picture->body.starts_with("\x89PNG"));

  ASSERT_FALSE(host_->store().isFollowing(kUid, kDemoUser));
  call([&](int32_t t) { return engine_->addFollowingWithUid(kDemoUser, t, nullptr); });
  EXPECT_TRUE(host_->store().isFollowing(kUid, kDemoUser));
  EXPECT_EQ(followings().front(), kDemoUser);

  Delivered created = call([&](int32_t t) {
    return engine_->groupCreateWithName("E2E 群", 1, 0, std::string("made by the test"), std::nullopt, 0, 0,
                                        std::nullopt, std::nullopt, false, std::nullopt, t, nullptr);
  });
  const std::string gid = created.result().value("gid", "");
  ASSERT_FALSE(gid.empty());
  EXPECT_EQ(host_->gateway().groupMembers(gid), std::vector<std::string>{kUid}) << "the gateway knows the group";
  auto group = readGroup(gid);
  EXPECT_EQ(group->name(), "E2E 群");
  EXPECT_EQ(group->role(), 4);
  EXPECT_EQ(group->creatorId, kUid);

  // The channel delivers to the group made over HTTP: a member added over
  // HTTP gets the message in their group folder.
  call([&](int32_t t) { return engine_->groupuserAddWithGroupId(gid, {"20002"}, t, nullptr); });
  base::Error error;
  const std::string text = R"({"id":1,"body":{"text":"hello group"}})";
  ASSERT_TRUE(sdks_.back()->yondaSendGroupMsg(gid, base::Data(text.begin(), text.end()), {}, 7, 1, 10, &error))
      << error.description;
  const std::string memberFolder = "20002-grou-G$" + gid + "$1";
  // The member's joining comes first, as a member event.
  ASSERT_TRUE(waitFor([&] { return host_->gateway().folderItems(memberFolder).size() == 2; }));
  EXPECT_EQ(base::json::parse(host_->gateway().folderItems(memberFolder)[0].content()).value_or(json())["id"], 31011);
  EXPECT_EQ(host_->gateway().folderItems(memberFolder)[1].content(), text);

  // A group made over the channel is one the HTTP API shows.
  const auto before = host_->store().groupsOf(kUid);
  sdks_.back()->session()->createGroup("channel group", 51, 10);
  ASSERT_TRUE(waitFor([&] { return host_->store().groupsOf(kUid).size() == before.size() + 1; }));
  const std::string channelGid = host_->store().groupsOf(kUid).back();
  auto channelGroup = readGroup(channelGid);
  EXPECT_EQ(channelGroup->name(), "channel group");
  EXPECT_EQ(channelGroup->role(), 4);

  ASSERT_NO_FATAL_FAILURE(restartService());
  EXPECT_FALSE(host_->seeded()) << "a kept folder is not seeded again";
  ASSERT_NO_FATAL_FAILURE(signIn());
  EXPECT_EQ(readUser(kUid)->realNickName(), "小林");
  EXPECT_EQ(followings().front(), kDemoUser);
  auto again = readGroup(gid);
  EXPECT_EQ(again->name(), "E2E 群");
  EXPECT_EQ(again->role(), 4);
  EXPECT_EQ(host_->gateway().folderItems(memberFolder).size(), 2u);
  Delivered listed = call([&](int32_t t) { return engine_->groupListWithShowType(2, t, nullptr); });
  std::vector<std::string> gids;
  for (const auto& g : listed.result().value("groups", json::array())) gids.push_back(g.value("gid", ""));
  EXPECT_NE(std::find(gids.begin(), gids.end(), gid), gids.end());
  EXPECT_NE(std::find(gids.begin(), gids.end(), "300001"), gids.end()) << "the demo world's group";
}

// Feeds come with the feed routes: post a feed with a picture, read the
// timeline, restart the service, read it again.
TEST_F(ServiceEndToEndTest, AFeedWithAPictureSurvivesARestartOfTheService) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // The demo world's feeds: the friends' timeline of 20001 holds its own and
  // its followings' feeds, newest first, with comments and likes embedded.
  auto timeline = [&] {
    std::vector<std::shared_ptr<KRFeedInfo>> feeds;
    Delivered d = call([&](int32_t t) {
      return engine_->friendsTimelineWithFeature(0, 3, 3, 0, 20, std::nullopt, t, nullptr);
    });
    for (const auto& f : d.result().value("group_statuses", json::array())) {
      auto feed = std::make_shared<KRFeedInfo>();
      feed->setFeedInfoByDic(f);
      feeds.push_back(feed);
    }
    return feeds;
  };
  auto seeded = timeline();
  ASSERT_FALSE(seeded.empty());
  const auto sunrise = std::find_if(seeded.begin(), seeded.end(), [](const auto& f) { return f->text == "山顶的日出，值了"; });
  ASSERT_NE(sunrise, seeded.end());
  EXPECT_EQ((*sunrise)->commentCount, 2);
  EXPECT_EQ((*sunrise)->likeCount, 2);
  ASSERT_TRUE((*sunrise)->picIds);
  EXPECT_EQ((*sunrise)->picIds->size(), 1u);

  // Publish a feed with a picture: upload first, then the feed naming it.
  const std::string png = *base::file::readString(std::string(PARLIX_SOURCE_DIR) + "/service/demo/avatar-5.png");
  Delivered uploaded = call([&](int32_t t) {
    return engine_->updateFeedPicWithGroupId(std::nullopt, base::Data(png.begin(), png.end()), t, nullptr);
  });
  const std::string picId = uploaded.result().value("pic_id", "");
  ASSERT_FALSE(picId.empty());
  call([&](int32_t t) {
    return engine_->addFeedWithGroupId(std::nullopt, std::string("E2E 的一条动态"), {picId}, 0, 0, std::nullopt,
                                       std::nullopt, false, false, 1, t, nullptr);
  });
  auto check = [&] {
    auto feeds = timeline();
    ASSERT_FALSE(feeds.empty());
    const auto& newest = feeds.front();
    EXPECT_EQ(newest->text, "E2E 的一条动态");
    EXPECT_EQ(newest->userId, kUid);
    ASSERT_TRUE(newest->picIds);
    ASSERT_EQ(newest->picIds->size(), 1u);
    EXPECT_EQ(newest->picIds->front(), picId);
    EXPECT_GT(newest->picSize().width, 0);
    EXPECT_EQ(feeds.size(), seeded.size() + 1);
    // The picture is served at the path the upload named (the port changes
    // with a restart).
    httplib::Client http("127.0.0.1", host_->apiPort());
    const std::string url = uploaded.result().value("url", "");
    const size_t path = url.find("/files/");
    ASSERT_NE(path, std::string::npos) << url;
    auto picture = http.Get(url.substr(path));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->body, png);
  };
  ASSERT_NO_FATAL_FAILURE(check());

  ASSERT_NO_FATAL_FAILURE(restartService());
  ASSERT_NO_FATAL_FAILURE(signIn());
  check();
}

TEST_F(ServiceEndToEndTest, AClientPointedAtTheServicesStatisticsHasItsReportsTakenThere) {
  // As scripts/run writes them: the analysis and log hosts at the statistics endpoints.
  const std::string stats = "127.0.0.1:" + std::to_string(host_->statsPort());
  const json hosts = {{"analysisHost", stats}, {"logHost", stats}};
  DeploymentSettings::overrideForTests({{"platforms", {{"1", hosts}, {"2", hosts}}}});
  Metrova::purgeSharedInstance();
  Tallyhub::purgeSharedInstance();
  ASSERT_NO_FATAL_FAILURE(signIn());
  Metrova::sharedInstance().recordEvent("e2e", 1);
  ASSERT_TRUE(waitFor([&] { return !host_->stats().accepted(service::kStatsAnalyticsPath).empty(); }));
  EXPECT_EQ(host_->stats().accepted(service::kStatsAnalyticsPath)[0].formValue("begin_session"), "1");

  auto& hub = Tallyhub::sharedInstance();
  EXPECT_EQ(hub.reportUrl(), "http://" + stats + "/report");
  for (int i = 0; i < Tallyhub::kBatchSize; ++i) hub.recordlog("e2e " + std::to_string(i));
  ASSERT_TRUE(waitFor([&] { return !host_->stats().accepted(service::kStatsReportPath).empty(); }));
}

TEST_F(ServiceEndToEndTest, TheDemoWorldIsSeededOnceWithItsUsersGroupsAndChats) {
  service::ServiceStore& store = host_->store();
  EXPECT_EQ(store.accounts().size(), 4u);
  // The four accounts, three more people and the crowd that likes Mei's feed.
  EXPECT_EQ(store.userIds().size(), 43u);
  for (const auto& uid : store.userIds()) {
    SCOPED_TRACE(uid);
    auto profile = store.user(uid);
    ASSERT_TRUE(profile);
    EXPECT_FALSE(base::json::stringForKey(*profile, "name").empty());
    auto avatar = store.fileBytes(base::json::stringForKey(*profile, "avatar"));
    ASSERT_TRUE(avatar);
    EXPECT_EQ(std::string(avatar->begin(), avatar->begin() + 4), "\x89PNG");
  }
  EXPECT_TRUE(store.isFollowing("20001", "20002"));
  EXPECT_EQ(store.member("300001", "20001")->role, service::ServiceStore::kRoleOwner);
  EXPECT_EQ(store.member("300001", "20002")->role, service::ServiceStore::kRoleAdmin);
  EXPECT_EQ(store.members("300002").size(), 3u);
  // The union's through-train manager: a uid the client asks the daily
  // allowance for, an administrator of the union and a member of its groups.
  ASSERT_TRUE(store.accountByUid("100001"));
  EXPECT_EQ(store.member("300010", "100001")->role, service::ServiceStore::kRoleAdmin);
  for (const char* gid : {"300011", "300012"}) EXPECT_TRUE(store.member(gid, "100001")) << gid;
  // Each chat item is in both people's folders; the receiver has it unread.
  auto sent = store.folderItems("20002-conv-20001");
  auto received = store.folderItems("20001-conv-20002");
  ASSERT_EQ(sent.size(), 4u);
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(sent[0].messageId, received[0].messageId);
  // The newest one shares Mei's busy feed, by the id the feed was stored under.
  const wire::Meta shared = host_->gateway().folderItems("20001-conv-20002").at(3);
  const json content = base::json::parse(shared.content()).value_or(json());
  EXPECT_EQ(content.value("id", 0), 50003);
  const json body = base::json::parse(content.value("body", "")).value_or(json());
  EXPECT_EQ(body.value("type", ""), "share");
  const std::string href = body["object"].value("href", "");
  ASSERT_TRUE(href.starts_with("parlix://feed/")) << body;
  service::FeedStore feeds(store);
  auto feed = feeds.feed(std::stoll(href.substr(14)));
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->uid, "20002");
  EXPECT_EQ(feed->commentCount, 130);
  EXPECT_EQ(feed->likeCount, 40);
  EXPECT_EQ(store.folderItems("20005-grou-G$300001$1").size(), 2u);

  // Changed state stays; nothing is seeded again.
  store.unfollow("20001", "20002");
  ASSERT_NO_FATAL_FAILURE(restartService());
  EXPECT_FALSE(host_->store().isFollowing("20001", "20002"));
  EXPECT_EQ(host_->store().folderItems("20001-conv-20002").size(), 4u);
}

// A link shared in the demo shows a title and a picture: each demo page is
// previewed, and its picture is served where the client looks for it.
// The demo's photography group as its timeline reads it for the first
// account, an ordinary member: more than a page of feeds with pinned ones,
// essence ones, an activity, a through-train post and pictures the service
// really serves.
TEST_F(ServiceEndToEndTest, TheDemoUnionsManagerSendsThroughTheTrainToBothItsGroups) {
  LocalServiceTest::signIn("13800000010", "demo-pass-10", "100001");
  auto asked = call([&](int32_t t) { return engine_->getUnionCarMsgCountwithunionid("300010", "msg", t, nullptr); });
  EXPECT_EQ(asked.result(), (json{{"canSend", 3}, {"unSend", 3}}));
  auto sent = call([&](int32_t t) {
    return engine_->sendMSgToUnionGroupsWithContent(nullptr, "100001", "300010", {"300011", "300012"},
                                                    std::string("周六早上七点集合"), 1, t, nullptr);
  });
  EXPECT_EQ(sent.result(), true);
  // Every member of both groups, the manager too, has it in the group's chat.
  for (const auto& [uid, gid] : std::vector<std::pair<std::string, std::string>>{
           {"20006", "300011"}, {"20003", "300011"}, {"100001", "300011"},
           {"20003", "300012"}, {"20005", "300012"}, {"100001", "300012"}}) {
    SCOPED_TRACE(uid + " in " + gid);
    const auto items = host_->gateway().folderItems(uid + "-grou-G$" + gid + "$1");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().content(), "周六早上七点集合");
    EXPECT_EQ(items.back().from(), "100001");
  }
}

TEST_F(ServiceEndToEndTest, TheDemoPhotoGroupFillsMoreThanAPageOfEveryKindOfFeed) {
  constexpr const char* kPhotoGroup = "300004";
  service::ServiceStore& store = host_->store();
  ASSERT_TRUE(store.member(kPhotoGroup, kUid));
  EXPECT_EQ(store.member(kPhotoGroup, kUid)->role, service::ServiceStore::kRoleMember);
  EXPECT_EQ(store.member(kPhotoGroup, "20002")->role, service::ServiceStore::kRoleOwner);
  EXPECT_EQ(store.member(kPhotoGroup, "20003")->role, service::ServiceStore::kRoleAdmin);
  ASSERT_NO_FATAL_FAILURE(signIn());

  auto page = [&](bool essence, int64_t cursor, int64_t* next) {
    Delivered d = call([&](int32_t t) {
      return essence ? engine_->feedEssenceTimelineWithGroupId(std::string(kPhotoGroup), 3, 3, cursor, 10, t, nullptr)
                     : engine_->feedTimelineWithGroupId(std::string(kPhotoGroup), 0, 3, 3, cursor, 10, std::nullopt, t,
                                                        nullptr);
    });
    return feedsOfPage(d, next);
  };
  int64_t next = 0;
  auto feeds = page(false, -1, &next);
  ASSERT_EQ(feeds.size(), 10u);
  ASSERT_GT(next, 0) << "a second page";
  int64_t end = 0;
  auto rest = page(false, next, &end);
  EXPECT_FALSE(rest.empty());
  EXPECT_EQ(end, -1);
  feeds.insert(feeds.end(), rest.begin(), rest.end());

  size_t pinned = 0, essence = 0, activities = 0, trains = 0, withPictures = 0;
  httplib::Client http("127.0.0.1", host_->apiPort());
  for (const auto& feed : feeds) {
    SCOPED_TRACE(feed->text.value_or(""));
    pinned += feed->isTop;
    essence += base::json::intForKey(feed->props, "group_status_type", 0) == 1;
    if (feed->fflag == 2) {
      ++activities;
      KRActivityInfo activity;
      activity.setActivityByString(feed->text.value_or(""));
      EXPECT_TRUE(activity.startTime);
      EXPECT_GT(feed->likeCount, 0) << "members joined";
    }
    if (feed->fflag == 4) {
      KRShareLinkInfo link;
      link.setShareInfoByText(feed->text.value_or(""));
      trains += link.linkType == "direct_train" && link.sourceContent && !link.sourceContent->empty();
    }
    if (!feed->picIds || feed->picIds->empty()) continue;
    ++withPictures;
    for (const auto& id : *feed->picIds) {
      auto picture = http.Get("/pic/" + id + "/200");
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->status, 200) << id;
      EXPECT_TRUE(picture->body.starts_with("\x89PNG")) << id;
    }
  }
  EXPECT_EQ(pinned, 2u);
  EXPECT_EQ(essence, 3u);
  EXPECT_EQ(activities, 1u);
  EXPECT_EQ(trains, 1u);
  EXPECT_GE(withPictures, 5u);

  int64_t essenceEnd = 0;
  auto marked = page(true, -1, &essenceEnd);
  EXPECT_EQ(marked.size(), essence);
  EXPECT_EQ(essenceEnd, -1);

  // The group lets members post feeds but keeps activities to its managers.
  Delivered settings = call([&](int32_t t) { return engine_->groupGetSettingWithGroupId(kPhotoGroup, t, nullptr); });
  EXPECT_EQ(base::json::intForKey(settings.result(), "STATUS_W_ROLE", 0), 1);
  EXPECT_EQ(base::json::intForKey(settings.result(), "ACTIVITY_W_ROLE", 0), 3);
}

// The first account's friends' timeline: two pages of his followings' feeds,
// with pictures the service serves, comments, a reply and likes.
TEST_F(ServiceEndToEndTest, TheFirstDemoAccountsFriendsTimelineFillsTwoPages) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  auto page = [&](int64_t cursor, int64_t* next) {
    Delivered d = call([&](int32_t t) {
      return engine_->friendsTimelineWithFeature(0, 10, 10, cursor, 10, std::nullopt, t, nullptr);
    });
    return feedsOfPage(d, next);
  };
  int64_t next = 0;
  auto feeds = page(-1, &next);
  ASSERT_EQ(feeds.size(), 10u);
  ASSERT_GT(next, 0) << "a second page";
  int64_t end = 0;
  auto rest = page(next, &end);
  EXPECT_FALSE(rest.empty());
  EXPECT_EQ(end, -1);
  feeds.insert(feeds.end(), rest.begin(), rest.end());

  const auto followed = host_->store().followings(kUid);
  size_t fromFollowed = 0, withPictures = 0, withComments = 0, withLikes = 0, replies = 0, sharedFromGroups = 0;
  httplib::Client http("127.0.0.1", host_->apiPort());
  for (const auto& feed : feeds) {
    SCOPED_TRACE(feed->text.value_or(""));
    const std::string author = feed->userId.value_or("");
    fromFollowed += std::find(followed.begin(), followed.end(), author) != followed.end();
    EXPECT_TRUE(author == kUid || std::find(followed.begin(), followed.end(), author) != followed.end());
    sharedFromGroups += feed->groupInfoIfSet() != nullptr;
    withComments += feed->commentCount > 0 && feed->comments() && !feed->comments()->empty();
    withLikes += feed->likeCount > 0 && feed->likes() && !feed->likes()->empty();
    if (feed->comments()) {
      for (const auto& c : *feed->comments()) replies += c->commentInfoByDic.contains("reply");
    }
    if (!feed->picIds || feed->picIds->empty()) continue;
    ++withPictures;
    auto picture = http.Get("/pic/" + feed->picIds->front() + "/200");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_TRUE(picture->body.starts_with("\x89PNG"));
  }
  EXPECT_GT(fromFollowed, 10u);
  EXPECT_GE(withPictures, 8u);
  EXPECT_GE(withComments, 8u);
  EXPECT_GE(withLikes, 8u);
  EXPECT_GE(replies, 3u);
  EXPECT_EQ(sharedFromGroups, 1u) << "a group feed shared to friends";
}

// A feed published over HTTP reaches the followers' notice folders through
// the gateway as an event body the client reads as the friends' mark.
TEST_F(ServiceEndToEndTest, AFollowedUsersNewFeedTellsHisFollowersThroughTheGateway) {
  auto events = [&](const std::string& uid) {
    size_t n = 0;
    for (const auto& item : host_->gateway().folderItems(uid + "-conv-3")) {
      KRMsgItemInfo msg;
      msg.msgType = int32_t(base::json::parse(item.content()).value_or(json()).value("id", 0));
      msg.senderUserId = item.from();
      msg.setMsgBody(item.content());
      n += msg.msgType == KRMsgType::kEventBody && msg.senderUserId == "3" &&
           msg.bodyType() == "friends_timeline_unread_event";
    }
    return n;
  };
  // Mei's followers are the first account and Lena; 阿杰 does not follow her.
  const std::vector<std::string> readers = {kUid, "20004", "20003"};
  std::vector<size_t> before;
  for (const auto& uid : readers) before.push_back(events(uid));

  httplib::Client http("127.0.0.1", host_->apiPort());
  const std::string token = host_->store().openSession("20002").token;
  auto reply = http.Post("/groups/statuses/update", {{"Authorization", "MAuth " + token}},
                         httplib::Params{{"text", "刚到家"}, {"share_to_friends", "2"}});
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;

  EXPECT_EQ(events(kUid), before[0] + 1);
  EXPECT_EQ(events("20004"), before[1] + 1);
  EXPECT_EQ(events("20003"), before[2]);
}

TEST_F(ServiceEndToEndTest, TheDemoLinkPagesArePreviewedWithTheirPictures) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  const auto world = base::json::parse(base::file::readString(PARLIX_SERVICE_DEMO_WORLD).value_or(""));
  ASSERT_TRUE(world);
  const auto pages = base::json::arrayForKey(*world, "linkPages");
  ASSERT_FALSE(pages.empty());
  httplib::Client http("127.0.0.1", host_->apiPort());
  for (const auto& page : pages) {
    const std::string url = page.value("url", "");
    SCOPED_TRACE(url);
    Delivered d = call([&](int32_t t) { return engine_->getWebPageTitleandPicWtihurl(url, t, nullptr); });
    const json preview = d.result();
    ASSERT_TRUE(preview.is_object()) << d.reply.value_or(json()).dump();
    EXPECT_EQ(preview.value("desc", ""), page.value("desc", ""));
    EXPECT_EQ(preview.value("href", ""), page.value("href", ""));
    auto pictureUrl = KRUIUtils::getImageUrlFromImageStr(preview.value("img", ""), 140);
    ASSERT_TRUE(pictureUrl && pictureUrl->starts_with(host_->apiBaseUrl())) << preview.dump();
    auto picture = http.Get(pictureUrl->substr(host_->apiBaseUrl().size()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_TRUE(picture->body.starts_with("\x89PNG"));
  }
}

// The typed bodies of the demo chats read back through the client's message
// record; the event notice comes from a service sender, in its receiver's
// conversation with that sender only.
TEST_F(ServiceEndToEndTest, TheDemoChatsHoldTypedBodiesAndANoticeFromAServiceSender) {
  auto recordOf = [](const wire::Meta& item) {
    KRMsgItemInfo msg;
    json content = base::json::parse(item.content()).value_or(json());
    msg.msgType = int32_t(content.value("id", 0));
    msg.senderUserId = item.from();
    msg.setMsgBody(item.content());
    return msg;
  };
  struct Case {
    const char* folder;
    const char* from;
    int32_t type;
    std::function<void(const KRMsgItemInfo&)> check;
  };
  const Case cases[] = {
      {"20001-conv-20005", "20005", KRMsgType::kPersonCard,
       [](const KRMsgItemInfo& m) {
         EXPECT_EQ(m.msgBodyDic()["card"]["uid"], "20004");
         EXPECT_EQ(m.msgBodyDic()["card"]["name"], "Lena");
         EXPECT_EQ(m.msgBodyDic()["user"]["uid"], "20001");
       }},
      {"20001-conv-20003", "20003", KRMsgType::kPlace,
       [](const KRMsgItemInfo& m) {
         EXPECT_TRUE(m.msgBodyDic()["lat"].is_number());
         EXPECT_TRUE(m.msgBodyDic()["lon"].is_number());
         EXPECT_TRUE(m.msgBodyDic()["label"].get<std::string>().starts_with("香山公园南门@"));
       }},
      {"20003-conv-20001", "20001", KRMsgType::kCustomBody,
       [](const KRMsgItemInfo& m) {
         EXPECT_TRUE(m.msgDic()["body"].is_string()) << "a custom body travels as JSON text";
         EXPECT_EQ(m.typeOfWhisperMsg(), "emoji_duab2");
         EXPECT_EQ(m.whisperMsgContent("emoji")["emoji_name"], "summit");
         EXPECT_TRUE(KRMsgItemInfo::isKnownMsgWhisperType(m.msgDic()));
       }},
      {"20001-conv-4", "4", KRMsgType::kEventBodyPeer4,
       [](const KRMsgItemInfo& m) {
         EXPECT_EQ(m.bodyType(), "new_friend_event");
         EXPECT_EQ(m.srcDic()["id"], "20005");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<wire::Meta> items;
    for (const auto& item : host_->gateway().folderItems(c.folder)) {
      if (item.type() != std::string(1, '\x01') && item.from() == c.from) items.push_back(item);
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type(), std::string(1, '\x11')) << "typed bodies go as structured items";
    KRMsgItemInfo msg = recordOf(items[0]);
    EXPECT_EQ(msg.msgType, c.type);
    EXPECT_TRUE(KRMsgItemInfo::isKnownMsgType(msg.msgType));
    c.check(msg);
  }
  // The notice's sender has no folder of its own.
  EXPECT_TRUE(host_->gateway().folderItems("4-conv-20001").empty());
}

}  // namespace
}  // namespace parlix
