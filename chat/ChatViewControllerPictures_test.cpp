// The chat screen's pictures on mock time: the sizes of stored pictures and
// thumbnails, the files written before a picture is queued, the pickers'
// results, and the photo browser's data source and loader.
#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "media/HNAssetPickerController.h"
#include "media/KRVTPhotoBrowser.h"
#include "chat/test/ChatScreenTest.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "data/KRChatFiles.h"
#include "platform/base/FileUtil.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace chat_view_controller_pictures_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

// A flat picture, where shade changes only the red part. Different shades give pictures of one
// size different bytes, which lets a test tell an album file from the image handed over by the
// picker.
ui::ImagePtr picture(double w, double h, double shade = 0.5) {
  return ui::Image::withColor(ui::Color::rgba(shade, 0.4, 0.3), {w, h}, 1);
}
base::Data jpeg(double w, double h, double shade = 0.5) { return picture(w, h, shade)->jpegData(0.9); }

// Gives 0x0 for a file that is missing or cannot be decoded, so a size check fails with a readable
// message instead of using a null image.
ui::Size pixelSizeOfFile(const std::string& path) {
  auto image = ui::Image::fromFile(path);
  return image ? ui::Size{double(image->pixelWidth()), double(image->pixelHeight())} : ui::Size{};
}
// Unlike pixelSizeOfFile this does not check for null; the image must exist.
ui::Size pixelSizeOf(const ui::ImagePtr& image) { return {double(image->pixelWidth()), double(image->pixelHeight())}; }

// Runs the chat without a service. Transfers end in a hook that records each call, and the tests
// then compare three things: the messages stored for kPeer, the files under their message ids, and
// the recorded transfers.
class ChatPicturesTest : public test::ChatScreenTest {
 protected:
  static constexpr const char* kPeer = "20002";

  void SetUp() override {
    ChatScreenTest::SetUp();
    // Full-size pictures are uploaded to the picture host first: a closed
    // local port here, so those uploads fail without leaving the machine.
    const nlohmann::json closed = {{"imageBaseUrl", "http://127.0.0.1:9"}};
    // The override has to come before yondaInstenceInit, which takes up the address; the assertion
    // after it proves that it did. Both platform entries get the same address, so it does not
    // matter which one is used.
    DeploymentSettings::overrideForTests({{"platforms", {{"1", closed}, {"2", closed}}}});
    engine_->yondaInstenceInit();
    ASSERT_EQ(engine_->baseUrl(), "http://127.0.0.1:9");
    sys::PhotoLibrary::purgeSharedInstance();
    // The two file checks run inside the hook, at the moment of the call. Looking after the test
    // had settled would not show whether the files were there before the transfer began.
    manager_->fileTransferForTesting = [this](const KRMsgManager::FileTransferCall& call, base::Error*) {
      // The files are complete when the transfer starts.
      transfers.push_back({call, base::file::isRegularFile(call.path), base::file::isRegularFile(call.nailPath)});
      return true;
    };
  }
  void TearDown() override {
    sys::PhotoLibrary::purgeSharedInstance();
    // The provider is shared by the process; without this the camera test's answer of true would
    // carry over into later tests.
    KRCommonUtils::setAlbumAutoSaveProvider(nullptr);
    ChatScreenTest::TearDown();
  }

  // The picture messages stored for the peer, oldest first.
  std::vector<MsgPtr> sentPictures() {
    std::vector<MsgPtr> out;
    // Looks at no more than the latest 20 messages, so a test that stores more would not see its
    // first pictures here.
    for (const auto& m : manager_->getLocalLatestMessagesForUserId(kPeer, 20))
      if (m->msgType == KRMsgType::kPicture && m->isSender) out.push_back(m);
    return out;
  }

  // One recorded call, with the state of its two files at that moment.
  struct Transfer {
    KRMsgManager::FileTransferCall call;
    bool pictureWritten = false;
    bool thumbnailWritten = false;
  };
  std::vector<Transfer> transfers;
};

