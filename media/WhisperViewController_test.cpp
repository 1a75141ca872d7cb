// The whisper viewer held on a received picture whisper: the countdown and
// its text, the burst and the timeout, reopening, a run-out whisper refused
// for good, the refusal without a message, the GIF loading HUD, and the
// quarter turn of wide pictures.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/GroupContainer.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "media/Explode.h"
#include "media/WhisperViewController.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace whisper_view_controller_test {

using Json = nlohmann::json;

// The expected text is the floor of the time plus one, so 2.05 gives 3 and 0.001 still gives 1:
// the button does not reach 0 while time remains.
TEST(WhisperViewControllerTextTest, CountShowsTheWholePartOfOneMoreInSinglePrecision) {
  struct Case {
    double left;
    const char* text;
  } cases[] = {{2.05, "3"}, {0.3, "1"}, {4.95, "5"}, {0.001, "1"}, {9.99, "10"},
               // Single precision rounds this up to 2 before adding one.
               {1.99999999, "3"}};
  for (const auto& c : cases) EXPECT_EQ(WhisperViewController::countText(c.left), c.text) << c.left;
}

TEST(WhisperViewControllerTextTest, WidePicturesTurnAQuarterAndMirroredOnesStayMirrored) {
  auto wide = ui::Image::withColor(ui::Color::rgba(0.1, 0.5, 0.9), {400, 300});
  // Up, Down, Left, Right and their mirrored forms.
  const int turned[] = {3, 2, 1, 0, 7, 6, 5, 4};
  // Orientations that make the picture tall are skipped, so the table is checked where the size
  // stays wide, such as Up, 0 to 3, and UpMirrored, 4 to 7.
  for (int o = 0; o < 8; ++o) {
    auto image = wide->withOrientation(static_cast<ui::ImageOrientation>(o));
    if (image->size().width <= image->size().height) continue;  // Left/Right make it tall
    auto result = WhisperViewController::quarterTurned(image);
    EXPECT_EQ(static_cast<int>(result->orientation()), turned[o]) << o;
  }
  auto mirrored = wide->withOrientation(ui::ImageOrientation::UpMirrored);
  EXPECT_EQ(WhisperViewController::quarterTurned(mirrored)->orientation(), ui::ImageOrientation::RightMirrored);
  auto tall = ui::Image::withColor(ui::Color::rgba(0.1, 0.5, 0.9), {300, 400});
  // Comparing shared pointers proves that the very same image comes back, not an equal copy.
  EXPECT_EQ(WhisperViewController::quarterTurned(tall), tall);
  auto square = ui::Image::withColor(ui::Color::rgba(0.1, 0.5, 0.9), {300, 300});
  EXPECT_EQ(WhisperViewController::quarterTurned(square), square);
  // Both frames are wide, so this passes only because frames are looked for before the size is.
  auto animated = ui::Image::animated({wide, wide}, 0.2);
  EXPECT_EQ(WhisperViewController::quarterTurned(animated), animated);
}

