// The web pages' portrait share sheet as a person uses it: the buttons that
// need the messaging connection, what each tap tells, and closing it.

#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Views/KRBarcodeSheet.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_barcode_sheet_test {

using ui::Rect;

struct Answer {
  enum Kind { Click, Disappear } kind;
  ui::IndexPath path;
};

class Recorder : public KRBarcodeSheetDelegate {
 public:
  void barcodeSheetClickAt(const ui::IndexPath& path) override { answers.push_back({Answer::Click, path}); }
  void sheetDisappear() override { answers.push_back({Answer::Disappear, {}}); }
  std::vector<Answer> answers;
};

class KRBarcodeSheetTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    test::UtilsViewTest::SetUp();
    EngineServices::resetForTesting();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    // A phone with its browser.
    ui::Application::shared().registerURLScheme("http");
  }
  void TearDown() override {
    ui::Application::shared().unregisterURLScheme("http");
    KorvaleEngine::purgeSharedInstance();
    test::UtilsViewTest::TearDown();
  }
  std::shared_ptr<KRBarcodeSheet> show(bool signedIn, bool portrait = true) {
    engine->setIsAuthed(signedIn);
    auto sheet = KRBarcodeSheet::load();
    EXPECT_TRUE(sheet);
    if (!sheet) return nullptr;
    sheet->sheetDelg = recorder;
    root->addSubview(sheet->setBarcodeSheet(portrait));
    driver.settle();
    return sheet;
  }
  std::shared_ptr<ui::Button> button(KRBarcodeSheet& sheet, int tag) {
    return std::dynamic_pointer_cast<ui::Button>(sheet.sheetShareView->viewWithTag(tag));
  }
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<KorvaleEngine> engine;
};

// Each button tells its tag as section tag / 10, row tag % 10; the ones that
// share inside the application answer only while signed in.
TEST_F(KRBarcodeSheetTest, ButtonsAnswerTheirTagWhileUsable) {
  const struct Case {
    int tag;
    bool signedIn;
    bool answers;
  } cases[] = {
      {20, true, true},  {21, true, true},  {22, true, true},  {23, true, true},  {24, true, true},
      {25, true, true},  {26, true, true},  {20, false, false}, {21, false, false}, {22, false, false},
      {23, false, true}, {24, false, true}, {26, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << (c.signedIn ? " signed in" : " signed out"));
    recorder->answers.clear();
    auto sheet = show(c.signedIn);
    ASSERT_TRUE(sheet);
    auto b = button(*sheet, c.tag);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->isEnabled(), c.answers);
    EXPECT_EQ(driver.tap(b), c.answers);
    if (c.answers) {
      ASSERT_EQ(recorder->answers.size(), 1u);
      EXPECT_EQ(recorder->answers[0].kind, Answer::Click);
      EXPECT_EQ(recorder->answers[0].path, ui::IndexPath(c.tag / 10, c.tag % 10));
      EXPECT_FALSE(sheet->superview()) << "a tap closes the sheet";
    } else {
      EXPECT_TRUE(recorder->answers.empty());
      EXPECT_TRUE(sheet->superview());
      sheet->removeFromSuperview();
    }
  }
}

