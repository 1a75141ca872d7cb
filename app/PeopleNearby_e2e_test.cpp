// People nearby across three users on the local service, one device after
// the other, each opening the list from the add-friends screen at a fix of
// its own: B and C are seen by A, nearest first; A's women's filter leaves
// B; A clears the position, and B, opening the list again, no longer sees A.
// B greets A from A's profile, opened from the list, with the greeting alert;
// A's list counts the greeting in its header.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include <httplib.h>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/KRRadarScanView.h"
#include "contacts/AddContactsEntryViewController.h"
#include "contacts/KRContactsSetup.h"
#include "Engine/Model/KRConversationInfo.h"
#include "data/KRMsgManager.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/people/NearByPeopleViewController.h"
#include "nearby/people/NearByUserCell.h"
#include "platform/geo/LocationManager.h"
#include "profile/KRProfileSetup.h"
#include "profile/PersonalProfileViewController.h"
#include "Utils/Views/KRProfileGreetView.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "app/test/PersonJourneyTest.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace people_nearby_e2e_test {

using Screen = NearByPeopleViewController;

// Plays three users in turn on one device and checks what they find in the list of people nearby
// and among their greetings. A visit runs signInAs, openNearby, the checks, close and signOut;
// openNearby walks the screens and hands over to loadAt, which feeds in the fix and reads the
// names. What one visit leaves at the service, a position or a greeting, is what a later one sees,
// so the order of visits is part of the test. greet adds a greeting without the screens, while
// greetingsFrom and unreadGreetings read the signed-in user's messages.
struct Person {
  const char* account;
  const char* uid;
  const char* name;
  const char* gender;
  geo::Coordinate fix;  // WGS-84, as the device's location manager gives it
};
// A few streets apart in Beijing: B about 110 m from A, C about 550 m.
const Person kA{"13900000071", "30071", "阿明", "m", {39.9150, 116.4040}};
// The longitudes are equal, so latitude alone sets the distances: a degree is about 111 km, and
// 0.001 makes some 111 m. The expected order of names rests on these numbers.
const Person kB{"13900000072", "30072", "小林", "f", {39.9160, 116.4040}};
const Person kC{"13900000073", "30073", "大川", "m", {39.9200, 116.4040}};

