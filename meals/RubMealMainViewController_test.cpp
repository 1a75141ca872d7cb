// The meal invitation list as a person uses it, against recorded requests in
// mock time: location services off, the location fixes, cached then live
// pages, paging, switching to the own list, the notice bar, pulling,
// publishing and what the detail tells the list. PNGs: the nearby list with
// its notice bar, the own list's empty tip, the location-off state and a
// filter sheet.

#include "meals/RubMealMainViewController.h"
#include "meals/RubMealPublicViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRMsgManager.h"
#include "data/test/SignedInDataTest.h"
#include "meals/KRMealsSetup.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealViewCell.h"
#include "platform/base/UserDefaults.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace rub_meal_main_view_controller_test {

using nlohmann::json;
using Screen = RubMealMainViewController;

constexpr const char* kNearby = "/recommend/cengfan";
constexpr const char* kMine = "/cengfan/mycengfan";
// The fix the fixture injects. The screen shifts it before use, so 39.9087 goes out as
// latitude=39.9101; tests that compare the stored position therefore allow 0.01, which covers that
// shift of about 0.0014 degrees.
constexpr double kLat = 39.9087;
constexpr double kLon = 116.3975;

// A meal invitation feed as the service lists it.
json meal(const std::string& id, const std::string& topic, int likes = 0, const std::string& host = "20002") {
  // The "text" member is itself a JSON document dumped into a string, so the topic, payment and
  // start time are parsed a second time on the way in. Pass kUid as the host to get one of the
  // user's own meals; the likes end up in the feed's likeCount.
  return {{"id", id},
          {"uid", host},
          {"fflag", 6},
          {"text", json{{"topic", topic}, {"expense", 1}, {"goal", 2}, {"start_time", "Fri Jan 08 19:00:00 +0800 2027"}}.dump()},
          {"geo", {{"address", "王府井大街" + id + "号"}, {"latitude", 39.91}, {"longitude", 116.40}}},
          {"likes_count", likes},
          {"user", {{"id", host}, {"nickname", "主人" + id}, {"gender", "f"}}}};
}

// The count defaults to the number of feeds in this page. Pass it separately when the page is part
// of a longer list: the paging test sends one feed with a count of 3 and a next cursor of 2.
json page(const std::vector<json>& feeds, int64_t next, std::optional<int> count = std::nullopt) {
  json result = {{"CengfanActivity", feeds}, {"nextCursor", next}};
  result["count"] = count.value_or(int(feeds.size()));
  return {{"apistatus", 1}, {"result", result}};
}
// A reply that did arrive but reports a failure, with a text the screen shows as it is. It is a
// different case from answering with nullopt, which stands for no reply and brings up the generic
// load failure text instead.
const json kError = {{"apistatus", 0}, {"result", {{"error_code", "10500"}, {"error", "饭局服务忙"}}}};

// Counts the cells the list asks for, so a single-row reload shows.
class CountingScreen : public Screen {
 public:
  // Notes the row before handing over to the real screen. Both tables come through here and the
  // table is not recorded, so a reader of the log must know which list reloads first.
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override {
    asked.push_back(indexPath.row);
    return Screen::tableViewCellForRowAtIndexPath(table, indexPath);
  }
  // Grows from the first layout on and is not reset by the class; a test clears it just before the
  // step it wants to measure.
  std::vector<int> asked;
};

// Drives one screen on a real navigation stack in mock time. A typical test opens the screen,
// injects a fix, answers the request this causes, and then taps and answers in turn. Requests stay
// unanswered until the test replies, which is what lets it choose the order in which replies
// arrive.
class RubMealMainTest : public test::SignedInDataTest {
 protected:
  // The base fixture comes first because the user record and the engine depend on it. The shared
  // managers are then purged, so that stored filters, a device position or a pending fix from an
  // earlier test cannot change what the screen asks for while it loads.
  void SetUp() override {
    SignedInDataTest::SetUp();
    uitest::UIDriver::resetUIState();
    base::UserDefaults::purgeSharedInstance();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    installMealsScreens();
    // A record with a phone number lets the publish button go straight to the publisher. The
    // publishing test overwrites it to get the other outcomes.
    setUserRecord({{"nickname", "阿明"}, {"gender", "m"}, {"phone", "13800000851"}});
    ui::Screen::mainScreen().setSize({320, 568});
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
  }
  // Undoes the set-up from the outside in. The fixture lets go of the screen, window and
  // navigation controller before the shared managers are purged, and the base fixture, which owns
  // the engine, is taken down last.
  void TearDown() override {
    screen.reset();
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    KRScreenFactories::resetForTesting();
    net::Reachability::setTestStatus(std::nullopt);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    uitest::UIDriver::resetUIState();
    KRMsgManager::purgeSharedInstance();
    base::UserDefaults::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }

