// The feed action sheet on a signed-in client against the local service: the
// row the role reply settles, each operation changing the service and the
// record and telling the owner, refusals and local checks that send nothing,
// the report's reasons, and shares that reach a person and the circle.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Feeds/test/FeedSheetDriving.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "data/KRGroupsManager.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgManager.h"
#include "platform/ui/TextField.h"
#include "service/Gateway.h"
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

// SetUp stores the three accounts with this password and signInAs signs in with it, so both must
// keep using the same constant.
constexpr const char* kPassword = "pass-s";
// The group's owner, one of its members, and someone outside it.
constexpr const char* kOwner = "30301";
constexpr const char* kMember = "30302";
// SetUp gives this user an account but no place in gid_. Later tests use it as a follower, as a
// chat member and as the receiver of a message.
constexpr const char* kOutsider = "30303";

// SetUp and signInAs both build the login name here, so the stored account and the sign-in match:
// uid "30302" gives "13900030302".
std::string accountOf(const std::string& uid) { return "139000" + uid; }

// A recent conversation as the chooser lists it: one that holds a message.
std::shared_ptr<KRConversationInfo> recentConversation(const std::string& peerId, const std::string& name) {
  // A null conversation is passed on as null, so callers assert the result before they rely on the
  // chooser listing it.
  auto conversation = KRMsgManager::shareInstance().createConversationWithUserId(peerId, name);
  if (!conversation) return nullptr;
  auto message = std::make_shared<KRMsgItemInfo>();
  // rfind with position 0 can match only at the start, so this is a prefix test: "G" plus a group
  // id marks a group message, while a bare uid such as "30303" does not.
  message->isGroupMsg = peerId.rfind('G', 0) == 0;
  conversation->setLatestMsg(message);
  return conversation;
}

// Keeps one word per answer, in order of arrival. Tests wait for calls to reach an exact size and
// then read the last word, so an answer that is missing or sent twice makes the wait fail.
class RecordingOwner : public KRFeedShareActionSheetDelegate {
 public:
  void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>&) override { calls.push_back("deleted"); }
  void editActivityInShareAction(const std::shared_ptr<KRFeedInfo>&) override { calls.push_back("edit"); }
  void exitAndJoinActivityShareAction(const std::shared_ptr<KRFeedInfo>& feed, const json& reply) override {
    // The word comes from the record, not from the reply. "joined" therefore also proves that
    // isLiked was flipped before the owner was told.
    calls.push_back(feed->isLiked ? "joined" : "left");
    lastReply = reply;
  }
  void stickFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) override {
    calls.push_back(feed->isTop ? "pinned" : "unpinned");
  }
  void essenceFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) override {
    // dump() turns the value into JSON text, so a mark of 1 reads "essence 1" and a missing key
    // reads "essence null". The props must be an object here, because value() throws on any other
    // kind.
    calls.push_back("essence " + feed->props.value("group_status_type", json()).dump());
  }
  std::vector<std::string> calls;
  json lastReply;
};

// Answers the one operation every owner must answer.
class DeleteOnlyOwner : public KRFeedShareActionSheetDelegate {
 public:
  // The other answers fall through to the base class, whose bodies for edit, join or leave, pin
  // and essence call notImplemented(). The sheet has to find out that they are unanswered before
  // it sends them.
  void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>&) override { ++deletes; }
  int deletes = 0;
};

