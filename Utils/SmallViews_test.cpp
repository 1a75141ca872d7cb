// The small shared views: search bar in both looks, the back button, the
// progress views, round views, stretchable buttons, colours, and the typed
// dictionary readers the screens use on server replies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRDictionaryAccessors.h"
#include "Utils/CustomHorizonProgressView.h"
#include "Utils/CustomWaterProgressView.h"
#include "Utils/KRRoundBtnView.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/KRToolBarBackButton.h"
#include "Utils/StretchableBKButton.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace small_views_test {

using nlohmann::json;

// Shares one fixture among the view tests; root, driver and setSystemVersion are inherited, and
// the views are added to root before they are tapped or laid out.
class SmallViewsTest : public test::UtilsViewTest {};

TEST_F(SmallViewsTest, SearchBarKeepsItsCancelButtonUsableAfterTheKeyboardGoes) {
  for (std::string version : {"7.0", "6.1"}) {
    SCOPED_TRACE(version);
    // Set before either bar is built, so that both are created and laid out under the version of
    // this pass.
    setSystemVersion(version);
    auto bar = std::make_shared<KRSearchBar>(ui::Rect(0, 20, 320, 44));
    auto plain = std::make_shared<ui::SearchBar>(ui::Rect(0, 70, 320, 44));
    root->addSubview(bar);
    root->addSubview(plain);
    for (auto& b : {std::static_pointer_cast<ui::SearchBar>(bar), plain}) {
      b->setShowsCancelButton(true);
      b->layoutIfNeeded();
      // Asserted rather than expected: if the tap or the typing did not reach the field, giving up
      // the keyboard afterwards would prove nothing about the cancel button.
      ASSERT_TRUE(driver.tap(b->searchField()));
      ASSERT_TRUE(driver.typeText("饭"));
      b->resignFirstResponder();
    }
    // The system disables a cancel button once its field lets go; ours stays usable.
    EXPECT_FALSE(plain->cancelButton()->isEnabled());
    EXPECT_TRUE(bar->cancelButton()->isEnabled());
    // The next pass puts new bars at the same frames, so the old ones must leave root first or
    // both sets would lie on top of each other.
    bar->removeFromSuperview();
    plain->removeFromSuperview();
  }
  setSystemVersion("7.0");
  auto bar = std::make_shared<KRSearchBar>(ui::Rect(0, 20, 320, 44));
  root->addSubview(bar);
  bar->setShowsCancelButton(true);
  bar->layoutIfNeeded();
  EXPECT_EQ(bar->cancelButton()->titleColorForState(ui::ControlState::Normal), ui::Color::rgb255(0, 122, 255));
  EXPECT_FALSE(bar->searchFieldBgImageView());  // the system draws the field
}

TEST_F(SmallViewsTest, BeforeSevenTheFieldBackgroundLeavesRoomForAnIndex) {
  setSystemVersion("6.1");
  struct Case {
    bool index;
    double inset;
  };
  // The second number is the width that must stay free at the right of the field: nothing without
  // an index, 30 points with one.
  for (const Case& c : {Case{false, 0}, Case{true, 30}}) {
    SCOPED_TRACE(c.index);
    auto bar = std::make_shared<KRSearchBar>(ui::Rect(0, 20, 320, 44));
    bar->setIsHavIndex(c.index);
    root->addSubview(bar);
    bar->layoutIfNeeded();
    auto field = bar->searchField();
    EXPECT_EQ(field->frame().height(), 33);
    auto bg = bar->searchFieldBgImageView();
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->superview(), field);
    // The background is a subview of the field, so its frame is in the field's coordinates. With a
    // height of 31 inside 33 it leaves one point above and one below; its width loses 6 points on
    // the left and the index inset on the right.
    EXPECT_EQ(bg->frame(), ui::Rect(6, 1, field->frame().width() - 6 - c.inset, 31));
    EXPECT_EQ(bg->image()->leftCapWidth(), 29);
    EXPECT_TRUE(field->backgroundColor().isClear());

    // Of the size given here the expected frame takes up the width alone: 250 - 6 - 30 = 214 with
    // an index, 244 without. The height stays 31 although 30 is passed.
    bar->changeSearchFieldBgSize(ui::Rect(0, 0, 250, 30));
    bar->layoutIfNeeded();
    // bg was fetched before the change, so this also checks that the bar resizes the view it has
    // instead of putting a new one in its place.
    EXPECT_EQ(bg->frame(), ui::Rect(6, 1, 250 - 6 - c.inset, 31));

    auto background = bar->viewWithTag(KRSearchBar::kBackgroundImageTag);
    ASSERT_TRUE(background);
    EXPECT_FALSE(background->isHidden());
    bar->setBackgroundImageViewHide(true);
    EXPECT_TRUE(background->isHidden());
    EXPECT_TRUE(bar->backgroundColor().isClear());
    bar->removeFromSuperview();
  }
}

