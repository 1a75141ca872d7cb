// The past topics as a person uses them, with the engine's replies given by
// the test: the stored list and the service's, in either order (the later
// replaces the list), an empty list after a stored one, the warning without
// an answer and silence on a refusal, rows of entries that are no topic; a
// row with a link opens what the link handler makes of it marked past, a row
// without one opens the topic page directly. PNG: the list.

#include "discover/ThemeHistoryViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRThemeItem.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "discover/ThemeViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/SilentListener.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace theme_history_view_controller_test {

using nlohmann::json;
using Screen = ThemeHistoryViewController;
// Tells the list's requests apart from whatever else the engine sent.
constexpr const char* kPath = "/adstheme/themehistory";

// Wraps a result as an accepted reply; the refusal tested below carries apistatus 0 instead.
json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }

// Runs the screen inside a navigation controller and plays the service by hand. A test may first
// call storeReply, then open, then answerLive; topic pages that get opened are recorded in
// `opened` instead of being built.
class ThemeHistoryTest : public test::EngineTest {
 protected:
  void SetUp() override {
    uitest::UIDriver::resetUIState();
    // Cleared before the topic factory is registered below; the other way round would wipe that
    // registration.
    KRScreenFactories::resetForTesting();
    ui::Screen::mainScreen().setSize({320, 568});
    test::EngineTest::SetUp();
    engine_->setUid("10001");
    KRScreenFactories::registerFactory(KRScreenFactories::kTheme,
                                       [this](const KRScreenFactories::ThemeArgs& args) -> ui::ViewControllerPtr {
                                         // The blank controller gives the navigation stack
                                         // something to push, so a stack of two means a topic was
                                         // opened.
                                         opened.push_back(args);
                                         return std::make_shared<ui::ViewController>();
                                       });
  }
  void TearDown() override {
    // The screen is taken out of the window before the references go, and the idle run then
    // finishes work still queued while the engine fixture is up.
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    screen.reset();
    env_.runUntilIdle();
    KRImageLoader::purgeSharedInstance();
    test::EngineTest::TearDown();
    // The registered factory captures this fixture, so it must be gone before the fixture is
    // destroyed.
    KRScreenFactories::resetForTesting();
    uitest::UIDriver::resetUIState();
  }

  // A past topic as the service lists it; its picture comes from a host that never answers.
  json topic(const std::string& id, const std::string& name, const std::string& link = "") const {
    json t = {{"id", id}, {"themename", name},
              {"themepic", "http://127.0.0.1:" + std::to_string(pictureHost.port()) + "/adstheme/pic/" + id + ".png"}};
    // Without a link the key is left out altogether, which sends openTheme down its direct route.
    if (!link.empty()) t["link"] = link;
    return t;
  }
  json pastTopics() const {
    // One topic with a link and one without, so that both routes of openTheme can be tapped.
    return json::array({topic("802", "春日赏花好去处", "fenro://open_group_topic?tid=802"), topic("803", "城市咖啡地图")});
  }

  // Stores `reply` as the engine's last answer to the list's request.
  void storeReply(const json& reply) {
    // A real request is sent only to learn its address and parameters. A failed ASSERT leaves just
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(engine_->getThemeHistoryWithTag(engine_->getConnectTag()));
    const auto& request = sent_.back();
    // The cache key is the address alone, or address and parameters joined by "?": "a" with "b=1"
    // is stored under "a?b=1".
    engine_->saveCacheWithString(reply.dump(), request.params.empty() ? request.url : request.url + "?" + request.params);
    // Cleared last, because `request` refers into sent_; afterwards listRequests counts only what
    // the screen itself sends.
    sent_.clear();
  }

  // The screen with its view loaded; `shown` puts it in the key window and settles.
  void open(bool shown = true) {
    screen = std::make_shared<Screen>();
    nav = KRNavigationController::make(screen);
    // Asking for the view loads it, so viewDidLoad runs and both reads start even when no window
    // is shown.
    screen->view();
    if (shown) show();
  }
  void show() {
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
  }