// Tests put a feed on the service, read it back as a client record, show the sheet on it and tap
// an item. They then compare three places that change separately: the service's copy, the client's
// record and what the owner was told.
class FeedShareActionSheetTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    // A fatal assertion inside a helper returns only from that helper. This wrapper also stops the
    // caller, so the lines below never run on a missing host_.
    ASSERT_NO_FATAL_FAILURE(startService({}));
    auto& store = host_->store();
    // Only the first entry names std::pair. It fixes the element type, and the bare braces after
    // it convert to that type.
    for (const auto& [uid, name] : {std::pair{kOwner, "群主"}, {kMember, "成员"}, {kOutsider, "路人"}}) {
      store.putAccount({accountOf(uid), kPassword, uid});
      store.updateUser(uid, {{"name", name}});
    }
    // The accounts are stored before the group that refers to them, and the group is complete
    // before the client starts.
    gid_ = store.createGroup(kOwner, {{"name", "夜爬小队"}, {"cat1", 2}});
    store.addMember(gid_, kMember);
    startClient();
    // The screen is pushed over a plain root controller. Tests that pick a share target look for
    // the selector as the controller nav_ presents.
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

  // Releases the sheet first and then the screen, window and navigation controller, so the
  // fixture's own UI objects are let go before the base class ends its part.
  void TearDown() override {
    sheet_.reset();
    screen_.reset();
    // gtest runs TearDown even after a fatal failure in SetUp, so the window may not have been
    // made yet.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    LocalServiceTest::TearDown();
  }

  // The macro leaves only this function on failure, so callers wrap signInAs in the same macro to
  // stop the test as well.
  void signInAs(const std::string& uid) { ASSERT_NO_FATAL_FAILURE(signIn(accountOf(uid), kPassword, uid)); }

  // A feed stored on the service, and the record a client reads of it.
  std::shared_ptr<KRFeedInfo> stored(const std::string& author, int64_t fflag, const json& props = nullptr,
                                     const std::string& text = "山顶见") {
    // The feed goes straight into the store, without a client request, so a test can create feeds
    // by authors other than the signed-in user.
    service::FeedStore feeds(host_->store());
    service::FeedStore::Feed feed;
    feed.uid = author;
    // Feeds from this helper belong to gid_. A test that needs another group has to build its feed
    // itself.
    feed.gid = gid_;
    feed.fflag = fflag;
    feed.props = props;
    feed.text = text;
    const int64_t id = feeds.addFeed(feed);
    // Reads the feed back through the engine, which needs a signed-in client, so signInAs must
    // come before stored().
    auto shown = call([&](int32_t tag) { return engine_->feedShowWithFeedId(std::to_string(id), tag, nullptr); });
    auto record = std::make_shared<KRFeedInfo>();
    // The record is a separate copy that later changes on the service do not touch. When a test
    // sees it change, the sheet changed it.
    record->setFeedInfoByDic(shown.result());
    return record;
  }
  std::optional<service::FeedStore::Feed> onService(const std::shared_ptr<KRFeedInfo>& record) {
    // The lookup passes the signed-in uid, and tests read liked from the result as that user's own
    // state. An empty optional is how they recognise a deleted feed.
    return service::FeedStore(host_->store()).feed(std::stoll(record->feedId.value_or("0")), engine_->uid());
  }

  void show(const std::shared_ptr<KRFeedInfo>& feed, const std::shared_ptr<KRFeedShareActionSheetDelegate>& owner) {
    // The fixture holds the sheet because the bottom sheet keeps it only weakly. A new sheet each
    // time also starts with role 0 and no share panel, which the waits in these tests depend on.
    sheet_ = KRFeedShareActionSheet::init();
    sheet_->setOwner(screen_, owner);
    sheet_->setShareFeedInfo(feed);
    sheet_->showShareAction();
    driver_.settle();
  }
  // Shows the sheet and waits for the role reply of a group feed.
  void showSettled(const std::shared_ptr<KRFeedInfo>& feed,
                   const std::shared_ptr<KRFeedShareActionSheetDelegate>& owner) {
    const size_t asked = host_->api().requestCount("/groupuser/show_role");
    show(feed, owner);
    ASSERT_TRUE(sheet_->isShown());
    ASSERT_TRUE(waitFor([&] { return sheet_->myRole() != 0 || host_->api().requestCount("/groupuser/show_role") == asked; }));
    // Role 0 means not answered yet. A feed that asks no role, such as a meal, would never pass
    // this wait, so the meal test calls show() instead.
    ASSERT_TRUE(waitFor([&] { return sheet_->myRole() != 0; })) << "the role reply";
    driver_.settle();
  }
  void tapItem(std::string_view title) { test::tapSheetItem(driver_, *sheet_->csheet(), title); }
  // Shows the sheet, taps `title` and waits until `done` holds.
  void choose(const std::shared_ptr<KRFeedInfo>& feed, const std::shared_ptr<KRFeedShareActionSheetDelegate>& owner,
              const std::string& title, const std::function<bool()>& done) {
    // Waits for the role before tapping, because its reply can change the row: an item of the
    // opening row may be gone a moment later.
    ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
    ASSERT_NO_FATAL_FAILURE(tapItem(title));
    // `done` is polled after the tap, so it must not already hold before it. A count has to name
    // the new total, and a text must have left the screen since the last step.
    ASSERT_TRUE(waitFor(done)) << title << "\n" << driver_.dump();
    driver_.settle();
  }
  // The tip or HUD text goes away before the next step looks for its own.
  void letTextsGo() {
    // Three seconds outlasts the sheet's longest HUD time, kReportHudSeconds at 2. A text left on
    // screen would satisfy the next isShowing() before the new step had done anything.
    env_.advance(3);
    driver_.settle();
  }

  std::string activityText() {
    // The start lies three days ahead, 259200 seconds, so joining, leaving and sending a notice
    // pass the sheet's check of the start time.
    return test::activityBody("夜爬看日出", "凌晨四点东门集合", base::Date::now().addingTimeInterval(3 * 24 * 3600));
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> screen_;
  std::shared_ptr<KRFeedShareActionSheet> sheet_;
  // The bare group id as the service knows it. A conversation with the group uses "G" in front of
  // it.
  std::string gid_;
};

