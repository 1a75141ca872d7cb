// The bottom sheet used as a person would: its rows laid out, a tap on an
// item told once, the cancel button and a tap on the backdrop closing it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Utils/Views/KRCustomerSheet.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_customer_sheet_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ui::Rect;

// Height of the test screen. A panel at rest ends here, and a closed one has its top here.
constexpr double kScreenHeight = 568;

// One delegate call as received. The action stays optional so that an item without one can be told
// from an item with empty text.
struct Click {
  ui::IndexPath path;
  std::optional<std::string> action;
};

// Keeps the calls in order instead of just the last one, so a test can show that a tap was told
// exactly once or not at all.
class Recorder : public KRCustomerSheetDelg {
 public:
  void customerSheetClickAt(const ui::IndexPath& path, const std::optional<std::string>& action) override {
    clicks.push_back({path, action});
  }
  std::vector<Click> clicks;
};

// Each item's text and action carry its index, so a reported "act2" proves that the third item was
// the one decoded.
nlohmann::json operations(int n) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    items.push_back(
        {{"op", "操作" + std::to_string(i)}, {"icon", "s_new_feed_share"}, {"action", "act" + std::to_string(i)}});
  }
  return items;
}

// Subviews come in the order they were added, and addItem adds one button per item, so position i
// here is item i.
std::vector<std::shared_ptr<ui::Button>> buttonsIn(const ui::View& row) {
  std::vector<std::shared_ptr<ui::Button>> buttons;
  for (const auto& sub : row.subviews()) {
    if (auto b = std::dynamic_pointer_cast<ui::Button>(sub)) buttons.push_back(b);
  }
  return buttons;
}

std::vector<std::string> labelsIn(const ui::View& row) {
  std::vector<std::string> texts;
  for (const auto& sub : row.subviews()) {
    if (auto l = std::dynamic_pointer_cast<ui::Label>(sub)) texts.push_back(l->text());
  }
  return texts;
}

// Pairs a label with its button by position, as addItem puts the label 10 points left of the icon.
// The frames hold whole numbers, so exact comparison works. Returns null when no label matches.
std::shared_ptr<ui::Label> labelFor(const ui::View& row, const ui::Button& button) {
  for (const auto& sub : row.subviews()) {
    auto l = std::dynamic_pointer_cast<ui::Label>(sub);
    if (l && l->frame().x() == button.frame().x() - 10) return l;
  }
  return nullptr;
}

