// A meal called off, as its host and its applicant meet it against the local
// service: A hosts 周五火锅局, B applies, A accepts, then cancels it from the
// detail with a reason; B's meal notices tell her, and the detail they open
// reads cancelled, with no way into the room. PNGs: B's notice and detail.
// (How A's conversation list names the meal's room is the chat's case.)

#include <gtest/gtest.h>

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Feeds/test/FeedSheetDriving.h"
#include "Utils/KRCustomerAlert.h"
#include "data/KRMsgManager.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealMainViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace meal_cancel_e2e_test {

using nlohmann::json;
using Detail = RubMealDetailViewController;
using List = RubMealMainViewController;

constexpr const char* kTopic = "周五火锅局";
constexpr const char* kReason = "临时加班";

class MealCancelTest : public test::MealScreensTest {
 protected:
  std::vector<Meal> meals() const override { return {{kMeUid, kTopic, 1, 2, 6 * kHour}}; }

  // B's own request to the service, with a session of hers.
  json postAsB(const std::string& path, const httplib::Params& params) {
    const std::string token = host_->store().openSession(kHostB).token;
    httplib::Client client("127.0.0.1", host_->apiPort());
    client.set_read_timeout(10, 0);
    auto reply = client.Post(path, {{"Authorization", "MAuth " + token}}, params);
    EXPECT_TRUE(reply) << path;
    return reply ? base::json::parse(reply->body).value_or(json::object()) : json::object();
  }
  std::shared_ptr<Detail> openDetail() {
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = std::make_shared<KRFeedInfo>();
    args.feedInfo->feedId = std::to_string(ids_.at(0));
    auto screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
    if (!screen) return nullptr;
    nav->pushViewController(screen, false);
    driver.settle();
    if (!waitTicking([&] { return screen->moreButton && screen->moreButton->isEnabled() && !screen->isLoading(); }))
      return nullptr;
    driver.settle();
    return screen;
  }
};

TEST_F(MealCancelTest, ACancelledMealReadsCancelledToItsApplicant) {
  // B applies; A accepts her.
  const std::string meal = std::to_string(ids_.at(0));
  ASSERT_EQ(postAsB("/cengfan/join", {{"id", meal}, {"msg", "算我一个"}}).value("apistatus", 0), 1);
  auto agreed = ask([&](int32_t tag) { return engine_->agreeJoinRubMealWithUserId(std::string(kHostB), meal, tag, nullptr); });
  ASSERT_TRUE(agreed && agreed->value("apistatus", 0) == 1) << (agreed ? agreed->dump() : "no reply");

  // A calls the meal off from its detail, giving a reason.
  auto detail = openDetail();
  ASSERT_TRUE(detail);
  ASSERT_TRUE(driver.tap(detail->moreButton));
  ASSERT_NO_FATAL_FAILURE(test::tapSheetItem(driver, *detail->shareAction->csheet(), "取消蹭饭"));
  auto message = driver.find("真的要冷酷的取消饭局吗？\n现在取消，是要扣掉5个信誉值的。");
  ASSERT_TRUE(message) << driver.dump();
  std::shared_ptr<KRCustomerAlert> alert;
  for (auto v = message; v && !alert; v = v->superview()) alert = std::dynamic_pointer_cast<KRCustomerAlert>(v);
  ASSERT_TRUE(alert);
  ASSERT_TRUE(driver.tap(alert->textview));
  ASSERT_TRUE(driver.typeText(kReason));
  ASSERT_TRUE(driver.tap(alert->confirmButton));
  ASSERT_TRUE(waitTicking([&] {
    auto feed = service::FeedStore(host_->store()).feed(ids_.at(0));
    return feed && feed->props.value("cancelled", 0) == 1;
  }));

  // B: her meal list announces the notice; it says the meal is off and why.
  ASSERT_NO_FATAL_FAILURE(signInAgainAs("13800000852", "pass-b", kHostB));
  standAt(kMyLatitude, kMyLongitude);
  auto bList = List::make();
  nav->pushViewController(bList, false);
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return !bList->messageContainerView->isHidden(); }));
  // The only invitation around is off: the list says it has none.
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("啥都木有～"); }));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  driver.settle();
  ASSERT_TRUE(driver.tap(bList->messageButton));
  ASSERT_TRUE(waitTicking([&] { return nav->topViewController()->className() == "KRSysNotifyVc"; }));
  const std::string notice = std::string("取消了饭局「") + kTopic + "」：" + kReason;
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return driver.isShowing(notice);
  })) << driver.dump();
  uitest::keepScreenshot(driver, "meal_cancelled_notice");

  // The notice opens the detail: cancelled, the main button off, no room.
  ASSERT_TRUE(driver.tap(notice)) << driver.lastMiss();
  ASSERT_TRUE(waitTicking([&] { return top<Detail>() && top<Detail>()->moreButton->isEnabled(); }));
  auto bDetail = top<Detail>();
  ASSERT_TRUE(waitTicking([&] { return !bDetail->isLoading(); }));
  driver.settle();
  EXPECT_FALSE(bDetail->stateLabel->isHidden());
  EXPECT_EQ(bDetail->stateLabel->text(), Detail::kCancelledSuffix);
  EXPECT_FALSE(bDetail->bottomButton->isEnabled());
  EXPECT_EQ(bDetail->bottomButton->currentTitle(), Detail::kMealCancelled);
  EXPECT_FALSE(driver.isShowing(Detail::kEnterChat)) << "no way into the room of a meal that is off";
  uitest::keepScreenshot(driver, "meal_cancelled_detail_applicant");
  (void)driver.tap(bDetail->bottomButton);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), bDetail) << "the button leads nowhere";
}

}  // namespace meal_cancel_e2e_test
}  // namespace parlix
