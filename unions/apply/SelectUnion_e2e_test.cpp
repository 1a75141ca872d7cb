// Applying to join a union against the local service, opened by kind as a
// group's settings open it: nothing searched, a search with no result, two
// pages and a failed page, one choice that moves, the application reaching
// the union's owner, refusals with their texts, and replies that come too
// late for the list they would fill.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRSearchBar.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "testing/ServiceTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/ScrollDriver.h"
#include "unions/KRUnionsSetup.h"
#include "unions/apply/SelectUnionViewController.h"

namespace parlix {
namespace select_union_e2e_test {

using nlohmann::json;
using Screen = SelectUnionViewController;

constexpr const char* kAccount = "13800000191";
constexpr const char* kUid = "20191";
// Owns the unions made in SetUp and is a different user from the applicant, so a notice found in
// this user's conversation must come from an application sent to the union's side.
constexpr const char* kOwnerUid = "20192";
constexpr const char* kSearchPath = "/search/data";
constexpr const char* kApplyPath = "/groupapply/group_union/add";
// Outdoor unions beyond one page of 20.
constexpr int kOutdoorUnions = 23;

// A search's reply kept back from the screen: the service answers, the test
// decides when (and whether) the screen hears of it.
struct HeldReply {
  // The number the engine gave the request; the block gets it back at delivery, as it would from
  // the engine.
  int32_t tag = 0;
  // The screen's own completion, taken out of the engine. Until a test runs it, the screen goes on
  // waiting as if the service were slow.
  KRCompletionBlock block;
  // A shared slot, because the block left in the engine fills it after this struct has been copied
  // or moved. The outer optional says whether a reply has arrived, the inner one whether that
  // reply has a body, hence the double unwrapping in the tests.
  std::shared_ptr<std::optional<KREngineReply>> arrived = std::make_shared<std::optional<KREngineReply>>();
};

// Starts a service with 24 unions and two plain groups, signs in as the groups' owner and opens
// the screen for one of those groups. The helpers drive the search bar by taps and typing, and
// holdSent with deliver lets a test choose the moment a search is answered.
class SelectUnionTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    // The qualified name bypasses SetUp of the direct base class; the accounts, the store and the
    // sign-in are arranged below instead. TearDown does go through GroupScreensTest.
    MsgManagerServiceTest::SetUp();
    startWithAccounts("selectunion", {{kAccount, "pass-a", kUid, "阿明"}, {"13800000192", "pass-b", kOwnerUid, "阿华"}},
                      [this](service::ServiceStore& store) {
                        // Unions carry cat2 1, which the two plain groups below do not set. They
                        // belong to kOwnerUid, so the signed-in user applies to somebody else's
                        // union.
                        auto makeUnion = [&](const std::string& name, const std::string& intra) {
                          return store.createGroup(kOwnerUid,
                                                   {{"name", name}, {"cat1", 2}, {"cat2", 1}, {"intra", intra}});
                        };
                        hills_ = makeUnion("京郊户外联盟", "周末一起去爬山");
                        gear_ = makeUnion("户外装备联盟", "装备交流与团购");
                        // Starts at 3 because the two unions above also have 户外 in their names: 2
                        // + 21 makes 23 matches, so a search for it gives a page of 20 and a
                        // second page of 3.
                        for (int i = 3; i <= kOutdoorUnions; ++i) makeUnion("户外第" + std::to_string(i) + "联盟", "");
                        // Has no 户外 in its name, so it stays out of the 23, and it is the single
                        // match for 望京. The two keywords therefore give lists that cannot be
                        // mistaken for each other.
                        neighbours_ = makeUnion("望京邻里联盟", "望京的邻居们");
                        // Has no parent union, so the service accepts its application.
                        free_ = store.createGroup(kUid, {{"name", "晨跑小分队"}, {"cat1", 2}, {"maxMembers", 200}});
                        // Its props name a parent union, which makes the service itself refuse a
                        // further application. The props are stored as a JSON string, hence the
                        // dump().
                        joined_ = store.createGroup(
                            kUid, {{"name", "夜骑队"}, {"cat1", 2}, {"props", json{{"parentId", neighbours_}}.dump()}});
                      });
    // A failed ASSERT leaves just the function it stands in, so a failure inside startWithAccounts
    // has to be checked here before signing in to a service that may not be there.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccount, "pass-a", kUid));
    // Registers the screens by kind; open() relies on it, since it asks the factories for the
    // screen instead of constructing one.
    installUnionsScreens();
    engine_ = KorvaleEngine::shareInstancePtr();
  }
  void TearDown() override {
    // The test's own hold on the screen goes first, while the service and the window it works with
    // still exist.
    screen_.reset();
    GroupScreensTest::TearDown();
  }