  // Pushed as the discovery row pushes it.
  void open() {
    // Replaces the fixture's screen but does not pop an earlier one, so a test that opens several
    // screens pops to the root in between. On return the screen has loaded and has no position
    // yet, hence no live nearby request; a cached first page would already be showing.
    screen = std::make_shared<CountingScreen>();
    nav->pushViewController(screen, false);
    driver.settle();
  }
  void fix(double lat = kLat, double lon = kLon) {
    // Needs an opened screen, since it is the screen's own location request that receives the fix.
    // The queue is run until idle before the views settle, so the nearby request caused by the fix
    // has been recorded when this returns.
    geo::LocationManager::shared().injectFix({lat, lon});
    env_.runUntilIdle();
    driver.settle();
  }
  // Opened with a fix, the first page answered with `reply`.
  void openWith(const json& reply) {
    // The order is fixed: opening asks for a position, the fix triggers the first page request,
    // and the reply can be given only once that request exists.
    open();
    fix();
    answerLast(kNearby, reply);
  }
  KorvaleEngine::ShortRequest last(const char* path) {
    // An expectation does not stop the test, so with nothing sent the caller carries on with an
    // empty request, and its own checks on that request fail next to this message.
    auto sent = sentTo(path);
    EXPECT_FALSE(sent.empty()) << "nothing sent to " << path;
    return sent.empty() ? KorvaleEngine::ShortRequest{} : sent.back();
  }
  void answerLast(const char* path, const std::optional<json>& reply) {
    // A reply is matched to its request by tag. The fatal check leaves just this helper, not the
    // test that called it, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE again.
    ASSERT_NO_FATAL_FAILURE(answer(last(path).tag, reply));
    driver.settle();
  }
  // The address of a GET as the engine keys its stored replies.
  template <class Send>
  std::string addressOf(Send send) {
    // Lets the engine build the address by really sending the request, then takes it off the
    // recorded list again. Without the pop_back, later counts of sent requests and last() would
    // see a request the screen did not make.
    const size_t before = sent_.size();
    send(engine_->getConnectTag());
    EXPECT_EQ(sent_.size(), before + 1);
    auto request = sent_.back();
    sent_.pop_back();
    return request.url + "?" + request.params;
  }
  std::string nearbyAddress(double lat, double lon, const std::string& gender = "all", int expense = -1, int time = -1) {
    // A cached page is found by its whole address, so these arguments have to match what the
    // screen sends for its first page. A different coordinate, filter or page size gives another
    // key, and the saved page would simply not be found.
    return addressOf([&](int32_t tag) {
      engine_->feedRubMealsWithFilterUserId(std::string(kUid), float(lat), float(lon), -1, gender, expense, time, 0, 1,
                                            20, 0, tag, nullptr);
    });
  }
  std::string mineAddress() {
    // Cursor -1 with 20 rows is the own list's first page, the same values the live request
    // carries.
    return addressOf([&](int32_t tag) { engine_->feedRubMealsWithUserCursor(-1, 20, tag, nullptr); });
  }
  static bool has(const KorvaleEngine::ShortRequest& r, const std::string& part) {
    // Both sides are wrapped in "&" so that whole parameters are compared. With "page=10&count=20"
    // the search text becomes "&page=10&count=20&", in which "&page=1&" does not occur, while a
    // plain search for "page=1" would have matched.
    return ("&" + r.params + "&").find("&" + part + "&") != std::string::npos;
  }
  std::vector<std::string> topics(const std::optional<Screen::FeedList>& list) const {
    // Returns the feed ids, not the topic texts. A list that was not loaded and one that loaded
    // empty both give an empty result, so tests that care about the difference check the optional
    // itself.
    std::vector<std::string> out;
    if (list)
      for (const auto& f : *list) out.push_back(f->feedId.value_or(""));
    return out;
  }
  std::vector<std::string> alertTexts() const {
    std::vector<std::string> out;
    // Title and message are joined with "|". An alert without a title therefore starts with the
    // bar, as the expected text of the bind-phone alert does.
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->title() + "|" + a->message());
    return out;
  }
  std::shared_ptr<ui::ActionSheet> sheet() const {
    auto sheets = ui::ActionSheet::visibleSheets();
    // Takes the last of the visible sheets, or null when none is up. Tests assert on it before
    // reading the title through the pointer.
    return sheets.empty() ? nullptr : sheets.back();
  }
  std::vector<std::string> sheetRows() const {
    std::vector<std::string> out;
    if (auto s = sheet())
      for (int i = 0; i < s->numberOfButtons(); ++i) out.push_back(s->buttonTitleAtIndex(i));
    return out;
  }
  std::string rightTitle() const {
    return screen->titleNavBarRightBtn ? screen->titleNavBarRightBtn->titleForState(ui::ControlState::Normal) : "";
  }
  const KRPlaceholderScreen* topPlaceholder() const {
    // Null when the top screen is a real controller and not a placeholder. The pointer belongs to
    // the screen on the stack, so it must not be used after that screen has been popped.
    return dynamic_cast<const KRPlaceholderScreen*>(nav->topViewController().get());
  }
  // A pull of the shown list down by `by` points, let go.
  void pull(const std::shared_ptr<ui::TableView>& table, double by) {
    // The drag starts 100 points above the table's centre to leave room for a long way down, and
    // the finger lifts at its end. Whether that refreshes depends on the screen's 60 point
    // threshold: tests use 40 for a pull that falls short and 160 for one that counts.
    const ui::Point c = uitest::UIDriver::screenCenterOf(*table);
    driver.drag({c.x, c.y - 100}, {c.x, c.y - 100 + by}, 12);
    driver.settle();
  }
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;
  ConversationPtr notices(int unread) {
    // Changes the count on the manager's shared conversation without telling the screen. The test
    // calls a listener method afterwards to make the bar follow; before opening, this just
    // prepares what the screen finds.
    auto conversation = KRMsgManager::shareInstance().getAndCreateConversationByUserId("7");
    conversation->unreadedNum = unread;
    return conversation;
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<CountingScreen> screen;
};

TEST_F(RubMealMainTest, LocationOffAlertsAndTheReducedScreenStillLoadsTheOwnList) {
  // Must come before open(). The screen looks at the service state once, while loading, so turning
  // the services off later would leave it with the full layout.
  geo::LocationManager::shared().setLocationServicesEnabled(false);
  open();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{std::string(Screen::kLocationOffTitle) + "|" +
                                                   std::string(Screen::kLocationOffMessage)});
  EXPECT_FALSE(screen->isLocationOpen());
  EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 0u) << "no fix asked for";
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(screen->tableView->isHidden());
  EXPECT_EQ(screen->locationErrorLabel->text(), utils::KRUIUtils::documentOfLocationDenied());
  EXPECT_EQ(screen->locationServiceClosedView->frame().minY(), screen->titleNavBar->frame().height() + 100);
  EXPECT_FALSE(screen->feedFooter || screen->myFeedFooter) << "no paging footers";

  // "确定" keeps the screen with its location-off view.
  ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
  driver.settle();
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_TRUE(driver.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  uitest::keepScreenshot(driver, "meals_list_location_off");
  // A filter choice is shown and stored, but asks for nothing.
  ASSERT_TRUE(driver.tap(screen->sexButton));
  ASSERT_TRUE(driver.tapActionSheetButton("只看女"));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("只看女"));
  // The filter handler stores the choice and updates its label in the reduced screen as well; the
  // request is the one part left out.
  EXPECT_TRUE(sentTo(kNearby).empty());
  EXPECT_EQ(base::UserDefaults::standard().stringForKey(Screen::filterKey(Screen::kGenderKey, kUid)), "f");

  // "我的" loads the own list, first page only.
  ASSERT_TRUE(driver.tap(screen->myCengfanButton));
  EXPECT_EQ(sentTo(kMine).size(), 1u);
  EXPECT_TRUE(screen->locationServiceClosedView->isHidden());
  // The page offers a further cursor, 5, but this screen has no footer that could trigger the next
  // load, so the first page is all it gets.
  ASSERT_NO_FATAL_FAILURE(answerLast(kMine, page({meal("1", "我的火锅")}, 5)));
  EXPECT_EQ(topics(screen->myFeedInfos), std::vector<std::string>{"1"});
  // Back to the nearby side: the location-off view again, still no request.
  ASSERT_TRUE(driver.tap(screen->allCengfanButton));
  EXPECT_FALSE(screen->locationServiceClosedView->isHidden());
  EXPECT_TRUE(sentTo(kNearby).empty());

  // "取消" closes the screen.
  nav->popToRootViewController(false);
  driver.settle();
  open();
  // A newly opened screen raises its own alert; popping the first one beforehand means that cancel
  // here closes this second screen, which is then no longer on top of the stack.
  ASSERT_TRUE(driver.tapAlertButton(Screen::kCancel));
  driver.settle();
  EXPECT_NE(nav->topViewController(), screen);
}

