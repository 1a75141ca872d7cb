// Three pictures with their originals end to end on the local service: A
// picks them in the chat's picker with the original size and sends them; B
// opens the second in the browser, swipes, loads its original over slow HTTP
// with progress, saves it to the album and forwards it to C, who receives it.
#include <gtest/gtest.h>

#include <set>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Views/KRVTLoadingOriginalImageView.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRMsgManager.h"
#include "media/HNAssetPickerController.h"
#include "media/KRAssetViewController.h"
#include "media/KRVTPhotoBrowser.h"
#include "media/VTPhoto.h"
#include "platform/base/FileUtil.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "service/MediaRoutes.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace chat_pictures_original_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using namespace std::chrono_literals;

constexpr const char* kAccountA = "13900000091";
constexpr const char* kUidA = "30091";
constexpr const char* kAccountB = "13900000092";
constexpr const char* kUidB = "30092";
constexpr const char* kAccountC = "13900000093";
constexpr const char* kUidC = "30093";

// Tiles in a shade of its own per picture: each JPEG is several KB and unlike the others.
base::Data tiles(double w, double h, int seed) {
  auto ctx = ui::GraphicsContext::makeBitmap({w, h}, 1);
  for (int y = 0; y < int(h); y += 8)
    for (int x = 0; x < int(w); x += 8) {
      ctx->setFillColor(ui::Color::rgba(((x + seed * 40) * 7 % 255) / 255.0, ((y + seed * 90) * 13 % 255) / 255.0,
                                        ((x + y) * 3 % 255) / 255.0));
      ctx->fillRect({double(x), double(y), 8, 8});
    }
  return ctx->image()->jpegData(0.95);
}

class ChatPicturesOriginalEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    ChatServiceTest::SetUp();
    startWithAccounts("chat-originals", {{kAccountA, "pass-a", kUidA, "Alice"},
                                         {kAccountB, "pass-b", kUidB, "Bob"},
                                         {kAccountC, "pass-c", kUidC, "Carol"}});
  }
  void TearDown() override {
    closeChat();
    ChatServiceTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
  }
  // One client at a time: the message manager is the process's shared one.
  void signInAs(const char* account, const char* password, const char* uid) {
    if (engine_) {
      closeChat();
      manager_.reset();
      stopClient();
      KRMsgManager::purgeSharedInstance();
      startClient();
      manager_ = KRMsgManager::shareInstancePtr();
    }
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }
  std::vector<MsgPtr> pictures() {
    std::vector<MsgPtr> out;
    for (const auto& m : chat->allMessages)
      if (m->msgType == KRMsgType::kPicture) out.push_back(m);
    return out;
  }
};