  void open(const std::string& gid) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupInfoByDic({{"gid", gid}, {"cat1", 2}, {"role", 4}});
    // Records more than the call itself: the count shows a double notification, the time lets a
    // test measure the closing delay, and the top controller tells whether the screen was still up
    // at that moment.
    args.didFinish = [this] {
      ++told_;
      toldAt_ = base::Clock::uptime();
      toldWhileShown_ = nav_->topViewController() == screen_;
    };
    // The factories return a general controller type. The cast gives null for a screen of another
    // class, so the assertion below catches a wrong registration as well as a missing one.
    screen_ = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kSelectUnion, args));
    ASSERT_TRUE(screen_) << "the real screen is registered";
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }

  // Types into the bar as a person does, after taking `erase` characters away.
  void type(const std::string& text, int erase = 0) {
    // Taps the bar just when it is not being edited, so typing continues after the text already
    // there. The erase count is in characters, not bytes: 2 removes 户外.
    if (!screen_->searchBar->isFirstResponder()) ASSERT_TRUE(driver_.tap(screen_->searchBar));
    if (erase > 0) ASSERT_TRUE(driver_.deleteBackward(erase));
    if (!text.empty()) ASSERT_TRUE(driver_.typeText(text));
  }
  // Adds to what the bar holds, so search("") sends the present keyword again, and replacing one
  // of two characters takes search(text, 2).
  void search(const std::string& text, int erase = 0) {
    ASSERT_NO_FATAL_FAILURE(type(text, erase));
    ASSERT_TRUE(driver_.pressReturn());
  }
  // The row count alone could be met by the list from before the search, as with searched(0) on an
  // empty list or searched(1) when one row is already shown. Waiting for the HUD to go as well
  // ties the result to the finished search.
  bool searched(size_t rows) {
    const bool done = waitTicking(
        [&] { return screen_->unionGroups.size() == rows && !ui::ProgressHUD::HUDForView(screen_->view()); });
    driver_.settle();
    return done;
  }
  // A missing name becomes "?", so a comparison fails with a readable difference instead of
  // throwing.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& u : screen_->unionGroups) out.push_back(u->name().value_or("?"));
    return out;
  }
  // An empty string means no choice, while "?" means a chosen union without an id; the two must
  // not look alike in a failure.
  std::string chosenId() const {
    return screen_->selectedUnion.empty() ? "" : screen_->selectedUnion.front()->groupId().value_or("?");
  }
  // Looks at both the parent and the screen: a label still attached but hidden fails, and so does
  // the same text shown by some other view.
  bool hintShown(const std::shared_ptr<ui::Label>& hint) const {
    return hint->superview().get() == screen_->tableView.get() && driver_.isShowing(hint->text());
  }

  // The service holds searches until the request is taken from the screen.
  // Other requests (the groups' refresh after signing in) may take tags in
  // between: every block sent meanwhile is caught, and all but the search's
  // are handed their replies at once.
  HeldReply holdSent(const std::function<void()>& send) {
    auto& api = host_->api();
    // Stalling comes before sending; otherwise the reply could reach the screen's block before it
    // is replaced.
    api.stall("GET", kSearchPath);
    // The engine's tag counter before and after send() brackets the requests made in between.
    // Going from 41 to 43, for example, leaves tags 42 and 43 to look at. A request the screen
    // sent later than send() would be missed.
    const int32_t before = engine_->getConnectTag();
    send();
    const int32_t after = engine_->getConnectTag();
    struct Caught {
      int32_t tag;
      KRCompletionBlock block;
      std::shared_ptr<std::optional<KREngineReply>> arrived = std::make_shared<std::optional<KREngineReply>>();
    };
    std::vector<Caught> caught;
    for (int32_t tag = before + 1; tag <= after; ++tag) {
      auto block = engine_->getonAppServiceBlockByTag(tag);
      // A tag without a waiting block has nothing to intercept.
      if (!block) continue;
      Caught c{tag, block};
      // Puts a recording block under the same tag, so the engine fills the slot and the screen
      // hears nothing. The lambda holds its own reference to the slot, which stays valid when the
      // entry is moved into the vector.
      engine_->addOnAppServiceBlock(
          [arrived = c.arrived](int32_t, const KREngineReply& reply, const std::optional<base::Error>&) {
            *arrived = reply;
          },
          tag);
      caught.push_back(std::move(c));
    }
    // Safe in this order alone: the recording blocks are in place, so the service may now answer.
    api.release();
    // Recognises a search by the shape of its reply, an object result with a nextCursor, because
    // the tag does not tell what was asked. A failure reply would not match, so tests that need
    // one make it themselves from the held block.
    auto isSearch = [](const std::optional<KREngineReply>& reply) {
      return reply && *reply && (**reply).contains("result") && (**reply)["result"].is_object() &&
             (**reply)["result"].contains("nextCursor");
    };
    HeldReply held;
    EXPECT_TRUE(waitTicking([&] {
      for (auto& c : caught) {
        if (!c.arrived->has_value()) continue;
        if (isSearch(*c.arrived)) {
          held.tag = c.tag;
          held.block = c.block;
          held.arrived = c.arrived;
        } else if (c.block) {
          // Passes an unrelated reply on to its owner, then clears the block so that the next
          // round of waiting does not deliver it twice.
          c.block(c.tag, **c.arrived, std::nullopt);
          c.block = nullptr;
        }
      }
      return held.block != nullptr;
    })) << "the screen sent a search";
    return held;
  }
  // Runs the screen's block by hand with no error. The reply may be the recorded one or one the
  // test has altered.
  void deliver(const HeldReply& held, const KREngineReply& reply) {
    held.block(held.tag, reply, std::nullopt);
    driver_.settle();
  }

  std::vector<json> noticesOf(const std::string& uid) {
    return service::test::noticeBodiesOf(host_->store(), uid + "-conv-2");
  }

  std::shared_ptr<KorvaleEngine> engine_;
  std::shared_ptr<Screen> screen_;
  std::string hills_, gear_, neighbours_, free_, joined_;
  int told_ = 0;
  bool toldWhileShown_ = false;
  double toldAt_ = 0;
};

