// Applying to a meal invitation from its detail against the local service:
// the phone check, the application dialog with and without the invited
// group, what the service holds afterwards, a refused application, and
// entering the invitation's chat room.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealDetailViewControllerDelegate.h"
#include "meals/test/MealScreensTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextView.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace rub_meal_apply_test {

using Detail = RubMealDetailViewController;
using nlohmann::json;

// Drives the detail screen's bottom button through applying to a meal and entering its room, then
// compares the screen's own state, what the delegate heard and the rows the local service holds.
// Which indexes both meals() and ids_, so its order must match the list that meals() returns.
// Tests open a meal with openLoaded, act by tapping or through submit, and poll with waitTicking
// until the outcome shows. Where a passing state has to be seen, the service's reply is held back
// first.
enum Which : size_t { kWithGroup, kGroupWithoutName, kMine, kApplied };
constexpr const char* kGroup = "5001";  // a public group: an application joins it at once

// Keeps each join callback as one string, such as "1 100851 add". The count is read from the feed
// at the moment of the call, so the string also shows that likeCount was raised before the
// delegate was told.
class Heard : public RubMealDetailViewControllerDelegate {
 public:
  void feedDetailViewControllerChangedFeedJoin(ui::ViewController*, const std::shared_ptr<KRFeedInfo>& feed,
                                               const std::shared_ptr<KRRubMealInfo>& applicant, bool add) override {
    // A missing applicant, user or uid becomes "?", so such a call fails the comparison instead of
    // crashing the test.
    joins.push_back(std::to_string(feed->likeCount) + " " +
                    (applicant && applicant->userInfo ? applicant->userInfo->uid.value_or("?") : "?") +
                    (add ? " add" : " remove"));
  }
  std::vector<std::string> joins;
};

class RubMealApplyTest : public test::MealScreensTest {
 protected:
  // The first two meals invite to the same group and differ in the group's name: the empty one
  // checks that an id alone isn't enough for the dialog to offer the group.
  std::vector<Meal> meals() const override {
    Meal hotpot{kHostB, "火锅走起", 1, 2};
    hotpot.props = {{"invitedGroupId", kGroup}, {"invitedGroupName", "吃货群"}};
    Meal barbecue{kHostB, "烧烤", 1, 2};
    barbecue.props = {{"invitedGroupId", kGroup}, {"invitedGroupName", ""}};
    return {hotpot, barbecue, {kMeUid, "烤鸭我请", 0, 2}, {kHostD, "涮肉", 1, 2}};
  }
  // Needs ids_ filled already, since the applicants are attached by meal id. The group belongs to
  // kHostB and the signed-in user isn't added, so a later membership can only come from the test.
  // The user's row on kApplied makes that meal open as already applied to, with the button
  // offering the chat.
  void seedMore(service::ServiceStore& store) override {
    store.putGroup({kGroup, kHostB, {{"name", "吃货群"}, {"cat1", 2}}});
    service::FeedStore feeds{store};
    feeds.addApplicant({0, ids_[kMine], kHostC, 1, "我来", "", 0});
    feeds.addApplicant({0, ids_[kApplied], kMeUid, 1, "我来", "", 0});
  }

