// A small app end to end through the driver: a list in a navigation
// controller, a detail screen with a text field, an alert, and back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/Image.h"
#include "testing/ui/NavigationScreenTest.h"
#include "testing/ui/ScrollDriver.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::uitest {
namespace sample_screen_test {

using namespace parlix::ui;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Log = std::vector<std::string>;

// Writes its four appearance calls to a log shared with the test. Because both screens append to
// the same vector, one comparison checks the order across them as well as within each.
class AppearanceLogging : public ViewController {
 public:
  AppearanceLogging(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}
  void viewWillAppear(bool) override { log_->push_back(name_ + " willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + " didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + " willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + " didDisappear"); }

 protected:
  std::string name_;
  std::shared_ptr<Log> log_;
};

// Logs under the fixed name "detail" whoever is shown; the person's name goes into the title and
// the alert text.
class DetailController : public AppearanceLogging {
 public:
  DetailController(std::string person, std::shared_ptr<Log> log)
      : AppearanceLogging("detail", std::move(log)), person_(std::move(person)) {
    setTitle(person_);
  }
  // Null until viewDidLoad creates it, so a test may use it only once the screen's view has
  // loaded.
  std::shared_ptr<TextField> field;

  void viewDidLoad() override {
    view()->setBackgroundColor(Color::whiteColor());
    field = std::make_shared<TextField>(Rect(20, 100, 280, 31));
    field->setPlaceholder("Message");
    view()->addSubview(field);
    auto send = std::make_shared<Button>(Rect(20, 150, 280, 44), ButtonType::System);
    send->setTitle("Send");
    // The button sits in this controller's own view. A strong capture in its action would make the
    // two keep each other alive.
    std::weak_ptr<DetailController> weak = std::static_pointer_cast<DetailController>(self());
    send->addAction(
        [weak] {
          if (auto self = weak.lock()) self->sendTapped();
        },
        ControlEvent::TouchUpInside);
    view()->addSubview(send);
  }

 private:
  // Gives up the keyboard first, then builds the message from the text as it stands at the tap.
  // For Bob and "hi" the alert reads "To Bob: hi".
  void sendTapped() {
    field->resignFirstResponder();
    auto alert = AlertView::make("Sent", "To " + person_ + ": " + field->text(), "OK");
    std::weak_ptr<DetailController> weak = std::static_pointer_cast<DetailController>(self());
    // The button index is ignored because the alert has the one button, "OK". The weak capture
    // means an alert that outlives the screen does nothing.
    alert->showWithHandler([weak](AlertView&, int) {
      auto self = weak.lock();
      if (!self) return;
      if (auto nav = self->navigationController()) nav->popViewController(true);
    });
  }
  std::string person_;
};

// Acts as data source and delegate of its own table, with one row for each entry of `people` in
// the same order.
class ListController : public AppearanceLogging, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit ListController(std::shared_ptr<Log> log) : AppearanceLogging("list", std::move(log)) { setTitle("People"); }
  // Read whenever the table asks for counts or cells. After changing it, call reloadData on the
  // table so that rows and entries agree again.
  std::vector<std::string> people = {"Alice", "Bob", "Carol"};
  std::shared_ptr<TableView> table;
  std::shared_ptr<DetailController> detail;

  // Makes the table itself the controller's view, with no container around it. The "person" cell
  // class is registered here, before the data source that dequeues it is attached in viewDidLoad.
  void loadView() override {
    table = std::make_shared<TableView>(Screen::mainScreen().bounds());
    table->registerClass(
        [](const std::string& id) { return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id); },
        "person");
    setView(table);
  }
  void viewDidLoad() override {
    std::weak_ptr<ListController> weak = std::static_pointer_cast<ListController>(self());
    table->setDataSource(weak);
    table->setDelegate(weak);
  }

  int tableViewNumberOfRowsInSection(TableView&, int) override { return int(people.size()); }
  // A dequeued cell may have shown another person before, so the text and the accessory are set on
  // each call.
  TableViewCellPtr tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
    auto cell = tv.dequeueReusableCell("person", ip);
    cell->textLabel()->setText(people[size_t(ip.row)]);
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
  // Clears the selection before pushing, which is why the test finds no selected row afterwards.
  // Each tap builds a new detail screen, and `detail` keeps the latest one alive even after it is
  // popped.
  void tableViewDidSelectRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
    tv.deselectRowAtIndexPath(ip, true);
    detail = std::make_shared<DetailController>(people[size_t(ip.row)], log_);
    navigationController()->pushViewController(detail, true);
  }
};

class SampleScreenTest : public NavigationScreenTest {
 protected:
  // The log must exist before the list, whose constructor takes a copy of the pointer. The
  // appearance calls run inside showInNavigation, so a test starts with two entries already in the
  // log.
  void SetUp() override {
    log = std::make_shared<Log>();
    list = std::make_shared<ListController>(log);
    showInNavigation(list);
  }

