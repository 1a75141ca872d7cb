// Sharing a meal invitation from its detail against the local service: the
// just-published panel's Weibo (bound or not, the phrase by start hour),
// RuZodu moments (installed, missing, too old; the cut title, the encoded
// landing id, the thumbnail), groups and unions through the chooser and the
// confirm panel (repost, card, cancel), and the more sheet with its snapshot
// and deletion.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Feeds/test/FeedSheetDriving.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealDetailViewControllerDelegate.h"
#include "meals/test/MealScreensTest.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Text.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace rub_meal_detail_share_test {

using Detail = RubMealDetailViewController;
using Sheet = KRFeedShareActionSheet;
using nlohmann::json;

// Positions in ids_: the first nine follow the order of meals(), and the last two follow the order
// in which seedMore adds its feeds. Reordering either list without this one opens the wrong meal.
enum Which : size_t { kLunch, kTea, kDinner, kLate, kLong, kEmoji, kMine, kMine2, kMine3, kNoTime, kOwnId };

// Two different letters make the cut visible: of a title of 512 units the prefix takes 8, leaving
// 300 of the first letter and 204 of the second.
const std::string kLongTopic = std::string(300, 'a') + std::string(300, 'b');
// 600 UTF-16 units whose emoji straddles the title's 512th unit.
const std::string kEmojiTopic = std::string(503, 'a') + "😀" + std::string(95, 'b');

// Seconds from the service clock to `days` ahead at hour:minute, local time.
double untilLocal(int days, int hour, int minute) {
  // The service's clock, since the result is an offset from it and not from the machine's time.
  const double now = double(service::ServiceStore::now());
  // Whole days are added just to find the date; the time of day is then overwritten. At 18:00, one
  // day ahead at 12:30 gives 18.5 hours, or 66600 seconds, so the result can be less than a day.
  auto day = base::Calendar::components(base::Date(now + days * 86400.0));
  day.hour = hour;
  day.minute = minute;
  day.second = 0;
  return base::Calendar::dateFromComponents(day).seconds - now;
}

// Keeps the ids in the order told, so a test can see both that the delegate was told and how
// often.
class RecordingDelegate : public RubMealDetailViewControllerDelegate {
 public:
  void rubMealDetailViewControllerDeleteFeed(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed) override {
    deleted.push_back(feed->feedId.value_or(""));
  }
  std::vector<std::string> deleted;
};