TEST_F(RubMealMainTest, EachKindOfFixDecidesWhetherTheNearbyListIsAskedFor) {
  struct Case {
    const char* what;
    std::function<void()> give;
    size_t requests;
    double lat, lon;
  };
  // The first two kinds leave the position at its initial 0, 0. The third is stored although it
  // asks for nothing, which matters for the check after the loop. Just the last one sends a
  // request. The recorded requests are cleared per case, so the counts do not add up across the
  // table.
  const Case cases[] = {
      {"a failure",
       [] { geo::LocationManager::shared().injectFailure(base::Error::make("geo", geo::kLocationErrorUnknown, "x")); },
       0, 0, 0},
      {"an update without a position", [] { geo::LocationManager::shared().injectEmptyUpdate(); }, 0, 0, 0},
      {"the no-position mark", [] { geo::LocationManager::shared().injectFix({-180, -180}); }, 0, -180, -180},
      {"a real fix", [] { geo::LocationManager::shared().injectFix({kLat, kLon}); }, 1, kLat, kLon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    open();
    c.give();
    env_.runUntilIdle();
    driver.settle();
    EXPECT_EQ(sentTo(kNearby).size(), c.requests);
    EXPECT_NEAR(screen->latitude, c.lat, 0.01);
    EXPECT_NEAR(screen->longitude, c.lon, 0.01);
    EXPECT_TRUE(alertTexts().empty()) << "a missing fix says nothing";
    nav->popToRootViewController(false);
    driver.settle();
  }

  // The stored mark goes with the next request, here a filter choice.
  sent_.clear();
  open();
  geo::LocationManager::shared().injectFix({-180, -180});
  env_.runUntilIdle();
  // Calls the handler directly with row 1, as if "今天" had been picked. A filter choice reloads
  // with whatever position is stored, and the mark goes out as -180 exactly, without the shift a
  // real fix gets.
  screen->filterActionSheetButtonIndex(1, screen->timeButton.get());
  const auto r = last(kNearby);
  EXPECT_TRUE(has(r, "latitude=-180") && has(r, "longitude=-180")) << r.params;
}

// A device without a position: the list says why where its rows would be and
// asks for nothing; once the device has one, a pull loads the list.
TEST_F(RubMealMainTest, WithoutAPositionTheListSaysWhyAndAPullAsksAgain) {
  // Set before opening, so that the screen's first location request already finds a device that
  // cannot give a position. This differs from the services being off: no alert appears and a later
  // pull can recover.
  geo::LocationManager::shared().setDevicePosition(std::nullopt);
  open();
  env_.runUntilIdle();
  driver.settle();
  EXPECT_TRUE(driver.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  EXPECT_TRUE(sentTo(kNearby).empty());
  EXPECT_TRUE(alertTexts().empty());
  uitest::keepScreenshot(driver, "meals_list_no_position");

  // The own side does not show it, the nearby side again does.
  ASSERT_TRUE(driver.tap(std::string(Screen::kMineTitle)));
  driver.settle();
  EXPECT_FALSE(driver.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  ASSERT_NO_FATAL_FAILURE(answerLast(kMine, page({}, -1)));
  ASSERT_TRUE(driver.tap(std::string(Screen::kNearbyTitle)));
  // Returning to the nearby side may ask for a position again. Running the queue lets that attempt
  // finish before the explanation is checked.
  env_.runUntilIdle();
  driver.settle();
  EXPECT_TRUE(driver.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  EXPECT_TRUE(sentTo(kNearby).empty());

  geo::LocationManager::shared().setDevicePosition(geo::Coordinate{kLat, kLon});
  const size_t asked = sentTo(kNearby).size();
  // With no usable position the pull has to obtain a fix first and can send the page request only
  // after it. The queue is therefore run before counting, and exactly one request must result.
  pull(screen->tableView, 160);
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(sentTo(kNearby).size(), asked + 1);
  EXPECT_NE(screen->latitude, 0);
  EXPECT_FALSE(driver.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
}

TEST_F(RubMealMainTest, FiltersAreRestoredPerAccountAndSentAlsoWhenAny) {
  struct Case {
    const char* what;
    std::optional<std::string> gender;
    // Stored choices start at 99, so 0 is free to mean that the key is left absent. Without that
    // offset the request value for today, 0, would look the same as nothing stored.
    int64_t type, time;  // stored; 0 nothing
    std::vector<std::string> sent;
    std::vector<std::string> labels;
  };
  // Payment and time are stored as the request value plus 100: 101 goes out as expense_sel=1, 100
  // as time_sel=0 and 99 as -1. Two rows sit outside this. A time of 104 must become -1 and not 4.
  // A payment of 103 is still sent as 3, although no row matches it and the label falls back to
  // "不限类型".
  const Case cases[] = {
      {"a new account", std::nullopt, 0, 0, {"gender_sel=all", "expense_sel=-1", "time_sel=-1"},
       {"不限性别", "不限类型", "不限时间"}},
      {"the old any-time mark", std::nullopt, 0, 104, {"time_sel=-1"}, {"不限性别", "不限类型", "不限时间"}},
      {"an unknown payment", std::nullopt, 103, 0, {"expense_sel=3"}, {"不限性别", "不限类型", "不限时间"}},
      {"stored choices", "f", 101, 100, {"gender_sel=f", "expense_sel=1", "time_sel=0"}, {"只看女", "AA制", "今天"}},
      {"stored any", "all", 99, 99, {"gender_sel=all", "expense_sel=-1", "time_sel=-1"},
       {"不限性别", "不限类型", "不限时间"}},
  };
  auto& defaults = base::UserDefaults::standard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    // The cases share one defaults store, so leftovers of the previous case are removed first. A
    // key that is absent has to behave like the unlimited choice.
    for (const char* key : {"genderCondition", "typeCondition", "timeCondition"})
      defaults.removeObjectForKey(Screen::filterKey(key, kUid));
    if (c.gender) defaults.setObject(base::PlistValue(*c.gender), Screen::filterKey(Screen::kGenderKey, kUid));
    if (c.type) defaults.setInteger(c.type, Screen::filterKey(Screen::kTypeKey, kUid));
    if (c.time) defaults.setInteger(c.time, Screen::filterKey(Screen::kTimeKey, kUid));
    // Another account's choices are not this one's.
    defaults.setObject(base::PlistValue(std::string("m")), Screen::filterKey(Screen::kGenderKey, "99999"));
    open();
    fix();
    const auto r = last(kNearby);
    for (const auto& part : c.sent) EXPECT_TRUE(has(r, part)) << part << " in " << r.params;
    for (const char* part : {"page=1", "count=20", "uid=10001"}) EXPECT_TRUE(has(r, part)) << part << " in " << r.params;
    // Checks for the bare name, so the parameter may not appear with any value.
    EXPECT_EQ(r.params.find("range"), std::string::npos);
    EXPECT_EQ((std::vector<std::string>{screen->sexLabel->text(), screen->typeLabel->text(), screen->timeLabel->text()}),
              c.labels);
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(RubMealMainTest, AChoiceIsTickedStoredAndReloadsEvenWhenUnchanged) {
  ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "火锅")}, -1)));
  auto& defaults = base::UserDefaults::standard();

  ASSERT_TRUE(driver.tap(screen->sexButton));
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->title(), "选择性别");
  EXPECT_EQ(sheetRows(), (std::vector<std::string>{"不限性别 √", "只看男", "只看女", "取消"}));
  EXPECT_NE(screen->sexImageViewArrow->transform(), ui::Transform::identity()) << "the open filter's arrow turns";
  uitest::keepScreenshot(driver, "meals_list_filter_sheet");
  // Cancelling turns the arrow back and asks for nothing.
  const size_t before = sentTo(kNearby).size();
  // Leaving through cancel must still run the code that turns the arrow back, but neither store
  // nor reload. The key check below holds because nothing has been chosen for this account before.
  ASSERT_TRUE(driver.tapActionSheetButton("取消"));
  driver.settle();
  EXPECT_EQ(screen->sexImageViewArrow->transform(), ui::Transform::identity());
  EXPECT_EQ(sentTo(kNearby).size(), before) << "cancel asks for nothing";
  EXPECT_FALSE(base::UserDefaults::standard().objectForKey(Screen::filterKey(Screen::kGenderKey, kUid)).has_value());

  struct Case {
    std::shared_ptr<ui::Button> button;
    const char* row;
    const char* key;
    const char* sent;
    const char* title;
    // The rows expected when the sheet is opened a second time, after the first round has moved
    // the tick to the chosen row.
    std::vector<std::string> ticked;
  };
  const Case cases[] = {
      {screen->sexButton, "只看女", "genderCondition", "gender_sel=f", "选择性别",
       {"不限性别", "只看男", "只看女 √", "取消"}},
      {screen->typeButton, "你请客", "typeCondition", "expense_sel=2", "选择类型",
       {"不限类型", "我请客", "AA制", "你请客 √", "取消"}},
      {screen->timeButton, "一周以内", "timeCondition", "time_sel=1", "选择时间",
       {"不限时间", "今天", "一周以内 √", "取消"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Round 0 picks a new row. Round 1 picks that same row again, whose title now carries the
    // tick, and it must store and reload just as the first time did.
    for (int round = 0; round < 2; ++round) {
      const size_t asked = sentTo(kNearby).size();
      ASSERT_TRUE(driver.tap(c.button));
      ASSERT_TRUE(sheet());
      EXPECT_EQ(sheet()->title(), c.title);
      if (round == 1) EXPECT_EQ(sheetRows(), c.ticked);
      // Removing the key first makes its presence after the tap proof that this very choice wrote
      // it. In round 1 the value would otherwise still be there from round 0.
      defaults.removeObjectForKey(Screen::filterKey(c.key, kUid));
      ASSERT_TRUE(driver.tapActionSheetButton(round == 0 ? std::string(c.row) : std::string(c.row) + " √"));
      driver.settle();
      EXPECT_EQ(sentTo(kNearby).size(), asked + 1) << "each choice reloads";
      EXPECT_TRUE(has(last(kNearby), c.sent)) << last(kNearby).params;
      EXPECT_TRUE(defaults.objectForKey(Screen::filterKey(c.key, kUid)).has_value()) << "each choice stores";
      ASSERT_NO_FATAL_FAILURE(answerLast(kNearby, page({meal("1", "火锅")}, -1)));
    }
  }
  EXPECT_EQ(defaults.stringForKey(Screen::filterKey(Screen::kGenderKey, kUid)), "f");
  // The stored number is the row index plus 99: "你请客" is row 3 and gives 102, and "一周以内" is row 2
  // and gives 101. The request carries the row index minus 1, so 2 and 1.
  EXPECT_EQ(defaults.integerForKey(Screen::filterKey(Screen::kTypeKey, kUid)), 102);
  EXPECT_EQ(defaults.integerForKey(Screen::filterKey(Screen::kTimeKey, kUid)), 101);
  for (const auto& arrow : {screen->sexImageViewArrow, screen->typeImageViewArrow, screen->timeImageViewArrow})
    EXPECT_EQ(arrow->transform(), ui::Transform::identity()) << "arrows turned back";

  // A label never grows past 70 points; its arrow follows 3 points after it.
  screen->typeLabel->setText("一个非常非常非常长的类型名字");
  screen->resetActionLayoutFrameWithLabel(*screen->typeLabel, *screen->typeButton, *screen->typeImageViewArrow);
  EXPECT_DOUBLE_EQ(screen->typeLabel->frame().width(), 70);
  EXPECT_DOUBLE_EQ(screen->typeLabel->center().x, screen->typeButton->center().x);
  EXPECT_DOUBLE_EQ(screen->typeImageViewArrow->frame().minX(), screen->typeLabel->frame().minX() + 73);
}

// The page is saved before opening because the cache is read while the screen loads. At that
// moment no fix has arrived and the position is still 0, 0, so a page saved under the real
// coordinates would not be found by this read.
TEST_F(RubMealMainTest, TheCachedFirstPageShowsBeforeTheLiveOneAndAnEmptyOneSaysSo) {
  // The set-up read has no place yet: its address is the one without one.
  engine_->saveCacheWithString(page({}, -1, 0).dump(), nearbyAddress(0, 0));
  open();
  EXPECT_TRUE(sentTo(kNearby).empty()) << "the cache read sends nothing";
  ASSERT_EQ(alertTexts().size(), 1u) << "the empty cached page says so too";
  EXPECT_EQ(alertTexts()[0], "啥都木有～|没有符合您要求（不限性别，不限类型，不限时间）的蹭饭，请重新筛选");
  EXPECT_TRUE(screen->feedInfos && screen->feedInfos->empty());
  // Clears the alert caused by the cached page, so that the check after the live reply sees just
  // what the live reply adds.
  ui::AlertView::removeAllSilently();

  fix();
  ASSERT_NO_FATAL_FAILURE(answerLast(kNearby, page({meal("1", "火锅"), meal("2", "烤鸭")}, -1)));
  EXPECT_EQ(topics(screen->feedInfos), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(alertTexts().empty());
  EXPECT_FALSE(screen->feedFooter->isShown()) << "-1: no further page";
  EXPECT_FALSE(screen->loadingIndicator->isAnimating());

  // No reply: a warning for 1.5 s, the rows stay; an error reply keeps them too.
  screen->refreshRubMealFeeds();
  EXPECT_TRUE(screen->loadingIndicator->isAnimating());
  ASSERT_NO_FATAL_FAILURE(answerLast(kNearby, std::nullopt));
  EXPECT_TRUE(driver.isShowing(Screen::kLoadFailed));
  // Mock time is moved just past the 1.5 seconds the warning stays up; real time does not pass.
  env_.advance(1.6);
  driver.settle();
  EXPECT_FALSE(driver.isShowing(Screen::kLoadFailed));
  screen->refreshRubMealFeeds();
  ASSERT_NO_FATAL_FAILURE(answerLast(kNearby, kError));
  EXPECT_TRUE(driver.isShowing("饭局服务忙"));
  EXPECT_EQ(topics(screen->feedInfos), (std::vector<std::string>{"1", "2"}));
}

TEST_F(RubMealMainTest, PagesFollowTheCursorAndZeroOrMinusOneEndThem) {
  ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "火锅")}, 2, 3)));
  EXPECT_TRUE(screen->feedFooter->isShown());
  screen->feedFooter->triggerLoading();
  // For the nearby list the cursor is the number of the next page: nextCursor 2 is sent as page=2.
  // The own list works differently and sends its cursor under that name.
  auto r = last(kNearby);
  EXPECT_TRUE(has(r, "page=2") && has(r, "count=20") && has(r, "latitude=39.9101")) << r.params;
  // The fix on the grid the maps of China use.
  // A failed page keeps the cursor: the next trigger asks for the same page.
  ASSERT_NO_FATAL_FAILURE(answerLast(kNearby, kError));
  EXPECT_EQ(screen->nextCursor, 2);
  // The footer has to leave its loading state after a failure too, or the next trigger could not
  // ask for the page again.
  EXPECT_FALSE(screen->feedFooter->isLoading());
  screen->feedFooter->triggerLoading();
  EXPECT_TRUE(has(last(kNearby), "page=2"));
  ASSERT_NO_FATAL_FAILURE(answerLast(kNearby, page({meal("2", "烤鸭"), meal("3", "烧烤")}, 0, 3)));
  EXPECT_EQ(topics(screen->feedInfos), (std::vector<std::string>{"1", "2", "3"}));
  // 0 and -1 both mean there is no next page but show differently. With -1 the footer disappears
  // at once; with 0 it stays until it is triggered, and then hides without sending a request.
  EXPECT_TRUE(screen->feedFooter->isShown()) << "0 still shows the footer";
  const size_t asked = sentTo(kNearby).size();
  screen->feedFooter->triggerLoading();
  EXPECT_EQ(sentTo(kNearby).size(), asked) << "0 asks for nothing";
  EXPECT_FALSE(screen->feedFooter->isShown());
  EXPECT_FALSE(screen->feedFooter->isLoading());
}

