// Publishing a meal invitation as a new user, on the real screens against the
// local service: A has no phone, so the list's publish button sends A to
// bind one, and binding lands on the publisher. A publishes with three
// pictures whose uploads answer out of order, two tags (one typed) and a
// place; the service holds the invitation with the pictures in A's order,
// the staging folder is gone and the stack reads list, detail. A second
// invitation that day is refused and closes the publisher. Once the service
// approves the invitation, B finds it in the nearby list.

#include <gtest/gtest.h>

#include <chrono>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "Utils/Shell/PhoneAuthViewController.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealMainViewController.h"
#include "meals/RubMealPublicViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "service/AuthCodes.h"
#include "service/MediaRoutes.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace meal_publish_e2e_test {

using namespace std::chrono_literals;
using nlohmann::json;
using List = RubMealMainViewController;
using Publisher = RubMealPublicViewController;
using Detail = RubMealDetailViewController;

constexpr const char* kNewPhone = "13911118851";
constexpr const char* kTopic = "周五簋街小龙虾";

class MealPublishTest : public test::MealScreensTest {
 protected:
  std::vector<Meal> meals() const override {
    Meal crayfish{kHostB, "簋街夜宵", 1, 2};
    crayfish.tags = {"小龙虾"};
    return {crayfish};
  }
  void seedMore(service::ServiceStore& store) override { store.updateUser(kMeUid, {{"phone", ""}}); }

  // Pictures told apart by their width once stored.
  static std::shared_ptr<ui::Image> photo(int i) {
    return ui::Image::withColor(ui::Color::rgb255(60 * i, 140, 90), {double(100 + 20 * i), 60});
  }
  void fill(Publisher& screen, const std::string& topic) {
    ASSERT_TRUE(driver.tap(screen.titleText));
    ASSERT_TRUE(driver.typeText(topic));
    ASSERT_TRUE(driver.tap(screen.timeButton));
    ASSERT_TRUE(driver.tap(screen.timeButton));
    ASSERT_TRUE(driver.tap(screen.placeButton));
    driver.settle();
    auto picker = dynamic_cast<const KRPlaceholderScreen*>(nav->topViewController().get());
    ASSERT_TRUE(picker);
    picker->args<KRScreenFactories::LocationSelectArgs>()->didSelect(116.4105, 39.9410, std::nullopt, "胡大饭馆",
                                                                     "B0FFG7");
    nav->popViewController(false);
    driver.settle();
  }
  void send() {
    ASSERT_TRUE(driver.tap(std::string(Publisher::kSend)));
    driver.settle();
  }

  std::vector<service::FeedStore::Feed> mine() {
    return service::FeedStore(host_->store()).mealsHostedBy(kMeUid, {-1, 0, 50, kMeUid}).rows;
  }
};

TEST_F(MealPublishTest, ANewUserBindsAPhonePublishesOnceADayAndBFindsTheInvitationOnceApproved) {
  auto list = List::make();
  nav->pushViewController(list, false);
  driver.settle();
  standAt(kMyLatitude, kMyLongitude);
  ASSERT_TRUE(waitTicking([&] { return list->feedInfos && !list->loadingIndicator->isAnimating(); }));

  // No phone: the publish button leads through binding onto the publisher.
  ASSERT_TRUE(driver.tap(list->titleNavBarRightBtn));
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton(List::kBindPhoneButton));
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(bindPhoneOnScreen(kNewPhone));
  ASSERT_TRUE(waitTicking([&] { return top<Publisher>() != nullptr; })) << "on to the publisher";
  auto publisher = top<Publisher>();
  ASSERT_TRUE(waitTicking([&] { return publisher->hotTagView != nullptr; }));
  driver.settle();

  // Three pictures, a listed tag and a typed one, a place.
  ASSERT_NO_FATAL_FAILURE(fill(*publisher, kTopic));
  for (int i = 0; i < 3; ++i) publisher->addPicture(photo(i));
  publisher->customTagsEntered("宵夜 小龙虾");
  driver.settle();
  auto& page = *publisher->mainScrollView;
  page.setContentOffset({0, std::max(0.0, page.contentSize().height - page.frame().height())});
  driver.settle();
  EXPECT_EQ(publisher->selectTagsArray, (std::vector<std::string>{"宵夜"}));
  ASSERT_TRUE(driver.tap("小龙虾"));
  driver.settle();
  uitest::keepScreenshot(driver, "meal_publish_pictures_and_tags");

  // The uploads answer in the order 2, 0, 1.
  service::setPictureUploadDelaysForTesting(*host_->context(), {200ms, 400ms, 0ms});
  ASSERT_NO_FATAL_FAILURE(send());
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Publisher::kPublishedTitle); }));
  service::setPictureUploadDelaysForTesting(*host_->context(), {});
  auto published = mine();
  ASSERT_EQ(published.size(), 1u);
  const auto& meal = published[0];
  EXPECT_EQ(meal.vflag, 1) << "under review";
  ASSERT_EQ(meal.pictures.size(), 3u);
  service::FeedStore feeds(host_->store());
  for (int i = 0; i < 3; ++i) {
    auto file = feeds.pictureFile(meal.pictures[size_t(i)]);
    ASSERT_TRUE(file);
    auto bytes = host_->store().fileBytes(*file);
    ASSERT_TRUE(bytes) << *file;
    auto info = service::sniffPicture(*bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 100 + 20 * i) << "picture " << i << " in A's order";
  }
  const json text = json::parse(meal.text);
  EXPECT_EQ(text.at("topic"), kTopic);
  EXPECT_EQ(json::parse(text.at("tags").get<std::string>()), json({"宵夜", "小龙虾"}));
  EXPECT_FALSE(base::file::exists(engine_->getCurrentAccoutDocDirectory() + "/rubMealQueue"));

  ASSERT_TRUE(driver.tapAlertButton(Publisher::kOk));
  driver.settle();
  const auto& stack = nav->viewControllers();
  ASSERT_EQ(stack.size(), 3u);
  EXPECT_EQ(stack[1], list);
  auto detail = top<Detail>();
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->isRubMeal);

  // A second invitation the same day: refused, and the publisher closes.
  nav->popViewController(false);
  driver.settle();
  ASSERT_TRUE(driver.tap(list->titleNavBarRightBtn));
  driver.settle();
  auto second = top<Publisher>();
  ASSERT_TRUE(second);
  ASSERT_TRUE(waitTicking([&] { return second->hotTagView != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(fill(*second, "再约一顿"));
  ASSERT_NO_FATAL_FAILURE(send());
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Publisher::kDailyLimit); }));
  ASSERT_TRUE(driver.tapAlertButton(Publisher::kOk));
  driver.settle();
  EXPECT_EQ(nav->topViewController(), list);
  EXPECT_EQ(mine().size(), 1u);

  // Approved by the service, B finds it nearby.
  ASSERT_TRUE(feeds.approveMeal(meal.id));
  ASSERT_NO_FATAL_FAILURE(signInAgainAs("13800000852", "pass-b", kHostB));
  auto listOfB = List::make();
  nav->pushViewController(listOfB, false);
  driver.settle();
  standAt(kMyLatitude, kMyLongitude);
  ASSERT_TRUE(waitTicking([&] {
    const auto topics = topicsOf(listOfB->feedInfos);
    return std::find(topics.begin(), topics.end(), kTopic) != topics.end();
  })) << ::testing::PrintToString(topicsOf(listOfB->feedInfos));
}

}  // namespace meal_publish_e2e_test
}  // namespace parlix
