// The catalogue grid's gift cell: price, badge and strike for plain,
// discounted and free gifts, and a reused cell undoing what it showed.
#include "gifts/GivingGiftsGridViewCell.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/Views/SlashView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace giving_gifts_grid_view_cell_test {

using Cell = GivingGiftsGridViewCell;
using nlohmann::json;

// Prices and origins are taken as json so that a case can pass "38" or 38, or even an array. An
// omitted discount or origin leaves its key out altogether, which differs from passing an empty
// value.
json gift(json price, std::optional<json> discount = std::nullopt, std::optional<json> origin = std::nullopt) {
  json g = {{"name", "玫瑰"}, {"price", price}, {"images", {{"effect_meta", "rose"}}}};
  if (discount) g["discount"] = *discount;
  if (origin) g["origin_price"] = *origin;
  return g;
}

// Looks the slash up by tag, so it tells whether there is a strike but not how many there are.
bool struck(const Cell& cell) { return cell.priceLabel->viewWithTag(Cell::kSlashTag) != nullptr; }

TEST(GivingGiftsGridViewCellTest, PriceBadgeAndStrikeByDiscount) {
  // The expected price text shows which branch ran: with the currency text for a plain gift, bare
  // digits for a discounted one, empty for a free one.
  struct Case {
    const char* what;
    json gift;
    std::string price;
    std::optional<std::string> badge;  // nothing: no badge
    bool strike;
  } cases[] = {
      {"plain", gift("3"), "3Fenro币", std::nullopt, false},
      {"plain, a number", gift(3), "3Fenro币", std::nullopt, false},
      {"not discounted whatever the origin says", gift("8", "0", "10"), "8Fenro币", std::nullopt, false},
      {"discount of another value", gift("8", "2", "10"), "8Fenro币", std::nullopt, false},
      {"8 of 10", gift("8", "1", "10"), "8", "8折", true},
      {"38 of 50: cut, not rounded", gift("38", "1", "50"), "38", "7折", true},
      {"numbers as numbers", gift(38, 1, 50), "38", "7折", true},
      {"free for a while", gift("0", "1", "10"), "", "限时免费", false},
      // No origin to divide by: no badge rather than a division by zero.
      {"origin 0", gift("8", "1", "0"), "8Fenro币", std::nullopt, false},
      {"origin missing", gift("8", "1"), "8Fenro币", std::nullopt, false},
      {"origin of another type", gift("8", "1", json::array()), "8Fenro币", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new cell for each case keeps one row's badge or strike from deciding the next row's
    // result.
    auto made = Cell::make();
    Cell& cell = *made;
    cell.setCellValueStyle(c.gift);
    EXPECT_EQ(cell.titleLabel->text(), "玫瑰");
    EXPECT_EQ(cell.priceLabel->text(), c.price);
    EXPECT_EQ(!cell.discountView->isHidden(), c.badge.has_value());
    if (c.badge) EXPECT_EQ(cell.discountLabel->text(), *c.badge);
    EXPECT_EQ(struck(cell), c.strike);
    // The narrow frame and the strike are set in the same branch, so either one without the other
    // means that branch was only half applied or half undone.
    EXPECT_EQ(cell.priceLabel->frame(), c.strike ? Cell::kNarrowPriceFrame : Cell::kPriceFrame);
  }
}

TEST(GivingGiftsGridViewCellTest, BadgeAreaAndStrikeSitOverThePrice) {
  auto made = Cell::make();
  Cell& cell = *made;
  cell.setCellValueStyle(gift("8", "1", "10"));
  EXPECT_EQ(cell.discountView->frame(), Cell::kBadgeFrame);
  EXPECT_EQ(cell.discountLabel->frame(), Cell::kDiscountBadgeInner);
  EXPECT_EQ(cell.discountBackImage->frame(), Cell::kDiscountBadgeInner);
  auto slash = std::dynamic_pointer_cast<SlashView>(cell.priceLabel->viewWithTag(Cell::kSlashTag));
  ASSERT_TRUE(slash);
  // With the 27 wide price frame both middles are 13.5 whatever the text measures, so the check
  // does not depend on the font.
  EXPECT_NEAR(slash->frame().midX(), cell.priceLabel->bounds().midX(), 0.01) << "centred on the text";
  EXPECT_GT(slash->frame().width(), 0);

  // The same cell is filled again on purpose. The free branch sets no frames itself, so the full
  // 36 wide area can only come from the reset.
  cell.setCellValueStyle(gift("0", "1", "10"));
  EXPECT_EQ(cell.discountLabel->frame(), (ui::Rect{0, 0, 36, 10})) << "free: the whole badge area";
}

TEST(GivingGiftsGridViewCellTest, AReusedCellUndoesWhatTheLastGiftLeft) {
  auto made = Cell::make();
  Cell& cell = *made;
  cell.setCellValueStyle(gift("8", "1", "10"));
  // Filling a cell does not clear the mark, which is why the test later turns it off with its own
  // call.
  cell.isSelectGift(true);
  ASSERT_TRUE(struck(cell));
  cell.setCellValueStyle(gift("5"));
  EXPECT_FALSE(struck(cell));
  EXPECT_TRUE(cell.discountView->isHidden());
  EXPECT_EQ(cell.priceLabel->frame(), Cell::kPriceFrame);
  EXPECT_EQ(cell.priceLabel->text(), "5Fenro币");
  cell.isSelectGift(false);
  EXPECT_TRUE(cell.selectImageView->isHidden());
  // Two discounted fills in a row, with no plain gift between them to clean up, show whether the
  // second removes the first one's slash.
  cell.setCellValueStyle(gift("8", "1", "10"));
  cell.setCellValueStyle(gift("9", "1", "10"));
  int slashes = 0;
  // Counted over the subviews, since a lookup by tag would succeed with two slashes as well.
  for (const auto& v : cell.priceLabel->subviews()) slashes += v->tag() == Cell::kSlashTag;
  EXPECT_EQ(slashes, 1) << "one strike, not one per use";
}

TEST(GivingGiftsGridViewCellTest, OnlyAPlainEffectNameIsAskedForItsPicture) {
  struct Case {
    json images;
    bool asked;
  } cases[] = {
      {{{"effect_meta", "rose"}}, true},
      {{{"effect_meta", 1207}}, true},
      {{{"effect_meta", "../users/show"}}, false},
      {{{"effect_meta", ""}}, false},
      {json::object(), false},
      {"rose", false},
  };
  // The numeric 1207 is accepted because the name is read as text. The path-like name, the empty
  // one and the two "images" values without a name must leave the address empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.images.dump());
    auto made = Cell::make();
    Cell& cell = *made;
    json g = gift("3");
    g["images"] = c.images;
    cell.setCellValueStyle(g);
    EXPECT_EQ(!cell.pictureAddress().empty(), c.asked);
    // Without an address the placeholder is set at once, so the picture can be checked without
    // waiting for a load.
    if (c.asked) EXPECT_TRUE(cell.pictureAddress().ends_with("/0"));
    else EXPECT_TRUE(cell.iconImage->image()) << "the placeholder";
  }
}

