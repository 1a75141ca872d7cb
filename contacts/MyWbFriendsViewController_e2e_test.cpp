// The Weibo friends screen and the Weibo invitation screen against the local
// service and its loopback Weibo host: the friends with an account come
// first, those without arrive from Weibo 50 at a time, one page after the
// other, the followed accounts last; "添加" follows or invites into a group,
// "邀请" invites on Weibo; the invitation screen invites the ticked friends
// in one request.

#include "contacts/MyWbFriendsViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Contacts/AddContactsMixedCell.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "contacts/InviteWbFriendsViewController.h"
#include "contacts/KRContactsSetup.h"
#include "contacts/test/ContactsServiceTest.h"
#include "Utils/Shell/KRWeiboAuthManager.h"
#include "platform/social/WeiboSDK.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/InviteRoutes.h"
#include "testing/LocalHosts.h"

namespace parlix::test {
namespace my_wb_friends_view_controller_e2e_test {

// Together with the page size of fifty this gives two full batch lookups and a partial third: 50 +
// 50 + 20. Row numbers and list sizes below are computed from it.
constexpr int kStrangers = 120;
// SetUp hands this same string to the service as granted, to the bound account and to the engine,
// and the three have to agree.
constexpr const char* kToken = "wb-token-me";

// Fixture with a signed-in user bound to Weibo and a service whose Weibo friends are four account
// holders followed by the strangers. A test calls open() and answers the matching question itself,
// or calls openAndSwitchOn(), which also waits until the friends are loaded. Afterwards it
// compares the rows on the screen with what the service has stored.
class MyWbFriendsTest : public ContactsServiceTest {
 protected:
  void SetUp() override {
    ContactsServiceTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so this stops the lines
    // below from using a host or engine that may not be there.
    if (HasFatalFailure()) return;
    // Has to come before a screen is opened, so that Weibo calls go to the loopback host.
    DeploymentSettings::overrideForTests({{"weibo", {{"apiBaseUrl", host_->apiBaseUrl()}}}});
    // The binding exists on both sides: the service knows the token and the bound user, and the
    // engine carries the same token and uid. The last test undoes both halves to get an unbound
    // user.
    service::WeiboUsers::grantToken(host_->store(), kToken, "wbme");
    service::WeiboUsers::bind(host_->store(), kMe, "wbme", kToken, "");
    engine_->setWbToken(std::string(kToken));
    engine_->userInfo()->wbUid = "wbme";
    installContactsScreens();
    // A plain controller at the bottom of the stack gives the pushed screen something to go back
    // to, which the test of the failing pages relies on.
    showInNavigation(std::make_shared<ui::ViewController>());
  }
  // Alerts go first because dismissing them still needs the driver, which belongs to the running
  // environment that the base then takes down.
  void TearDown() override {
    dismissAlerts();
    ContactsServiceTest::TearDown();
  }

  // Weibo friends: 王五 (an account nobody follows), 李四 (followed), 安妮 (an
  // account in the group), then 120 without an account.
  void addToWorld(nlohmann::json& world) override {
    // 20005 and 20007 are expected to be in the base world already; the loop below links accounts
    // but creates none.
    world["accounts"].push_back(account("13800000008", "20008", "安妮"));
    world["accounts"].push_back(account("13800000009", "20009", "Zoe"));
    // The Weibo uid is derived from the account's uid, for example "20007" becomes "wb20007". It
    // has to equal the uid in the friends list below, or the friend would count as one without an
    // account.
    for (auto& a : world["accounts"]) {
      const std::string uid = a["uid"];
      if (uid == "20007" || uid == "20005" || uid == "20008" || uid == "20009") a["userInfo"]["wb_uid"] = "wb" + uid;
    }
    // The order here differs on purpose from the order expected on the screen, so the sorting is
    // really tested. Zoe has an account but is neither followed nor in the group.
    nlohmann::json friends = {{{"wb_uid", "wb20007"}, {"name", "王五"}},
                              {{"wb_uid", "wb20005"}, {"name", "李四"}},
                              {{"wb_uid", "wb20008"}, {"name", "安妮"}},
                              {{"wb_uid", "wb20009"}, {"name", "Zoe"}}};
    // The names run from 微友1000 to 微友1119. The fixed four digits let the searches below expect
    // exact counts, since a three-digit prefix covers ten names.
    for (int i = 0; i < kStrangers; ++i)
      friends.push_back({{"wb_uid", "wb" + std::to_string(1000 + i)}, {"name", "微友" + std::to_string(1000 + i)}});
    // "wb-20001": the Weibo user the binding test's token is issued to.
    world["weiboFriends"] = {{{"wb_uid", "wbme"}, {"friends", friends}}, {{"wb_uid", "wb-20001"}, {"friends", friends}}};
    // The member matches the one open() gives the screen in group mode, so service and screen
    // agree on who is already in.
    world["groups"] = nlohmann::json::array(
        {{{"gid", "777"}, {"owner", kMe}, {"members", {"20008"}}, {"info", {{"name", "书友会"}}}}});
  }

