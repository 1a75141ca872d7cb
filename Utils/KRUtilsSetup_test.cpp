// The base screens and their views with the shared views installed, as the
// program runs them: the title bar's back button, the input screen's alert,
// the full-size picture panel's bar, and a settings table of real setting
// cells built from row descriptions.

#include "Utils/KRUtilsSetup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/CustomHorizonProgressView.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/KRHorizonLoadingProgressBar.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRToolBarBackButton.h"
#include "Utils/SplitLeftCell.h"
#include "Utils/Views/KRCellCommonCfg.h"
#include "Utils/Views/KRTitleNavBarView.h"
#include "Utils/Views/KRVTLoadingOriginalImageView.h"
#include "Utils/Views/LocationInfoCell.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/test/TouchSynthesizer.h"

namespace parlix::test {
namespace kr_utils_setup_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The plain screen at the bottom of the stack; seeing it on top again is how the tests recognise
// that a button went back.
class Root : public ui::ViewController {
 public:
  void viewDidLoad() override { view()->setBackgroundColor(ui::Color::whiteColor()); }
};

// Sets nothing but a title, so its left button is the one the shell makes through the hook.
class TitledScreen : public KRSuperViewController {
 public:
  std::string className() const override { return "TitledScreen"; }
  void initNormalTitleNavBarSubviews() override { setTitle("聊天设置"); }
};

// Sets its own left button; going back then comes only with a drag inside it.
class OwnLeftButtonScreen : public KRSuperViewController {
 public:
  std::string className() const override { return "OwnLeftButtonScreen"; }
  void initNormalTitleNavBarSubviews() override {
    setTitle("选择");
    setLeftButtonWithTitle("关闭", action(&OwnLeftButtonScreen::close));
  }
  void close(ui::Control*) { ++closes; }
  // Tells the screen's own action apart from going back, which doesn't touch this count.
  int closes = 0;
};

// Runs each test with the shared views installed. The progress bar factory is shared by the whole
// process, so the one found is kept and put back afterwards.
class KRUtilsSetupTest : public ShellScreenTest {
 protected:
  // The factory is copied in the initialiser, before install() in the body replaces it.
  KRUtilsSetupTest() : savedBarFactory_(KRVTLoadingOriginalImageView::progressBarFactory()) {
    KRUtilsSetup::install();
  }
  ~KRUtilsSetupTest() override { KRVTLoadingOriginalImageView::progressBarFactory() = savedBarFactory_; }

  // Waits for the push to finish, since the title bar and its buttons are looked at right after.
  template <class Screen>
  std::shared_ptr<Screen> push() {
    auto screen = std::make_shared<Screen>();
    nav->pushViewController(screen, true);
    driver.settle();
    return screen;
  }

  std::shared_ptr<Root> root = std::make_shared<Root>();

 private:
  std::function<std::shared_ptr<KRLoadingProgressBar>(const ui::Rect&)> savedBarFactory_;
};

// ---- Interface files ----

TEST(KRUtilsSetupInterfacesTest, EveryInterfaceFileIsRegisteredAndOneGivenBeforeIsKept) {
  // This test doesn't use the fixture, so install() has not run and the registry can be arranged
  // first.
  base::test::TaskEnvironment env;
  // The registry is shared by the process, so another test may have registered the row already; it
  // is taken out before the special one goes in.
  auto& registry = ui::InterfaceRegistry::shared();
  // The program's own place-list row, registered before start-up.
  registry.unregisterBuilder(LocationInfoCell::kInterfaceName);
  registry.registerBuilder(std::string(LocationInfoCell::kInterfaceName), [] {
    auto row = std::make_shared<LocationInfoCell>();
    // A height of 88 marks this builder's row; the standard row is 60 high.
    row->setFrame(ui::Rect(0, 0, 320, 88));
    return row;
  });

  KRUtilsSetup::registerInterfaces();
  // ChatSettingCell's registration covers three of these names: the setting, header and info
  // cells.
  for (std::string_view name :
       {ChatSettingCell::kInterfaceName, SettingHeaderCell::kInterfaceName, SettingInfoCell::kInterfaceName,
        KRCustomerAlert::kInterfaceName, KRTabBarItemView::kInterfaceName, SplitLeftCell::kInterfaceName,
        KRTitleNavBarView::kInterfaceName, KRVTLoadingOriginalImageView::kInterfaceName,
        LocationInfoCell::kInterfaceName, FeedTimelineCell2::kInterfaceName}) {
    EXPECT_TRUE(registry.has(name)) << name;
  }
  // make() must get its row from the registered builder, so its height tells which registration
  // won.
  auto row = LocationInfoCell::make();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->frame().height(), 88) << "the one registered first stays";

