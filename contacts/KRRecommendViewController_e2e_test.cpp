// The recommendations at the end of sign-up against the local service: the
// new account's Weibo friends and the groups are offered all chosen; the
// next button follows, applies and invites what is still chosen.

#include "contacts/KRRecommendViewController.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "contacts/KRContactsSetup.h"
#include "contacts/test/ContactsServiceTest.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "service/ApiServer.h"
#include "service/InviteRoutes.h"

namespace parlix::test {
namespace kr_recommend_view_controller_e2e_test {

class KRRecommendTest : public ContactsServiceTest {
 protected:
  // 王五 has an account bound to Weibo; two Weibo friends have none; an open
  // group and a public union whose managers admit, which the user is not in.
  void addToWorld(nlohmann::json& world) override {
    // Changes 20007 in place. If that account were not in the base world the loop would do
    // nothing, and 王五 would be one more friend to invite instead of one to follow.
    for (auto& a : world["accounts"])
      if (a["uid"] == "20007") a["userInfo"]["wb_uid"] = "wb7";
    // The list is kept under wbme, the id that open() gives the user. wb7 leads to account 20007
    // through the binding above, while wb30 and wb31 are bound to nobody here.
    world["weiboFriends"] = {{{"wb_uid", "wbme"},
                              {"friends",
                               {{{"wb_uid", "wb7"}, {"name", "王五"}},
                                {{"wb_uid", "wb30"}, {"name", "老友"}},
                                {{"wb_uid", "wb31"}, {"name", "同学"}}}}}};
    // The plain group 801 is written before the union 802, yet the screen is expected to show 802
    // first, so the expected order cannot come from simply keeping this one.
    world["groups"] = {
        {{"gid", "801"}, {"owner", "20002"}, {"info", {{"name", "登山"}, {"cat1", 2}, {"intra", "周末爬山"}}}},
        {{"gid", "802"},
         {"owner", "20002"},
         {"info",
          {{"name", "书友联盟"}, {"cat1", 2}, {"cat2", 1}, {"intra", "读书"}, {"settings", {{"APPROVE_MODEL", "user"}}}}}}};
  }

  void open() {
    // The binding has to be in the store before the screen is shown, since the friends above are
    // found through it.
    ASSERT_TRUE(host_->store().updateUser(kMe, {{"wb_uid", "wbme"}}));
    installContactsScreens();
    KRScreenFactories::RecommendArgs args;
    // Counts the calls instead of setting a flag, so a block that ran twice would show as 2.
    args.finishBlock = [this] { ++finished; };
    screen = std::dynamic_pointer_cast<KRRecommendViewController>(KRScreenFactories::make(KRScreenFactories::kRecommend, args));
    // A failed assertion leaves open() but not the test that called it, which is why the tests
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(screen) << "the real screen is registered for its kind";
    showInNavigation(screen);
    driver.settle();
  }

  // Name, line under it and whether it is chosen, for each row of a section.
  std::vector<std::tuple<std::string, std::string, bool>> rows(int section) {
    std::vector<std::tuple<std::string, std::string, bool>> out;
    for (int i = 0; i < screen->tableView->numberOfRowsInSection(section); ++i) {
      // Asks the screen for the cell instead of taking it from the table, so a row that is
      // scrolled out of sight can be read too.
      auto cell = std::dynamic_pointer_cast<KRRecommendCell>(
          screen->tableViewCellForRowAtIndexPath(*screen->tableView, ui::IndexPath{section, i}));
      out.emplace_back(cell->nameLabel->text(), cell->descripeLabel->text(), cell->isSelected());
    }
    return out;
  }

  std::shared_ptr<KRRecommendViewController> screen;
  int finished = 0;
};

using Rows = std::vector<std::tuple<std::string, std::string, bool>>;

TEST_F(KRRecommendTest, OffersAllChosenAndTheNextButtonSendsWhatIsStillChosen) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(driver.isShowing("添加联系人"));
  // The counters start at 0 and 1, so this holds once the reply has been counted and not before.
  ASSERT_TRUE(waitFor([&] { return screen->finishCount == screen->callServerCount; }));
  driver.settle();
  EXPECT_FALSE(driver.isShowing(KRRecommendViewController::kLoadingText)) << "the HUD goes with the last reply";
  // 王五, the friend with an account, comes before the two who can merely be invited.
  const Rows people = {{"王五", "微博互粉", true}, {"老友", "微博互粉", true}, {"同学", "微博互粉", true}};
  EXPECT_EQ(rows(0), people);
  const Rows groups = {{"书友联盟", "读书", true}, {"登山", "周末爬山", true}};
  EXPECT_EQ(rows(1), groups) << "unions first";
  screenshot("recommend");

  // Un-choose 同学; choosing and un-choosing 老友 keeps it chosen.
  ASSERT_TRUE(driver.tap("同学"));
  driver.settle();
  // Row 2 is 同学 in the order checked above; un-choosing changes the mark and leaves the row in
  // place.
  EXPECT_FALSE(std::get<2>(rows(0)[2]));
  ASSERT_TRUE(driver.tap("老友"));
  ASSERT_TRUE(driver.tap("老友"));
  driver.settle();
  EXPECT_TRUE(std::get<2>(rows(0)[1]));
  screenshot("recommend_unchosen");

  ASSERT_TRUE(driver.tap("下一步"));
  // Checked straight after the tap with no waiting in between, so a block that ran on a reply
  // would still be at 0.
  EXPECT_EQ(finished, 1) << "the finish block does not wait for the replies";
  ASSERT_TRUE(waitFor([&] { return host_->store().isFollowing(kMe, "20007"); }));
  // The follow and the invitation are separate requests, so the follow being stored says nothing
  // about this one.
  ASSERT_TRUE(waitFor([&] { return !service::invitationsSentBy(host_->store(), kMe).empty(); }));
  const auto invited = service::invitationsSentBy(host_->store(), kMe);
  // Of the three friends, wb7 is followed instead, wb31 was un-chosen, and wb30 is what remains.
  ASSERT_EQ(invited.size(), 1u) << "only the Weibo friend still chosen";
  EXPECT_EQ(invited[0].target, "wb30");
  EXPECT_EQ(invited[0].channel, "weibo");
  ASSERT_TRUE(waitFor([&] { return host_->store().member("801", kMe).has_value(); })) << "the open group joined";
  const int applied = host_->store().with([](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM group_applications WHERE gid = '802' AND uid = '20001'").getInt();
  });
  EXPECT_EQ(applied, 1) << "the union waits for its managers";
}

TEST_F(KRRecommendTest, ASuccessfulReplyWithoutResultStillEndsTheLoading) {
  // Replaces the route before the screen opens, so its first request already meets this answer: a
  // success status with no result beside it.
  host_->api().setHandler("GET", "/register/recommend", [](const service::ApiRequest&) {
    return service::ApiReply{200, R"({"apistatus": 1})"};
  });
  ASSERT_NO_FATAL_FAILURE(open());
  // A reply without data still has to count as a finished call, or the HUD would stay up and the
  // wait would run out.
  ASSERT_TRUE(waitFor([&] { return screen->finishCount == screen->callServerCount; }));
  driver.settle();
  EXPECT_FALSE(driver.isShowing(KRRecommendViewController::kLoadingText));
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 0);
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(1), 0);
  ASSERT_TRUE(driver.tap("下一步"));
  // With both sections empty there is nothing to follow, join or invite, but sign-up must still be
  // able to go on.
  EXPECT_EQ(finished, 1);
}

}  // namespace kr_recommend_view_controller_e2e_test
}  // namespace parlix::test