class PeopleNearbyEndToEndTest : public test::PersonJourneyTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startJourney());
    // The password here must match the one signInAs passes, and the gender is what the women's
    // filter goes by: of the three only B is "f".
    for (const Person* p : {&kA, &kB, &kC})
      putPerson(p->account, "pass", p->uid, {{"name", p->name}, {"gender", p->gender}, {"avatar", std::string("av") + p->uid}});
    installContactsScreens();
    installNearbyScreens();
    installProfileScreens();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    ui::Screen::mainScreen().setSize({320, 568});
  }
  // The screens close while their user is still signed in, and the journey ends last. The
  // factories, the view maker and the network status are static and would outlive the fixture, so
  // they are put back here for the next test.
  void TearDown() override {
    close();
    signOut();
    KRScreenFactories::resetForTesting();
    KRRadarScanView::setNearbyUserViewMaker(nullptr);
    net::Reachability::setTestStatus(std::nullopt);
    endJourney();
  }

  // Hides the base class's method of the same name, so the call has to be qualified; unqualified,
  // the three arguments would not fit and it would not compile.
  void signInAs(const Person& p) { PersonJourneyTest::signInAs(p.account, "pass", p.uid); }
  // As a person does: the add-friends screen, its "附近的人" row, the
  // one-time explanation, then the device's fix; the names listed.
  std::vector<std::string> openNearby(const Person& p) {
    auto entry = KRScreenFactories::make(KRScreenFactories::kAddContactsEntry);
    nav = KRNavigationController::make(entry);
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
    auto entryScreen = std::dynamic_pointer_cast<AddContactsEntryViewController>(entry);
    // A step that fails returns its reason as the only entry of the list, so a comparison with the
    // expected names prints where the walk stopped.
    if (!entryScreen) return {"no add-friends screen"};
    entryScreen->tableview->scrollToRowAtIndexPath({4, 1}, ui::TableViewScrollPosition::Bottom, false);
    driver.settle();
    if (!driver.tap("附近的人")) return {"no row"};
    driver.settle();
    screen = std::dynamic_pointer_cast<Screen>(nav->topViewController());
    if (!screen) return {"no list"};
    // The profile is complete: one alert, the first time only.
    if (!ui::AlertView::visibleAlerts().empty()) driver.tapAlertButton(Screen::kOk);
    driver.settle();
    return loadAt(p.fix);
  }
  std::vector<std::string> loadAt(const geo::Coordinate& fix) {
    // Requests add up over the whole test, so a new one is recognised by the count rising above
    // this value, not by the count itself.
    const size_t before = requests("/recommend/users/nearby");
    if (!waitTicking([] { return geo::LocationManager::shared().pendingRequestCount() > 0; })) return {"no fix asked"};
    geo::LocationManager::shared().injectFix(fix);
    // The request's arrival does not yet mean the list has its answer; the progress HUD still
    // stands until then. Both conditions are needed before the names are read.
    if (!waitTicking([&] { return requests("/recommend/users/nearby") > before && !screen->progressHud; }))
      return {"no answer"};
    driver.settle();
    std::vector<std::string> names;
    for (const auto& u : screen->nearbyAllUserArr) names.push_back(u->nickName().value_or(""));
    return names;
  }
  // Lets go of the screens in the middle of a test as well as at its end. A second call does no
  // harm, since the window is checked for null and resetting an empty pointer does nothing. The
  // idle run at the end lets work still queued finish before the user signs out.
  void close() {
    screen.reset();
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    env_.runUntilIdle();
  }
  size_t requests(const std::string& path) { return host_->api().requests(path).size(); }
  // `from` follows `to` from people nearby with a greeting, as its profile page sends it.
  bool greet(const Person& from, const Person& to, const std::string& text) {
    // Opens a session for the sender straight in the store, so the sender need not be signed in on
    // the device: C can greet while A's list is open. No reply within the limits counts as
    // failure, as does a status other than 200.
    const std::string token = host_->store().openSession(from.uid).token;
    httplib::Client client("127.0.0.1", host_->apiPort());
    client.set_read_timeout(10, 0);
    httplib::Params params{{"uid", to.uid},    {"msg", text},          {"need_user", "true"},
                           {"source", "1"},    {"force_verify", "1"},  {"source_type", "near_user"}};
    auto reply = client.Post("/graph/following/add", {{"Authorization", "MAuth " + token}}, params);
    return reply && reply->status == 200;
  }
  // A stored greeting of `from` that says `text`.
  bool greetingsFrom(const Person& from, const std::string& text) {
    // Greetings from different people share the one conversation kGreetingsPeer, so the sender is
    // told by ext1. The text is matched as a part of the body, which means an empty text would
    // match whatever that sender wrote.
    for (const auto& m : manager_->msgDataBase()->getMessages(std::string(Screen::kGreetingsPeer), INT64_MAX,
                                                               INT64_MAX, 100, false))
      if (m->ext1 == from.uid && m->msgBody().value_or("").find(text) != std::string::npos) return true;
    return false;
  }
  // With no greetings conversation the count is 0, so a test can poll this before the first
  // greeting arrives.
  int unreadGreetings() {
    auto greetings = manager_->getConversationByUserId(std::string(Screen::kGreetingsPeer));
    return greetings ? greetings->unreadedNum : 0;
  }

  // Built on env_, which exists by now because base class members are constructed before these.
  uitest::UIDriver driver{env_};
  std::shared_ptr<Screen> screen;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