  // Leaves the standard row registered for later tests, and its height of 60 confirms that the 88
  // came from the special builder.
  registry.unregisterBuilder(LocationInfoCell::kInterfaceName);
  LocationInfoCell::registerInterface();
  EXPECT_EQ(LocationInfoCell::make()->frame().height(), 60);
}

// ---- Back button ----

TEST_F(KRUtilsSetupTest, TheTitleBarsBackButtonShowsTheArrowAndGoesBack) {
  showInNavigation(root);
  auto screen = push<TitledScreen>();
  // The bar holds a general button; the cast succeeds just when the makeBackButton hook supplied
  // it.
  auto back = std::dynamic_pointer_cast<KRToolBarBackButton>(screen->titleNavBarLeftButton);
  ASSERT_TRUE(back) << "the left button is the application's back button";
  EXPECT_EQ(back->titleForState(ui::ControlState::Normal), "返回");
  // The arrow view exists only after a layout, which push() has waited for.
  ASSERT_TRUE(back->indictorView());
  ASSERT_TRUE(back->indictorView()->currentImage());
  EXPECT_EQ(back->indictorView()->currentImage()->name(), KRToolBarBackButton::kDefaultArrow);
  EXPECT_LT(back->indictorView()->frame().maxX(), back->titleLabel()->frame().x()) << "the arrow left of the title";
  screenshot("shell-back-button");

  // Pressed: the hover arrow; lifted inside: back to the screen below.
  ui::test::TouchSynthesizer fingers(window);
  // Keeps the finger down, so that the pressed state can be seen before the lift triggers the
  // action.
  auto t = fingers.down(uitest::UIDriver::screenCenterOf(*back));
  EXPECT_TRUE(back->isHighlighted());
  EXPECT_EQ(back->indictorView()->currentImage()->name(), KRToolBarBackButton::kDefaultHighlightedArrow);
  fingers.up(t);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(KRUtilsSetupTest, OnlyTheBackButtonItselfKeepsAScreensOwnTap) {
  // Adds nothing, yet its typeid differs from KRToolBarBackButton's, so the isBackButton hook says
  // no. A dynamic_cast in the hook would have said yes.
  class TintedBackButton : public KRToolBarBackButton {};
  struct Case {
    const char* name;
    bool subclass;
    int closesOnTap;
  };
  for (const Case& tc : {Case{"the back button", false, 1}, Case{"a button derived from it", true, 0}}) {
    SCOPED_TRACE(tc.name);
    // Replaces the hook that the fixture installed. It stays for the rest of this test, which is
    // why the derived button is the last case; the next fixture's install() puts the real one
    // back.
    if (tc.subclass) KRShellHooks::shared().makeBackButton = [] { return std::make_shared<TintedBackButton>(); };
    showInNavigation(root);
    auto screen = push<OwnLeftButtonScreen>();
    auto left = screen->titleNavBarLeftButton;
    ASSERT_TRUE(left);
    ASSERT_TRUE(driver.tap(left));
    // With the real class the tap reaches close() once. With the derived one the count stays 0 and
    // the tap goes back instead.
    EXPECT_EQ(screen->closes, tc.closesOnTap);
    if (tc.closesOnTap == 0) {
      // The screen's button was replaced by one whose tap goes back.
      EXPECT_EQ(nav->topViewController(), root);
      continue;
    }
    EXPECT_EQ(nav->topViewController(), screen) << "a tap is the screen's own action";
    // The screen is still on top after the tap, so the same button can now be dragged on.
    ui::Point c = uitest::UIDriver::screenCenterOf(*left);
    // Moves 4 points right and 2 down and lifts while still inside the button, enough for a drag
    // and not a tap.
    driver.drag(c, ui::Point{c.x + 4, c.y + 2}, 4, 0.05);
    EXPECT_EQ(nav->topViewController(), root) << "a drag inside goes back";
  }
}

// ---- Alert ----

TEST_F(KRUtilsSetupTest, ATooShortTextShowsTheBlockAlertAndStaysOnTheScreen) {
  showInNavigation(root);
  auto input = std::make_shared<KRInputViewController>();
  // "ab" has two characters, one short of the minimum, so saving must be refused; the 3 turns up
  // again in the alert's text.
  input->minTextLength = 3;
  nav->pushViewController(input, true);
  driver.settle();
  ASSERT_TRUE(driver.tap(input->inputTextView));
  ASSERT_TRUE(driver.typeText("ab"));
  ASSERT_TRUE(driver.tap("保存"));

  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  // Any alert could show this text; the cast proves that it came through the showAlert hook.
  auto alert = std::dynamic_pointer_cast<KRAlertView>(alerts.front());
  ASSERT_TRUE(alert) << alerts.front()->className();
  EXPECT_EQ(alert->title(), "温馨提示！");
  EXPECT_EQ(alert->message(), "不能少于3个字");
  EXPECT_EQ(alert->numberOfButtons(), 1);
  EXPECT_TRUE(driver.isShowing("不能少于3个字"));
  ASSERT_TRUE(driver.tapAlertButton("知道了"));
  driver.settle();
  EXPECT_THAT(ui::AlertView::visibleAlerts(), IsEmpty());
  // Closing the alert leaves the input screen on top, so the text can be corrected.
  EXPECT_EQ(nav->topViewController(), input);
}

TEST_F(KRUtilsSetupTest, TheUtilitiesAlertIsAKRAlertViewAndTheEngineReadsTheirTables) {
  // The message comes first here and the title second, while KRAlertView::make() takes the title
  // first; the checks below would notice if the presenter mixed them up.
  utils::KRUIUtils::showAlertWithMsg("网络错误", std::string("提示"));
  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  auto alert = std::dynamic_pointer_cast<KRAlertView>(alerts.front());
  ASSERT_TRUE(alert) << alerts.front()->className();
  EXPECT_EQ(alert->title(), "提示");
  EXPECT_EQ(alert->message(), "网络错误");
  ASSERT_EQ(alert->numberOfButtons(), 1);
  // The call names no button, so the title is read from the alert instead of being fixed here.
  ASSERT_TRUE(driver.tapAlertButton(alert->buttonTitleAtIndex(0)));
  driver.settle();
  EXPECT_THAT(ui::AlertView::visibleAlerts(), IsEmpty());

  // Fully qualified because this is the KRUIUtils in parlix, not the one in parlix::utils used
  // above. The engine's class gets its text through the providers that installUtilities()
  // connects.
  EXPECT_EQ(::parlix::KRUIUtils::getLocalErrorMsgWithErrCode("20704"), "该群组已被群主解散");
}

// ---- Loading panel ----

TEST_F(KRUtilsSetupTest, TheLoadingPanelsBarIsTheHorizontalProgressView) {
  // 3000 is the full size in bytes that the cases below measure against.
  auto panel = KRVTLoadingOriginalImageView::make(ui::Image::withColor(ui::Color::gray(), ui::Size{40, 40}), 3000);
  ASSERT_TRUE(panel);
  auto bar = std::dynamic_pointer_cast<KRHorizonLoadingProgressBar>(panel->progressBar);
  ASSERT_TRUE(bar);
  auto horizon = bar->horizonView();
  ASSERT_TRUE(horizon);
  ui::Rect container = panel->progressContainerView->bounds();
  EXPECT_TRUE(horizon->isDescendantOf(panel->progressContainerView.get()));
  // The bar is placed inside the container, so a frame equal to the container's bounds means that
  // it fills it.
  EXPECT_EQ(horizon->frame(), container);
  // The panel's pictures, stretched from a 10-point left cap.
  for (auto [image, name] : {std::pair{horizon->progressBkImgView()->image(), KRVTLoadingOriginalImageView::kProgressImage},
                             std::pair{horizon->trackBkImgView()->image(), KRVTLoadingOriginalImageView::kTrackImage}}) {
    ASSERT_TRUE(image);
    EXPECT_EQ(image->name(), name);
    EXPECT_EQ(image->capInsets().left, 10);
    EXPECT_EQ(image->capInsets().top, 0);
  }

  struct Case {
    int received;
    double progress;
    const char* counter;
  };
  // The bar doesn't go below 0.05: 100 of 3000 would be 0.033 and shows as 0.05, while 512 gives
  // its true 0.171. The counter divides by 1024 and drops the rest, so 512 reads 0K and 3000 reads
  // 2K.
  for (const Case& tc : {Case{100, 0.05, "正在加载图片(0K / 2K)"}, Case{512, 512.0 / 3000, "正在加载图片(0K / 2K)"},
                         Case{3000, 1, "正在加载图片(2K / 2K)"}}) {
    SCOPED_TRACE(tc.received);
    panel->updateProgress(tc.received);
    EXPECT_EQ(panel->progressDescribeLabel->text(), tc.counter);
    EXPECT_NEAR(bar->progress(), tc.progress, 1e-9);
    // The view inside has to follow the bar that wraps it; the check allows it a little more
    // rounding.
    EXPECT_NEAR(horizon->progress(), tc.progress, 1e-6);
    ui::Rect fill = horizon->progressBkImgView()->frame();
    // The fill keeps a margin of one point on each side, hence the 2 taken off the width here and
    // off the height below.
    EXPECT_NEAR(fill.width(), tc.progress * (container.width() - 2), 1e-4);
    EXPECT_EQ(fill.x(), 1);
    EXPECT_EQ(fill.height(), container.height() - 2);
  }

  showInNavigation(root);
  // 1500 / 1024 drops to 1, which gives the "1K / 2K" looked for on the screen.
  panel->updateProgress(1500);
  root->view()->addSubview(panel);
  driver.settle();
  EXPECT_TRUE(driver.isShowing("正在加载图片(1K / 2K)"));
  screenshot("shell-loading-panel");
}

// ---- Settings table of real setting cells ----

class ChatSettings : public KRSuperViewController,
                     public KRCellOperationsOwner,
                     public ui::TableViewDataSource,
                     public ui::TableViewDelegate {
 public:
  // Describes the table as sections "s0", "s1" and so on with rows "r0", "r1" and so on. The last
  // argument is the row's place in its block: 0 first, 1 between, 2 last, -1 alone; it decides the
  // separators checked in the test.
  ChatSettings() {
    auto& cfg = KRCellCommonCfg::shareInstance();
    table["s0"]["r0"] = cfg.settingModuleWithRightAvatar("聊天背景", "chat_bg_thumb", "pickBackground", 0);
    // "小明" is the stored text. The screen also answers for "remarkText", and that answer must win.
    table["s0"]["r1"] = cfg.settingModuleWith("备注名", "小明", "remarkText", false, 2, false, "editRemark", 1);
    table["s0"]["r2"] = cfg.settingModuleLabelCfg("查找聊天记录", "", "searchHistory", 2);
    // 401 becomes the switch's tag, and "quietState" names the answer that sets it on or off.
    table["s1"]["r0"] = cfg.settingModuleWithSwitch("消息免打扰", 401, "quietState", 0);
    table["s1"]["r1"] = cfg.settingModuleWithSwitch("置顶聊天", 402, "pinState", 2);
    table["s2"]["r0"] = cfg.settingModuleLabelCfg("清空聊天记录", "", "clearHistory", -1);
  }
  std::string className() const override { return "ChatSettings"; }

  void viewDidLoad() override {
    KRSuperViewController::viewDidLoad();
    tableView = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Grouped);
    // Has to come before the table asks for cells, since dequeuing finds the interface by this
    // reuse identifier.
    tableView->registerInterface(std::string(ChatSettingCell::kInterfaceName),
                                 std::string(ChatSettingCell::kReuseIdentifier));
    auto self = std::static_pointer_cast<ChatSettings>(ui::ViewController::self());
    tableView->setDataSource(self);
    tableView->setDelegate(self);
    // Index 0 puts the table behind the views already there, so it doesn't cover the title bar.
    view()->insertSubview(tableView, 0);
    setContentInsetForScrollView(tableView);
    // The keys must match the names used in the table's descriptions. A text row expects a string
    // as its answer, a switch row a boolean.
    cellOperations.set("remarkText", []() -> KRCellOperations::Answer { return std::string("老同学小明"); });
    cellOperations.set("quietState", [this]() -> KRCellOperations::Answer { return quiet; });
    cellOperations.set("pinState", []() -> KRCellOperations::Answer { return false; });
    for (const char* name : {"pickBackground", "editRemark", "searchHistory", "clearHistory"}) {
      // Stands in for the real actions by noting the name, so the test can compare which ones ran
      // and in what order.
      actions().set(name, [this, name] { tapped.push_back(name); });
    }
  }
  void initNormalTitleNavBarSubviews() override { setTitle("聊天信息"); }

  int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override {
    // Must agree with the rows described in the constructor: three, two and one.
    return section == 0 ? 3 : section == 1 ? 2 : 1;
  }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override {
    auto cell = tv.dequeueReusableCell(std::string(ChatSettingCell::kReuseIdentifier), ip);
    KRCellCommonCfg::shareInstance().configCell(cell, ip, table, self());
    // The row button takes the row's taps, so the table under it never sees
    // them: the screen hands them to the row's action.
    if (auto row = std::dynamic_pointer_cast<ChatSettingCell>(cell); row && row->SettingBg) {
      // Weak on purpose: the screen holds the table, the table its cells, and a cell its button's
      // handler. A strong pointer here would close that circle and keep the screen alive.
      std::weak_ptr<ChatSettings> weak = std::static_pointer_cast<ChatSettings>(ui::ViewController::self());
      std::weak_ptr<ChatSettingCell> weakRow = row;
      // Cells are reused, so a button may carry the handler from an earlier row. Without the
      // removal handlers would add up and one tap would perform the action several times.
      row->SettingBg->removeTarget(weak);
      row->SettingBg->addTarget(
          weak,
          [weak, weakRow](ui::Control&, const ui::ControlEventInfo&) {
            auto screen = weak.lock();
            auto tapped = weakRow.lock();
            if (!screen || !tapped) return;
            // The row is looked up at the time of the tap, because a reused cell may show another
            // row than when the handler was added.
            if (auto at = screen->tableView->indexPathForCell(*tapped)) {
              KRCellCommonCfg::shareInstance().handleResponseAt(*at, screen->table, screen);
            }
          },
          ui::ControlEvent::TouchUpInside);
    }
    return cell;
  }
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    return KRCellCommonCfg::shareInstance().heightForCommonTableCellAt(ip, table);
  }

  // Null when the table has no cell for the row or one of another class; callers check before use.
  std::shared_ptr<ChatSettingCell> cellAt(int s, int r) {
    return std::dynamic_pointer_cast<ChatSettingCell>(tableView->cellForRowAtIndexPath({s, r}));
  }

  nlohmann::json table = nlohmann::json::object();
  std::shared_ptr<ui::TableView> tableView;
  // Starts as on; the test expects the switch to show it and then turns the switch off.
  bool quiet = true;
  std::vector<std::string> tapped;
};

