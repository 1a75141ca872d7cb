// The host's applicant list as he uses it, against recorded requests in mock
// time: the stored first page then the live one (and a stored one coming
// late), paging by cursor, the empty tip, waiting and agreed rows, agreeing
// with its outcomes, and a row opening the applicant's profile. PNGs: the
// list with a waiting and an agreed row, and the empty list.

#include "meals/RubMealManageViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "data/test/SignedInDataTest.h"
#include "meals/KRMealsSetup.h"
#include "meals/RubMealManageViewCell.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace rub_meal_manage_view_controller_test {

using nlohmann::json;
using Screen = RubMealManageViewController;
using Cell = RubMealManageViewCell;

// Request paths the fixture looks up in the recorded traffic: the applicant list and the agree
// call.
constexpr const char* kList = "/cengfan/joinusers";
constexpr const char* kAgree = "/cengfan/agree";
constexpr const char* kFeedId = "7001";

// Builds one applicant row as the service sends it, still waiting (enrolltype 1). The minutes of
// jointime are the last two characters of uid, so "30002" gives "12-16 18:02"; a uid shorter than
// two characters would make substr throw. The row's own id is "a30002", different from the user's
// id, so sending the wrong one of the two would show in the agree request.
json waiting(const std::string& uid, const std::string& name, const std::string& msg) {
  return {{"id", "a" + uid},
          {"user", {{"id", uid}, {"nickname", name}}},
          {"enrolltype", 1},
          {"msg", msg},
          {"jointime", "12-16 18:" + uid.substr(uid.size() - 2)}};
}
// Starts from a waiting row, so it keeps that row's shape and time and carries the fixed message
// "我来". Type 2 and a telephone are what make it an agreed one.
json agreed(const std::string& uid, const std::string& name, const std::string& phone) {
  json row = waiting(uid, name, "我来");
  row["enrolltype"] = 2;
  row["telephone"] = phone;
  return row;
}
// A successful list reply. The tests pass a positive `next` where another page can be asked for,
// and 0 or -1 where none can.
json page(const std::vector<json>& users, int64_t next) {
  return {{"apistatus", 1}, {"result", {{"users", users}, {"nextCursor", next}}}};
}
// One refusal serves both the list and the agree call. Its text is unusual enough that finding it
// on screen, or not, tells whether the error was shown.
const json kError = {{"apistatus", 0}, {"result", {{"error_code", "20439"}, {"error_zh_CN", "只有发起人可以同意报名"}}}};

class RubMealManageTest : public test::SignedInDataTest {
 protected:
  // The screen factories are installed before any test calls open(), which builds the screen
  // through them. Reachability is pinned to Wi-Fi so that results don't depend on the machine's
  // network.
  void SetUp() override {
    SignedInDataTest::SetUp();
    uitest::UIDriver::resetUIState();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    installMealsScreens();
    setUserRecord({{"nickname", "老板娘"}, {"gender", "f"}});
    ui::Screen::mainScreen().setSize({320, 568});
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    feed = std::make_shared<KRFeedInfo>();
    feed->feedId = kFeedId;
    feed->fflag = KRFeedInfo::kFlagRubMeal;
    // The invitation's details travel as a JSON string inside the feed's text; the topic in it is
    // the title the screen and its rows are expected to show.
    feed->text = json{{"topic", "周五火锅"}, {"expense", 1}, {"goal", 2}}.dump();
  }
  // The screen, window and navigation controller go before the base class tears down. Factories,
  // reachability and alerts are process-wide, so they are put back here or they would leak into
  // the next test.
  void TearDown() override {
    screen.reset();
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    KRScreenFactories::resetForTesting();
    net::Reachability::setTestStatus(std::nullopt);
    ui::AlertView::removeAllSilently();
    uitest::UIDriver::resetUIState();
    SignedInDataTest::TearDown();
  }

