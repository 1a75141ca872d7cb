// The feed action sheet on a signed-in client against the local service: the
// operations it offers per feed kind and viewer, each operation changing the
// service, the record and telling the owner, refusals that change nothing,
// and owners that answer only the required operation or are gone.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_feed_share_action_sheet_e2e_test {

using nlohmann::json;
using Titles = std::vector<std::string>;

constexpr const char* kPassword = "pass-s";
// The group's owner, one of its members, and someone outside it.
constexpr const char* kOwner = "30301";
constexpr const char* kMember = "30302";
constexpr const char* kOutsider = "30303";

std::string accountOf(const std::string& uid) { return "139000" + uid; }

class RecordingOwner : public KRFeedShareActionSheetDelegate {
 public:
  void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>&) override { calls.push_back("deleted"); }
  void editActivityInShareAction(const std::shared_ptr<KRFeedInfo>&) override { calls.push_back("edit"); }
  void exitAndJoinActivityShareAction(const std::shared_ptr<KRFeedInfo>& feed, const json& reply) override {
    calls.push_back(feed->isLiked ? "joined" : "left");
    lastReply = reply;
  }
  void stickFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) override {
    calls.push_back(feed->isTop ? "pinned" : "unpinned");
  }
  void essenceFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) override {
    calls.push_back("essence " + feed->props.value("group_status_type", json()).dump());
  }
  std::vector<std::string> calls;
  json lastReply;
};

// Answers the one operation every owner must answer.
class DeleteOnlyOwner : public KRFeedShareActionSheetDelegate {
 public:
  void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>&) override { ++deletes; }
  int deletes = 0;
};

class FeedShareActionSheetTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    startService({});
    auto& store = host_->store();
    for (const auto& [uid, name] : {std::pair{kOwner, "群主"}, {kMember, "成员"}, {kOutsider, "路人"}}) {
      store.putAccount({accountOf(uid), kPassword, uid});
      store.updateUser(uid, {{"name", name}});
    }
    gid_ = store.createGroup(kOwner, {{"name", "夜爬小队"}, {"cat1", 2}});
    store.addMember(gid_, kMember);
    startClient();
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    screen_ = std::make_shared<ui::ViewController>();
    screen_->setTitle("详情");
    screen_->view()->setBackgroundColor(ui::Color::whiteColor());
    auto text = std::make_shared<ui::Label>();
    text->setFrame({16, 80, 288, 24});
    text->setText("香山夜爬看日出");
    screen_->view()->addSubview(text);
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }

  void TearDown() override {
    sheet_.reset();
    screen_.reset();
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    LocalServiceTest::TearDown();
  }

  void signInAs(const std::string& uid) { ASSERT_NO_FATAL_FAILURE(signIn(accountOf(uid), kPassword, uid)); }

  // A feed stored on the service, and the record a client reads of it.
  std::shared_ptr<KRFeedInfo> stored(const std::string& author, int64_t fflag, const json& props = nullptr,
                                     const std::string& text = "山顶见") {
    service::FeedStore feeds(host_->store());
    service::FeedStore::Feed feed;
    feed.uid = author;
    feed.gid = gid_;
    feed.fflag = fflag;
    feed.props = props;
    feed.text = text;
    const int64_t id = feeds.addFeed(feed);
    auto shown = call([&](int32_t tag) { return engine_->feedShowWithFeedId(std::to_string(id), tag, nullptr); });
    auto record = std::make_shared<KRFeedInfo>();
    record->setFeedInfoByDic(shown.result());
    return record;
  }
  std::optional<service::FeedStore::Feed> onService(const std::shared_ptr<KRFeedInfo>& record) {
    return service::FeedStore(host_->store()).feed(std::stoll(record->feedId.value_or("0")), engine_->uid());
  }

  void show(const std::shared_ptr<KRFeedInfo>& feed, const std::shared_ptr<KRFeedShareActionSheetDelegate>& owner) {
    sheet_ = KRFeedShareActionSheet::init();
    sheet_->setOwner(screen_, owner);
    sheet_->setShareFeedInfo(feed);
    sheet_->showShareAction();
    driver_.settle();
  }
  // Shows the sheet, taps `title` and waits until `done` holds.
  void choose(const std::shared_ptr<KRFeedInfo>& feed, const std::shared_ptr<KRFeedShareActionSheetDelegate>& owner,
              const std::string& title, const std::function<bool()>& done) {
    show(feed, owner);
    ASSERT_TRUE(sheet_->isShown());
    ASSERT_TRUE(driver_.tapActionSheetButton(title)) << title << "\n" << driver_.dump();
    driver_.settle();
    ASSERT_TRUE(waitFor(done)) << title;
    driver_.settle();
  }

  std::string activityText() {
    return test::activityBody("夜爬看日出", "凌晨四点东门集合", base::Date::now().addingTimeInterval(3 * 24 * 3600));
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> screen_;
  std::shared_ptr<KRFeedShareActionSheet> sheet_;
  std::string gid_;
};

