// The small shared views used as a person would: the action sheet and the
// pop-up menu on a screen, the picture loading panel's counter and bar, the
// strike line and the place row.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/KRNewPopMenu.h"
#include "Utils/Views/KRVTLoadingOriginalImageView.h"
#include "Utils/Views/LocationInfoCell.h"
#include "Utils/Views/SlashView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/Renderer.h"

namespace parlix::test {
namespace menu_views_test {

using ::testing::ElementsAre;

// A screen with two named operations that log their calls. The other action names in fiveItems
// have no operation here, which lets a test tap an item that leads nowhere.
class Owner : public ui::ViewController {
 public:
  void viewDidLoad() override {
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto label = ui::Label::withText("会话列表");
    label->setFrame(ui::Rect(20, 300, 280, 30));
    view()->addSubview(label);
    actions().set("popChatAction:", [this] { performed.push_back("chat"); });
    actions().set("popScanAction:", [this] { performed.push_back("scan"); });
  }
  std::vector<std::string> performed;
};

class MenuViewsTest : public ShellScreenTest {
 protected:
  void SetUp() override { showInNavigation(owner); }
  // The fixture is built anew for each test, so every test starts with its own owner and an empty
  // log.
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

// make takes the cancel title before the destructive one, but the buttons come out as the other
// titles, then destructive, then cancel. Three other titles therefore put destructive at 3 and
// cancel at 4.
TEST_F(MenuViewsTest, TheActionSheetPutsCancelLastAndReportsEveryTappedIndex) {
  std::vector<int> taps;
  // The callback refers to taps, which is declared before the sheet and so outlives it.
  auto sheet = KRActionSheet::make("设置头像", [&](int i) { taps.push_back(i); }, "取消", "删除照片",
                                   {"拍照", "从相册选择", "查看大图"});
  ASSERT_EQ(sheet->numberOfButtons(), 5);
  std::vector<std::string> titles;
  for (int i = 0; i < 5; ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
  EXPECT_THAT(titles, ElementsAre("拍照", "从相册选择", "查看大图", "删除照片", "取消"));
  EXPECT_EQ(sheet->destructiveButtonIndex(), 3);
  EXPECT_EQ(sheet->cancelButtonIndex(), 4);

  sheet->showInView(owner->view());
  driver.settle();
  screenshot("action-sheet");
  ASSERT_TRUE(driver.tapActionSheetButton("从相册选择"));
  // The same sheet is shown a second time after a tap has closed it. Its cancel button reports its
  // index, 4, through the same callback as the others.
  sheet->showInView(owner->view());
  driver.settle();
  ASSERT_TRUE(driver.tapActionSheetButton("取消"));
  EXPECT_THAT(taps, ElementsAre(1, 4));

  // Empty destructive and cancel titles add no buttons.
  auto plain = KRActionSheet::make("", nullptr, "", "", {"一", "二"});
  EXPECT_EQ(plain->numberOfButtons(), 2);
  // An index of -1 means that the sheet has no such button.
  EXPECT_EQ(plain->cancelButtonIndex(), -1);
  EXPECT_EQ(plain->destructiveButtonIndex(), -1);
}

// Five items share a bar 320 wide, so each is 64 wide. Only the first two actions name an
// operation that Owner sets.
nlohmann::json fiveItems() {
  nlohmann::json items = nlohmann::json::array();
  const char* names[] = {"发起群聊", "扫一扫", "添加好友", "附近", "帮助"};
  const char* actions[] = {"popChatAction:", "popScanAction:", "popAddAction:", "popNearAction:", "popHelpAction:"};
  for (int i = 0; i < 5; ++i) {
    items.push_back({{"menuName", names[i]}, {"menuAction", actions[i]}, {"menuImage", "pop_icon_" + std::to_string(i)}});
  }
  return items;
}

TEST_F(MenuViewsTest, ThePopMenuHangsFromItsPointAndSendsItsItemsToTheOwner) {
  std::vector<bool> states;
  // The callback records each opening as true and each closing as false.
  auto menu = KRNewPopMenu::make(fiveItems(), ui::Point{0, 64}, owner, [&](bool open) { states.push_back(open); });
  auto& buttons = menu->menuView->subviews();
  ASSERT_EQ(buttons.size(), 5u);
  for (size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(buttons[i]->frame(), ui::Rect(64.0 * double(i), 0, 64, 85));
    size_t separators = 0;
    for (auto& sub : buttons[i]->subviews()) {
      // The button's parts are told apart by what they show: a label with text is the title, and a
      // view 1 wide and 85 high at the left edge is the separator.
      if (auto label = std::dynamic_pointer_cast<ui::Label>(sub); label && !label->text().empty()) {
        EXPECT_EQ(label->frame(), ui::Rect(0, 54, 64, 13));
        EXPECT_EQ(label->textColor(), ui::Color::whiteColor());
        EXPECT_EQ(label->font(), ui::Font::systemFont(13));
      }
      if (sub->frame() == ui::Rect(0, 0, 1, 85)) {
        ++separators;
        EXPECT_EQ(sub->backgroundColor(), ui::Color::rgb255(48, 55, 63));
      }
    }
    // Separators sit on the left edge of a button, so the first has none and five items have four.
    EXPECT_EQ(separators, i == 0 ? 0u : 1u);
  }
  EXPECT_EQ(menu->menuView->backgroundColor(), ui::Color::rgb255(40, 46, 54, 0.98));
  EXPECT_FALSE(menu->menuView->superview()) << "closed after building";

  menu->show();
  driver.settle();
  // The bar starts at the y of the point given to make and is 85 high, so it ends at 149. The
  // later tap at y 400 is well outside it.
  EXPECT_EQ(menu->menuView->frame(), ui::Rect(0, 64, 320, 85));
  EXPECT_EQ(menu->menuView->superview(), owner->view());
  EXPECT_TRUE(menu->dismissTarget->superview());
  screenshot("pop-menu");
  ASSERT_TRUE(driver.tap("扫一扫"));
  EXPECT_THAT(owner->performed, ElementsAre("scan"));
  EXPECT_TRUE(menu->menuView->superview()) << "an item's action leaves closing to the owner";
  // A tap outside the menu closes it.
  driver.tapAt(ui::Point{160, 400});
  EXPECT_FALSE(menu->menuView->superview());
  EXPECT_FALSE(menu->dismissTarget->superview());
  // Just two reports: building the menu and tapping an item add none.
  EXPECT_THAT(states, ElementsAre(true, false));
  // An item without an operation of that name on the owner does nothing.
  menu->show();
  driver.settle();
  ASSERT_TRUE(driver.tap("帮助"));
  EXPECT_THAT(owner->performed, ElementsAre("scan"));
}

// Resetting the test's pointer frees the owner only if the menu does not keep it alive. The first
// press shows that the route works, so the unchanged count after the second comes from the missing
// owner.
TEST(KRNewPopMenuTest, AMenuWhoseOwnerIsGoneSendsItsActionsToNobody) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  auto owner = std::make_shared<Owner>();
  // Asking for the view loads it and runs viewDidLoad, which sets popChatAction: first. The
  // counting operation set below then takes its place and is not overwritten by a later load.
  owner->view();
  auto menu = KRNewPopMenu::make(fiveItems(), ui::Point{0, 64}, owner, nullptr);
  auto button = std::dynamic_pointer_cast<ui::Button>(menu->menuView->subviews().at(0));
  ASSERT_TRUE(button);
  // The counter is shared with the operation, so it can still be read once the owner and its
  // operations are gone.
  auto performed = std::make_shared<int>(0);
  owner->actions().set("popChatAction:", [performed] { ++*performed; });
  button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(*performed, 1);
  owner.reset();
  button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(*performed, 1);
  menu->show();  // nothing to show in
  // Numbers as item values read as their text; a rebuild replaces the bar.
  auto old = menu->menuView;
  menu->updateMenuItemArray(nlohmann::json::array({{{"menuName", 7}, {"menuAction", nullptr}, {"menuImage", "x"}}}));
  EXPECT_NE(menu->menuView, old);
}

// Each case makes a new panel, checks its state before any bytes arrive, then reports one count.
TEST(KRVTLoadingOriginalImageViewTest, TheCounterShowsKilobytesAndTheBarNeverDropsBelowTheMinimum) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  struct Case {
    int imageSize;
    int received;
    const char* counter;
    double bar;
  };
  // A size of 0 leaves the counter empty and the bar at 0.05. 512 of 3000 moves the bar to about
  // 0.17 though the text still says 0K, while 100 of 3000, about 0.033, is held at 0.05.
  for (const Case& tc : {Case{0, 512, "", 0.05}, Case{3000, 512, "正在加载图片(0K / 2K)", 512.0 / 3000},
                         Case{3000, 100, "正在加载图片(0K / 2K)", 0.05}, Case{3000, 3000, "正在加载图片(2K / 2K)", 1},
                         Case{204800, 102400, "正在加载图片(100K / 200K)", 0.5}}) {
    SCOPED_TRACE(tc.received);
    auto panel = KRVTLoadingOriginalImageView::make(ui::Image::withColor(ui::Color::gray(), ui::Size{10, 10}), tc.imageSize);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->progressBar);
    EXPECT_DOUBLE_EQ(panel->progressBar->progress(), 0.05);
    EXPECT_EQ(panel->noticeLabel->text(), "正在努力的加载原始图片 \n 由于尺寸较大，可能需要较长时间");
    EXPECT_EQ(panel->progressBar->frame(), panel->progressContainerView->bounds());
    panel->updateProgress(tc.received);
    EXPECT_EQ(panel->receviedSize, tc.received);
    EXPECT_EQ(panel->progressDescribeLabel->text(), tc.counter);
    EXPECT_NEAR(panel->progressBar->progress(), tc.bar, 1e-9);
  }
}

TEST(SlashViewTest, OneRedLineRunsFromTheTopLeftToTheBottomRight) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  auto holder = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 50));
  holder->setBackgroundColor(ui::Color::whiteColor());
  auto slash = std::make_shared<SlashView>(ui::Rect(0, 0, 100, 50));
  holder->addSubview(slash);
  EXPECT_TRUE(slash->backgroundColor().isClear());
  // At scale 1 a pixel matches a point, so the pixel at 50, 25 is the middle of the 100 by 50
  // view, where the diagonal passes.
  auto image = ui::Renderer::render(*holder, 1);
  ASSERT_TRUE(image);
  auto onLine = image->pixelAt(50, 25);
  EXPECT_GT(onLine.red, 0.6);
  // Low green is what proves the line is there, since the white background is high in red too. The
  // limits are loose because the line's edges may blend with the white.
  EXPECT_LT(onLine.green, 0.6);
  // At x 80 the diagonal is at y 40, so this point lies 30 above it.
  auto offLine = image->pixelAt(80, 10);
  EXPECT_GT(offLine.green, 0.9) << "white away from the line";
}

TEST(LocationInfoCellTest, TheInterfaceGivesTheRowItsOutlets) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  auto cell = LocationInfoCell::make();
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->reuseIdentifier(), "LocationInfoCell");
  ASSERT_TRUE(cell->titleLabel && cell->detailLabel && cell->distanceLabel && cell->chooseImgView);
  EXPECT_TRUE(cell->titleLabel->isDescendantOf(cell->contentView().get()));
  // The first row is still held here, so a different pointer means a second row was built.
  EXPECT_NE(LocationInfoCell::make(), cell) << "a new row each time";
}

}  // namespace
}  // namespace parlix::test