  // Makes the screen through the factory and pushes it. ASSERT macros leave only this helper, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void open(bool groupMode = false) {
    screen = std::dynamic_pointer_cast<MyWbFriendsViewController>(
        KRScreenFactories::make(KRScreenFactories::kMyWbFriends));
    ASSERT_TRUE(screen) << "the real screen is registered for its kind";
    // The group and its members are set before the push, so that they are in place when the screen
    // loads its view and builds its list.
    if (groupMode) {
      screen->groupInfo = std::make_shared<KRGroupInfo>();
      screen->groupInfo->setGroupId("777");
      screen->groupInfo->setName("书友会");
      auto member = std::make_shared<KRUserInfo>();
      member->uid = "20008";
      screen->groupMembers = {member};
    }
    nav->pushViewController(screen, false);
    driver.settle();
  }
  // Only for a user who has not switched matching on yet: it expects the question to be the one
  // alert showing. It returns after the last page, so tests that look at the loading state use
  // open() instead.
  void openAndSwitchOn(bool groupMode = false) {
    ASSERT_NO_FATAL_FAILURE(open(groupMode));
    ASSERT_EQ(alertMessages(), std::vector<std::string>{std::string(MyWbFriendsViewController::kMatchOffQuestion)});
    ASSERT_TRUE(driver.tapAlertButton("开启"));
    // finishWbContacts marks the end of the whole load, not of the first page, so the row counts
    // are final afterwards.
    ASSERT_TRUE(waitFor([&] { return screen->finishWbContacts; }));
    driver.settle();
  }

  // Also used between the cases of a loop, so that an alert left by one case is not taken for the
  // next one's.
  void dismissAlerts() {
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    driver.settle();
  }

  // Name line and button title of a shown row.
  std::pair<std::string, std::string> row(int i) {
    // Asks the data source directly, so rows far outside the visible part, such as row 123, can be
    // read without scrolling. A hidden button, which is how a row under way looks, is reported as
    // "…".
    auto cell = std::dynamic_pointer_cast<AddContactsMixedCell>(
        screen->tableViewCellForRowAtIndexPath(*screen->tableView, ui::IndexPath{0, i}));
    return {cell->nameLabel->text(), cell->actionBtn->isHidden() ? "…" : cell->actionBtn->currentTitle()};
  }
  // A tap needs the cell that is really in the table, unlike row(), so the row is scrolled into
  // view first. Gives null when the table has no such cell; the list stays scrolled afterwards.
  std::shared_ptr<ui::Button> buttonOfRow(int i) {
    screen->tableView->scrollToRowAtIndexPath({0, i}, ui::TableViewScrollPosition::Top, false);
    driver.settle();
    auto cell = std::dynamic_pointer_cast<AddContactsMixedCell>(screen->tableView->cellForRowAtIndexPath({0, i}));
    return cell ? cell->actionBtn : nullptr;
  }
  // How many Weibo uids each batch lookup asked for, in order.
  std::vector<size_t> pageSizes() const {
    std::vector<size_t> out;
    for (const auto& r : host_->api().requests("/2/users/show_batch.json"))
    {
      const std::string uids = r.param("uids").value_or("");
      // The uids are separated by commas, so "a,b,c" has two commas and counts as three. An empty
      // parameter is handled apart, since the same sum would make it one.
      out.push_back(uids.empty() ? 0 : size_t(std::count(uids.begin(), uids.end(), ',')) + 1);
    }
    return out;
  }