TEST_F(FeedShareActionSheetTest, OffersTheOperationsOfTheFeedsKindAndTheViewersRights) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  struct Case {
    const char* what;
    json dict;
    Titles titles;
  };
  auto group = [&](int role) { return json{{"gid", gid_}, {"role", role}}; };
  const Case cases[] = {
      {"own plain feed, as a member", {{"uid", kMember}, {"group", group(1)}}, {"删除"}},
      {"someone's plain feed, as a member", {{"uid", kOwner}, {"group", group(1)}}, {}},
      {"someone's feed the viewer may delete", {{"uid", kOwner}, {"group", group(1)}, {"delete", "yes"}}, {"删除"}},
      {"someone's feed, as an administrator",
       {{"uid", kOwner}, {"group", group(3)}, {"delete", "yes"}},
       {"置顶", "设为精华", "删除"}},
      {"a pinned essence feed, as the owner",
       {{"uid", kOwner}, {"group", group(4)}, {"istop", 1}, {"props", {{"group_status_type", 1}}}},
       {"取消置顶", "取消精华"}},
      {"a VIP manages nothing", {{"uid", kOwner}, {"group", group(2)}}, {}},
      {"an activity not joined", {{"uid", kOwner}, {"group", group(1)}, {"fflag", 2}}, {"参加活动"}},
      {"an activity joined", {{"uid", kOwner}, {"group", group(1)}, {"fflag", 2}, {"is_liked", 1}}, {"退出活动"}},
      {"own activity, as an administrator",
       {{"uid", kMember}, {"group", group(3)}, {"fflag", 2}},
       {"编辑活动", "参加活动", "置顶", "设为精华", "删除"}},
      {"a feed outside groups is never pinned", {{"uid", kMember}, {"delete", "yes"}}, {"删除"}},
      {"a feed without id offers nothing", {{"id", ""}, {"uid", kMember}, {"group", group(4)}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json dict = c.dict;
    if (dict.contains("group")) dict["group_id"] = gid_;
    auto feed = test::feed(dict);
    auto sheet = KRFeedShareActionSheet::init();
    sheet->setShareFeedInfo(feed);
    EXPECT_EQ(sheet->operationTitles(), c.titles);
  }

  // The sheet shows those titles with a cancel button, and cancel does nothing.
  auto feed = test::feed({{"uid", kMember}, {"group", group(3)}, {"group_id", gid_}, {"fflag", 2}});
  auto owner = std::make_shared<RecordingOwner>();
  show(feed, owner);
  for (const char* title : {"编辑活动", "参加活动", "置顶", "设为精华", "删除", "取消"}) {
    EXPECT_TRUE(driver_.isShowing(title)) << title;
  }
  uitest::keepScreenshot(driver_, "feed-sheet-manager-activity");
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  driver_.settle();
  EXPECT_FALSE(sheet_->isShown());
  EXPECT_TRUE(owner->calls.empty());
  // Hiding the sheet from the screen closes it without an answer.
  show(feed, owner);
  sheet_->hiddenShareAction();
  driver_.settle();
  EXPECT_FALSE(sheet_->isShown());
  EXPECT_TRUE(owner->calls.empty());
}

TEST_F(FeedShareActionSheetTest, AManagersOperationsChangeTheServiceAndTheRecordThenTellTheOwner) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOwner));
  auto owner = std::make_shared<RecordingOwner>();
  auto feed = stored(kMember, KRFeedInfo::kFlagActivity, {{"act_url", "http://act.example/1"}}, activityText());
  ASSERT_EQ(feed->groupInfo()->role(), 4) << "the service tells the viewer's role";

  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "置顶", [&] { return owner->calls.size() == 1; }));
  EXPECT_EQ(owner->calls.back(), "pinned");
  EXPECT_TRUE(feed->isTop);
  EXPECT_TRUE(onService(feed)->top);
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "取消置顶", [&] { return owner->calls.size() == 2; }));
  EXPECT_EQ(owner->calls.back(), "unpinned");
  EXPECT_FALSE(feed->isTop);
  ASSERT_TRUE(onService(feed)) << "unpinning keeps the feed";
  EXPECT_FALSE(onService(feed)->top);

  // The essence mark changes only its own key of the props.
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "设为精华", [&] { return owner->calls.size() == 3; }));
  EXPECT_EQ(owner->calls.back(), "essence 1");
  EXPECT_EQ(feed->props, json({{"act_url", "http://act.example/1"}, {"group_status_type", 1}}));
  EXPECT_EQ(onService(feed)->props, feed->props);
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "取消精华", [&] { return owner->calls.size() == 4; }));
  EXPECT_EQ(feed->props, json({{"act_url", "http://act.example/1"}, {"group_status_type", 0}}));

  // Joining flips isLiked before the owner hears it with the reply; the count
  // is the owner's to change.
  const int32_t likes = feed->likeCount;
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "参加活动", [&] { return owner->calls.size() == 5; }));
  EXPECT_EQ(owner->calls.back(), "joined");
  EXPECT_TRUE(feed->isLiked);
  EXPECT_EQ(owner->lastReply["result"].value("uid", ""), kOwner);
  EXPECT_EQ(feed->likeCount, likes);
  EXPECT_TRUE(onService(feed)->liked);
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "退出活动", [&] { return owner->calls.size() == 6; }));
  EXPECT_EQ(owner->calls.back(), "left");
  EXPECT_FALSE(feed->isLiked);
  EXPECT_FALSE(onService(feed)->liked);

  // Delete asks first: cancelling sends nothing, confirming deletes.
  show(feed, owner);
  ASSERT_TRUE(driver_.tapActionSheetButton("删除"));
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing("确定要删除这条动态吗？")) << driver_.dump();
  ASSERT_TRUE(driver_.tapAlertButton("取消"));
  driver_.settle();
  env_.advance(1);
  EXPECT_TRUE(onService(feed));
  show(feed, owner);
  ASSERT_TRUE(driver_.tapActionSheetButton("删除"));
  driver_.settle();
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  ASSERT_TRUE(waitFor([&] { return owner->calls.size() == 7; }));
  EXPECT_EQ(owner->calls.back(), "deleted");
  EXPECT_FALSE(onService(feed));
}