TEST_F(ChatPicturesTest, StoredPictureAndThumbnailSizes) {
  struct Case {
    ui::Size photo;
    bool picked;  // else a camera photo
    ui::Size stored;
    ui::Size thumbnail;
  };
  // A thumbnail keeps its proportions within 100x100: 500x400 gives 100x80, and 300x200 gives
  // 66.7, rounded to 67. A picked picture that would come out too narrow is filled to 100x100
  // instead. The stored size changes only for a camera photo wider than 640, as 1280x960 becomes
  // 640x480.
  const Case cases[] = {
      {{1280, 960}, false, {640, 480}, {100, 75}},
      {{500, 400}, false, {500, 400}, {100, 80}},
      {{30, 300}, false, {30, 300}, {10, 100}},    // no minimum width for the camera
      {{30, 300}, true, {30, 300}, {100, 100}},    // display width 10: aspect fill
      {{60, 40}, true, {60, 40}, {60, 40}},        // never scaled up
      {{300, 200}, true, {300, 200}, {100, 67}},   // whole points
      {{1000, 50}, true, {1000, 50}, {100, 5}},    // display width 100: no minimum applies
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.photo.width << "x" << c.photo.height << (c.picked ? " picked" : " camera"));
    auto photo = picture(c.photo.width, c.photo.height);
    // A picked picture is stored as it is, so only camera photos go through the scaling. The
    // thumbnail is made from the photo itself in both cases, not from the stored copy.
    auto stored = c.picked ? photo : ChatViewController::cameraStoredImageFor(photo);
    auto thumb = ChatViewController::thumbnailImageFor(photo, c.picked);
    ASSERT_TRUE(stored && thumb);
    EXPECT_EQ(stored->size(), c.stored);
    EXPECT_EQ(thumb->size(), c.thumbnail);
  }
}

// Calls the picker's result method directly, with fewer assets than images. They are paired by
// index, so the third image has no asset and must still be sent, only without an original.
TEST_F(ChatPicturesTest, PickedPicturesAreWrittenThenQueuedWithOriginalsWhileThereAreAssets) {
  // Two album pictures with originals, three images picked.
  auto& album = sys::PhotoLibrary::shared();
  // The album files use other shades than the images passed below, so an original that was wrongly
  // written from the picked image would differ in its bytes.
  auto a0 = album.saveImageData(jpeg(800, 600, 0.2));
  auto a1 = album.saveImageData(jpeg(30, 300, 0.6));
  ASSERT_TRUE(a0 && a1);
  open(kPeer, "Peer");
  chat->assetPickerControllerDidFinish({*a0, *a1}, {picture(800, 600), picture(30, 300), picture(60, 40)}, true);
  env_.runUntilIdle();

  auto sent = sentPictures();
  ASSERT_EQ(sent.size(), 3u);
  const ui::Size sizes[] = {{800, 600}, {30, 300}, {60, 40}};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& m = sent[i];
    EXPECT_TRUE(m->isSender);
    // The status is a set of bits, so one bit is tested instead of comparing the whole value.
    EXPECT_TRUE(m->msgStatus & KRMsgItemInfo::kStatusRead);
    EXPECT_EQ(m->peerUserId, std::optional<std::string>(kPeer));
    EXPECT_TRUE(m->extContentDic().contains("uinfo"));
    const std::string path = KRChatFiles::getImageStorePathWithMsgId(m->msgId);
    const std::string nail = KRChatFiles::getThumbImageStorePathWithMsgId(m->msgId);
    const std::string original = KRChatFiles::getOriginalImageStorePathWithMsgId(m->msgId);
    EXPECT_EQ(pixelSizeOfFile(path), sizes[i]) << "the picture itself, unscaled";
    // The expected size comes from the function that StoredPictureAndThumbnailSizes checks against
    // fixed numbers; for 30x300 it is 100x100.
    EXPECT_EQ(pixelSizeOfFile(nail),
              pixelSizeOf(ChatViewController::thumbnailImageFor(picture(sizes[i].width, sizes[i].height), true)));
    EXPECT_EQ(base::file::isRegularFile(original), i < 2) << "only assets have originals";
  }
  // The second picture is compared, since a pairing that used the first asset for each picture
  // would still pass on the first one.
  EXPECT_EQ(base::file::readData(KRChatFiles::getOriginalImageStorePathWithMsgId(sent[1]->msgId)),
            album.originalData(*a1));
}