// Holds a viewer over a real key window with a logged-in manager, under mock time from env_. Tests
// build a message with whisper(), open it with hold() and then advance the clock.
class WhisperViewControllerTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    uitest::UIDriver::resetUIState();
    window = ui::Window::make();
    window->makeKeyAndVisible();
    // Every particle lands 0.55 s after the burst starts.
    Explode::setRandomSourceForTesting([] { return 0.5; });
  }
  void TearDown() override {
    // The random source is a static hook on Explode, so leaving it set would carry over into later
    // tests.
    Explode::setRandomSourceForTesting(nullptr);
    window.reset();
    LoggedInMsgManagerTest::TearDown();
  }

  // A received picture whisper whose picture is downloaded.
  std::shared_ptr<KRMsgItemInfo> whisper(uint64_t id, std::optional<int> timeLeft, const base::Data& picture) {
    Json desc = {{"image_size", picture.size()}, {"shield_members", ""}};
    // Left out of the description when there is no value, which lets a test reach the default
    // time.
    if (timeLeft) desc["time_left"] = *timeLeft;
    auto msg = std::make_shared<KRMsgItemInfo>();
    msg->msgId = id;
    msg->msgType = KRMsgType::kCustomBody;
    msg->setMsgBody(KRMsgManager::composeWhisperInfobody("media-" + std::to_string(id), desc));
    // The body has to be set before this, since the URL is read from it. Writing the file where
    // the manager looks for it lets the viewer find the picture without a download.
    const std::string path = manager_->downloadFilePathFor(*msg->urlOfWhisperMsg());
    EXPECT_TRUE(base::file::writeAtomically(path, picture));
    return msg;
  }
  // Taller than wide, so quarterTurned hands it back as it is.
  static base::Data photo() {
    return ui::Image::withColor(ui::Color::rgba(0.95, 0.6, 0.2), {240, 360})->jpegData(0.9);
  }

  // Keeps the viewer together with the message ids its two callbacks reported, in order of
  // arrival.
  struct Hold {
    std::shared_ptr<WhisperViewController> viewer;
    std::vector<std::string> begun, timedOut;
  };
  // The chat's hold: a viewer over the window while the finger is down.
  std::shared_ptr<Hold> hold(const std::shared_ptr<KRMsgItemInfo>& msg) {
    auto h = std::make_shared<Hold>();
    h->viewer = std::make_shared<WhisperViewController>();
    h->viewer->whisperMsg = msg;
    // Captures a plain pointer, because a shared one would make a cycle from the hold through the
    // viewer and its callback back to the hold. The hold therefore has to live as long as
    // callbacks can fire.
    h->viewer->beginCallback = [h = h.get()](const std::string& id) { h->begun.push_back(id); };
    h->viewer->timeoutCallback = [h = h.get()](const std::string& id) { h->timedOut.push_back(id); };
    // Comes after the message and callbacks are set, since it loads the view and can start the
    // count at once.
    h->viewer->showInWindow(window);
    env_.runUntilIdle();
    return h;
  }
  // A hidden button counts as showing nothing, whatever title it still holds.
  std::string shown(const Hold& h) const {
    return h.viewer->timeButton()->isHidden() ? "" : h.viewer->timeButton()->titleForState(ui::ControlState::Normal);
  }

  std::shared_ptr<ui::Window> window;
  uitest::UIDriver driver{env_};
};

TEST_F(WhisperViewControllerTest, CountsDownThenBurstsAndTellsTheOwnerOnce) {
  int hideStatusBar = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      std::string(GroupContainer::kWhisperHideStatusBarNotification), nullptr, [&](const base::Notification& n) {
        if (std::any_cast<bool>(n.object)) ++hideStatusBar;
      });
  auto msg = whisper(71, 5, photo());
  auto h = hold(msg);
  // The observer writes to a local by reference, so it is removed once the opening it watches is
  // over.
  base::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(hideStatusBar, 1);
  EXPECT_EQ(h->begun, std::vector<std::string>{"71"});
  EXPECT_EQ(h->viewer->previewImageView()->image(), h->viewer->previewImage());
  std::vector<std::string> seen{shown(*h)};
  uitest::keepScreenshot(driver, "whisper_viewer_counting");
  // 49 steps of 0.1 s reach 4.9 s, just short of the 5 s deadline. Only changes of text are kept,
  // so the list shows each number once and in order.
  for (int tick = 0; tick < 49; ++tick) {
    env_.advance(0.1);
    if (seen.back() != shown(*h)) seen.push_back(shown(*h));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  EXPECT_TRUE(h->timedOut.empty());
  // The clock is now at 5.15 s: the deadline has passed and the burst has begun, but its last
  // particle has not landed.
  env_.advance(0.25);
  EXPECT_FALSE(h->viewer->isCounting());
  EXPECT_TRUE(h->viewer->timeButton()->isHidden());
  EXPECT_GT(h->viewer->previewImageView()->subviews().size(), 100u) << "bursting";
  EXPECT_TRUE(h->timedOut.empty()) << "only after the last particle";
  // At 5.75 s the burst that began just after 5 s is over, as its particles need 0.55 s.
  env_.advance(0.6);
  EXPECT_EQ(h->timedOut, std::vector<std::string>{"71"});
  EXPECT_EQ(h->viewer->previewImageView()->superview(), nullptr);
  // Extra time that would expose a second callback from a timer left running.
  env_.advance(2);
  EXPECT_EQ(h->timedOut.size(), 1u);
  EXPECT_EQ(h->begun.size(), 1u);
}

