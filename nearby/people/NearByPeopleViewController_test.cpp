// People nearby as a person uses it, against recorded requests in mock time:
// the first opening's alerts, loading from a fix, the rows, the greetings
// header, the filter menu, failures and clearing the stored position. PNGs:
// the list with its header, the filter sheet.

#include "nearby/people/NearByPeopleViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/NearByPeopleViewControllerDelegate.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/KRRadarScanView.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "data/test/SignedInDataTest.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/people/NearByUserCell.h"
#include "platform/base/Date.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/UserDefaults.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace near_by_people_view_controller_test {

using nlohmann::json;
using Screen = NearByPeopleViewController;

// Remembers what the list told its opener.
class FootprintLog : public NearByPeopleViewControllerDelegate {
 public:
  // Appending instead of keeping the last value lets a test compare the whole vector, so a
  // repeated or missing call fails as clearly as a wrong value.
  void handleFootprint(bool saved) override { told.push_back(saved); }
  std::vector<bool> told;
};

// A user of the service's reply aged `age` this year (none: no birthday).
json person(const std::string& uid, const std::string& name, const std::string& gender, int distance,
            std::optional<int> age = 25) {
  // `distance` is passed through unchecked, so a test can send -1 and see what a row does with it.
  json user = {{"id", uid}, {"nickname", name}, {"gender", gender}, {"distance", distance}, {"description", "hi " + name}};
  // Without an age the key is left out of the reply altogether, which differs from the future
  // birthday an age of -1 gives.
  if (age) {
    // The year is counted back from the current date, so expected ages do not go stale: in 2024 an
    // age of 25 gives "1999-6-1", and -1 gives "2025-6-1".
    const int year = base::Calendar::components(base::Date::now()).year;
    user["birthday"] = std::to_string(year - *age) + "-6-1";
  }
  return user;
}

// Wrapping the vector in `json` keeps `users` an array even when it is empty, which the empty
// filtered list relies on.
json listReply(const std::vector<json>& users) {
  return {{"apistatus", 1}, {"result", {{"users", json(users)}}}};
}
// The service answered but refused: `apistatus` is 0 and the text is in `result.error`. The list
// and the clearing request share it, and both are expected to show that text as it stands.
const json kErrorReply = {{"apistatus", 0}, {"result", {{"error_code", "10500"}, {"error", "附近服务忙"}}}};