  // Set by open(), or taken from the navigation stack by the test that reaches the screen through
  // the entry screen.
  std::shared_ptr<MyWbFriendsViewController> screen;
};

// Walks the normal mode from loading over following and inviting to searching. The parts build on
// each other: later row numbers hold only because following and inviting move no row.
TEST_F(MyWbFriendsTest, TheStrangersArriveInPagesOfFiftyAndTheFollowedComeLast) {
  ASSERT_NO_FATAL_FAILURE(openAndSwitchOn());
  EXPECT_TRUE(driver.isShowing("我的微博好友"));
  // The sizes add up to 120, so the four friends with an account are not looked up on Weibo.
  EXPECT_EQ(pageSizes(), (std::vector<size_t>{50, 50, 20}));
  EXPECT_FALSE(screen->hud) << "the spinner went with the first page";
  ASSERT_EQ(screen->mixedContacts.size(), size_t(4 + kStrangers));
  // Accounts to add by pinyin, the strangers in reply order, the followed last.
  EXPECT_EQ(row(0), (std::pair<std::string, std::string>{"安妮", "添加"}));
  // The 124 rows are laid out as 0 to 2 for accounts to add, 3 to 122 for strangers and 123 for
  // the followed 李四, hence 2 + kStrangers and 3 + kStrangers below.
  EXPECT_EQ(row(1), (std::pair<std::string, std::string>{"王五", "添加"}));
  EXPECT_EQ(row(2), (std::pair<std::string, std::string>{"Zoe", "添加"}));
  EXPECT_EQ(row(3), (std::pair<std::string, std::string>{"微友1000", "邀请"}));
  EXPECT_EQ(row(2 + kStrangers), (std::pair<std::string, std::string>{"微友1119", "邀请"}));
  EXPECT_EQ(row(3 + kStrangers), (std::pair<std::string, std::string>{"李四", "已添加"}));
  // Answering the question must also reach the service, so its stored setting is read here and not
  // the state of the screen.
  EXPECT_TRUE(waitFor([&] { return host_->store().user(kMe)->value("allow_weibo_friend_match", false); }));
  EXPECT_TRUE(screen->tableView->sectionIndexTitles().empty()) << "an index only when inviting into a group";
  screen->tableView->setContentOffset({0, -screen->tableView->contentInset().top});
  driver.settle();
  screenshot("my_wb_friends");

  // "添加" follows through the service; the account keeps its place.
  ASSERT_TRUE(driver.tap(buttonOfRow(1)));
  // The service stores the follow before the screen has handled the reply. Waiting for
  // tagAndInfoDic to empty as well makes sure the button title is final.
  ASSERT_TRUE(waitFor([&] { return host_->store().isFollowing(kMe, "20007") && screen->tagAndInfoDic.empty(); }));
  driver.settle();
  // 王五 is followed now but stays at row 1 and does not join 李四 at the end.
  EXPECT_EQ(row(1), (std::pair<std::string, std::string>{"王五", "已添加"}));
  EXPECT_EQ(row(3 + kStrangers).first, "李四");
  EXPECT_EQ(screen->mixedContacts.size(), size_t(4 + kStrangers)) << "every page stays after the rebuild";
  EXPECT_TRUE(contacts_->getContactByUserId("20007"));

  // "邀请" asks the service to invite on Weibo.
  // The service holds its answer while the row is looked at.
  auto& api = host_->api();
  // Counted before the tap, so the wait below sees this very request arrive while its answer is
  // held back.
  const size_t invitations = api.requestCount("/invite/friend/by_weibo");
  api.stall("POST", "/invite/friend/by_weibo");
  ASSERT_TRUE(driver.tap(buttonOfRow(3)));
  ASSERT_TRUE(waitFor([&] { return api.requestCount("/invite/friend/by_weibo") == invitations + 1; }));
  EXPECT_EQ(row(3).second, "…") << "the row spins while the invitation is under way";
  // The row must be read before this line; once the answer is out, the spinner may be gone at any
  // moment.
  api.release();
  ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty(); }));
  driver.settle();
  EXPECT_EQ(row(3), (std::pair<std::string, std::string>{"微友1000", "已邀请"}));
  const auto sent = service::invitationsSentBy(host_->store(), kMe);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, "weibo");
  // Row 3 is the first stranger, 微友1000, whose Weibo uid is "wb1000".
  EXPECT_EQ(sent[0].target, "wb1000");
  EXPECT_EQ(sent[0].msg, utils::KRUIUtils::documentOfInviteMsg(1));
  EXPECT_TRUE(alertMessages().empty());

  // The search finds across the kinds, by name and pinyin.
  screen->tableView->setContentOffset({0, -screen->tableView->contentInset().top});
  driver.settle();
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(screen->search->searchBar)));
  // Capital letters must match the pinyin too, and just one of the 124 names may fit.
  screen->search->searchBar2->setText("WANG");
  driver.settle();
  ASSERT_EQ(screen->searchedFenroContacts.size(), 1u);
  screen->search->searchBar2->setText("微友111");
  // The prefix fits 微友1110 to 微友1119, which makes ten.
  EXPECT_EQ(screen->searchedFenroContacts.size(), 10u);
  screenshot("my_wb_friends_search");
}