// Holds the role reply back to look at the opening row, then releases it and looks at the settled
// one. It does so for a plain feed and for an activity, since their rows differ.
TEST_F(FeedShareActionSheetTest, TheRoleReplySettlesTheRowAMemberFirstSees) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto owner = std::make_shared<RecordingOwner>();
  auto feed = stored(kOwner, 0);
  auto activity = stored(kOwner, KRFeedInfo::kFlagActivity, nullptr, activityText());

  // Before the reply the opening row offers essence to anyone; the member's
  // role takes it away.
  struct Case {
    std::shared_ptr<KRFeedInfo> feed;
    Titles opening, settled;
  };
  // Only the essence item separates the two lists of a case. A member keeps the pin item on a
  // plain feed, though the service may still refuse the pin.
  const Case cases[] = {
      {feed, {"举报", "置顶", "精华", "复制链接"}, {"举报", "置顶", "复制链接"}},
      {activity, {"参加活动", "精华", "复制链接"}, {"参加活动", "复制链接"}},
  };
  for (const auto& c : cases) {
    // The stall must be in place before the sheet shows. Otherwise the reply could arrive first
    // and the opening row would never be seen.
    host_->api().stall("GET", "/groupuser/show_role");
    show(c.feed, owner);
    // Makes sure the request is really waiting at the service, so the row checked next is the one
    // before the reply and not one that asked nothing.
    ASSERT_TRUE(waitFor([&] { return host_->api().requestCount("/groupuser/show_role") > 0; }));
    EXPECT_EQ(sheet_->operationTitles(), c.opening);
    EXPECT_TRUE(test::sheetItemButton(*sheet_->csheet(), "精华"));
    if (c.feed == feed) uitest::keepScreenshot(driver_, "feed_sheet_member_before_role");
    host_->api().release();
    // Role 1 is what the service answers for a plain member; the group's owner gets 4 in the next
    // test.
    ASSERT_TRUE(waitFor([&] { return sheet_->myRole() == 1; }));
    driver_.settle();
    EXPECT_EQ(sheet_->operationTitles(), c.settled);
    EXPECT_FALSE(test::sheetItemButton(*sheet_->csheet(), "精华")) << "gone from the row on screen";
    if (c.feed == feed) uitest::keepScreenshot(driver_, "feed_sheet_member_after_role");
    sheet_->hiddenShareAction();
    // Resets the request count so that the second pass waits for its own role request and is not
    // satisfied by the first one.
    host_->api().clearRequests();
    driver_.settle();
  }

  // A role the client cannot read leaves the opening row, with a tip.
  host_->api().setReply("GET", "/groupuser/show_role", service::ApiServer::success({{"role", "3"}}));
  // The prepared reply carries the role as the string "3" instead of a number. The sheet does not
  // convert it, so the role stays 0, and for that reason the test uses show() and waits for the
  // tip.
  show(feed, owner);
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("数据异常，请稍后再试"); }));
  EXPECT_EQ(sheet_->operationTitles(), (Titles{"举报", "置顶", "精华", "复制链接"}));
  EXPECT_EQ(sheet_->myRole(), 0);
  host_->api().removeReply("GET", "/groupuser/show_role");
}