class RubMealDetailShareTest : public test::MealScreensTest {
 protected:
  // The start times sit at the edges of the phrases: 16:59 is the last minute of tea and 17:00 the
  // first of dinner, while 2:00 at night tests the hours before lunch.
  std::vector<Meal> meals() const override {
    Meal lunch{kHostB, "火锅走起"};
    lunch.startsIn = untilLocal(1, 12, 30);
    Meal tea{kHostB, "下午茶"};
    tea.startsIn = untilLocal(1, 16, 59);
    Meal dinner{kHostB, "晚饭"};
    dinner.startsIn = untilLocal(1, 17, 0);
    Meal late{kHostB, "宵夜"};
    late.startsIn = untilLocal(2, 2, 0);
    // The order must match Which. Three meals belong to the signed-in user because the deletion
    // test calls one off per case, and a cancelled meal cannot serve the next case.
    return {lunch, tea, dinner, late, {kHostB, kLongTopic}, {kHostB, kEmojiTopic}, {kMeUid, "我的局"}, {kMeUid, "我的局二"}, {kMeUid, "我的局三"}};
  }
  void seedMore(service::ServiceStore& store) override {
    // Gives the host an avatar url, which the thumbnail test later uses as its cache key.
    store.updateUser(kHostB, {{"avatar", "b-avatar-1"}});
    service::FeedStore feeds{store};
    service::FeedStore::Feed noTime;
    noTime.uid = kHostB;
    // The record carries no start time at all, so the parsed meal has none and the texts must cope
    // with that.
    noTime.text = json{{"topic", "随缘"}, {"expense", 0}, {"goal", 2}, {"state", 6}}.dump();
    noTime.address = "随便哪";
    ids_.push_back(feeds.addMeal(noTime, "随缘"));
    service::FeedStore::Feed ownId = noTime;
    // The id holds a space, a slash, an ampersand and a question mark, characters that would break
    // or change the link if they went in unencoded. The host and address are copied from the feed
    // above.
    ownId.text = json{{"topic", "带编号"}, {"state", 6}, {"data", {{"object", {{"id", "a b/&c?"}}}}}}.dump();
    ids_.push_back(feeds.addMeal(ownId, "带编号"));
    // The categories tell the three apart: cat1 of 2 for the group, cat1 of 0 for the temporary
    // chat, and cat2 of 1 on top for the union. Another user creates them and the signed-in user
    // joins as a member.
    group_ = store.createGroup(kHostC, {{"name", "吃货群"}, {"cat1", 2}});
    store.addMember(group_, kMeUid);
    temp_ = store.createGroup(kHostC, {{"name", "临时饭搭子"}, {"cat1", 0}});
    store.addMember(temp_, kMeUid);
    union_ = store.createGroup(kHostC, {{"name", "京城吃货联盟"}, {"cat1", 2}, {"cat2", 1}});
    store.addMember(union_, kMeUid);
  }
  void SetUp() override {
    MealScreensTest::SetUp();
    // The SDK's flags and sent requests and the cached avatars live in singletons. Without the
    // purge, the request counts and the icon fallback would depend on which test ran before.
    social::RuZoduSDK::purgeSharedInstance();
    ui::ImageCache::purgeSharedInstance();
  }
  void TearDown() override {
    social::RuZoduSDK::purgeSharedInstance();
    ui::ImageCache::purgeSharedInstance();
    MealScreensTest::TearDown();
  }

