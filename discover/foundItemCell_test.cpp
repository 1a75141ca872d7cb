// The discovery tab's row on its own: which of pictures, badge and mark it
// shows for 0 to 4 picture addresses, its bottom line types, and where the
// new-feature mark sits after the title.

#include "discover/foundItemCell.h"

#include <gtest/gtest.h>

#include "Utils/KRBadgeView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {
namespace found_item_cell_test {

// The same function names the pictures in SetUp, in the rows and in placeShows, so an index stands
// for one picture throughout.
std::string url(int i) { return "http://127.0.0.1:9/union" + std::to_string(i) + ".png"; }

// Fixture that fills the image cache with four plain pictures before each test, so the rows have
// something to show under the test addresses, and reads back which of them a place holds.
class FoundItemCellTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    // The colours must differ, because placeShows tells the pictures apart by their encoded bytes
    // alone.
    const ui::Color colors[] = {ui::Color::hex(0xF04A3E), ui::Color::hex(0x06CD26), ui::Color::hex(0x0F9DF4),
                                ui::Color::hex(0xFF9500)};
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(ui::ImageCache::shared().store(url(i), ui::Image::withColor(colors[i], {8, 8})->pngData()));
    }
  }
  // Every call adds a fresh row to the root view and leaves earlier ones there, so a loop over
  // cases starts each one without state from the last.
  std::shared_ptr<foundItemCell> shown() {
    auto cell = foundItemCell::make();
    root->addSubview(cell);
    driver.settle();
    return cell;
  }
  // The colour a picture place shows, by the index of its address; -1 when hidden.
  static int placeShows(const std::shared_ptr<ui::ImageView>& place) {
    if (place->isHidden() || !place->image()) return -1;
    for (int i = 0; i < 4; ++i) {
      // Relies on SetUp having stored all four pictures, as the cache's answer is used without a
      // null check.
      if (place->image()->pngData() == ui::ImageCache::shared().imageFromMemory(url(i))->pngData()) return i;
    }
    // A picture that is none of the four gets its own value, so it can't pass for an empty place,
    // which is -1.
    return -2;
  }
};

TEST_F(FoundItemCellTest, PicturesTakeTheRightmostPlacesAndHideTheBadgeAndMark) {
  // Expected indexes run from the left place to the right one; with four addresses, index 3
  // appears nowhere.
  const struct {
    int count;
    int places[3];
  } cases[] = {{1, {-1, -1, 0}}, {2, {-1, 0, 1}}, {3, {0, 1, 2}}, {4, {0, 1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto cell = shown();
    // The badge and mark both get content first, so that finding them hidden can only be due to
    // the pictures.
    cell->badgeview->setUnreadNum(5);
    cell->rightimage->setImage(ui::Image::named("1.6_found_nearby_people_right@2x.png"));
    std::vector<std::string> urls;
    for (int i = 0; i < c.count; ++i) urls.push_back(url(i));
    cell->setImageUrls(urls);
    driver.settle();
    EXPECT_FALSE(cell->imageViewcontainer->isHidden());
    EXPECT_EQ(placeShows(cell->imageView1), c.places[0]);
    EXPECT_EQ(placeShows(cell->imageView2), c.places[1]);
    EXPECT_EQ(placeShows(cell->imageView3), c.places[2]);
    EXPECT_TRUE(cell->badgeview->isHidden());
    EXPECT_TRUE(cell->rightimage->isHidden());
  }
}

TEST_F(FoundItemCellTest, WithoutPicturesTheBadgeAndMarkShowWhenTheyHaveSomething) {
  const struct {
    int unread;
    bool mark;
  } cases[] = {{0, false}, {3, false}, {0, true}, {120, true}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unread << (c.mark ? " with mark" : ""));
    auto cell = shown();
    // Pictures go in first, so the later call without addresses has to undo them, as happens when
    // a row is reused.
    cell->setImageUrls(std::vector<std::string>{url(0), url(1)});
    cell->badgeview->setUnreadNum(c.unread);
    cell->rightimage->setImage(c.mark ? ui::Image::named("1.6_found_nearby_people_right@2x.png") : nullptr);
    // Comes after the number and the mark are set, because this call decides from them what to
    // show.
    cell->setImageUrls(std::nullopt);
    EXPECT_TRUE(cell->imageViewcontainer->isHidden());
    EXPECT_EQ(!cell->badgeview->isHidden(), c.unread > 0);
    EXPECT_EQ(!cell->rightimage->isHidden(), c.mark);
    if (c.unread >= 100) EXPECT_EQ(cell->badgeview->label()->text(), "99+");
  }
}

TEST_F(FoundItemCellTest, BottomLineTypesAndTheNewFeatureMark) {
  auto cell = shown();
  EXPECT_DOUBLE_EQ(cell->frame().height(), 48);
  cell->setbottomLineWithType(1);
  EXPECT_EQ(cell->sepline->frame(), ui::Rect(-4, 47, 328, 1));
  // Tried while the full-width line is in place, so a fallback to the inset line, type 0, would be
  // noticed.
  cell->setbottomLineWithType(7);
  EXPECT_EQ(cell->sepline->frame(), ui::Rect(-4, 47, 328, 1)) << "unknown types change nothing";
  cell->setbottomLineWithType(0);
  EXPECT_EQ(cell->sepline->frame(), ui::Rect(59, 47, 265, 1));
  EXPECT_TRUE(cell->topline->isHidden());

  // A two-character and a seven-character title run on the same row, so the second pass shows that
  // the mark moves along with a changed text.
  for (const char* title : {"蹭饭", "附近的人和群组"}) {
    SCOPED_TRACE(title);
    cell->titleLabel->setText(title);
    cell->featureLabel->setText("HOT");
    cell->setBShowNewFeature(true);
    EXPECT_FALSE(cell->featureView->isHidden());
    const double end = cell->titleLabel->frame().minX() +
                       ui::TextLayout::sizeWithFont(title, cell->titleLabel->font()).width;
    // The gap is written as a number rather than kFeatureGap, so a change to the constant makes
    // this fail.
    EXPECT_DOUBLE_EQ(cell->featureView->frame().minX(), end + 9);
  }
  cell->setBShowNewFeature(false);
  EXPECT_TRUE(cell->featureView->isHidden());
}

}  // namespace found_item_cell_test
}  // namespace parlix