  // Refers to the base fixture's driver, which is constructed before the members of this class.
  ScrollDriver scroller{driver};
  std::shared_ptr<Log> log;
  std::shared_ptr<ListController> list;
};

TEST_F(SampleScreenTest, TapARowTypeSendAndComeBack) {
  EXPECT_THAT(*log, ElementsAre("list willAppear", "list didAppear"));
  std::string screen = driver.dump();
  EXPECT_THAT(screen, HasSubstr("TableView"));
  for (const char* name : {"Alice", "Bob", "Carol"}) EXPECT_THAT(screen, HasSubstr(std::string("\"") + name + "\""));
  EXPECT_EQ(list->table->visibleCells().size(), 3u);

  // Drops the entries of the first showing so that the next comparison covers the push alone.
  log->clear();
  ASSERT_TRUE(scroller.tapRow(list->table, "Bob"));
  ASSERT_EQ(nav->topViewController(), list->detail);
  // The calls of the two screens interleave: both "will" calls come before both "did" calls, with
  // the leaving screen first in each pair.
  EXPECT_THAT(*log, ElementsAre("list willDisappear", "detail willAppear", "list didDisappear", "detail didAppear"));
  EXPECT_FALSE(list->table->indexPathForSelectedRow()) << "the list deselects as it pushes";
  screen = driver.dump();
  EXPECT_THAT(screen, HasSubstr("\"Message\""));
  EXPECT_THAT(screen, HasSubstr("\"Send\""));
  // Looks for Carol and not Bob, because "Bob" is also the title of the detail screen.
  EXPECT_THAT(screen, ::testing::Not(HasSubstr("\"Carol\"")));

  // The tap gives the field the focus that typeText needs.
  ASSERT_TRUE(driver.tap(list->detail->field));
  ASSERT_TRUE(driver.typeText("see you at 8"));
  ASSERT_TRUE(driver.tap("Send"));
  EXPECT_TRUE(driver.isShowing("To Bob: see you at 8"));

  log->clear();
  // Closing the alert runs its handler, which pops the detail screen. The log below mirrors that
  // of the push, with the detail screen now the one leaving.
  ASSERT_TRUE(driver.tapAlertButton("OK"));
  EXPECT_EQ(nav->topViewController(), list);
  EXPECT_THAT(*log, ElementsAre("detail willDisappear", "list willAppear", "detail didDisappear", "list didAppear"));
  EXPECT_FALSE(driver.isShowing("To Bob: see you at 8"));
  EXPECT_TRUE(driver.isShowing("Carol"));
}

