// Pictures end to end on the local service: A picks a picture from the
// album in the chat with B (picture and thumbnail written, the transfer
// sent); B opens it in the photo browser, which downloads it in slices into
// the SDK's folder and shows it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "chat/ChatViewController.h"
#include "media/HNAssetPickerController.h"
#include "media/KRVTPhotoBrowser.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Device.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace chat_view_controller_pictures_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

// Sign-in takes the account and its uid, while the other side's chat is opened by uid alone, so
// A's chat is opened with kUidB and B's with kUidA.
constexpr const char* kAccountA = "13900000071";
constexpr const char* kUidA = "30071";
constexpr const char* kAccountB = "13900000072";
constexpr const char* kUidB = "30072";

// A picture of many coloured tiles: its JPEG is several slices long.
ui::ImagePtr tiles(double w, double h) {
  auto ctx = ui::GraphicsContext::makeBitmap({w, h}, 1);
  for (int y = 0; y < int(h); y += 10)
    for (int x = 0; x < int(w); x += 10) {
      // The remainders keep each channel below 1, and the different factors make neighbouring
      // tiles differ, which keeps the JPEG from shrinking to a few bytes. The tile at x=10, y=20
      // gets red 70/255, green 260 % 255 = 5, so 5/255, and blue 90/255.
      ctx->setFillColor(ui::Color::rgba((x * 7 % 255) / 255.0, (y * 13 % 255) / 255.0, ((x + y) * 3 % 255) / 255.0));
      ctx->fillRect({double(x), double(y), 10, 10});
    }
  return ctx->image();
}

// One service runs through the whole test while the clients on it come and go. signInAs starts a
// client, openChat puts a chat on a window, and closeChat and then signOut must run before the
// other account signs in. What B sees can therefore only have come through the service or the
// shared process state that signOut clears.
class ChatPicturesEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    // These are process-wide, so they are reset before anything starts. A picture left in the
    // album by another test would break the count of one asset expected from the picker.
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    sys::PhotoLibrary::purgeSharedInstance();
    LocalServiceTest::SetUp();
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-chatpics-e2e-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so dataDir_ holds the real path from here on.
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    service::ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    // Small slices, so a picture is fetched in several batches.
    options.gateway.pieceSize = 512;
    // A fatal assertion inside a helper returns only from that helper; the wrapper makes SetUp
    // stop too, before host_ is used.
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    auto& store = host_->store();
    store.putAccount({kAccountA, "pass-a", kUidA});
    store.updateUser(kUidA, {{"name", "Alice"}});
    store.putAccount({kAccountB, "pass-b", kUidB});
    store.updateUser(kUidB, {{"name", "Bob"}});
  }

  void TearDown() override {
    // Taken down from the outside in: the screens before the client they use, the client before
    // the service, and the directory only when the service that writes under it has stopped.
    closeChat();
    signOut();
    LocalServiceTest::TearDown();
    base::file::remove(dataDir_);
    sys::PhotoLibrary::purgeSharedInstance();
    KRShellHooks::reset();
  }

  void signInAs(const char* account, const char* password, const char* uid) {
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    // Signing in may return before the manager has its message database, so openChat is held back
    // until it is there.
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }
  void signOut() {
    // The fixture's own reference goes first, or it would keep the old manager alive past the
    // purge. The next signInAs fetches the shared instance again.
    manager_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
  }

  void openChat(const std::string& peer, const std::string& name) {
    chat = ChatViewController::make(peer, name, std::nullopt);
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    // The window is on screen before the chat is pushed, so the chat appears in a visible
    // navigation stack, above a plain root controller.
    window->makeKeyAndVisible();
    nav->pushViewController(chat, false);
    driver.settle();
  }
  void closeChat() {
    // The test body calls closeChat and TearDown calls it again, so it must accept an empty
    // window; resetting the empty pointers does nothing.
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    chat.reset();
    // Work queued by the closing screens runs here, while the client is still up.
    env_.runUntilIdle();
  }

  std::string dataDir_;
  std::shared_ptr<KRMsgManager> manager_;
  uitest::UIDriver driver{env_};
  std::shared_ptr<ChatViewController> chat;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

