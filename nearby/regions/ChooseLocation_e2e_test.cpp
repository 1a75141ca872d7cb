// The region chooser on a signed-in client against the local service: the
// countries from the service, a country's provinces given with it or asked
// for, a choice handed to the opener with every level gone at once, and
// replies that carry an error or no list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Views/KRProfileCell.h"
#include "data/test/MsgManagerServiceTest.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/regions/ChooseLocationViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/RegionRoutes.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace choose_location_e2e_test {

using nlohmann::json;

// The account that startWithAccounts creates and signIn then uses; both must get the same uid.
constexpr const char* kAccount = "13800000093";
constexpr const char* kUid = "20093";
// The three paths have to match what the client sends to the letter. They pick out the recorded
// requests that the tests count, and the GET replies that the last test plants.
constexpr const char* kCountries = "/common/region/contries";
constexpr const char* kByCode = "/common/region/by_code";
constexpr const char* kChildren = "/common/region/children";

// One country with its provinces inline, one without; a province without cities.
json regionTree() {
  // A city has no "children" key. That is why 纽约, which sits among provinces but is built with
  // this helper, is chosen on a tap, while its neighbour 加利福尼亚 opens another level.
  auto city = [](const char* code, const char* name, const char* fullname) {
    return json{{"code", code}, {"name", name}, {"fullname", fullname}};
  };
  // The first country is marked "inline" and the tests expect its provinces to come with the list;
  // the second is not, so its provinces have to be asked for by code. Codes are text because some
  // begin with a zero: 020600 as a number would come back as 20600.
  return {{"regions",
           json::array({{{"code", "1"},
                         {"name", "中国"},
                         {"fullname", "中国"},
                         {"inline", true},
                         {"children", json::array({{{"code", "110000"},
                                                    {"name", "北京"},
                                                    {"fullname", "北京"},
                                                    {"children", json::array({city("110101", "东城区", "北京 东城区"),
                                                                              city("110105", "朝阳区", "北京 朝阳区")})}},
                                                   {{"code", "310000"},
                                                    {"name", "上海"},
                                                    {"fullname", "上海"},
                                                    {"children", json::array({city("310101", "黄浦区", "上海 黄浦区")})}}})}},
                        {{"code", "2"},
                         {"name", "美国"},
                         {"fullname", "美国"},
                         {"children", json::array({{{"code", "020600"},
                                                    {"name", "加利福尼亚"},
                                                    {"fullname", "美国 加利福尼亚"},
                                                    {"children", json::array({city("020601", "旧金山", "美国 旧金山")})}},
                                                   city("023600", "纽约", "美国 纽约")})}}})}};
}