// Looks at the loading state and the search layout, so it opens the screen without waiting and
// holds the first Weibo request.
TEST_F(MyWbFriendsTest, TheSpinnerLeavesTheTopOfTheListUncoveredAndTheResultsClearTheStatusBar) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Stalled before the question is answered, as the load begins with that tap and could otherwise
  // finish before the spinner is checked.
  host_->api().stall("GET", "/graph/wb_friends/ids");  // held until the spinner has been seen
  ASSERT_TRUE(driver.tapAlertButton("开启"));
  ASSERT_TRUE(screen->hud && screen->hud->isShowing()) << "loading until the first Weibo page";
  const ui::Rect bounds = screen->view()->bounds();
  // The spinner starts 47 points down and is shorter by the same amount, so it still ends at the
  // bottom edge.
  EXPECT_EQ(screen->hud->frame(), ui::Rect(0, 47, bounds.width(), bounds.height() - 47));
  EXPECT_EQ(screen->hud->superview(), screen->view());
  screenshot("my_wb_friends_loading");
  // Kept in a local because the screen drops its own pointer once loading is done, while the check
  // below needs the view itself.
  auto hud = screen->hud;
  host_->api().release();
  ASSERT_TRUE(waitFor([&] { return screen->finishWbContacts; }));
  driver.settle();
  EXPECT_FALSE(hud->superview()) << "removed once hidden";

  auto results = screen->search->searchTableView;
  EXPECT_EQ(results->contentInset(), (ui::EdgeInsets{20, 0, 0, 0}));
  EXPECT_EQ(results->scrollIndicatorInsets(), (ui::EdgeInsets{20, 0, 0, 0}));
  screen->tableView->setContentOffset({0, -screen->tableView->contentInset().top});
  driver.settle();
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(screen->search->searchBar)));
  screen->search->searchBar2->setText("微友100");
  driver.settle();
  ASSERT_EQ(screen->searchedFenroContacts.size(), 10u);
  auto first = results->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(first);
  // Row position minus scroll offset is the place on the screen: a row at 0 with the offset at -20
  // shows at 20.
  EXPECT_EQ(first->frame().y() - results->contentOffset().y, 20)
      << "the first result starts below the inset";
}