// A test usually calls open(), then fix() to deliver the position the screen waits for, then
// answerList() for the request that the fix set off. Each helper settles the UI, so checks can
// follow directly.
class NearByPeopleViewControllerTest : public test::SignedInDataTest {
 protected:
  // Positions, defaults and reachability live in shared objects, so they are reset before any
  // screen exists; otherwise a first-use flag or a fix from an earlier test would change what an
  // opening does.
  void SetUp() override {
    SignedInDataTest::SetUp();
    uitest::UIDriver::resetUIState();
    base::UserDefaults::purgeSharedInstance();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    // Must run before open(): the factories hand out a placeholder for a screen nobody installed,
    // and open() fails on one.
    installNearbyScreens();
    // This record counts as a complete profile. Leaving out `avatar` is enough to make it
    // incomplete, which the profile editor test uses.
    setUserRecord({{"nickname", "阿明"}, {"gender", "m"}, {"avatar", "av1"}});
    ui::Screen::mainScreen().setSize({320, 568});
    // An empty controller sits at the root, so a list that leaves by itself is seen as a stack of
    // size 1.
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
  }
  // The test's references to the screen, window and navigation go first, then the shared objects,
  // and the base class last, since the fixture was built on top of it.
  void TearDown() override {
    screen.reset();
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    KRScreenFactories::resetForTesting();
    KRRadarScanView::setNearbyUserViewMaker(nullptr);
    net::Reachability::setTestStatus(std::nullopt);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    uitest::UIDriver::resetUIState();
    KRMsgManager::purgeSharedInstance();
    KRSettingConfig::logout();
    base::UserDefaults::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }
  // The flag is kept per user, so it has to be written under the signed-in uid. With it set,
  // opening skips the explanation and asks for a position at once.
  void markUsedBefore() { base::UserDefaults::standard().setBool(true, Screen::firstUseKey(kUid)); }
  // As an opener pushes it: made by the factories, without the tab bar.
  void open(int newMsgNum = 0, bool isFootprintSaved = false) {
    // The ASSERT at the end only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop before using a null `screen`.
    KRScreenFactories::NearByPeopleArgs args;
    args.newMsgNum = newMsgNum;
    args.isFootprintSaved = isFootprintSaved;
    args.delegate = footprints;
    auto vc = KRScreenFactories::make(KRScreenFactories::kNearByPeople, args);
    vc->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(vc, false);
    driver.settle();
    screen = std::dynamic_pointer_cast<Screen>(vc);
    ASSERT_TRUE(screen) << "the list, not a placeholder";
  }
  void fix(double lat = 39.915, double lon = 116.404) {
    // The injected fix is delivered by running the environment; only after that has the list
    // request been sent, so lastList() is of use only after this helper.
    geo::LocationManager::shared().injectFix({lat, lon});
    env_.runUntilIdle();
    driver.settle();
  }
  // The last list request, which must exist.
  KorvaleEngine::ShortRequest lastList() {
    // EXPECT is used because ASSERT cannot leave a function that returns a value. The empty
    // request avoids calling back() on an empty vector, and the test goes on with its failure
    // recorded.
    auto sent = sentTo("/recommend/users/nearby");
    EXPECT_FALSE(sent.empty());
    return sent.empty() ? KorvaleEngine::ShortRequest{} : sent.back();
  }
  void answerList(const std::optional<json>& reply) {
    // Only the newest list request is answered, found by its tag. An empty optional stands for a
    // request that got no reply.
    ASSERT_NO_FATAL_FAILURE(answer(lastList().tag, reply));
    driver.settle();
  }
  std::vector<std::string> alertTitles() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->title());
    return out;
  }
  std::shared_ptr<NearByUserCell> row(int i) {
    // Null when the table has no such cell or it is of another type, so callers check it before
    // reading labels.
    return std::dynamic_pointer_cast<NearByUserCell>(screen->tableview->cellForRowAtIndexPath({0, i}));
  }
  // The list holds exactly one row, of `name` (a tip may cover it).
  bool listShows(const std::string& name) {
    // The count is checked first, so row 0 is asked for only when it exists; an empty list or one
    // with two rows gives false. Reading the cell itself works even under a tip, where a check of
    // what is visible could fail.
    auto cell = screen->tableview->numberOfRowsInSection(0) == 1 ? row(0) : nullptr;
    return cell && cell->namelabel->text() == name;
  }
  const KRPlaceholderScreen* topPlaceholder() const {
    // Screens that were not installed appear as placeholders that keep their arguments, so a test
    // can check what was passed on. Null when a real screen is on top. The pointer is borrowed
    // from the navigation stack and must not be used after a pop.
    return dynamic_cast<const KRPlaceholderScreen*>(nav->topViewController().get());
  }
  // The menu as the right button opens it.
  std::shared_ptr<ui::ActionSheet> openMenu() {
    EXPECT_TRUE(driver.tap(screen->titleNavBarRightBtn));
    driver.settle();
    for (const auto& w : driver.windowsFrontToBack()) {
      std::vector<ui::ViewPtr> todo{w};
      while (!todo.empty()) {
        auto v = todo.back();
        todo.pop_back();
        if (auto sheet = std::dynamic_pointer_cast<ui::ActionSheet>(v)) return sheet;
        for (const auto& sub : v->subviews()) todo.push_back(sub);
      }
    }
    return nullptr;
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<KRNavigationController> nav;
  // A strong reference: a popped list stays alive until this is reset or replaced by the next
  // open().
  std::shared_ptr<Screen> screen;
  // The screen holds its delegate weakly, so the fixture has to own the log; otherwise nothing
  // would be left to tell.
  std::shared_ptr<FootprintLog> footprints = std::make_shared<FootprintLog>();
};