// One record goes through the steps in turn, and each leaves the state the next one needs: pinning
// makes the unpin item appear, and marking essence makes its removal appear. The expected number
// of calls grows from 1 to 8, so the order of steps matters.
TEST_F(FeedShareActionSheetTest, AnOwnersOperationsChangeTheServiceAndTheRecordThenTellTheOwner) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kOwner));
  auto owner = std::make_shared<RecordingOwner>();
  // The extra key is there for the essence steps below, which must leave it untouched.
  auto feed = stored(kMember, 0, {{"act_url", "http://act.example/1"}});
  ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
  EXPECT_EQ(sheet_->myRole(), 4);
  EXPECT_EQ(sheet_->operationTitles(), (Titles{"举报", "删除", "置顶", "精华", "复制链接"}));
  uitest::keepScreenshot(driver_, "feed_sheet_owner_on_members_feed");
  sheet_->hiddenShareAction();

  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "置顶", [&] { return owner->calls.size() == 1; }));
  EXPECT_EQ(owner->calls.back(), "pinned");
  EXPECT_TRUE(driver_.isShowing("置顶成功"));
  EXPECT_TRUE(onService(feed)->top);
  letTextsGo();
  // The item now reads as unpin because the previous step set isTop on this same record; the feed
  // was not read again.
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "取消置顶", [&] { return owner->calls.size() == 2; }));
  EXPECT_EQ(owner->calls.back(), "unpinned");
  EXPECT_TRUE(driver_.isShowing("已取消置顶"));
  // Checked before the next line reads through the optional, which would be undefined behaviour if
  // the feed had gone.
  ASSERT_TRUE(onService(feed)) << "unpinning keeps the feed";
  EXPECT_FALSE(onService(feed)->top);
  letTextsGo();

  // The essence mark changes only its own key of the props.
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "精华", [&] { return owner->calls.size() == 3; }));
  EXPECT_EQ(owner->calls.back(), "essence 1");
  EXPECT_TRUE(driver_.isShowing("设置精华成功"));
  // Compares the whole object, so a lost act_url or an added key fails as surely as a wrong mark.
  EXPECT_EQ(feed->props, json({{"act_url", "http://act.example/1"}, {"group_status_type", 1}}));
  EXPECT_EQ(onService(feed)->props, feed->props);
  letTextsGo();
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "取消精华", [&] { return owner->calls.size() == 4; }));
  EXPECT_TRUE(driver_.isShowing("取消精华成功"));
  // Taking the mark away writes 0 and keeps the key, so code that reads props must treat 0 as
  // unmarked and not only look for the key.
  EXPECT_EQ(feed->props, json({{"act_url", "http://act.example/1"}, {"group_status_type", 0}}));
  letTextsGo();

  // Delete asks first: cancelling sends nothing, confirming deletes.
  ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
  ASSERT_NO_FATAL_FAILURE(tapItem("删除"));
  ASSERT_TRUE(driver_.isShowing("是否确认删除?")) << driver_.dump();
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  driver_.settle();
  // Gives a delete sent by mistake time to reach the service before the feed is looked up.
  env_.advance(1);
  EXPECT_TRUE(onService(feed));
  // Choosing an item ends that showing of the sheet, so the second attempt starts with a new one.
  ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
  ASSERT_NO_FATAL_FAILURE(tapItem("删除"));
  ASSERT_TRUE(driver_.tapActionSheetButton("确认"));
  ASSERT_TRUE(waitFor([&] { return owner->calls.size() == 5; }));
  EXPECT_EQ(owner->calls.back(), "deleted");
  EXPECT_FALSE(onService(feed));
  EXPECT_FALSE(host_->api().lastRequest("/groups/statuses/destroy")->param("istop")) << "a delete sends no istop";

  // The owner's own activity: its whole row, the group notice and the cancel.
  auto activity = stored(kOwner, KRFeedInfo::kFlagActivity, nullptr, activityText());
  ASSERT_NO_FATAL_FAILURE(showSettled(activity, owner));
  // An author gets neither the report nor the plain delete item on their own activity; cancelling
  // the activity takes the place of delete.
  EXPECT_EQ(sheet_->operationTitles(), (Titles{"置顶", "编辑活动", "取消活动", "发送群通知", "精华", "复制链接"}));
  uitest::keepScreenshot(driver_, "feed_sheet_own_activity");
  ASSERT_NO_FATAL_FAILURE(tapItem("发送群通知"));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("群通知发送成功"); }));
  EXPECT_EQ(host_->api().requestCount("/groups/statuses/activity/send_notice"), 1u);
  letTextsGo();
  ASSERT_NO_FATAL_FAILURE(showSettled(activity, owner));
  ASSERT_NO_FATAL_FAILURE(tapItem("取消活动"));
  ASSERT_TRUE(driver_.isShowing("当前的活动将会被删除，删除后不可恢复")) << driver_.dump();
  // Cancelling an activity asks in an alert, while deleting a feed asks in an action sheet, so the
  // driver needs a different call here.
  ASSERT_TRUE(driver_.tapAlertButton("是"));
  // The owner hears of a cancelled activity through the same answer as a delete, which makes this
  // the sixth call.
  ASSERT_TRUE(waitFor([&] { return owner->calls.size() == 6; }));
  EXPECT_FALSE(onService(activity));

  // Someone's activity: the owner joins and leaves it.
  auto others = stored(kMember, KRFeedInfo::kFlagActivity, nullptr, activityText());
  ASSERT_NO_FATAL_FAILURE(showSettled(others, owner));
  // On a member's activity the group's owner can still pin it, mark it and send the notice, but
  // editing and cancelling stay with the author.
  EXPECT_EQ(sheet_->operationTitles(), (Titles{"置顶", "发送群通知", "参加活动", "精华", "复制链接"}));
  sheet_->hiddenShareAction();
  ASSERT_NO_FATAL_FAILURE(choose(others, owner, "参加活动", [&] { return owner->calls.size() == 7; }));
  EXPECT_EQ(owner->calls.back(), "joined");
  // The service keeps taking part in an activity as a like, so liked is the field that shows the
  // join and later the leave.
  EXPECT_TRUE(onService(others)->liked);
  ASSERT_NO_FATAL_FAILURE(choose(others, owner, "退出活动", [&] { return owner->calls.size() == 8; }));
  EXPECT_EQ(owner->calls.back(), "left");
  EXPECT_FALSE(onService(others)->liked);
}