TEST_F(WhisperViewControllerTest, ReopeningContinuesAndARunOutWhisperIsRefusedForGood) {
  auto msg = whisper(72, 5, photo());
  auto first = hold(msg);
  env_.advance(2);
  first->viewer->hideFromWindow();
  EXPECT_FALSE(first->viewer->isCounting());
  env_.advance(1);  // released for a second: the deadline runs on

  auto second = hold(msg);
  // Two seconds watched and one released leave 2 of the 5.
  EXPECT_EQ(shown(*second), "2");
  // About 0.1 s is left here, which still reads as 1.
  env_.advance(1.9);
  EXPECT_EQ(shown(*second), "1");
  // 5.1 s have passed since the first opening, although this viewer has been up for only 2.1 s.
  env_.advance(0.2);
  EXPECT_FALSE(second->viewer->isCounting()) << "bursts at the first deadline";
  // The finger lifts during the burst: the owner hears no timeout.
  second->viewer->hideFromWindow();
  env_.advance(2);
  EXPECT_TRUE(second->timedOut.empty());
  EXPECT_TRUE(first->timedOut.empty());

  // Holding it again shows the refusal, never a fresh countdown.
  auto third = hold(msg);
  EXPECT_FALSE(third->viewer->isVisible());
  EXPECT_FALSE(third->viewer->isCounting());
  EXPECT_TRUE(third->begun.empty());
  EXPECT_EQ(third->viewer->previewImageView()->image(), ui::Image::named(WhisperViewController::kNotViewPicture));
  // Longer than both this whisper's 5 s and the ten seconds used when none are given, so a fresh
  // count of either length would have ended.
  env_.advance(12);
  EXPECT_TRUE(third->timedOut.empty());
}

TEST_F(WhisperViewControllerTest, WithoutAMessageTheRefusalNeverCounts) {
  auto h = hold(nullptr);
  EXPECT_FALSE(h->viewer->isVisible());
  EXPECT_FALSE(h->viewer->isCounting());
  EXPECT_TRUE(h->viewer->timeButton()->isHidden());
  EXPECT_TRUE(h->begun.empty());
  auto image = h->viewer->previewImageView()->image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image, ui::Image::named(WhisperViewController::kNotViewPicture));
  // The refusal picture is centred at its own size, unlike a whisper, which is scaled to fit.
  EXPECT_EQ(h->viewer->previewImageView()->contentMode(), ui::ContentMode::Center);
  uitest::keepScreenshot(driver, "whisper_viewer_refused");
  env_.advance(15);
  EXPECT_TRUE(h->timedOut.empty());
}

TEST_F(WhisperViewControllerTest, AWhisperWithoutTimeLeftCountsTenSeconds) {
  auto h = hold(whisper(73, std::nullopt, photo()));
  EXPECT_EQ(shown(*h), "10");
  // The last tick came at about 9.9 s, so the text is still 1; the next 0.2 s cross the ten-second
  // deadline.
  env_.advance(9.95);
  EXPECT_EQ(shown(*h), "1");
  env_.advance(0.2);
  EXPECT_FALSE(h->viewer->isCounting());
}

TEST_F(WhisperViewControllerTest, AnAnimatedWhisperShowsTheLoadingHudUntilItAppears) {
  std::vector<std::shared_ptr<ui::Image>> frames;
  for (double g : {0.2, 0.5, 0.8}) frames.push_back(ui::Image::withColor(ui::Color::rgba(g, 0.3, 0.6), {120, 80}));
  auto gif = ui::Image::gifData(frames, {0.1, 0.1, 0.1});
  auto viewer = std::make_shared<WhisperViewController>();
  viewer->whisperMsg = whisper(74, 3, gif);
  // Asking for the view loads it without making it appear, which holds the viewer in the state
  // between loading and appearing where the HUD can be seen.
  viewer->view();
  ASSERT_TRUE(viewer->hud());
  EXPECT_EQ(viewer->hud()->labelText(), WhisperViewController::kLoadingText);
  EXPECT_EQ(viewer->hud()->superview(), viewer->view());
  EXPECT_FALSE(viewer->isCounting()) << "not before it appears";
  // Appearing hides the HUD, which takes itself out of the view when hidden, and starts the count.
  viewer->showInWindow(window);
  env_.runUntilIdle();
  EXPECT_EQ(viewer->hud()->superview(), nullptr);
  ASSERT_TRUE(viewer->previewImage());
  // The 120 by 80 frames are wide, so a still picture of this size would have been turned.
  EXPECT_EQ(viewer->previewImage()->images().size(), 3u) << "animated, not turned";
  EXPECT_TRUE(viewer->isCounting());
}

}  // namespace whisper_view_controller_test
}  // namespace parlix