// Runs each test on a signed-in client with a real navigation stack: a root, the opener, then the
// chooser's levels. The helpers open the chooser, tap rows by name and wait for replies, while
// chosen_ collects what the opener is handed.
class ChooseLocationEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("regions", {{kAccount, "pass-a", kUid, "阿瑶"}},
                      [](service::ServiceStore& store) { service::putRegions(store, regionTree()); });
    // A fatal failure inside a helper returns only from that helper, so it has to be looked for
    // here before going on.
    if (HasFatalFailure()) return;
    installNearbyScreens();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pass-a", kUid));
    // Setup ends only when the signed-in account's message database exists, so no test body starts
    // halfway through signing in.
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
  }
  void TearDown() override {
    // The window lets go of the stack before either is dropped, and the base fixture is torn down
    // last, after the screens that ran on top of it.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    // The main screen outlives the fixture, so without this the next test would start at the size
    // showOpener set.
    ui::Screen::mainScreen().setSize(screenSize_);
    KRScreenFactories::resetForTesting();
    MsgManagerServiceTest::TearDown();
  }

  // A navigation stack whose top is the opener (as the profile editor is),
  // on a screen `height` points tall.
  void showOpener(double height) {
    // Some tests call this once a round, so the previous round's stack is detached from its window
    // before a new one is built.
    if (window_) window_->setRootViewController(nullptr);
    opener_ = std::make_shared<ui::ViewController>();
    // The root under the opener makes "back to the opener" differ from "back to the bottom": a
    // choice that popped too far would leave the root on top.
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    nav_->pushViewController(opener_, false);
    // Set before the window is made, so that no window is built at the previous round's height.
    ui::Screen::mainScreen().setSize({320, height});
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    // Emptied for each round, so that a count of one always means one choice in this round.
    chosen_.clear();
    driver_.settle();
  }

  // Level 0 opened by the opener, its countries answered.
  std::shared_ptr<ChooseLocationViewController> openChooser() {
    // No level, code or rows are given, so the defaults open the first level, which has to ask for
    // its countries.
    KRScreenFactories::ChooseLocationArgs args;
    args.didSelectLocation = [this](const json& region) { chosen_.push_back(region); };
    args.delegateScreen = opener_;
    // The cast is null if the factory gives nothing or another kind of screen; callers see that as
    // a failed assertion.
    auto screen = std::dynamic_pointer_cast<ChooseLocationViewController>(
        KRScreenFactories::make(KRScreenFactories::kChooseLocation, args));
    if (!screen) return nullptr;
    nav_->pushViewController(screen, true);
    driver_.settle();
    return screen;
  }

  // Null when the top screen is not a chooser level. Callers also compare the result with the
  // level they tapped on, since a tap that pushed nothing would return that same level.
  std::shared_ptr<ChooseLocationViewController> top() const {
    return std::dynamic_pointer_cast<ChooseLocationViewController>(nav_->topViewController());
  }
  // Waits for rows, so it suits only levels whose reply has some: an empty list never satisfies
  // it. The null check turns a failed openChooser into a failed wait.
  bool rowsShown(const std::shared_ptr<ChooseLocationViewController>& screen) {
    bool shown = waitTicking([&] { return screen && !screen->dataArray.empty(); });
    driver_.settle();
    return shown;
  }
  std::vector<std::string> names(const ChooseLocationViewController& screen) const {
    std::vector<std::string> out;
    for (const auto& r : screen.dataArray) out.push_back(base::json::stringForKey(r, "name"));
    return out;
  }
  // The sum over all three paths. Requests pile up over the rounds of a test, so the tests compare
  // it with a count taken earlier. If this sum and the countries' own count both grow by one, the
  // other two paths stayed silent.
  size_t regionRequests() const {
    auto& api = host_->api();
    return api.requests(kCountries).size() + api.requests(kByCode).size() + api.requests(kChildren).size();
  }
  // Taps a row and lets the pushed level (if any) come in.
  bool tapRow(std::string_view name) {
    if (!driver_.tap(name)) return false;
    driver_.settle();
    return true;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::ViewController> opener_;
  std::shared_ptr<ui::Window> window_;
  std::vector<json> chosen_;
  // Read when the fixture is constructed, before showOpener can change the size, and put back in
  // TearDown.
  const ui::Size screenSize_ = ui::Screen::mainScreen().bounds().size;
};

