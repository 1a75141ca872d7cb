// The device view's patches: a viewer that applies them, from whatever
// frame it shows, ends with the picture a whole render draws; and only what
// changed is sent.

#include "platform/view/FramePatches.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <string>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "platform/view/FramePicture.h"
#include "testing/ui/UIDriver.h"

namespace parlix::view {
namespace frame_patches_test {

using namespace parlix::ui;

// 40 rows of 60 points make 2400, far more than the table's 454, so the scrolls below stay within
// the content.
class Rows : public TableViewDataSource {
 public:
  int tableViewNumberOfRowsInSection(TableView&, int) override { return 40; }
  TableViewCellPtr tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
    auto cell = tv.dequeueReusableCell("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
    // A reused cell still holds another row's texts, so both labels are set each time.
    cell->textLabel()->setText("会话 " + std::to_string(ip.row));
    cell->detailTextLabel()->setText(ip.row % 2 ? "晚上一起吃饭吗？" : "see you at eight");
    return cell;
  }
};

// Shows a title above a scrolling table and feeds the screen to a FrameSource. SetUp makes no
// frame: each test calls source.update first, then next() for every later change.
class FramePatchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make();
    window->setBackgroundColor(Color::whiteColor());
    // At scale 2 the title covers pixel rows 40 to 128 and the table starts at row 128; the bounds
    // checked below come from these numbers.
    title = std::make_shared<Label>(Rect(0, 20, 320, 44));
    title->setText("消息");
    table = std::make_shared<TableView>(Rect(0, 64, 320, 454));
    table->setRowHeight(60);
    table->setBackgroundColor(Color::whiteColor());
    table->setDataSource(rows);
    window->addSubview(title);
    window->addSubview(table);
    window->makeKeyAndVisible();
    driver.settle();
  }

  // The next frame, after the change.
  void next(const std::function<void()>& change) {
    change();
    // Layout and pending work have to finish before the update, or the frame would record a
    // half-made change.
    driver.settle();
    source.update(++frame);
  }

  // A new viewer reports frame 0 and so gets the whole picture; afterwards it asks from the frame
  // it last applied.
  bool catchUp(PatchViewer& viewer) { return viewer.apply(source.patchesSince(viewer.frame()).encode()); }

  // The viewer's picture against a whole render of the screen as it is.
  static void expectWholePicture(const PatchViewer& viewer, const std::string& what) {
    // The scale has to match the source's, or the sizes differ. This render is drawn from nothing,
    // so it does not share mistakes of the kept picture.
    auto whole = FramePicture::render(2);
    std::string png = whole->png();
    auto image = Image::fromData(base::Data(png.begin(), png.end()));
    ASSERT_TRUE(image);
    cairo_surface_t* s = image->surface();
    ASSERT_EQ(viewer.width(), cairo_image_surface_get_width(s)) << what;
    ASSERT_EQ(viewer.height(), cairo_image_surface_get_height(s)) << what;
    // Counted rather than checked one by one, so a bad picture of 640 by 1136 gives one failure
    // and not up to 727040.
    int differing = 0;
    for (int y = 0; y < viewer.height(); ++y) {
      auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
      for (int x = 0; x < viewer.width(); ++x) differing += row[x] != viewer.pixels()[size_t(y) * viewer.width() + x];
    }
    EXPECT_EQ(differing, 0) << what;
  }

  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<Window> window;
  std::shared_ptr<Label> title;
  std::shared_ptr<TableView> table;
  FrameSource source{2};
  uint64_t frame = 0;
};

// Viewers that fell behind by different numbers of frames (a busy page
// skips frames) each catch up to the same picture.
TEST_F(FramePatchesTest, AViewerCatchesUpFromAnyKeptFrame) {
  source.update(++frame);
  struct Lag {
    const char* name;
    int frames;
  };
  // The last viewer starts at frame 1 and next asks at step 5, when the source is at frame 6, so
  // its answer joins five steps.
  const Lag lags[] = {{"every frame", 1}, {"every second frame", 2}, {"every fifth frame", 5}};
  std::vector<PatchViewer> viewers(std::size(lags));
  for (auto& viewer : viewers) ASSERT_TRUE(catchUp(viewer));
  for (int step = 1; step <= 20; ++step) {
    next([&] {
      // 13 points are 26 pixels a step. The title changes at steps 7 and 14 and is hidden from
      // step 11, so moves, text changes and a removal mix within the longer lags.
      table->setContentOffset({0, step * 13.0});
      if (step % 7 == 0) title->setText("消息 " + std::to_string(step));
      if (step == 11) title->setHidden(true);
    });
    for (size_t i = 0; i < std::size(lags); ++i) {
      // A viewer catches up only when the step is a multiple of its lag; otherwise it keeps its
      // older picture.
      if (step % lags[i].frames) continue;
      ASSERT_TRUE(catchUp(viewers[i])) << lags[i].name;
      EXPECT_EQ(viewers[i].frame(), frame);
      expectWholePicture(viewers[i], std::string(lags[i].name) + ", step " + std::to_string(step));
    }
  }
}