TEST_F(FeedShareActionSheetTest, RefusalsAndLocalChecksChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto owner = std::make_shared<RecordingOwner>();
  auto feed = stored(kOwner, 0);

  // The row offers pinning to a member; the service has the last word.
  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "置顶", [&] { return driver_.isShowing("没有管理权限"); }));
  EXPECT_TRUE(owner->calls.empty());
  EXPECT_FALSE(feed->isTop);
  EXPECT_FALSE(onService(feed)->top);
  letTextsGo();

  // An activity under way takes no one, lets no one go and sends no notice.
  auto started = stored(kMember, KRFeedInfo::kFlagActivity, nullptr,
                        test::activityBody("早已开始", "", base::Date::now().addingTimeInterval(-600)));
  // A start 600 seconds in the past puts the activity ten minutes under way.
  auto joined = stored(kOwner, KRFeedInfo::kFlagActivity, nullptr,
                       test::activityBody("进行中", "", base::Date::now().addingTimeInterval(-600)));
  // Set on the client's record only; the service knows of no join. That is enough, because the
  // sheet decides on the leave item and its refusal from the record.
  joined->isLiked = true;
  auto notJoined = stored(kOwner, KRFeedInfo::kFlagActivity, nullptr,
                          test::activityBody("报名", "", base::Date::now().addingTimeInterval(-600)));
  // From here on, the zero counts at the end speak only of the three local refusals.
  host_->api().clearRequests();
  const std::pair<std::shared_ptr<KRFeedInfo>, std::pair<const char*, const char*>> local[] = {
      {started, {"发送群通知", "活动已开始，不能发送群通知"}},
      {notJoined, {"参加活动", "报名已截止"}},
      {joined, {"退出活动", "活动已开始"}},
  };
  for (const auto& [activity, step] : local) {
    SCOPED_TRACE(step.first);
    // A local that the lambda captures by reference. It lives until choose() returns, which is as
    // long as it is polled.
    const std::string refusal = step.second;
    ASSERT_NO_FATAL_FAILURE(choose(activity, owner, step.first, [&] { return driver_.isShowing(refusal); }));
    letTextsGo();
  }
  // The role is still asked each time the sheet shows, so the test counts the three operation
  // endpoints and not requests as a whole.
  EXPECT_EQ(host_->api().requestCount("/groups/statuses/activity/send_notice"), 0u);
  EXPECT_EQ(host_->api().requestCount("/groups/like/activity/join"), 0u);
  EXPECT_EQ(host_->api().requestCount("/groups/like/destroy"), 0u);
  EXPECT_TRUE(joined->isLiked);
  EXPECT_TRUE(owner->calls.empty());
}

// Covers three kinds of owner: one that answers everything it is sent, one that answers only the
// delete, and one destroyed while a request is under way.
TEST_F(FeedShareActionSheetTest, OwnersThatAnswerLessOrAreGoneAreToldOnlyWhatTheyAnswer) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto own = stored(kMember, KRFeedInfo::kFlagActivity, nullptr, activityText());
  auto others = stored(kOwner, KRFeedInfo::kFlagActivity, nullptr, activityText());
  auto owner = std::make_shared<DeleteOnlyOwner>();

  // Edit asks the owner, and sends nothing.
  auto recording = std::make_shared<RecordingOwner>();
  host_->api().clearRequests();
  // Editing is handed to the owner without a request to the service, so the answer itself is the
  // only thing to wait for.
  ASSERT_NO_FATAL_FAILURE(choose(own, recording, "编辑活动", [&] { return !recording->calls.empty(); }));
  EXPECT_EQ(recording->calls, Titles{"edit"});
  EXPECT_EQ(host_->api().requestCount("/groups/statuses/destroy"), 0u);

  // Without the optional answers the record still changes.
  ASSERT_NO_FATAL_FAILURE(choose(others, owner, "参加活动", [&] { return others->isLiked; }));
  EXPECT_EQ(owner->deletes, 0);

  // An owner gone before the reply: the record changes, nothing is told.
  auto gone = std::make_shared<RecordingOwner>();
  ASSERT_NO_FATAL_FAILURE(showSettled(others, gone));
  ASSERT_NO_FATAL_FAILURE(tapItem("退出活动"));
  // The sheet does not retain its owner, so this destroys it between the tap and the reply. The
  // record must change all the same.
  gone.reset();
  ASSERT_TRUE(waitFor([&] { return !others->isLiked; }));

  // The required answer still reaches an owner that lacks the optional ones.
  auto feed = stored(kMember, 0);
  ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
  ASSERT_NO_FATAL_FAILURE(tapItem("删除"));
  ASSERT_TRUE(driver_.tapActionSheetButton("确认"));
  ASSERT_TRUE(waitFor([&] { return owner->deletes == 1; }));
  EXPECT_FALSE(onService(feed));
}