TEST_F(ChooseLocationEndToEndTest, ACountryWithItsProvincesLeadsToACityWithoutAskingAgainAndTheChoiceClosesEveryLevel) {
  // Each height gets a new stack and its own screenshot names, so the second round neither reuses
  // the first's levels nor overwrites its pictures.
  for (const double height : {480.0, 568.0}) {
    SCOPED_TRACE(height);
    const std::string size = std::to_string(int(height));
    showOpener(height);
    const size_t before = regionRequests();
    const size_t countriesBefore = host_->api().requests(kCountries).size();
    auto countries = openChooser();
    ASSERT_TRUE(countries);
    EXPECT_TRUE(driver_.isShowing(ChooseLocationViewController::kTitle));
    ASSERT_TRUE(rowsShown(countries));
    EXPECT_EQ(names(*countries), (std::vector<std::string>{"中国", "美国"}));
    EXPECT_EQ(regionRequests(), before + 1);
    EXPECT_EQ(host_->api().requests(kCountries).size(), countriesBefore + 1);

    // The rows draw their own lines: the first its top line, the last the full-width bottom one.
    auto first = std::dynamic_pointer_cast<KRProfileCell>(
        countries->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    auto last = std::dynamic_pointer_cast<KRProfileCell>(
        countries->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(first && last);
    EXPECT_FALSE(first->topline->isHidden());
    EXPECT_TRUE(last->topline->isHidden());
    EXPECT_EQ(first->bottomline->frame().minX(), KRProfileCell::kLineInset);
    EXPECT_EQ(last->bottomline->frame().minX(), 0);
    EXPECT_TRUE(first->textLabel1->isHidden());
    EXPECT_FALSE(first->rightArrow->isHidden());
    uitest::keepScreenshot(driver_, "region-chooser-countries-" + size);

    // The provinces came with the country and the cities with the province: nothing is asked.
    ASSERT_TRUE(tapRow("中国"));
    auto provinces = top();
    ASSERT_TRUE(provinces && provinces != countries);
    EXPECT_EQ(provinces->args.locationType, ChooseLocationViewController::kProvinces);
    EXPECT_EQ(names(*provinces), (std::vector<std::string>{"北京", "上海"}));
    ASSERT_TRUE(tapRow("北京"));
    auto cities = top();
    ASSERT_TRUE(cities && cities != provinces);
    EXPECT_EQ(cities->args.locationType, ChooseLocationViewController::kCities);
    EXPECT_EQ(names(*cities), (std::vector<std::string>{"东城区", "朝阳区"}));
    // Still the single request for the countries, two levels further down.
    EXPECT_EQ(regionRequests(), before + 1) << "rows given in advance send nothing";
    auto city = std::dynamic_pointer_cast<KRProfileCell>(
        cities->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(city);
    EXPECT_TRUE(city->rightArrow->isHidden()) << "the last level leads nowhere";
    uitest::keepScreenshot(driver_, "region-chooser-cities-" + size);

    // The city goes to the opener, and the opener is shown again in one step.
    ASSERT_EQ(nav_->viewControllers().size(), 5u);
    // Five screens are stacked at this point: the root, the opener and three levels. One tap has
    // to take off all three levels and leave two screens.
    ASSERT_TRUE(tapRow("朝阳区"));
    ASSERT_EQ(chosen_.size(), 1u);
    EXPECT_EQ(chosen_[0]["code"], "110105");
    EXPECT_EQ(chosen_[0]["fullname"], "北京 朝阳区");
    EXPECT_EQ(nav_->topViewController(), opener_);
    EXPECT_EQ(nav_->viewControllers().size(), 2u);
    EXPECT_FALSE(driver_.isShowing(ChooseLocationViewController::kTitle));
  }
}

TEST_F(ChooseLocationEndToEndTest, ACountryWithoutProvincesAsksForThemByCodeAndAProvinceWithoutCitiesIsTheChoice) {
  showOpener(568);
  auto countries = openChooser();
  ASSERT_TRUE(rowsShown(countries));
  ASSERT_TRUE(tapRow("美国"));
  auto provinces = top();
  ASSERT_TRUE(provinces && provinces != countries);
  // This level opens empty and fills when its reply arrives, unlike the provinces of 中国, which the
  // first test reads straight after the tap.
  ASSERT_TRUE(rowsShown(provinces));
  auto asked = host_->api().lastRequest(kByCode);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->param("code"), "2");
  // Asking for the children as well is what brings the provinces, and with them the cities read
  // below without another wait.
  EXPECT_EQ(asked->param("with_children"), "true");
  EXPECT_EQ(names(*provinces), (std::vector<std::string>{"加利福尼亚", "纽约"}));
  uitest::keepScreenshot(driver_, "region-chooser-provinces-asked");

  // A province with cities leads on with them; back, then one without cities is chosen at once.
  ASSERT_TRUE(tapRow("加利福尼亚"));
  auto cities = top();
  ASSERT_TRUE(cities && cities != provinces);
  EXPECT_EQ(cities->args.searchLocationCode, "020600") << "the code stays text";
  EXPECT_EQ(names(*cities), std::vector<std::string>{"旧金山"});
  // Going back must show the same provinces object with its rows still there, which the next tap
  // relies on.
  nav_->popViewController(false);
  driver_.settle();
  ASSERT_EQ(top(), provinces);
  ASSERT_TRUE(tapRow("纽约"));
  ASSERT_EQ(chosen_.size(), 1u);
  EXPECT_EQ(chosen_[0]["code"], "023600");
  EXPECT_EQ(chosen_[0]["fullname"], "美国 纽约");
  EXPECT_EQ(nav_->topViewController(), opener_);
}

// An opener that did not name its screen (or is gone) still gets the
// region, and the levels close down to the screen they were opened from.
TEST_F(ChooseLocationEndToEndTest, WithoutTheOpenersScreenTheChoiceGoesBackBelowTheFirstLevel) {
  showOpener(568);
  const size_t before = regionRequests();
  KRScreenFactories::ChooseLocationArgs args;
  // The first chooser screen on the stack is a cities level here, so the way back has to be
  // measured from the lowest chooser level and not from level 0.
  args.locationType = ChooseLocationViewController::kCities;
  args.searchLocationCode = "310000";
  // Rows given in advance stand in for the reply, so the row can be tapped without waiting and the
  // request count stays as it was.
  args.dataArray = std::make_shared<const json>(json::array({{{"code", "310101"}, {"name", "黄浦区"}}}));
  args.didSelectLocation = [this](const json& region) { chosen_.push_back(region); };
  nav_->pushViewController(KRScreenFactories::make(KRScreenFactories::kChooseLocation, args), false);
  driver_.settle();
  ASSERT_TRUE(tapRow("黄浦区"));
  ASSERT_EQ(chosen_.size(), 1u);
  EXPECT_EQ(chosen_[0]["code"], "310101");
  EXPECT_EQ(nav_->topViewController(), opener_);
  EXPECT_EQ(regionRequests(), before);
}

TEST_F(ChooseLocationEndToEndTest, AnErrorIsShownOverTheLevelAndAReplyWithoutAListGivesNoRows) {
  auto& api = host_->api();
  // A null code leaves the level without one, as for countries; a null text means that no error is
  // looked for and only the empty list is checked. Two cases are refusals, and two are successful
  // replies whose shape holds no rows.
  const struct {
    const char* what;
    const char* path;
    int level;
    const char* code;
    json reply;
    const char* shown;  // the error text, or none
  } cases[] = {
      {"the countries refused", kCountries, ChooseLocationViewController::kCountries, nullptr,
       service::ApiServer::failure("busy", "20001", "地区服务正忙"), "地区服务正忙"},
      {"countries that are not a list", kCountries, ChooseLocationViewController::kCountries, nullptr,
       service::ApiServer::success({{"name", "中国"}}), nullptr},
      {"a country without its children", kByCode, ChooseLocationViewController::kProvinces, "2",
       service::ApiServer::success({{"code", "2"}, {"name", "美国"}}), nullptr},
      {"cities refused", kChildren, ChooseLocationViewController::kCities, "020600",
       service::ApiServer::failure("busy", "20001", "城市列表暂不可用"), "城市列表暂不可用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    showOpener(568);
    // Planted before the screen is pushed, since the level sends its request as it opens. The
    // first two cases share a path, so the second reply takes the place of the first.
    api.setReply("GET", c.path, c.reply);
    const size_t before = api.requests(c.path).size();
    KRScreenFactories::ChooseLocationArgs args;
    args.locationType = c.level;
    if (c.code) args.searchLocationCode = c.code;
    args.delegateScreen = opener_;
    auto screen = std::dynamic_pointer_cast<ChooseLocationViewController>(
        KRScreenFactories::make(KRScreenFactories::kChooseLocation, args));
    ASSERT_TRUE(screen);
    nav_->pushViewController(screen, false);
    // The loading flag starts out false, so on its own it could end the wait before the view had
    // loaded and sent anything.
    ASSERT_TRUE(waitTicking([&] { return screen->isViewLoaded() && !screen->loading; }));
    driver_.settle();
    EXPECT_EQ(api.requests(c.path).size(), before + 1);
    if (c.shown) {
      EXPECT_TRUE(driver_.isShowing(c.shown));
      // Two cases show an error, but only the countries' one is kept, so a single file name is
      // enough.
      if (c.level == ChooseLocationViewController::kCountries) uitest::keepScreenshot(driver_, "region-chooser-error");
    }
    EXPECT_TRUE(screen->dataArray.empty());
    EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 0);
    EXPECT_EQ(nav_->topViewController(), screen) << "the level stays";
  }
}

}  // namespace choose_location_e2e_test
}  // namespace parlix
