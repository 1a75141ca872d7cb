// The device view's picture: what the renderer draws plus the status bar,
// through its own PNG encoder.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "platform/base/FileUtil.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "platform/view/FramePicture.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::view {
namespace frame_picture_test {

using namespace parlix::ui;

class FramePictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make();
    window->setBackgroundColor(Color::whiteColor());
    auto red = std::make_shared<View>(Rect(100, 300, 50, 40));
    red->setBackgroundColor(Color::redColor());
    auto half = std::make_shared<View>(Rect(0, 400, 320, 40));
    half->setBackgroundColor(Color::rgba(0, 0, 1, 0.5));
    window->addSubview(red);
    window->addSubview(half);
    window->makeKeyAndVisible();
    driver.settle();
  }

  static ImagePtr decoded(const FramePicture& picture) {
    std::string png = picture.png();
    return Image::fromData(base::Data(png.begin(), png.end()));
  }

  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<Window> window;
};

bool near(const Color& a, const Color& b) {
  return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 && std::abs(a.blue - b.blue) < 0.02 && a.alpha > 0.99;
}

TEST_F(FramePictureTest, ThePNGShowsWhatTheRendererDrawsBelowTheStatusBar) {
  auto picture = FramePicture::render(2);
  auto image = decoded(*picture);
  ASSERT_TRUE(image);
  auto reference = Renderer::renderApplication(2);
  ASSERT_EQ(picture->pixelWidth(), 640);
  ASSERT_EQ(picture->pixelHeight(), 1136);
  // Colours survive the encoding, blended ones included (no alpha in the file).
  for (auto [x, y] : {std::pair{210, 620}, {10, 820}, {600, 1100}, {5, 60}}) {
    EXPECT_TRUE(near(image->pixelAt(x, y), reference->pixelAt(x, y))) << x << "," << y;
  }
  EXPECT_TRUE(near(image->pixelAt(210, 620), Color::redColor()));
}