// With a group set, the same taps must create group invitations in place of follows, and the list
// leaves out people who need no invitation.
TEST_F(MyWbFriendsTest, GroupInviteModeLeavesOutFollowingsAndMembersAndInvitesIntoTheGroup) {
  ASSERT_NO_FATAL_FAILURE(openAndSwitchOn(true));
  EXPECT_TRUE(driver.isShowing(MyWbFriendsViewController::kGroupHeadTitle));
  // Neither 李四 (followed) nor 安妮 (a member); no followed accounts last.
  ASSERT_EQ(screen->mixedContacts.size(), size_t(2 + kStrangers));
  // The two left are 王五 and Zoe, so the strangers begin at row 2 here and not at row 3.
  EXPECT_EQ(row(0), (std::pair<std::string, std::string>{"王五", "添加"}));
  EXPECT_EQ(row(1), (std::pair<std::string, std::string>{"Zoe", "添加"}));
  EXPECT_EQ(row(2), (std::pair<std::string, std::string>{"微友1000", "邀请"}));
  // 王五 gives W and Zoe gives Z. The strangers after them start with W again, which is below Z, and
  // so add no entry.
  EXPECT_EQ(screen->tableView->sectionIndexTitles(), (std::vector<std::string>{"{search}", "W", "Z"}))
      << "the walk counts only letters rising from the top";
  screenshot("my_wb_friends_group");

  ASSERT_TRUE(driver.tap(buttonOfRow(0)));
  ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty(); }));
  driver.settle();
  EXPECT_EQ(row(0), (std::pair<std::string, std::string>{"王五", "已添加"}));
  EXPECT_FALSE(host_->store().isFollowing(kMe, "20007")) << "a group invitation, not a follow";
  // Read straight from the table, because the screen would show the same title after a plain
  // follow.
  const int invited = host_->store().with([](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM group_invitations WHERE gid = '777' AND uid = '20007'").getInt();
  });
  EXPECT_EQ(invited, 1);

  ASSERT_TRUE(driver.tap(buttonOfRow(2)));
  ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty(); }));
  driver.settle();
  EXPECT_EQ(row(2), (std::pair<std::string, std::string>{"微友1000", "已邀请"}));
  const auto sent = service::invitationsSentBy(host_->store(), kMe);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].gid, "777");
  EXPECT_EQ(sent[0].target, "wb1000");
  // The text is built from the friend's name, the user's own name and the group's name, in that
  // order.
  EXPECT_EQ(sent[0].msg, MyWbFriendsViewController::groupInvitationText("微友1000", "我", "书友会"));
}

// Both cases must end in one alert whose button leaves the screen. The cases share one service and
// run in order, so each sets up its own Weibo user.
TEST_F(MyWbFriendsTest, NoFriendsOrARefusedPageIsToldAndLeavesTheScreen) {
  // An empty message means the wording is not fixed by the test; the alert must then still say
  // something.
  const struct {
    const char* what;
    std::function<void()> arrange;
    const char* title;
    std::string message;
  } cases[] = {
      {"no Weibo friends", [&] { ASSERT_TRUE(host_->store().updateUser(kMe, {{"wb_uid", "wb-lonely"}})); },
       "微博好友", std::string(MyWbFriendsViewController::kNoFriendsText)},
      {"Weibo out of reach",
       [&] {
         // Puts back the user that the first case replaced. Without it the second case would run
         // with a user who has no friends and not show the failing connection.
         ASSERT_TRUE(host_->store().updateUser(kMe, {{"wb_uid", "wbme"}}));
         DeploymentSettings::overrideForTests({{"weibo", {{"apiBaseUrl", kClosedLocalUrl}}}});
       },
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    ASSERT_NO_FATAL_FAILURE(open());
    // Asked only until matching was switched on once.
    if (driver.isShowing(MyWbFriendsViewController::kMatchOffQuestion)) ASSERT_TRUE(driver.tapAlertButton("开启"));
    ASSERT_TRUE(waitFor([&] { return !alertMessages().empty(); }));
    // Taking the first alert is right only because the previous round dismissed its alerts.
    auto alert = ui::AlertView::visibleAlerts().at(0);
    EXPECT_EQ(alert->title(), c.title);
    if (!c.message.empty()) EXPECT_EQ(alert->message(), c.message);
    EXPECT_FALSE(alert->message().empty());
    EXPECT_FALSE(screen->hud);
    ASSERT_TRUE(driver.tapAlertButton("确定"));
    driver.settle();
    EXPECT_NE(nav->topViewController(), screen) << "the button leaves the screen";
    dismissAlerts();
  }
}

// A refusal must keep the friends request from being sent at all, not merely hide its result.
TEST_F(MyWbFriendsTest, DecliningToSwitchMatchingOnLeavesTheScreenEmpty) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  // Lets queued work run out first, so that a request still waiting to be sent would be seen by
  // the check below.
  env_.runUntilIdle();
  EXPECT_TRUE(screen->mixedContacts.empty());
  EXPECT_FALSE(screen->hud);
  EXPECT_TRUE(host_->api().requests("/graph/wb_friends/ids").empty());
}