TEST_F(KRUtilsSetupTest, ASettingsTableOfRealSettingCellsShowsAndDoesWhatItsRowsDescribe) {
  showInNavigation(root);
  auto settings = push<ChatSettings>();
  EXPECT_TRUE(driver.isShowing("聊天信息"));

  // What each row shows at its right.
  auto picture = settings->cellAt(0, 0);
  auto remark = settings->cellAt(0, 1);
  auto search = settings->cellAt(0, 2);
  auto quiet = settings->cellAt(1, 0);
  auto pin = settings->cellAt(1, 1);
  auto clear = settings->cellAt(2, 0);
  // Checked together up front, because the lines below use the cells without looking again.
  for (auto& cell : {picture, remark, search, quiet, pin, clear}) ASSERT_TRUE(cell);
  EXPECT_EQ(picture->settingLabel->text(), "聊天背景");
  EXPECT_FALSE(picture->cellRightAvatar->isHidden());
  ASSERT_TRUE(picture->cellRightAvatar->image());
  EXPECT_EQ(picture->cellRightAvatar->image()->name(), "chat_bg_thumb");
  EXPECT_FALSE(picture->settingDisClosure->isHidden());
  EXPECT_TRUE(driver.isShowing("老同学小明")) << "the screen's text wins over the stored one";
  // The text shown ends in the stored one, so this holds only because isShowing() compares whole
  // texts.
  EXPECT_FALSE(driver.isShowing("小明"));
  EXPECT_FALSE(remark->cellRightLabel->isHidden());
  EXPECT_TRUE(search->cellRightLabel->isHidden());
  EXPECT_TRUE(search->cellRightAvatar->isHidden());
  // Switch rows: only the switch at the right, its tag and the screen's state.
  EXPECT_TRUE(quiet->bShowSwitch());
  EXPECT_FALSE(quiet->settingSwitch->isHidden());
  EXPECT_TRUE(quiet->settingDisClosure->isHidden());
  EXPECT_EQ(quiet->settingSwitch->tag(), 401);
  EXPECT_TRUE(quiet->settingSwitch->isOn());
  EXPECT_FALSE(pin->settingSwitch->isOn());
  // A switch row's button is turned off, so it takes no taps that could be read as a tap on the
  // row.
  EXPECT_FALSE(quiet->SettingBg->isUserInteractionEnabled());
  EXPECT_TRUE(search->SettingBg->isUserInteractionEnabled());

  // The rows' places draw the blocks: full lines above a block's first row
  // and a row alone, indented ones above the others, a line below the last.
  struct Place {
    std::shared_ptr<ChatSettingCell> cell;
    int type;
    double topX;
    bool bottomLine;
  };
  // Gives the expected place, the left end of the line above and whether there is a line below.
  // For example, the remark row lies between two others: its upper line is indented by 22 and it
  // has none below.
  for (const Place& p : {Place{picture, 0, 0, false}, Place{remark, 1, 22, false}, Place{search, 2, 22, true},
                         Place{quiet, 0, 0, false}, Place{pin, 2, 22, true}, Place{clear, -1, 0, true}}) {
    SCOPED_TRACE(p.cell->settingLabel->text());
    EXPECT_EQ(p.cell->cellType(), p.type);
    EXPECT_FALSE(p.cell->topSep->isHidden());
    EXPECT_EQ(p.cell->topSep->frame().x(), p.topX);
    // The lower line is there for the places 2 and -1, where no next row draws the border.
    EXPECT_EQ(p.cell->botSep->isHidden(), !p.bottomLine);
  }
  screenshot("shell-chat-settings");

  // Tapping a row performs its action; a switch row has none and takes
  // taps only on its switch.
  for (auto& row : {search, remark, clear}) ASSERT_TRUE(driver.tap(row->SettingBg));
  EXPECT_THAT(settings->tapped, ElementsAre("searchHistory", "editRemark", "clearHistory"));
  ASSERT_TRUE(driver.tap(quiet->settingSwitch));
  EXPECT_FALSE(quiet->settingSwitch->isOn());
  // Still the same three names: the switch changed without performing a row action.
  EXPECT_THAT(settings->tapped, ElementsAre("searchHistory", "editRemark", "clearHistory"));
}

}  // namespace
}  // namespace parlix::test