TEST_F(NearByPeopleViewControllerTest, TheFirstOpeningExplainsOnceAndLoadingTellsTheOpenerThePositionIsStored) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(alertTitles(), std::vector<std::string>{std::string(Screen::kFirstUseTitle)});
  EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 0u) << "nothing before the user agrees";
  ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
  driver.settle();
  EXPECT_TRUE(alertTitles().empty()) << "a complete profile needs no second alert";
  fix();
  const auto request = lastList();
  EXPECT_EQ(request.method, "GET");
  // The position sent is not the raw fix: longitude 116.404 would appear as 116.40, yet 116.41 is
  // expected, so it is converted on the way. Latitude 39.91 would also match the raw 39.915 and
  // proves nothing about that.
  for (const char* part : {"uid=10001", "gender=all", "latitude=39.91", "longitude=116.41"})
    EXPECT_NE(request.params.find(part), std::string::npos) << part << " in " << request.params;
  for (const char* never : {"range", "lastupdate"})
    EXPECT_EQ(request.params.find(never), std::string::npos) << never << " in " << request.params;
  EXPECT_FALSE(screen->titleNavBarRightBtn->isEnabled()) << "no menu while loading";
  EXPECT_TRUE(driver.isShowing(Screen::kLoading));

  ASSERT_NO_FATAL_FAILURE(
      answerList(listReply({person("20002", "小林", "f", 300), person("20003", "Dan", "m", 2500)})));
  EXPECT_TRUE(screen->titleNavBarRightBtn->isEnabled());
  EXPECT_FALSE(driver.isShowing(Screen::kLoading));
  EXPECT_TRUE(driver.isShowing("小林"));
  EXPECT_TRUE(driver.isShowing("Dan"));
  EXPECT_EQ(footprints->told, std::vector<bool>{true});

  // The next opening goes straight to the list; an opener that knows the
  // position is stored is not told again.
  nav->popToRootViewController(false);
  driver.settle();
  // Drops the first opening's request, so lastList() can find only one made by the second.
  sent_.clear();
  ASSERT_NO_FATAL_FAILURE(open(0, true));
  EXPECT_TRUE(alertTitles().empty());
  fix();
  ASSERT_NO_FATAL_FAILURE(answerList(listReply({person("20002", "小林", "f", 300)})));
  // Still the single entry from the first opening; a second call would make it {true, true}.
  EXPECT_EQ(footprints->told, std::vector<bool>{true});
}

// The order of the cases matters. Leaving the editor unsaved must not set the first-use flag, so
// the second opening shows both alerts again; with the saved case first, the flag would be set and
// the next opening would skip them.
TEST_F(NearByPeopleViewControllerTest, AnIncompleteProfileGoesToTheEditorFirst) {
  const struct {
    const char* what;
    bool saved;
  } cases[] = {{"left unsaved: back to the root", false}, {"saved: the list loads", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    setUserRecord({{"nickname", "阿明"}, {"gender", "m"}});
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
    driver.settle();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{std::string(Screen::kProfileTitle)});
    ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
    driver.settle();
    auto editor = topPlaceholder();
    ASSERT_TRUE(editor);
    auto args = editor->args(KRScreenFactories::kEditProfile);
    ASSERT_TRUE(args);
    EXPECT_TRUE(args->editFromNearBy);
    ASSERT_TRUE(args->profileSaved);
    // Calls the callback the list handed over, as the editor would when it closes, so no real
    // editor is needed.
    args->profileSaved(c.saved);
    driver.settle();
    if (c.saved) {
      fix();
      // Exactly one, as `sent_` was cleared at the top of the loop: saving leads to a single load,
      // not one per alert.
      EXPECT_EQ(sentTo("/recommend/users/nearby").size(), 1u);
      EXPECT_TRUE(base::UserDefaults::standard().boolForKey(Screen::firstUseKey(kUid)));
    } else {
      EXPECT_EQ(nav->viewControllers().size(), 1u);
      EXPECT_TRUE(sentTo("/recommend/users/nearby").empty());
      EXPECT_FALSE(base::UserDefaults::standard().boolForKey(Screen::firstUseKey(kUid)));
    }
    nav->popToRootViewController(false);
    driver.settle();
    screen.reset();
  }
}