  // Pushed as the detail pushes it, through the screen factory; `settle`
  // false leaves queued work (the stored page's read) waiting.
  void open(bool settle = true) {
    KRScreenFactories::RubMealManageArgs args;
    args.feedInfo = feed;
    // A factory that returns another kind of screen gives null here, which the assertion below
    // reports.
    screen = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kRubMealManage, args));
    ASSERT_TRUE(screen);
    nav->pushViewController(screen, false);
    // Asking for the view makes sure it is loaded, so the list request is already recorded even
    // when `settle` is false.
    screen->view();
    if (settle) driver.settle();
  }
  // A fatal assertion leaves only the function it is in, hence the wrapper here and again around
  // each caller's use of these helpers.
  void openWith(const json& reply) {
    ASSERT_NO_FATAL_FAILURE(open());
    answerLast(kList, reply);
  }
  // The newest request to a path. With none sent, the test is marked failed and an empty request
  // comes back, because calling back() on an empty list is undefined.
  KorvaleEngine::ShortRequest last(const char* path) {
    auto sent = sentTo(path);
    EXPECT_FALSE(sent.empty()) << "nothing sent to " << path;
    return sent.empty() ? KorvaleEngine::ShortRequest{} : sent.back();
  }
  // An empty `reply` plays a request that got no answer at all, as opposed to kError, which is an
  // answer that refuses.
  void answerLast(const char* path, const std::optional<json>& reply) {
    ASSERT_NO_FATAL_FAILURE(answer(last(path).tag, reply));
    driver.settle();
  }
  // Wraps both sides in "&" so that only a whole parameter matches: "id=7001" is found in
  // "id=7001&count=20", but not inside "uid=7001" or "id=70011".
  static bool has(const KorvaleEngine::ShortRequest& r, const std::string& part) {
    return ("&" + r.params + "&").find("&" + part + "&") != std::string::npos;
  }
  // The address the engine keys the stored first page by.
  std::string firstPageAddress() {
    const size_t before = sent_.size();
    // Sends a real first-page request just to read its address. Cursor -1 and count 20 must stay
    // the same as the screen's own first request, or the stored page would be saved under a key
    // the screen doesn't read.
    engine_->rubMealFeedJoinUsersWithFeedId(std::string(kFeedId), -1, 20, engine_->getConnectTag(), nullptr);
    EXPECT_EQ(sent_.size(), before + 1);
    auto request = sent_.back();
    // Taken out of the record again, so that tests counting list requests see only those of the
    // screen.
    sent_.pop_back();
    return request.url + "?" + request.params;
  }
  // An unset list and an empty one both give an empty result; tests that need the difference look
  // at joinUsers itself. An applicant without a name counts as "".
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (screen->joinUsers)
      for (const auto& a : *screen->joinUsers) out.push_back(a->userInfo ? a->userInfo->nickName().value_or("") : "");
    return out;
  }
  // Lays the table out first, so that after a reload the cell returned is the current one. Tests
  // fetch the cell again after each change instead of keeping an old pointer.
  std::shared_ptr<Cell> cellAt(int row) {
    screen->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<Cell>(screen->tableView->cellForRowAtIndexPath({0, row}));
  }
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }

  std::shared_ptr<KRFeedInfo> feed;
  std::shared_ptr<Screen> screen;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
  uitest::UIDriver driver{env_};
};

// Follows one opening from stored rows to live rows, then reopens the screen twice with a failing
// live request.
TEST_F(RubMealManageTest, TheStoredFirstPageShowsBeforeTheLiveOneReplacesIt) {
  // Saved before the screen opens, since the stored page is read during opening.
  engine_->saveCacheWithString(page({waiting("30001", "旧报名", "存着的")}, 5).dump(), firstPageAddress());
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(screen->title(), Screen::kTitle);
  EXPECT_EQ(screen->rubMealNameText, "周五火锅");
  const auto live = last(kList);
  EXPECT_TRUE(has(live, "id=7001") && has(live, "cursor=-1") && has(live, "count=20")) << live.params;
  EXPECT_EQ(sentTo(kList).size(), 1u) << "the stored page is read, not asked for";
  EXPECT_EQ(names(), std::vector<std::string>{"旧报名"});
  EXPECT_TRUE(driver.isShowing("存着的"));
  // The stored page says 5, yet the cursor stays 0 and the footer stays hidden: paging waits for
  // the live page.
  EXPECT_EQ(screen->nextCursor, 0) << "a stored page brings no cursor";
  EXPECT_FALSE(screen->joinUsersFooter->isShown());
  EXPECT_TRUE(screen->loadingIndicator->isAnimating());

  ASSERT_NO_FATAL_FAILURE(
      answerLast(kList, page({waiting("30002", "阿明", "带我一个"), agreed("30003", "大刘", "13800000853")}, -1)));
  // The live rows take the place of the stored one; had they been appended, there would be three
  // names.
  EXPECT_EQ(names(), (std::vector<std::string>{"阿明", "大刘"}));
  EXPECT_FALSE(driver.isShowing("旧报名"));
  EXPECT_FALSE(screen->loadingIndicator->isAnimating());
  EXPECT_FALSE(screen->joinUsersFooter->isShown()) << "-1: no further page";
  EXPECT_TRUE(screen->myCengfanEmptyTipView->isHidden());

  // A failing first page (no reply, or an error) keeps the stored rows, silently.
  for (const auto& reply : {std::optional<json>(), std::optional<json>(kError)}) {
    // Cleared so that last() can only find this round's request. The live page answered above did
    // not overwrite the stored one in this setup, so each round starts from 旧报名 again.
    sent_.clear();
    nav->popToRootViewController(false);
    driver.settle();
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(names(), std::vector<std::string>{"旧报名"});
    ASSERT_NO_FATAL_FAILURE(answerLast(kList, reply));
    EXPECT_EQ(names(), std::vector<std::string>{"旧报名"});
    EXPECT_FALSE(screen->loadingIndicator->isAnimating());
    EXPECT_TRUE(alertMessages().empty());
    EXPECT_FALSE(driver.isShowing("只有发起人可以同意报名"));
  }
}