TEST_F(RubMealMainTest, APageAskedForBeforeAFilterChangeDoesNotJoinTheNewList) {
  // The stale page is tried in both orders because it can do harm in two ways: by joining the rows
  // before the new first page arrives, or by being appended to the new rows and moving their
  // cursor afterwards.
  for (bool pageFirst : {true, false}) {
    SCOPED_TRACE(pageFirst ? "the old page answers first" : "the old page answers last");
    sent_.clear();
    ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "全部的火锅")}, 2)));
    screen->feedFooter->triggerLoading();
    // Kept as a copy, since last() will return the filtered request once the choice is made. The
    // replies below go by tag for the same reason.
    const auto oldPage = last(kNearby);
    ASSERT_TRUE(has(oldPage, "page=2"));
    // The user narrows the list while that page is under way.
    ASSERT_TRUE(driver.tap(screen->sexButton));
    ASSERT_TRUE(driver.tapActionSheetButton("只看女"));
    driver.settle();
    const auto fresh = last(kNearby);
    ASSERT_TRUE(has(fresh, "gender_sel=f") && has(fresh, "page=1"));
    if (pageFirst) answer(oldPage.tag, page({meal("9", "男主人的饭局")}, -1));
    ASSERT_NO_FATAL_FAILURE(answer(fresh.tag, page({meal("5", "女主人的饭局")}, -1)));
    if (!pageFirst) answer(oldPage.tag, page({meal("9", "男主人的饭局")}, -1));
    driver.settle();
    EXPECT_EQ(topics(screen->feedInfos), std::vector<std::string>{"5"});
    EXPECT_EQ(screen->nextCursor, -1);
    EXPECT_FALSE(screen->feedFooter->isShown());
    nav->popToRootViewController(false);
    driver.settle();
    // The choice made in this round was stored for the account. Left in place, it would make the
    // next round start with the filter already set and its first request would not be the
    // unfiltered one.
    base::UserDefaults::standard().removeObjectForKey(Screen::filterKey(Screen::kGenderKey, kUid));
  }
}

