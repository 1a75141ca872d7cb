// Making DIY expressions against the local service: a shot from the DIY
// camera is uploaded, the service's pictures are listed, one and then all are
// saved into the account's DIY list, and every message returns to the camera.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat/DIYEmojiViewController.h"
#include "chat/EmojiAVCameraViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "media/KRDiyEmojiList.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/vision/test/DrawnFace.h"
#include "service/ApiServer.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace diy_emoji_view_controller_e2e_test {

using Names = std::vector<std::string>;

// Drives the screens through a signed-in account, with a picture file standing in for the back
// camera's frames. The fixture counts the list's notifications in posted, so a test can tell a
// successful save from a failed one.
class DIYEmojiViewControllerEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    // The wrapper is needed because a fatal failure inside a helper leaves only that helper; SetUp
    // would otherwise go on without a service or an account.
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("diy-make", {{"13900000093", "pass-a", "30093", "Alice"}}));
    ASSERT_NO_FATAL_FAILURE(signIn("13900000093", "pass-a", "30093"));
    av::CaptureDevice::resetForTesting();
    auto back = av::CaptureDeviceSpec::backCamera();
    frame = base::Sandbox::documentsPath() + "/frame.png";
    // The frame is written before the device that names it is installed.
    ASSERT_TRUE(base::file::writeAtomically(frame, test::drawnFacePicture({320, 427}, 150)->pngData()));
    back.frameFiles = {frame};
    av::CaptureDevice::setDevicesForTesting({back});
    posted = 0;
    // The observer captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    observer = base::NotificationCenter::defaultCenter().addObserver(
        std::string(KRDiyEmojiList::kNewEmojiNotification), nullptr, [this](const base::Notification&) { ++posted; });
  }
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(observer);
    camera.reset();
    closeChat();
    av::CaptureDevice::resetForTesting();
    ChatServiceTest::TearDown();
  }

  // The camera's shot, handed to the generation screen.
  std::shared_ptr<DIYEmojiViewController> shoot() {
    camera = std::make_shared<EmojiAVCameraViewController>();
    showOnStack(camera);
    // The tap waits for the button to be enabled. The waits in this helper do not fail the test
    // themselves, so callers check the returned screen, which is null if it never came up.
    waitTicking([&] { return camera->takePhotoBtn()->isEnabled(); });
    EXPECT_TRUE(driver.tap(EmojiAVCameraViewController::kTakeTitle));
    std::shared_ptr<DIYEmojiViewController> screen;
    waitTicking([&] { return (screen = std::dynamic_pointer_cast<DIYEmojiViewController>(nav->topViewController())) != nullptr; });
    return screen;
  }
  // Finds a button by tag, since the save buttons share one title and change it once saved.
  std::shared_ptr<ui::Button> button(DIYEmojiViewController& screen, int tag) {
    for (const auto& v : screen.diyEmojiBackgroungScrollView()->subviews())
      if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->tag() == tag) return b;
    return nullptr;
  }
  // An empty string means that no message is up, because the screen clears its hud when a message
  // ends.
  std::string hudText(DIYEmojiViewController& screen) {
    auto hud = screen.hud();
    return hud ? hud->labelText() : "";
  }

  std::string frame;
  std::shared_ptr<EmojiAVCameraViewController> camera;
  int posted = 0;
  uint64_t observer = 0;
};