// The stored page is read off the main thread; when the service is quicker,
// the older stored rows must not replace the live ones.
TEST_F(RubMealManageTest, AStoredPageComingAfterTheLiveOneIsDropped) {
  // The same person is waiting in the stored page and agreed in the live one, and the cursors
  // differ too (-1 and 3), so each check below tells which page won.
  engine_->saveCacheWithString(page({waiting("30002", "阿明", "带我一个")}, -1).dump(), firstPageAddress());
  // Not settled: the read of the stored page stays queued while the live reply is delivered first.
  ASSERT_NO_FATAL_FAILURE(open(false));
  ASSERT_NO_FATAL_FAILURE(answer(last(kList).tag, page({agreed("30002", "阿明", "13800000851")}, 3)));
  driver.settle();  // now the stored page arrives
  ASSERT_EQ(names(), std::vector<std::string>{"阿明"});
  EXPECT_EQ(screen->joinUsers->at(0)->type, KRRubMealInfo::kAccepted);
  EXPECT_TRUE(driver.isShowing("13800000851"));
  EXPECT_FALSE(driver.isShowing(Cell::kAgree)) << "no stale 同意 over the agreed row";
  EXPECT_EQ(screen->nextCursor, 3);
  EXPECT_TRUE(screen->joinUsersFooter->isShown());
}

TEST_F(RubMealManageTest, PagesFollowTheCursorAndZeroOrMinusOneEndThem) {
  // The cursor goes from 9, through a failure that leaves it at 9, to 0. The -1 ending is checked
  // with the stored page test above.
  ASSERT_NO_FATAL_FAILURE(openWith(page({waiting("30001", "一号", "a")}, 9)));
  EXPECT_TRUE(screen->joinUsersFooter->isShown());
  screen->joinUsersFooter->triggerLoading();
  auto r = last(kList);
  EXPECT_TRUE(has(r, "cursor=9") && has(r, "count=20") && has(r, "id=7001")) << r.params;
  // A failed page is shown and keeps the cursor: the next trigger asks for the same page.
  ASSERT_NO_FATAL_FAILURE(answerLast(kList, kError));
  EXPECT_TRUE(driver.isShowing("只有发起人可以同意报名"));
  EXPECT_EQ(screen->nextCursor, 9);
  EXPECT_FALSE(screen->joinUsersFooter->isLoading());
  EXPECT_EQ(names(), std::vector<std::string>{"一号"});
  screen->joinUsersFooter->triggerLoading();
  EXPECT_TRUE(has(last(kList), "cursor=9"));
  // A later page is appended below the first, unlike the live first page, which replaces what was
  // there.
  ASSERT_NO_FATAL_FAILURE(answerLast(kList, page({waiting("30002", "二号", "b"), agreed("30003", "三号", "139")}, 0)));
  EXPECT_EQ(names(), (std::vector<std::string>{"一号", "二号", "三号"}));
  EXPECT_TRUE(screen->joinUsersFooter->isShown()) << "0 still shows the footer";
  // Counted before the trigger, so the check below proves that no request was added by it. With
  // cursor 0 the footer is only found to be at the end when it is triggered, and then it hides.
  const size_t asked = sentTo(kList).size();
  screen->joinUsersFooter->triggerLoading();
  EXPECT_EQ(sentTo(kList).size(), asked) << "0 asks for nothing";
  EXPECT_FALSE(screen->joinUsersFooter->isShown());
  EXPECT_FALSE(screen->joinUsersFooter->isLoading());
}