  std::shared_ptr<Detail> open(Which meal, bool justPublished,
                               const std::function<void(KRScreenFactories::RubMealDetailArgs&)>& edit = {}) {
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = std::make_shared<KRFeedInfo>();
    // The feed starts with nothing but its id; the rest has to come from the service, which is why
    // this method waits for loading to finish.
    args.feedInfo->feedId = std::to_string(ids_[meal]);
    args.isRubMeal = justPublished;
    // Runs last, so a test can override what was set above or add a callback before the screen
    // exists.
    if (edit) edit(args);
    auto screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
    EXPECT_TRUE(screen);
    if (!screen) return nullptr;
    nav->pushViewController(screen, false);
    driver.settle();
    // A late answer redraws the header, and with it the share buttons.
    if (!waitTicking([&] {
          return justPublished ? !screen->titleTopicLabel->text().empty()
                               : screen->moreButton && screen->moreButton->isEnabled();
        }) ||
        !waitTicking([&] { return !screen->isLoading(); })) {
      ADD_FAILURE() << "meal " << int(meal) << " never loaded";
      return nullptr;
    }
    driver.settle();
    return screen;
  }
  void closeAll() {
    // The presented screen goes before the stack is popped, so that the next case finds neither a
    // composer nor an old detail.
    if (nav->presentedViewController()) nav->dismissViewController(false);
    nav->popToRootViewController(false);
    driver.settle();
    env_.advance(3);  // tips and HUDs go
    driver.settle();
  }
  // Changes the user object in memory, which the Weibo action reads at the tap. A failed assertion
  // leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void bindWeibo() {
    auto me = KorvaleEngine::shareInstancePtr()->userInfo();
    ASSERT_TRUE(me);
    me->wbUid = "wb-100851";
  }
  // Gives the client's group manager the same groups that seedMore put into the service, under the
  // ids the service returned. Names and categories must agree in both places.
  void knowGroups() {
    for (const auto& [gid, dict] : {std::pair{group_, json{{"name", "吃货群"}, {"cat1", 2}}},
                                    {temp_, json{{"name", "临时饭搭子"}, {"cat1", 0}}},
                                    {union_, json{{"name", "京城吃货联盟"}, {"cat1", 2}, {"cat2", 1}}}}) {
      auto record = std::make_shared<KRGroupInfo>();
      // The loop's value is const, so the id and role go into a copy.
      json d = dict;
      d["gid"] = gid;
      d["role"] = 1;
      record->setGroupInfoByDic(d);
      KRGroupsManager::shareInstance().addGroupInfo(record);
    }
  }
  // Null when no placeholder screen is presented, which is also how a test sees that nothing was
  // composed. Read the result before closeAll dismisses the composer.
  const KRScreenFactories::ShareWeiboArgs* composerArgs() {
    auto composer = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
    return composer ? composer->args(KRScreenFactories::kShareWeibo) : nullptr;
  }
  // The id is inserted as given, so a caller expecting an encoded link passes it already encoded.
  static std::string landing(const std::string& id) {
    return "http://" + DeploymentSettings::text(KRMsgLinkerHandler::kLandingHostSetting) + "/landing/cengfan_" + id;
  }
  static std::string weiboText(std::string_view phrase, const std::string& time) {
    return "我刚刚在Fenro邀请大家" + std::string(phrase) + "，时间" + time + "，你想一起来吗？ 【分享自#Fenro#】";
  }
  // The confirm panel of the share panel's chooser, once it is up.
  std::shared_ptr<KRSDKShareView> confirmPanel(const std::shared_ptr<Detail>& screen) {
    // Looks at the sheet made by the share panel. The more sheet has its own panel under
    // shareAction, so this helper does not serve it.
    if (!waitTicking([&] { return screen->panelShareAction && screen->panelShareAction->sharePanel(); })) return nullptr;
    driver.settle();
    return screen->panelShareAction->sharePanel();
  }
  // The repost of the invitation stored in `gid`, if any.
  std::optional<service::FeedStore::Feed> repostIn(const std::string& gid, int64_t original) {
    service::FeedStore feeds(host_->store());
    service::FeedStore::Page page;
    for (const auto& row : feeds.groupTimeline(gid, page).rows) {
      // Rows without properties or without repost_of fall back to an empty object and simply do
      // not match. The original's id is compared as text.
      const auto of = row.props.is_object() ? row.props.value("repost_of", json::object()) : json::object();
      if (of.value("id", "") == std::to_string(original)) return row;
    }
    return std::nullopt;
  }

  std::string group_, temp_, union_;
};

TEST_F(RubMealDetailShareTest, WeiboNeedsABoundAccountThenGetsTheInvitationWithAFreshSnapshot) {
  // The expected link is built from this same setting, so an empty host could slip through the
  // comparison below unnoticed.
  ASSERT_FALSE(DeploymentSettings::text(KRMsgLinkerHandler::kLandingHostSetting).empty());
  auto screen = open(kLunch, true);
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->rubMealShareView->isHidden());
  uitest::keepScreenshot(driver, "meal_share_panel_just_published");

  // Unbound: the binding screen, nothing composed.
  ASSERT_TRUE(driver.tap(screen->rubMealShareWeiboButton));
  EXPECT_EQ(nav->topViewController()->className(), "BindingWbViewController");
  EXPECT_FALSE(nav->presentedViewController());
  // Back to the detail, whose button is tapped again below.
  nav->popViewController(false);
  driver.settle();

  // Bound: the composer, with a picture of the content drawn now (the sheet
  // was never opened), as PNG and thumbnail.
  ASSERT_NO_FATAL_FAILURE(bindWeibo());
  // With no stored snapshot, the picture must come from drawing the content view at the tap.
  EXPECT_FALSE(screen->feedInfo->rubMealShareImage);
  ASSERT_TRUE(driver.tap(screen->rubMealShareWeiboButton));
  const auto* args = composerArgs();
  ASSERT_TRUE(args) << driver.dump();
  EXPECT_EQ(args->titleName, "Fenro蹭饭活动");
  // The start time is parsed from the text the screen loaded, so the expected phrase uses the same
  // value as the share and not the seeded offset.
  KRRubMealInfo meal;
  meal.setRubMealInfoByText(screen->feedInfo->text.value_or(""));
  ASSERT_TRUE(meal.startTime);
  EXPECT_EQ(args->shareDescription,
            weiboText("共享午餐", utils::KRUIUtils::dateRubMealDiscriptionFromNow(meal.startTime)));
  EXPECT_EQ(args->linkString, landing(std::to_string(ids_[kLunch])));
  ASSERT_TRUE(args->thumbnailImg);
  EXPECT_EQ(args->thumbnailImg->size(), screen->rubMealContentView->bounds().size);
  // Makes sure the signature bytes exist before the next line reads the first four of them.
  ASSERT_GE(args->imgData.size(), 8u);
  EXPECT_EQ(std::string(args->imgData.begin(), args->imgData.begin() + 4), "\x89PNG");
}