// Runs the cancel twice, once with only spaces and once with a text that is too long, and checks
// what the request carries as its reason.
TEST_F(FeedShareActionSheetTest, CancellingAMealAsksAReasonOfAtMost15CharactersAndBlankIsNone) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto owner = std::make_shared<RecordingOwner>();
  struct Case {
    const char* typed;
    std::optional<std::string> sent;
  };
  // The second text has 19 characters and is cut to the first 15, dropping the last four. The
  // three spaces must lead to no msg parameter, which differs from an empty one.
  const Case cases[] = {
      {"   ", std::nullopt},
      {"临时有事改天再约真的很抱歉各位朋友们好", std::string("临时有事改天再约真的很抱歉各位")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A meal keeps its details as JSON in the feed's text, so the object is dumped to a string
    // here.
    auto meal = stored(kMember, KRFeedInfo::kFlagRubMeal, nullptr, json{{"topic", "火锅"}}.dump());
    show(meal, owner);
    EXPECT_EQ(sheet_->operationTitles(), (Titles{"取消蹭饭", "复制链接"})) << "a meal asks no role";
    ASSERT_NO_FATAL_FAILURE(tapItem("取消蹭饭"));
    auto message = driver_.find("真的要冷酷的取消饭局吗？\n现在取消，是要扣掉5个信誉值的。");
    ASSERT_TRUE(message) << driver_.dump();
    std::shared_ptr<KRCustomerAlert> alert;
    // Climbs from the message label through its superviews to the alert that contains it. The loop
    // ends with a null alert if the top is reached first, which the next line catches.
    for (auto v = message; v && !alert; v = v->superview()) alert = std::dynamic_pointer_cast<KRCustomerAlert>(v);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->maxTextCount(), 15);
    // Its pop-in has ended at its own size.
    EXPECT_TRUE(alert->transform().isIdentity());
    if (c.sent) uitest::keepScreenshot(driver_, "feed_sheet_meal_cancel_reason");
    ASSERT_TRUE(driver_.tap(alert->textview));
    ASSERT_TRUE(driver_.typeText(c.typed));
    ASSERT_TRUE(driver_.tap(alert->confirmButton));
    ASSERT_TRUE(waitFor([&] { return !owner->calls.empty(); }));
    EXPECT_EQ(owner->calls.back(), "deleted");
    // Emptied for the second pass, whose wait would otherwise be satisfied by the first answer.
    owner->calls.clear();
    const auto request = host_->api().lastRequest("/cengfan/cancel");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("msg"), c.sent);
    // The meal stays on the service with a cancelled mark, even though the owner is told the same
    // as for a deleted feed.
    EXPECT_EQ(onService(meal)->props.value("cancelled", 0), 1);
    driver_.settle();
  }
}

TEST_F(FeedShareActionSheetTest, AReportSendsTheChosenReasonAndCancelSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto owner = std::make_shared<RecordingOwner>();
  auto feed = stored(kOwner, 0);
  // The reason codes do not follow the order of the buttons, so a new button needs its own code
  // and not one counted from its position.
  const std::pair<const char*, const char*> reasons[] = {{"垃圾广告", "3"}, {"色情信息", "2"}, {"其他不当信息", "0"}};
  for (const auto& [button, reasonType] : reasons) {
    SCOPED_TRACE(button);
    // The count before the tap lets the check below demand exactly one new report per pass.
    const size_t before = host_->api().requestCount("/management/report/create");
    ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
    ASSERT_NO_FATAL_FAILURE(tapItem("举报"));
    ASSERT_TRUE(driver_.isShowing("举报该动态"));
    ASSERT_TRUE(driver_.tapActionSheetButton(button));
    ASSERT_TRUE(waitFor([&] { return driver_.isShowing("举报信息已提交"); }));
    ASSERT_EQ(host_->api().requestCount("/management/report/create"), before + 1);
    const auto request = host_->api().lastRequest("/management/report/create");
    EXPECT_EQ(request->param("target_id"), feed->feedId);
    EXPECT_EQ(request->param("target_type"), "3");
    EXPECT_EQ(request->param("reason_type"), reasonType);
    EXPECT_FALSE(request->param("reason"));
    EXPECT_TRUE(driver_.isShowing("我们会在24小时内尽快为您处\n理，感谢您对Fenro的支持。"));
    // Without this pause the next pass would find the old confirmation still on screen and check
    // its request too early.
    letTextsGo();
  }
  ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
  ASSERT_NO_FATAL_FAILURE(tapItem("举报"));
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  env_.advance(1);
  // The three are the ones sent in the loop; the cancelled report must not add a fourth.
  EXPECT_EQ(host_->api().requestCount("/management/report/create"), 3u);
}