TEST_F(ChatPicturesTest, AlbumPicturesArePickedThroughThePicker) {
  auto& album = sys::PhotoLibrary::shared();
  // The two shapes tell the pictures apart later: 200x100 is row 0 and 100x200 is row 1.
  ASSERT_TRUE(album.saveImageData(jpeg(200, 100, 0.1)));
  ASSERT_TRUE(album.saveImageData(jpeg(100, 200, 0.9)));
  open(kPeer, "Peer");
  chat->pickPhotoFromLibraryAction();
  driver.settle();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
  ASSERT_TRUE(picker);
  // The second, then the first: sent in the order picked.
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, 1});
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, 0});
  ASSERT_TRUE(driver.tap(driver.find(HNAssetPickerController::kSendTitle)));
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController()) << "the picker is dismissed";
  auto sent = sentPictures();
  ASSERT_EQ(sent.size(), 2u);
  // Row 1 was picked first, so the 100x200 picture is the first message.
  EXPECT_EQ(pixelSizeOfFile(KRChatFiles::getImageStorePathWithMsgId(sent[0]->msgId)), (ui::Size{100, 200}));
  EXPECT_EQ(pixelSizeOfFile(KRChatFiles::getImageStorePathWithMsgId(sent[1]->msgId)), (ui::Size{200, 100}));
  // The original option was not tapped in the picker, so no original is written even though the
  // picture has an asset.
  EXPECT_FALSE(base::file::exists(KRChatFiles::getOriginalImageStorePathWithMsgId(sent[0]->msgId)));
}

// Images and assets are paired by index, so an image that is dropped must take its asset with it.
// Otherwise the good picture would move to index 0 and be sent with the broken file as its
// original.
TEST_F(ChatPicturesTest, APickedPictureTravelsWithItsOwnOriginal) {
  // The first album file names a picture's size but holds no image; the second is whole.
  auto& album = sys::PhotoLibrary::shared();
  auto broken = album.saveImageData(base::Data{0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x28, 0x00, 0x3c, 0x03, 0x01, 0x22, 0x00,
                0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xd9});
  auto good = album.saveImageData(jpeg(120, 90, 0.7));
  ASSERT_TRUE(broken && good);
  open(kPeer, "Peer");
  chat->pickPhotoFromLibraryAction();
  driver.settle();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
  ASSERT_TRUE(picker);
  // The broken file is picked first on purpose: picked last, it would not shift the index of the
  // good one.
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, 0});
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, 1});
  driver.settle();
  ASSERT_TRUE(driver.tap(driver.find(HNAssetPickerController::kOriginalTitle)));
  ASSERT_TRUE(driver.tap(driver.find(HNAssetPickerController::kSendTitle)));
  driver.settle();
  auto sent = sentPictures();
  ASSERT_EQ(sent.size(), 1u) << "the file that cannot be read is not sent";
  EXPECT_EQ(base::file::readData(KRChatFiles::getOriginalImageStorePathWithMsgId(sent[0]->msgId)),
            album.originalData(*good))
      << "the picture's own original, not the first asset's";
}

TEST_F(ChatPicturesTest, CameraPhotoIsStoredAt640WideAndSavedToTheAlbumWhenAsked) {
  // Set before the photo is handed over, because the answer decides whether it is saved to the
  // album.
  KRCommonUtils::setAlbumAutoSaveProvider([] { return true; });
  open(kPeer, "Peer");
  chat->imagePickerControllerDidFinish(picture(1280, 960));
  env_.runUntilIdle();
  auto sent = sentPictures();
  ASSERT_EQ(sent.size(), 1u);
  // 1280 is halved to 640 and the height follows, 960 to 480; the thumbnail below comes to 100x75.
  EXPECT_EQ(pixelSizeOfFile(KRChatFiles::getImageStorePathWithMsgId(sent[0]->msgId)), (ui::Size{640, 480}));
  EXPECT_EQ(pixelSizeOfFile(KRChatFiles::getThumbImageStorePathWithMsgId(sent[0]->msgId)), (ui::Size{100, 75}));
  ASSERT_EQ(transfers.size(), 1u);
  const auto& t = transfers[0];
  EXPECT_TRUE(t.pictureWritten && t.thumbnailWritten) << "both files are complete when the transfer starts";
  EXPECT_EQ(t.call.path, KRChatFiles::getImageStorePathWithMsgId(sent[0]->msgId));
  EXPECT_EQ(t.call.nailPath, KRChatFiles::getThumbImageStorePathWithMsgId(sent[0]->msgId));
  EXPECT_EQ(t.call.fileType, 4);
  EXPECT_EQ(t.call.timeout, 1800);
  EXPECT_EQ(t.call.target, kPeer);
  EXPECT_FALSE(t.call.group);
  // A camera photo has no asset behind it, so no original is written, even when the photo is also
  // saved to the album.
  EXPECT_FALSE(base::file::exists(KRChatFiles::getOriginalImageStorePathWithMsgId(sent[0]->msgId)));
  // SetUp purged the library, so the single asset can only be this photo.
  EXPECT_EQ(sys::PhotoLibrary::shared().assets().size(), 1u) << "the photo went to the album";
}