TEST_F(PeopleNearbyEndToEndTest, ASeesBAndCFiltersWomenClearsThePositionAndBNoLongerSeesA) {
  // The visits serve only to leave B's and C's positions at the service; the lists they see are
  // not compared.
  for (const Person* p : {&kB, &kC}) {
    SCOPED_TRACE(p->name);
    ASSERT_NO_FATAL_FAILURE(signInAs(*p));
    openNearby(*p);
    close();
    signOut();
  }

  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  EXPECT_EQ(openNearby(kA), (std::vector<std::string>{"小林", "大川"}));
  uitest::keepScreenshot(driver, "people-nearby-e2e-a");
  ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
  driver.settle();
  ASSERT_TRUE(driver.tapActionSheetButton("只看女生"));
  driver.settle();
  // Choosing the filter makes the open screen ask for a position again, so a second loadAt is
  // enough and the list need not be reopened. C, an "m", drops out.
  EXPECT_EQ(loadAt(kA.fix), std::vector<std::string>{"小林"});
  ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
  driver.settle();
  ASSERT_TRUE(driver.tapActionSheetButton("清除位置并退出"));
  driver.settle();
  // The first sheet only offers the clearing; this second one confirms it, and the alert that
  // follows has to be answered before the add-friends screen is back on top.
  ASSERT_TRUE(driver.tapActionSheetButton(Screen::kDeleteButton));
  ASSERT_TRUE(waitTicking([] { return !ui::AlertView::visibleAlerts().empty(); }));
  ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
  driver.settle();
  EXPECT_EQ(nav->topViewController()->className(), "AddContactsEntryViewController");
  close();
  signOut();

  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  // C's position from the first round still stands, 0.004 degrees from B, so the list is not empty
  // and A's absence shows on its own.
  EXPECT_EQ(openNearby(kB), std::vector<std::string>{"大川"}) << "A cleared the position";
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(PeopleNearbyEndToEndTest, BGreetsAFromTheListAndAsHeaderCountsIt) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  openNearby(kA);
  close();
  signOut();

  // B finds A nearby, opens A's profile and greets with the greeting alert.
  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  // C has not opened the list in this test, so A is the only one to be found.
  ASSERT_EQ(openNearby(kB), std::vector<std::string>{"阿明"});
  auto row = std::dynamic_pointer_cast<NearByUserCell>(screen->tableview->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver.tap(row->bgbtn));
  driver.settle();
  auto profile = std::dynamic_pointer_cast<PersonalProfileViewController>(nav->topViewController());
  ASSERT_TRUE(profile) << nav->topViewController()->className();
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(PersonalProfileViewController::kGreetTitle); }));
  ASSERT_TRUE(driver.tap(PersonalProfileViewController::kGreetTitle));
  driver.settle();
  ASSERT_TRUE(profile->hiAlert());
  EXPECT_TRUE(driver.isShowing(PersonalProfileViewController::kGreetDialogTitle));
  ASSERT_TRUE(driver.typeText("你好，我在附近"));
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  ASSERT_TRUE(waitTicking([&] { return requests("/graph/following/add") == 1; }));
  const auto sent = host_->api().requests("/graph/following/add").back();
  // Query items go in first and insert keeps an existing key, so where a name occurs in both
  // places the query's value is the one compared.
  std::map<std::string, std::string> fields(sent.queryItems.begin(), sent.queryItems.end());
  for (const auto& item : sent.formFields) fields.insert(item);
  EXPECT_EQ(fields["msg"], "你好，我在附近");
  EXPECT_EQ(fields["source_type"], "near_user");
  EXPECT_EQ(fields["force_verify"], "1");
  EXPECT_EQ(fields["source"], "1");
  close();
  signOut();

  // A's list counts the greeting, and one more arriving while it is open.
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  // Waits for the greeting to reach the device before the list opens, so that the header has
  // something to count from the start.
  ASSERT_TRUE(waitTicking([&] { return unreadGreetings() == 1; }));
  openNearby(kA);
  EXPECT_TRUE(driver.isShowing("1 条新消息"));
  ASSERT_TRUE(greet(kC, kA, "hi"));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("2 条新消息"); }));
  uitest::keepScreenshot(driver, "people-nearby-e2e-greeted");
  ASSERT_TRUE(driver.tap("2 条新消息"));
  driver.settle();
  EXPECT_EQ(nav->topViewController()->className(), "KRSysNotifyVc");
}

TEST_F(PeopleNearbyEndToEndTest, AAnswersFromTheGreetingsPanelOfBsProfileAndBReceivesIt) {
  ASSERT_TRUE(greet(kB, kA, "周六一起跑步吗"));
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  ASSERT_TRUE(waitTicking([&] { return unreadGreetings() == 1 && greetingsFrom(kB, "周六一起跑步吗"); }));

  // B's profile, as the greetings open it: the panel shows B's greeting.
  KRScreenFactories::ProfileArgs args;
  args.uid = kB.uid;
  args.msgFromID = std::string(Screen::kGreetingsPeer);
  auto page = std::dynamic_pointer_cast<PersonalProfileViewController>(
      KRScreenFactories::make(KRScreenFactories::kProfile, args));
  ASSERT_TRUE(page);
  nav = KRNavigationController::make(page);
  window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  // The panel may not exist when the page appears, so its pointer is tested along with its text;
  // the lines below dereference it.
  ASSERT_TRUE(waitTicking([&] { return page->greetView && driver.isShowing("小林:   周六一起跑步吗"); }));
  EXPECT_GE(page->profileOptionalView->frame().minY(), page->greetView->frame().maxY()) << "the rows stand below the panel";
  ASSERT_TRUE(driver.tap(page->greetView->replyButton));
  driver.settle();
  ASSERT_TRUE(driver.typeText("好呀，七点见"));
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  ASSERT_TRUE(waitTicking([&] { return requests("/graph/following/add_reply") == 1; }));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("我:   好呀，七点见"); })) << "the reply stands in the panel";
  uitest::keepScreenshot(driver, "people-nearby-e2e-replied");
  close();
  signOut();

  // B has A's reply among the greetings.
  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  ASSERT_TRUE(waitTicking([&] { return greetingsFrom(kA, "好呀，七点见"); }));
}

}  // namespace people_nearby_e2e_test
}  // namespace parlix