TEST_F(SelectUnionTest, NothingSearchedWhiteSpaceAndASearchWithoutResult) {
  ASSERT_NO_FATAL_FAILURE(open(free_));
  auto& api = host_->api();
  api.clearRequests();
  EXPECT_TRUE(driver_.isShowing(Screen::kTitle));
  EXPECT_TRUE(hintShown(screen_->noResultTipLabel));
  EXPECT_EQ(screen_->noResultTipLabel->frame().minY(), Screen::kNothingSearchedY);
  EXPECT_FALSE(screen_->applyButton->isEnabled());
  // The driver's tap returns false on a disabled button, so this checks the refusal itself besides
  // the enabled flag.
  EXPECT_FALSE(driver_.tap(screen_->applyButton)) << "nothing chosen yet";
  // The footer before any search asks nothing.
  screen_->loadMore->triggerLoading();
  driver_.settle();
  // The footer must not be left spinning, since no reply would come to stop it.
  EXPECT_FALSE(screen_->loadMore->isLoading());
  uitest::keepScreenshot(driver_, "select-union-empty");

  ASSERT_TRUE(driver_.tap(screen_->searchBar));
  EXPECT_TRUE(screen_->searchBar->showsCancelButton());
  ASSERT_NO_FATAL_FAILURE(search("   "));
  driver_.settle();
  EXPECT_TRUE(hintShown(screen_->noResultTipLabel));
  EXPECT_FALSE(screen_->seachResultNoneTipLabel->superview());
  EXPECT_EQ(api.requestCount(kSearchPath), 0u) << "white space is no keyword";

  // Erases the three spaces typed before, so the keyword sent is exactly 潜水.
  ASSERT_NO_FATAL_FAILURE(search("潜水", 3));
  ASSERT_TRUE(searched(0));
  auto sent = api.lastRequest(kSearchPath);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->param("type"), "union_group");
  EXPECT_EQ(sent->param("key"), "潜水");
  EXPECT_EQ(sent->param("page"), "1");
  EXPECT_EQ(sent->param("count"), "20");
  for (const char* absent : {"filter", "lat", "lon", "latitude", "longitude"}) EXPECT_FALSE(sent->param(absent)) << absent;
  EXPECT_FALSE(screen_->noResultTipLabel->superview());
  ASSERT_TRUE(hintShown(screen_->seachResultNoneTipLabel));
  EXPECT_EQ(screen_->seachResultNoneTipLabel->frame().minY(), screen_->tableView->tableHeaderView()->frame().maxY() + 40);
  EXPECT_FALSE(screen_->applyButton->isEnabled());
  EXPECT_FALSE(screen_->loadMore->isShown());
  uitest::keepScreenshot(driver_, "select-union-no-result");

  // Clearing the text brings the first hint back.
  ASSERT_NO_FATAL_FAILURE(type("", 2));
  // The two hints exclude each other: one invites a search, the other reports an empty result, so
  // the tests check one shown and the other detached.
  EXPECT_TRUE(hintShown(screen_->noResultTipLabel));
  EXPECT_FALSE(screen_->seachResultNoneTipLabel->superview());

  // A failed search says why and shows no list.
  api.setReply("GET", kSearchPath, service::ApiServer::failure("busy", "99999", "搜索服务繁忙"));
  ASSERT_NO_FATAL_FAILURE(search("户外"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("搜索服务繁忙"); }));
  driver_.settle();
  EXPECT_TRUE(screen_->unionGroups.empty());
  EXPECT_FALSE(driver_.isShowing(Screen::kSearching));
  env_.advance(2);
  driver_.settle();

  // The screen can be left again.
  screen_->searchBar->resignFirstResponder();
  ASSERT_TRUE(screen_->titleNavBarLeftButton);
  ASSERT_TRUE(driver_.tap(screen_->titleNavBarLeftButton));
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), screen_);
}