TEST_F(RubMealMainTest, AnEarlierFirstPageAnsweringLateDoesNotReplaceTheLatestChoice) {
  ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "全部的火锅")}, -1)));
  ASSERT_TRUE(driver.tap(screen->sexButton));
  ASSERT_TRUE(driver.tapActionSheetButton("只看女"));
  const auto women = last(kNearby);
  ASSERT_TRUE(driver.tap(screen->sexButton));
  ASSERT_TRUE(driver.tapActionSheetButton("只看男"));
  const auto men = last(kNearby);
  ASSERT_TRUE(has(women, "gender_sel=f") && has(men, "gender_sel=m"));
  ASSERT_NO_FATAL_FAILURE(answer(men.tag, page({meal("7", "男主人的饭局")}, -1)));
  // The late reply brings a different feed and a next cursor of 4. If any part of it were taken
  // over, either the id or the cursor checked below would give it away.
  ASSERT_NO_FATAL_FAILURE(answer(women.tag, page({meal("5", "女主人的饭局")}, 4)));
  driver.settle();
  EXPECT_EQ(screen->sexLabel->text(), "只看男");
  EXPECT_EQ(topics(screen->feedInfos), std::vector<std::string>{"7"});
  EXPECT_EQ(screen->nextCursor, -1);
  EXPECT_FALSE(screen->loadingIndicator->isAnimating());
}

