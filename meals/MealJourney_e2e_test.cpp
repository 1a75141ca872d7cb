// Meal invitations as a new user meets them, on the real screens against the
// local service (the discovery tab's row that opens the list is the discovery
// feature's and the browser case's): A filters the women's invitations of
// today and sees B's, nearest first; without a phone A is sent to bind one,
// binds it, applies with the invited group ticked, enters the invitation's
// chat room and writes there. Then B signs in: her list announces the
// sign-up, its notice opens the detail with it, and the room holds A's text.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "Utils/Shell/PhoneAuthViewController.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealMainViewController.h"
#include "meals/test/MealScreensTest.h"
#include "Utils/KRCustomerAlert.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "service/AuthCodes.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace meal_journey_e2e_test {

using nlohmann::json;
using List = RubMealMainViewController;
using Detail = RubMealDetailViewController;

constexpr const char* kNear = "簋街小龙虾";       // B, today, nearer
constexpr const char* kFar = "三里屯下午茶";       // B, today, farther
constexpr const char* kLater = "下周私房菜";       // B, in three days
constexpr const char* kMan = "大刘的烤串";         // C, today, nearest of all
constexpr const char* kOtherWoman = "小美的早茶";  // D, in two days
constexpr const char* kInvitedGroup = "簋街吃货群";
constexpr const char* kNewPhone = "13911118851";

class MealJourneyTest : public test::MealScreensTest {
 protected:
  std::vector<Meal> meals() const override {
    // Mock time starts at 08:00 in the service's zone: a start 60 or 90
    // seconds on is today, 48 hours on is not.
    return {
        {kHostB, kNear, 1, 2, 60, 39.9110, 116.4000, 0, 6, "簋街胡大饭馆"},
        {kHostB, kFar, 0, 2, 90, 39.9334, 116.4551, 0, 6, "三里屯太古里"},
        {kHostB, kLater, 1, 2, 72 * kHour, 39.9100, 116.3980},
        {kHostC, kMan, 2, 2, 60, 39.9090, 116.3976},
        {kHostD, kOtherWoman, 0, 2, 48 * kHour, 39.9095, 116.3978},
    };
  }
  void seedMore(service::ServiceStore& store) override {
    store.updateUser(kMeUid, {{"phone", ""}});
    invitedGroup_ = store.createGroup(kHostB, {{"name", kInvitedGroup}, {"cat1", 2}});
    service::FeedStore feeds{store};
    auto meal = feeds.feed(ids_.at(0));
    ASSERT_TRUE(meal);
    json props = meal->props.is_object() ? meal->props : json::object();
    props["invitedGroupId"] = invitedGroup_;
    props["invitedGroupName"] = kInvitedGroup;
    ASSERT_TRUE(feeds.setProps(ids_.at(0), props));
  }


  void becomeB() { signInAgainAs("13800000852", "pass-b", kHostB); }

  std::string invitedGroup_;
};