TEST_F(NearByPeopleViewControllerTest, RowsShowAgeDistanceAndANameCutTo116Points) {
  markUsedBefore();
  ASSERT_NO_FATAL_FAILURE(open(5));
  fix();
  const std::string longName = "一个名字非常非常非常非常长的人";
  // Distances cover the change of unit: 1000 is still "1000m", 2500 becomes "2.5km", 0 is a real
  // distance and -1 hides the label. Row 2 joins age 100 with an unknown gender, so its empty age
  // does not tell which of the two caused it.
  answerList(listReply({person("20001", "零岁", "m", 0, 0), person("20002", "小林", "f", 1000, 25),
                        person("20003", "百岁", "x", 2500, 100), person("20004", longName, "f", -1, -1),
                        person("20005", "无生日", "m", 10, std::nullopt)}));
  // A fatal failure inside answerList() only leaves that helper; without this the loop would read
  // rows of a list that never loaded.
  if (HasFatalFailure()) return;
  const struct {
    int row;
    std::string age;
    std::optional<std::string> distance;  // nullopt: hidden
    std::string_view genderPicture;       // empty: none
  } cases[] = {{0, "0", "0m", NearByUserCell::kMenPicture},
               {1, "25", "1000m", NearByUserCell::kWomenPicture},
               {2, "", "2.5km", ""},
               {3, "", std::nullopt, NearByUserCell::kWomenPicture},
               // It used to show 0.
               {4, "", "10m", NearByUserCell::kMenPicture}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    auto cell = row(c.row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->agelabel->text(), c.age);
    EXPECT_EQ(cell->distancelabel->isHidden(), !c.distance);
    if (c.distance) EXPECT_EQ(cell->distancelabel->text(), *c.distance);
    EXPECT_EQ(cell->genderImageView->image(), c.genderPicture.empty() ? nullptr : ui::Image::named(c.genderPicture));
    // The badge follows the name's actual width instead of sitting in a fixed column, so this
    // holds for short and cut names alike.
    EXPECT_EQ(cell->genderAgeView->frame().x(), cell->namelabel->frame().maxX() + NearByUserCell::kBadgeGap);
    EXPECT_EQ(cell->sepline->frame().x(), c.row == 4 ? 0 : NearByUserCell::kSeparatorInset) << "the last spans the row";
  }
  EXPECT_TRUE(row(2)->agelabel->adjustsFontSizeToFitWidth());
  EXPECT_EQ(row(2)->agelabel->minimumFontSize(), NearByUserCell::kAgeMinimumFontSize);
  EXPECT_LT(row(0)->namelabel->frame().width(), NearByUserCell::kNameMaxWidth) << "a short name keeps its width";
  EXPECT_EQ(row(3)->namelabel->frame().width(), NearByUserCell::kNameMaxWidth);
  uitest::keepScreenshot(driver, "nearby-list");

  // A row opens the profile as a stranger met nearby.
  ASSERT_TRUE(driver.tap(row(1)->bgbtn)) << "the whole row is the button";
  driver.settle();
  auto profile = topPlaceholder();
  ASSERT_TRUE(profile);
  auto args = profile->args(KRScreenFactories::kProfile);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->uid, "20002");
  EXPECT_TRUE(args->bforceVerify);
  EXPECT_EQ(args->sourceComing, 1);
  EXPECT_EQ(args->sourceType, "near_user");
}

