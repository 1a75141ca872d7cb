// The feed action sheet without a service: the rows it opens with for each
// kind of feed, author and group, the texts and cards its shares carry, and
// the shares that refuse bad input with a tip.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRRuZoduCard.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Feeds/test/FeedSheetDriving.h"
#include "Utils/Views/KRCustomerSheet.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/base/Text.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_feed_share_action_sheet_test {

using nlohmann::json;
using Titles = std::vector<std::string>;
using Sheet = KRFeedShareActionSheet;

// The offline engine is started with this uid, so a feed whose "uid" is kMe counts as the viewer's
// own and one with kOther as someone else's. Rows such as 删除 and 举报 turn on that difference.
constexpr const char* kMe = "1";
constexpr const char* kOther = "2";

// A minimal owner for the sheet. HeaderOwner, further down, derives from it to add a table view.
class Owner : public KRFeedShareActionSheetDelegate {
 public:
  void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>&) override { ++deletes; }
  int deletes = 0;
};

// Each test runs against a fresh offline engine and a window whose navigation controller holds one
// plain screen. A test builds a feed, calls show(), taps a row through tapItem(), then looks at
// the driver's screen, the pasteboard, the SDK's sent requests or the navigation controller.
class FeedShareSheetTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    // Two different hosts, so that an expected link also shows which one was used: item links are
    // built on "host", meal links on "landingHost".
    DeploymentSettings::overrideForTests({{"web", {{"host", "www.fx.test"}, {"landingHost", "m.fx.test"}}}});
    engine.emplace(json::object(), kMe);
    // The SDK is a shared instance that records what it is asked to send. Dropping it here and
    // again in TearDown keeps the exact request counts below independent of earlier tests.
    social::RuZoduSDK::purgeSharedInstance();
    screen = std::make_shared<ui::ViewController>();
    // A real navigation controller is needed because the tests read both its top screen (account
    // binding) and its presented one (the Weibo composer).
    nav = ui::NavigationController::withRoot(screen);
    window->setRootViewController(nav);
    driver.settle();
  }
  void TearDown() override {
    // The sheet goes first, while the window, screens and engine it was shown with still exist.
    // The engine is dropped last, just before the base fixture is torn down.
    sheet.reset();
    window->setRootViewController(nullptr);
    nav.reset();
    screen.reset();
    social::RuZoduSDK::purgeSharedInstance();
    ui::Pasteboard::purgeSharedInstance();
    DeploymentSettings::reset();
    engine.reset();
    UtilsViewTest::TearDown();
  }

  // Replaces any sheet from an earlier call, so a test can call this once per tap. Owner and feed
  // are set before showing, because the rows are worked out from the feed.
  void show(const std::shared_ptr<KRFeedInfo>& feed) {
    sheet = Sheet::init();
    sheet->setOwner(screen, owner);
    sheet->setShareFeedInfo(feed);
    sheet->showShareAction();
    driver.settle();
  }
  // A failed ASSERT returns only from this helper, not from the test. Callers therefore wrap it in
  // ASSERT_NO_FATAL_FAILURE, so that they stop instead of checking a tap that never happened.
  void tapItem(std::string_view title) {
    ASSERT_TRUE(sheet && sheet->csheet());
    test::tapSheetItem(driver, *sheet->csheet(), title);
  }
  // Adds the gid that matches the "group_id" of "7" used by the group feeds below. The argument is
  // taken by value, so the caller's JSON is untouched.
  static json group(json fields) {
    fields["gid"] = "7";
    return fields;
  }

  base::test::ScopedSandbox sandbox;
  std::optional<test::FeedEngineScope> engine;
  std::shared_ptr<ui::ViewController> screen;
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<KRFeedShareActionSheetDelegate> owner = std::make_shared<Owner>();
  std::shared_ptr<Sheet> sheet;
};