using InviteWbFriendsTest = MyWbFriendsTest;

// Goes the whole way from the entry screen: binding through a scripted Weibo answer, then the
// friends list, then the invitation screen.
TEST_F(InviteWbFriendsTest, AnUnboundUserBindsWeiboThenInvitesThreeOfTheFriendsWithoutAnAccount) {
  // The binding is removed from the service and from the engine, as either one left over could
  // make the user look bound.
  ASSERT_TRUE(host_->store().updateUser(kMe, {{"wb_uid", nullptr}, {"wb_access_token", nullptr}}));
  engine_->userInfo()->wbUid.reset();
  engine_->setWbToken(std::nullopt);
  social::WBAuthorizeResponse answer;
  answer.statusCode = 0;
  answer.userID = "wb-20001";
  answer.accessToken = "wb-access-1";
  // The service must know the token before the app sends it. The world gives "wb-20001" the same
  // friends as "wbme", so the page sizes below stay 50, 50 and 20.
  service::WeiboUsers::grantToken(host_->store(), "wb-access-1", "wb-20001");
  answer.expirationDate = base::Date(2000000000);
  answer.userInfo = {{"refresh_token", "wb-refresh-1"}, {"uid", "wb-20001"}};
  social::WeiboSDK::shared().setScriptedResponse(answer);

  auto entry = KRScreenFactories::make(KRScreenFactories::kAddContactsEntry);
  nav->pushViewController(entry, false);
  driver.settle();
  ASSERT_TRUE(driver.tap("添加微博互粉"));
  ASSERT_EQ(alertMessages(), std::vector<std::string>{"你还没有绑定微博，是否绑定?"});
  ASSERT_TRUE(driver.tapAlertButton("绑定"));
  // The number of requests so far serves as the number of the latest one, so it has to be at least
  // one before the answer's URL is built.
  const size_t request = social::WeiboSDK::shared().authorizeRequests().size();
  ASSERT_GE(request, 1u);
  // Plays the return from Weibo: the scripted answer comes in as a URL and is passed to the
  // manager that handles the sign-in.
  ASSERT_TRUE(social::WeiboSDK::shared().handleOpenURL(social::WeiboSDK::shared().responseURLForRequest(request),
                                                       &KRWeiboAuthManager::shareInstance()));
  ASSERT_TRUE(waitFor([&] { return engine_->userInfo()->wbUid.has_value(); }));
  EXPECT_EQ(host_->store().user(kMe)->value("wb_access_token", ""), "wb-access-1");
  driver.settle();

  // The row now opens the friends at once.
  ASSERT_TRUE(driver.tap("添加微博互粉"));
  driver.settle();
  // This screen was opened by the row and not by open(), so the fixture's pointer is set here for
  // the checks that follow.
  screen = std::dynamic_pointer_cast<MyWbFriendsViewController>(nav->topViewController());
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tapAlertButton("开启"));
  ASSERT_TRUE(waitFor([&] { return screen->finishWbContacts; }));
  driver.settle();
  EXPECT_EQ(pageSizes(), (std::vector<size_t>{50, 50, 20}));
  ASSERT_EQ(screen->wbContacts.size(), size_t(kStrangers));

  ASSERT_TRUE(driver.tap(MyWbFriendsViewController::kHeadRowTitle));
  driver.settle();
  auto presented = std::dynamic_pointer_cast<ui::NavigationController>(presentedOver(screen));
  ASSERT_TRUE(presented);
  auto invite = std::dynamic_pointer_cast<InviteWbFriendsViewController>(presented->topViewController());
  ASSERT_TRUE(invite);
  // Ticked out of list order on purpose. The targets below keep the order of the ticks: 1002,
  // 1000, 1004.
  for (const char* name : {"微友1002", "微友1000", "微友1004"}) ASSERT_TRUE(driver.tap(name)) << name;
  ASSERT_TRUE(driver.tap(invite->inviteBtn));
  ASSERT_TRUE(waitFor([&] { return invite->hud && invite->hud->labelText() == "完成"; }));
  const auto requests = host_->api().requests("/invite/friend/by_weibo");
  ASSERT_EQ(requests.size(), 1u) << "one request for the three";
  std::vector<std::string> targets;
  for (const auto& i : service::invitationsSentBy(host_->store(), kMe)) targets.push_back(i.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"wb1002", "wb1000", "wb1004"}));
}

