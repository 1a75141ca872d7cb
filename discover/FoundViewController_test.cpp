// The discovery tab as a person uses it, inside the signed-in tab bar, with
// the engine's requests recorded and answered by the test in mock time: the
// rows and what each opens, the badges, the "HOT" mark, the footprint, and
// the topic banner (its pages, timer, drags, taps and failures). PNGs: the
// tab with its banner and badges, and the tab without a banner.

#include "discover/FoundViewController.h"

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/NearByPeopleViewControllerDelegate.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRLaunchTasks.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/test/ContactTabStandIn.h"
#include "Utils/test/FriendsTimelineTabStandIn.h"
#include "Utils/test/MineTabStandIn.h"
#include "Utils/test/RecordingScreen.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "data/test/SignedInDataTest.h"
#include "discover/foundItemCell.h"
#include "platform/base/Date.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace found_view_controller_test {

using nlohmann::json;
using F = KRScreenFactories;
using Tab = FoundViewController;

constexpr const char* kAdsPath = "/adstheme/ads";
constexpr const char* kFootprintPath = "/recommend/users/nearby/footprint";
constexpr double kW = 320;

std::string pictureUrl(int id) { return "http://127.0.0.1:9/pic/topic" + std::to_string(id) + ".png"; }

json topic(int id, const std::string& title) {
  return {{"id", id}, {"advpic", pictureUrl(id)}, {"link", "fenro://open_group_topic?tid=" + std::to_string(id)},
          {"group", "G1"}, {"order", id}, {"pid", 0}, {"type", 1}, {"title", title}};
}
json adsReply(const json& topics) { return {{"apistatus", 1}, {"result", {{"info", topics}}}}; }
json threeTopics() { return json::array({topic(801, "春日踏青"), topic(802, "城市夜跑"), topic(803, "周末市集")}); }
const json kErrorReply = {{"apistatus", 0}, {"result", {{"error_code", "20001"}, {"error", "busy"}}}};

// Every offset the banner passes through.
class OffsetLog : public ui::ScrollViewObserver {
 public:
  void observedScrollViewDidScroll(ui::ScrollView& sv) override { xs.push_back(sv.contentOffset().x / kW); }
  std::vector<double> xs;
};