// ---- The browser's data source ----

class ChatPhotoBrowserTest : public ChatPicturesTest {
 protected:
  void SetUp() override {
    ChatPicturesTest::SetUp();
    sdkFolder = engine_->yondaInstanceDocPath();
    // The tests put files straight into the SDK's folder in place of a real download, so the
    // folder has to exist beforehand.
    ASSERT_TRUE(base::file::createDirectories(sdkFolder));
  }
  // Builds a picture message from the peer. The body carries the fields that the loader reads, and
  // the original's address is set so that a page can be checked for passing it on. The caller must
  // store the message if the screen is to find it.
  MsgPtr received(const nlohmann::json& body, uint64_t time) {
    auto m = msg(kPeer, KRMsgType::kPicture, "", time, false);
    m->setMsgBody(body.dump());
    m->setOrignalImageUrl(std::string("http://img.one/pic/orig/0"));
    return m;
  }
  std::string sdkFolder;
};

// Covers the three kinds of page: an own picture, a received one already in the SDK's folder, and
// a received one still to be fetched. Only the last gets no path, and instead carries the message
// body and a delegate to load it with.
TEST_F(ChatPhotoBrowserTest, PagesComeFromLocalFilesOrTheLoader) {
  ASSERT_TRUE(base::file::writeAtomically(sdkFolder + "/got.jpg", jpeg(40, 40)));
  auto own = msg(kPeer, KRMsgType::kPicture, "{}", kT0, true);
  auto downloaded = received({{"fileid", "got.jpg"}, {"length", "10"}, {"pieceSize", "0"}}, kT0 + 1);
  auto missing = received({{"fileid", "later.jpg"}, {"length", "10"}, {"pieceSize", "0"}}, kT0 + 2);
  ASSERT_NO_FATAL_FAILURE(store({own, downloaded, missing}));
  // Only the first message gets a thumbnail file, which is why performImageForIndex finds an image
  // at 0 and none at 1.
  ASSERT_TRUE(base::file::writeAtomically(KRChatFiles::getThumbImageStorePathWithMsgId(own->msgId), jpeg(10, 10)));
  open(kPeer, "Peer");
  // The list is set by hand here; openPhotoBrowserForMsg fills it when the browser is opened from
  // the chat.
  chat->imageMsgs = {own, downloaded, missing};
  EXPECT_EQ(chat->numberOfPhotosInPhotoBrowser(), 3);

  auto p0 = chat->photoBrowserPhotoAtIndex(0);
  ASSERT_TRUE(p0);
  // The path of an own picture is given without looking for the file: only its thumbnail was
  // written in this test.
  EXPECT_EQ(p0->filePath(), KRChatFiles::getImageStorePathWithMsgId(own->msgId));
  EXPECT_FALSE(p0->originalPhotoUrl);
  auto p1 = chat->photoBrowserPhotoAtIndex(1);
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->filePath(), sdkFolder + "/got.jpg");
  EXPECT_EQ(p1->originalPhotoUrl, std::optional<std::string>("http://img.one/pic/orig/0"));
  auto p2 = chat->photoBrowserPhotoAtIndex(2);
  ASSERT_TRUE(p2);
  EXPECT_FALSE(p2->filePath());
  EXPECT_EQ(p2->extContent, missing->msgBody());
  EXPECT_TRUE(p2->delegate.lock()) << "the screen loads it";
  // Three messages make 3 the first index past the end. The data source answers it with no photo,
  // no image and, further on, an empty frame, not with a failure.
  EXPECT_FALSE(chat->photoBrowserPhotoAtIndex(3));

  EXPECT_TRUE(chat->performImageForIndex(0));
  EXPECT_FALSE(chat->performImageForIndex(1)) << "no thumbnail file";
  EXPECT_FALSE(chat->performImageForIndex(3));
  EXPECT_EQ(chat->actionSheetTitlesInPhotoBrowser(), (std::vector<std::string>{"转发"}));
  EXPECT_TRUE(chat->goalFrameForIndex(0).width() > 0);
  EXPECT_TRUE(chat->goalFrameForIndex(5).isEmpty());
}