TEST_F(RubMealManageTest, AnEmptyListShowsItsTipBelowTheTitleBar) {
  // Before the reply the list is unknown rather than empty, so the tip must not appear yet.
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(screen->myCengfanEmptyTipView->isHidden()) << "nothing known yet";
  EXPECT_FALSE(driver.isShowing(Screen::kEmptyTip));
  ASSERT_NO_FATAL_FAILURE(answerLast(kList, page({}, -1)));
  EXPECT_TRUE(driver.isShowing(Screen::kEmptyTip));
  // The tip starts exactly at the bar's lower edge, neither under it nor with a gap.
  EXPECT_EQ(screen->myCengfanEmptyTipView->frame().minY(), screen->titleNavBar->frame().maxY());
  uitest::keepScreenshot(driver, "meal_manage_empty");
}

TEST_F(RubMealManageTest, WaitingAndAgreedRowsShowTheirMessageOrPhoneAndButton) {
  ASSERT_NO_FATAL_FAILURE(
      openWith(page({waiting("30002", "阿明", "我不吃辣"), agreed("30003", "大刘", "13800000853")}, -1)));
  // Two rows are enough for both states and for both separator forms, as the second is also the
  // last.
  auto first = cellAt(0);
  auto second = cellAt(1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(screen->tableView->rectForRowAtIndexPath({0, 0}).height(), Cell::kHeight);

  EXPECT_EQ(first->userNameLabel->text(), "阿明");
  // The minutes "02" come from the end of the uid 30002, see waiting().
  EXPECT_EQ(first->timeLabel->text(), "12-16 18:02");
  EXPECT_EQ(first->titleLabel->text(), "周五火锅");
  EXPECT_EQ(first->postscriptLabel->text(), "我不吃辣");
  EXPECT_EQ(first->postscriptLabel->textColor(), Cell::kMessageColor);
  EXPECT_EQ(first->actionButton->currentTitle(), Cell::kAgree);
  EXPECT_TRUE(first->actionButton->isEnabled());
  EXPECT_TRUE(first->actionButton->currentBackgroundImage()) << "the common action style";
  EXPECT_EQ(first->avatarButton->layer().cornerRadius, 2);

  // Agreed: the message stays and the number follows it, in blue.
  EXPECT_EQ(second->postscriptLabel->text(), "我来");
  EXPECT_EQ(second->postscriptLabel->textColor(), Cell::kMessageColor);
  EXPECT_EQ(second->telephoneLabel->text(), "13800000853");
  EXPECT_EQ(second->telephoneLabel->textColor(), Cell::kPhoneColor);
  EXPECT_FALSE(second->telephoneLabel->isHidden());
  EXPECT_TRUE(first->telephoneLabel->isHidden());
  EXPECT_EQ(second->actionButton->currentTitle(), Cell::kAgreed);
  EXPECT_FALSE(second->actionButton->isEnabled());
  // An agreed row's button is a plain, disabled label, without the background image of the waiting
  // one.
  EXPECT_FALSE(second->actionButton->currentBackgroundImage());
  EXPECT_EQ(second->titleLabel->text(), "周五火锅");

  // The separator starts at 11, on the last row at 0; both reach the right edge.
  EXPECT_EQ(first->sepLine->frame().minX(), Cell::kSepLineInset);
  EXPECT_EQ(second->sepLine->frame().minX(), 0);
  EXPECT_EQ(first->sepLine->frame().maxX(), first->contentView()->bounds().width());
  EXPECT_EQ(second->sepLine->frame().maxX(), second->contentView()->bounds().width());
  uitest::keepScreenshot(driver, "meal_manage_list");
}

// A reused row keeps nothing of the applicant it showed before.
TEST_F(RubMealManageTest, AReusedRowShowsOnlyItsOwnApplicant) {
  // Filled directly, without a table, so it is certain that the very same cell takes all four
  // applicants in turn.
  auto cell = Cell::make();
  auto make = [](const json& row) {
    auto a = std::make_shared<KRRubMealInfo>();
    a->setRubMealJoinUsersInfoByDic(row);
    return a;
  };
  // What one applicant must leave on the cell. An empty `phone` means the label is hidden; when
  // `buttonShown` is false, `title` and `enabled` are not looked at.
  struct Step {
    json row;
    std::string text;
    std::string phone;
    bool buttonShown;
    std::string title;
    bool enabled;
  } steps[] = {
      {agreed("30003", "大刘", "13800000853"), "我来", "13800000853", true, std::string(Cell::kAgreed), false},
      {waiting("30002", "阿明", "带我一个"), "带我一个", "", true, std::string(Cell::kAgree), true},
      {agreed("30004", "小美", "13800000854"), "我来", "13800000854", true, std::string(Cell::kAgreed), false},
      {json{{"user", {{"id", "30005"}, {"nickname", "怪"}}}, {"enrolltype", 0}, {"msg", "?"}}, "", "", false, "", false},
  };
  // The order matters: after an agreed row the waiting one must hide the phone and enable the
  // button, and the last row, of type 0, must clear message, phone and button left by the third,
  // even though it has a message of its own.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.row.dump());
    cell->setJoinUserInfo(make(s.row));
    EXPECT_EQ(cell->postscriptLabel->text(), s.text);
    // A hidden label counts as empty whatever text it still holds, since the user can't see it.
    EXPECT_EQ(cell->telephoneLabel->isHidden() ? "" : cell->telephoneLabel->text(), s.phone);
    EXPECT_EQ(!cell->actionButton->isHidden(), s.buttonShown);
    if (!s.buttonShown) continue;
    EXPECT_EQ(cell->actionButton->currentTitle(), s.title);
    EXPECT_EQ(cell->actionButton->isEnabled(), s.enabled);
  }
}

