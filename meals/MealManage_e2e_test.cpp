// The host agrees to an applicant on the real screens against the local
// service: A applies to B's invitation; B signs in, opens it, taps the
// applicants area and agrees to A, whose row then reads "已同意" with A's
// phone. C, not the host, is refused by the service and never reads A's
// phone; A finds the meal notice of the agreement when he signs in again.

#include <gtest/gtest.h>

#include <httplib.h>

#include <regex>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealManageViewCell.h"
#include "meals/RubMealManageViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace meal_manage_e2e_test {

using nlohmann::json;
using Detail = RubMealDetailViewController;
using Manage = RubMealManageViewController;
using Cell = RubMealManageViewCell;

constexpr const char* kTopic = "周五火锅";
constexpr const char* kMyPhone = "13800000851";

class MealManageTest : public test::MealScreensTest {
 protected:
  std::vector<Meal> meals() const override { return {{kHostB, kTopic, 1, 2}}; }

  // A request to the service as `uid` from another device.
  json asUser(const std::string& uid, const std::string& method, const std::string& path, const std::string& params) {
    const std::string token = host_->store().openSession(uid).token;
    httplib::Client client("127.0.0.1", host_->api().port());
    client.set_read_timeout(5, 0);
    httplib::Headers headers = {{"Authorization", "MAuth " + token}};
    auto reply = method == "GET" ? client.Get((path + "?" + params).c_str(), headers)
                                 : client.Post(path.c_str(), headers, params, "application/x-www-form-urlencoded");
    EXPECT_TRUE(reply) << path;
    return reply ? json::parse(reply->body, nullptr, false) : json();
  }

};

TEST_F(MealManageTest, TheHostAgreesToAnApplicantWhoseNumberOnlyTheHostReads) {
  const std::string id = std::to_string(ids_.at(0));
  auto applied = ask([&](int32_t tag) { return engine_->rubMealJoinWithFeedId(id, std::string("算我一个"), tag, nullptr); });
  ASSERT_TRUE(applied && !KorvaleEngine::getErrorMsgWithReponseDic(applied)) << (applied ? applied->dump() : "none");

  ASSERT_NO_FATAL_FAILURE(signInAgainAs("13800000852", "pass-b", kHostB));
  KRScreenFactories::RubMealDetailArgs args;
  args.feedInfo = std::make_shared<KRFeedInfo>();
  args.feedInfo->feedId = id;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args), false);
  driver.settle();
  auto detail = top<Detail>();
  ASSERT_TRUE(detail);
  ASSERT_TRUE(waitTicking([&] { return detail->moreButton->isEnabled() && detail->feedLikes.size() == 1; }));
  driver.settle();

  // The applicants area leads the host to the list.
  ASSERT_TRUE(driver.tap(detail->rubMealJoinButton)) << driver.lastMiss();
  driver.settle();
  auto manage = top<Manage>();
  ASSERT_TRUE(manage);
  ASSERT_TRUE(waitTicking([&] { return manage->joinUsers && !manage->loadingIndicator->isAnimating(); }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Manage::kTitle));
  ASSERT_EQ(manage->joinUsers->size(), 1u);
  EXPECT_TRUE(driver.isShowing("阿明"));
  EXPECT_TRUE(driver.isShowing("算我一个"));
  EXPECT_FALSE(driver.isShowing(kMyPhone)) << "no number before agreeing";
  manage->tableView->layoutIfNeeded();
  auto row = std::dynamic_pointer_cast<Cell>(manage->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->titleLabel->text(), kTopic);
  // The service's long time text is shown whole beside the name.
  EXPECT_FALSE(row->timeLabel->text().empty());
  {
    service::FeedStore feeds{host_->store()};
    auto applied = feeds.applicants(ids_.at(0), {}).rows;
    ASSERT_EQ(applied.size(), 1u);
    // The day and minute of applying as people read them, in local time.
    EXPECT_TRUE(std::regex_match(row->timeLabel->text(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})")))
        << row->timeLabel->text();
    EXPECT_EQ(row->timeLabel->text(),
              base::DateFormatter("yyyy-MM-dd HH:mm", "en_US").string(base::Date(double(applied[0].created))));
  }
  EXPECT_GE(row->timeLabel->frame().width(), row->timeLabel->sizeThatFits({10000, 16}).width);
  EXPECT_LE(row->userNameLabel->frame().maxX(), row->timeLabel->frame().minX());

  ASSERT_TRUE(driver.tap(row->actionButton)) << driver.lastMiss();
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Cell::kAgreed); }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing(kMyPhone));
  EXPECT_TRUE(driver.isShowing("算我一个")) << "the applicant's message stays beside the number";
  row = std::dynamic_pointer_cast<Cell>(manage->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  row->layoutIfNeeded();
  EXPECT_EQ(row->postscriptLabel->text(), "算我一个");
  EXPECT_EQ(row->telephoneLabel->text(), kMyPhone);
  EXPECT_LE(row->postscriptLabel->frame().maxX(), row->telephoneLabel->frame().minX());
  EXPECT_LE(row->telephoneLabel->frame().maxX(), row->actionButton->frame().minX());
  EXPECT_GE(row->telephoneLabel->frame().width(), row->telephoneLabel->sizeThatFits({10000, 18}).width);
  EXPECT_EQ(manage->joinUsers->at(0)->type, KRRubMealInfo::kAccepted);
  uitest::keepScreenshot(driver, "meal_manage_agreed_e2e");
  {
    service::FeedStore feeds{host_->store()};
    auto rows = feeds.applicants(ids_.at(0), {}).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].enrollType, 2) << "the service holds the agreement";
  }

  // Opened again, the list (stored, then live) still reads agreed.
  nav->popViewController(false);
  driver.settle();
  ASSERT_TRUE(driver.tap(detail->rubMealJoinButton)) << driver.lastMiss();
  auto again = top<Manage>();
  ASSERT_TRUE(again && again != manage);
  ASSERT_TRUE(waitTicking([&] { return again->joinUsers && !again->loadingIndicator->isAnimating(); }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Cell::kAgreed));
  EXPECT_TRUE(driver.isShowing(kMyPhone));

  // C is not the host: refused, and the list never gives C the number.
  const json refused = asUser(kHostC, "POST", "/cengfan/agree", "id=" + id + "&uid=" + kMeUid);
  EXPECT_NE(refused.value("apistatus", 0), 1) << refused.dump();
  const json seenByC = asUser(kHostC, "GET", "/cengfan/joinusers", "id=" + id);
  ASSERT_EQ(seenByC.value("apistatus", 0), 1) << seenByC.dump();
  EXPECT_EQ(seenByC.dump().find(kMyPhone), std::string::npos) << seenByC.dump();

  // A hears of it among his meal notices.
  ASSERT_NO_FATAL_FAILURE(signInAgainAs(kMe, "pass-a", kMeUid));
  std::shared_ptr<KRConversationInfo> notices;
  ASSERT_TRUE(waitTicking([&] {
    notices = manager_->getConversationByUserId("7");
    return notices && notices->latestMsg();
  }));
  const std::string body = notices->latestMsg()->msgBody().value_or("");
  EXPECT_NE(body.find("同意了你的报名"), std::string::npos) << body;
  EXPECT_NE(body.find(id), std::string::npos) << "it names the invitation";
}

}  // namespace meal_manage_e2e_test
}  // namespace parlix