TEST_F(SelectUnionTest, TwoPagesAFailedPageAChangedChoiceAndTheApplicationReachesTheOwner) {
  ASSERT_NO_FATAL_FAILURE(open(free_));
  auto& api = host_->api();

  // A cursor that does not fit the request's page ends the paging instead of asking another page.
  auto odd = holdSent([&] { search("户外"); });
  ASSERT_TRUE(odd.block);
  json page = odd.arrived->value().value();
  // Cut to one row, so the list size of 1 below proves that the altered reply was used and not the
  // service's page of 20.
  page["result"]["result"] = json::array({page["result"]["result"][0]});
  // The value is 4294967298, whose low 32 bits are 2. Narrowed to 32 bits it would pass for page 2
  // and send a request, which the count below would reveal.
  page["result"]["nextCursor"] = int64_t(1) << 32 | 2;
  deliver(odd, page);
  ASSERT_EQ(screen_->unionGroups.size(), 1u);
  // The cursor is not -1, so the footer still offers a page; it goes away when that page is asked
  // for and the cursor turns out not to fit.
  EXPECT_TRUE(screen_->loadMore->isShown());
  const size_t asked = api.requests(kSearchPath).size();
  screen_->loadMore->triggerLoading();
  driver_.settle();
  EXPECT_FALSE(screen_->loadMore->isShown());

  // The bar still holds 户外, so this searches the same keyword anew and replaces the altered list.
  ASSERT_NO_FATAL_FAILURE(search(""));
  ASSERT_TRUE(searched(20));
  const auto since = api.requests(kSearchPath);
  ASSERT_EQ(since.size(), asked + 1) << "no page asked, only the new search";
  EXPECT_EQ(since.back().param("page"), "1");
  EXPECT_EQ(screen_->nextCursor, 2);
  EXPECT_TRUE(screen_->loadMore->isShown());
  EXPECT_FALSE(screen_->searchBar->isFirstResponder()) << "results end the editing";

  // Page 2 fails on its way: the list and its cursor stay, the next scroll asks it again.
  auto failed = holdSent([&] { screen_->loadMore->triggerLoading(); });
  ASSERT_TRUE(failed.block);
  EXPECT_EQ(api.lastRequest(kSearchPath)->param("page"), "2");
  EXPECT_EQ(api.lastRequest(kSearchPath)->param("key"), "户外");
  // Calls the block directly because deliver() has no error to pass. The service's real page 2
  // stays unused in the slot.
  failed.block(failed.tag, std::nullopt, base::Error{"net", -1, "offline", {}});
  driver_.settle();
  EXPECT_EQ(screen_->unionGroups.size(), 20u);
  EXPECT_EQ(screen_->nextCursor, 2);
  EXPECT_FALSE(screen_->loadMore->isLoading());

  // Starts the count afresh, so the 1 expected further down covers the repeated page and shows
  // that the trigger after the last page sent nothing.
  api.clearRequests();
  screen_->loadMore->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return screen_->unionGroups.size() == size_t(kOutdoorUnions); }));
  driver_.settle();
  EXPECT_EQ(api.lastRequest(kSearchPath)->param("page"), "2");
  EXPECT_EQ(screen_->nextCursor, -1);
  EXPECT_FALSE(screen_->loadMore->isShown()) << "the last page ends the footer";
  screen_->loadMore->triggerLoading();
  driver_.settle();
  EXPECT_EQ(api.requestCount(kSearchPath), 1u) << "no page after the last";

  // Dragging the list takes the keyboard and the cancel button away.
  ASSERT_TRUE(driver_.tap(screen_->searchBar));
  EXPECT_TRUE(screen_->searchBar->showsCancelButton());
  ASSERT_TRUE(uitest::ScrollDriver(driver_).scrollBy(screen_->tableView, ui::Point{0, 200}));
  EXPECT_FALSE(screen_->searchBar->isFirstResponder());
  EXPECT_FALSE(screen_->searchBar->showsCancelButton());

  // One choice at most: a second union replaces the first, the chosen one again un-chooses.
  screen_->tableView->setContentOffset({0, 0});
  driver_.settle();
  ASSERT_TRUE(driver_.tap("京郊户外联盟"));
  EXPECT_EQ(chosenId(), hills_);
  EXPECT_TRUE(screen_->applyButton->isEnabled());
  ASSERT_TRUE(driver_.tap("户外装备联盟"));
  EXPECT_EQ(chosenId(), gear_);
  EXPECT_EQ(screen_->selectedUnion.size(), 1u);
  ASSERT_TRUE(driver_.tap("户外装备联盟"));
  EXPECT_EQ(chosenId(), "");
  EXPECT_FALSE(screen_->applyButton->isEnabled());
  ASSERT_TRUE(driver_.tap("京郊户外联盟"));
  // Reads the marks from the visible cells rather than from selectedUnion, since a row not redrawn
  // would keep an old mark while the state is right. It relies on the two named unions filling the
  // first two rows.
  auto marks = [&] {
    std::vector<std::string> out;
    for (int row = 0; row < 2; ++row) {
      auto cell = std::dynamic_pointer_cast<NewGroupCell>(screen_->tableView->cellForRowAtIndexPath({0, row}));
      auto image = cell ? cell->chooseImageView->image() : nullptr;
      out.push_back(image ? image->name() : "none");
    }
    return out;
  };
  // The order of the two unions is left open: 0 or 1 is accepted, and 1 - hillsRow is then the
  // other row.
  const size_t hillsRow = names()[0] == "京郊户外联盟" ? 0 : 1;
  auto shown = marks();
  EXPECT_EQ(shown[hillsRow], Screen::kChosen);
  EXPECT_EQ(shown[1 - hillsRow], Screen::kNotChosen);
  uitest::keepScreenshot(driver_, "select-union-chosen");

  // The union's picture opens its home page, without the tab bar; back returns to the choice.
  auto row = std::dynamic_pointer_cast<NewGroupCell>(screen_->tableView->cellForRowAtIndexPath({0, int(hillsRow)}));
  ASSERT_TRUE(row);
  // Taps the picture, not the row; a tap on the row would take the choice away again, and the
  // check after returning would fail.
  ASSERT_TRUE(driver_.tap(row->groupAvatarBtn));
  driver_.settle();
  ASSERT_EQ(nav_->topViewController()->className(), "GroupHomePageViewController");
  EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_EQ(chosenId(), hills_);

  // A second tap while the application is on its way sends nothing more.
  api.stall("POST", kApplyPath);
  ASSERT_TRUE(driver_.tap(screen_->applyButton));
  // The request must have reached the service before the second tap, or that tap would not test an
  // application already on its way.
  ASSERT_TRUE(waitTicking([&] { return api.requests(kApplyPath).size() == 1; }));
  // Whether the tap lands is left unchecked on purpose of the count: a disabled button and an
  // ignored action are equally good, as long as one request remains.
  driver_.tap(screen_->applyButton);
  env_.advance(0.5);
  driver_.settle();
  EXPECT_EQ(api.requests(kApplyPath).size(), 1u) << "one application at a time";
  EXPECT_EQ(told_, 0);
  // Released, the service answers it.
  api.release();
  ASSERT_TRUE(waitTicking([&] { return told_ > 0; }));
  EXPECT_FALSE(screen_->applyButton->isEnabled()) << "no second application while closing";
  driver_.settle();
  auto sent = api.lastRequest(kApplyPath);
  ASSERT_TRUE(sent);
  // In the application, gid is the group that wants to join and id the union it wants to join;
  // swapped, they would still look plausible.
  EXPECT_EQ(sent->param("gid"), free_);
  EXPECT_EQ(sent->param("uid"), kUid);
  EXPECT_EQ(sent->param("id"), hills_);
  EXPECT_EQ(told_, 1);
  EXPECT_TRUE(toldWhileShown_) << "the opener hears before the screen closes";
  EXPECT_TRUE(driver_.isShowing(Screen::kApplied));
  // The screen closes a second after the reply, not before.
  ASSERT_LT(base::Clock::uptime() - toldAt_, 0.9);
  // Moves to 0.9 seconds after the opener was told, whatever has already passed: with 0.3 gone it
  // advances 0.6. The 0.2 that follows reaches 1.1, so the two checks enclose the delay of 1.0.
  env_.advance(0.9 - (base::Clock::uptime() - toldAt_));
  EXPECT_EQ(nav_->topViewController(), screen_) << "the tip is read first";
  env_.advance(0.2);
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), screen_);
  // Checked again after closing, because the closing itself must not tell the opener a second
  // time.
  EXPECT_EQ(told_, 1);

  const auto notices = noticesOf(kOwnerUid);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].value("type", ""), "group_union_apply");
  EXPECT_EQ(notices[0]["object"].value("id", ""), hills_);
  EXPECT_EQ(notices[0]["source"].value("id", ""), kUid);
}