  std::shared_ptr<Detail> openLoaded(Which meal) {
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = std::make_shared<KRFeedInfo>();
    args.feedInfo->feedId = std::to_string(ids_[meal]);
    auto screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
    screen->setDelegate(heard);
    nav->pushViewController(screen, false);
    driver.settle();
    // Both conditions are needed: with no applicants the sizes match at 0 == 0 before anything is
    // loaded, while an enabled moreButton doesn't show that the applicants have been listed. On a
    // timeout the result is null, which callers must check.
    if (!waitTicking([&] {
          return screen->moreButton->isEnabled() && screen->feedLikes.size() == size_t(screen->feedInfo->likeCount);
        })) {
      ADD_FAILURE() << "meal " << int(meal) << " never loaded";
      return nullptr;
    }
    driver.settle();
    return screen;
  }
  // Reads the service's store directly, so it tells what was really recorded whatever the screen
  // shows. Empty when the user has no row on that meal.
  std::optional<service::FeedStore::Applicant> myApplication(Which meal) {
    service::FeedStore feeds{host_->store()};
    for (const auto& a : feeds.applicants(ids_[meal], {-1, 0, 50}).rows)
      if (a.uid == kMeUid) return a;
    return std::nullopt;
  }
  bool inGroup(const std::string& gid) { return host_->store().member(gid, kMeUid).has_value(); }
  // The id may be a JSON string or a number. Dumping a string would keep its quotes, so "7" is
  // taken as text and 7 is dumped, both giving 7. An absent id would give "null", so this is of
  // use only while props holds one.
  static std::string roomOf(const Detail& screen) {
    const auto& id = screen.feedInfo->props["chat_room_id"];
    return id.is_string() ? id.get<std::string>() : id.dump();
  }
  // Null while any other kind of screen is on top, which lets the tests use it as a wait
  // condition.
  std::shared_ptr<ChatViewController> topChat() const {
    return std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
  }
  // Applies through the dialog, waiting for the join's answer.
  void submit(Detail& screen, const std::string& message, bool radio) {
    ASSERT_TRUE(driver.tap(screen.bottomButton));
    driver.settle();
    ASSERT_TRUE(screen.customerAlert);
    if (radio) {
      ASSERT_TRUE(driver.tap(screen.customerAlert->radioButton.lock()));
      driver.settle();
    }
    // An empty message leaves the text view untouched, so the application goes out with no text.
    if (!message.empty()) {
      ASSERT_TRUE(driver.tap(screen.customerAlert->textview));
      ASSERT_TRUE(driver.typeText(message));
    }
    // Callers still have to wait for the outcome they expect after this tap.
    ASSERT_TRUE(driver.tap(std::string(Detail::kSubmit)));
    driver.settle();
  }

  // Held by the fixture, so the record can still be read after the screen has been popped.
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
};

TEST_F(RubMealApplyTest, WithoutAPhoneOnlyTheBindingAlertShows) {
  auto screen = openLoaded(kWithGroup);
  ASSERT_TRUE(screen);
  engine_->userInfo()->phone = "1";  // one character is no number
  ASSERT_EQ(screen->bottomButton->currentTitle(), Detail::kApply);
  ASSERT_TRUE(driver.tap(screen->bottomButton));
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Detail::kBindPhoneMessage));
  // No dialog was built, so the phone check comes before it.
  EXPECT_FALSE(screen->customerAlert);
  EXPECT_FALSE(driver.isShowing(Detail::kApplyTitle));
  ASSERT_TRUE(driver.tapAlertButton(Detail::kBindPhoneButton));
  driver.settle();
  auto bind = std::dynamic_pointer_cast<BindPhoneViewController>(nav->topViewController());
  ASSERT_TRUE(bind);
  EXPECT_EQ(bind->enterTag, 1);
  EXPECT_FALSE(myApplication(kWithGroup));
}

