// The title-bar switch of the timelines in its three interfaces: which block
// runs for taps and choices from code, what the block sees, and what each
// interface looks like as loaded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/FeedChooseButton.h"
#include "Utils/Views/KRTitleNavBarView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace feed_choose_button_test {

using Layout = FeedChooseButton::Layout;

// What a loaded switch must report for one interface name.
struct Interface {
  std::string_view name;
  Layout layout;
  double width;
};
// The order matters: the test of the starting looks pairs these entries with its own table by
// index.
const Interface kInterfaces[] = {
    {FeedChooseButton::kInterfaceName, Layout::Pictures, FeedChooseButton::kPicturesWidth},
    {FeedChooseButton::kGroupInterfaceName, Layout::GroupSegments, FeedChooseButton::kSegmentsWidth},
    {FeedChooseButton::kActivityInterfaceName, Layout::ActivitySegments, FeedChooseButton::kSegmentsWidth},
};

// What a block saw when it ran: its side, tap or code, and the side chosen at that moment.
struct BlockRun {
  char side;
  bool byTap;
  bool sawFriendsSelected;
  // Equality lets whole run lists be compared in one expectation, and the stream operator makes a
  // mismatch readable in the failure message.
  friend bool operator==(const BlockRun&, const BlockRun&) = default;
  friend std::ostream& operator<<(std::ostream& out, const BlockRun& r) {
    return out << r.side << (r.byTap ? " tap" : " code") << (r.sawFriendsSelected ? " (left chosen)" : " (right chosen)");
  }
};

// The things an owner or a finger can do to a switch, so that a test case can be written as a
// list. `Install` hands over a fresh pair of blocks in the middle of a sequence.
enum class Step { TapLeft, TapRight, CodeLeft, CodeRight, Install };

class FeedChooseButtonTest : public test::UtilsViewTest {
 protected:
  std::shared_ptr<FeedChooseButton> load(std::string_view name) {
    auto view = std::dynamic_pointer_cast<FeedChooseButton>(utils::KRUIUtils::loadViewFromNibNamed(name));
    // The result is null if loading fails or yields another kind of view, so callers assert on it
    // before use.
    if (!view) return nullptr;
    view->setCenter({160, 44});
    root->addSubview(view);
    driver.settle();
    return view;
  }
  FeedChooseButton::ClickBlock recorder(char side, const std::shared_ptr<FeedChooseButton>& view) {
    // The switch stores this block, so a shared pointer here would make the switch own itself and
    // never go away.
    std::weak_ptr<FeedChooseButton> weak = view;
    return [this, side, weak](bool byTap) {
      auto v = weak.lock();
      runs.push_back({side, byTap, v && v->isFriendsSelected()});
    };
  }
  void install(const std::shared_ptr<FeedChooseButton>& view) {
    view->friendsFeedButtonClick(recorder('L', view), recorder('R', view));
  }
  // A failed assertion returns only from this helper; the calling test goes on with its next step,
  // already marked as failed.
  void act(const std::shared_ptr<FeedChooseButton>& view, Step step) {
    switch (step) {
      case Step::TapLeft: ASSERT_TRUE(driver.tap(view->friendsFeedButton())) << driver.lastMiss(); break;
      case Step::TapRight: ASSERT_TRUE(driver.tap(view->groupFeedButton())) << driver.lastMiss(); break;
      case Step::CodeLeft: view->setButtonSelectFriendsFeedButton(true); break;
      case Step::CodeRight: view->setButtonSelectFriendsFeedButton(false); break;
      case Step::Install: install(view); break;
    }
  }

  std::vector<BlockRun> runs;
};

TEST_F(FeedChooseButtonTest, ABlockRunsOnlyWhenItsSideBecomesChosenAndSeesTheOldSide) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<BlockRun> runs;
    bool leftChosenAfter;
  };
  // The last value is the side chosen while the block ran, which is the old one: a right block
  // sees the left still chosen (true), a left block sees it not chosen (false).
  const BlockRun rightTap{'R', true, true}, rightCode{'R', false, true};
  const BlockRun leftTap{'L', true, false}, leftCode{'L', false, false};
  // The mixed case has six steps but three runs: code chooses the right, the next two requests for
  // the right are silent, code chooses the left, the tap on the left is silent, and the final tap
  // runs the right block. In the reinstalling case `Install` puts the switch back to the left, so
  // `CodeLeft` does nothing and the following tap on the right counts as a change again.
  const Case cases[] = {
      {"choosing the left side from code at once", {Step::CodeLeft}, {}, true},
      {"a tap on the left side at once", {Step::TapLeft}, {}, true},
      {"choosing the right side from code at once", {Step::CodeRight}, {rightCode}, false},
      {"tap right twice, then left", {Step::TapRight, Step::TapRight, Step::TapLeft}, {rightTap, leftTap}, true},
      {"code and taps mixed",
       {Step::CodeRight, Step::TapRight, Step::CodeRight, Step::CodeLeft, Step::TapLeft, Step::TapRight},
       {rightCode, leftCode, rightTap},
       false},
      {"installing again chooses the left side silently",
       {Step::TapRight, Step::Install, Step::CodeLeft, Step::TapRight},
       {rightTap, rightTap},
       false},
  };
  for (const auto& interface : kInterfaces) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(interface.name) + ": " + c.what);
      auto view = load(interface.name);
      ASSERT_TRUE(view);
      install(view);
      // The list belongs to the fixture and is shared by all cases, so runs of the previous case
      // must go first.
      runs.clear();
      for (Step step : c.steps) act(view, step);
      EXPECT_EQ(runs, c.runs);
      EXPECT_EQ(view->isFriendsSelected(), c.leftChosenAfter);
      // Every switch is placed at the same centre, so the old one has to leave the screen before
      // the next is loaded and tapped.
      view->removeFromSuperview();
    }
  }
}