// The cells as the panel's grid shows them.
class GivingGiftsGridViewCellScreenTest : public test::ShellScreenTest {};

TEST_F(GivingGiftsGridViewCellScreenTest, ThePanelsKindsOfGiftsDrawReadably) {
  auto root = std::make_shared<ui::ViewController>();
  showInNavigation(root);
  root->view()->setBackgroundColor(ui::Color::whiteColor());
  const json gifts[] = {gift("3"), gift("8", "1", "10"), gift("0", "1", "10"), gift("38", "1", "50")};
  double x = 10;
  for (size_t i = 0; i < std::size(gifts); ++i) {
    auto cell = Cell::make();
    // The step of 78 used below leaves a gap of 10 between cells 68 wide, so the four stand at 10,
    // 88, 166 and 244.
    cell->setFrame({x, 100, 68, 74});
    json shown = gifts[i];
    shown.erase("images");  // the placeholder: no picture host here
    cell->setCellValueStyle(shown);
    // Marks the discounted gift, so the picture shows the selection mark together with badge and
    // strike.
    cell->isSelectGift(i == 1);
    root->view()->addSubview(cell);
    x += 78;
  }
  driver.settle();
  uitest::keepScreenshot(driver, "gift-cells");
  EXPECT_TRUE(driver.isShowing("限时免费"));
  EXPECT_TRUE(driver.isShowing("8折"));
}

}  // namespace giving_gifts_grid_view_cell_test
}  // namespace parlix
