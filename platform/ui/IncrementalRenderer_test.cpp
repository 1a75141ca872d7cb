/*
 * Drives one renderer through a run of changes to a live navigation stack and compares its kept
 * picture with a fresh render of the same application. SetUp shows a list inside a navigation
 * controller; a test then changes a view, calls frame() to bring the picture up to date, and calls
 * expectSameAsWholeRender. The renderer lives for a whole test, so a comparison also covers what
 * earlier frames left in the picture. Comparing before frame() would set the old picture against
 * the new screen.
 */
#include "platform/ui/IncrementalRenderer.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace parlix::ui {
namespace incremental_renderer_test {

// Two pixels to a point, so a scroll by half a point still lands on a whole pixel: 120.5 points
// are 241 pixels. The renderer and the whole render must use the same scale, or their sizes
// differ.
constexpr double kScale = 2;
// At 56 points a row this gives 1680 points of content in a 400 point table, so the largest offset
// used below, 300, is well inside the scroll range.
constexpr int kRows = 30;

class Rows : public TableViewDataSource {
 public:
  int tableViewNumberOfRowsInSection(TableView&, int) override { return kRows; }
  TableViewCellPtr tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
    auto cell = tv.dequeueReusableCell("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
    // A reused cell still carries another row's content, so both texts and the background are set
    // on every call, not only for a new cell.
    cell->textLabel()->setText(prefix + " " + std::to_string(ip.row));
    cell->detailTextLabel()->setText(ip.row % 2 ? "晚上一起吃饭吗？" : "see you at eight");
    // Rows 0, 3, 6 and so on are tinted and the others white, so rows moved to the wrong place
    // differ in colour as well as in text.
    cell->contentView()->setBackgroundColor(ip.row % 3 ? Color::whiteColor() : Color::hex(0xeef5ff));
    return cell;
  }
  std::string prefix = "row";
};

// A list under a title in a navigation controller, as a person sees one.
class ListController : public ViewController {
 public:
  void loadView() override {
    ViewController::loadView();
    view()->setBackgroundColor(Color::whiteColor());
    title = std::make_shared<Label>(Rect(0, 0, 320, 44));
    title->setText("消息");
    title->setBackgroundColor(Color::hex(0xf7f7f7));
    table = std::make_shared<TableView>(Rect(0, 44, 320, 400));
    table->setRowHeight(56);
    table->setBackgroundColor(Color::whiteColor());
    table->setDataSource(rows);
    badge = std::make_shared<Label>(Rect(260, 60, 40, 20));
    badge->setText("3");
    badge->setBackgroundColor(Color::rgba(1, 0.2, 0.2));
    view()->addSubview(title);
    view()->addSubview(table);
    // Added last, the badge lies over the table, at y 60 to 80 where the table spans 44 to 444.
    // Pixels moved by a scroll must not carry the badge along with the rows.
    view()->addSubview(badge);
  }
  // Made with the controller, before its view loads, so a step can set the prefix of a screen it
  // is about to push or present.
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<Label> title, badge;
  std::shared_ptr<TableView> table;
};

class IncrementalRendererTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The application is shared by the process; purging it first keeps windows of earlier tests
    // out of the picture.
    Application::purgeSharedInstance();
    View::resetAnimationBookkeeping();
    list = std::make_shared<ListController>();
    nav = std::make_shared<NavigationController>(list);
    window = Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    env.runUntilIdle();
  }
  void TearDown() override { Application::purgeSharedInstance(); }

  // Runs pending tasks before the update, so work posted by a change is in the picture too. The
  // result covers only what changed since the previous call.
  FrameChanges frame() {
    env.runUntilIdle();
    return renderer.update(Application::shared().windows());
  }

  // The kept picture against a whole render of the same screen.
  void expectSameAsWholeRender(const std::string& step) {
    auto whole = Renderer::renderApplication(kScale);
    // A failed ASSERT leaves only this helper. Callers that must not go on wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(whole);
    cairo_surface_t* s = whole->surface();
    // Cairo must finish pending drawing before the surface's memory is read directly.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    ASSERT_EQ(w, renderer.pixelWidth());
    ASSERT_EQ(h, renderer.pixelHeight());
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < h; ++y) {
      // Strides count bytes, so the row offset is added to a byte pointer before the cast to
      // 32-bit pixels.
      auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
      auto* b = reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(renderer.pixels()) +
                                                  y * renderer.stride());
      for (int x = 0; x < w; ++x) {
        if (a[x] != b[x]) {
          // Counts every differing pixel but keeps the place of the first in row order, for the
          // message.
          if (differing++ == 0) firstX = x, firstY = y;
        }
      }
    }
    EXPECT_EQ(differing, 0) << step << ": first at (" << firstX << ", " << firstY << ")";
  }

  base::test::TaskEnvironment env;
  IncrementalRenderer renderer{Screen::mainScreen().bounds().size, kScale};
  std::shared_ptr<ListController> list;
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<Window> window;
};

// Adds up the repainted pixels. Copies are left out, and as the rectangles are disjoint no pixel
// counts twice.
int area(const FrameChanges& changes) {
  int n = 0;
  for (auto& r : changes.rects) n += r.width * r.height;
  return n;
}

