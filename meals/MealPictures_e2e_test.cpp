// A host's pictures reach a guest: B adds three album pictures to her
// invitation while the service answers their uploads out of order; the one
// update names them in the order she chose them, and A, signed in after her,
// sees them in that order on his detail.

#include <gtest/gtest.h>

#include <chrono>

#include "Engine/Model/KRFeedInfo.h"
#include "media/HNAssetPickerController.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "service/MediaRoutes.h"

namespace parlix {
namespace meal_pictures_e2e_test {

using Detail = RubMealDetailViewController;
using namespace std::chrono_literals;

class MealPicturesTest : public test::MealScreensTest {
 protected:
  std::vector<Meal> meals() const override { return {{kHostB, "周末烧烤", 1, 2}}; }

  std::shared_ptr<Detail> openLoaded() {
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = std::make_shared<KRFeedInfo>();
    args.feedInfo->feedId = std::to_string(ids_[0]);
    auto screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
    nav->pushViewController(screen, false);
    driver.settle();
    if (!waitTicking([&] { return screen->moreButton->isEnabled(); })) {
      ADD_FAILURE() << "the meal never loaded";
      return nullptr;
    }
    driver.settle();
    return screen;
  }
};

TEST_F(MealPicturesTest, TheHostsPicturesArriveInHerOrderWhateverOrderTheUploadsAnswer) {
  ASSERT_NO_FATAL_FAILURE(signInAgainAs("13800000852", "pass-b", kHostB));
  auto screen = openLoaded();
  ASSERT_TRUE(screen);
  ASSERT_FALSE(screen->rubMealGridView->isHidden());

  // The first upload to arrive waits longest, the third not at all: 2, 0, 1.
  service::setPictureUploadDelaysForTesting(*host_->context(), {400ms, 800ms, 0ms});
  ASSERT_TRUE(driver.tap(screen->rubMealGridView->cellForItemAtIndex(0)));
  ASSERT_TRUE(driver.tapActionSheetButton(Detail::kFromAlbumTitle));
  auto album = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
  ASSERT_TRUE(album);
  std::vector<HNPickedPhoto> picked(3);
  const ui::Color colors[] = {ui::Color::rgb255(230, 120, 90), ui::Color::rgb255(120, 190, 110),
                              ui::Color::rgb255(90, 140, 220)};
  for (int i = 0; i < 3; ++i) picked[size_t(i)].image = ui::Image::withColor(colors[i], {double(100 + 10 * i), 80});
  album->onFinish(picked, false);
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return !screen->pictureChangeRunning; }));
  service::setPictureUploadDelaysForTesting(*host_->context(), {});

  const auto updates = host_->api().requests("/cengfan/update");
  ASSERT_EQ(updates.size(), 1u);
  const std::string sent = updates[0].param("pic_id").value_or("");
  const auto ids = screen->detailPictureIds();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(sent, ids[0] + "," + ids[1] + "," + ids[2]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ids[size_t(i)].rfind(std::to_string(100 + 10 * i) + "-80-", 0), 0u) << sent;

  ASSERT_NO_FATAL_FAILURE(signInAgainAs(kMe, "pass-a", kMeUid));
  auto seen = openLoaded();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->detailPictureIds(), ids);
  EXPECT_FALSE(seen->imageGridView->isHidden());
  EXPECT_TRUE(seen->rubMealGridView->isHidden());
  EXPECT_EQ(seen->imageGridView->numberOfItems(), 3);
  EXPECT_EQ(seen->imageGridView->frame().size, (ui::Size{233, 75}));
}

}  // namespace meal_pictures_e2e_test
}  // namespace parlix