// The tab of the account, with the greetings and meal-invitation counts given.
class FoundViewControllerTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    uitest::UIDriver::resetUIState();
    base::UserDefaults::purgeSharedInstance();
    KRMsgManager::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    KRLaunchTasks::reset();
    KRLaunchTasks::firstFrameShown();
    test::RecordingScreen<F::GroupSortArgs>::registerFor(F::kGroupSort);
    test::RecordingScreen<F::GroupNearbyNewArgs>::registerFor(F::kGroupNearbyNew);
    test::RecordingScreen<F::NoArgs>::registerFor(F::kRubMealMain);
    test::RecordingScreen<F::NearByPeopleArgs>::registerFor(F::kNearByPeople);
    test::RecordingScreen<F::SetGroupNameArgs>::registerFor(F::kSetGroupName);
    test::RecordingScreen<F::GroupSearchArgs>::registerFor(F::kGroupSearch);
    test::RecordingScreen<F::ThemeArgs>::registerFor(F::kTheme);
    AnalysisManager::shareInstance().setEventHookForTesting(
        [this](const AnalysisManager::Event& e) { events.push_back(e.key); });
    ui::Screen::mainScreen().setSize({320, 568});
  }
  void TearDown() override {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    mainNav.reset();
    tabs.reset();
    found.reset();
    AnalysisManager::shareInstance().setEventHookForTesting(nullptr);
    KRScreenFactories::resetForTesting();
    KRLaunchTasks::reset();
    uitest::UIDriver::resetUIState();
    KRMsgManager::purgeSharedInstance();
    KRSettingConfig::logout();
    base::UserDefaults::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }

  std::shared_ptr<KRConversationInfo> conversation(const std::string& peer, int unread) {
    auto c = KRMsgManager::shareInstance().getAndCreateConversationByUserId(peer);
    c->unreadedNum = unread;
    return c;
  }
  // Stores a reply to the banner request as the engine keeps the last good one.
  void storeBanner(const json& topics) {
    engine_->saveCacheWithString(adsReply(topics).dump(), std::string(kAdsPath) + "?id=app_lb_1");
  }
  // Each topic's picture, with its title written on it, as the picture host serves it.
  static void servePictures(const json& topics) {
    const ui::Color colors[] = {ui::Color::hex(0x4FC3F7), ui::Color::hex(0xFF8A65), ui::Color::hex(0x81C784)};
    int i = 0;
    for (const auto& t : topics) {
      auto card = std::make_shared<ui::View>(ui::Rect(0, 0, kW, Tab::kAdsHeight));
      card->setBackgroundColor(colors[i++ % 3]);
      auto label = std::make_shared<ui::Label>(ui::Rect(20, 40, 280, 40));
      label->setFont(ui::Font::boldSystemFont(26));
      label->setTextColor(ui::Color::whiteColor());
      label->setText(t.at("title").get<std::string>());
      card->addSubview(label);
      auto png = ui::Renderer::render(*card, 1)->pngData();
      ASSERT_TRUE(ui::ImageCache::shared().store(t.at("advpic").get<std::string>(), png));
    }
  }

  // The signed-in root: the tab bar with the discovery tab shown, on the main stack.
  void open() {
    found = std::make_shared<Tab>();
    tabs = std::make_shared<KRTabBarViewController>();
    tabs->viewControllers = {std::make_shared<SuperMainViewController>(), found,
                             std::make_shared<test::FriendsTimelineTabStandIn>(),
                             std::make_shared<test::ContactTabStandIn>(), std::make_shared<test::MineTabStandIn>()};
    tabs->initialIndex = 1;
    mainNav = KRNavigationController::make(tabs);
    window = ui::Window::make();
    window->setRootViewController(mainNav);
    window->makeKeyAndVisible();
    driver.settle();
  }
  // Opens the tab and answers its banner request with `topics` (the footprint stays unanswered).
  void openWithBanner(const json& topics) {
    ASSERT_NO_FATAL_FAILURE(servePictures(topics));
    open();
    answerLast(kAdsPath, adsReply(topics));
  }
  void answerLast(const std::string& path, const std::optional<json>& reply) {
    auto sent = sentTo(path);
    ASSERT_FALSE(sent.empty()) << "nothing sent to " << path;
    ASSERT_NO_FATAL_FAILURE(answer(sent.back().tag, reply));
    driver.settle();
  }

  std::shared_ptr<foundItemCell> row(int section, int r) {
    return std::dynamic_pointer_cast<foundItemCell>(found->tableview->cellForRowAtIndexPath({section, r}));
  }
  // A badge as a person reads it: its text, or "" when hidden.
  std::string badge(int section, int r) {
    auto cell = row(section, r);
    return !cell || cell->badgeview->isHidden() ? "" : cell->badgeview->label()->text();
  }
  bool footprintMarkShows() {
    auto cell = row(1, 1);
    return cell && !cell->rightimage->isHidden() && cell->rightimage->image() &&
           cell->rightimage->image()->name() == Tab::kFootprintMark;
  }
  bool bannerShown() const { return found->tableview->tableHeaderView() == found->adsViewContainer; }
  double position() const { return found->adsScrollView->contentOffset().x / kW; }
  int dot() const { return found->adsPageControl->currentPage(); }
  // The full-size button of the banner page at `position`.
  std::shared_ptr<ui::Button> pageButton(int pagePosition) {
    for (const auto& page : found->adsScrollView->subviews()) {
      if (std::lround(page->frame().x() / kW) != pagePosition) continue;
      for (const auto& sub : page->subviews())
        if (auto b = std::dynamic_pointer_cast<ui::Button>(sub)) return b;
    }
    return nullptr;
  }
  ui::ViewControllerPtr top() const { return mainNav->topViewController(); }
  std::string shownHud() const {
    auto hud = ui::ProgressHUD::HUDForView(found->view());
    return hud ? hud->detailsLabelText() + hud->labelText() : std::string();
  }
  std::string footprintKey() const { return Tab::accountKey(Tab::kFootprintTimeKey, kUid); }

  uitest::UIDriver driver{env_};
  std::shared_ptr<Tab> found;
  std::shared_ptr<KRTabBarViewController> tabs;
  std::shared_ptr<KRNavigationController> mainNav;
  std::shared_ptr<ui::Window> window;
  std::vector<std::string> events;
};

// ---- Rows ------------------------------------------------------------------------------------