TEST_F(RubMealDetailShareTest, TheWeiboPhraseFollowsTheStartHour) {
  ASSERT_NO_FATAL_FAILURE(bindWeibo());
  const struct {
    Which meal;
    // An hour of 12 gives lunch and 16 gives tea. The hours 17 and 2, and a missing start, all
    // give the dinner phrase.
    std::string_view phrase;
  } cases[] = {{kLunch, "共享午餐"}, {kTea, "共饮下午茶"}, {kDinner, "共度晚餐"}, {kLate, "共度晚餐"}, {kNoTime, "共度晚餐"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phrase);
    auto screen = open(c.meal, true);
    ASSERT_TRUE(screen);
    KRRubMealInfo meal;
    meal.setRubMealInfoByText(screen->feedInfo->text.value_or(""));
    // Guards the case table: if the seeded record gained or lost its start time, the empty-time
    // check would test nothing.
    EXPECT_EQ(meal.startTime.has_value(), c.meal != kNoTime);
    ASSERT_TRUE(driver.tap(screen->rubMealShareWeiboButton));
    const auto* args = composerArgs();
    ASSERT_TRUE(args) << driver.dump();
    // Without a start time the time is empty, never a date of 1970.
    const std::string time = c.meal == kNoTime ? "" : utils::KRUIUtils::dateRubMealDiscriptionFromNow(meal.startTime);
    EXPECT_EQ(args->shareDescription, weiboText(c.phrase, time));
    // Dismisses the composer too; otherwise the next case could read the arguments of this one.
    closeAll();
  }
}