TEST_F(DIYEmojiViewControllerEndToEndTest, TheServicesPicturesAreListedAndSavedOnceEach) {
  // Written before the shot because the screen reads the list only when its view loads. The "note"
  // entry is there to show that saving keeps keys other than the list.
  ASSERT_TRUE(KRDiyEmojiList::writeObject({{"localDiy", {"old.png"}}, {"note", "kept"}}));
  host_->api().stall("POST", "/emoji/diy/upload_pic");  // held until the loading view has been seen
  auto screen = shoot();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->face_id, "0");
  EXPECT_EQ(screen->originalPic->pixelWidth(), 280);
  EXPECT_TRUE(screen->loadingView()->superview());
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return !screen->diyEmojiArray().empty(); }));
  const Names names = screen->diyEmojiArray();
  ASSERT_EQ(names.size(), 3u);
  // Two a row; the save-all button under the last row.
  auto first = button(*screen, 0), third = button(*screen, 2), all = button(*screen, DIYEmojiViewController::kSaveAllTag);
  ASSERT_TRUE(first && third && all);
  // Column 40 + 9 and row 19 + 110; the third picture starts the second row, 157 lower. Three
  // pictures fill two rows, so the bottom is 19 + 2 * 157 = 333, with the save-all button at 333 +
  // 19 and the content ending at 333 + 78.
  EXPECT_EQ(first->frame(), ui::Rect(49, 129, 84, 32));
  EXPECT_EQ(third->frame(), ui::Rect(49, 286, 84, 32));
  EXPECT_EQ(all->frame(), ui::Rect(15, 352, 290, 38));
  EXPECT_EQ(screen->diyEmojiBackgroungScrollView()->contentSize(), (ui::Size{320, 411}));
  // The waiting view must be gone before the screenshot and the taps, as it lies over the list.
  waitTicking([&] { return !screen->loadingView()->superview(); });
  // Holds the screenshot back until a picture view has an image 200 pixels wide; the result is not
  // checked.
  waitTicking([&] {
    for (const auto& v : screen->diyEmojiBackgroungScrollView()->subviews())
      if (auto iv = std::dynamic_pointer_cast<ui::ImageView>(v); iv && iv->image() && iv->image()->pixelWidth() == 200)
        return true;
    return false;
  });
  uitest::keepScreenshot(driver, "DIYEmojiViewController");

  ASSERT_TRUE(driver.tap(first));
  EXPECT_EQ(KRDiyEmojiList::read(), (Names{"old.png", names[0]}));
  EXPECT_EQ(uitest::UIDriver::textOf(*first), "已保存");
  EXPECT_FALSE(first->isEnabled());
  EXPECT_EQ(posted, 1);
  ASSERT_TRUE(driver.tap(all));
  // names[0] was saved by the first tap, so only the other two are appended, after the entry that
  // was there before.
  EXPECT_EQ(KRDiyEmojiList::read(), (Names{"old.png", names[0], names[1], names[2]}));
  EXPECT_EQ(hudText(*screen), "全部保存");
  // The others show saved but stay enabled; a tap that reaches one in the
  // message's 2 s adds nothing twice.
  auto second = button(*screen, 1);
  EXPECT_EQ(uitest::UIDriver::textOf(*second), "已保存");
  EXPECT_TRUE(second->isEnabled());
  screen->saveEmojiButtonDidClickedAtIndex(*second);
  EXPECT_EQ(KRDiyEmojiList::read(), (Names{"old.png", names[0], names[1], names[2]}));
  EXPECT_EQ(KRDiyEmojiList::readObject()->value("note", ""), "kept");
  // One post for the single save, one for save-all and one for the repeated save, which writes the
  // unchanged list again.
  EXPECT_EQ(posted, 3);
  // Half a second past the message's time, so that its completion block has run and gone back.
  env_.advance(DIYEmojiViewController::kMessageSeconds + 0.5);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), camera) << "back at the camera";
}

TEST_F(DIYEmojiViewControllerEndToEndTest, AFailedWriteShowsSaveFailedAndPostsNothing) {
  auto screen = shoot();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitTicking([&] { return !screen->diyEmojiArray().empty(); }));
  // A file where the list's folder belongs.
  const std::string path = KRDiyEmojiList::filePath();
  // The folder gives way to a plain file of the same name, so the list's path can no longer be
  // created under it. The parent is made first because that file needs a folder to be written
  // into.
  const std::string folder = path.substr(0, path.rfind('/'));
  (void)base::file::remove(path);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  ASSERT_TRUE(base::file::writeAtomically(folder, std::string_view("x")));
  auto first = button(*screen, 0);
  ASSERT_TRUE(driver.tap(first));
  EXPECT_EQ(hudText(*screen), "保存失败");
  EXPECT_EQ(posted, 0);
  // The button is selected only after a successful write, so it must still be unselected here.
  EXPECT_FALSE(first->isSelected());
  env_.advance(DIYEmojiViewController::kMessageSeconds + 0.5);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), camera);
}

TEST_F(DIYEmojiViewControllerEndToEndTest, WithoutTheServiceTheScreenSaysSoAndReturns) {
  camera = std::make_shared<EmojiAVCameraViewController>();
  showOnStack(camera);
  // Stopped before the push, since loading the view starts the upload. The camera is already on
  // the stack, so there is a screen to return to.
  stopService();
  auto screen = std::make_shared<DIYEmojiViewController>();
  screen->face_id = "2";
  // A picture has to be set: without one getMyDIYEmoji gives up before it tries the upload, and
  // the stopped service would not be tested.
  screen->originalPic = ui::Image::withColor(ui::Color::hex(0xD9A066), {280, 280});
  nav->pushViewController(screen, false);
  ASSERT_TRUE(waitTicking([&] { return !hudText(*screen).empty(); }));
  EXPECT_EQ(hudText(*screen), "获取失败，请检查网络连接");
  env_.advance(DIYEmojiViewController::kMessageSeconds + 0.5);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), camera);
}

}  // namespace diy_emoji_view_controller_e2e_test
}  // namespace parlix