TEST_F(FeedShareActionSheetTest, ARefusedOperationShowsTheErrorAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto owner = std::make_shared<RecordingOwner>();
  const json props = {{"act_url", "http://act.example/2"}};
  auto feed = stored(kOwner, 0, props);
  // A record that still says the viewer manages the group (a role taken
  // away meanwhile): the service has the last word.
  feed->groupInfo()->setRole(3);

  for (const char* title : {"置顶", "设为精华"}) {
    SCOPED_TRACE(title);
    ASSERT_NO_FATAL_FAILURE(choose(feed, owner, title, [&] { return driver_.isShowing("没有管理权限"); }));
    EXPECT_TRUE(owner->calls.empty());
    EXPECT_FALSE(feed->isTop);
    EXPECT_EQ(feed->props, props);
    EXPECT_FALSE(onService(feed)->top);
    EXPECT_EQ(onService(feed)->props, props);
    env_.advance(3);  // the tip goes away
    driver_.settle();
  }

  // An activity that has started takes no one.
  auto started = stored(kOwner, KRFeedInfo::kFlagActivity, nullptr,
                        test::activityBody("早已开始", "", base::Date::now().addingTimeInterval(-3600)));
  ASSERT_NO_FATAL_FAILURE(choose(started, owner, "参加活动", [&] { return driver_.isShowing("活动已经开始，不能再报名"); }));
  EXPECT_FALSE(started->isLiked);
  EXPECT_TRUE(owner->calls.empty());
}

TEST_F(FeedShareActionSheetTest, OwnersThatAnswerLessOrAreGoneAreToldOnlyWhatTheyAnswer) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto feed = stored(kMember, KRFeedInfo::kFlagActivity, nullptr, activityText());
  auto owner = std::make_shared<DeleteOnlyOwner>();

  // Edit asks the owner, and sends nothing.
  auto recording = std::make_shared<RecordingOwner>();
  host_->api().clearRequests();
  ASSERT_NO_FATAL_FAILURE(choose(feed, recording, "编辑活动", [&] { return !recording->calls.empty(); }));
  EXPECT_EQ(recording->calls, Titles{"edit"});
  EXPECT_EQ(host_->api().requestCount("/groups/like/activity/join"), 0u);

  // Without the optional answers the record still changes.
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "参加活动", [&] { return feed->isLiked; }));
  EXPECT_EQ(owner->deletes, 0);

  // An owner gone before the reply: the record changes, nothing is told.
  auto gone = std::make_shared<RecordingOwner>();
  show(feed, gone);
  ASSERT_TRUE(driver_.tapActionSheetButton("退出活动"));
  gone.reset();
  ASSERT_TRUE(waitFor([&] { return !feed->isLiked; }));

  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "删除", [&] { return driver_.isShowing("确定"); }));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  ASSERT_TRUE(waitFor([&] { return owner->deletes == 1; }));
  EXPECT_FALSE(onService(feed));
}

}  // namespace kr_feed_share_action_sheet_e2e_test
}  // namespace parlix