TEST_F(FeedShareActionSheetTest, AUnionsManagersForwardItsFeedsToTheThroughTrain) {
  // A second group beside gid_, with cat2 set to 1, which the group from SetUp does not have.
  const std::string unionId = host_->store().createGroup(kOwner, {{"name", "山野联盟"}, {"cat1", 2}, {"cat2", 1}});
  host_->store().addMember(unionId, kMember);
  ASSERT_NO_FATAL_FAILURE(signInAs(kOwner));
  auto owner = std::make_shared<RecordingOwner>();
  // Built by hand because the stored() helper files its feeds under gid_. This local hides that
  // helper for the rest of the test.
  service::FeedStore::Feed stored;
  stored.uid = kMember;
  stored.gid = unionId;
  stored.text = "联盟活动预告";
  const std::string id = std::to_string(service::FeedStore(host_->store()).addFeed(stored));
  auto shown = call([&](int32_t tag) { return engine_->feedShowWithFeedId(id, tag, nullptr); });
  auto feed = std::make_shared<KRFeedInfo>();
  feed->setFeedInfoByDic(shown.result());

  // Only a joined union's creator or managers are offered the forward.
  auto joined = std::make_shared<KRGroupInfo>();
  joined->setGroupInfoByDic({{"gid", unionId}, {"name", "山野联盟"}, {"cat1", 2}, {"cat2", 1}, {"role", 1},
                             {"creatorId", kMember}});
  // The edits to `joined` below must show in the sheet without adding it again, so the test relies
  // on the manager keeping this very object.
  KRGroupsManager::shareInstance().addGroupInfo(joined);
  auto offered = [&] {
    // Each check uses a new sheet, so no row built for an earlier role is reused. It is not shown:
    // operationTitles() then gives the opening row, without a role reply.
    auto sheet = KRFeedShareActionSheet::init();
    sheet->setShareFeedInfo(feed);
    auto titles = sheet->operationTitles();
    return std::find(titles.begin(), titles.end(), "转发到直通车") != titles.end();
  };
  EXPECT_FALSE(offered()) << "a plain member";
  joined->setRole(3);
  EXPECT_TRUE(offered()) << "a manager";
  // Back to a plain member's role, so that being the creator is the only remaining ground for the
  // offer.
  joined->setRole(1);
  joined->creatorId = kOwner;
  EXPECT_TRUE(offered()) << "the creator";

  ASSERT_NO_FATAL_FAILURE(choose(feed, owner, "转发到直通车", [&] { return driver_.isShowing("转发成功"); }));
  const auto request = host_->api().lastRequest("/message/send/repost");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("subscribe_id"), unionId);
  EXPECT_EQ(request->param("subscribe_type"), "union");
  EXPECT_EQ(request->param("feed_id"), id);
  letTextsGo();

  // The union target lists no plain group chat, the group target does; a
  // union chosen (as the union picker reports it) gets a repost with its id,
  // and no word for friends.
  auto plain = std::make_shared<KRGroupInfo>();
  plain->setGroupInfoByDic({{"gid", gid_}, {"name", "夜爬小队"}, {"cat1", 2}, {"role", 4}});
  KRGroupsManager::shareInstance().addGroupInfo(plain);
  KRMsgManager::shareInstance().setLocalGcvsNameByGid(gid_, std::string("夜爬小队"));
  // The chooser lists conversations that hold a message, so the plain group needs one before it
  // can appear under the group target.
  ASSERT_TRUE(recentConversation("G" + gid_, "夜爬小队"));
  const std::pair<const char*, bool> targets[] = {{"Fenro群组", true}, {"Fenro联盟", false}};
  for (const auto& [target, listsPlainGroup] : targets) {
    SCOPED_TRACE(target);
    ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
    ASSERT_NO_FATAL_FAILURE(tapItem(target));
    auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav_->presentedViewController());
    ASSERT_TRUE(selector) << driver_.dump();
    driver_.settle();
    EXPECT_EQ(driver_.isShowing("夜爬小队"), listsPlainGroup) << driver_.dump();
    // Hands the union to the selector directly instead of tapping a row, for both targets, so the
    // part after the choice is tested the same way twice.
    selector->handleSelectedAction(KRGroupsManager::shareInstance().getGroupInfoByGid(unionId));
    driver_.settle();
    ASSERT_TRUE(waitFor([&] { return sheet_->sharePanel() != nullptr; }));
    driver_.settle();
    // A union counts as a group for sharing. Only selectType still tells which target opened the
    // selector.
    EXPECT_EQ(sheet_->selectShareType(), KRFeedShareActionSheet::kShareToGroup);
    EXPECT_NE(sheet_->sharePanel()->commentPlaceholder(), "给朋友留言");
    ASSERT_TRUE(driver_.tap("分享"));
    ASSERT_TRUE(waitFor([&] { return driver_.isShowing("已分享"); })) << driver_.dump();
    EXPECT_EQ(host_->api().lastRequest("/groups/statuses/repost")->param("gid"), unionId);
    letTextsGo();
  }
  // sheet_ is the one from the last pass, which used the union target. The check also ties the
  // sheet's own mode number to the selector's constant.
  EXPECT_EQ(sheet_->selectType(), KRRootSelectorViewController::kSelectTypeShareUnions);
}

TEST_F(FeedShareActionSheetTest, ATemporaryGroupChatGetsTheCardAsAMessage) {
  const std::string chat = host_->store().createGroup(kMember, {{"name", "临时讨论"}, {"cat1", 0}});
  host_->store().addMember(chat, kOutsider);
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto owner = std::make_shared<RecordingOwner>();
  auto feed = stored(kOwner, 0, nullptr, "山顶的日出");
  auto record = std::make_shared<KRGroupInfo>();
  record->setGroupInfoByDic({{"gid", chat}, {"name", "临时讨论"}, {"cat1", 0}, {"role", 4}});
  KRGroupsManager::shareInstance().addGroupInfo(record);
  // A condition for the rest of the test: for a group not seen as temporary, the sheet would make
  // a repost instead of sending a message.
  ASSERT_TRUE(KRMsgManager::shareInstance().isTempGroup(chat));

  ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
  ASSERT_NO_FATAL_FAILURE(tapItem("Fenro群组"));
  auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav_->presentedViewController());
  ASSERT_TRUE(selector) << driver_.dump();
  driver_.settle();
  // As the group picker, which offers temporary group chats, reports it.
  selector->handleSelectedAction(record);
  driver_.settle();
  ASSERT_TRUE(waitFor([&] { return sheet_->sharePanel() != nullptr; }));
  driver_.settle();
  // The share type is the same as for a lasting group, so the choice between message and repost
  // depends on the group itself.
  EXPECT_EQ(sheet_->selectShareType(), KRFeedShareActionSheet::kShareToGroup);
  const size_t reposts = host_->api().requestCount("/groups/statuses/repost");
  ASSERT_TRUE(driver_.tap("分享"));
  // The text tells the two routes apart: a message ends with this one, a repost with "已分享".
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("已发送"); })) << driver_.dump();
  EXPECT_EQ(host_->api().requestCount("/groups/statuses/repost"), reposts) << "a temporary group gets no repost";
}