// Each step changes the screen as the application would; the kept picture
// must then equal a whole render, pixel for pixel, step after step.
TEST_F(IncrementalRendererTest, MatchesAWholeRenderAfterEachChange) {
  struct Step {
    const char* name;
    std::function<void(IncrementalRendererTest&)> change;
  };
  // The order matters, as each step starts from the screen the one before left: the badge must
  // have moved before the table scrolls under it, and a screen must be presented before its list
  // can scroll.
  const Step steps[] = {
      {"scroll down", [](auto& t) { t.list->table->setContentOffset({0, 37}); }},
      {"scroll by half points", [](auto& t) { t.list->table->setContentOffset({0, 120.5}); }},
      {"scroll back up", [](auto& t) { t.list->table->setContentOffset({0, 12}); }},
      {"hide the badge", [](auto& t) { t.list->badge->setHidden(true); }},
      {"show the badge again", [](auto& t) { t.list->badge->setHidden(false); }},
      {"fade the title", [](auto& t) { t.list->title->setAlpha(0.4); }},
      {"change a text", [](auto& t) { t.list->title->setText("消息 (2)"); }},
      {"reload with new texts",
       [](auto& t) {
         // The new prefix shows only once reloadData makes the table ask for its cells again.
         t.list->rows->prefix = "朋友";
         t.list->table->reloadData();
       }},
      {"move the badge", [](auto& t) { t.list->badge->setFrame(Rect(200, 300, 60, 24)); }},
      {"scroll under the moved badge", [](auto& t) { t.list->table->setContentOffset({0, 200}); }},
      {"bring the table over the badge", [](auto& t) { t.list->view()->bringSubviewToFront(t.list->table); }},
      {"push a screen, animation ended",
       [](auto& t) {
         auto next = std::make_shared<ListController>();
         next->rows->prefix = "第二";
         t.nav->pushViewController(next, true);
         // Goes 0.1 seconds past the transition's length, so the next frame sees its end and not a
         // state halfway.
         t.env.advance(NavigationController::kTransitionDuration + 0.1);
       }},
      {"pop it, animation ended",
       [](auto& t) {
         t.nav->popViewController(true);
         t.env.advance(NavigationController::kTransitionDuration + 0.1);
       }},
      {"present a screen",
       [](auto& t) {
         auto modal = std::make_shared<ListController>();
         modal->rows->prefix = "弹出";
         t.nav->presentViewController(modal, true);
         t.env.advance(ViewController::kPresentationDuration + 0.1);
       }},
      {"scroll the presented list",
       [](auto& t) {
         auto modal = std::dynamic_pointer_cast<ListController>(t.nav->presentedViewController());
         ASSERT_TRUE(modal);
         modal->table->setContentOffset({0, 300});
       }},
      {"dismiss it",
       [](auto& t) {
         t.nav->dismissViewController(true);
         t.env.advance(ViewController::kPresentationDuration + 0.1);
       }},
  };
  EXPECT_TRUE(frame().whole);
  ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRender("first frame"));
  for (const Step& step : steps) {
    step.change(*this);
    FrameChanges changes = frame();
    // Even a push or a presentation must go through the partial path; drawing everything anew
    // would match the pixels and hide a fault in it.
    EXPECT_FALSE(changes.whole) << step.name;
    expectSameAsWholeRender(step.name);
  }
}

// A scroll step moves the list's pixels and paints only what it uncovered
// and the rows that came in, never the rest of the screen.
TEST_F(IncrementalRendererTest, AScrollStepMovesPixelsAndPaintsTheUncoveredStrip) {
  // Takes the first, whole draw out of the way, so the next frame reports the scroll alone.
  frame();
  const int screen = renderer.pixelWidth() * renderer.pixelHeight();
  list->table->setContentOffset({0, 8});
  FrameChanges changes = frame();
  ASSERT_EQ(changes.copies.size(), 1u);
  // 8 points at scale 2 are 16 pixels, negative because the content moves up as the offset grows.
  EXPECT_EQ(changes.copies[0].dy, -16);
  EXPECT_EQ(changes.copies[0].dx, 0);
  // The screen is 640 by 1136 pixels, so the limit is about 121,000, while the uncovered strip is
  // 640 by 16, or 10,240. The rest leaves room for the badge and for rows.
  EXPECT_LT(area(changes), screen / 6) << "a scroll step repaints a strip, not the list";
  for (auto& r : changes.rects) {
    // Nothing above the list (title, status area) is sent again.
    EXPECT_GE(r.y, 2 * (20 + 44 + 44)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
  ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRender("after a scroll step"));

  // Nothing changed: nothing to send.
  EXPECT_TRUE(frame().empty());
  // A changed label repaints its place only.
  list->title->setText("新消息");
  changes = frame();
  ASSERT_FALSE(changes.rects.empty());
  // The title ends at pixel 216; the repaint may reach 8 pixels past it.
  for (auto& r : changes.rects) EXPECT_LE(r.y + r.height, 2 * (20 + 44 + 44) + 8);
  EXPECT_TRUE(changes.copies.empty());
  expectSameAsWholeRender("after a text change");
}

TEST_F(IncrementalRendererTest, InvalidateDrawsEverythingAgain) {
  frame();
  // An empty frame first shows that the picture had settled, so the whole draw below comes from
  // invalidate() alone.
  EXPECT_TRUE(frame().empty());
  renderer.invalidate();
  FrameChanges changes = frame();
  EXPECT_TRUE(changes.whole);
  expectSameAsWholeRender("after invalidate");
}

}  // namespace incremental_renderer_test
}  // namespace parlix::ui