TEST_F(RubMealDetailShareTest, RuZoduMomentsGetTheWholeTitleCutTheEncodedLandingAndTheAvatarThumbnail) {
  auto& sdk = social::RuZoduSDK::shared();
  ASSERT_TRUE(sdk.registerApp("rz-test", "Fenro"));
  // Both flags are set before the screen opens, because the panel reads them while it is built.
  sdk.setAppInstalled(true);
  sdk.setAppSupportsApi(true);

  // A 600-character topic: "Fenro蹭饭:" and the topic cut to 512 as a whole.
  auto screen = open(kLong, true);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->rubMealShareRuZoduButton->isEnabled());
  ASSERT_TRUE(driver.tap(screen->rubMealShareRuZoduButton));
  ASSERT_EQ(sdk.sentRequests().size(), 1u);
  auto request = sdk.sentRequests().back();
  EXPECT_EQ(request["scene"], 1);
  EXPECT_EQ(request["bText"], false);
  const std::string title = request["message"]["title"];
  // Counted in UTF-16 units, not bytes: the prefix is 8 units long although its two Chinese
  // characters take three bytes apiece in UTF-8.
  EXPECT_EQ(base::text::length16(title), 512u);
  // Taking 8 from 512 leaves 504 units of topic, and since these are plain letters, substr counts
  // them correctly in bytes.
  EXPECT_EQ(title, "Fenro蹭饭:" + kLongTopic.substr(0, 512 - 8));
  EXPECT_EQ(request["message"]["mediaObject"]["webpageUrl"], landing(std::to_string(ids_[kLong])));
  // The host's avatar is not cached: the application's icon.
  const auto icon = ui::Image::named("icon");
  ASSERT_TRUE(request["message"].contains("thumbData"));
  // Decoded without a scale, so its size comes out in pixels. That is why the icon's size in
  // points is multiplied by its scale below.
  auto thumb = ui::Image::fromData(request["message"]["thumbData"].get_binary());
  ASSERT_TRUE(thumb && icon);
  EXPECT_EQ(thumb->size().width, icon->size().width * icon->scale()) << "the icon, in pixels";
  EXPECT_EQ(thumb->size().height, icon->size().height * icon->scale());
  closeAll();

  // The cut never splits a character: the emoji at the 512th unit is left out whole.
  screen = open(kEmoji, true);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tap(screen->rubMealShareRuZoduButton));
  ASSERT_EQ(sdk.sentRequests().size(), 2u);
  // The prefix and 503 letters make 511 units. The emoji needs units 512 and 513, so the title
  // ends one short of the limit.
  EXPECT_EQ(sdk.sentRequests().back()["message"]["title"], "Fenro蹭饭:" + std::string(503, 'a'));
  closeAll();

  // The host's avatar cached on disk is the thumbnail; the record's own id
  // goes into the link encoded.
  screen = open(kOwnId, true);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->feedInfo->userInfo);
  const auto avatar = screen->feedInfo->userInfo->largeAvatarUrl();
  ASSERT_TRUE(avatar) << "the host has an avatar";
  // Uneven sides make a swapped or rescaled thumbnail show up in the size comparison.
  auto picture = ui::Image::withColor(ui::Color::rgb255(240, 120, 40), {72, 60});
  // Stored after the screen has opened and before the tap, so the test relies on the card looking
  // for the avatar when it is shared.
  ASSERT_TRUE(ui::ImageCache::shared().store(*avatar, picture->pngData()));
  ASSERT_TRUE(driver.tap(screen->rubMealShareRuZoduButton));
  ASSERT_EQ(sdk.sentRequests().size(), 3u);
  request = sdk.sentRequests().back();
  EXPECT_EQ(request["message"]["title"], "Fenro蹭饭:带编号");
  // The space becomes %20, the slash %2F, the ampersand %26 and the question mark %3F. The feed's
  // own id does not appear, as the record has one.
  EXPECT_EQ(request["message"]["mediaObject"]["webpageUrl"], landing("a%20b%2F%26c%3F"));
  thumb = ui::Image::fromData(request["message"]["thumbData"].get_binary());
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->size(), picture->size());
  closeAll();
}

TEST_F(RubMealDetailShareTest, RuZoduMissingOrTooOldDisablesTheButtonAndTapsOnlyTip) {
  auto& sdk = social::RuZoduSDK::shared();
  ASSERT_TRUE(sdk.registerApp("rz-test", "Fenro"));
  // The two unusable states: not installed, and installed without API support. The usable one
  // follows after the loop.
  for (const auto& [installed, supports] : {std::pair{false, false}, {true, false}}) {
    SCOPED_TRACE(installed ? "too old" : "missing");
    sdk.setAppInstalled(installed);
    sdk.setAppSupportsApi(supports);
    auto screen = open(kLunch, true);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->rubMealShareRuZoduButton->isEnabled());
    // Not offered: no moments target, the other three side by side from the left.
    EXPECT_FALSE(driver.isShowing(std::string(RubMealDetailViewController::kRzMomentsTitle)));
    EXPECT_TRUE(screen->rubMealShareRuZoduButton->superview()->isHidden());
    EXPECT_EQ(screen->rubMealShareWeiboButton->superview()->frame().x(), 0);
    // The group normally stands third at 160; with the moments hidden it moves to 80 and the union
    // follows at 160.
    EXPECT_EQ(screen->rubMealShareGroupButton->superview()->frame().x(), 80);
    EXPECT_EQ(screen->rubMealShareUnionButton->superview()->frame().x(), 160);
    if (!installed) uitest::keepScreenshot(driver, "meal-share-panel-without-ruzodu");
    closeAll();
  }
  // Gone after the panel was drawn: the tip over the screen, nothing sent.
  sdk.setAppInstalled(true);
  sdk.setAppSupportsApi(true);
  auto screen = open(kLunch, true);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->rubMealShareRuZoduButton->isEnabled());
  EXPECT_TRUE(driver.isShowing(std::string(RubMealDetailViewController::kRzMomentsTitle)));
  EXPECT_EQ(screen->rubMealShareRuZoduButton->superview()->frame().x(), 80);
  uitest::keepScreenshot(driver, "meal-share-panel-with-ruzodu");
  // Withdrawn after the panel was drawn, so the button is still enabled and the tap reaches the
  // check in shareFeed2Rz. Lack of API support gives the same tip as a missing app.
  sdk.setAppSupportsApi(false);
  ASSERT_TRUE(driver.tap(screen->rubMealShareRuZoduButton));
  EXPECT_TRUE(driver.isShowing("RuZodu未安装！"));
  // The request list was emptied in SetUp, so this covers the whole test, including the two
  // unusable states.
  EXPECT_TRUE(sdk.sentRequests().empty());
}