  std::vector<KorvaleEngine::ShortRequest> listRequests() const {
    std::vector<KorvaleEngine::ShortRequest> out;
    for (const auto& r : sent_)
      if (r.url.find(kPath) != std::string::npos) out.push_back(r);
    return out;
  }
  void answerLive(const std::optional<json>& reply) {
    auto requests = listRequests();
    // More than one request would leave it unclear which the reply belongs to, and none would mean
    // the screen never asked.
    ASSERT_EQ(requests.size(), 1u);
    auto block = engine_->getonAppServiceBlockByTag(requests.back().tag);
    ASSERT_TRUE(block);
    // The block is copied out and unregistered before it is called, so its tag is answered once.
    engine_->removeOnAppServiceBlockForTag(requests.back().tag);
    // An empty `reply` stands for a service that gave no answer.
    block(requests.back().tag, reply, std::nullopt);
    env_.runUntilIdle();
    driver.settle();
  }

  // Reads the screen's data rather than the drawn cells; a topic without a name counts as "".
  std::vector<std::string> rowNames() const {
    std::vector<std::string> names;
    for (const auto& theme : screen->themeInfos) names.push_back(theme->themeName.value_or(""));
    return names;
  }
  // Each visible HUD adds its texts and a "|", so one tip "x" reads "x|" and no tip reads "".
  std::string hudTexts() const {
    std::string out;
    for (const auto& sub : screen->view()->subviews())
      if (auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(sub); hud && !hud->isHidden())
        out += hud->labelText() + hud->detailsLabelText() + "|";
    return out;
  }

  test::SilentListener pictureHost;
  // env_ comes from the base class and so exists before the driver is built on it.
  uitest::UIDriver driver{env_};
  std::shared_ptr<Screen> screen;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
  std::vector<KRScreenFactories::ThemeArgs> opened;
};

TEST_F(ThemeHistoryTest, TheStoredListShowsFirstAndTheServicesReplacesIt) {
  ASSERT_NO_FATAL_FAILURE(storeReply(ok(json::array({topic("790", "旧的缓存专题")}))));
  open();
  EXPECT_TRUE(driver.isShowing(Screen::kTitle));
  EXPECT_EQ(rowNames(), std::vector<std::string>{"旧的缓存专题"});
  EXPECT_TRUE(driver.isShowing("旧的缓存专题"));
  // The request made by storeReply was cleared, so this one is the screen's own.
  ASSERT_EQ(listRequests().size(), 1u) << "the service is asked at once, beside the stored reply";

  ASSERT_NO_FATAL_FAILURE(answerLive(ok(pastTopics())));
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"春日赏花好去处", "城市咖啡地图"}));
  EXPECT_TRUE(driver.isShowing("城市咖啡地图"));
  EXPECT_FALSE(driver.isShowing("旧的缓存专题"));
  EXPECT_EQ(screen->tableView->cellForRowAtIndexPath({0, 1})->frame().height(), ThemeViewCell::kRowHeight);
  auto cell = std::dynamic_pointer_cast<ThemeViewCell>(screen->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  // The picture host never answers, so the load is still pending here however long the driver
  // settled.
  EXPECT_TRUE(KRImageLoader::shared().isLoading(*cell->themeImage)) << "the topic's picture is asked for";
  uitest::keepScreenshot(driver, "past-topics-list");
}

TEST_F(ThemeHistoryTest, TheLaterReplyWinsWhenTheServiceAnswersBeforeTheStoredReplyIsRead) {
  ASSERT_NO_FATAL_FAILURE(storeReply(ok(json::array({topic("790", "旧的缓存专题")}))));
  open(false);  // the stored reply is still being read
  // The live reply is handed over first; the idle run after it lets the stored read finish, so
  // showThemeList is called last with the stored list.
  ASSERT_NO_FATAL_FAILURE(answerLive(ok(pastTopics())));
  show();
  EXPECT_EQ(rowNames(), std::vector<std::string>{"旧的缓存专题"}) << "the stored reply came later";
}

TEST_F(ThemeHistoryTest, AnEmptyListEmptiesTheTableAfterAStoredOne) {
  ASSERT_NO_FATAL_FAILURE(storeReply(ok(pastTopics())));
  open();
  ASSERT_EQ(rowNames().size(), 2u);
  // An empty array is a proper answer and replaces the list, unlike a missing reply or a refusal.
  ASSERT_NO_FATAL_FAILURE(answerLive(ok(json::array())));
  EXPECT_TRUE(screen->themeInfos.empty());
  EXPECT_EQ(screen->tableView->visibleCells().size(), 0u);
  EXPECT_FALSE(driver.isShowing("城市咖啡地图"));
}

