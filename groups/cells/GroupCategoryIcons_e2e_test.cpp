// The category tiles as a signed-in client shows them: the categories from
// the local service and each icon loaded from its picture host.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KREngineRequests.h"
#include "data/test/MsgManagerServiceTest.h"
#include "groups/cells/GroupCategoryTiles.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_category_icons_e2e_test {

// Signs one account in before the test and holds the window the tiles are shown in. The window is
// a member, so TearDown can empty and release it before the base fixture goes down, even when a
// fatal assertion has ended the test body early.
class GroupCategoryIconsTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    // A fatal assertion inside a helper returns only from that helper; the wrapper makes SetUp
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("categoryicons", {{"13800000073", "pass-a", "20073", "阿明"}}));
    ASSERT_NO_FATAL_FAILURE(signIn("13800000073", "pass-a", "20073"));
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
  }
  void TearDown() override {
    // Null when the test ended before it made a window.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    MsgManagerServiceTest::TearDown();
  }
  std::shared_ptr<ui::Window> window_;
  uitest::UIDriver driver_{env_};
};

TEST_F(GroupCategoryIconsTest, EveryTileShowsItsOwnIconFromThePictureHost) {
  // Filled by the callback below, so it must outlive the wait that follows.
  std::optional<KREngineReply> reply;
  sendEngineRequest(
      *engine_, [&](const KREngineReply& r) { reply = r; },
      [&](int32_t tag, base::Error* error) { return engine_->getSortGroupList(tag, error); }, "categories");
  ASSERT_TRUE(waitTicking([&] { return reply.has_value(); }));
  ASSERT_TRUE(isGoodReply(*reply));
  // The first dereference opens the optional, the second the reply itself.
  const nlohmann::json categories = (**reply)["result"];

  auto screen = std::make_shared<ui::ViewController>();
  window_ = ui::Window::make();
  window_->setRootViewController(screen);
  window_->makeKeyAndVisible();
  screen->view()->setBackgroundColor(ui::Color::whiteColor());
  auto tiles = GroupCategoryTiles::make(ui::Rect(0, 80, 320, 75));
  screen->view()->addSubview(tiles);
  tiles->setCategories(categories, engine_->baseUrl());
  // Five tiles come out only when the service lists more than four categories, so this also checks
  // that the list is long enough.
  ASSERT_EQ(tiles->tiles().size(), size_t(GroupCategoryTiles::kShownCategories) + 1);

  const auto placeholder = ui::Image::named(GroupCategoryTiles::kPlaceholder);
  // The fifth tile is left out, since it takes its picture by name and not from the host.
  auto loaded = [&] {
    for (int i = 0; i < GroupCategoryTiles::kShownCategories; ++i) {
      const auto image = tiles->tiles()[size_t(i)].picture->image();
      if (!image || image == placeholder) return false;
    }
    return true;
  };
  ASSERT_TRUE(waitTicking(loaded)) << "each category's icon arrives";
  std::set<std::string> pictures;
  for (int i = 0; i < GroupCategoryTiles::kShownCategories; ++i) {
    const auto image = tiles->tiles()[size_t(i)].picture->image();
    // Points times scale gives pixels: a picture 24 points wide at scale 2 has 48, just enough for
    // the 48-point tile.
    EXPECT_GE(image->size().width * image->scale(), GroupCategoryTiles::kTileSide) << "sharp on the tile";
    const base::Data png = image->pngData();
    // Equal PNG bytes collapse into one entry, so the set reaches four only if all four pictures
    // differ.
    pictures.insert(std::string(png.begin(), png.end()));
  }
  EXPECT_EQ(pictures.size(), size_t(GroupCategoryTiles::kShownCategories)) << "no two categories look alike";
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-category-tiles");
}

}  // namespace group_category_icons_e2e_test
}  // namespace parlix