TEST_F(FramePictureTest, TheStatusBarIsDrawnUnlessHidden) {
  // Somewhere in the top 20 points the clock's dark digits show on white.
  auto darkInBar = [](const Image& image) {
    for (int y = 0; y < 40; ++y) {
      for (int x = 280; x < 360; ++x) {
        if (image.pixelAt(x, y).red < 0.3) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(darkInBar(*decoded(*FramePicture::render(2))));
  Application::shared().setStatusBarHidden(true);
  EXPECT_FALSE(darkInBar(*decoded(*FramePicture::render(2))));
}

// A window above the status bar's level covers the status bar where it lies
// (the battery text at the right does not show through), and the status bar
// stays drawn beside it; a window at the normal level does not.
TEST_F(FramePictureTest, AWindowAboveTheStatusBarCoversItWhereItLies) {
  // Dark ink of the status bar's text within the pixel box.
  auto inkIn = [](const Image& image, int x0, int x1) {
    for (int y = 0; y < 40; ++y)
      for (int x = x0; x < x1; ++x)
        if (image.pixelAt(x, y).red < 0.3) return true;
    return false;
  };
  const int batteryLeft = 2 * 200, right = 640;  // "100%" ends at the right edge
  ASSERT_TRUE(inkIn(*decoded(*FramePicture::render(2)), batteryLeft, right));

  auto strip = Window::make(Rect(190, 0, 130, 20));
  strip->setBackgroundColor(Color::rgba(0.9, 0.9, 1, 1));
  strip->setWindowLevel(kWindowLevelNormal + 1);
  strip->setHidden(false);
  auto picture = FramePicture::render(2);
  EXPECT_TRUE(inkIn(*decoded(*picture), batteryLeft, right)) << "a window of the normal level stays under it";

  strip->setWindowLevel(kWindowLevelStatusBar + 1);
  picture = FramePicture::render(2);
  auto image = decoded(*picture);
  EXPECT_FALSE(inkIn(*image, 2 * 190, right)) << "the battery text shows through";
  EXPECT_TRUE(near(image->pixelAt(2 * 300, 10), Color::rgba(0.9, 0.9, 1, 1)));
  EXPECT_TRUE(inkIn(*image, 280, 360)) << "the clock beside it still shows";
  uitest::keepScreenshot("device-view-window-over-status-bar", [&](const std::string& path) {
    std::string png = picture->png();
    return base::file::writeAtomically(path, std::string_view(png));
  });
  strip->setHidden(true);
}

TEST_F(FramePictureTest, TheKeyboardIsDrawnAtItsFrameWhileATextInputHoldsIt) {
  auto field = std::make_shared<TextField>(Rect(20, 100, 280, 30));
  window->addSubview(field);
  auto keyboardPicture = Image::named(kKeyboardPicture);
  ASSERT_TRUE(keyboardPicture);
  ASSERT_FALSE(keyboardPicture->isBundlePlaceholder()) << "the picture generator draws it";
  // The keyboard's grey tray at its top left corner (the window is white there).
  const std::pair<int, int> tray{4, int(2 * Keyboard::shownFrame().y()) + 4};
  auto shows = [&](const Image& frame, std::pair<int, int> at) {
    return near(frame.pixelAt(at.first, at.second),
                keyboardPicture->pixelAt(at.first, at.second - int(2 * Keyboard::shownFrame().y())));
  };

  auto before = decoded(*FramePicture::render(2));
  EXPECT_FALSE(shows(*before, tray));
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(Keyboard::isVisible());
  auto picture = FramePicture::render(2);
  auto up = decoded(*picture);
  EXPECT_TRUE(shows(*up, tray));
  EXPECT_TRUE(near(up->pixelAt(210, 620), Color::redColor())) << "above the keyboard the windows show";
  uitest::keepScreenshot("device-view-keyboard", [&](const std::string& path) {
    std::string png = picture->png();
    return base::file::writeAtomically(path, std::string_view(png));
  });

  field->resignFirstResponder();
  EXPECT_FALSE(shows(*decoded(*FramePicture::render(2)), tray));
}

// The return key reads what it does for the input typing goes to: a chat's
// input sends, a search field searches, a plain text view breaks the line.
TEST_F(FramePictureTest, TheReturnKeyIsTitledForTheInputTypingGoesTo) {
  auto field = std::make_shared<TextField>(Rect(20, 100, 280, 30));
  auto textView = std::make_shared<TextView>(Rect(20, 140, 280, 60));
  window->addSubview(field);
  window->addSubview(textView);
  // The return key's place in the keyboard picture, in pixels at scale 2.
  const Rect returnKey(2 * 258, 2 * 168, 2 * 58, 2 * 39);
  const int keyboardTop = int(2 * Keyboard::shownFrame().y());
  auto differing = [&](const Image& frame, const Image& picture) {
    int n = 0;
    for (int y = int(returnKey.y()); y < int(returnKey.maxY()); y += 2)
      for (int x = int(returnKey.x()); x < int(returnKey.maxX()); x += 2)
        n += !near(frame.pixelAt(x, y + keyboardTop), picture.pixelAt(x, y));
    return n;
  };
  auto plain = Image::named(kKeyboardPicture);
  ASSERT_TRUE(plain);
  struct Case {
    ReturnKeyType type;
    bool inTextView;
    std::string_view picture;
  } cases[] = {
      {ReturnKeyType::Default, true, "device_keyboard"},
      {ReturnKeyType::Send, true, "device_keyboard_send"},
      {ReturnKeyType::Send, false, "device_keyboard_send"},
      {ReturnKeyType::Search, false, "device_keyboard_search"},
      {ReturnKeyType::Google, false, "device_keyboard_search"},
      {ReturnKeyType::Go, false, "device_keyboard_go"},
      {ReturnKeyType::Join, false, "device_keyboard_join"},
      {ReturnKeyType::Next, false, "device_keyboard_next"},
      {ReturnKeyType::Route, false, "device_keyboard_route"},
      {ReturnKeyType::Yahoo, false, "device_keyboard_search"},
      {ReturnKeyType::Done, false, "device_keyboard_done"},
      {ReturnKeyType::EmergencyCall, false, "device_keyboard_emergency_call"},
  };
  std::vector<uint64_t> states;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picture));
    EXPECT_EQ(keyboardPictureFor(c.type), c.picture);
    auto picture = Image::named(c.picture);
    ASSERT_TRUE(picture);
    ASSERT_FALSE(picture->isBundlePlaceholder()) << "the picture generator draws it";
    TextInput& input = c.inTextView ? static_cast<TextInput&>(*textView) : *field;
    input.returnKeyType = c.type;
    ASSERT_TRUE(c.inTextView ? textView->becomeFirstResponder() : field->becomeFirstResponder());
    auto frame = decoded(*FramePicture::render(2));
    ASSERT_TRUE(frame);
    EXPECT_EQ(differing(*frame, *picture), 0) << "the frame shows this return key";
    if (c.type != ReturnKeyType::Default) EXPECT_GT(differing(*frame, *plain), 20) << "not the line break's title";
    // The device view draws the keyboard again when only its return key changes.
    states.push_back(frameOverlays().front().state);
    if (c.type == ReturnKeyType::Send && c.inTextView)
      uitest::keepScreenshot("device-view-keyboard-send", [&](const std::string& path) {
        std::string png = FramePicture::render(2)->png();
        return base::file::writeAtomically(path, std::string_view(png));
      });
  }
  EXPECT_NE(states[0], states[1]);
  EXPECT_EQ(states[1], states[2]);
  EXPECT_NE(states[2], states[3]);
  field->resignFirstResponder();
  textView->resignFirstResponder();
  EXPECT_EQ(frameOverlays().front().state, 0u) << "no keyboard";
}

}  // namespace
}  // namespace parlix::view