TEST_F(ThemeHistoryTest, NoAnswerWarnsForASecondAndARefusalIsSilentBothKeepingTheList) {
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::string tip;
  };
  // Both cases start from a stored list of two and differ only in the tip: a missing reply shows
  // one, a refusal none.
  const std::vector<Case> cases = {
      {"no answer", std::nullopt, std::string(Screen::kLoadFailed) + "|"},
      {"a refusal", json{{"apistatus", 0}, {"result", {{"error_zh_CN", "服务繁忙"}, {"error_code", "10001"}}}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    ASSERT_NO_FATAL_FAILURE(storeReply(ok(pastTopics())));
    open();
    ASSERT_NO_FATAL_FAILURE(answerLive(c.reply));
    EXPECT_EQ(hudTexts(), c.tip);
    EXPECT_EQ(rowNames().size(), 2u) << "the stored list stays";
    if (!c.tip.empty()) uitest::keepScreenshot(driver, "past-topics-no-answer");
    // 1.0 plus 0.5 seconds, safely past the time the tip stays up.
    env_.advance(ThemeHistoryViewController::kFailTipSeconds + 0.5);
    driver.settle();
    EXPECT_EQ(hudTexts(), "") << "gone after a second";
    // Each round builds a new screen and window, so the old screen is detached first.
    window->setRootViewController(nullptr);
  }
}

TEST_F(ThemeHistoryTest, EntriesThatAreNoTopicGiveEmptyRows) {
  open();
  // A string, a topic, null and an empty array: only the second has a name, yet all four keep
  // their place.
  ASSERT_NO_FATAL_FAILURE(answerLive(ok(json::array({"802", topic("803", "城市咖啡地图"), nullptr, json::array()}))));
  ASSERT_EQ(rowNames(), (std::vector<std::string>{"", "城市咖啡地图", "", ""}));
  auto empty = std::dynamic_pointer_cast<ThemeViewCell>(screen->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->themeTitle->text(), "");
  EXPECT_FALSE(KRImageLoader::shared().isLoading(*empty->themeImage));
  EXPECT_TRUE(empty->themeImage->image()) << "the placeholder";
  // Tapping one opens a topic page with nothing to show rather than nothing at all.
  ASSERT_TRUE(driver.tap(screen->tableView->cellForRowAtIndexPath({0, 0})));
  driver.settle();
  ASSERT_EQ(opened.size(), 1u);
  // The entry was the bare string "802", which is not taken for an id.
  EXPECT_FALSE(opened[0].themeid);
  EXPECT_TRUE(opened[0].bHistory);
}

TEST_F(ThemeHistoryTest, ARowWithALinkOpensWhatTheLinkGivesMarkedPastAndOneWithoutOpensThePageDirectly) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerLive(ok(pastTopics())));
  ASSERT_TRUE(driver.tap("春日赏花好去处"));
  driver.settle();
  ASSERT_EQ(opened.size(), 1u);
  // The handler opens its page through the same factory, so `opened` sees this route too; the id
  // is the link's tid.
  EXPECT_EQ(opened[0].themeid, "802");
  EXPECT_TRUE(opened[0].bHistory) << "\"&bHistory=1\" went along with the link";
  EXPECT_FALSE(opened[0].themeTitle) << "the link names no title";
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_FALSE(screen->tableView->indexPathForSelectedRow()) << "the row is deselected";

  // Back to the list, so that its second row can be tapped and the stack counts from one again.
  nav->popViewController(false);
  driver.settle();
  ASSERT_TRUE(driver.tap("城市咖啡地图"));
  driver.settle();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].themeid, "803");
  EXPECT_TRUE(opened[1].bHistory);
  EXPECT_EQ(opened[1].themeTitle, "城市咖啡地图");
  EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(ThemeHistoryTest, ALinkTheHandlerKnowsNothingOfOpensNothing) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerLive(ok(json::array({topic("804", "打不开的专题", "fenro://no_such_page?tid=804")}))));
  ASSERT_TRUE(driver.tap("打不开的专题"));
  driver.settle();
  EXPECT_TRUE(opened.empty());
  // Only the list is on the stack: the topic has an id, 804, but a link that leads nowhere does
  // not fall back to it.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace theme_history_view_controller_test
}  // namespace parlix