// Follows one application from dialog to open chat, holding the service twice: once at the join,
// to see the button's running state, and once at the room's join, to see its tip.
TEST_F(RubMealApplyTest, AnEmptyMessageWithoutTheGroupsNameAppliesAloneAndTheRoomOpens) {
  auto screen = openLoaded(kGroupWithoutName);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tap(screen->bottomButton));
  driver.settle();
  ASSERT_TRUE(screen->customerAlert);
  EXPECT_TRUE(screen->isCustomerAlertShow);
  EXPECT_TRUE(driver.isShowing(Detail::kApplyTitle));
  EXPECT_TRUE(driver.isShowing(Detail::kApplyPlaceholder));
  EXPECT_FALSE(screen->customerAlert->bShowRadio()) << "an id without a name offers no group";
  EXPECT_FALSE(driver.isShowing("成功报名后即加入"));
  // Held at the service until the running state has been seen.
  host_->api().stall("POST", "/cengfan/join");
  ASSERT_TRUE(driver.tap(std::string(Detail::kSubmit)));
  driver.settle();
  EXPECT_FALSE(screen->isCustomerAlertShow);
  EXPECT_FALSE(screen->bottomButton->isEnabled());
  EXPECT_EQ(screen->bottomButton->currentTitle(), Detail::kApplyRunning);
  // The header redrawn meanwhile (comments, a fix, pictures) keeps it off.
  screen->refeshHeaderView();
  EXPECT_FALSE(screen->bottomButton->isEnabled());
  EXPECT_EQ(screen->bottomButton->currentTitle(), Detail::kApplyRunning);
  // Lets the held join go on; without this the wait below would run out.
  host_->api().release();

  // The same field holds the application dialog and later the success dialog. Submitting clears
  // it, so a value here means the join succeeded.
  ASSERT_TRUE(waitTicking([&] { return screen->customerAlert != nullptr; }));
  driver.settle();
  auto application = myApplication(kGroupWithoutName);
  ASSERT_TRUE(application);
  EXPECT_EQ(application->msg, "");
  EXPECT_FALSE(inGroup(kGroup)) << "no group application";
  // The success order: count, flag, own record first, delegate, header, dialog.
  EXPECT_EQ(screen->feedInfo->likeCount, 1);
  EXPECT_TRUE(screen->feedInfo->isLiked);
  ASSERT_EQ(screen->feedLikes.size(), 1u);
  EXPECT_EQ(screen->feedLikes[0]->userInfo->uid, kMeUid);
  EXPECT_EQ(heard->joins, std::vector<std::string>{"1 100851 add"});
  // The label is drawn from the feed, so "1人报名" shows the header was redrawn after the count rose
  // from 0.
  EXPECT_EQ(screen->countsLabel->text(), "1人报名 · 0条评论");
  EXPECT_TRUE(screen->bottomButton->isEnabled());
  EXPECT_EQ(screen->bottomButton->currentTitle(), Detail::kEnterChat);
  EXPECT_TRUE(driver.isShowing(Detail::kSucceeded));
  uitest::keepScreenshot(driver, "meal_apply_succeeded");

  // "进入群聊" joins the invitation's room on the service and opens its chat.
  const std::string room = roomOf(*screen);
  // The join is held at the service until its tip has been seen.
  auto opened = std::make_shared<std::promise<void>>();
  auto& api = host_->api();
  // Kept so that the wrapper can call the real handler and the route can be put back afterwards.
  const auto realJoin = api.handlerFor("POST", "/groupapply/add");
  // The future is shared because a plain one can only be moved, which would make the lambda
  // impossible to copy.
  api.setHandler("POST", "/groupapply/add", [realJoin, gate = opened->get_future().share()](const service::ApiRequest& r) {
    // Waits for set_value, but ten seconds at most, so a test that stops early can't block the
    // handler for good. The real join runs in either case.
    gate.wait_for(std::chrono::seconds(10));
    return realJoin(r);
  });
  ASSERT_TRUE(driver.tap(std::string(Detail::kEnterChat)));
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Detail::kJoiningChat));
  opened->set_value();
  ASSERT_TRUE(waitTicking([&] { return topChat() != nullptr; }));
  api.setHandler("POST", "/groupapply/add", realJoin);
  EXPECT_EQ(topChat()->peerId, "G" + room);
  EXPECT_EQ(topChat()->conversationType(), KRConversationInfo::kTypeChatRoom);
  EXPECT_TRUE(inGroup(room));
}