TEST_F(FramePatchesTest, OnlyTheChangedRegionIsSent) {
  source.update(++frame);
  const uint64_t before = frame;
  // The text alone changes and nothing scrolls, so no move is expected.
  next([&] { title->setText("新消息"); });
  PatchSet set = source.patchesSince(before);
  EXPECT_FALSE(set.whole);
  EXPECT_TRUE(set.copies.empty());
  ASSERT_FALSE(set.patches.empty());
  for (const auto& p : set.patches) {
    // Inside the title's rows of pixels (a few for the ink beyond its box).
    EXPECT_GE(p.rect.y, 2 * 20 - 8);
    EXPECT_LE(p.rect.y + p.rect.height, 2 * 64 + 8);
  }
  // Shown already: nothing to send.
  EXPECT_TRUE(source.patchesSince(frame).empty());

  // A scroll step: one move and the strip it uncovered, below the title.
  const uint64_t scrolled = frame;
  // 10 points uncover a strip of 20 pixel rows, about 640 * 20 = 12800 pixels. The limit below is
  // 640 * 1136 / 6 = 121173, while sending the table again would take 640 * 908 = 581120.
  next([&] { table->setContentOffset({0, 10}); });
  set = source.patchesSince(scrolled);
  ASSERT_EQ(set.copies.size(), 1u);
  int area = 0;
  for (const auto& p : set.patches) {
    EXPECT_GE(p.rect.y, 2 * 64);
    area += p.rect.width * p.rect.height;
  }
  EXPECT_LT(area, set.width * set.height / 6);
}

TEST_F(FramePatchesTest, TheWholePictureForAFirstLoadAnUnknownFrameOrANewSize) {
  source.update(++frame);
  // A second frame puts real steps in the queue, so the whole picture comes from the `since` value
  // and not from a lack of history.
  next([&] { title->setText("a"); });
  struct Case {
    const char* name;
    uint64_t since;
  };
  for (const Case& c : {Case{"first load", 0}, Case{"a frame never sent", 12345}}) {
    PatchSet set = source.patchesSince(c.since);
    EXPECT_TRUE(set.whole) << c.name;
    ASSERT_EQ(set.patches.size(), 1u) << c.name;
    EXPECT_EQ(set.patches[0].rect, (PixelRect{0, 0, 640, 1136})) << c.name;
  }
  const uint64_t before = frame;
  Screen::mainScreen().setBounds(Rect(0, 0, 375, 667));
  // Nothing else changes: the new screen size alone has to bring the whole picture.
  next([] {});
  PatchSet set = source.patchesSince(before);
  // The set holds its own pixels, so the screen can go back before the checks, where a failed
  // ASSERT would leave the test early.
  Screen::mainScreen().setBounds(Rect(0, 0, 320, 568));
  EXPECT_TRUE(set.whole);
  EXPECT_EQ(set.width, 750);
  // An empty viewer has no size to match and takes the new one, 2 * 375 = 750 pixels wide.
  PatchViewer viewer;
  ASSERT_TRUE(viewer.apply(set.encode()));
  EXPECT_EQ(viewer.width(), 750);
}

TEST_F(FramePatchesTest, AViewerRefusesMalformedAnswers) {
  source.update(++frame);
  PatchViewer viewer;
  ASSERT_TRUE(catchUp(viewer));
  const std::string good = source.patchesSince(0).encode();
  const std::string head = good.substr(0, good.find('\n'));
  // Valid and of the viewer's size, so the cases built on it are refused for their copies or
  // patches alone.
  const std::string header = R"({"frame":9,"width":640,"height":1136,"whole":false,)";
  struct Case {
    const char* name;
    std::string body;
  };
  // The cases stop at different checks. The copy would end at row 1100 + 100 = 1200, past 1136,
  // and the patch at column 600 + 100 = 700, past 640, so its five bytes are never decoded.
  const Case cases[] = {
      {"no header line", "{}"},
      {"not JSON", "frame\n"},
      {"truncated picture", good.substr(0, good.size() - 10)},
      {"bytes left over", good + "x"},
      {"a copy out of the picture", header + R"("copies":[[0,0,640,100,0,1100]],"patches":[]})" + "\n"},
      {"a patch out of the picture", header + R"("copies":[],"patches":[[600,0,100,10,5]]})" + "\nxxxxx"},
      {"another size without a whole picture", R"({"frame":9,"width":10,"height":10,"whole":false,"copies":[],"patches":[]})" "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(viewer.apply(c.body)) << c.name;
    // One viewer takes all the cases in turn, so each refusal has to leave it at its frame for the
    // next.
    EXPECT_EQ(viewer.frame(), frame) << c.name;
  }
}

}  // namespace frame_patches_test
}  // namespace parlix::view
