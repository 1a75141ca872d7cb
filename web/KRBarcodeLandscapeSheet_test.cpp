// The landscape share sheet as a person uses it: its panel over the turned
// screen, what a button tells, and closing it by a touch anywhere else.
#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/base/Data.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "testing/ui/Screenshots.h"
#include "web/KRBarcodeLandscapeSheet.h"

#include <fstream>

namespace parlix {
namespace kr_barcode_landscape_sheet_test {

using ui::Rect;

// Clicks and disappear calls are kept apart, so a test can demand one kind and the absence of the
// other.
class Recorder : public KRBarcodeLandscapeSheetDlg {
 public:
  void barcodeLandscapeSheetClickAt(const ui::IndexPath& path) override { clicks.push_back(path); }
  void LandscapesheetDisappear() override { ++disappeared; }
  std::vector<ui::IndexPath> clicks;
  int disappeared = 0;
};

// Each test gets a fresh offline engine as the shared instance, because the sheet reads the
// sign-in state from there and not from a parameter.
class KRBarcodeLandscapeSheetTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    test::UtilsViewTest::SetUp();
    EngineServices::resetForTesting();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    // A phone with its browser.
    ui::Application::shared().registerURLScheme("http");
    // The interface turned: the screen reports portrait, the window lies sideways.
    window->setFrame(Rect(0, 0, 568, 320));
    root->setFrame(window->bounds());
    // Some page text under the sheet, so the screenshot shows whether the panel lets it through.
    auto page = std::make_shared<ui::Label>(Rect(20, 40, 528, 40));
    page->setText("今日新闻：城市公园的樱花开了，周末游人如织。");
    root->addSubview(page);
  }
  void TearDown() override {
    ui::Application::shared().unregisterURLScheme("http");
    KorvaleEngine::purgeSharedInstance();
    test::UtilsViewTest::TearDown();
  }
  std::shared_ptr<KRBarcodeLandscapeSheet> show(bool signedIn) {
    // Must come before setBarcodeSheet, which reads the sign-in state once to enable or disable
    // the buttons.
    engine->setIsAuthed(signedIn);
    auto sheet = KRBarcodeLandscapeSheet::load();
    EXPECT_TRUE(sheet);
    if (!sheet) return nullptr;
    sheet->sheetDelg = recorder;
    // setBarcodeSheet returns the sheet itself, and the caller has to add it to a view.
    root->addSubview(sheet->setBarcodeSheet(false));
    driver.settle();
    return sheet;
  }
  // Null when no view has the tag or the view is not a button.
  std::shared_ptr<ui::Button> button(KRBarcodeLandscapeSheet& sheet, int tag) {
    return std::dynamic_pointer_cast<ui::Button>(sheet.sheetShareView->viewWithTag(tag));
  }
  void keepTurnedScreenshot(const std::string& name) {
    // The callback reports failure when nothing could be rendered or when the stream went bad
    // while writing.
    uitest::keepScreenshot(name, [this](const std::string& path) {
      auto image = ui::Renderer::render(*window);
      if (!image) return false;
      const base::Data png = image->pngData();
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
      return bool(out);
    });
  }
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<KorvaleEngine> engine;
};