TEST_F(RubMealMainTest, SwitchingToTheOwnListLoadsItOnceAndShowsItsEmptyTip) {
  // Saved under the address of the own list's first page, so the switch has something to show
  // before the live reply arrives.
  engine_->saveCacheWithString(page({meal("8", "缓存的饭局", 0, kUid)}, -1).dump(), mineAddress());
  ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "火锅")}, -1)));
  EXPECT_EQ(rightTitle(), "发布");

  ASSERT_TRUE(driver.tap(screen->myCengfanButton));
  EXPECT_EQ(rightTitle(), "消息");
  EXPECT_TRUE(screen->headView->isHidden());
  EXPECT_TRUE(screen->tableView->isHidden());
  EXPECT_FALSE(screen->myTableView->isHidden());
  EXPECT_EQ(topics(screen->myFeedInfos), std::vector<std::string>{"8"}) << "the cached page first";
  EXPECT_TRUE(screen->myCengfanEmptyTipView->isHidden());
  ASSERT_EQ(sentTo(kMine).size(), 1u);
  EXPECT_TRUE(has(last(kMine), "cursor=-1") && has(last(kMine), "count=20"));
  // Paging waits while the first page is under way.
  screen->myFeedFooter->triggerLoading();
  EXPECT_EQ(sentTo(kMine).size(), 1u);
  // A trigger that is turned away must also end the footer's loading state; otherwise the footer
  // would keep spinning with no request behind it.
  EXPECT_FALSE(screen->myFeedFooter->isLoading());
  // The empty live page replaces the cached row "8". The tip waits for this moment: it was still
  // hidden while the cached row was showing.
  ASSERT_NO_FATAL_FAILURE(answerLast(kMine, page({}, -1)));
  EXPECT_FALSE(screen->myCengfanEmptyTipView->isHidden());
  EXPECT_TRUE(driver.isShowing(Screen::kEmptyTip));
  uitest::keepScreenshot(driver, "meals_list_own_empty");

  // The chosen side again does nothing.
  ASSERT_TRUE(driver.tap(screen->myCengfanButton));
  EXPECT_EQ(sentTo(kMine).size(), 1u);
  ASSERT_TRUE(driver.tap(screen->allCengfanButton));
  EXPECT_EQ(rightTitle(), "发布");
  EXPECT_TRUE(screen->myCengfanEmptyTipView->isHidden());
  EXPECT_FALSE(screen->tableView->isHidden());
  EXPECT_EQ(sentTo(kNearby).size(), 1u) << "the nearby list was loaded already";
  ASSERT_TRUE(driver.tap(screen->myCengfanButton));
  // The own list is loaded but empty here, and that still counts as loaded. Switching back shows
  // the tip again without another request.
  EXPECT_EQ(sentTo(kMine).size(), 1u) << "so was the own list";

  // Own pages: a cursor pages on; the "消息" button opens the meal notices.
  screen->refreshMyRubMeal();
  ASSERT_NO_FATAL_FAILURE(answerLast(kMine, page({meal("8", "我的饭局", 0, kUid)}, 4)));
  screen->myFeedFooter->triggerLoading();
  // The own list sends the cursor it was given, 4, unchanged, starting from -1 for the first page.
  EXPECT_TRUE(has(last(kMine), "cursor=4"));
  ASSERT_NO_FATAL_FAILURE(answerLast(kMine, page({meal("9", "我的第二个饭局", 0, kUid)}, -1)));
  EXPECT_EQ(topics(screen->myFeedInfos), (std::vector<std::string>{"8", "9"}));
  EXPECT_FALSE(screen->myFeedFooter->isShown());
  uitest::keepScreenshot(driver, "meals_list_own");
  ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
  driver.settle();
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->className(), "KRSysNotifyVc");
  EXPECT_EQ(topPlaceholder()->args<KRScreenFactories::SysNotifyArgs>()->uid, "7");
  EXPECT_TRUE(nav->topViewController()->hidesBottomBarWhenPushed());
}