TEST_F(SelectUnionTest, ARefusedApplicationSaysWhyAndKeepsTheChoice) {
  ASSERT_NO_FATAL_FAILURE(open(joined_));
  // 京郊 matches one union, which keeps the choice the same through the refusals.
  ASSERT_NO_FATAL_FAILURE(search("京郊"));
  ASSERT_TRUE(searched(1));
  ASSERT_TRUE(driver_.tap("京郊户外联盟"));
  auto& api = host_->api();

  struct Case {
    const char* what;
    std::optional<json> reply;  // none: the service's own answer
    std::string alert;
  };
  // The case answered by the service stands first because canned replies are not withdrawn between
  // cases. The last one has neither message nor error text, so the screen must fall back on its
  // own words.
  const std::vector<Case> cases = {
      {"a group already in a union, refused by the service", std::nullopt, "该群组已加入联盟"},
      {"the server's own words", service::ApiServer::failure("busy", "99999", "服务繁忙，稍后再试"), "服务繁忙，稍后再试"},
      {"the server's error without Chinese", service::ApiServer::failure("union closed", "99999"), "union closed"},
      {"a refusal that says nothing", json{{"apistatus", 0}, {"result", json::object()}}, std::string(Screen::kApplyFailed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.reply) api.setReply("POST", kApplyPath, *c.reply);
    api.clearRequests();
    ASSERT_TRUE(driver_.tap(screen_->applyButton));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(c.alert); }));
    EXPECT_EQ(api.requestCount(kApplyPath), 1u);
    if (!c.reply) uitest::keepScreenshot(driver_, "select-union-refused");
    // The alert has to be closed before the next round can tap the apply button.
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    driver_.settle();
    EXPECT_EQ(chosenId(), hills_);
    EXPECT_TRUE(screen_->applyButton->isEnabled()) << "the user may try again";
  }
  // Twice the closing delay, so a close scheduled by a refused application would have happened by
  // now.
  env_.advance(2);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen_);
  EXPECT_EQ(told_, 0);
  EXPECT_TRUE(noticesOf(kOwnerUid).empty());
}