TEST_F(RubMealDetailShareTest, AGroupGetsARepostATemporaryGroupACardAndCancellingSendsNothing) {
  // The temporary-group check and the union lookup further down read these client-side records.
  knowGroups();
  auto screen = open(kLunch, true);
  ASSERT_TRUE(screen);
  const std::string original = std::to_string(ids_[kLunch]);

  // A group: the chooser of groups, the confirm panel, the repost with the comment.
  listRecentChat("G" + group_, "吃货群");
  // Group chats are listed under "G" and the group id, while a person is listed under the bare
  // user id.
  listRecentChat("G" + temp_, "临时饭搭子");
  ASSERT_TRUE(driver.tap(screen->rubMealShareGroupButton));
  auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(selector) << driver.dump();
  EXPECT_EQ(selector->selectType(), KRRootSelectorViewController::kSelectTypeShareGroups);
  // The screen reports the sheet's number for the share, which is a separate value from the
  // chooser's own type checked above.
  EXPECT_EQ(screen->selectType(), 5);
  ASSERT_TRUE(driver.tap("吃货群")) << driver.dump();
  auto panel = confirmPanel(screen);
  ASSERT_TRUE(panel) << driver.dump();
  EXPECT_FALSE(nav->presentedViewController()) << "the chooser is gone before the panel";
  EXPECT_EQ(panel->subTitle(), "火锅走起");
  // The wording for a friend belongs to a share to a person, which the more sheet test checks.
  EXPECT_NE(panel->commentPlaceholder(), "给朋友留言");
  EXPECT_EQ(screen->panelShareAction->selectShareType(), Sheet::kShareToGroup);
  uitest::keepScreenshot(driver, "meal_share_confirm_panel");
  ASSERT_TRUE(driver.tap(panel->commentField()));
  ASSERT_TRUE(driver.typeText("一起来吃"));
  ASSERT_TRUE(driver.tap("分享"));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("已分享"); })) << driver.dump();
  // Read from the service's store, so the success tip alone is not enough to pass.
  const auto repost = repostIn(group_, ids_[kLunch]);
  ASSERT_TRUE(repost) << "the repost is stored in the group";
  EXPECT_EQ(repost->uid, kMeUid);
  EXPECT_EQ(host_->api().lastRequest("/groups/statuses/repost")->param("text"), "一起来吃");
  env_.advance(3);
  driver.settle();

  // A temporary group chat: a card as a message, no repost.
  const size_t reposts = asked("/groups/statuses/repost");
  ASSERT_TRUE(driver.tap(screen->rubMealShareGroupButton));
  ASSERT_TRUE(driver.tap("临时饭搭子")) << driver.dump();
  panel = confirmPanel(screen);
  ASSERT_TRUE(panel);
  // Confirms that cat1 of 0 was understood before the share is confirmed; without it a wrong route
  // would be hard to tell from a wrong record.
  ASSERT_TRUE(KRMsgManager::shareInstance().isTempGroup(temp_));
  ASSERT_TRUE(driver.tap("分享"));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("已发送"); })) << driver.dump();
  // Compared with the count taken after the first share, whose own repost is therefore already
  // included.
  EXPECT_EQ(asked("/groups/statuses/repost"), reposts) << "a temporary group gets no repost";
  env_.advance(3);
  driver.settle();

  // A union: its own chooser; cancelling the panel sends nothing.
  ASSERT_TRUE(driver.tap(screen->rubMealShareUnionButton));
  selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(selector) << driver.dump();
  EXPECT_EQ(selector->selectType(), KRRootSelectorViewController::kSelectTypeShareUnions);
  EXPECT_EQ(screen->selectType(), 6);
  EXPECT_FALSE(driver.isShowing("吃货群")) << "unions only";
  // As the union picker reports it.
  driver.settle();
  // Hands the union to the chooser directly instead of tapping through the picker; from here on
  // the path is the same confirm panel.
  selector->handleSelectedAction(KRGroupsManager::shareInstance().getGroupInfoByGid(union_));
  driver.settle();
  panel = confirmPanel(screen);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(driver.tap("取消"));
  driver.settle();
  // Gives a request that was sent by mistake time to arrive before the count is checked.
  env_.advance(3);
  driver.settle();
  EXPECT_EQ(asked("/groups/statuses/repost"), reposts);
  EXPECT_FALSE(repostIn(union_, ids_[kLunch]));
}