TEST_F(KRBarcodeSheetTest, ThePanelSlidesUpUnderTheShareViewAndBackDown) {
  const double screenHeight = 568;
  auto sheet = show(true);
  ASSERT_TRUE(sheet);
  uitest::keepScreenshot(driver, "barcode-sheet");
  auto panel = sheet->panelView();
  const double shareHeight = sheet->sheetShareView->frame().height();
  EXPECT_EQ(sheet->frame(), Rect(0, 0, 320, screenHeight));
  EXPECT_EQ(panel->frame(), Rect(0, screenHeight - shareHeight - 61, 320, shareHeight + 61));
  EXPECT_EQ(panel->backgroundColor(), ui::Color::rgb255(248, 248, 248));
  EXPECT_EQ(sheet->backgroundColor(), ui::Color::white(0, 0.5));
  EXPECT_EQ(sheet->sheetCancelBtn->frame().origin, (ui::Point{11, shareHeight + 10}));
  EXPECT_LE(sheet->sheetCancelBtn->frame().maxY(), panel->frame().height()) << "the cancel button on the panel";
  auto background = sheet->sheetCancelBtn->backgroundImageForState(ui::ControlState::Normal);
  ASSERT_TRUE(background);
  EXPECT_FALSE(background->isPlaceholder());
  for (int tag = 20; tag <= 26; ++tag) {
    auto b = button(*sheet, tag);
    ASSERT_TRUE(b) << tag;
    ASSERT_TRUE(b->imageForState(ui::ControlState::Normal));
    EXPECT_FALSE(b->imageForState(ui::ControlState::Normal)->isPlaceholder()) << tag;
  }
  // The cancel button answers with its own tag, then the panel leaves.
  ASSERT_TRUE(driver.tap("取消"));
  ASSERT_EQ(recorder->answers.size(), 1u);
  EXPECT_EQ(recorder->answers[0].path, ui::IndexPath(0, 0));
  EXPECT_EQ(panel->frame().y(), screenHeight);
  EXPECT_FALSE(sheet->superview());
}

TEST_F(KRBarcodeSheetTest, OnAWideScreenTheRoomUnderTheShareViewIsSmaller) {
  // Turned: a 320-point screen laid out sideways is 568 wide.
  auto sheet = show(true, false);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->frame(), Rect(0, 0, 568, 320));
  EXPECT_EQ(sheet->panelView()->frame().height(), sheet->sheetShareView->frame().height() + 15);
}

// Above the panel: closed and told; on the panel's own ground: nothing. The
// sheet answers once whatever comes next.
TEST_F(KRBarcodeSheetTest, ATouchAboveThePanelClosesItOnce) {
  auto sheet = show(true);
  ASSERT_TRUE(sheet);
  const Rect panel = sheet->panelView()->frame();
  driver.tapAt({300, panel.maxY() - 5});
  EXPECT_TRUE(sheet->superview());
  EXPECT_TRUE(recorder->answers.empty());
  driver.tapAt({160, panel.y() - 20});
  ASSERT_EQ(recorder->answers.size(), 1u);
  EXPECT_EQ(recorder->answers[0].kind, Answer::Disappear);
  EXPECT_FALSE(sheet->superview());
  sheet->clickBtn(button(*sheet, 23).get());
  EXPECT_EQ(recorder->answers.size(), 1u);

  // A second tap on a button during the slide-out is not told either.
  recorder->answers.clear();
  auto again = show(true);
  ASSERT_TRUE(again);
  again->clickBtn(button(*again, 24).get());
  again->clickBtn(button(*again, 25).get());
  ASSERT_EQ(recorder->answers.size(), 1u);
  EXPECT_EQ(recorder->answers[0].path, ui::IndexPath(2, 4));
}

// Without a browser the sheet leaves its button out and the others close up
// in their order; the mail button takes its place.
TEST_F(KRBarcodeSheetTest, WithoutABrowserItsButtonIsLeftOut) {
  auto withBrowser = show(true);
  ASSERT_TRUE(withBrowser && button(*withBrowser, 24));
  const Rect browserPlace = button(*withBrowser, 24)->frame();
  withBrowser->removeFromSuperview();
  ui::Application::shared().unregisterURLScheme("http");
  auto sheet = show(true);
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(button(*sheet, 24));
  EXPECT_FALSE(driver.isShowing("Safari打开"));
  ASSERT_TRUE(button(*sheet, 25));
  EXPECT_EQ(button(*sheet, 25)->frame(), browserPlace);
  uitest::keepScreenshot(driver, "barcode-sheet-without-browser");
}

}  // namespace kr_barcode_sheet_test
}  // namespace parlix