// The loop covers the count at opening: 0 gives no header and 150 is capped to 99. The rest feeds
// changes through the listener method directly, without a real incoming message.
TEST_F(NearByPeopleViewControllerTest, TheHeaderCountsNewGreetingsAndFollowsTheGreetingsConversation) {
  markUsedBefore();
  const struct {
    int newMsgNum;
    const char* shown;  // null: no header
  } cases[] = {{0, nullptr}, {5, "5 条新消息"}, {150, "99 条新消息"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newMsgNum);
    ASSERT_NO_FATAL_FAILURE(open(c.newMsgNum));
    EXPECT_EQ(screen->tableview->tableHeaderView() != nullptr, c.shown != nullptr);
    if (c.shown) EXPECT_TRUE(driver.isShowing(c.shown));
    nav->popToRootViewController(false);
    driver.settle();
    screen.reset();
  }

  ASSERT_NO_FATAL_FAILURE(open(2));
  auto greetings = KRMsgManager::shareInstance().getAndCreateConversationByUserId("6");
  auto other = KRMsgManager::shareInstance().getAndCreateConversationByUserId("20009");
  // Zero is the telling value here: if the peer were not checked, this update would remove the
  // header instead of leaving it at 2.
  other->unreadedNum = 0;
  screen->conversationUnreadedNumChange(other);
  EXPECT_TRUE(driver.isShowing("2 条新消息")) << "other conversations are ignored";
  greetings->unreadedNum = 3;
  screen->conversationUnreadedNumChange(greetings);
  driver.settle();
  EXPECT_TRUE(driver.isShowing("3 条新消息"));
  ASSERT_TRUE(driver.tap("3 条新消息"));
  driver.settle();
  auto notices = topPlaceholder();
  ASSERT_TRUE(notices);
  EXPECT_EQ(notices->args(KRScreenFactories::kSysNotify)->uid, "6");
  nav->popViewController(false);
  driver.settle();
  greetings->unreadedNum = 0;
  screen->conversationUnreadedNumChange(greetings);
  // A count that falls to 0 removes the header view itself, just as an opening with 0 never adds
  // one.
  EXPECT_FALSE(screen->tableview->tableHeaderView());
}

// Follows one filter through its three forms: menu index 2, the stored setting 2, and `gender=f`
// in the request.
TEST_F(NearByPeopleViewControllerTest, TheFilterIsCheckedStoredAndAsksAFreshFix) {
  markUsedBefore();
  ASSERT_NO_FATAL_FAILURE(open(4));
  fix();
  ASSERT_NO_FATAL_FAILURE(
      answerList(listReply({person("20002", "小林", "f", 300), person("20003", "Dan", "m", 2500)})));
  auto sheet = openMenu();
  ASSERT_TRUE(sheet);
  std::vector<std::string> titles;
  for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
  // The check mark comes with four leading spaces from the checked format, so only the current
  // filter's title differs from its plain menu text.
  EXPECT_EQ(titles, (std::vector<std::string>{"    查看全部  √", "只看男生", "只看女生", "打招呼的人", "清除位置并退出", "取消"}));
  EXPECT_EQ(sheet->destructiveButtonIndex(), 4);
  uitest::keepScreenshot(driver, "nearby-filter-sheet");
  ASSERT_TRUE(driver.tapActionSheetButton("只看女生"));
  driver.settle();
  EXPECT_EQ(KRSettingConfig::staticInstance().scanNearbyUserGender(), 2);
  // Still only the first load: a choice does not reuse the old position, so the second request
  // waits for the fix injected below.
  EXPECT_EQ(sentTo("/recommend/users/nearby").size(), 1u) << "a fresh fix first";
  EXPECT_GT(geo::LocationManager::shared().pendingRequestCount(), 0u);
  fix();
  EXPECT_NE(lastList().params.find("gender=f"), std::string::npos) << lastList().params;
  ASSERT_NO_FATAL_FAILURE(answerList(listReply({person("20002", "小林", "f", 300)})));
  // The new reply replaces the rows instead of adding to them; the man from the first reply is
  // gone.
  EXPECT_FALSE(driver.isShowing("Dan"));

  // The next opening starts with that filter, checked.
  nav->popToRootViewController(false);
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(open());
  fix();
  EXPECT_NE(lastList().params.find("gender=f"), std::string::npos) << lastList().params;
  // Even an empty list has to be answered, because the menu button stays disabled while a load is
  // running.
  ASSERT_NO_FATAL_FAILURE(answerList(listReply({})));
  sheet = openMenu();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->buttonTitleAtIndex(2), "    只看女生  √");
  ASSERT_TRUE(driver.tapActionSheetButton("取消"));
  driver.settle();
  // The first load, the filtered one and the one after reopening make three; cancelling adds none.
  EXPECT_EQ(sentTo("/recommend/users/nearby").size(), 3u);
}

