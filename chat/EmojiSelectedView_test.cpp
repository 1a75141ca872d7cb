// The sticker preview bubble and the expression panel's tab button.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Utils/Common/KRImageLoader.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "chat/EmojiSelectedView.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"

namespace parlix {
namespace emoji_selected_view_test {

// Each test gets its own 40 by 40 bubble at the origin and a scratch directory. The process id in
// the directory's name keeps test programs running side by side apart.
class EmojiSelectedViewTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("emoji-selected-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    bubble = EmojiSelectedView::make(ui::Rect(0, 0, 40, 40));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // A square picture of `points` written to `name`: a PNG at the screen's
  // scale, a GIF (which keeps no scale) of two frames at scale 1.
  std::string writeSquare(const std::string& name, double points, bool gif = false) {
    // The PNG is drawn at the screen's scale so that, loaded back at that scale, it measures
    // `points` again.
    const double scale = gif ? 1 : ui::Image::screenScale();
    auto a = ui::Image::withColor(ui::Color::hex(0xF48FB1), {points, points}, scale);
    auto b = ui::Image::withColor(ui::Color::hex(0x64B5F6), {points, points}, scale);
    const std::string path = (dir / name).string();
    base::Data data = gif ? ui::Image::gifData({a, b}, {0.1, 0.1}) : a->pngData();
    // EXPECT rather than ASSERT: gtest's fatal assertions return without a value, which a function
    // returning a string cannot do.
    EXPECT_TRUE(base::file::writeAtomically(path, data));
    return path;
  }
  std::filesystem::path dir;
  std::shared_ptr<EmojiSelectedView> bubble;
};

TEST_F(EmojiSelectedViewTest, ALocalStickerSizesTheBubbleAndSitsInsideIt) {
  bubble->updateSelectImage(writeSquare("s.png", 60));
  ASSERT_TRUE(bubble->previewImage());
  // The bubble is the picture plus 40 each way, so 60 gives 100. The x of 0 it was made with is
  // moved in to 17, which also selects the left picture.
  EXPECT_EQ(bubble->frame(), ui::Rect(17, 0, 100, 100));
  EXPECT_EQ(bubble->backImageView()->image()->name(), EmojiSelectedView::kLeftBubble);
  // Subview frames are read only after a layout pass. The 60-point sticker then has 20 points free
  // on both sides, 12 above and 28 below.
  bubble->layoutIfNeeded();
  EXPECT_EQ(bubble->emojiImageView()->frame(), ui::Rect(20, 12, 60, 60));
  EXPECT_EQ(bubble->backImageView()->frame(), ui::Rect(0, 0, 100, 100));
  EXPECT_TRUE(bubble->backImageView()->image());
}

TEST_F(EmojiSelectedViewTest, TheBubbleKeepsInsideTheScreenWithItsLeftMiddleOrRightPicture) {
  bubble->updateSelectImage(writeSquare("s.png", 60));
  struct Case {
    double x, placed;
    std::string_view picture;
  };
  // A 100-point bubble may have x from 17 to 203. 10 is raised to 17 and takes the left picture,
  // 250 is lowered to 203 and takes the right one. 203 itself needs no move, so it keeps the
  // middle picture: the choice follows the correction, not the final position.
  for (const Case& c : {Case{10, 17, EmojiSelectedView::kLeftBubble}, Case{250, 203, EmojiSelectedView::kRightBubble},
                        Case{100, 100, EmojiSelectedView::kMiddleBubble},
                        Case{203, 203, EmojiSelectedView::kMiddleBubble}}) {
    SCOPED_TRACE(c.x);
    bubble->setFrame({c.x, 30, 100, 100});
    EXPECT_EQ(bubble->frame(), ui::Rect(c.placed, 30, 100, 100));
    EXPECT_EQ(bubble->backImageView()->image()->name(), c.picture);
  }
}

TEST_F(EmojiSelectedViewTest, AGifInAnyLetterCaseAnimatesAndABadSourceLeavesNoPreview) {
  bubble->updateSelectImage(writeSquare("s.GIF", 30, true));
  ASSERT_TRUE(bubble->previewImage());
  // Two images show that the upper-case extension still led to the animated reading, not to a
  // single still frame.
  EXPECT_EQ(bubble->previewImage()->images().size(), 2u);
  EXPECT_EQ(bubble->frame().size, (ui::Size{70, 70}));

  // An empty path and a path with no file behind it both drop the preview, but the bubble keeps
  // the 70 points (30 + 40) of the last good sticker. A failed web load differs: it shrinks the
  // bubble to 40.
  for (const std::string& bad : {std::string(), (dir / "missing.png").string()}) {
    bubble->updateSelectImage(bad);
    EXPECT_FALSE(bubble->previewImage());
    EXPECT_EQ(bubble->frame().size, (ui::Size{70, 70}));
  }
  bubble->updateSelectImageWith("");
  EXPECT_FALSE(bubble->previewImage());
}

TEST_F(EmojiSelectedViewTest, ThePreviewBubbleOverAPanel) {
  auto root = std::make_shared<ui::ViewController>();
  showInNavigation(root);
  root->view()->setBackgroundColor(ui::Color::hex(0xF4F4F4));
  bubble->updateSelectImage(writeSquare("s.png", 60));
  // An x of 150 lies between the limits 17 and 203, so the bubble is drawn exactly where it is
  // put.
  bubble->setFrame({150, 300, 100, 100});
  root->view()->addSubview(bubble);
  driver.settle();
  screenshot("sticker_preview_bubble");
}

// Stickers from a loopback server, over real HTTP and threads; the answers
// come back through the main queue, which the test runs for a bounded time.
class EmojiSelectedViewWebTest : public EmojiSelectedViewTest {
 protected:
  void SetUp() override {
    // The base step comes first because it makes the directory and the bubble. Both shared caches
    // are then emptied so that no picture from an earlier test can answer in place of the server.
    EmojiSelectedViewTest::SetUp();
    ui::ImageCache::purgeSharedInstance();
    KRImageLoader::purgeSharedInstance();
    const base::Data png = ui::Image::withColor(ui::Color::hex(0x81C784), {120, 120}, 1)->pngData();
    const std::string body(png.begin(), png.end());
    // The handler runs on a server thread after SetUp has returned, so it holds its own copy of
    // the body.
    server.Get("/sticker.png", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "image/png");
    });
    // The delay leaves the test time to release the bubble before the answer. `served` is set
    // while the response is still to be sent, so it does not show that the loader has received it.
    server.Get("/slow.png", [this, body](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      res.set_content(body, "image/png");
      served = true;
    });
    // One request per connection: no worker stays waiting on an idle connection when the server is
    // stopped.
    server.set_keep_alive_max_count(1);
    // Binding happens before the thread starts, so the port is known to url() as soon as SetUp
    // ends.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  void TearDown() override {
    // stop() makes listen_after_bind return; without it join() would wait forever. The join must
    // come before the members go, since the thread and the slow handler use `this`.
    server.stop();
    thread.join();
    KRImageLoader::purgeSharedInstance();
    ui::ImageCache::purgeSharedInstance();
    EmojiSelectedViewTest::TearDown();
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