TEST_F(RubMealApplyTest, WithTheRadioOnTheServiceHoldsTheApplicationAndTheGroupMembership) {
  auto screen = openLoaded(kWithGroup);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tap(screen->bottomButton));
  driver.settle();
  ASSERT_TRUE(screen->customerAlert);
  EXPECT_TRUE(screen->customerAlert->bShowRadio());
  EXPECT_TRUE(driver.isShowing("成功报名后即加入 吃货群"));
  // The group is opt-in: the flag starts off and follows the tap on the radio button.
  EXPECT_FALSE(screen->isRadioWithRubMeal);
  ASSERT_TRUE(driver.tap(screen->customerAlert->radioButton.lock()));
  driver.settle();
  EXPECT_TRUE(screen->isRadioWithRubMeal);
  ASSERT_TRUE(driver.tap(screen->customerAlert->textview));
  ASSERT_TRUE(driver.typeText("  带我一个\n"));
  driver.settle();
  uitest::keepScreenshot(driver, "meal_apply_dialog_radio");
  ASSERT_TRUE(driver.tap(std::string(Detail::kSubmit)));
  driver.settle();

  // The sign-up and the group application are separate requests, so the success dialog alone
  // doesn't prove the membership is there yet.
  ASSERT_TRUE(waitTicking([&] { return screen->customerAlert != nullptr && inGroup(kGroup); }));
  auto application = myApplication(kWithGroup);
  ASSERT_TRUE(application);
  EXPECT_EQ(application->msg, "带我一个") << "trimmed";
  EXPECT_TRUE(screen->feedInfo->isLiked);
}

TEST_F(RubMealApplyTest, ARefusedGroupApplicationIsShownAndTheSignUpStands) {
  ASSERT_TRUE(host_->store().addMember(kGroup, kMeUid));  // in the group already: the service refuses
  auto screen = openLoaded(kWithGroup);
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(submit(*screen, "", true));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("你已经在小组之中"); }));
  ASSERT_TRUE(waitTicking([&] { return screen->customerAlert != nullptr; }));
  EXPECT_TRUE(myApplication(kWithGroup));
  // The count still goes from 0 to 1: a refused group application doesn't undo the sign-up.
  EXPECT_TRUE(screen->feedInfo->isLiked);
  EXPECT_EQ(screen->feedInfo->likeCount, 1);
}

TEST_F(RubMealApplyTest, ARefusedApplicationChangesNothing) {
  auto screen = openLoaded(kWithGroup);
  ASSERT_TRUE(screen);
  // Applied meanwhile from elsewhere: the service refuses a second time.
  service::FeedStore feeds{host_->store()};
  // Must come after openLoaded. Added earlier, the row would load with the screen, and the button
  // would offer the chat instead of applying.
  ASSERT_TRUE(feeds.addApplicant({0, ids_[kWithGroup], kMeUid, 1, "早报过了", "", 0}));
  ASSERT_NO_FATAL_FAILURE(submit(*screen, "", false));
  // Submitting turns the button off, so its being enabled again marks the refusal's arrival.
  ASSERT_TRUE(waitTicking([&] { return screen->bottomButton->isEnabled(); }));
  driver.settle();
  // Whether a later redraw of the header has turned the title back yet or not,
  // the button offers applying again, never the room.
  EXPECT_NE(screen->bottomButton->currentTitle(), Detail::kEnterChat);
  EXPECT_TRUE(driver.isShowing("已经报过名了"));
  // The service does hold a row for the user, but the screen counts only a join that it made
  // itself and that succeeded.
  EXPECT_EQ(screen->feedInfo->likeCount, 0);
  EXPECT_FALSE(screen->feedInfo->isLiked);
  EXPECT_TRUE(heard->joins.empty());
  EXPECT_FALSE(screen->customerAlert) << "no success dialog";
}