TEST_F(FeedChooseButtonTest, BlocksThatChooseReplaceOrDropTheSwitchWhileTheyRun) {
  for (const auto& interface : kInterfaces) {
    SCOPED_TRACE(std::string(interface.name));
    // A block that chooses its own side again (a notification it posts comes back) runs once.
    auto view = load(interface.name);
    ASSERT_TRUE(view);
    int rightRuns = 0;
    // A raw pointer avoids a cycle, since the switch itself stores the block that uses it.
    FeedChooseButton* raw = view.get();
    view->friendsFeedButtonClick([](bool) {},
                                 [&rightRuns, raw](bool) {
                                   ++rightRuns;
                                   // Both requests are ignored, for different reasons: the right
                                   // side is the one being entered, and the left side is still
                                   // recorded as the chosen one until the block returns.
                                   raw->setButtonSelectFriendsFeedButton(false);
                                   raw->setButtonSelectFriendsFeedButton(true);
                                 });
    ASSERT_TRUE(driver.tap(view->groupFeedButton()));
    EXPECT_EQ(rightRuns, 1);
    EXPECT_FALSE(view->isFriendsSelected()) << "the choice under way wins";

    // A block that installs new blocks: the new ones serve the next change.
    std::vector<std::string> seen;
    // Installing also puts the switch back to the left, which is why the first step below, a tap
    // on the right, is a change.
    view->friendsFeedButtonClick(
        [&seen, raw](bool) {
          seen.push_back("old left");
          // This replaces the very block that is running. The running one still finishes, and the
          // replacement is first used at the next change to the left, hence "old left" and then
          // "new left" in the expected order.
          raw->setFriendFeedButtonClickBlock([&seen](bool) { seen.push_back("new left"); });
        },
        [&seen](bool) { seen.push_back("right"); });
    for (Step step : {Step::TapRight, Step::TapLeft, Step::TapRight, Step::TapLeft}) act(view, step);
    EXPECT_EQ(seen, (std::vector<std::string>{"right", "old left", "right", "new left"}));

    // The owner lets go of the switch inside the block: the change still completes.
    std::weak_ptr<FeedChooseButton> weak = view;
    bool sawLeft = false;
    // The block captures the test's own pointer by reference, so it can release it. Leaving the
    // superview and resetting the pointer drop both the screen's hold and the test's hold on the
    // switch.
    view->friendsFeedButtonClick([](bool) {}, [&view, &sawLeft](bool) {
      sawLeft = view->isFriendsSelected();
      view->removeFromSuperview();
      view.reset();
    });
    // The button is fetched through a temporary lock, so the test holds the button but adds no
    // owner to the switch.
    auto right = weak.lock()->groupFeedButton();
    ASSERT_TRUE(driver.tap(right));
    EXPECT_TRUE(sawLeft);
    // The switch keeps itself alive just until the tap has been handled. Anything still owning it
    // afterwards, such as a handler with a strong pointer, would show up here.
    EXPECT_TRUE(weak.expired());
    // The owner may keep a button; its tap then reaches nothing.
    right->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  }
}