TEST_F(SmallViewsTest, BackButtonShowsTheDefaultArrowPerState) {
  auto back = std::make_shared<KRToolBarBackButton>(ui::Rect(0, 20, 80, 44));
  back->setTitle("返回");
  root->addSubview(back);
  back->layoutIfNeeded();
  // The same arrow view is held through the whole test, so each state change has to swap the
  // picture on it rather than replace the view.
  auto arrow = back->indictorView();
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->currentImage()->name(), "s_toolbar_image_arrow_blue");
  EXPECT_EQ(arrow->frame(), ui::Rect(0, 12, 12, 20));
  // The title starts 4 points after the 12-point arrow, and its expected width works out as 80 -
  // 12 + 4 = 72.
  EXPECT_EQ(back->titleLabel()->frame(), ui::Rect(16, 0, 80 - 12 + 4, 44));
  EXPECT_EQ(back->titleColorForState(ui::ControlState::Normal), ui::Color::rgb255(15, 157, 244));
  EXPECT_EQ(back->titleColorForState(ui::ControlState::Highlighted), ui::Color::rgb255(141, 221, 244));

  back->setHighlighted(true);
  EXPECT_EQ(arrow->currentImage()->name(), "s_toolbar_image_arrow_hover");
  // Highlighting is taken back before the button is disabled, so the next picture comes from the
  // disabled state alone and not from a mix of the two.
  back->setHighlighted(false);
  back->setEnabled(false);
  EXPECT_EQ(arrow->currentImage()->name(), "s_toolbar_image_arrow_disable");
  back->setEnabled(true);
  EXPECT_EQ(arrow->currentImage()->name(), "s_toolbar_image_arrow_blue");

  // Named pictures and colours replace the defaults.
  back->setLeftImageName("s_white_arrow");
  back->setNormalTextColor(ui::Color::whiteColor());
  back->layoutIfNeeded();
  EXPECT_EQ(arrow->currentImage()->name(), "s_white_arrow");
  EXPECT_EQ(back->titleColorForState(ui::ControlState::Normal), ui::Color::whiteColor());
}