TEST_F(RubMealApplyTest, AnAnswerAfterTheScreenLeftChangesNothing) {
  auto screen = openLoaded(kWithGroup);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tap(screen->bottomButton));
  driver.settle();
  ASSERT_TRUE(screen->customerAlert);
  // Submit and leave before the service can answer.
  screen->customerAlert->confirmButton->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  // There is no settle between submitting and leaving, as that could let the answer in while the
  // screen is still on top.
  nav->popToRootViewController(false);
  // Proves the request did reach the service, so there is an answer for the screen to ignore.
  ASSERT_TRUE(waitTicking([&] { return myApplication(kWithGroup).has_value(); }));
  // Something that must not happen can't be waited for, so the late answer gets a fixed time to
  // arrive. The local pointer keeps the screen alive for the checks below.
  tickFor(0.4);
  EXPECT_FALSE(screen->feedInfo->isLiked);
  EXPECT_EQ(screen->feedInfo->likeCount, 0);
  EXPECT_TRUE(heard->joins.empty());
  EXPECT_FALSE(screen->customerAlert) << "no success dialog over another screen";
}

TEST_F(RubMealApplyTest, AnApplicantEntersTheRoom) {
  // opensAtOnce means the chat is on top right after the button's action, opens that it gets there
  // at all. The cases share the service and the group cache, so their order matters: the first
  // must run before the third caches the room, or it would open at once too, and the fourth relies
  // on that cached room.
  struct Case {
    std::string name;
    std::function<void(Detail&)> prepare;
    bool opensAtOnce, opens;
    std::string chatName = "涮肉";
  } cases[] = {
      {"in the room on the service only: 20703 opens",
       [this](Detail& s) { ASSERT_TRUE(host_->store().addMember(roomOf(s), kMeUid)); }, false, true},
      {"no chat room", [](Detail& s) { s.feedInfo->props.erase("chat_room_id"); }, false, false},
      {"already joined: no request",
       [](Detail& s) {
         // The cached group alone makes the screen take the room as joined. The service isn't
         // asked, so no tip is expected.
         KRGroupsManager::shareInstance().addGroupInfo(
             test::groupFromDic({{"gid", roomOf(s)}, {"name", "涮肉"}, {"cat1", 3}, {"group_remind", "remind"}}));
       },
       true, true},  // from here on the cache holds the room
      {"no topic shown: the room's own name", [](Detail& s) { s.titleTopicLabel->setText(""); }, true, true,
       std::string(Detail::kChatNameFallback)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = openLoaded(kApplied);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->feedInfo->isLiked);
    ASSERT_TRUE(screen->bottomButton->isEnabled());
    ASSERT_EQ(screen->bottomButton->currentTitle(), Detail::kEnterChat);
    // Changes the loaded feed, which openLoaded makes anew for each case, so an erased room id
    // doesn't carry over to the next one.
    c.prepare(*screen);
    // The button's action alone, before any reply can come in.
    ASSERT_TRUE(screen->bottomButton->isUserInteractionEnabled());
    screen->bottomButton->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(topChat() != nullptr, c.opensAtOnce);
    // The tip belongs to the wait for the service. The first case (opens, not at once) shows it;
    // the second never asks and the third is already in the chat, so neither does.
    EXPECT_EQ(driver.isShowing(Detail::kJoiningChat), c.opens && !c.opensAtOnce);
    if (c.opens) {
      ASSERT_TRUE(waitTicking([&] { return topChat() != nullptr; }));
      EXPECT_EQ(topChat()->peerId, "G" + roomOf(*screen));
      EXPECT_EQ(topChat()->peerName, c.chatName);
    } else {
      // Gives a wrongly sent request time to be answered before checking that the detail is still
      // on top.
      tickFor(0.4);
      EXPECT_EQ(nav->topViewController(), screen);
      EXPECT_FALSE(driver.isShowing(Detail::kJoiningChat));
    }
    // Takes the detail and any chat off the stack, so the next case starts from the root again.
    nav->popToRootViewController(false);
    driver.settle();
  }
}

}  // namespace rub_meal_apply_test
}  // namespace parlix