TEST_F(RubMealDetailShareTest, TheMoreSheetCarriesTheSnapshotAndShareToAPersonSendsCardAndComment) {
  auto screen = open(kLunch, false);
  ASSERT_TRUE(screen);
  // Puts the person among the recent chats, so his name can be tapped in the chooser.
  listRecentChat(kHostC, "大刘");
  ASSERT_TRUE(driver.tap(screen->moreButton));
  ASSERT_TRUE(screen->shareAction && screen->shareAction->isShown());
  EXPECT_EQ(screen->shareAction->shareFeedInfo(), screen->feedInfo) << "the working feed";
  ASSERT_TRUE(screen->feedInfo->rubMealShareImage);
  // Drawn at the screen's scale.
  auto snapshot = ui::Image::fromData(*screen->feedInfo->rubMealShareImage, ui::Screen::mainScreen().scale());
  ASSERT_TRUE(snapshot);
  // The snapshot was decoded with the screen's scale, so both sizes are in points; without the
  // scale it would be compared in pixels.
  EXPECT_EQ(snapshot->size(), screen->rubMealContentView->bounds().size);

  // A person through the sheet: the card and the comment reach his chat.
  ASSERT_NO_FATAL_FAILURE(test::tapSheetItem(driver, *screen->shareAction->csheet(), "Fenro好友"));
  ASSERT_TRUE(driver.tap("大刘")) << driver.dump();
  // Waits on shareAction itself, because the confirmPanel helper looks at the share panel's sheet.
  ASSERT_TRUE(waitTicking([&] { return screen->shareAction->sharePanel() != nullptr; }));
  driver.settle();
  auto panel = screen->shareAction->sharePanel();
  EXPECT_EQ(panel->commentPlaceholder(), "给朋友留言");
  ASSERT_TRUE(driver.tap(panel->commentField()));
  ASSERT_TRUE(driver.typeText("走起"));
  ASSERT_TRUE(driver.tap("分享"));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("已发送"); })) << driver.dump();
  // The recipient's folder for the conversation, so the check sees what reached him and not just
  // what was sent.
  const std::string folder = std::string(kHostC) + "-conv-" + kMeUid;
  auto contents = [&] {
    std::string all;
    for (const auto& item : host_->gateway().folderItems(folder)) all += item.content() + "\n";
    return all;
  };
  // The card and the comment are separate items and may arrive at different times. The contents
  // are then searched as one text, so their order does not matter.
  ASSERT_TRUE(waitTicking([&] { return host_->gateway().folderItems(folder).size() >= 2; })) << contents();
  EXPECT_THAT(contents(), testing::HasSubstr("走起"));
  EXPECT_THAT(contents(), testing::HasSubstr(std::to_string(ids_[kLunch])));

  // Leaving the screen hides a sheet still up.
  env_.advance(3);
  driver.settle();
  ASSERT_TRUE(driver.tap(screen->moreButton));
  ASSERT_TRUE(screen->shareAction->isShown());
  // Popping triggers viewWillDisappear, which hides the sheet. The test still holds the screen, so
  // the sheet can be asked about it afterwards.
  nav->popViewController(false);
  driver.settle();
  env_.advance(1);
  driver.settle();
  EXPECT_FALSE(screen->shareAction->isShown());
}