TEST_F(ChatPicturesOriginalEndToEndTest, ThreeOriginalsSentBrowsedSavedAndForwarded) {
  // A: three album pictures, picked with the original size.
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  auto& album = sys::PhotoLibrary::shared();
  std::vector<base::Data> originals;
  for (int i = 0; i < 3; ++i) {
    originals.push_back(tiles(400 + 40 * i, 300, i));
    ASSERT_TRUE(album.saveImageData(originals.back()));
  }
  openChat(kUidB, "Bob");
  chat->pickPhotoFromLibraryAction();
  driver.settle();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
  ASSERT_TRUE(picker);
  auto grid = picker->assetGrid();
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->fetchedAssets().size(), 3u);
  auto row = std::dynamic_pointer_cast<HNAssetsTableViewCell>(grid->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  for (size_t k = 0; k < 3; ++k) ASSERT_TRUE(driver.tap(row->tickButton(k)));
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kOriginalTitle));
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kSendTitle));
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return pictures().size() == 3; }));
  auto sent = pictures();
  ASSERT_TRUE(waitTicking([&] {
    for (const auto& m : sent)
      if (!(m->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed))) return false;
    return true;
  }));
  for (const auto& m : sent) ASSERT_TRUE(m->sent()) << "status " << m->msgStatus;
  const std::string url = sent[1]->originalImageUrl().value_or("");
  ASSERT_FALSE(url.empty()) << "the original went to the picture service";

  // B: the second picture in the browser; its original is served slowly.
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  service::setPictureServingForTesting(*host_->context(), {1024, 15ms, false});
  openChat(kUidA, "Alice");
  ASSERT_TRUE(waitTicking([&] { return pictures().size() == 3; }));
  auto got = pictures();
  EXPECT_EQ(got[1]->originalImageUrl(), url);
  chat->openPhotoBrowserForMsg(got[1]);
  driver.settle();
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav->topViewController());
  ASSERT_TRUE(browser);
  ASSERT_EQ(browser->currentPageIndex(), 1);
  ASSERT_TRUE(waitTicking([&] { return browser->currentImage() != nullptr; }));
  // A swipe to the third and one back.
  ASSERT_TRUE(driver.swipe(browser->pagingView(), uitest::Direction::Left));
  driver.settle();
  EXPECT_EQ(browser->currentPageIndex(), 2);
  ASSERT_TRUE(driver.swipe(browser->pagingView(), uitest::Direction::Right));
  driver.settle();
  ASSERT_EQ(browser->currentPageIndex(), 1);
  ASSERT_TRUE(waitTicking([&] { return browser->currentImage() != nullptr; }));
  ASSERT_TRUE(driver.tap(KRVTPhotoBrowser::kOriginalPhotoTitle));
  // The loading panel over the page counts the original's bytes as they come.
  auto page = browser->pageDisplayedAtIndex(1);
  ASSERT_TRUE(page && page->loadOriginalView());
  std::set<std::string> progressSeen;
  ASSERT_TRUE(waitTicking([&] {
    if (!page->loadOriginalView()->isHidden()) progressSeen.insert(page->loadOriginalView()->progressDescribeLabel->text());
    auto photo = browser->currentPhoto();
    return photo && photo->orginalPhotoImage() && page->loadOriginalView()->isHidden();
  }));
  EXPECT_TRUE(browser->originalPhotoButton()->isHidden());
  EXPECT_FALSE(progressSeen.empty()) << "the original's progress shows while it loads";
  EXPECT_TRUE(browser->progressLabel()->isHidden()) << "no second figure under the panel";
  EXPECT_EQ(KRCommonUtils::getImageDataFromSDImageCache(url), originals[1]) << "the bytes sent, unchanged";
  uitest::keepScreenshot(driver, "chat-original-loaded");

  // Long press: save to the album, which then holds the original's bytes once more.
  const size_t before = album.assets().size();
  ASSERT_TRUE(driver.longPress(browser->pagingView()));
  driver.settle();
  ASSERT_TRUE(driver.tapActionSheetButton(KRVTPhotoBrowser::kSaveTitle));
  ASSERT_TRUE(waitTicking([&] { return album.assets().size() == before + 1; }));
  EXPECT_EQ(album.originalData(album.assets().back()), originals[1]);

  EXPECT_TRUE(driver.isShowing(KRVTPhotoBrowser::kSavedText));
  // Forward to Carol through the chooser, once the note has gone.
  env_.advance(2.0);
  driver.settle();
  ASSERT_TRUE(driver.longPress(browser->pagingView()));
  driver.settle();
  ASSERT_TRUE(driver.tapActionSheetButton("转发"));
  driver.settle();
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(chooser);
  chooser->handleSelectedAction(std::make_shared<KRConversationInfo>(kUidC, std::string("Carol")));
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton(KRRootSelectorViewController::kConfirmTitle));
  bool sharedShown = false;
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    sharedShown = sharedShown || driver.isShowing(KRVTPhotoBrowser::kSharedText);
    return sharedShown;
  }));
  ASSERT_TRUE(waitTicking([&] { return manager_->sendingMsgs().empty(); }));

  // C: the forwarded picture, with the same original.
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountC, "pass-c", kUidC));
  openChat(kUidB, "Bob");
  ASSERT_TRUE(waitTicking([&] { return pictures().size() == 1; }));
  EXPECT_EQ(pictures()[0]->originalImageUrl(), url);
  EXPECT_FALSE(pictures()[0]->msgDic().value("fileid", "").empty()) << "the picture itself travels too";
}

}  // namespace chat_pictures_original_e2e_test
}  // namespace parlix