// Shows sheets the way a screen does. One recorder serves all the sheets of a test, so tests that
// loop over several taps clear its clicks before each one.
class KRCustomerSheetTest : public test::UtilsViewTest {
 protected:
  std::shared_ptr<KRCustomerSheet> show(bool share, nlohmann::json ops, bool hideUnion = false,
                                        bool hideCircle = false) {
    auto sheet = KRCustomerSheet::load();
    EXPECT_TRUE(sheet);
    if (!sheet) return nullptr;
    sheet->bShowShareSection = share;
    sheet->bHideShareToUnion = hideUnion;
    sheet->bHideShareToFriendCircle = hideCircle;
    sheet->operateArray = std::move(ops);
    // The sheet keeps this pointer weakly; the fixture's member is what keeps the recorder alive.
    sheet->sheetDelg = recorder;
    sheet->setCustomerSheet();
    // Lets the slide finish, so the frames read afterwards are the resting ones.
    driver.settle();
    return sheet;
  }
  void scrollToEnd(ui::ScrollView& row) {
    // A row narrower than its frame stays at 0. Ten items are 723 points wide, so a 320-point row
    // moves to 403.
    row.setContentOffset({std::max(0.0, row.contentSize().width - row.frame().width()), 0});
    driver.settle();
  }
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(KRCustomerSheetTest, TheShareRowListsTheTargetsNotLeftOutAndReportsTheirPositions) {
  struct Case {
    const char* name;
    bool hideUnion, hideCircle;
    std::vector<std::string> titles;
  };
  // Hiding a target moves the later ones forward: the last title is at position 6 with all shown,
  // 5 with one hidden and 4 with both hidden.
  const Case cases[] = {
      {"all", false, false, {"Fenro联盟", "Fenro群组", "Fenro好友", "Fenro圈", "微博", "RuZodu好友", "朋友圈"}},
      {"no union", true, false, {"Fenro群组", "Fenro好友", "Fenro圈", "微博", "RuZodu好友", "朋友圈"}},
      {"no circle", false, true, {"Fenro联盟", "Fenro群组", "Fenro好友", "微博", "RuZodu好友", "朋友圈"}},
      {"neither (the QR card)", true, true, {"Fenro群组", "Fenro好友", "微博", "RuZodu好友", "朋友圈"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = show(true, nlohmann::json::array(), c.hideUnion, c.hideCircle);
    ASSERT_TRUE(sheet);
    auto& row = *sheet->sheetShareScrollOP;
    EXPECT_THAT(labelsIn(row), ElementsAreArray(c.titles));
    auto buttons = buttonsIn(row);
    ASSERT_EQ(buttons.size(), c.titles.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(buttons[i]->frame(), Rect(11 + 72.0 * double(i), 0, 54, 54));
      EXPECT_EQ(buttons[i]->tag(), 10 + int(i));
      ASSERT_TRUE(buttons[i]->imageForState(ui::ControlState::Normal));
      // An image can be present and still be a placeholder, so the check for null alone would not
      // show that the icon was found.
      EXPECT_FALSE(buttons[i]->imageForState(ui::ControlState::Normal)->isPlaceholder());
    }
    // Five or more targets: the row scrolls, even the QR card's five.
    EXPECT_TRUE(row.isScrollEnabled());
    EXPECT_TRUE(row.showsHorizontalScrollIndicator());
    // Seven targets give 507 and five give 363, the right edge of the last label.
    EXPECT_EQ(row.contentSize().width, 72.0 * double(c.titles.size() - 1) + 75);
    // Panel: share row plus 180, cancel 10 under the share row, slid up to the bottom edge.
    const double shareHeight = sheet->sheetShareView->frame().height();
    EXPECT_EQ(sheet->panelView()->frame().height(), shareHeight + 180);
    EXPECT_EQ(sheet->panelView()->frame().maxY(), kScreenHeight);
    EXPECT_EQ(sheet->sheetCancelBtn->frame().origin, (ui::Point{11, shareHeight + 10}));

    // The last target shown is told as section 1 at its position, with no action.
    recorder->clicks.clear();
    // The last icon starts at 299 or further right and runs past the 320-point panel, so it is
    // brought into view before the tap.
    scrollToEnd(row);
    ASSERT_TRUE(driver.tap(buttons.back()));
    ASSERT_EQ(recorder->clicks.size(), 1u);
    EXPECT_EQ(recorder->clicks[0].path, ui::IndexPath(1, int(c.titles.size()) - 1));
    EXPECT_FALSE(recorder->clicks[0].action);
    EXPECT_FALSE(sheet->window()) << "a tap closes the sheet";
  }
}

TEST_F(KRCustomerSheetTest, OperationItemsSitSeventyTwoApartAndARowKeepsAtMostTen) {
  // The counts run past both limits: scrolling begins at 5 and the row is full at 10, leaving 11
  // and 12 to show that the extra items are dropped.
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    auto sheet = show(false, operations(n));
    ASSERT_TRUE(sheet);
    auto& row = *sheet->sheetScrollOP;
    auto buttons = buttonsIn(row);
    const int shown = std::min(n, 10);
    // An eleventh item would carry tag 30 and be told as section 3, row 0.
    ASSERT_EQ(int(buttons.size()), shown);
    for (int i = 0; i < shown; ++i) {
      EXPECT_EQ(buttons[size_t(i)]->tag(), 20 + i);
      EXPECT_EQ(buttons[size_t(i)]->frame(), Rect(11 + 72.0 * i, 0, 54, 54));
      auto label = labelFor(row, *buttons[size_t(i)]);
      ASSERT_TRUE(label);
      // The first label starts at 11 - 10 = 1 and lies 5 points under the 54-point icon, at 59.
      EXPECT_EQ(label->frame(), Rect(1 + 72.0 * i, 59, 74, 12));
      EXPECT_EQ(label->text(), "操作" + std::to_string(i));
    }
    EXPECT_EQ(row.contentSize().width, 72.0 * (shown - 1) + 75);
    EXPECT_EQ(row.contentSize().height, row.frame().height());
    EXPECT_EQ(row.isScrollEnabled(), n >= 5);
    EXPECT_EQ(row.showsHorizontalScrollIndicator(), n >= 5);
    // No share row: the operation row at the panel's top, the panel 180 high.
    EXPECT_EQ(sheet->sheetOperateView->frame().y(), 0);
    EXPECT_EQ(sheet->panelView()->frame().height(), 180);
    // The button ends at 100 + 10 + 44 = 154.
    EXPECT_LE(sheet->sheetCancelBtn->frame().maxY(), 180);

    // The last item shown is told with its own row and action.
    recorder->clicks.clear();
    scrollToEnd(row);
    ASSERT_TRUE(driver.tap(buttons.back()));
    ASSERT_EQ(recorder->clicks.size(), 1u);
    EXPECT_EQ(recorder->clicks[0].path, ui::IndexPath(2, shown - 1));
    // With 11 or 12 items given, the last one shown is still row 9 with "act9".
    EXPECT_EQ(recorder->clicks[0].action, "act" + std::to_string(shown - 1));
  }
}

TEST_F(KRCustomerSheetTest, ATapIsToldOnceAndTheSheetLeaves) {
  auto ops = operations(3);
  // The middle item loses its action while both neighbours keep theirs, so an index off by one
  // would hand back "act0" or "act2" instead of none.
  ops[1].erase("action");
  auto sheet = show(true, ops);
  ASSERT_TRUE(sheet);
  auto buttons = buttonsIn(*sheet->sheetScrollOP);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(sheet->sheetOperateView->frame().y(), sheet->sheetShareView->frame().height());
  uitest::keepScreenshot(driver, "customer-sheet-share-and-operations");

  ASSERT_TRUE(driver.tap(buttons[1]));
  ASSERT_EQ(recorder->clicks.size(), 1u);
  EXPECT_EQ(recorder->clicks[0].path, ui::IndexPath(2, 1));
  EXPECT_FALSE(recorder->clicks[0].action) << "an item without an action hands none back";
  EXPECT_FALSE(sheet->window());
  // The fixture still owns the recorder, so an expired pointer here means that the sheet let go of
  // it, not that the recorder died.
  EXPECT_TRUE(sheet->sheetDelg.expired());

  // A second tap that still reaches the sheet (a finger during the slide)
  // tells no one.
  sheet->clickBtn(buttons[2].get());
  EXPECT_EQ(recorder->clicks.size(), 1u);
}

TEST_F(KRCustomerSheetTest, ADisabledItemCannotBeTappedAndIsGreyedLighter) {
  auto ops = operations(2);
  // The number 1 counts as disabled, and an explicit false behaves like a missing key.
  ops[0]["disabled"] = 1;
  ops[1]["disabled"] = false;
  ops[1]["iconHighLight"] = "s_new_feed_like";
  auto sheet = show(false, ops);
  ASSERT_TRUE(sheet);
  auto buttons = buttonsIn(*sheet->sheetScrollOP);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_FALSE(buttons[0]->isEnabled());
  EXPECT_TRUE(buttons[1]->isEnabled());
  EXPECT_EQ(labelFor(*sheet->sheetScrollOP, *buttons[0])->textColor(), ui::Color::rgb255(187, 187, 187));
  EXPECT_EQ(labelFor(*sheet->sheetScrollOP, *buttons[1])->textColor(), ui::Color::rgb255(80, 80, 80));
  ASSERT_TRUE(buttons[1]->imageForState(ui::ControlState::Highlighted));
  EXPECT_EQ(buttons[1]->imageForState(ui::ControlState::Highlighted)->name(), "s_new_feed_like");

  // The driver reports that the tap did not go through, and the sheet is checked to be open and
  // silent as well.
  EXPECT_FALSE(driver.tap(buttons[0]));
  EXPECT_TRUE(recorder->clicks.empty());
  EXPECT_TRUE(sheet->window()) << "the sheet stays";
}

// Both ways of closing go through cancelActionSheet without clickBtn, so the recorder has to stay
// empty for each.
TEST_F(KRCustomerSheetTest, CancelAndATapAboveThePanelCloseWithoutTellingTheDelegate) {
  struct Case {
    const char* name;
    bool cancelButton;
  };
  for (const auto& c : {Case{"cancel button", true}, Case{"backdrop", false}}) {
    SCOPED_TRACE(c.name);
    auto sheet = show(true, operations(2));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->backgroundColor(), ui::Color::white(0, 0.5));
    // A touch on the panel's own ground does nothing.
    const auto panel = sheet->panelView()->frame();
    // The panel covers 288 to 568 here and its cancel button ends at 542, so a touch at 563 lands
    // on bare panel below the button.
    driver.tapAt({300, panel.maxY() - 5});
    ASSERT_TRUE(sheet->window());
    if (c.cancelButton) {
      ASSERT_TRUE(driver.tap("取消"));
    } else {
      // This is y 268, 20 points above the panel's resting top.
      driver.tapAt({160, panel.y() - 20});
    }
    EXPECT_FALSE(sheet->window());
    // The local pointer keeps the sheet and its panel alive after they leave the window, so the
    // final frame can still be read.
    EXPECT_EQ(sheet->panelView()->frame().y(), kScreenHeight) << "slid back below the edge";
    EXPECT_TRUE(recorder->clicks.empty());
  }
}

TEST_F(KRCustomerSheetTest, WithoutRowsThePanelHoldsOnlyTheCancelButton) {
  auto sheet = show(false, nlohmann::json::array());
  ASSERT_TRUE(sheet);
  auto panel = sheet->panelView();
  // The panel's top rests at 388, its plain 180 points above the bottom edge.
  EXPECT_EQ(panel->frame(), Rect(0, kScreenHeight - 180, 320, 180));
  EXPECT_EQ(panel->backgroundColor(), ui::Color::rgb255(248, 248, 248));
  ASSERT_EQ(panel->subviews().size(), 1u);
  EXPECT_EQ(panel->subviews()[0], sheet->sheetCancelBtn);
  EXPECT_EQ(sheet->sheetCancelBtn->frame().origin, (ui::Point{11, 10}));
  auto background = sheet->sheetCancelBtn->backgroundImageForState(ui::ControlState::Normal);
  ASSERT_TRUE(background);
  EXPECT_FALSE(background->isPlaceholder());
}

// Goes from four items to six, which also crosses the scrolling limit of five. The panel and row
// frames are saved first to show that a reload touches just the row's contents.
TEST_F(KRCustomerSheetTest, ReloadingTheOperationRowChangesItsItemsInPlace) {
  auto sheet = show(true, operations(4));
  ASSERT_TRUE(sheet);
  const Rect panel = sheet->panelView()->frame();
  const Rect operate = sheet->sheetOperateView->frame();
  EXPECT_FALSE(sheet->sheetScrollOP->isScrollEnabled());

  sheet->operateArray = operations(6);
  sheet->operateArray[5]["op"] = "复制链接";
  sheet->reloadOperateView();
  driver.settle();
  // Six buttons, not ten, shows that the four earlier ones were removed before the new ones were
  // laid.
  ASSERT_EQ(buttonsIn(*sheet->sheetScrollOP).size(), 6u);
  EXPECT_EQ(labelsIn(*sheet->sheetScrollOP).size(), 6u);
  EXPECT_TRUE(sheet->sheetScrollOP->isScrollEnabled());
  EXPECT_EQ(sheet->panelView()->frame(), panel);
  EXPECT_EQ(sheet->sheetOperateView->frame(), operate);

  // The new last item, scrolled to, is told with its new action.
  scrollToEnd(*sheet->sheetScrollOP);
  // Looked up again after the reload, since the buttons from before it are no longer in the row.
  auto last = buttonsIn(*sheet->sheetScrollOP).back();
  EXPECT_EQ(labelFor(*sheet->sheetScrollOP, *last)->text(), "复制链接");
  ASSERT_TRUE(driver.tap(last));
  ASSERT_EQ(recorder->clicks.size(), 1u);
  EXPECT_EQ(recorder->clicks[0].path, ui::IndexPath(2, 5));
  EXPECT_EQ(recorder->clicks[0].action, "act5");
}

TEST_F(KRCustomerSheetTest, TheRuZoduIconNeedsTheAppInstalledAndSupportingTheInterface) {
  struct Case {
    bool installed, supports, shown;
  };
  // All four combinations are tried, so neither condition alone can make the result true.
  const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& c : cases) {
    social::RuZoduSDK::shared().setAppInstalled(c.installed);
    social::RuZoduSDK::shared().setAppSupportsApi(c.supports);
    EXPECT_EQ(KRCustomerSheet::showShareRzIcon(), c.shown) << c.installed << c.supports;
  }
  // The flags were set on the shared SDK object, so it is dropped here to keep them from reaching
  // later tests.
  social::RuZoduSDK::purgeSharedInstance();
}

}  // namespace kr_customer_sheet_test
}  // namespace parlix