TEST_F(FeedShareSheetTest, TheOpeningRowsFollowTheFeedsKindAuthorAndGroup) {
  // Four groups that differ in what sharing allows. An ordinary feed (no fflag) gets the share row
  // only in the first; cat1 of 1, needPay of 1 or a missing name each close it.
  const json publicGroup = group({{"name", "夜爬小队"}, {"cat1", 2}});
  const json privateGroup = group({{"name", "家人"}, {"cat1", 1}});
  const json vipGroup = group({{"name", "会员群"}, {"cat1", 2}, {"needPay", 1}});
  const json unnamedGroup = group({{"cat1", 2}});
  struct Case {
    const char* what;
    json dict;
    Titles titles;
    // In the table this is true exactly where the titles end with 复制链接: copying the link and the
    // share targets are offered or withheld together.
    bool shareRow;
  };
  // Reading the table: an ordinary group feed gets 置顶 and 精华, worded as 取消 once istop or
  // group_status_type is 1. With fflag 6 both are gone, the viewer's own feed offers 取消蹭饭 instead
  // of 删除, and only the needPay group closes sharing. With fflag 2, someone else's feed offers
  // 参加活动 or, once is_liked is 1, 退出活动 in place of 置顶. The last two cases differ in their group as
  // well as in is_liked, so they don't show which of the two opens the share row.
  const Case cases[] = {
      {"own feed outside groups", {{"uid", kMe}}, {"删除", "复制链接"}, true},
      {"someone's feed outside groups", {{"uid", kOther}}, {"举报"}, false},
      {"someone's feed the viewer may delete", {{"uid", kOther}, {"delete", "yes"}}, {"举报", "删除"}, false},
      {"a group id of 0 is no group", {{"uid", kMe}, {"group_id", "0"}}, {"删除", "复制链接"}, true},
      {"own group feed", {{"uid", kMe}, {"group_id", "7"}, {"group", publicGroup}},
       {"删除", "置顶", "精华", "复制链接"}, true},
      {"someone's pinned essence feed",
       {{"uid", kOther}, {"group_id", "7"}, {"group", publicGroup}, {"istop", 1}, {"props", {{"group_status_type", 1}}}},
       {"举报", "取消置顶", "取消精华", "复制链接"}, true},
      {"someone's feed in a private group", {{"uid", kOther}, {"group_id", "7"}, {"group", privateGroup}},
       {"举报", "置顶", "精华"}, false},
      {"someone's feed in an unnamed group", {{"uid", kOther}, {"group_id", "7"}, {"group", unnamedGroup}},
       {"举报", "置顶", "精华"}, false},
      {"own feed in a VIP group", {{"uid", kMe}, {"group_id", "7"}, {"group", vipGroup}},
       {"删除", "置顶", "精华"}, false},
      {"own meal invitation", {{"uid", kMe}, {"fflag", 6}, {"group_id", "7"}, {"group", privateGroup}},
       {"取消蹭饭", "复制链接"}, true},
      {"someone's meal invitation", {{"uid", kOther}, {"fflag", 6}, {"group_id", "7"}, {"group", publicGroup}},
       {"举报", "复制链接"}, true},
      {"a meal invitation in a VIP group", {{"uid", kMe}, {"fflag", 6}, {"group_id", "7"}, {"group", vipGroup}},
       {"取消蹭饭"}, false},
      {"own activity", {{"uid", kMe}, {"fflag", 2}, {"group_id", "7"}, {"group", privateGroup}},
       {"置顶", "精华", "复制链接"}, true},
      {"someone's activity not joined", {{"uid", kOther}, {"fflag", 2}, {"group_id", "7"}, {"group", privateGroup}},
       {"参加活动", "精华"}, false},
      {"someone's activity joined",
       {{"uid", kOther}, {"fflag", 2}, {"is_liked", 1}, {"group_id", "7"}, {"group", publicGroup}},
       {"退出活动", "精华", "复制链接"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // These sheets are never shown: the titles and the share flag come from the feed and the
    // engine's uid alone, with no owner set.
    auto s = Sheet::init();
    s->setShareFeedInfo(test::feed(c.dict));
    EXPECT_EQ(s->operationTitles(), c.titles);
    EXPECT_EQ(s->showsShareRow(), c.shareRow);
  }

  // Shown, the rows are the bottom sheet's: seven share targets, then the
  // operations.
  show(test::feed({{"uid", kMe}, {"group_id", "7"}, {"group", publicGroup}}));
  ASSERT_TRUE(sheet->isShown());
  auto csheet = sheet->csheet();
  ASSERT_TRUE(csheet->bShowShareSection);
  EXPECT_EQ(csheet->shareToItemArray.size(), 7u);
  for (const char* title : {"Fenro联盟", "Fenro群组", "Fenro好友", "Fenro圈", "微博", "RuZodu好友", "朋友圈", "删除",
                            "置顶", "精华", "复制链接"}) {
    EXPECT_TRUE(test::sheetItemButton(*csheet, title)) << title;
  }
  // Index 1 is 置顶, after 删除. The feed has no istop, so the row carries the icon for pinning.
  EXPECT_EQ(csheet->operateArray[1]["icon"], "s_n_sheet_op_stick");
  EXPECT_EQ(csheet->operateArray[1]["iconHighLight"], "s_n_sheet_op_stick_hover");
  // The checks above compare only icon names; this one catches a name for which no picture could
  // be drawn.
  EXPECT_THAT(driver.dump(), testing::Not(testing::HasSubstr(uitest::UIDriver::kMissingPictureMark)));
  uitest::keepScreenshot(driver, "feed_share_sheet_own_group_feed");
  // The offline engine cannot ask the role: the opening row stays, with the tip.
  EXPECT_TRUE(driver.isShowing("请检查网络连接是否正常")) << driver.dump();
  EXPECT_TRUE(test::sheetItemButton(*csheet, "精华"));
  sheet->hiddenShareAction();
  env.advance(1);
  EXPECT_FALSE(sheet->isShown());
}

TEST_F(FeedShareSheetTest, WeiboTextsCountChineseTwiceAndNameMealsByTheirHour) {
  // Each character counts 2, so thirty make exactly 60, the longest text kept whole. One more
  // gives 62, and the text falls back to these same thirty. In UTF-8 they take 90 bytes, so
  // counting bytes would fail the first case.
  const std::string thirty = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "字";
    return s;
  }();
  const json author = test::user(kOther, "小北");
  struct Case {
    const char* what;
    json dict;
    std::string title;
    std::string status;
  };
  const Case cases[] = {
      {"a text of count 60 stays", {{"text", thirty}, {"user", author}}, "小北 Fenro动态",
       "【小北 的Fenro】发布了这条动态: " + thirty + " 【分享自#Fenro#】"},
      {"a text of count 62 is cut to 60 and marked", {{"text", thirty + "长"}, {"user", author}}, "小北 Fenro动态",
       "【小北 的Fenro】发布了这条动态: " + thirty + " ... 【分享自#Fenro#】"},
      {"an empty text keeps the default", {{"text", ""}, {"user", author}}, "小北 Fenro动态",
       "【小北 的Fenro】发布了这条动态: 挺喜欢的，分享给大家看看 【分享自#Fenro#】"},
      {"an activity shows its topic",
       {{"fflag", 2}, {"text", test::activityBody("夜爬", "", std::nullopt)}, {"user", author}}, "Fenro群组活动",
       "【小北 的Fenro】发布了这个Fenro群组活动: 夜爬 【分享自#Fenro#】"},
      {"a long link name is cut without a mark",
       {{"fflag", 4}, {"text", test::shareBody("web", "", thirty + "长")}, {"user", author}}, "小北 Fenro动态",
       "【小北 的Fenro】发布了这条动态: " + thirty + " 【分享自#Fenro#】"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto feed = test::feed(c.dict);
    const auto share = Sheet::weiboShare(*feed);
    EXPECT_EQ(share.title, c.title);
    EXPECT_EQ(share.status, c.status);
  }

  // The pairs are the first and last hour of each band: 0 to 5, 6 to 10, 11 to 13, 14 to 16 and 17
  // to 24. Both 0 and 24 are accepted as dinner, while 25 and -1 lie outside the day and give an
  // empty word.
  const std::pair<int, std::string_view> hours[] = {{0, "共度晚餐"},   {5, "共度晚餐"},   {6, "共进早餐"},
                                                    {10, "共进早餐"},  {11, "共享午餐"},  {13, "共享午餐"},
                                                    {14, "共饮下午茶"}, {16, "共饮下午茶"}, {17, "共度晚餐"},
                                                    {24, "共度晚餐"},  {25, ""},          {-1, ""}};
  for (const auto& [hour, word] : hours) EXPECT_EQ(Sheet::mealWordForHour(hour), word) << hour;

  // A meal's status is only its invitation sentence.
  auto meal = test::feed({{"fflag", 6}, {"user", author}, {"text", json{{"topic", "火锅"}}.dump()}});
  const auto share = Sheet::weiboShare(*meal);
  EXPECT_EQ(share.title, "Fenro蹭饭活动");
  // Only the two ends are compared; the middle of the sentence is left open, as this record gives
  // a topic but no time.
  EXPECT_THAT(share.status, testing::StartsWith("我刚刚在Fenro邀请大家"));
  EXPECT_THAT(share.status, testing::EndsWith("，你想一起来吗？ 【分享自#Fenro#】"));
}

TEST_F(FeedShareSheetTest, RuZoduCardsCutTheirTextsOnCharacterBoundaries) {
  // An emoji (two UTF-16 units) straddles the 512th unit of the moments title
  // and the 1024th of the description.
  std::string name(511, 'a');
  // The 511 letters fill units 1 to 511, so this emoji takes units 512 and 513. With 510 more
  // letters the text reaches 1023, and the second emoji takes 1024 and 1025. The 200 letters after
  // it bring the total to 1225.
  name += "😀";
  name += std::string(510, 'b') + "😀" + std::string(200, 'c');
  // If the name fitted within 1024 units, nothing would be cut and the checks below would prove
  // nothing.
  ASSERT_GT(base::text::length16(name), 1024u);
  auto link = test::feed({{"fflag", 4}, {"id", "77"}, {"user", test::user(kOther, "小北")},
                          {"text", test::shareBody("web", "", name)}});

  // The second argument is the scene: 0 for a friend, 1 for moments. The third is a snapshot,
  // which only an activity uses.
  const auto friendCard = Sheet::rzCard(*link, 0, nullptr);
  EXPECT_EQ(friendCard.title, "小北 的Fenro");
  EXPECT_EQ(friendCard.url, "http://www.fx.test/landing/item_77");
  // At most, not exactly: leaving out the whole second emoji gives 1023 units.
  EXPECT_LE(base::text::length16(friendCard.description), 1024u);
  EXPECT_EQ(friendCard.description, base::text::cutToLength16(name, 1024));
  // The line above trusts the text helper to cut correctly. This one spells out the expected end,
  // so a helper that split the emoji would still be caught.
  EXPECT_THAT(friendCard.description, testing::EndsWith("😀" + std::string(510, 'b')))
      << "the emoji at the cut is left out whole";

  const auto moments = Sheet::rzCard(*link, 1, nullptr);
  EXPECT_EQ(moments.title, std::string(511, 'a')) << "the title is the name, cut before the emoji";

  auto activity = test::feed({{"fflag", 2}, {"text", test::activityBody("夜爬", "", std::nullopt)}});
  EXPECT_EQ(Sheet::rzCard(*activity, 1, nullptr).title, "Fenro群组活动");
  auto meal = test::feed({{"fflag", 6}, {"id", "9"}, {"text", json{{"topic", "火锅"}}.dump()}});
  // A meal takes its title from the topic in its text and its link from the landing host, with a
  // cengfan path instead of an item one.
  const auto mealCard = Sheet::rzCard(*meal, 0, nullptr);
  EXPECT_EQ(mealCard.title, "Fenro蹭饭:火锅");
  EXPECT_EQ(mealCard.url, "http://m.fx.test/landing/cengfan_9");
}

TEST_F(FeedShareSheetTest, SharesOutsideTheServiceRefuseWhatTheyCannotCarry) {
  const json publicGroup = group({{"name", "夜爬小队"}, {"cat1", 2}});
  auto feed = test::feed({{"uid", kMe}, {"id", "41"}});
  auto& board = ui::Pasteboard::generalPasteboard();

  // RuZodu missing or too old: only the tip, nothing sent.
  for (const auto& [installed, supports] : {std::pair{false, false}, {true, false}}) {
    social::RuZoduSDK::shared().setAppInstalled(installed);
    social::RuZoduSDK::shared().setAppSupportsApi(supports);
    show(feed);
    ASSERT_NO_FATAL_FAILURE(tapItem("RuZodu好友"));
    EXPECT_TRUE(driver.isShowing("RuZodu未安装！"));
    EXPECT_TRUE(social::RuZoduSDK::shared().sentRequests().empty());
    // Lets the tip run out, so the next pass cannot succeed on the tip left by this one.
    env.advance(3);
  }
  social::RuZoduSDK::shared().setAppInstalled(true);
  social::RuZoduSDK::shared().setAppSupportsApi(true);
  social::RuZoduSDK::shared().registerApp("rz-test", "Fenro");
  show(feed);
  ASSERT_NO_FATAL_FAILURE(tapItem("朋友圈"));
  // Exactly one request also confirms that the refused taps above sent nothing, and it makes
  // front() valid on the next line.
  ASSERT_EQ(social::RuZoduSDK::shared().sentRequests().size(), 1u);
  const json request = social::RuZoduSDK::shared().sentRequests().front();
  EXPECT_EQ(request["scene"], 1);
  EXPECT_EQ(request["bText"], false);
  EXPECT_EQ(request["message"]["mediaObject"]["webpageUrl"], "http://www.fx.test/landing/item_41");
  EXPECT_TRUE(request["message"].contains("thumbData")) << "the bundle's icon, small enough";

  // Copy link.
  show(feed);
  ASSERT_NO_FATAL_FAILURE(tapItem("复制链接"));
  EXPECT_EQ(board.string(), "http://www.fx.test/landing/item_41");
  EXPECT_TRUE(board.isPersistent());
  EXPECT_TRUE(driver.isShowing("链接复制成功"));
  // 1.9 s is just inside the tip's 2 s and the further second ends at 2.9 s, so the two checks
  // bracket the moment it disappears.
  env.advance(1.9);
  EXPECT_TRUE(driver.isShowing("链接复制成功")) << "the tip stays 2 s";
  env.advance(1);
  EXPECT_FALSE(driver.isShowing("链接复制成功"));

  // Bad input: a meal whose text is no record, and a landing host not set.
  board.setString(std::string("before"));
  auto badMeal = test::feed({{"uid", kMe}, {"fflag", 6}, {"id", "42"}, {"text", "{not json"}});
  show(badMeal);
  ASSERT_NO_FATAL_FAILURE(tapItem("复制链接"));
  EXPECT_TRUE(driver.isShowing("无效信息, 不能分享"));
  EXPECT_EQ(board.string(), "before");
  env.advance(3);
  // Only the landing host is emptied, and the meal's text is now a valid record, so the missing
  // host is the sole reason for the refusals that follow.
  DeploymentSettings::overrideForTests({{"web", {{"host", "www.fx.test"}, {"landingHost", ""}}}});
  auto meal = test::feed({{"uid", kMe}, {"fflag", 6}, {"id", "43"}, {"text", json{{"topic", "火锅"}}.dump()}});
  show(meal);
  ASSERT_NO_FATAL_FAILURE(tapItem("RuZodu好友"));
  EXPECT_TRUE(driver.isShowing("无效信息, 不能分享"));
  // The one request is still the moments share sent earlier.
  EXPECT_EQ(social::RuZoduSDK::shared().sentRequests().size(), 1u) << "nothing more sent";
  env.advance(3);
  show(meal);
  ASSERT_NO_FATAL_FAILURE(tapItem("复制链接"));
  EXPECT_TRUE(driver.isShowing("无效信息, 不能分享"));
  EXPECT_EQ(board.string(), "before");
}

TEST_F(FeedShareSheetTest, ThePicturesOfASharePreferTheFeedsOwn) {
  // One picture: its share size, twice the longer side it is shown at; several:
  // the first thumbnail.
  auto one = test::feed({{"uid", kMe}, {"pic", "640-480-p1"}});
  // The picture's key starts with its size, 640 by 480. Its longer side is shown at 150, and twice
  // that gives the 300 at the end of the address.
  const std::string single = Sheet::Url4ShowOneImage(*one);
  EXPECT_THAT(single, testing::EndsWith("/pic/640-480-p1/300"));
  EXPECT_EQ(Sheet::rzCard(*one, 0, nullptr).thumbKey, single);
  auto three = test::feed({{"pic", "300-300-a,300-300-b,300-300-c"}});
  EXPECT_EQ(Sheet::rzCard(*three, 0, nullptr).thumbKey, three->thumbnailPicURLs().front());

  // An activity's snapshot replaces its thumbnail; with nothing cached and no
  // snapshot the bundle's icon stands in.
  auto activity = test::feed({{"fflag", 2}, {"text", test::activityBody("夜爬", "", std::nullopt)}});
  auto snapshot = ui::Image::withColor(ui::Color::rgb255(200, 60, 60), {40, 30});
  // Compares pointers: the card must hand on the very image it was given, not a redrawn copy.
  EXPECT_EQ(Sheet::rzCard(*activity, 0, snapshot).picture, snapshot);
  EXPECT_FALSE(Sheet::rzCard(*one, 0, snapshot).picture) << "only an activity's";
  EXPECT_EQ(Sheet::rzCard(*one, 0, nullptr).fallbackPicture, "icon");

  // Weibo: the cached single picture is the preview, the large one goes along.
  auto me = std::make_shared<KRUserInfo>();
  me->uid = kMe;
  // A Weibo uid on the engine's user makes the 微博 row open the composer; without one it leads to
  // the binding screen.
  me->wbUid = "wb-1";
  engine->engine().setUserInfo(me);
  // 640 by 480 scaled to a longer side of 150 gives 150 by 112.5, hence 112 here.
  auto cached = ui::Image::withColor(ui::Color::rgb255(30, 160, 90), {150, 112});
  // Stored under the same string the share looks up, so the preview is found without a network.
  ASSERT_TRUE(ui::ImageCache::shared().store(single, cached->pngData()));
  show(one);
  ASSERT_NO_FATAL_FAILURE(tapItem("微博"));
  auto composer = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(composer) << driver.dump();
  const auto* args = composer->args(KRScreenFactories::kShareWeibo);
  ASSERT_TRUE(args && args->thumbnailImg);
  // The cache was given PNG data, so the preview is matched by its size instead of by pointer.
  EXPECT_EQ(args->thumbnailImg->size(), cached->size());
  EXPECT_EQ(args->imageUrl, one->picURLs().front());
  // The first composer must be gone before the next share, or presentedViewController() could
  // return it again.
  nav->dismissViewController(false);
  driver.settle();

  // An activity without a picture: the owner's list header, as drawn now.
  class HeaderOwner : public Owner {
   public:
    std::shared_ptr<ui::TableView> shareActionTableView() override { return table; }
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 400});
  };
  auto headerOwner = std::make_shared<HeaderOwner>();
  auto header = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 80});
  header->setBackgroundColor(ui::Color::rgb255(250, 200, 0));
  headerOwner->table->setTableHeaderView(header);
  // Must come before show(), which passes the fixture's current owner to the sheet.
  owner = headerOwner;
  show(test::feed({{"uid", kMe}, {"fflag", 2}, {"text", test::activityBody("夜爬", "", std::nullopt)}}));
  ASSERT_NO_FATAL_FAILURE(tapItem("微博"));
  composer = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(composer) << driver.dump();
  args = composer->args(KRScreenFactories::kShareWeibo);
  ASSERT_TRUE(args && args->thumbnailImg);
  // The size of the header alone, not of the 320 by 400 table around it.
  EXPECT_EQ(args->thumbnailImg->size(), (ui::Size{320, 80}));
  EXPECT_EQ(args->titleName, "Fenro群组活动");
  // TearDown does not clear the image cache, so the picture stored here would otherwise stay for
  // later tests.
  ui::ImageCache::purgeSharedInstance();
}