TEST_F(FoundViewControllerTest, TheRowsShowTheirTitlesIconsLinesAndBadges) {
  conversation("6", 150);
  conversation("7", 3);
  ASSERT_NO_FATAL_FAILURE(openWithBanner(threeTopics()));
  ASSERT_TRUE(bannerShown());

  ASSERT_EQ(found->tableview->numberOfSections(), 2);
  ASSERT_EQ(found->tableview->numberOfRowsInSection(0), 3);
  ASSERT_EQ(found->tableview->numberOfRowsInSection(1), 2);
  const struct {
    int section, row;
    const char* title;
    const char* icon;
    double lineX, lineWidth;
    bool topLine;
  } rows[] = {{0, 0, "精选联盟", "1.6_union_group_icon@2x.png", 59, 265, true},
              {0, 1, "分类群组", "1.6_group_group_type@2x.png", 59, 265, false},
              {0, 2, "附近群组", "1.6_group_group_nearby@2x.png", -4, 328, false},
              {1, 0, "蹭饭", "2.0_group_group_cengfan@2x.png", 59, 265, true},
              {1, 1, "附近的人", "1.6_group_people_nearby@2x.png", -4, 328, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.title);
    auto cell = row(r.section, r.row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel->text(), r.title);
    ASSERT_TRUE(cell->avatarImg->image());
    EXPECT_EQ(cell->avatarImg->image()->name(), r.icon);
    EXPECT_DOUBLE_EQ(cell->frame().height(), 48);
    EXPECT_EQ(cell->sepline->frame(), ui::Rect(r.lineX, 47, r.lineWidth, 1));
    EXPECT_EQ(!cell->topline->isHidden(), r.topLine);
  }
  EXPECT_DOUBLE_EQ(found->tableview->rectForSection(0).minY(), Tab::kAdsHeight);
  EXPECT_DOUBLE_EQ(found->tableview->rectForRowAtIndexPath({0, 0}).minY(), Tab::kAdsHeight + 14) << "14-pt header";
  EXPECT_DOUBLE_EQ(found->tableview->rectForRowAtIndexPath({1, 0}).minY(), Tab::kAdsHeight + 14 + 3 * 48 + 14);

  EXPECT_EQ(badge(1, 1), "99+") << "greetings";
  EXPECT_EQ(badge(1, 0), "3") << "meal invitations";
  EXPECT_EQ(badge(0, 0), "");
  EXPECT_TRUE(driver.isShowing("HOT"));
  // The search field sits in the title bar, centred, 2 points above its floor.
  auto bar = found->titleNavBar;
  ASSERT_TRUE(found->searchBar && bar);
  EXPECT_EQ(found->searchBar->superview(), bar);
  EXPECT_DOUBLE_EQ(found->searchBar->frame().midX(), bar->bounds().midX());
  EXPECT_DOUBLE_EQ(found->searchBar->frame().maxY(), bar->bounds().height() - 2);
  EXPECT_TRUE(driver.isShowing("创建"));
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kFootprintPath, json{{"apistatus", 1}, {"result", {{"footprint", true}, {"leftMin", 30}}}}));
  ASSERT_TRUE(footprintMarkShows());
  EXPECT_EQ(badge(1, 1), "99+") << "beside the mark";
  uitest::keepScreenshot(driver, "discover_tab_banner_badges");
}