  base::test::ScopedSandbox sandbox;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  // Written on a server thread and read by the test's thread, hence atomic.
  std::atomic<bool> served{false};
};

TEST_F(EmojiSelectedViewWebTest, AWebStickerShowsAtHalfSizeAndAFailedLoadLeavesTheSmallBubble) {
  auto root = std::make_shared<ui::ViewController>();
  showInNavigation(root);
  root->view()->setBackgroundColor(ui::Color::hex(0xF4F4F4));
  root->view()->addSubview(bubble);

  bubble->updateSelectImageWith(url("/sticker.png"));
  // The answer is delivered through the main queue, which does not run until runUntil below, so
  // this check cannot race with a quick server.
  EXPECT_FALSE(bubble->previewImage()) << "nothing before the answer";
  ASSERT_TRUE(env.runUntil([&] { return bubble->previewImage() != nullptr; }));
  EXPECT_EQ(bubble->previewImage()->size(), (ui::Size{60, 60}));
  // The same bubble as a 60-point local sticker, the whole picture drawn small.
  EXPECT_EQ(bubble->frame(), ui::Rect(17, 0, 100, 100));
  bubble->layoutIfNeeded();
  EXPECT_EQ(bubble->emojiImageView()->frame(), ui::Rect(20, 12, 60, 60));
  ASSERT_TRUE(bubble->emojiImageView()->image());
  // The view holds the full 120-point picture while its frame is 60. Only previewImage() reports
  // the halved size.
  EXPECT_EQ(bubble->emojiImageView()->image()->size(), (ui::Size{120, 120}));
  bubble->setFrame({150, 300, 100, 100});
  driver.settle();
  screenshot("sticker_preview_bubble_web");

  // No handler has this path, so the server answers with an error status. The bubble is 100 points
  // wide at this moment, so reaching 40 proves that the failure was handled.
  bubble->updateSelectImageWith(url("/missing.png"));
  ASSERT_TRUE(env.runUntil([&] { return bubble->frame().size == ui::Size{40, 40}; }));
  EXPECT_FALSE(bubble->previewImage());
}

TEST_F(EmojiSelectedViewWebTest, AnAnswerAfterTheBubbleIsGoneChangesNothing) {
  bubble->updateSelectImageWith(url("/slow.png"));
  // Holding the inner view keeps the load's target alive after the bubble has gone.
  auto sticker = bubble->emojiImageView();
  std::weak_ptr<EmojiSelectedView> gone = bubble;
  bubble.reset();
  // Expiry here proves that the pending load holds no strong reference to the bubble.
  ASSERT_TRUE(gone.expired());
  // Both conditions are needed: `served` turns true before the loader has the bytes, and
  // isLoading() tells when it has finished with this view.
  ASSERT_TRUE(env.runUntil([&] { return served && !KRImageLoader::shared().isLoading(*sticker); }));
  env.runUntilIdle();
  EXPECT_TRUE(sticker->image()) << "the loader still fills the view it was given";
}

class KREmojiButtonTest : public ::testing::Test {
 protected:
  // The screen scale is shared by the whole process, so the value saved when the fixture was built
  // is put back even after a failed assertion.
  ~KREmojiButtonTest() override { ui::Image::setScreenScale(screenScale); }
  double screenScale = ui::Image::screenScale();
};

TEST_F(KREmojiButtonTest, SelectingSwapsPicturesAndLayoutPutsTheNormalOneBack) {
  auto button = KREmojiButton::make(ui::Rect(0, 0, 60, 37));
  EXPECT_TRUE(button->defalutBackgroupImage);
  EXPECT_TRUE(button->selectedBackgroupImage);
  EXPECT_TRUE(button->bgImageView()->isHidden());
  button->setImage("15_chat_face1_p", KREmojiButton::kNormal);
  button->setImage("15_chat_face19_p", 3);
  // An empty name stores no picture for the selected state, which is why selecting the button
  // below empties its image view.
  button->setImage("", KREmojiButton::kSelected);
  EXPECT_FALSE(button->selectedImage);
  button->layoutIfNeeded();
  EXPECT_FALSE(button->bgImageView()->isHidden());
  EXPECT_EQ(button->bgImageView()->image(), button->defalutBackgroupImage);
  EXPECT_EQ(button->imageView()->image(), button->defalutImage);

  button->setSelected(true);
  EXPECT_TRUE(button->isSelected());
  EXPECT_FALSE(button->imageView()->image());
  EXPECT_EQ(button->bgImageView()->image(), button->selectedBackgroupImage);
  // Layout must be marked as needed, or layoutIfNeeded() may do nothing. The pass brings the
  // normal picture back although the button is still selected.
  button->setNeedsLayout();
  button->layoutIfNeeded();
  EXPECT_EQ(button->imageView()->image(), button->defalutImage);
  button->setSelected(false);
  EXPECT_EQ(button->bgImageView()->image(), button->defalutBackgroupImage);
}

TEST_F(KREmojiButtonTest, APictureForASharperScreenShowsSmaller) {
  ui::Image::setScreenScale(2);
  struct Case {
    double pictureScale, width;
  };
  // Width is 40 × picture scale / screen scale, but at most 40: scale 1 gives 40 × 1 / 2 = 20,
  // scale 2 gives 40, and scale 3 stays at 40 instead of growing to 60.
  for (const Case& c : {Case{1, 20}, Case{2, 40}, Case{3, 40 / 1.0}}) {
    SCOPED_TRACE(c.pictureScale);
    // 40 points at its own scale.
    auto picture = ui::Image::withColor(ui::Color::black(), {40, 40}, c.pictureScale);
    auto button = KREmojiButton::make(ui::Rect(0, 0, 60, 60));
    button->defalutImage = picture;
    button->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(button->imageView()->frame().width(), c.width);
    // The picture is centred in the 60-point button: width 20 starts at x 20, width 40 at x 10.
    EXPECT_DOUBLE_EQ(button->imageView()->frame().x(), (60 - c.width) / 2);
  }
}

}  // namespace emoji_selected_view_test
}  // namespace parlix