TEST_F(SampleScreenTest, ScreenshotShowsTheListAndThenTheAlert) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("parlix-shot-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string listShot = (dir / "list.png").string();
  ASSERT_TRUE(driver.screenshot(listShot));
  // Hides the fixture's `list` from here on, so the controller is reached as this->list below.
  auto list = ui::Image::fromFile(listShot);
  ASSERT_TRUE(list);
  // The whole 320x568 screen at scale 2.
  EXPECT_EQ(list->size().width * list->scale(), 640);
  // Size times scale gives pixels: 568 points at scale 2 make 1136. The product is the same if the
  // file loads as 1136 points at scale 1.
  EXPECT_EQ(list->size().height * list->scale(), 1136);

  ASSERT_TRUE(scroller.tapRow(this->list->table, "Bob"));
  ASSERT_TRUE(driver.tap(this->list->detail->field));
  ASSERT_TRUE(driver.typeText("hi"));
  ASSERT_TRUE(driver.tap("Send"));
  std::string alertShot = (dir / "alert.png").string();
  ASSERT_TRUE(driver.screenshot(alertShot));
  auto alert = ui::Image::fromFile(alertShot);
  ASSERT_TRUE(alert);
  // The alert dims the screen: the same corner pixel is darker than on the list.
  auto before = list->pixelAt(4, 1100);
  // At scale 2 this pixel is the point (2, 550), near the bottom left corner and 18 points above
  // the screen's lower edge.
  auto after = alert->pixelAt(4, 1100);
  EXPECT_LT(after.red + after.green + after.blue, before.red + before.green + before.blue);
  // Copies the folder before it is removed below. Pictures of the same name from an earlier run
  // are replaced.
  if (const char* keep = std::getenv("PARLIX_KEEP_SCREENSHOTS")) {
    fs::copy(dir, keep, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  }
  fs::remove_all(dir);
}

TEST_F(SampleScreenTest, LongListsScrollToTheirRowsAndPullToRefresh) {
  list->people.clear();
  for (int i = 0; i < 60; ++i) list->people.push_back("Person " + std::to_string(i));
  // The table has already laid out three people and must ask for the new count and cells.
  list->table->reloadData();
  int refreshes = 0;
  // The callback only counts. It does not end the refresh, so the loading text stays up until the
  // test calls stopLoading.
  auto refresh = PullToRefreshView::attach(list->table, [&] { ++refreshes; });

  // Row 41 starts far off screen, so this also exercises the search from the top. Texts are
  // compared whole: "Person 4" would not match this row.
  ASSERT_TRUE(scroller.tapRow(list->table, "Person 41"));
  ASSERT_EQ(nav->topViewController(), list->detail);
  EXPECT_EQ(list->detail->title(), "Person 41");
  // The list is still scrolled down to Person 41 after the pop, which leaves it room to move up by
  // 300 points.
  nav->popViewController(false);
  driver.settle();

  // A person's drag moves the list by exactly the distance dragged.
  double before = list->table->contentOffset().y;
  ASSERT_TRUE(scroller.scrollBy(list->table, {0, -300}));
  EXPECT_EQ(list->table->contentOffset().y, before - 300);

  // Scrolls back to the top by itself before it pulls.
  ASSERT_TRUE(scroller.pullToRefresh(list->table));
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(driver.isShowing("加载中..."));
  refresh->stopLoading();
  driver.settle();
  // With the band closed, the list rests at its smallest offset again.
  EXPECT_EQ(list->table->contentOffset().y, list->table->minimumContentOffset().y);
}

// Screens lay their lists out under a translucent title bar, with the bar's
// height as the top inset. The refresh band sits just above the content, in
// that inset: at rest nothing of it may show through the bar.
TEST_F(SampleScreenTest, PullToRefreshBandStaysUnderTheTranslucentBarUntilPulled) {
  // In points; the screenshots have scale 2, so the bar covers 128 rows of pixels.
  constexpr double kBarHeight = 64;
  // Removes the controller's own bar so that the view added below is the one under test.
  nav->setNavigationBarHidden(true, false);
  driver.settle();
  auto bar = std::make_shared<View>(Rect(0, 0, 320, kBarHeight));
  // With an alpha of 0.9, a tenth of whatever lies beneath still comes through, enough to change a
  // pixel if the band were visible there.
  bar->setBackgroundColor(Color::white(1, 0.9));
  nav->view()->addSubview(bar);
  list->table->setContentInset({kBarHeight, 0, 0, 0});
  // An offset of -64 puts the start of the content 64 points down, right at the lower edge of the
  // bar.
  list->table->setContentOffset({0, -kBarHeight});
  auto refresh = PullToRefreshView::attach(list->table, [] {});
  driver.settle();

  // Every pixel of the bar is the same: no band colour and no text.
  auto barIsPlain = [&](const std::string& name) {
    ImagePtr shot;
    // The image has to be loaded inside the callback, because keepScreenshot deletes the file
    // before it returns.
    keepScreenshot(name, [&](const std::string& path) {
      shot = driver.screenshot(path) ? Image::fromFile(path) : nullptr;
      return shot != nullptr;
    });
    if (!shot) return false;
    Color plain = shot->pixelAt(0, 0);
    // Steps of 2 pixels take one sample per point, 64 rows of 320. The comparison is exact, so a
    // single differing sample is enough to fail.
    for (int y = 0; y < int(kBarHeight * 2); y += 2) {
      for (int x = 0; x < 640; x += 2) {
        Color c = shot->pixelAt(x, y);
        if (c.red != plain.red || c.green != plain.green || c.blue != plain.blue) return false;
      }
    }
    return true;
  };
  EXPECT_FALSE(driver.isShowing("下拉可以刷新"));
  EXPECT_TRUE(barIsPlain("pull_to_refresh_at_rest"));

  // A finger pulling the list down brings the band out below the bar.
  Point from = UIDriver::screenCenterOf(*list->table);
  auto touch = driver.touchDown(from);
  // Five moves of 10 points pull the list 50 points in all. The finger stays down while the label
  // is checked and the picture taken.
  for (int step = 1; step <= 5; ++step) driver.touchMove(touch, {from.x, from.y + 10 * step});
  EXPECT_TRUE(driver.isShowing("下拉可以刷新"));
  // The helper's ASSERT returns from the helper alone; this wrapper makes a failure there end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(keepScreenshot(driver, "pull_to_refresh_pulling"));
  driver.touchUp(touch, {from.x, from.y + 50});
  driver.settle();
  // The 50-point pull must be too short to start a refresh: on release the list goes straight back
  // to rest and the label disappears.
  EXPECT_EQ(list->table->contentOffset().y, -kBarHeight);
  EXPECT_FALSE(driver.isShowing("下拉可以刷新"));

  // Loading keeps the band open below the bar; once closed it is gone again.
  ASSERT_TRUE(scroller.pullToRefresh(list->table));
  EXPECT_TRUE(driver.isShowing("加载中..."));
  refresh->stopLoading();
  driver.settle();
  EXPECT_TRUE(barIsPlain("pull_to_refresh_closed"));
}

}  // namespace
}  // namespace parlix::uitest