TEST_F(SelectUnionTest, RepliesThatComeTooLateFillNoList) {
  ASSERT_NO_FATAL_FAILURE(open(free_));

  // "户外" is answered only after "望京" was searched and shown.
  auto outdoor = holdSent([&] { search("户外"); });
  ASSERT_TRUE(outdoor.block);
  // Makes sure the slot is filled before it is unwrapped for the late delivery further down.
  ASSERT_TRUE(*outdoor.arrived);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(Screen::kSearching));
  // This search is answered normally, since holdSent released the service before returning; just
  // the earlier reply is still held.
  ASSERT_NO_FATAL_FAILURE(search("望京", 2));
  ASSERT_TRUE(searched(1));
  EXPECT_EQ(names(), std::vector<std::string>{"望京邻里联盟"});
  ASSERT_TRUE(driver_.tap("望京邻里联盟"));
  deliver(outdoor, **outdoor.arrived);
  EXPECT_EQ(names(), std::vector<std::string>{"望京邻里联盟"});
  EXPECT_EQ(chosenId(), neighbours_) << "the choice stands";
  // The late reply's first page would have set the cursor to 2, so -1 shows that paging was left
  // alone too, not just the rows.
  EXPECT_EQ(screen_->nextCursor, -1);

  // With a union chosen, clearing the text keeps the list it was chosen from.
  ASSERT_NO_FATAL_FAILURE(type("", 2));
  EXPECT_EQ(names(), std::vector<std::string>{"望京邻里联盟"});
  EXPECT_TRUE(screen_->applyButton->isEnabled());
  ASSERT_NO_FATAL_FAILURE(type("望京"));
  // A new search starts without a choice.
  ASSERT_NO_FATAL_FAILURE(search(""));
  // The list already had one row, so here it is the HUD's going that marks the new search as
  // finished.
  ASSERT_TRUE(searched(1));
  EXPECT_EQ(chosenId(), "");
  EXPECT_FALSE(screen_->applyButton->isEnabled());
  ASSERT_TRUE(driver_.tap("望京邻里联盟"));

  // Cancelling empties the list and takes the choice with it.
  ASSERT_TRUE(driver_.tap(screen_->searchBar));
  ASSERT_TRUE(driver_.tap("取消"));
  EXPECT_TRUE(screen_->unionGroups.empty());
  EXPECT_FALSE(screen_->applyButton->isEnabled());
  EXPECT_FALSE(screen_->searchBar->showsCancelButton());

  // A search whose text is cleared before its reply: nothing comes back.
  auto cleared = holdSent([&] { search("户外", 2); });
  ASSERT_TRUE(cleared.block);
  ASSERT_NO_FATAL_FAILURE(type("", 2));
  // The reply is a genuine full page, so an empty list afterwards means it was dropped, not that
  // it had nothing to show.
  deliver(cleared, **cleared.arrived);
  EXPECT_TRUE(screen_->unionGroups.empty());
  EXPECT_TRUE(hintShown(screen_->noResultTipLabel));
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(screen_->view())) << "its HUD goes";

  // Nor when another keyword was typed but not yet searched.
  auto retyped = holdSent([&] { search("户外"); });
  ASSERT_TRUE(retyped.block);
  ASSERT_NO_FATAL_FAILURE(type("望", 2));
  // No newer search was sent, so the reply is still the latest; what rules it out is that the bar
  // now holds 望 and not 户外.
  deliver(retyped, **retyped.arrived);
  EXPECT_TRUE(screen_->unionGroups.empty());
  EXPECT_FALSE(driver_.isShowing("京郊户外联盟"));
}

}  // namespace select_union_e2e_test
}  // namespace parlix