// Index 0 forwards and reports no error; another index reports an error and leaves the forward
// count at 1. The completion runs once in both cases, so the browser is not left waiting.
TEST_F(ChatPhotoBrowserTest, ForwardingIsTheOnlyAction) {
  open(kPeer, "Peer");
  auto browser = KRVTPhotoBrowser::initWithDelegate({});
  std::vector<std::optional<base::Error>> answers;
  auto record = [&](const std::optional<base::Error>& e) { answers.push_back(e); };
  chat->photoBrowserActionSheetAtIndex(*browser, 0, nullptr, record);
  EXPECT_EQ(browser->transpordCountForTesting(), 1);
  chat->photoBrowserActionSheetAtIndex(*browser, 1, nullptr, record);
  EXPECT_EQ(browser->transpordCountForTesting(), 1);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[0]);
  ASSERT_TRUE(answers[1]);
  EXPECT_EQ(answers[1]->domain, "未实现");
  EXPECT_EQ(answers[1]->code, 0);
}

// The test plays the engine's part: it takes the tag that the loader left in requestTags, reports
// progress under it and then calls the block stored for it. The file name comes from the fid in
// the reply, not from the fileid asked for, and an error outweighs a good reply.
TEST_F(ChatPhotoBrowserTest, LoaderDownloadsBySlicesAndNamesTheFileInTheSdkFolder) {
  struct Case {
    const char* name;
    nlohmann::json body;
    bool progressAtOnce;
    std::optional<nlohmann::json> reply;
    bool failed;
    std::optional<std::string> path;  // under the SDK folder
  };
  // A progress of 0 is reported at once unless the file has two slices or more: 1000 / 100 is ten
  // slices, so nothing yet, while 1000 / 600 is less than two, so 0 is. A pieceSize of 0 or none
  // counts as a whole file. The slices row uses JSON numbers and the others strings, so both forms
  // must be read.
  const Case cases[] = {
      {"whole file", {{"fileid", "f1"}, {"length", "1000"}, {"pieceSize", "0"}}, true,
       nlohmann::json{{"fid", "f1"}}, false, "f1"},
      {"slices", {{"fileid", "f2"}, {"length", 1000}, {"pieceSize", 100}}, false,
       nlohmann::json{{"fid", "f2"}}, false, "f2"},
      {"under two slices", {{"fileid", "f3"}, {"length", "1000"}, {"pieceSize", "600"}}, true,
       nlohmann::json{{"fid", "f3"}}, false, "f3"},
      {"reply without fid", {{"fileid", "f4"}, {"length", "10"}}, true, nlohmann::json::object(), false, std::nullopt},
      {"fid leaving the folder", {{"fileid", "f5"}, {"length", "10"}}, true, nlohmann::json{{"fid", "../f5"}}, false,
       std::nullopt},
      {"failed download", {{"fileid", "f6"}, {"length", "10"}}, true, nlohmann::json{{"fid", "f6"}}, true,
       std::nullopt},
  };
  open(kPeer, "Peer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VTPhoto page;
    page.extContent = c.body.dump();
    std::vector<double> progress;
    std::vector<std::optional<std::string>> done;
    chat->VTPhotoAsyncLoadImage(
        page, [&](double p) { progress.push_back(p); },
        [&](const std::optional<std::string>& path) { done.push_back(path); });
    EXPECT_EQ(progress, c.progressAtOnce ? std::vector<double>{0} : std::vector<double>{});
    // Checked first because back() on an empty list is undefined; the newest request is the last
    // tag.
    ASSERT_FALSE(chat->requestTags.empty());
    const int32_t tag = chat->requestTags.back();
    // 3 of 10 must arrive as 0.3. The report reaches the block through the run loop, hence the run
    // until idle.
    engine_->onFileProgress(nullptr, tag, 3, 10, std::nullopt);
    env_.runUntilIdle();
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 0.3) << "each slice report is passed on";
    auto block = engine_->getonAppServiceBlockByTag(tag);
    ASSERT_TRUE(block);
    block(tag, c.reply, c.failed ? std::optional<base::Error>(base::Error::make("YondaErrorDomain", 5, "get file"))
                                 : std::nullopt);
    // The page hears exactly once, also when the download failed or the reply was unusable; it
    // then gets no path.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], c.path ? std::optional<std::string>(sdkFolder + "/" + *c.path) : std::nullopt);
    // A finished request leaves the list, so requestTags names only downloads still under way.
    EXPECT_TRUE(std::find(chat->requestTags.begin(), chat->requestTags.end(), tag) == chat->requestTags.end());
    // The progress block is withdrawn with the completion.
    const size_t reports = progress.size();
    // A late report, 4 of 10, must not reach the page after its completion.
    engine_->onFileProgress(nullptr, tag, 4, 10, std::nullopt);
    env_.runUntilIdle();
    EXPECT_EQ(progress.size(), reports);
  }
}