TEST_F(FeedShareSheetTest, WeiboWithoutABoundAccountOpensBindingElseTheComposer) {
  auto feed = test::feed({{"uid", kMe}, {"id", "41"}, {"text", "今天天气很好"}, {"user", test::user(kMe, "我")}});
  show(feed);
  ASSERT_NO_FATAL_FAILURE(tapItem("微博"));
  // The binding screen is pushed, so it is the top screen; the composer below is presented
  // instead. Popping it brings back the plain screen for the second half.
  auto binding = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(binding);
  EXPECT_EQ(binding->className(), "BindingWbViewController");
  nav->popViewController(false);
  driver.settle();

  auto me = std::make_shared<KRUserInfo>();
  me->uid = kMe;
  me->wbUid = "wb-1";
  engine->engine().setUserInfo(me);
  show(feed);
  ASSERT_NO_FATAL_FAILURE(tapItem("微博"));
  auto composer = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(composer) << driver.dump();
  const auto* args = composer->args(KRScreenFactories::kShareWeibo);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->titleName, "我 Fenro动态");
  EXPECT_EQ(args->shareDescription, "【我 的Fenro】发布了这条动态: 今天天气很好 【分享自#Fenro#】");
  EXPECT_EQ(args->linkString, "http://www.fx.test/landing/item_41");
  EXPECT_TRUE(args->thumbnailImg) << "the bundle's icon";
  EXPECT_FALSE(args->imgData.empty());
  // The feed has no picture, so there is no large image to name. The icon serves as the preview
  // and imgData is still filled.
  EXPECT_FALSE(args->imageUrl);
}

// The sheet keeps its confirmation; once the owner lets go of the sheet, a
// confirmation answered or not must not keep it alive.
TEST_F(FeedShareSheetTest, ASheetWithItsConfirmationIsFreedWithItsOwnersHold) {
  // One row for an own feed and one for someone else's, each of which asks for confirmation before
  // acting.
  const struct {
    const char* item;
    json feed;
  } cases[] = {{"删除", {{"uid", kMe}, {"id", "51"}}}, {"举报", {{"uid", kOther}, {"id", "52"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    show(test::feed(c.feed));
    ASSERT_NO_FATAL_FAILURE(tapItem(c.item));
    ASSERT_TRUE(driver.tapActionSheetButton("取消")) << driver.dump();
    driver.settle();
    // The weak pointer watches the sheet without holding it. After the fixture's reset, anything
    // that still keeps the sheet alive, such as a confirmation handler that captured it strongly,
    // would leave this unexpired.
    std::weak_ptr<Sheet> held = sheet;
    sheet.reset();
    driver.settle();
    EXPECT_TRUE(held.expired());
  }
}

}  // namespace kr_feed_share_action_sheet_test
}  // namespace parlix