// Covers the invitation screen itself: the counter on its button, ticks made during a search, the
// single request and how long the check mark stays.
TEST_F(InviteWbFriendsTest, TheHeaderRowInvitesTheTickedFriendsInOneRequest) {
  ASSERT_NO_FATAL_FAILURE(openAndSwitchOn());
  ASSERT_TRUE(driver.tap(MyWbFriendsViewController::kHeadRowTitle));
  driver.settle();
  auto presented = std::dynamic_pointer_cast<ui::NavigationController>(presentedOver(screen));
  ASSERT_TRUE(presented);
  EXPECT_TRUE(presented->isNavigationBarHidden());
  auto invite = std::dynamic_pointer_cast<InviteWbFriendsViewController>(presented->topViewController());
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->wbContacts().size(), size_t(kStrangers)) << "only the friends without an account";
  EXPECT_TRUE(driver.isShowing("邀请微博好友"));
  EXPECT_EQ(invite->inviteBtn->currentTitle(), "邀请(0)");
  EXPECT_FALSE(invite->inviteBtn->isEnabled());

  // Ticked while the list is filtered, then the filter is cleared. The count of three below shows
  // that the tick survives, and 1005 stays first among the targets.
  invite->searchBar->setText("1005");
  ASSERT_TRUE(driver.tap("微友1005"));
  invite->searchBar->setText("");
  for (const char* name : {"微友1001", "微友1000"}) ASSERT_TRUE(driver.tap(name)) << name;
  driver.settle();
  EXPECT_EQ(invite->inviteBtn->currentTitle(), "邀请(3)");
  ASSERT_EQ(invite->selectedItems.size(), 3u);
  screenshot("invite_wb_friends");

  ASSERT_TRUE(driver.tap(invite->inviteBtn));
  // The spinner does not exist until the request starts, hence the null check before its label is
  // read.
  ASSERT_TRUE(waitFor([&] { return invite->hud && invite->hud->labelText() == "完成"; }));
  driver.settle();
  EXPECT_TRUE(alertMessages().empty());
  std::vector<std::string> targets;
  for (const auto& s : service::invitationsSentBy(host_->store(), kMe)) targets.push_back(s.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"wb1005", "wb1001", "wb1000"}));
  EXPECT_EQ(host_->api().requests("/invite/friend/by_weibo").size(), 1u) << "one request for all three";
  EXPECT_EQ(presentedOver(screen), presented) << "the screen stays open with its ticks";
  EXPECT_EQ(invite->inviteBtn->currentTitle(), "邀请(3)");
  screenshot("invite_wb_friends_done");
  // The two steps sit on either side of one second: 0.9 is still short of it, and 0.9 + 0.2 = 1.1
  // is past it.
  env_.advance(0.9);
  EXPECT_TRUE(invite->hud->isShowing());
  env_.advance(0.2);
  EXPECT_FALSE(invite->hud->isShowing()) << "the check mark goes after a second";
  driver.settle();
  ASSERT_TRUE(driver.tap("取消"));
  driver.settle();
  EXPECT_FALSE(presentedOver(screen));
}

}  // namespace my_wb_friends_view_controller_e2e_test
}  // namespace parlix::test