TEST_F(RubMealManageTest, AgreeingDisablesTheButtonUntilTheReplyDecides) {
  // `reply` is what the agree request gets, and `agreed` whether the row must change. An empty
  // `alert` means that no alert may appear.
  struct Case {
    const char* what;
    std::optional<json> reply;
    bool agreed;
    std::string alert;
  } cases[] = {
      {"agreed", json{{"apistatus", 1}, {"result", {{"telephone", "13800000851"}}}}, true, ""},
      {"refused", kError, false, "只有发起人可以同意报名"},
      {"no reply", std::nullopt, false, "请检查网络连接是否正常"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case opens its own screen; without clearing, the count of agree requests below would
    // include those of earlier cases.
    sent_.clear();
    ASSERT_NO_FATAL_FAILURE(
        openWith(page({agreed("30003", "大刘", "13800000853"), waiting("30002", "阿明", "带我一个")}, -1)));
    // The waiting applicant is put second, so code that always acted on the first row would fail
    // here.
    auto row = cellAt(1);
    ASSERT_TRUE(row);
    ASSERT_TRUE(driver.tap(row->actionButton)) << driver.lastMiss();
    // Kept now, because the reply is delivered much later by this request's tag.
    const auto sent = last(kAgree);
    EXPECT_TRUE(has(sent, "id=7001") && has(sent, "uid=30002")) << sent.params;
    EXPECT_EQ(sent.method, "POST");
    EXPECT_FALSE(cellAt(1)->actionButton->isEnabled()) << "disabled while it runs";
    // A reload meanwhile keeps it so; a second tap sends nothing.
    screen->tableView->reloadData();
    EXPECT_FALSE(cellAt(1)->actionButton->isEnabled());
    EXPECT_FALSE(driver.tap(cellAt(1)->actionButton));
    EXPECT_EQ(sentTo(kAgree).size(), 1u);
    // The touch went on to the row, as on any disabled button: back from the profile.
    nav->popToViewController(screen, false);
    driver.settle();

    ASSERT_NO_FATAL_FAILURE(answer(sent.tag, c.reply));
    driver.settle();
    auto after = cellAt(1);
    EXPECT_EQ(after->actionButton->isEnabled(), !c.agreed);
    EXPECT_EQ(after->actionButton->currentTitle(), c.agreed ? Cell::kAgreed : Cell::kAgree);
    EXPECT_EQ(after->postscriptLabel->text(), "带我一个") << "the message stays";
    // The waiting row had no phone; the number shown after agreeing can only come from the reply.
    EXPECT_EQ(after->telephoneLabel->isHidden() ? "" : after->telephoneLabel->text(), c.agreed ? "13800000851" : "");
    // The applicant's own record changes only on success, so a refused or unanswered request
    // leaves the row ready for another try.
    EXPECT_EQ(screen->joinUsers->at(1)->type, c.agreed ? KRRubMealInfo::kAccepted : KRRubMealInfo::kApplied);
    EXPECT_EQ(alertMessages(), c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
    // Removed so that the next case sees only its own alerts.
    ui::AlertView::removeAllSilently();
    nav->popToRootViewController(false);
    driver.settle();
  }
}

// Agreed on a stored row while the live page came: the live row of the same
// person is the one shown, and it reads agreed.
TEST_F(RubMealManageTest, AnAgreementAnsweredAfterTheLiveListCameShowsOnItsRow) {
  engine_->saveCacheWithString(page({waiting("30002", "阿明", "带我一个")}, -1).dump(), firstPageAddress());
  ASSERT_NO_FATAL_FAILURE(open());
  // Kept before the tap so that the two replies can be delivered in a chosen order: the live list
  // first, the agreement second.
  const auto live = last(kList);
  ASSERT_TRUE(driver.tap(cellAt(0)->actionButton)) << driver.lastMiss();
  const auto sent = last(kAgree);
  // In the live list the same person moves from row 0 to row 1. Matching the running request by
  // row would now disable, and later mark as agreed, the wrong applicant; it has to go by user id.
  ASSERT_NO_FATAL_FAILURE(
      answer(live.tag, page({waiting("30009", "小美", "我也去"), waiting("30002", "阿明", "带我一个")}, -1)));
  driver.settle();
  EXPECT_TRUE(cellAt(0)->actionButton->isEnabled());
  EXPECT_FALSE(cellAt(1)->actionButton->isEnabled()) << "still under way on the new list";
  ASSERT_NO_FATAL_FAILURE(answer(sent.tag, json{{"apistatus", 1}, {"result", {{"telephone", "13800000851"}}}}));
  driver.settle();
  EXPECT_EQ(cellAt(1)->actionButton->currentTitle(), Cell::kAgreed);
  EXPECT_EQ(cellAt(1)->telephoneLabel->text(), "13800000851");
  EXPECT_EQ(cellAt(1)->postscriptLabel->text(), "带我一个");
  EXPECT_EQ(cellAt(0)->actionButton->currentTitle(), Cell::kAgree) << "the other applicant still waits";
  EXPECT_TRUE(cellAt(0)->actionButton->isEnabled());
}

TEST_F(RubMealManageTest, SelectingARowOpensTheApplicantsProfile) {
  ASSERT_NO_FATAL_FAILURE(
      openWith(page({waiting("30002", "阿明", "带我一个"), agreed("30003", "大刘", "13800000853")}, -1)));
  ASSERT_TRUE(driver.tap("大刘")) << driver.lastMiss();
  driver.settle();
  // The profile is represented by a placeholder that keeps the class name and arguments it was
  // made with, which is enough to check who is opened.
  auto profile = dynamic_cast<const KRPlaceholderScreen*>(nav->topViewController().get());
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->className(), "PersonalProfileViewController");
  // 30003 is the second row's uid, so the tapped row decides and not the first one.
  EXPECT_EQ(profile->args<KRScreenFactories::ProfileArgs>()->userInfo->uid, "30003");
  nav->popViewController(false);
  driver.settle();
  EXPECT_FALSE(screen->tableView->indexPathForSelectedRow()) << "deselected";
}

TEST_F(RubMealManageTest, RepliesToAScreenThatLeftAreDropped) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Its tag is still needed after the screen has gone.
  const auto first = last(kList);
  nav->popToRootViewController(false);
  driver.settle();
  std::weak_ptr<Screen> weak = screen;
  // The test's own `screen` pointer still keeps the object alive here, so a reply could reach it;
  // the list staying unset, not merely empty, shows that it did not.
  ASSERT_NO_FATAL_FAILURE(answer(first.tag, page({}, -1)));
  driver.settle();
  EXPECT_FALSE(screen->joinUsers);
  // This drops the test's last reference. If the weak pointer still locked, a callback or a
  // reference cycle would be holding the screen.
  screen.reset();
  EXPECT_FALSE(weak.lock()) << "nothing keeps the screen";
}

}  // namespace rub_meal_manage_view_controller_test
}  // namespace parlix
