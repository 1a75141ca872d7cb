// The crawl on a small application of its own: each kind of dead end it
// must find is one button of the home screen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/crawl/Crawler.h"
#include "testing/ui/NavigationScreenTest.h"

namespace parlix::crawl {
namespace crawler_test {

using namespace parlix::ui;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Builds a small application whose home screen has one button per case, lets the crawler tap
// through it, and checks the resulting report. Every screen is the same view controller, told
// apart only by the kind and background it is given. The fixture rebuilds the home screen through
// a callback handed to the crawler, so the crawl can start over from a known state. One test taps
// one level deep and compares the whole report. The other goes two levels deep and checks what
// lies behind the first screens. Both write below one temporary directory that is removed after
// each test.
class Page : public ViewController {
 public:
  Page(std::string kind, Color background) : kind_(std::move(kind)), background_(background) { setTitle(kind_); }
  // One C++ class stands in for many screens: the name returned here is what the report's index
  // and picture files are keyed by, so each kind must be distinct.
  std::string className() const override { return kind_; }
  void viewDidLoad() override {
    view()->setBackgroundColor(background_);
    // A black page gets no label, because any text would break the single flat colour that the
    // blackout finding reports as 100%.
    if (background_ == Color::black()) return;
    auto text = std::make_shared<Label>(Rect(20, 80, 280, 21));
    text->setText("A page of " + kind_);
    view()->addSubview(text);
  }
  // The button is 40 high, so callers space y by 50 to leave a gap of 10. The label ends at 80 +
  // 21 = 101, above the first button at 120.
  std::shared_ptr<Button> addButton(const std::string& title, double y, std::function<void()> action) {
    auto button = std::make_shared<Button>(Rect(20, y, 200, 40), ButtonType::System);
    button->setTitle(title);
    button->addAction(std::move(action), ControlEvent::TouchUpInside);
    view()->addSubview(button);
    return button;
  }

 private:
  std::string kind_;
  Color background_;
};

class CrawlerTest : public uitest::NavigationScreenTest {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's files. Tests
    // within one process share the path, so they rely on the removal in TearDown.
    output = std::filesystem::temp_directory_path() / ("parlix-crawler-test-" + std::to_string(::getpid()));
  }
  void TearDown() override { std::filesystem::remove_all(output); }

  // The home screen: a fresh one each time.
  bool openHome() {
    // An alert or window left from the previous visit would otherwise stay in front of the new
    // home screen.
    ui::AlertView::removeAllSilently();
    if (window) window->setHidden(true);
    auto home = std::make_shared<Page>("HomeScreen", Color::whiteColor());
    showInNavigation(home);
    // The actions hold the page weakly: the page's view holds the buttons, so a strong pointer in
    // an action would keep the page alive through its own view.
    std::weak_ptr<Page> weak = home;
    // Wraps a page factory into a button action. The factory runs at the tap, not while home is
    // built, so every tap pushes a new page.
    auto push = [weak](std::function<std::shared_ptr<Page>()> make) {
      return [weak, make] {
        if (auto self = weak.lock()) self->navigationController()->pushViewController(make(), false);
      };
    };
    home->addButton("Details", 120, push([] {
      auto details = std::make_shared<Page>("DetailsScreen", Color::whiteColor());
      details->view();
      auto broken = std::make_shared<ImageView>(Rect(20, 120, 40, 40));
      // This name must match no bundled picture; the expected finding ends with it.
      broken->setImage(Image::named("crawler-test-absent"));
      details->view()->addSubview(broken);
      // Reached only two taps from home.
      std::weak_ptr<Page> weakDetails = details;
      details->addButton("Deeper", 180, [weakDetails] {
        auto self = weakDetails.lock();
        if (!self) return;
        auto trap = std::make_shared<Page>("DeepTrapScreen", Color::whiteColor());
        trap->navigationItem().setHidesBackButton(true);
        self->navigationController()->pushViewController(trap, false);
      });
      return details;
    }));
    home->addButton("Trap", 170, push([] {
      auto trap = std::make_shared<Page>("TrapScreen", Color::whiteColor());
      trap->navigationItem().setHidesBackButton(true);
      return trap;
    }));
    // Presented rather than pushed, this page yields two findings: the flat colour and the lack of
    // a way out.
    home->addButton("Blackout", 220, [weak] {
      if (auto self = weak.lock()) self->presentViewController(std::make_shared<Page>("BlackoutScreen", Color::black()), false);
    });
    home->addButton("Ask", 270, [] { AlertView::make("Sure?", "", "Cancel", {"Yes"})->show(); });
    // Only the title changes here, while the class name stays HomeScreen. The tap therefore adds
    // neither a finding nor an index entry.
    home->addButton("Count", 320, [weak] {
      if (auto self = weak.lock()) self->setTitle("Counted");
    });
    home->addButton("Share", 370, [] {});
    // A full-screen picture: no way back but a tap on it.
    home->addButton("Picture", 420, push([] {
      auto picture = std::make_shared<Page>("PictureScreen", Color::whiteColor());
      picture->navigationItem().setHidesBackButton(true);
      // Covering the full bounds and added after the label, this untitled button takes a tap
      // anywhere on the page.
      auto whole = std::make_shared<Button>(picture->view()->bounds(), ButtonType::Custom);
      std::weak_ptr<Page> weakPicture = picture;
      whole->addAction([weakPicture] {
        if (auto p = weakPicture.lock()) p->navigationController()->popViewController(false);
      }, ControlEvent::TouchUpInside);
      picture->view()->addSubview(whole);
      return picture;
    }));
    driver.settle();
    return true;
  }