TEST_F(RubMealDetailShareTest, TheSheetsDeletionTellsTheDelegateElseTheOpenerAndGoesBack) {
  const struct {
    const char* what;
    Which meal;
    bool delegate;
    bool opener;
  } cases[] = {{"a delegate", kMine, true, false}, {"the opener's block", kMine2, false, true}, {"nobody", kMine3, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> dropped;
    auto screen = open(c.meal, false, [&](KRScreenFactories::RubMealDetailArgs& args) {
      // The list is captured by reference and declared before the screen, so it is still there
      // whenever the block runs.
      if (c.opener) args.deleteFeed = [&](const std::shared_ptr<KRFeedInfo>& feed) { dropped.push_back(*feed->feedId); };
    });
    ASSERT_TRUE(screen);
    // Made in each case but attached in just one, so an empty list in the others shows that nobody
    // told it.
    auto delegate = std::make_shared<RecordingDelegate>();
    if (c.delegate) screen->setDelegate(delegate);
    // The host calls the meal off from the more sheet.
    ASSERT_TRUE(driver.tap(screen->moreButton));
    ASSERT_NO_FATAL_FAILURE(test::tapSheetItem(driver, *screen->shareAction->csheet(), "取消蹭饭"));
    auto message = driver.find("真的要冷酷的取消饭局吗？\n现在取消，是要扣掉5个信誉值的。");
    ASSERT_TRUE(message) << driver.dump();
    std::shared_ptr<KRCustomerAlert> alert;
    // The search finds the label with the question, so the loop climbs through its superviews
    // until it meets the alert that owns the confirm button.
    for (auto v = message; v && !alert; v = v->superview()) alert = std::dynamic_pointer_cast<KRCustomerAlert>(v);
    ASSERT_TRUE(alert);
    ASSERT_TRUE(driver.tap(alert->confirmButton));
    const std::string id = std::to_string(ids_[c.meal]);
    // Three signs can end the wait, one per case: the delegate was told, the opener's block ran,
    // or the screen left the top.
    ASSERT_TRUE(waitTicking([&] { return !delegate->deleted.empty() || !dropped.empty() || nav->topViewController() != screen; }));
    driver.settle();
    EXPECT_EQ(delegate->deleted, c.delegate ? std::vector<std::string>{id} : std::vector<std::string>{});
    EXPECT_EQ(dropped, c.opener ? std::vector<std::string>{id} : std::vector<std::string>{});
    // A delegate decides where to go; otherwise the screen goes back itself.
    EXPECT_EQ(nav->topViewController() == screen, c.delegate);
    // Cancelling marks the stored meal instead of removing it, so the feed can still be read back
    // in all three cases.
    EXPECT_EQ(service::FeedStore(host_->store()).feed(ids_[c.meal])->props.value("cancelled", 0), 1);
    // With a delegate the detail is still on the stack and has to be popped before the next case.
    closeAll();
  }
}

}  // namespace rub_meal_detail_share_test
}  // namespace parlix