TEST_F(KRBarcodeLandscapeSheetTest, TheTranslucentPanelRisesOverTheTurnedScreenAndSinksAgain) {
  auto sheet = show(true);
  ASSERT_TRUE(sheet);
  keepTurnedScreenshot("web_share_sheet_landscape");
  auto panel = sheet->panelView();
  const double shareHeight = sheet->sheetShareView->frame().height();
  EXPECT_EQ(sheet->frame(), Rect(0, 0, 568, 320));
  // The panel ends flush with the bottom edge: a share view 150 high gives a top of 320 - 150 - 15
  // = 155 and a height of 165.
  EXPECT_EQ(panel->frame(), Rect(0, 320 - shareHeight - 15, 568, shareHeight + 15));
  EXPECT_EQ(panel->backgroundColor(), ui::Color::white(0.9725));
  EXPECT_DOUBLE_EQ(panel->alpha(), 0.8);
  // setBarcodeSheet itself sets a clear background, so the half-transparent black seen here has to
  // come from the slide-in.
  EXPECT_EQ(sheet->backgroundColor(), ui::Color::white(0, 0.5));
  const Rect share = sheet->sheetShareView->frame();
  EXPECT_DOUBLE_EQ(share.x(), (568 - share.width()) / 2) << "centred";
  auto background = sheet->sheetCancelBtn->backgroundImageForState(ui::ControlState::Normal);
  ASSERT_TRUE(background);
  // A non-null image is not enough here; a placeholder fails the test too.
  EXPECT_FALSE(background->isPlaceholder());
  EXPECT_TRUE(sheet->sheetCancelBtn->backgroundImageForState(ui::ControlState::Highlighted));
  for (int tag = 20; tag <= 26; ++tag) {
    auto b = button(*sheet, tag);
    ASSERT_TRUE(b) << tag;
    ASSERT_TRUE(b->imageForState(ui::ControlState::Normal));
    EXPECT_FALSE(b->imageForState(ui::ControlState::Normal)->isPlaceholder()) << tag;
  }

  ASSERT_TRUE(driver.tap("取消"));
  // The cancel button has tag 0, hence section 0 and row 0.
  EXPECT_EQ(recorder->clicks, std::vector<ui::IndexPath>{ui::IndexPath(0, 0)});
  // Longer than the slide of 0.2 s, so the completion has run by the next checks.
  env.advance(0.3);
  driver.settle();
  // 320 is the sheet's own height: the panel is wholly below the edge again.
  EXPECT_EQ(panel->frame().y(), 320);
  EXPECT_FALSE(sheet->superview());
  EXPECT_EQ(recorder->disappeared, 0) << "a button closed it";
}

TEST_F(KRBarcodeLandscapeSheetTest, AButtonTellsItsTagOnceAndNothingMore) {
  // Both sign-in states run over all seven tags, 14 sheets in all, and the recorder is emptied
  // before each.
  for (const bool signedIn : {true, false}) {
    for (int tag = 20; tag <= 26; ++tag) {
      SCOPED_TRACE(testing::Message() << "tag " << tag << (signedIn ? " signed in" : " signed out"));
      recorder->clicks.clear();
      recorder->disappeared = 0;
      auto sheet = show(signedIn);
      ASSERT_TRUE(sheet);
      auto b = button(*sheet, tag);
      const bool usable = tag > 22 || signedIn;
      EXPECT_EQ(b->isEnabled(), usable);
      // The tap must report whether the button took it, so a disabled button has to give false.
      EXPECT_EQ(driver.tap(b), usable);
      // This calls the target directly. After a usable button's own click the delegate is already
      // forgotten, so no second entry may appear.
      sheet->clickBtn(b.get());  // a second finger during the slide
      env.advance(0.3);
      driver.settle();
      if (usable) {
        // Tag 24, for example, has to arrive as section 2, row 4.
        EXPECT_EQ(recorder->clicks, std::vector<ui::IndexPath>{ui::IndexPath(2, tag - 20)});
        EXPECT_FALSE(sheet->superview());
        EXPECT_EQ(recorder->disappeared, 0);
      } else {
        // A disabled button is ground like any other: the sheet closes.
        EXPECT_TRUE(recorder->clicks.empty());
        EXPECT_EQ(recorder->disappeared, 1);
      }
    }
  }
}

// Turned, every touch outside the buttons closes it, the panel's own ground
// too; the delegate hears once the sheet has gone.
TEST_F(KRBarcodeLandscapeSheetTest, ATouchAnywhereElseClosesItAndSaysSoAfterwards) {
  for (const bool onPanel : {false, true}) {
    SCOPED_TRACE(onPanel ? "on the panel" : "above the panel");
    recorder->disappeared = 0;
    recorder->clicks.clear();
    auto sheet = show(true);
    ASSERT_TRUE(sheet);
    const Rect panel = sheet->panelView()->frame();
    // The first point lies on the panel but right of the centred share view, which spans x 14 to
    // 554; the second, at y 60, is above the panel's top at 155.
    driver.tapAt(onPanel ? ui::Point{560, panel.maxY() - 4} : ui::Point{284, 60});
    env.advance(0.3);
    driver.settle();
    EXPECT_FALSE(sheet->superview());
    EXPECT_EQ(recorder->disappeared, 1);
    EXPECT_TRUE(recorder->clicks.empty());
    // closing_ is still set, so this further call returns at once and the count stays at one.
    sheet->cancelActionSheet(nullptr);
    env.advance(0.3);
    EXPECT_EQ(recorder->disappeared, 1) << "told once";
  }
}

}  // namespace kr_barcode_landscape_sheet_test
}  // namespace parlix