TEST_F(NearByPeopleViewControllerTest, FailedLoadsKeepTheListAndSayWhy) {
  markUsedBefore();
  ASSERT_NO_FATAL_FAILURE(open());
  fix();
  ASSERT_NO_FATAL_FAILURE(answerList(listReply({person("20002", "小林", "f", 300)})));
  ASSERT_TRUE(listShows("小林"));
  const struct {
    const char* what;
    std::optional<json> reply;
    const char* shown;
  } cases[] = {{"no reply", std::nullopt, "加载失败，请检查网络是否连接正常"},
               // It used to show nothing at all.
               {"an error reply", kErrorReply, "附近服务忙"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts a reload without the menu. It asks for a position again, so each case needs its own
    // fix before there is a request to answer.
    screen->getNearbyPeople();
    fix();
    EXPECT_FALSE(screen->titleNavBarRightBtn->isEnabled());
    ASSERT_NO_FATAL_FAILURE(answerList(c.reply));
    EXPECT_TRUE(driver.isShowing(c.shown));
    EXPECT_TRUE(listShows("小林"));
    EXPECT_TRUE(screen->titleNavBarRightBtn->isEnabled());
    // Moves mock time on so that one case's message is not still showing when the next is checked.
    env_.advance(3);
    driver.settle();
  }

  // No fix for now: the network text; location services off: the privacy text, and no request.
  const size_t sent = sentTo("/recommend/users/nearby").size();
  screen->getNearbyPeople();
  // An unknown error, not a denied one: the two lead to different texts, and this one must point
  // at the network.
  geo::LocationManager::shared().injectFailure(
      base::Error{std::string(geo::kLocationErrorDomain), geo::kLocationErrorUnknown, "no fix", nullptr});
  env_.runUntilIdle();
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Screen::kNetworkText));
  // -180 lies outside the latitude range of -90 to 90, so it cannot be mistaken for a real
  // position, and the earlier good fix is not kept.
  EXPECT_EQ(screen->latitude, Screen::kNoFix);
  nav->popToRootViewController(false);
  driver.settle();
  geo::LocationManager::shared().setLocationServicesEnabled(false);
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(driver.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  // Compared with the count taken before both failures, so neither of them may have sent a
  // request.
  EXPECT_EQ(sentTo("/recommend/users/nearby").size(), sent);

  // A reply after the screen left changes nothing.
  geo::LocationManager::shared().setLocationServicesEnabled(true);
  screen->getNearbyPeople();
  fix();
  // `screen` still holds the popped list, so the lock succeeds and the check runs. This opening
  // had loaded nothing, so its array was empty and a late row would show.
  std::weak_ptr<Screen> gone = screen;
  nav->popToRootViewController(false);
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(answerList(listReply({person("20009", "迟到", "m", 1)})));
  if (auto still = gone.lock()) EXPECT_TRUE(still->nearbyAllUserArr.empty());
}