TEST_F(ChatPicturesEndToEndTest, PickedPictureIsSentAndPeerBrowsesItThroughTheSliceDownload) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(tiles(480, 360)->jpegData(0.9)));
  openChat(kUidB, "Bob");
  chat->pickPhotoFromLibraryAction();
  driver.settle();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
  ASSERT_TRUE(picker);
  ASSERT_EQ(picker->assets().size(), 1u);
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, 0});
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kSendTitle));
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 1; }));
  MsgPtr sent = chat->allMessages[0];
  EXPECT_EQ(sent->msgType, KRMsgType::kPicture);
  const std::string path = KRChatFiles::getImageStorePathWithMsgId(sent->msgId);
  const std::string nail = KRChatFiles::getThumbImageStorePathWithMsgId(sent->msgId);
  ASSERT_TRUE(base::file::isRegularFile(path));
  ASSERT_TRUE(base::file::isRegularFile(nail));
  auto thumb = ui::Image::fromFile(nail);
  ASSERT_TRUE(thumb);
  // The 480 wide picture is scaled to 100, which makes the height 360 * 100 / 480 = 75.
  EXPECT_EQ(thumb->pixelWidth(), 100);
  EXPECT_EQ(thumb->pixelHeight(), 75);
  // Waiting for either final bit ends the wait on a failed transfer as well, and the next line
  // then prints the status instead of a bare timeout.
  ASSERT_TRUE(waitTicking([&] { return (sent->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0; }));
  ASSERT_TRUE(sent->sent()) << "status " << sent->msgStatus;
  // Kept in memory across the change of account, for the byte comparison with B's download at the
  // end.
  const auto pictureBytes = base::file::readData(path);
  ASSERT_TRUE(pictureBytes);
  // With 512 byte slices, more than 3072 bytes means at least seven slices.
  ASSERT_GT(pictureBytes->size(), 512u * 6) << "more slices than one request takes whole";
  closeChat();
  signOut();

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  openChat(kUidA, "Alice");
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 1; }));
  MsgPtr got = chat->allMessages[0];
  ASSERT_EQ(got->msgType, KRMsgType::kPicture);
  const std::string fileId = got->msgDic().value("fileid", "");
  ASSERT_FALSE(fileId.empty());
  // The slice size set on the gateway in SetUp reaches the receiver inside the message, as a
  // string.
  EXPECT_EQ(got->msgDic().value("pieceSize", ""), "512");
  chat->openPhotoBrowserForMsg(got);
  driver.settle();
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav->topViewController());
  ASSERT_TRUE(browser);
  std::set<std::string> progressSeen;
  ASSERT_TRUE(waitTicking([&] {
    // The label is sampled on each pass of the wait because its text changes during the download;
    // the set keeps the distinct texts and leaves out the empty one.
    if (!browser->progressLabel()->text().empty()) progressSeen.insert(browser->progressLabel()->text());
    // The loader's completion names the downloaded file for the page.
    return browser->currentPhoto() && browser->currentPhoto()->filePath().has_value();
  }));
  driver.settle();
  EXPECT_FALSE(progressSeen.empty()) << "progress shows slice by slice";
  ASSERT_TRUE(browser->currentImage());
  EXPECT_EQ(browser->currentImage()->size(), (ui::Size{480, 360}));
  // pictureBytes was asserted to be present, so a missing download cannot pass as two equal empty
  // results.
  EXPECT_EQ(base::file::readData(engine_->yondaInstanceDocPath() + "/" + fileId), pictureBytes)
      << "the SDK's folder holds the sent picture under its file id";
  uitest::keepScreenshot(driver, "chat_photo_browser_received");
}

}  // namespace
}  // namespace parlix