TEST_F(RubMealMainTest, TheNoticeBarFollowsOnlyTheMealNotices) {
  notices(0);
  ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "火锅"), meal("2", "烤鸭")}, -1)));
  EXPECT_TRUE(screen->messageContainerView->isHidden());
  // Without the bar the head view is just the 44 point filter row below the title bar, and the
  // rows start under it.
  EXPECT_DOUBLE_EQ(screen->tableView->contentInset().top, screen->titleNavBar->frame().height() + 44);

  auto other = KRMsgManager::shareInstance().getAndCreateConversationByUserId("20009");
  other->unreadedNum = 4;
  // Both calls carry a conversation that has unread messages, so a screen that did not compare the
  // peer would show the bar here.
  screen->conversationUnreadedNumChange(other);
  screen->msgsAdded({}, other);
  EXPECT_TRUE(screen->messageContainerView->isHidden()) << "another peer changes nothing";

  screen->conversationUnreadedNumChange(notices(3));
  driver.settle();
  EXPECT_FALSE(screen->messageContainerView->isHidden());
  EXPECT_EQ(screen->messageTipLabel->text(), "3条新消息");
  // 105 is the 44 point filter row plus 61 points for the notice bar. The inset grows by the same
  // 61, and the offset has to follow it because a list resting at its top sits at minus its inset.
  EXPECT_DOUBLE_EQ(screen->headView->frame().height(), 105);
  EXPECT_DOUBLE_EQ(screen->tableView->contentInset().top, screen->headView->frame().maxY());
  EXPECT_DOUBLE_EQ(screen->tableView->contentOffset().y, -screen->headView->frame().maxY())
      << "the bar pushes the first row down instead of covering it";
  uitest::keepScreenshot(driver, "meals_list_nearby_with_notices");
  // Without a conversation the manager's one of "7" is read.
  notices(5);
  screen->msgsDeleted({}, nullptr);
  EXPECT_EQ(screen->messageTipLabel->text(), "5条新消息");

  ASSERT_TRUE(driver.tap(screen->messageButton));
  driver.settle();
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->args<KRScreenFactories::SysNotifyArgs>()->uid, "7");
  nav->popViewController(false);
  driver.settle();

  screen->conversationsClear();
  EXPECT_TRUE(screen->messageContainerView->isHidden());
  EXPECT_DOUBLE_EQ(screen->headView->frame().height(), 44);
}

TEST_F(RubMealMainTest, PullingPastTheInsetAndSixtyRefreshesTheShownList) {
  ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "火锅"), meal("2", "烤鸭"), meal("3", "烧烤")}, -1)));
  const size_t asked = sentTo(kNearby).size();
  pull(screen->tableView, 40);
  EXPECT_EQ(sentTo(kNearby).size(), asked) << "a short pull does nothing";
  pull(screen->tableView, 160);
  EXPECT_EQ(sentTo(kNearby).size(), asked + 1);
  EXPECT_FALSE(screen->readyForRefresh);
  // While a first page is under way no pull asks again.
  pull(screen->tableView, 160);
  EXPECT_EQ(sentTo(kNearby).size(), asked + 1);
  // The running first page has to be answered before the next step, since a refresh is refused
  // while one is under way.
  ASSERT_NO_FATAL_FAILURE(answerLast(kNearby, page({meal("1", "火锅")}, -1)));

  // Scrolled there without a finger: armed at one position, fired at the next.
  const double beyond = -(screen->tableView->contentInset().top + 61);
  screen->tableView->setContentOffset({0, beyond}, false);
  EXPECT_TRUE(screen->readyForRefresh);
  EXPECT_EQ(sentTo(kNearby).size(), asked + 1);
  // The offset lies 61 points beyond the inset, one more than the 60 needed. The first scroll
  // event there just sets readyForRefresh; a second event, one point further, sends the request.
  screen->tableView->setContentOffset({0, beyond - 1}, false);
  EXPECT_EQ(sentTo(kNearby).size(), asked + 2);
  ASSERT_NO_FATAL_FAILURE(answerLast(kNearby, page({meal("1", "火锅")}, -1)));

  ASSERT_TRUE(driver.tap(screen->myCengfanButton));
  ASSERT_NO_FATAL_FAILURE(answerLast(kMine, page({meal("8", "我的", 0, kUid)}, -1)));
  pull(screen->myTableView, 160);
  // One request comes from the switch to the own side and one from the pull.
  EXPECT_EQ(sentTo(kMine).size(), 2u) << "the own list is the one refreshed";
  EXPECT_EQ(sentTo(kNearby).size(), asked + 2);
}

TEST_F(RubMealMainTest, TheDetailsNewsUpdateTheLists) {
  // Feed "2" belongs to the signed-in user and so appears in both lists, at row 1 of the nearby
  // one and row 0 of the own one. Feed "3" is in the nearby list alone.
  ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "火锅", 2), meal("2", "烤鸭", 0, kUid), meal("3", "烧烤")}, -1)));
  ASSERT_TRUE(driver.tap(screen->myCengfanButton));
  ASSERT_NO_FATAL_FAILURE(answerLast(kMine, page({meal("2", "烤鸭", 0, kUid)}, -1)));
  ASSERT_TRUE(driver.tap(screen->allCengfanButton));

  // A row opens its detail, which reports to the list.
  screen->tableView->layoutIfNeeded();
  ASSERT_TRUE(driver.tap(screen->tableView->cellForRowAtIndexPath({0, 1})));
  driver.settle();
  auto detail = std::dynamic_pointer_cast<RubMealDetailViewController>(nav->topViewController());
  ASSERT_TRUE(detail);

  // A sign-up: the count of both copies, one row reloaded per list.
  auto joined = std::make_shared<KRFeedInfo>();
  // A separate object that shares just the id with the listed feeds, so the lists have to match by
  // id and not by pointer. Its count is taken over as it is: the listed copies go from 0 to 7, not
  // to 1.
  joined->feedId = "2";
  joined->likeCount = 7;
  screen->asked.clear();
  screen->feedDetailViewControllerChangedFeedJoin(detail.get(), joined, nullptr, true);
  EXPECT_EQ((*screen->feedInfos)[1]->likeCount, 7);
  EXPECT_EQ((*screen->myFeedInfos)[0]->likeCount, 7);
  // The nearby list reloads its row 1 first, then the own list its row 0. A full reload of the
  // nearby table would have logged its other rows as well.
  EXPECT_EQ(screen->asked, (std::vector<int>{1, 0})) << "only the changed rows";
  EXPECT_EQ((*screen->feedInfos)[0]->likeCount, 2);

  // A comment: each list holding the feed is refreshed.
  const size_t nearby = sentTo(kNearby).size(), mine = sentTo(kMine).size();
  auto other = std::make_shared<KRFeedInfo>();
  other->feedId = "3";
  screen->feedDetailViewControllerChangedFeedComment(detail.get(), other, nullptr, true);
  // Feed "3" is missing from the own list, so just the nearby one is asked for again. The next
  // comment concerns feed "2" and sends both requests.
  EXPECT_EQ(sentTo(kNearby).size(), nearby + 1);
  EXPECT_EQ(sentTo(kMine).size(), mine);
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kNearby, page({meal("1", "火锅", 2), meal("2", "烤鸭", 7, kUid), meal("3", "烧烤")}, -1)));
  screen->feedDetailViewControllerChangedFeedComment(detail.get(), joined, nullptr, true);
  EXPECT_EQ(sentTo(kNearby).size(), nearby + 2);
  EXPECT_EQ(sentTo(kMine).size(), mine + 1);
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kNearby, page({meal("1", "火锅", 2), meal("2", "烤鸭", 7, kUid), meal("3", "烧烤")}, -1)));
  ASSERT_NO_FATAL_FAILURE(answerLast(kMine, page({meal("2", "烤鸭", 7, kUid)}, -1)));

  // A deletion: back to the list, the row gone from both; the emptied own list reloads.
  screen->rubMealDetailViewControllerDeleteFeed(detail.get(), joined);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(topics(screen->feedInfos), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(screen->myFeedInfos->empty());
  // The first of the two requests came from the comment on feed "2" and the second from this
  // deletion, which took the own list's last row.
  EXPECT_EQ(sentTo(kMine).size(), mine + 2);
}