TEST_F(FeedChooseButtonTest, EachInterfaceStartsWithTheLeftSideLookAndTheSwitchPaintsNothing) {
  using F = FeedChooseButton;
  struct Look {
    std::string leftTitle, rightTitle;
    std::string_view leftPicture, rightPicture;
  };
  // One row for each entry of `kInterfaces`, in the same order. The picture layout expects empty
  // titles because its pictures carry the whole look.
  const Look looks[] = {
      {"", "", F::kFriendsSelectedPicture, F::kGroupNormalPicture},
      {std::string(F::kFeedTitle), std::string(F::kEssenceTitle), F::kLeftSelectedSegment, F::kRightNormalSegment},
      {std::string(F::kCreatedTitle), std::string(F::kJoinedTitle), F::kLeftSelectedSegment, F::kRightNormalSegment},
  };
  for (size_t i = 0; i < std::size(kInterfaces); ++i) {
    const auto& interface = kInterfaces[i];
    const auto& look = looks[i];
    SCOPED_TRACE(std::string(interface.name));
    auto view = load(interface.name);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->layout(), interface.layout);
    EXPECT_DOUBLE_EQ(view->bounds().width(), interface.width);
    auto l = view->friendsFeedButton();
    auto r = view->groupFeedButton();
    ASSERT_EQ(l->superview(), view);
    ASSERT_EQ(r->superview(), view);
    EXPECT_DOUBLE_EQ(l->frame().maxX(), r->frame().x()) << "two halves side by side";
    EXPECT_EQ(l->titleForState(ui::ControlState::Normal), look.leftTitle);
    EXPECT_EQ(r->titleForState(ui::ControlState::Normal), look.rightTitle);
    const bool pictures = interface.layout == Layout::Pictures;
    // Picture buttons show their picture as the image, while segments use the background image so
    // that the title can be drawn over it.
    auto picture = [&](const std::shared_ptr<ui::Button>& b) {
      return pictures ? b->imageForState(ui::ControlState::Normal) : b->backgroundImageForState(ui::ControlState::Normal);
    };
    EXPECT_EQ(picture(l), ui::Image::named(look.leftPicture));
    EXPECT_EQ(picture(r), ui::Image::named(look.rightPicture));
    // The dump marks pictures that could not be found, so a misspelt picture name fails here even
    // if both sides of the comparisons above came out equally empty.
    EXPECT_FALSE(driver.dump().find(std::string(uitest::UIDriver::kMissingPictureMark)) != std::string::npos)
        << driver.dump();

    // Blocks that paint nothing leave the look as it was.
    view->friendsFeedButtonClick([](bool) {}, [](bool) {});
    // The tap does choose the right side, yet both buttons must keep their starting pictures, the
    // left one still looking selected.
    ASSERT_TRUE(driver.tap(r));
    EXPECT_EQ(picture(l), ui::Image::named(look.leftPicture));
    EXPECT_EQ(picture(r), ui::Image::named(look.rightPicture));
    view->removeFromSuperview();
  }
}

// Each interface in a title bar as its owner shows it: as loaded (left
// chosen), and after a tap on the right with the owner painting in its blocks.
TEST_F(FeedChooseButtonTest, ScreenshotsOfTheThreeInterfacesInATitleBar) {
  using F = FeedChooseButton;
  for (const auto& interface : kInterfaces) {
    // Two title bars of 64 points, one above the other, fill the 128-point strip: the switch as
    // loaded on top, the switch after the tap below.
    auto strip = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 128));
    strip->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(strip);
    for (int row = 0; row < 2; ++row) {
      auto bar = KRTitleNavBarView::init({});
      bar->setFrame(ui::Rect(0, row * 64, 320, 64));
      strip->addSubview(bar);
      // Loaded directly, not with the fixture's helper, because that would add the switch to the
      // root view and not to the title bar.
      auto view = std::dynamic_pointer_cast<F>(utils::KRUIUtils::loadViewFromNibNamed(interface.name));
      ASSERT_TRUE(view);
      view->setCenter({160, 44});
      bar->addSubview(view);
      // The upper switch gets no blocks and no tap, so it keeps the look it was loaded with.
      if (row == 0) continue;
      std::weak_ptr<F> weak = view;
      // The painter is stored in the switch's own blocks, so it holds the switch weakly; the
      // layout flag is copied because the block runs after this statement.
      auto paint = [weak, pictures = interface.layout == Layout::Pictures](bool left) {
        auto v = weak.lock();
        if (!v) return;
        if (pictures) {
          // Both buttons are repainted on each change, because the side that loses the choice
          // needs its normal picture back. After the tap, `left` is false: the friends picture
          // turns normal and the group picture selected.
          v->friendsFeedButton()->setImage(
              ui::Image::named(left ? F::kFriendsSelectedPicture : F::kFriendsNormalPicture));
          v->groupFeedButton()->setImage(ui::Image::named(left ? F::kGroupNormalPicture : F::kGroupSelectedPicture));
          return;
        }
        // The same grey as the unselected title has when loaded; that constant is local to the
        // switch's source file, so the value is repeated here.
        const auto grey = ui::Color::rgb255(132, 132, 132);
        v->friendsFeedButton()->setBackgroundImage(
            ui::Image::named(left ? F::kLeftSelectedSegment : F::kLeftNormalSegment));
        v->groupFeedButton()->setBackgroundImage(
            ui::Image::named(left ? F::kRightNormalSegment : F::kRightSelectedSegment));
        v->friendsFeedButton()->setTitleColor(left ? ui::Color::whiteColor() : grey);
        v->groupFeedButton()->setTitleColor(left ? grey : ui::Color::whiteColor());
      };
      view->friendsFeedButtonClick([paint](bool) { paint(true); }, [paint](bool) { paint(false); });
      driver.settle();
      ASSERT_TRUE(driver.tap(view->groupFeedButton()));
      EXPECT_FALSE(view->isFriendsSelected());
    }
    driver.settle();
    uitest::keepScreenshot("feed-choose-" + std::string(interface.name),
                           [&](const std::string& path) { return ui::Renderer::writePNG(*strip, path); });
    // The next interface's strip takes the same place, so this one must be gone before its switch
    // is tapped.
    strip->removeFromSuperview();
  }
}

}  // namespace feed_choose_button_test
}  // namespace parlix