TEST_F(MealJourneyTest, ANewUserFindsBsInvitationBindsAPhoneAppliesAndMeetsBInItsRoom) {
  auto list = List::make();
  nav->pushViewController(list, false);
  driver.settle();
  standAt(kMyLatitude, kMyLongitude);
  ASSERT_TRUE(waitTicking([&] { return list->feedInfos && !list->loadingIndicator->isAnimating(); }));

  // Only the women's invitations of today: B's, nearest first.
  ASSERT_TRUE(driver.tap(list->sexButton));
  ASSERT_TRUE(driver.tapActionSheetButton("只看女"));
  ASSERT_TRUE(driver.tap(list->timeButton));
  ASSERT_TRUE(driver.tapActionSheetButton("今天"));
  const std::vector<std::string> want = {kNear, kFar};
  ASSERT_TRUE(waitTicking([&] { return asked("/recommend/cengfan") >= 3 && topicsOf(list->feedInfos) == want; }))
      << ::testing::PrintToString(topicsOf(list->feedInfos));
  driver.settle();
  uitest::keepScreenshot(driver, "meal_journey_filtered");

  // Without a phone, applying sends A to bind one; the binding brings A back.
  ASSERT_TRUE(driver.tap(kNear)) << driver.lastMiss();
  auto detail = top<Detail>();
  ASSERT_TRUE(detail);
  ASSERT_TRUE(waitTicking([&] { return detail->moreButton->isEnabled(); }));
  driver.settle();
  ASSERT_EQ(detail->bottomButton->currentTitle(), Detail::kApply);
  ASSERT_TRUE(driver.tap(detail->bottomButton));
  driver.settle();
  ASSERT_TRUE(driver.isShowing(Detail::kBindPhoneMessage));
  EXPECT_FALSE(detail->customerAlert) << "no application without a phone";
  ASSERT_TRUE(driver.tapAlertButton(Detail::kBindPhoneButton));
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(bindPhoneOnScreen(kNewPhone));
  ASSERT_TRUE(waitTicking([&] { return nav->topViewController() == detail; })) << "back on the invitation";
  ASSERT_TRUE(waitTicking([&] { return engine_->userInfo() && engine_->userInfo()->phone.value_or("").size() > 1; }));
  driver.settle();

  // With a phone: the application, joining the invited group too.
  ASSERT_TRUE(driver.tap(detail->bottomButton));
  driver.settle();
  ASSERT_TRUE(detail->customerAlert);
  EXPECT_TRUE(driver.isShowing(std::string("成功报名后即加入 ") + kInvitedGroup));
  ASSERT_TRUE(driver.tap(detail->customerAlert->radioButton.lock()));
  ASSERT_TRUE(driver.tap(detail->customerAlert->textview));
  ASSERT_TRUE(driver.typeText("算我一个"));
  ASSERT_TRUE(driver.tap(std::string(Detail::kSubmit)));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Detail::kSucceeded); }));
  {
    service::FeedStore feeds{host_->store()};
    auto rows = feeds.applicants(ids_.at(0), {-1, 0, 50}).rows;
    ASSERT_EQ(rows.size(), 1u) << "the service holds the sign-up";
    EXPECT_EQ(rows[0].uid, kMeUid);
    EXPECT_EQ(rows[0].msg, "算我一个");
    ASSERT_TRUE(waitTicking([&] { return host_->store().member(invitedGroup_, kMeUid).has_value(); }))
        << "and the group application";
  }
  // The list heard of it: the row counts the sign-up.
  ASSERT_TRUE(list->feedInfos);
  EXPECT_EQ(list->feedInfos->at(0)->likeCount, 1);

  // The room: "进入群聊" from the dialog joins it and opens its chat, where A writes.
  ASSERT_TRUE(driver.tap(std::string(Detail::kEnterChat)));
  ASSERT_TRUE(waitTicking([&] { return top<ChatViewController>() != nullptr; }));
  driver.settle();
  auto room = top<ChatViewController>();
  const std::string roomId = room->peerId.substr(1);
  // The room's members arrive after its record: the title stays the room's name.
  tickFor(0.06);
  EXPECT_EQ(room->title(), kNear) << "the room is named after the invitation";
  EXPECT_TRUE(host_->store().member(roomId, kMeUid));
  const std::string hello = "我报名了，几点到？";
  ASSERT_TRUE(driver.tap(room->growingTextView));
  ASSERT_TRUE(driver.typeText(hello));
  ASSERT_TRUE(driver.pressReturn());
  std::shared_ptr<KRMsgItemInfo> sent;
  ASSERT_TRUE(waitTicking([&] {
    for (const auto& m : room->allMessages)
      if (m->isSender) sent = m;
    return sent != nullptr;
  })) << room->allMessages.size() << " messages, none of them A's";
  ASSERT_TRUE(waitTicking([&] {
    return (sent->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
  }));
  ASSERT_TRUE(sent->sent()) << "status " << sent->msgStatus;

  // B: the list's bar announces the sign-up; its notice opens the detail with it.
  ASSERT_NO_FATAL_FAILURE(becomeB());
  standAt(kMyLatitude, kMyLongitude);
  auto bList = List::make();
  nav->pushViewController(bList, false);
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return !bList->messageContainerView->isHidden(); }));
  driver.settle();
  EXPECT_EQ(bList->messageTipLabel->text(), "1条新消息");
  uitest::keepScreenshot(driver, "meal_journey_host_notice_bar");
  ASSERT_TRUE(driver.tap(bList->messageButton));
  ASSERT_TRUE(waitTicking([&] { return nav->topViewController()->className() == "KRSysNotifyVc"; }));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("阿明"); }));
  driver.settle();
  ASSERT_TRUE(driver.tap("阿明")) << driver.lastMiss();
  ASSERT_TRUE(waitTicking([&] { return top<Detail>() && top<Detail>()->moreButton->isEnabled(); }));
  auto bDetail = top<Detail>();
  ASSERT_TRUE(waitTicking([&] { return bDetail->feedLikes.size() == 1; }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("1人 报名"));
  EXPECT_EQ(bDetail->bottomButton->currentTitle(), Detail::kEnterChat);
  EXPECT_TRUE(bDetail->bottomButton->isEnabled()) << "the host enters once someone signed up";
  uitest::keepScreenshot(driver, "meal_journey_host_detail");

  // B enters the room from the detail and finds A's text there.
  ASSERT_TRUE(driver.tap(bDetail->bottomButton));
  ASSERT_TRUE(waitTicking([&] { return top<ChatViewController>() != nullptr; }));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(hello); }));
}

}  // namespace meal_journey_e2e_test
}  // namespace parlix