TEST_F(RubMealMainTest, RowButtonsOpenTheHostAndThePlace) {
  json far = meal("2", "烤鸭", 0, "20003");
  // Host and place differ from those of the first row, so a button that resolved to the wrong row
  // would open a different profile or map position.
  far["geo"] = {{"address", "天津港"}, {"latitude", 39.0}, {"longitude", 117.7}};
  ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "火锅"), far}, -1)));
  screen->tableView->layoutIfNeeded();
  // The second row's own buttons, as a person taps them.
  auto cell = std::dynamic_pointer_cast<RubMealViewCell>(screen->tableView->cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(cell);

  ASSERT_TRUE(driver.tap(cell->avatarButton)) << driver.lastMiss();
  driver.settle();
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->className(), "PersonalProfileViewController");
  EXPECT_EQ(topPlaceholder()->args<KRScreenFactories::ProfileArgs>()->userInfo->uid, "20003");
  nav->popViewController(false);
  driver.settle();

  // This button opens the map. The feed's coordinates reach it unchanged to within 0.001, and
  // value_or(0) turns a missing coordinate into a plain mismatch.
  ASSERT_TRUE(driver.tap(cell->egoButton)) << driver.lastMiss();
  driver.settle();
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->className(), "MapChooseVcViewController");
  EXPECT_NEAR(topPlaceholder()->args<KRScreenFactories::MapChooseArgs>()->latitude.value_or(0), 39.0, 0.001);
  EXPECT_NEAR(topPlaceholder()->args<KRScreenFactories::MapChooseArgs>()->longitude.value_or(0), 117.7, 0.001);
}

TEST_F(RubMealMainTest, PublishingNeedsABoundPhone) {
  struct Case {
    const char* what;
    std::optional<std::string> phone;
    bool asks;
  };
  // A number of a single character counts as not bound, just like no number at all, so the check
  // is on length and not merely on presence.
  const Case cases[] = {{"no phone", std::nullopt, true}, {"one character", "1", true}, {"a phone", "13800000851", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json me = {{"nickname", "阿明"}};
    if (c.phone) me["phone"] = *c.phone;
    setUserRecord(me);
    ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "火锅")}, -1)));
    ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
    driver.settle();
    if (c.asks) {
      EXPECT_EQ(alertTexts(), std::vector<std::string>{"|请先绑定手机号，\n才可以来蹭饭哦"});
      ASSERT_TRUE(driver.tapAlertButton("绑定手机"));
      driver.settle();
      auto bind = std::dynamic_pointer_cast<BindPhoneViewController>(nav->topViewController());
      ASSERT_TRUE(bind);
      EXPECT_EQ(bind->enterTag, 1);
      EXPECT_TRUE(bind->bRubMeal);
    } else {
      EXPECT_TRUE(alertTexts().empty());
      // Compared by class name because the top screen may be the real publisher or a placeholder
      // of the same name. The branch below then reaches the finished callback through whichever of
      // the two is there.
      ASSERT_EQ(nav->topViewController()->className(), "RubMealPublicViewController");
      // Publishing done: the own list reloads.
      const size_t mine = sentTo(kMine).size();
      if (auto publisher = std::dynamic_pointer_cast<RubMealPublicViewController>(nav->topViewController())) {
        publisher->publicFinished();
      } else {
        ASSERT_TRUE(topPlaceholder());
        topPlaceholder()->args<KRScreenFactories::RubMealPublicArgs>()->publicFinished();
      }
      // The reload happens although the nearby side is selected and the publisher is still
      // involved; it does not depend on the own list being shown.
      EXPECT_EQ(sentTo(kMine).size(), mine + 1);
    }
    nav->popToRootViewController(false);
    driver.settle();
  }
  // "取消" only closes the alert.
  setUserRecord({{"nickname", "阿明"}});
  ASSERT_NO_FATAL_FAILURE(openWith(page({meal("1", "火锅")}, -1)));
  ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  driver.settle();
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(RubMealMainTest, RepliesToAScreenThatLeftAreDropped) {
  open();
  fix();
  const auto first = last(kNearby);
  nav->popToRootViewController(false);
  driver.settle();
  // The fixture still holds the screen at this point, so the reply reaches a living screen that is
  // merely off the stack. That is the harder case to drop: a destroyed screen could not react at
  // all.
  std::weak_ptr<CountingScreen> weak = screen;
  ASSERT_NO_FATAL_FAILURE(answer(first.tag, page({}, -1, 0)));
  driver.settle();
  EXPECT_TRUE(alertTexts().empty()) << "no empty-list alert over another screen";
  // Still no list at all, not an empty one: the reply was dropped before anything was stored. An
  // empty page taken by a screen on the stack would have set an empty list and raised the alert.
  EXPECT_FALSE(screen->feedInfos);
  // Gives up the fixture's reference, which should be the last. If a reply handler, the location
  // request or the message listener registration held the screen strongly, the weak pointer would
  // still lock.
  screen.reset();
  EXPECT_FALSE(weak.lock()) << "nothing keeps the screen";
}

}  // namespace rub_meal_main_view_controller_test
}  // namespace parlix