TEST_F(FeedShareActionSheetTest, SharingReachesAPersonAsACardAndTheCircleAsARepost) {
  // The outsider follows the member, so the member's repost should turn up in the outsider's
  // timeline.
  host_->store().follow(kOutsider, kMember);
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto owner = std::make_shared<RecordingOwner>();
  auto feed = stored(kOwner, 0, nullptr, "山顶的日出");

  // The circle: the panel asks a word for friends, then reposts with gid 0.
  ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
  ASSERT_NO_FATAL_FAILURE(tapItem("Fenro圈"));
  // The circle needs no recipient, so the panel opens without a selector and can be read at once.
  auto panel = sheet_->sharePanel();
  ASSERT_TRUE(panel) << driver_.dump();
  EXPECT_EQ(panel->subTitle(), "山顶的日出");
  EXPECT_EQ(panel->commentPlaceholder(), "给朋友留言");
  EXPECT_EQ(sheet_->selectShareType(), KRFeedShareActionSheet::kShareToCircle);
  uitest::keepScreenshot(driver_, "feed_sheet_share_panel_circle");
  ASSERT_TRUE(driver_.tap(panel->commentField()));
  ASSERT_TRUE(driver_.typeText("一起去"));
  ASSERT_TRUE(driver_.tap("分享"));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("已分享"); }));
  const auto repost = host_->api().lastRequest("/groups/statuses/repost");
  ASSERT_TRUE(repost);
  EXPECT_EQ(repost->param("gid"), "0");
  EXPECT_EQ(repost->param("text"), "一起去");
  service::FeedStore feeds(host_->store());
  service::FeedStore::Page page;
  const auto timeline = feeds.friendsTimeline(kOutsider, page);
  ASSERT_FALSE(timeline.rows.empty()) << "a follower's timeline shows the repost";
  EXPECT_EQ(timeline.rows.front().uid, kMember);
  // The row belongs to the member who reposted, but its text is the original feed's; the comment
  // typed in the panel does not replace it.
  EXPECT_EQ(timeline.rows.front().text, "山顶的日出");
  letTextsGo();

  // A person: chosen in the selector, sent a card and the comment.
  ASSERT_TRUE(recentConversation(kOutsider, "路人"));
  ASSERT_NO_FATAL_FAILURE(showSettled(feed, owner));
  ASSERT_NO_FATAL_FAILURE(tapItem("Fenro好友"));
  auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav_->presentedViewController());
  ASSERT_TRUE(selector) << driver_.dump();
  EXPECT_EQ(selector->selectType(), KRRootSelectorViewController::kSelectTypeSharePeople);
  ASSERT_TRUE(driver_.tap("路人")) << driver_.dump();
  ASSERT_TRUE(waitFor([&] { return sheet_->sharePanel() != nullptr; }));
  driver_.settle();
  EXPECT_FALSE(nav_->presentedViewController()) << "the selector is gone before the panel";
  EXPECT_EQ(sheet_->selectShareType(), KRFeedShareActionSheet::kShareToPerson);
  EXPECT_EQ(sheet_->sharePanel()->commentPlaceholder(), "给朋友留言");
  ASSERT_TRUE(driver_.tap(sheet_->sharePanel()->commentField()));
  ASSERT_TRUE(driver_.typeText("你看"));
  // The circle share above already made a repost, so the later check compares with this count and
  // not with zero.
  const size_t reposts = host_->api().requestCount("/groups/statuses/repost");
  ASSERT_TRUE(driver_.tap("分享"));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("已发送"); })) << driver_.dump();
  // The comment is also left on the feed record itself, so it remains there after the share.
  EXPECT_EQ(feed->shareFeedPostscript, "你看");
  EXPECT_EQ(host_->api().requestCount("/groups/statuses/repost"), reposts) << "a person gets a message, no repost";
  // The card and the comment wait in the person's conversation folder.
  const std::string folder = std::string(kOutsider) + "-conv-" + kMember;
  auto contents = [&] {
    std::string all;
    for (const auto& item : host_->gateway().folderItems(folder)) all += item.content() + "\n";
    return all;
  };
  // The card and the comment are separate items that may arrive one after the other, so the wait
  // asks for at least two before the contents are searched.
  ASSERT_TRUE(waitFor([&] { return host_->gateway().folderItems(folder).size() >= 2; })) << contents();
  EXPECT_THAT(contents(), testing::HasSubstr("你看"));
  EXPECT_THAT(contents(), testing::HasSubstr(feed->feedId.value_or("?")));
}

}  // namespace kr_feed_share_action_sheet_e2e_test
}  // namespace parlix