// A device without a position refuses the fix at once, as denied: the list
// points at the location services, not the network, instead of staying
// white; a filter choice asks again and, with a position, lists.
TEST_F(NearByPeopleViewControllerTest, ADeviceWithoutAPositionSaysSoAndAFilterChoiceAsksAgain) {
  // Set before opening, because the list asks for a position as soon as it loads.
  geo::LocationManager::shared().setDevicePosition(std::nullopt);
  markUsedBefore();
  ASSERT_NO_FATAL_FAILURE(open());
  env_.runUntilIdle();
  driver.settle();
  EXPECT_TRUE(driver.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  EXPECT_FALSE(driver.isShowing(Screen::kNetworkText));
  EXPECT_TRUE(sentTo("/recommend/users/nearby").empty());
  // This device has no system settings: the text says what can be done instead.
  EXPECT_EQ(utils::KRUIUtils::documentOfLocationDenied().find("[设置]"), std::string::npos);
  EXPECT_NE(utils::KRUIUtils::documentOfLocationDenied().find("--location"), std::string::npos);
  EXPECT_EQ(std::string(Screen::kNetworkText).find("[设置]"), std::string::npos);
  uitest::keepScreenshot(driver, "nearby-people-no-position");

  geo::LocationManager::shared().setDevicePosition(geo::Coordinate{39.915, 116.404});
  ASSERT_TRUE(openMenu());
  ASSERT_TRUE(driver.tapActionSheetButton("只看女生"));
  // No fix is injected here: the device position set above answers the new request by itself once
  // the environment runs.
  env_.runUntilIdle();
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(answerList(listReply({person("20002", "小林", "f", 300)})));
  EXPECT_TRUE(listShows("小林"));
  // A list that loads must also take the earlier location text away.
  EXPECT_FALSE(driver.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
}

TEST_F(NearByPeopleViewControllerTest, ClearingThePositionAsksTwiceAndLeavesOnlyWhenTheServiceDidIt) {
  markUsedBefore();
  ASSERT_NO_FATAL_FAILURE(open());
  fix();
  ASSERT_NO_FATAL_FAILURE(answerList(listReply({person("20002", "小林", "f", 300)})));
  // Loading the list already recorded `true`; clearing it leaves only what the deletion itself
  // reports.
  footprints->told.clear();
  const struct {
    const char* what;
    std::optional<json> reply;
    const char* shown;
  } failures[] = {{"no reply", std::nullopt, "请检查网络连接是否正常"},
                  {"not cleared", json{{"apistatus", 1}, {"result", false}}, "清除位置失败，请重试"},
                  {"an error reply", kErrorReply, "附近服务忙"}};
  // Goes through the menu and then the confirming sheet. Its ASSERTs leave only the lambda, so
  // each call is wrapped to stop the test as well.
  auto clear = [&] {
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(driver.tapActionSheetButton("清除位置并退出"));
    driver.settle();
    ASSERT_TRUE(driver.isShowing(Screen::kDeleteTitle));
    ASSERT_TRUE(driver.tapActionSheetButton(Screen::kDeleteButton));
    driver.settle();
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(clear());
    auto sent = sentTo("/recommend/users/nearby/delete");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method, "POST");
    ASSERT_NO_FATAL_FAILURE(answer(sent.back().tag, f.reply));
    driver.settle();
    EXPECT_TRUE(driver.isShowing(f.shown));
    EXPECT_TRUE(listShows("小林"));
    // The opener must not hear `false` while the service may still hold the position.
    EXPECT_TRUE(footprints->told.empty());
    env_.advance(3);
    driver.settle();
  }
  ASSERT_NO_FATAL_FAILURE(clear());
  ASSERT_NO_FATAL_FAILURE(
      answer(sentTo("/recommend/users/nearby/delete").back().tag, json{{"apistatus", 1}, {"result", true}}));
  driver.settle();
  // The rows are gone and the opener is told before the alert is confirmed; the return to the root
  // is checked after OK.
  EXPECT_FALSE(listShows("小林"));
  EXPECT_EQ(footprints->told, std::vector<bool>{false});
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"提示"});
  ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
  driver.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace near_by_people_view_controller_test
}  // namespace parlix