TEST_F(SmallViewsTest, WaterProgressShowsTheWholePercentAndDarkensTheRest) {
  struct Case {
    float progress;
    std::string text;
  };
  // The percent is cut, not rounded: 0.999 must read 99%. Yet 0.57f and 0.42f are stored slightly
  // below their decimal values, so cutting an exact product would give 56% and 41%; these cases
  // fix the expected text at 57% and 42%.
  const Case cases[] = {{0.42f, "42%"}, {0.0f, "0%"}, {0.999f, "99%"}, {1.0f, "100%"}, {0.57f, "57%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto water = std::make_shared<CustomWaterProgressView>(ui::Rect(10, 10, 100, 200));
    root->addSubview(water);
    water->setProgress(c.progress);
    EXPECT_EQ(water->progressLabel()->text(), c.text);
    EXPECT_FALSE(water->progressLabel()->isHidden());
    ui::Rect dark = water->progressBkImgView()->frame();
    EXPECT_EQ(dark.origin, (ui::Point{0, 0}));
    EXPECT_EQ(dark.width(), 100);
    // The dark overlay hangs from the top and covers the part not yet reached: at 0.42 it is 200 *
    // 0.58 = 116 high, and at 1 nothing is left of it. The tolerance absorbs float rounding.
    EXPECT_NEAR(dark.height(), 200 * (1 - c.progress), 1e-3);
    water->removeFromSuperview();
  }
  // The second argument makes a view without a visible percent, and setting a progress afterwards
  // must not bring the label back.
  auto quiet = std::make_shared<CustomWaterProgressView>(ui::Rect(0, 0, 50, 50), true);
  quiet->setProgress(0.5f);
  EXPECT_TRUE(quiet->progressLabel()->isHidden());
  quiet->setProgressViewAlpha(0.2f);
  EXPECT_NEAR(quiet->progressBkImgView()->alpha(), 0.2, 1e-6);
  // The label lies under the overlay, which takes no touches.
  root->addSubview(quiet);
  EXPECT_EQ(quiet->subviews().back(), quiet->progressBkImgView());
  EXPECT_FALSE(quiet->progressBkImgView()->isUserInteractionEnabled());
}

TEST_F(SmallViewsTest, BarProgressFillsTheTrackInsideItsBorder) {
  auto bar = std::make_shared<CustomHorizonProgressView>(ui::Rect(0, 0, 202, 12));
  root->addSubview(bar);
  bar->setProgress(0.5f);
  // A border of one point on each side leaves 200 of the 202 points, so half progress is 100 wide;
  // the height is 12 - 2 = 10.
  EXPECT_EQ(bar->progressBkImgView()->frame(), ui::Rect(1, 1, 100, 10));
  bar->setProgress(0);
  // There is no minimum width for the filled part: zero progress really shows none.
  EXPECT_EQ(bar->progressBkImgView()->frame().width(), 0);
  EXPECT_EQ(bar->trackBkImgView()->image()->name(), "my_progress_bg");
  EXPECT_EQ(bar->trackBkImgView()->image()->leftCapWidth(), 10);
  EXPECT_EQ(bar->progressBkImgView()->image()->name(), "my_progress_hover");
}

TEST_F(SmallViewsTest, RoundViewsFillAndClip) {
  auto roundButton = std::make_shared<KRRoundBtnView>(ui::Rect(0, 0, 40, 40));
  auto roundImage = std::make_shared<KRRoundImageView>(ui::Rect(50, 0, 40, 40));
  root->addSubview(roundButton);
  root->addSubview(roundImage);
  // The frame changes after construction, so the inner button has to follow its parent's new size
  // instead of keeping the 40 x 40 it started with.
  roundButton->setFrame(ui::Rect(0, 0, 60, 60));
  roundButton->layoutIfNeeded();
  EXPECT_EQ(roundButton->button()->frame(), ui::Rect(0, 0, 60, 60));
  EXPECT_EQ(roundButton->button()->layer().cornerRadius, 3);
  EXPECT_TRUE(roundButton->button()->clipsToBounds());
  roundImage->setFrame(ui::Rect(50, 0, 30, 30));
  // Unlike for the button above, the test runs no layout pass first, so the inner picture must
  // already have its new frame once setFrame returns.
  EXPECT_EQ(roundImage->imageView()->frame(), ui::Rect(0, 0, 30, 30));
  EXPECT_EQ(roundImage->imageView()->layer().cornerRadius, 2);
  EXPECT_EQ(roundImage->imageView()->contentMode(), ui::ContentMode::ScaleAspectFill);
}

TEST_F(SmallViewsTest, StretchableButtonsStretchEveryBackground) {
  auto button = std::make_shared<StretchableBKButton>(ui::Rect(0, 0, 100, 40));
  button->setBackgroundImage(ui::Image::named("18_blue_btn"));
  auto normal = button->backgroundImageForState(ui::ControlState::Normal);
  EXPECT_EQ(normal->leftCapWidth(), 10);
  EXPECT_EQ(normal->topCapHeight(), 10);
  // Pictures an interface file set through the plain button stretch on awaking.
  button->ui::Button::setBackgroundImage(ui::Image::named("18_blue_btn_hover"), ui::ControlState::Selected);
  EXPECT_EQ(button->backgroundImageForState(ui::ControlState::Selected)->leftCapWidth(), 0);
  button->awakeFromNib();
  EXPECT_EQ(button->backgroundImageForState(ui::ControlState::Selected)->leftCapWidth(), 10);
}

TEST_F(SmallViewsTest, ColourFromHexAndImageOfAColour) {
  ui::Color c = ui::Color::colorWithHex(0x0A60FE, 0.5);
  // The hex digits split into 0A, 60 and FE, which are 10, 96 and 254; the opacity comes from the
  // second argument.
  EXPECT_EQ(c, ui::Color::rgba(10 / 255.0, 96 / 255.0, 254 / 255.0, 0.5));
  // Bits above the lowest 24 must not leak into the red channel, which stays 10 here.
  EXPECT_EQ(ui::Color::colorWithHex(0xFF0A60FE, 1), ui::Color::rgb255(10, 96, 254));
  auto image = ui::Image::imageWithColor(c.withAlpha(1), {3, 2});
  EXPECT_EQ(image->size(), (ui::Size{3, 2}));
  // Reads the far corner, so a fill that stops short of the last row or column is caught. The
  // colour was made opaque first, which keeps its channels free of any scaling by alpha.
  ui::Color px = image->pixelAt(image->pixelWidth() - 1, image->pixelHeight() - 1);
  EXPECT_NEAR(px.blue, 254 / 255.0, 0.01);
  EXPECT_NEAR(px.green, 96 / 255.0, 0.01);
}

// The screens read replies through these; the cases the views rely on.
TEST(DictionaryReaders, EdgeCasesOfServerReplies) {
  // "nested" holds JSON inside a string, "notjson" a string that does not parse, and "big" a
  // number beyond 32 bits.
  json reply = json::parse(R"({"count": 42, "gone": null, "list": [1, 2], "name": "饭团",
                               "nested": "{\"gid\": 7}", "notjson": "{oops", "big": 12345678901})");
  EXPECT_EQ(stringObjectForKey(reply, "count"), "42");
  // An explicit null and an absent key read the same, so a caller cannot tell them apart.
  EXPECT_EQ(stringObjectForKey(reply, "gone"), std::nullopt);
  EXPECT_EQ(stringObjectForKey(reply, "missing"), std::nullopt);
  EXPECT_EQ(stringObjectForKey(reply, "name"), "饭团");
  // A value of the wrong type reads as 0 instead of throwing, which looks the same to the caller
  // as a real 0.
  EXPECT_EQ(intValueForKey(reply, "list"), 0);
  EXPECT_EQ(intValueForKey(reply, "count"), 42);
  EXPECT_EQ(longLongValueForKey(reply, "big"), 12345678901LL);
  EXPECT_EQ(arrayObjectForKey(reply, "name"), std::nullopt);
  EXPECT_EQ(arrayObjectForKey(reply, "list"), json::array({1, 2}));
  // A string that contains a JSON object is parsed and returned as that object. Text that does not
  // parse, and a list, both give nullopt below.
  EXPECT_EQ(dictionaryObjectForKey(reply, "nested"), json::parse(R"({"gid": 7})"));
  EXPECT_EQ(dictionaryObjectForKey(reply, "notjson"), std::nullopt);
  EXPECT_EQ(dictionaryObjectForKey(reply, "list"), std::nullopt);
}

}  // namespace
}  // namespace parlix