TEST_F(FoundViewControllerTest, BadgesShowCountsFromOneHidingZeroAndBelow) {
  const struct {
    int count;
    const char* shown;
  } cases[] = {{0, ""}, {-2, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {150, "99+"}};
  auto greetings = conversation("6", 5);
  open();
  ASSERT_EQ(badge(1, 1), "5");
  for (const auto& c : cases) {
    greetings->unreadedNum = c.count;
    found->conversationUnreadedNumChange(greetings);
    driver.settle();
    EXPECT_EQ(badge(1, 1), c.shown) << c.count;
    EXPECT_EQ(badge(1, 0), "") << "the meal row keeps its own count";
  }
}

TEST_F(FoundViewControllerTest, AnotherConversationsChangeCausesNoReload) {
  auto greetings = conversation("6", 1);
  auto meals = conversation("7", 2);
  auto chat = conversation("20002", 4);
  open();
  const int reloads = found->tableReloadsForTesting();
  chat->unreadedNum = 9;
  found->conversationUnreadedNumChange(chat);
  EXPECT_EQ(found->tableReloadsForTesting(), reloads);

  // The manager's own announcements: a marked-read chat, and one for all conversations.
  greetings->unreadedNum = 7;
  meals->unreadedNum = 0;
  found->conversationUnreadedNumChange(nullptr);
  driver.settle();
  EXPECT_EQ(found->tableReloadsForTesting(), reloads + 1);
  EXPECT_EQ(badge(1, 1), "7");
  EXPECT_EQ(badge(1, 0), "");
  greetings->unreadedNum = 2;
  found->conversationUnreadedNumChange(greetings);
  EXPECT_EQ(badge(1, 1), "2");
}

TEST_F(FoundViewControllerTest, MissingSystemConversationsAreMadeAndListenedTo) {
  // The manager keeps listeners only once signed in.
  KRMsgManager::shareInstance().login();
  open();
  auto& messages = KRMsgManager::shareInstance();
  ASSERT_TRUE(messages.getConversationByUserId("6"));
  ASSERT_TRUE(messages.getConversationByUserId("7"));
  EXPECT_EQ(found->cvs, messages.getConversationByUserId("6"));
  EXPECT_EQ(badge(1, 1), "");
  // The manager tells its listeners of a change; the tab is one of them.
  auto greetings = messages.getConversationByUserId("6");
  greetings->unreadedNum = 4;
  messages.changeMsgNotifyStyle(greetings);
  driver.settle();
  EXPECT_EQ(badge(1, 1), "4");
  messages.setMsgReadedForConversation(greetings);
  driver.settle();
  EXPECT_EQ(badge(1, 1), "");
}

// Each row opens its kind on the stack the tab bar sits in, with its
// arguments, and records its event after the push.
TEST_F(FoundViewControllerTest, EachRowOpensItsKindWithItsArguments) {
  conversation("6", 12);
  open();
  const struct {
    const char* title;
    std::string_view kind;
    std::vector<std::string> events;
  } cases[] = {{"精选联盟", F::kGroupSort, {"group_categorygroup"}},
               {"分类群组", F::kGroupSort, {"group_categorygroup"}},
               {"附近群组", F::kGroupNearbyNew, {"group_nearbygroup"}},
               {"蹭饭", F::kRubMealMain, {}},
               {"附近的人", F::kNearByPeople, {"group_nearbypeople"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    events.clear();
    ASSERT_TRUE(driver.tap(c.title));
    driver.settle();
    ASSERT_EQ(mainNav->viewControllers().size(), 2u);
    EXPECT_EQ(top()->className(), c.kind);
    EXPECT_EQ(events, c.events);
    if (auto sort = std::dynamic_pointer_cast<test::RecordingScreen<F::GroupSortArgs>>(top())) {
      EXPECT_EQ(sort->args.bUnion, std::string(c.title) == "精选联盟");
    }
    if (auto people = std::dynamic_pointer_cast<test::RecordingScreen<F::NearByPeopleArgs>>(top())) {
      EXPECT_EQ(people->args.newMsgNum, 12);
      EXPECT_FALSE(people->args.isFootprintSaved) << "not yet known";
      EXPECT_EQ(people->args.delegate.lock(), std::static_pointer_cast<NearByPeopleViewControllerDelegate>(found));
    }
    mainNav->popViewController(false);
    driver.settle();
    EXPECT_FALSE(found->tableview->indexPathForSelectedRow()) << "deselected";
  }

  // "创建": a normal group, over the tab bar.
  events.clear();
  ASSERT_TRUE(driver.tap("创建"));
  auto create = std::dynamic_pointer_cast<test::RecordingScreen<F::SetGroupNameArgs>>(top());
  ASSERT_TRUE(create);
  EXPECT_EQ(create->args.highGroupType, 0);
  EXPECT_TRUE(create->hidesBottomBarWhenPushed());
  EXPECT_EQ(events, std::vector<std::string>{"group_creategroup"});
  mainNav->popViewController(false);
  driver.settle();

  // The search field opens the group search instead of editing.
  ASSERT_TRUE(driver.tap(found->searchBar));
  EXPECT_EQ(top()->className(), F::kGroupSearch);
  EXPECT_FALSE(driver.firstResponderInput()) << "the field does not edit";
}

TEST_F(FoundViewControllerTest, WithoutATabBarTheTabsOwnStackTakesTheScreen) {
  found = std::make_shared<Tab>();
  mainNav = KRNavigationController::make(found);
  window = ui::Window::make();
  window->setRootViewController(mainNav);
  window->makeKeyAndVisible();
  driver.settle();
  ASSERT_TRUE(driver.tap(Tab::kRubMealRow));
  EXPECT_EQ(top()->className(), F::kRubMealMain);
  EXPECT_TRUE(top()->hidesBottomBarWhenPushed());
}

TEST_F(FoundViewControllerTest, TheHotMarkGoesAfterTheFirstTapForThatAccountOnly) {
  open();
  auto meal = row(1, 0);
  ASSERT_TRUE(meal->bShowNewFeature());
  // After the title's text, 9 points on.
  const double textEnd = meal->titleLabel->frame().minX() +
                         ui::TextLayout::sizeWithFont("蹭饭", meal->titleLabel->font()).width;
  EXPECT_DOUBLE_EQ(meal->featureView->frame().minX(), textEnd + 9);
  ASSERT_TRUE(driver.tap(Tab::kRubMealRow));
  mainNav->popViewController(false);
  driver.settle();
  EXPECT_FALSE(row(1, 0)->bShowNewFeature());
  EXPECT_FALSE(driver.isShowing("HOT"));

  // The same account later: gone; another account: still there.
  window->setRootViewController(nullptr);
  open();
  EXPECT_FALSE(row(1, 0)->bShowNewFeature());
  window->setRootViewController(nullptr);
  engine_->setUid("10002");
  open();
  EXPECT_TRUE(row(1, 0)->bShowNewFeature());
  EXPECT_TRUE(base::UserDefaults::standard().boolForKey(Tab::accountKey(Tab::kRubMealClickKey, kUid)));
}

// ---- Footprint -------------------------------------------------------------------------------

TEST_F(FoundViewControllerTest, TheFootprintIsAskedOnlyOnceItsStoredTimeHasPassed) {
  const double now = base::Date::now().timeIntervalSince1970();
  const struct {
    const char* what;
    std::optional<double> stored;
    bool asks;
  } cases[] = {{"first start of the account", std::nullopt, true},
               {"stored time passed", now - 5, true},
               {"stored time ahead", now + 600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    if (c.stored) base::UserDefaults::standard().setDouble(*c.stored, footprintKey());
    else base::UserDefaults::standard().removeObjectForKey(footprintKey());
    if (window) window->setRootViewController(nullptr);
    open();
    EXPECT_EQ(sentTo(kFootprintPath).size(), c.asks ? 1u : 0u);
    EXPECT_EQ(footprintMarkShows(), !c.asks) << "a stored time ahead shows the mark at once";
  }
}

TEST_F(FoundViewControllerTest, TheFootprintReplyDecidesTheMarkAndTheStoredTime) {
  const struct {
    const char* what;
    std::optional<json> reply;
    bool saved;
  } cases[] = {{"stored", json{{"apistatus", 1}, {"result", {{"footprint", true}, {"leftMin", 30}}}}, true},
               {"not stored", json{{"apistatus", 1}, {"result", {{"footprint", false}, {"leftMin", 30}}}}, false},
               {"error", kErrorReply, false},
               {"no reply", std::nullopt, false},
               {"wrong types", json{{"apistatus", 1}, {"result", "nothing"}}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::UserDefaults::standard().removeObjectForKey(footprintKey());
    if (window) window->setRootViewController(nullptr);
    open();
    const double now = base::Date::now().timeIntervalSince1970();
    ASSERT_NO_FATAL_FAILURE(answerLast(kFootprintPath, c.reply));
    EXPECT_EQ(found->isFootprintSaved, c.saved);
    EXPECT_EQ(footprintMarkShows(), c.saved);
    if (c.saved) EXPECT_NEAR(base::UserDefaults::standard().doubleForKey(footprintKey()), now + 30 * 60, 1);
    else EXPECT_FALSE(base::UserDefaults::standard().objectForKey(footprintKey()));
  }
}

TEST_F(FoundViewControllerTest, ThePeopleNearbyListTellsTheTabOfItsFootprint) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerLast(kFootprintPath, std::nullopt));
  ASSERT_FALSE(footprintMarkShows());
  // Stored now: the tab asks again.
  found->handleFootprint(true);
  ASSERT_EQ(sentTo(kFootprintPath).size(), 2u);
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kFootprintPath, json{{"apistatus", 1}, {"result", {{"footprint", true}, {"leftMin", 60}}}}));
  EXPECT_TRUE(footprintMarkShows());
  ASSERT_TRUE(base::UserDefaults::standard().objectForKey(footprintKey()));

  // Cleared by the user: no mark, and not shown as stored at the next start.
  found->handleFootprint(false);
  driver.settle();
  EXPECT_FALSE(footprintMarkShows());
  EXPECT_EQ(sentTo(kFootprintPath).size(), 2u);
  window->setRootViewController(nullptr);
  open();
  EXPECT_EQ(sentTo(kFootprintPath).size(), 3u) << "asked again";
  EXPECT_FALSE(footprintMarkShows());
}

TEST_F(FoundViewControllerTest, TheServiceIsAskedOnlyAfterTheFirstFrame) {
  KRLaunchTasks::reset();
  open();
  ASSERT_TRUE(driver.isShowing("附近的人")) << "the rows are there at once";
  EXPECT_TRUE(sentTo(kAdsPath).empty());
  EXPECT_TRUE(sentTo(kFootprintPath).empty());
  KRLaunchTasks::firstFrameShown();
  driver.settle();
  EXPECT_EQ(sentTo(kFootprintPath).size(), 1u);
  ASSERT_EQ(sentTo(kAdsPath).size(), 1u);
  EXPECT_EQ(sentTo(kAdsPath)[0].params, "id=app_lb_1");
}

// ---- Banner ----------------------------------------------------------------------------------

TEST_F(FoundViewControllerTest, OneTopicHasThreePagesAndWrapsEveryFourSeconds) {
  ASSERT_NO_FATAL_FAILURE(openWithBanner(json::array({topic(801, "春日踏青")})));
  ASSERT_TRUE(bannerShown());
  ASSERT_EQ(found->adsScrollView->subviews().size(), 3u) << "copy, topic, copy";
  for (int p = 0; p < 3; ++p) EXPECT_EQ(pageButton(p)->tag(), 10010);
  EXPECT_EQ(found->adsScrollView->contentSize(), (ui::Size{3 * kW, Tab::kAdsHeight}));
  EXPECT_EQ(position(), 1);
  EXPECT_EQ(found->adsPageControl->numberOfPages(), 1);
  ASSERT_TRUE(found->isAutoScrolling());

  auto log = std::make_shared<OffsetLog>();
  found->adsScrollView->addObserver(log);
  env_.advance(3.9);
  EXPECT_TRUE(log->xs.empty());
  env_.advance(0.1);
  EXPECT_EQ(log->xs, (std::vector<double>{2, 0, 1})) << "to the trailing copy, the leading one, back onto the topic";
  EXPECT_EQ(position(), 1);
  EXPECT_EQ(dot(), 0);
  env_.advance(4);
  EXPECT_EQ(log->xs.size(), 6u);
  EXPECT_EQ(position(), 1);
}

TEST_F(FoundViewControllerTest, ThreeTopicsTurnEveryFourSecondsAndTheFirstFollowsTheLast) {
  ASSERT_NO_FATAL_FAILURE(openWithBanner(threeTopics()));
  ASSERT_EQ(found->adsScrollView->subviews().size(), 5u);
  EXPECT_EQ(pageButton(0)->tag(), 10012) << "a copy of the last";
  EXPECT_EQ(pageButton(1)->tag(), 10010);
  EXPECT_EQ(pageButton(3)->tag(), 10012);
  EXPECT_EQ(pageButton(4)->tag(), 10010) << "a copy of the first";
  const struct {
    double at, position;
    int dot;
  } steps[] = {{4, 2, 1}, {8, 3, 2}, {12, 1, 0}, {16, 2, 1}};
  double now = 0;
  for (const auto& s : steps) {
    env_.advance(s.at - now);
    now = s.at;
    EXPECT_EQ(position(), s.position) << "at " << s.at << " s";
    EXPECT_EQ(dot(), s.dot) << "at " << s.at << " s";
  }
}

TEST_F(FoundViewControllerTest, TappingACopyPageOpensTheTopicItShows) {
  ASSERT_NO_FATAL_FAILURE(openWithBanner(threeTopics()));
  const struct {
    int position;
    const char* tid;
    const char* title;
  } cases[] = {{0, "803", "周末市集"}, {2, "802", "城市夜跑"}, {4, "801", "春日踏青"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    found->adsScrollView->setContentOffset({c.position * kW, 0});
    EXPECT_EQ(pageButton(c.position)->accessibilityLabel(), c.title) << "named by the topic it shows";
    ASSERT_TRUE(driver.tap(pageButton(c.position))) << driver.lastMiss();
    auto theme = std::dynamic_pointer_cast<test::RecordingScreen<F::ThemeArgs>>(top());
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->args.themeid, c.tid);
    EXPECT_FALSE(theme->args.bHistory);
    EXPECT_EQ(theme->args.themeTitle, c.title) << "shown until the topic names itself";
    mainNav->popViewController(false);
    driver.settle();
  }
}

TEST_F(FoundViewControllerTest, DraggingToTheLeadingCopyShowsTheLastDotAndRestsOnTheLastTopic) {
  ASSERT_NO_FATAL_FAILURE(openWithBanner(threeTopics()));
  ASSERT_EQ(position(), 1);
  const ui::Point start = uitest::UIDriver::screenCenterOf(*found->adsScrollView);
  auto touch = driver.touchDown(start);
  driver.touchMove(touch, {start.x + 100, start.y});
  EXPECT_FALSE(found->isAutoScrolling()) << "held";
  EXPECT_EQ(dot(), 0);
  driver.touchMove(touch, {start.x + 170, start.y});
  EXPECT_EQ(dot(), 2) << "the copy of the last is nearest";
  driver.touchUp(touch, {start.x + 170, start.y});
  driver.settle();
  EXPECT_EQ(position(), 3) << "rests on the last topic, not its copy";
  EXPECT_EQ(dot(), 2);
  EXPECT_TRUE(found->isAutoScrolling()) << "let go";
  env_.advance(4);
  EXPECT_EQ(position(), 1) << "and the first follows";

  // The other way: past the last topic onto the copy of the first.
  found->adsScrollView->setContentOffset({3 * kW, 0});
  touch = driver.touchDown(start);
  driver.touchMove(touch, {start.x - 170, start.y});
  EXPECT_EQ(dot(), 0);
  driver.touchUp(touch, {start.x - 170, start.y});
  driver.settle();
  EXPECT_EQ(position(), 1);
  EXPECT_EQ(dot(), 0);
}

TEST_F(FoundViewControllerTest, TheTimerStopsWhileTheBannerCannotBeSeenOrIsHeld) {
  ASSERT_NO_FATAL_FAILURE(openWithBanner(threeTopics()));
  ASSERT_TRUE(found->isAutoScrolling());
  auto& center = base::NotificationCenter::defaultCenter();

  center.post(ui::kApplicationDidEnterBackgroundNotification);
  env_.advance(10);
  EXPECT_EQ(position(), 1) << "in the background";
  center.post(ui::kApplicationWillEnterForegroundNotification);
  env_.advance(4);
  EXPECT_EQ(position(), 2);

  // A screen over the tab; back again.
  ASSERT_TRUE(driver.tap("分类群组"));
  EXPECT_FALSE(found->isAutoScrolling());
  env_.advance(10);
  EXPECT_EQ(position(), 2);
  mainNav->popViewController(false);
  driver.settle();
  ASSERT_TRUE(found->isAutoScrolling());

  // A tap on the dots shows the page asked for and stops.
  const ui::Point dots = uitest::UIDriver::screenCenterOf(*found->adsPageControl);
  driver.tapAt({dots.x + 40, dots.y});
  EXPECT_EQ(dot(), 2);
  EXPECT_EQ(position(), 3);
  EXPECT_FALSE(found->isAutoScrolling());
  env_.advance(10);
  EXPECT_EQ(position(), 3);
}

TEST_F(FoundViewControllerTest, TheStoredBannerShowsFirstAndTheLiveOneReplacesIt) {
  storeBanner(json::array({topic(701, "旧专题")}));
  ASSERT_NO_FATAL_FAILURE(servePictures(json::array({topic(701, "旧专题")})));
  open();
  ASSERT_TRUE(bannerShown()) << "from the stored reply";
  EXPECT_EQ(found->adsThemeArray.size(), 1u);
  ASSERT_EQ(sentTo(kAdsPath).size(), 1u) << "and the live request";

  ASSERT_NO_FATAL_FAILURE(answerLast(kAdsPath, adsReply(threeTopics())));
  ASSERT_EQ(found->adsThemeArray.size(), 3u);
  EXPECT_EQ(found->adsThemeArray[0]->themeID, 801);
  EXPECT_EQ(found->adsScrollView->subviews().size(), 5u);
}

TEST_F(FoundViewControllerTest, AnEmptyLiveListAfterAStoredOneRemovesTheBannerAndItsTimer) {
  storeBanner(threeTopics());
  open();
  ASSERT_TRUE(bannerShown());
  ASSERT_TRUE(found->isAutoScrolling());
  ASSERT_NO_FATAL_FAILURE(answerLast(kAdsPath, adsReply(json::array())));
  EXPECT_FALSE(found->tableview->tableHeaderView());
  EXPECT_FALSE(found->isAutoScrolling());
  const double before = position();
  env_.advance(12);
  EXPECT_EQ(position(), before);
  // Appearing again does not start it without topics.
  found->viewDidAppear(false);
  EXPECT_FALSE(found->isAutoScrolling());
  uitest::keepScreenshot(driver, "discover_tab_no_banner");
}

// The stored reply is read off the main thread; when the live list comes
// first, the older stored one must not replace it.
TEST_F(FoundViewControllerTest, AStoredListReadAfterTheLiveOneIsIgnored) {
  storeBanner(json::array({topic(701, "旧专题")}));
  KRLaunchTasks::reset();
  open();
  KRLaunchTasks::firstFrameShown();
  // Runs after the tab's start-up task, before the stored reply is back.
  base::MainQueue::shared().async([this] {
    auto sent = sentTo(kAdsPath);
    ASSERT_EQ(sent.size(), 1u);
    answer(sent.back().tag, adsReply(threeTopics()));
  });
  driver.settle();
  ASSERT_EQ(found->adsThemeArray.size(), 3u);
  EXPECT_EQ(found->adsThemeArray[0]->themeID, 801);
}

TEST_F(FoundViewControllerTest, AFailedLiveRequestKeepsTheBanner) {
  const struct {
    const char* what;
    std::optional<json> reply;
    const char* tip;
  } cases[] = {{"no reply", std::nullopt, "加载失败，请检查网络是否连接正常"}, {"error reply", kErrorReply, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    storeBanner(threeTopics());
    if (window) window->setRootViewController(nullptr);
    open();
    ASSERT_EQ(found->adsThemeArray.size(), 3u);
    auto sent = sentTo(kAdsPath);
    ASSERT_FALSE(sent.empty());
    ASSERT_NO_FATAL_FAILURE(answer(sent.back().tag, c.reply));
    env_.runUntilIdle();
    EXPECT_EQ(found->adsThemeArray.size(), 3u);
    EXPECT_TRUE(bannerShown());
    EXPECT_EQ(shownHud(), c.tip);
    if (!*c.tip) continue;
    auto hud = ui::ProgressHUD::HUDForView(found->view());
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(hud->customView());
    ASSERT_TRUE(picture && picture->image());
    EXPECT_EQ(picture->image()->name(), "s_icon_warning.png");
    env_.advance(0.95);
    EXPECT_TRUE(hud->isShowing());
    env_.advance(0.1);
    EXPECT_FALSE(hud->isShowing()) << "hidden after 1 s";
    driver.settle();
    EXPECT_EQ(shownHud(), "");
  }
}

TEST_F(FoundViewControllerTest, BadBannerEntriesAreSkippedOrGiveEmptyTopics) {
  ASSERT_NO_FATAL_FAILURE(servePictures(json::array({topic(801, "春日踏青")})));
  open();
  const json info = json::array({1, "x", nullptr, json::array(), topic(801, "春日踏青"),
                                 json{{"id", "bad"}, {"advpic", 5}, {"link", nullptr}, {"title", 3}}});
  ASSERT_NO_FATAL_FAILURE(answerLast(kAdsPath, adsReply(info)));
  ASSERT_EQ(found->adsThemeArray.size(), 2u);
  EXPECT_EQ(found->adsThemeArray[1]->themeID, 0);
  EXPECT_FALSE(found->adsThemeArray[1]->themeActionUrl);
  ASSERT_EQ(found->adsScrollView->subviews().size(), 4u);
  // Its page opens nothing.
  found->adsScrollView->setContentOffset({2 * kW, 0});
  ASSERT_TRUE(driver.tap(pageButton(2)));
  EXPECT_EQ(top(), tabs);
  // Replies without the list remove the banner.
  for (const json& reply : {json{{"apistatus", 1}}, json{{"apistatus", 1}, {"result", {{"info", "none"}}}}}) {
    sent_.clear();
    found->getGroupThemeAds();
    ASSERT_NO_FATAL_FAILURE(answerLast(kAdsPath, reply));
    EXPECT_FALSE(found->tableview->tableHeaderView()) << reply.dump();
  }
}

TEST_F(FoundViewControllerTest, PullingRefetchesOnlyAfterADragOfTheTable) {
  ASSERT_NO_FATAL_FAILURE(openWithBanner(threeTopics()));
  ASSERT_EQ(sentTo(kAdsPath).size(), 1u);
  ASSERT_FALSE(found->isScrollViewDrag);
  auto table = found->tableview;
  table->beginDragging();
  ASSERT_TRUE(found->isScrollViewDrag);
  table->dragBy({0, 120});
  table->endDragging();
  driver.settle();
  ASSERT_EQ(sentTo(kAdsPath).size(), 2u);
  ASSERT_TRUE(found->refreshControl->isLoading());
  ASSERT_NO_FATAL_FAILURE(answerLast(kAdsPath, adsReply(threeTopics())));
  EXPECT_FALSE(found->isScrollViewDrag) << "cleared by the rebuild";
  driver.settle();
  env_.advance(2);
  EXPECT_FALSE(found->refreshControl->isLoading());

  // A rebuild during the drag: the pull fetches nothing and its band closes.
  table->beginDragging();
  table->dragBy({0, 120});
  found->getGroupThemeAds();
  ASSERT_NO_FATAL_FAILURE(answerLast(kAdsPath, adsReply(threeTopics())));
  ASSERT_FALSE(found->isScrollViewDrag);
  const size_t asked = sentTo(kAdsPath).size();
  table->endDragging();
  driver.settle();
  env_.advance(2);
  EXPECT_EQ(sentTo(kAdsPath).size(), asked);
  EXPECT_FALSE(found->refreshControl->isLoading()) << "not left open";
}

// ---- Featured unions -------------------------------------------------------------------------

TEST_F(FoundViewControllerTest, FeaturedUnionPicturesFillTheFirstRow) {
  conversation("6", 0);
  open();
  EXPECT_TRUE(sentTo("/search/group/by_tag").empty()) << "nothing asks for them";
  found->getTopRecommendUnionInfo();
  const json groups = json::array({json{{"gid", "31"}, {"name", "跑团联盟"}, {"avatar", "u31"}},
                                   json{{"gid", "32"}, {"name", "无图联盟"}}, "bad",
                                   json{{"gid", "33"}, {"name", "书友联盟"}, {"avatar", "u33"}}});
  ASSERT_NO_FATAL_FAILURE(answerLast("/search/group/by_tag", json{{"apistatus", 1}, {"result", {{"result", groups}}}}));
  ASSERT_EQ(found->hotUnionImageUrlsArray.size(), 2u);
  auto cell = row(0, 0);
  EXPECT_FALSE(cell->imageViewcontainer->isHidden());
  EXPECT_TRUE(cell->imageView1->isHidden());
  EXPECT_FALSE(cell->imageView2->isHidden());
  EXPECT_FALSE(cell->imageView3->isHidden());
  // A failed request changes nothing.
  found->getTopRecommendUnionInfo();
  ASSERT_NO_FATAL_FAILURE(answerLast("/search/group/by_tag", kErrorReply));
  EXPECT_EQ(found->hotUnionImageUrlsArray.size(), 2u);
  EXPECT_FALSE(row(0, 0)->imageViewcontainer->isHidden());
}

}  // namespace found_view_controller_test
}  // namespace parlix