TEST_F(ChatPhotoBrowserTest, LoaderWithoutFileIdOrScreenGivesNothing) {
  open(kPeer, "Peer");
  VTPhoto noId;
  noId.extContent = R"({"length":"10"})";
  std::vector<std::optional<std::string>> done;
  // A copy to compare with, since the list need not be empty after the chat has opened.
  const auto tagsBefore = chat->requestTags;
  chat->VTPhotoAsyncLoadImage(noId, nullptr, [&](const std::optional<std::string>& p) { done.push_back(p); });
  ASSERT_EQ(done.size(), 1u);
  // Without a file id there is nothing to request, so the completion runs inside the call, with no
  // path.
  EXPECT_FALSE(done[0]);
  EXPECT_EQ(chat->requestTags, tagsBefore) << "nothing asked";

  // The screen is gone before the download ends: its page hears nothing.
  VTPhoto page;
  page.extContent = R"({"fileid":"f7","length":"10","pieceSize":"0"})";
  chat->VTPhotoAsyncLoadImage(page, nullptr, [&](const std::optional<std::string>& p) { done.push_back(p); });
  const int32_t tag = chat->requestTags.back();
  // Each strong reference is dropped in turn, from the navigation stack and window to the
  // fixture's own. If the weak pointer still locks afterwards, something such as the pending
  // download is holding the screen.
  nav->popViewController(false);
  window->setRootViewController(nullptr);
  window.reset();
  nav.reset();
  std::weak_ptr<ChatViewController> gone = chat;
  chat.reset();
  driver.settle();
  ASSERT_FALSE(gone.lock());
  // The block may or may not still be registered once the screen is gone. Either way the count
  // stays at 1, the answer from the first half of the test.
  if (auto block = engine_->getonAppServiceBlockByTag(tag)) block(tag, nlohmann::json{{"fid", "f7"}}, std::nullopt);
  EXPECT_EQ(done.size(), 1u);
}

TEST_F(ChatPhotoBrowserTest, BrowserShowsTheDownloadedPicture) {
  auto own = msg(kPeer, KRMsgType::kPicture, "{}", kT0, true);
  // The own picture is on disk before the browser opens, so its page needs no download. The
  // received one has neither picture nor thumbnail, so its page starts without an image.
  ASSERT_TRUE(base::file::writeAtomically(KRChatFiles::getImageStorePathWithMsgId(own->msgId), jpeg(300, 200, 0.8)));
  auto theirs = received({{"fileid", "pic9"}, {"length", "4096"}, {"pieceSize", "512"}}, kT0 + 1);
  ASSERT_NO_FATAL_FAILURE(store({own, theirs}));
  open(kPeer, "Peer");
  ASSERT_EQ(chat->allMessages.size(), 2u);
  // Messages are in time order, so index 1 is the received one, sent at kT0 + 1, and the browser
  // must open on page 1.
  chat->openPhotoBrowserForMsg(chat->allMessages[1]);
  driver.settle();
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(chat->imageMsgs.size(), 2u);
  EXPECT_EQ(browser->currentPageIndex(), 1);
  EXPECT_TRUE(browser->actionButton()->isHidden()) << "the chat hides the action button";
  EXPECT_FALSE(browser->currentImage());
  const int32_t tag = chat->requestTags.back();
  // 4096 bytes in slices of 512 make eight, so 4 of 8 shows as 50%.
  engine_->onFileProgress(nullptr, tag, 4, 8, std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(browser->progressLabel()->text(), "50%");

  // The file must be in place before the completion runs, because the browser loads the path that
  // it is handed.
  ASSERT_TRUE(base::file::writeAtomically(sdkFolder + "/pic9", jpeg(320, 240, 0.3)));
  engine_->getonAppServiceBlockByTag(tag)(tag, nlohmann::json{{"fid", "pic9"}}, std::nullopt);
  driver.settle();
  ASSERT_TRUE(browser->currentImage());
  EXPECT_EQ(browser->currentImage()->size(), (ui::Size{320, 240}));
  EXPECT_TRUE(browser->progressLabel()->isHidden());
  screenshot("photo_browser");

  // The image is expected right after the call, without settling, as this page is read from a
  // local file.
  browser->showPhotoAtIndex(0);
  ASSERT_TRUE(browser->currentImage());
  EXPECT_EQ(browser->currentImage()->size(), (ui::Size{300, 200}));
}

}  // namespace
}  // namespace parlix