  Report crawl(int depth = 1) {
    // The exception gives the screen, the button title and the reason; the report joins the last
    // two as "Share: leaves the application".
    Crawler crawler(driver, [this] { driver.settle(); }, {{"HomeScreen", "Share", "leaves the application"}},
                    output.string());
    return crawler.crawl({"Home", [this] { return openHome(); }, nullptr, depth});
  }

  std::filesystem::path output;
};

TEST_F(CrawlerTest, FindsEveryDeadEndAndMapsEveryScreenReached) {
  const Report report = crawl();
  // The list must match in full, in any order, so a false finding for Ask, Count or Picture fails
  // too. Where only a substring is given, further text may follow.
  EXPECT_THAT(report.deadEnds,
              UnorderedElementsAre(
                  "Home › Details: picture missing from the bundle: crawler-test-absent",
                  HasSubstr("Home › Trap: reached TrapScreen; no back, close or cancel on it"),
                  "Home › Blackout: the window is one flat colour (100%)",
                  HasSubstr("Home › Blackout: reached BlackoutScreen; no back, close or cancel on it and it shows "
                            "BlackoutScreen, not HomeScreen")));
  // Home has seven buttons and Share is left out, hence 6.
  EXPECT_EQ(report.taps, 6) << "every button but the excepted one";
  EXPECT_THAT(report.excepted, UnorderedElementsAre("Share: leaves the application"));
  EXPECT_GE(report.leaveTaps, 2) << "back from the details, cancel on the alert";

  const std::map<std::string, std::string> index{{"HomeScreen", "Home"},
                                                 {"DetailsScreen", "Home › Details"},
                                                 {"TrapScreen", "Home › Trap"},
                                                 {"BlackoutScreen", "Home › Blackout"},
                                                 {"AlertView「Sure?」", "Home › Ask"},
                                                 {"PictureScreen", "Home › Picture"}};
  EXPECT_EQ(report.index, index);
  std::ifstream file(output / "Home" / "index.tsv");
  std::stringstream written;
  written << file.rdbuf();
  // The tab and the line end pin the whole tail of the row, so a longer path such as one through
  // Deeper would not match.
  EXPECT_THAT(written.str(), HasSubstr("DetailsScreen\tHome › Details\n"));
  for (const auto& [screen, path] : index)
    EXPECT_TRUE(std::filesystem::exists(output / "Home" / (screen + ".png"))) << screen;
}

TEST_F(CrawlerTest, TwoTapsDeepFindsTheDeadEndsBehindTheScreensAFirstTapReaches) {
  const Report report = crawl(2);
  // Only the deep finding is looked for here; others may stand beside it.
  EXPECT_THAT(report.deadEnds,
              ::testing::Contains(HasSubstr("Home › Details › Deeper: reached DeepTrapScreen; no back, close or "
                                            "cancel on it")));
  // A screen missing from the index makes at() throw, which fails the test.
  EXPECT_EQ(report.index.at("DeepTrapScreen"), "Home › Details › Deeper");
  // Each screen left again behind a first tap is crawled once, its own back
  // left alone: the details' button and the full-screen picture.
  EXPECT_EQ(report.taps, 6 + 2);
}

}  // namespace crawler_test
}  // namespace parlix::crawl
