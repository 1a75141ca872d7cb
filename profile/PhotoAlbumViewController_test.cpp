/*
 * Drives the album screen through taps, long presses and sheets against a local service whose
 * replies come from photos_. SetUp() installs handlers for listing, uploading and deleting; each
 * waits at its own gate, so a test can hold a reply back and choose the order in which replies
 * land. The handlers and the test body share the recorded requests under mutex_, and two flags
 * make the service refuse. Most checks compare three views of the same event: what the service
 * received, what the album's list holds and what the delegate was told. Since replies arrive
 * later, tests wait with waitTicking() before they check.
 */
#include "profile/PhotoAlbumViewController.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Views/PictureGridCell.h"
#include "media/KRPhotoPickers.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/av/CaptureDevice.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/PhotoItemInfo.h"
#include "profile/test/LibraryPicker.h"
#include "profile/test/ProfileScreensTest.h"
#include "profile/test/RouteGate.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace photo_album_view_controller_test {

using service::ApiReply;
using service::ApiRequest;
using service::ApiServer;

// Keeps the ids in the order of the calls. A photo without an id is recorded as an empty string,
// so the call itself still shows up.
class RecordingDelegate : public PhotoAlbumViewControllerDelegate {
 public:
  void photoAlbumViewAddPhotoItem(const std::shared_ptr<PhotoItemInfo>& item) override {
    added.push_back(item->weiboId.value_or(""));
  }
  void photoAlbumViewDelPhotoItem(const std::shared_ptr<PhotoItemInfo>& item) override {
    deleted.push_back(item->weiboId.value_or(""));
  }
  std::vector<std::string> added, deleted;
};

using Gate = test::RouteGate;

// The album's three routes answered from a list the test holds: the statuses
// of the signed-in user, newest first.
class AlbumTest : public test::ProfileScreensTest {
 protected:
  // The photo library and the camera are shared by the whole process, so they are reset before the
  // screen is built. The handlers go in after the base SetUp(), since they need its host_.
  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
    ProfileScreensTest::SetUp();
    auto& api = host_->api();
    api.setHandler("GET", "/statuses/user_timeline", [this](const ApiRequest& r) {
      // The gate is waited for before the lock is taken, here and in the other two handlers. A
      // held request would otherwise keep mutex_, and the test body could not read the records
      // meanwhile.
      timelineGate_.wait();
      std::lock_guard lock(mutex_);
      // The recorded uid also serves as the sign that the request has reached the service; open()
      // waits for it.
      timelineUids_.push_back(r.param("uid").value_or(""));
      nlohmann::json statuses = nlohmann::json::array();
      for (const auto& s : photos_)
        if (statuses.size() < 20) statuses.push_back(s);
      return reply(ApiServer::success({{"statuses", statuses}}));
    });
    api.setHandler("POST", "/statuses/upload", [this](const ApiRequest& r) {
      uploadGate_.wait();
      std::lock_guard lock(mutex_);
      const auto* part = r.part("pic");
      if (!part) return reply(ApiServer::failure("no picture", "400"));
      // Refuses before anything is recorded, so uploaded_ counts accepted pictures only and a
      // refused one leaves photos_ as it was.
      if (refuseUpload_) return reply(ApiServer::failure("传不上", "500", "传不上"));
      uploaded_.push_back(part->content);
      // Ids follow the number of accepted uploads in the test: the first is "up1", the next "up2".
      // The count is not reset when photos_ is filled again.
      nlohmann::json status = {{"id", "up" + std::to_string(uploaded_.size())}, {"uid", kMeUid}, {"pic", "up"}};
      // Put at the front to keep the newest first, matching where the album inserts the photo
      // itself.
      photos_.insert(photos_.begin(), status);
      return reply(ApiServer::success(status));
    });
    api.setHandler("POST", "/statuses/destroy", [this](const ApiRequest& r) {
      destroyGate_.wait();
      std::lock_guard lock(mutex_);
      const std::string id = r.param("id").value_or("");
      // Recorded before the refusal, in contrast to uploads, so a test can show that a refused
      // deletion did reach the service.
      destroyed_.push_back(id);
      if (refuseDestroy_) return reply(ApiServer::failure("删不掉", "500", "删不掉"));
      std::erase_if(photos_, [&](const nlohmann::json& s) { return s["id"] == id; });
      return reply(ApiServer::success({{"id", id}}));
    });
  }
  void TearDown() override {
    // Opens the gates first, so a handler still waiting at one can finish; otherwise taking the
    // host down could wait for it without end.
    timelineGate_.open();
    uploadGate_.open();
    destroyGate_.open();
    album_.reset();
    ProfileScreensTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
  }

  static ApiReply reply(const nlohmann::json& body) { return ApiReply{200, body.dump()}; }

  // `count` photos of the signed-in user, "p1" the newest.
  void givePhotos(int count) {
    // Stores one real picture that the photos share, so thumbnails can be fetched and drawn. This
    // happens before the lock, which is needed just for the list.
    const std::string pic = host_->store().storeFile(
        ui::Image::withColor(ui::Color::rgb255(90, 160, 220), {200, 150})->pngData(), "image/png",
        service::ServiceStore::FileKind::Picture);
    std::lock_guard lock(mutex_);
    photos_.clear();
    for (int i = 1; i <= count; ++i)
      photos_.push_back({{"id", "p" + std::to_string(i)}, {"uid", kMeUid}, {"pic", pic}, {"text", ""}});
  }

  std::shared_ptr<KRUserInfo> record(const std::string& uid, const std::string& name) {
    auto user = std::make_shared<KRUserInfo>();
    user->uid = uid;
    user->setNickName(name);
    return user;
  }

  // Pushes the album and returns once its photos are on screen. It goes in two steps: first the
  // request must have arrived, then the progress notice must be gone and the grid must show the
  // expected number of items.
  void open(std::shared_ptr<KRUserInfo> user) {
    album_ = std::make_shared<PhotoAlbumViewController>();
    album_->setUserInfo(std::move(user));
    album_->setDelegate(delegate_);
    nav_->pushViewController(album_, false);
    driver_.settle();
    ASSERT_TRUE(waitTicking([&] {
      // settle() runs before the lock is taken, so the handlers are free to use mutex_ while the
      // screen catches up. A Weibo album does not call the timeline route, which is why it passes
      // at once.
      driver_.settle();
      std::lock_guard lock(mutex_);
      return !timelineUids_.empty() || album_->userInfo()->isWeiboUserInfo;
    }));
    // When a test opens a second album, the wait above is already satisfied by the earlier
    // request, so this one does the real waiting.
    ASSERT_TRUE(waitTicking([&] {
      driver_.settle();
      return !ui::ProgressHUD::HUDForView(album_->view()) && album_->photoGridView->numberOfItems() == expectedItems();
    })) << album_->photoGridView->numberOfItems();
  }
  void openOwn() { ASSERT_NO_FATAL_FAILURE(open(record(kMeUid, "阿明"))); }
  // Works out the grid's size from the service's list, independently of the album: in the own
  // album 0 photos give 1 item, 19 give 20 and 23 give 20. It locks mutex_ itself, so it must not
  // be called with the lock held.
  int expectedItems() {
    std::lock_guard lock(mutex_);
    const bool own = album_->userInfo()->uid == std::string(kMeUid);
    const int photos = std::min<int>(int(photos_.size()), 20);
    // For Weibo this is the album's own count, so open() proves no more than that grid and list
    // agree. A test has to wait for the photos itself.
    return album_->userInfo()->isWeiboUserInfo ? int(album_->picInfoItems().size())
                                               : photos + (own && photos < 20 ? 1 : 0);
  }
  // Reads the album's list and not the service's, so it needs no lock and may be called while
  // mutex_ is held.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& p : album_->picInfoItems()) out.push_back(p->weiboId.value_or(""));
    return out;
  }
  ui::GridViewCellPtr cell(int index) {
    // The grid recycles its cells, so one out of sight may not exist. Scrolling there first makes
    // the lookup reliable for items further down.
    album_->photoGridView->scrollToItemAtIndex(index, false);
    driver_.settle();
    return album_->photoGridView->cellForItemAtIndex(index);
  }
  // Adds a picture of that size through the add tile and the library.
  void pickFromLibrary(ui::Size size) {
    const auto saved = test::saveLibraryPicture(size, ui::Color::rgb255(220, 120, 60));
    ASSERT_TRUE(saved);
    // The last item is the add tile only in the own album with fewer than 20 photos, so this
    // helper must not be used on a full album.
    ASSERT_TRUE(driver_.tap(cell(album_->photoGridView->numberOfItems() - 1))) << driver_.lastMiss();
    driver_.settle();
    ASSERT_TRUE(driver_.isShowing(PhotoAlbumViewController::kAddSheetTitle));
    ASSERT_TRUE(driver_.tapActionSheetButton(PhotoAlbumViewController::kFromLibraryTitle));
    driver_.settle();
    ASSERT_NO_FATAL_FAILURE(test::chooseInLibraryPicker(driver_, *nav_, *saved));
  }
  // Waits until no progress notice is left on the album. A test calls it after starting an upload
  // or a deletion from the grid, to know that the reply has been handled.
  bool idle() {
    return waitTicking([&] {
      driver_.settle();
      return !ui::ProgressHUD::HUDForView(album_->view());
    });
  }
  void startEditing() {
    // Enters edit mode by touch, as a user would, which also covers the route through the grid's
    // own notice. At least one item must be present.
    ASSERT_TRUE(driver_.longPress(cell(0)));
    driver_.settle();
    ASSERT_TRUE(album_->photoGridView->isEditing());
  }
  // The delete badge of a photo in edit mode.
  std::shared_ptr<ui::Button> badge(int index) {
    auto c = cell(index);
    // Null means either that there is no cell or that the cell carries no badge; the tests use the
    // second case for the add tile.
    return c ? c->deleteButton() : nullptr;
  }
  std::shared_ptr<KRVTPhotoBrowser> browser() {
    // Null when another kind of screen is on top, so this also tells whether the browser is still
    // open.
    return std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  }
  std::vector<std::string> destroyed() {
    // Returns a copy made under the lock, so the caller can compare it while handlers go on
    // recording.
    std::lock_guard lock(mutex_);
    return destroyed_;
  }

  // Guards the lists below, which the handlers and the test body both use. The refusal flags are
  // atomic instead, so a test can flip them without the lock.
  std::mutex mutex_;
  std::vector<nlohmann::json> photos_;
  std::vector<std::string> uploaded_, destroyed_, timelineUids_;
  std::atomic<bool> refuseDestroy_ = false;
  std::atomic<bool> refuseUpload_ = false;
  Gate timelineGate_, uploadGate_, destroyGate_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<PhotoAlbumViewController> album_;
};

// Opens the own album at sizes around the limit of 20 and checks the item count and the add tile,
// or the alert that replaces it.
TEST_F(AlbumTest, TheOwnAlbumOffersTheAddTileUpToNineteenPhotosAndRefusesATwentyFirst) {
  struct Case {
    int photos;
    int items;
    bool addTile;
  };
  // 19 photos are the most that leave room for the tile, 20 fill the album, and 23 show that a
  // longer list is cut to the first 20 with no tile after them.
  const Case cases[] = {{0, 1, true}, {19, 20, true}, {20, 20, false}, {23, 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photos);
    givePhotos(c.photos);
    ASSERT_NO_FATAL_FAILURE(openOwn());
    EXPECT_EQ(album_->title(), PhotoAlbumViewController::kOwnTitle);
    ASSERT_TRUE(album_->titleNavBarRightBtn);
    EXPECT_FALSE(album_->titleNavBarRightBtn->isHidden());
    EXPECT_EQ(album_->photoGridView->numberOfItems(), c.items);
    EXPECT_EQ(album_->showAddIcon(), c.addTile);
    EXPECT_EQ(album_->picInfoItems().size(), size_t(std::min(c.photos, 20))) << "only the first page is loaded";
    if (c.addTile) {
      auto last = std::dynamic_pointer_cast<PictureGridCell>(cell(c.items - 1));
      ASSERT_TRUE(last);
      ASSERT_TRUE(last->picture->image());
      EXPECT_EQ(last->picture->image()->name(), PhotoAlbumViewController::kAddPicture) << "the add tile is last";
    } else {
      // No tile is left to tap in a full album, so the method is called directly to reach its own
      // check of the limit.
      album_->addPhotoAction();
      driver_.settle();
      EXPECT_TRUE(driver_.isShowing(PhotoAlbumViewController::kLimitText));
      EXPECT_FALSE(driver_.isShowing(PhotoAlbumViewController::kAddSheetTitle));
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    }
    {
      std::lock_guard lock(mutex_);
      ASSERT_FALSE(timelineUids_.empty());
      // The records add up over the cases, so the last entry belongs to the album just opened.
      EXPECT_EQ(timelineUids_.back(), kMeUid);
    }
    nav_->popViewController(false);
    driver_.settle();
  }
}

// Leaves the album while its request is held, then lets the reply through and checks that nothing
// changed.
TEST_F(AlbumTest, PhotosThatArriveAfterTheAlbumWasLeftAreDropped) {
  givePhotos(3);
  timelineGate_.close();
  album_ = std::make_shared<PhotoAlbumViewController>();
  album_->setUserInfo(record(kMeUid, "阿明"));
  nav_->pushViewController(album_, false);
  driver_.settle();
  // album_ still holds the screen after this, so it stays alive and the weak pointer in the reply
  // block still locks. What has to drop the photos is the check of the navigation stack.
  nav_->popViewController(false);
  driver_.settle();
  timelineGate_.open();
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    std::lock_guard lock(mutex_);
    return !timelineUids_.empty();
  }));
  // The recorded uid shows that the handler ran, not that the album has seen its reply. The extra
  // time gives a wrongly accepted reply the chance to show up.
  driver_.env().advance(1);
  driver_.settle();
  EXPECT_TRUE(album_->picInfoItems().empty());
  EXPECT_EQ(album_->photoGridView->numberOfItems(), 1) << "the add tile alone, as it was left";
}

// Covers an album that belongs to somebody else: which entries are kept, that neither adding nor
// editing is offered, and that the browser forwards instead of deleting.
TEST_F(AlbumTest, AWeiboAlbumKeepsOnlyEntriesWithBothSizesAndAnothersAlbumOnlyForwards) {
  // The second entry lacks the original and the third the middle size, so the first and fourth
  // remain and become items 0 and 1.
  host_->api().setReply("GET", "/weiboport/photos",
                        ApiServer::success(nlohmann::json::array({
                            {{"bmiddle_pic", "http://127.0.0.1:9/m1.jpg"}, {"original_pic", "http://127.0.0.1:9/o1.jpg"}},
                            {{"bmiddle_pic", "http://127.0.0.1:9/m2.jpg"}},
                            {{"original_pic", "http://127.0.0.1:9/o3.jpg"}},
                            {{"bmiddle_pic", "http://127.0.0.1:9/m4.jpg"}, {"original_pic", "http://127.0.0.1:9/o4.jpg"}},
                        })));
  auto weibo = record("2000123", "微博人");
  weibo->isWeiboUserInfo = true;
  ASSERT_NO_FATAL_FAILURE(open(weibo));
  // open() is satisfied with an empty Weibo album as long as grid and list agree, so the two
  // photos have to be awaited here.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return album_->picInfoItems().size() == 2;
  }));
  EXPECT_EQ(album_->picInfoItems()[0]->thumbnailUrl(), "http://127.0.0.1:9/m1.jpg");
  EXPECT_EQ(album_->picInfoItems()[0]->picUrl(), "http://127.0.0.1:9/o1.jpg");
  EXPECT_EQ(album_->picInfoItems()[1]->picUrl(), "http://127.0.0.1:9/o4.jpg");
  EXPECT_EQ(album_->photoGridView->numberOfItems(), 2) << "no add tile in another's album";
  auto request = host_->api().lastRequest("/weiboport/photos");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("weibo_uid"), "2000123");
  // The same number that limits uploads is sent as the size of the page.
  EXPECT_EQ(request->param("count"), "20");

  EXPECT_EQ(album_->title(), "微博人的相册");
  EXPECT_TRUE(!album_->titleNavBarRightBtn || album_->titleNavBarRightBtn->isHidden());
  // A long press starts editing in the grid whoever owns the album, so this shows that the album
  // ends it again at once.
  ASSERT_TRUE(driver_.longPress(cell(0)));
  driver_.settle();
  EXPECT_FALSE(album_->photoGridView->isEditing()) << "another's album cannot be edited";

  ASSERT_TRUE(driver_.tap(cell(1)));
  driver_.settle();
  auto b = browser();
  ASSERT_TRUE(b);
  // The tapped item's index becomes the browser's first page, and without an add tile the numbers
  // of pages and items are equal.
  EXPECT_EQ(b->currentPageIndex(), 1);
  EXPECT_EQ(b->numberOfPhotos(), 2);
  b->showActionSheet();
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(KRVTPhotoBrowser::kForwardTitle));
  EXPECT_FALSE(driver_.isShowing(KRVTPhotoBrowser::kDeleteTitle));
  ASSERT_TRUE(driver_.tapActionSheetButton(KRVTPhotoBrowser::kCancelTitle));
}

// Sends three pictures and checks the bytes that reached the service, then tries one that cannot
// be decoded and one that the service refuses.
TEST_F(AlbumTest, AnUploadGoesFirstAtMostSixHundredFortyWide) {
  struct Case {
    ui::Size picked;
    int width, height;
  };
  // The first is halved exactly, the second needs its height rounded, and the third is below the
  // limit and must keep its size.
  const Case cases[] = {{{1280, 960}, 640, 480}, {{1000, 333}, 640, 213}, {{600, 400}, 600, 400}};
  givePhotos(2);
  ASSERT_NO_FATAL_FAILURE(openOwn());
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked.width);
    // Held, so the progress is seen while the upload runs.
    uploadGate_.close();
    ASSERT_NO_FATAL_FAILURE(pickFromLibrary(c.picked));
    // Fetched while the upload is held, as the notice may vanish once the gate opens. The gate is
    // opened before the checks, so a failed one does not leave the upload hanging.
    auto hud = ui::ProgressHUD::HUDForView(album_->view());
    uploadGate_.open();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), PhotoAlbumViewController::kUploadingText);
    ASSERT_TRUE(idle());
    ++n;
    std::string bytes;
    {
      std::lock_guard lock(mutex_);
      ASSERT_EQ(uploaded_.size(), n);
      bytes = uploaded_.back();
    }
    // Decodes what the service received, so the size checked is that of the JPEG sent and not of
    // an image held by the album.
    auto sent = ui::Image::fromData(base::Data(bytes.begin(), bytes.end()));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->pixelWidth(), c.width);
    EXPECT_EQ(sent->pixelHeight(), c.height);
    const std::string id = "up" + std::to_string(n);
    ASSERT_EQ(album_->picInfoItems().size(), 2 + n);
    EXPECT_EQ(album_->picInfoItems().front()->weiboId, id) << "the new photo is first";
    ASSERT_FALSE(delegate_->added.empty());
    EXPECT_EQ(delegate_->added.back(), id);
    // Two photos at the start, n uploads and the add tile: after the first upload that makes 4.
    EXPECT_EQ(album_->photoGridView->numberOfItems(), int(3 + n));
    EXPECT_FALSE(nav_->presentedViewController()) << "the picker went";
  }

  // A picture that does not decode is not sent.
  {
    const auto before = ids();
    const auto broken = test::saveUndecodableLibraryPicture();
    ASSERT_TRUE(broken);
    ASSERT_TRUE(driver_.tap(cell(album_->photoGridView->numberOfItems() - 1)));
    driver_.settle();
    ASSERT_TRUE(driver_.tapActionSheetButton(PhotoAlbumViewController::kFromLibraryTitle));
    driver_.settle();
    ASSERT_NO_FATAL_FAILURE(test::chooseInLibraryPicker(driver_, *nav_, *broken));
    EXPECT_TRUE(driver_.isShowing(kUnreadablePictureText));
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(album_->view()));
    std::lock_guard lock(mutex_);
    // The count stays at the three earlier uploads, which shows that the broken picture was
    // stopped before any request.
    EXPECT_EQ(uploaded_.size(), n);
    EXPECT_EQ(ids(), before);
  }

  // A refused upload says why and leaves the list as it was.
  refuseUpload_ = true;
  const auto before = ids();
  // The delegate must hear nothing of a refused upload, so its earlier count is kept for
  // comparison.
  const size_t added = delegate_->added.size();
  ASSERT_NO_FATAL_FAILURE(pickFromLibrary({800, 600}));
  ASSERT_TRUE(idle());
  EXPECT_TRUE(driver_.isShowing("传不上"));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(ids(), before);
  EXPECT_EQ(delegate_->added.size(), added);
}

// Walks one photo through the three outcomes of the question: cancelled, refused by the service
// and accepted.
TEST_F(AlbumTest, DeletingFromTheGridAsksFirstAndKeepsThePhotoOnCancelOrRefusal) {
  givePhotos(3);
  ASSERT_NO_FATAL_FAILURE(openOwn());
  ASSERT_NO_FATAL_FAILURE(startEditing());
  EXPECT_EQ(album_->titleNavBarRightBtn->currentImage()->name(), PhotoAlbumViewController::kCompletePicture);
  // With photos at 0 to 2, index 3 is the add tile.
  EXPECT_FALSE(badge(3)) << "the add tile cannot be deleted";
  ASSERT_TRUE(badge(0));
  EXPECT_EQ(badge(0)->currentImage()->name(), PhotoAlbumViewController::kDeleteBadgePicture);
  // Thumbnails arrive after the grid is drawn, so the screenshot waits for the first of them.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    auto first = std::dynamic_pointer_cast<PictureGridCell>(cell(0));
    return first && first->picture->image();
  })) << "the thumbnails load";
  uitest::keepScreenshot(driver_, "profile-album-editing");

  // Cancel: nothing sent, the photo stays.
  ASSERT_TRUE(badge(1));
  ASSERT_TRUE(driver_.tap(badge(1))) << driver_.lastMiss();
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing(PhotoAlbumViewController::kDeleteConfirmText));
  ASSERT_TRUE(driver_.tapAlertButton(PhotoAlbumViewController::kCancelTitle));
  driver_.settle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_TRUE(destroyed().empty());

  // Refused: the service's words, the photo stays.
  refuseDestroy_ = true;
  ASSERT_TRUE(driver_.tap(badge(1)));
  driver_.settle();
  ASSERT_TRUE(driver_.tapAlertButton(PhotoAlbumViewController::kOkTitle));
  driver_.settle();
  ASSERT_TRUE(idle());
  // Exactly one request: the refused deletion was sent, and the cancelled one before it was not.
  EXPECT_EQ(destroyed(), std::vector<std::string>{"p2"});
  EXPECT_TRUE(driver_.isShowing("删不掉"));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"p1", "p2", "p3"}));
  // The delegate is told of photos that are really gone, so a refusal must not reach it.
  EXPECT_TRUE(delegate_->deleted.empty());

  // Accepted: that photo goes.
  refuseDestroy_ = false;
  ASSERT_TRUE(driver_.tap(badge(1)));
  driver_.settle();
  ASSERT_TRUE(driver_.tapAlertButton(PhotoAlbumViewController::kOkTitle));
  ASSERT_TRUE(idle());
  // The removal is animated and ends in a reload, so the clock is moved on before the items are
  // counted.
  driver_.env().advance(1);
  driver_.settle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"p1", "p3"}));
  EXPECT_EQ(delegate_->deleted, std::vector<std::string>{"p2"});
  // Two photos and the add tile.
  EXPECT_EQ(album_->photoGridView->numberOfItems(), 3);

  // A tap on the right button ends editing.
  ASSERT_TRUE(driver_.tap(album_->titleNavBarRightBtn));
  driver_.settle();
  EXPECT_FALSE(album_->photoGridView->isEditing());
  EXPECT_EQ(album_->titleNavBarRightBtn->currentImage()->name(), PhotoAlbumViewController::kManagementPicture);
}

// Deletes the single photo of an album from inside the browser, first refused and then accepted.
TEST_F(AlbumTest, DeletingTheLastPhotoInTheBrowserClosesItAndLeavesTheAddTile) {
  givePhotos(1);
  ASSERT_NO_FATAL_FAILURE(openOwn());
  ASSERT_TRUE(driver_.tap(cell(0)));
  driver_.settle();
  auto b = browser();
  ASSERT_TRUE(b);

  // Refused: the browser's own failure notice, the photo stays.
  refuseDestroy_ = true;
  b->showActionSheet();
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(KRVTPhotoBrowser::kForwardTitle));
  ASSERT_TRUE(driver_.tapActionSheetButton(KRVTPhotoBrowser::kDeleteTitle));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing("删除失败");
  }));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The error travels through the completion that the album calls, so it ends up with the browser,
  // which shows the notice.
  EXPECT_TRUE(b->lastActionError());
  EXPECT_EQ(ids(), std::vector<std::string>{"p1"});
  // The same browser must still be on top, as its photo was not deleted.
  EXPECT_EQ(browser(), b);

  refuseDestroy_ = false;
  {
    std::lock_guard lock(mutex_);
    // Forgets the refused attempt, so the check further down sees the accepted request alone.
    destroyed_.clear();
  }
  b->showActionSheet();
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton(KRVTPhotoBrowser::kDeleteTitle));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    // The album drops its photo before it reloads the browser, which then finds no pages left and
    // gives way to the album.
    return nav_->topViewController() == album_;
  })) << "the emptied browser closes";
  EXPECT_EQ(destroyed(), std::vector<std::string>{"p1"});
  EXPECT_TRUE(album_->picInfoItems().empty());
  EXPECT_EQ(delegate_->deleted, std::vector<std::string>{"p1"});
  EXPECT_EQ(album_->photoGridView->numberOfItems(), 1) << "the add tile alone";
}

// An upload that lands while a deletion waits shifts the list by one: the
// deletion still removes the photo it named, from the grid and from the browser.
TEST_F(AlbumTest, ADeletionRemovesThePhotoItNamedEvenWhenAnUploadLandsMeanwhile) {
  // The two rounds use the same fixture, so photos_ and the delegate's record are reset at the
  // start, while destroyed_ and the upload count carry on.
  for (const bool fromBrowser : {false, true}) {
    SCOPED_TRACE(fromBrowser ? "browser" : "grid");
    givePhotos(2);
    delegate_->deleted.clear();
    ASSERT_NO_FATAL_FAILURE(openOwn());
    // Holds the upload back so that it can land at a chosen moment, after the deletion has been
    // started.
    uploadGate_.close();
    ASSERT_NO_FATAL_FAILURE(pickFromLibrary({300, 200}));
    // The upload's notice covers the grid; the deletion of p1 is asked
    // through the grid's own entry points, as a touch would.
    if (fromBrowser) {
      // Here the deletion is sent first but answered last, so the upload lands while the request
      // is under way.
      destroyGate_.close();
      album_->gridViewDidTapItemAtIndex(0);
      driver_.settle();
      auto b = browser();
      ASSERT_TRUE(b);
      b->showActionSheet();
      driver_.settle();
      ASSERT_TRUE(driver_.tapActionSheetButton(KRVTPhotoBrowser::kDeleteTitle));
      driver_.settle();
      uploadGate_.open();
      ASSERT_TRUE(waitTicking([&] {
        driver_.settle();
        // Now the list is the upload, p1, p2, and p1 has moved from 0 to 1.
        return album_->picInfoItems().size() == 3;
      }));
      destroyGate_.open();
      ASSERT_TRUE(waitTicking([&] {
        driver_.settle();
        return album_->picInfoItems().size() == 2;
      }));
      EXPECT_EQ(browser(), b) << "photos are left, the browser stays";
      nav_->popViewController(false);
    } else {
      album_->photoGridView->setEditing(true);
      // In this round the upload lands while the alert is still open, so the deletion is sent
      // after the list has already moved.
      album_->gridViewProcessDeleteActionForItemAtIndex(0);
      driver_.settle();
      ASSERT_TRUE(driver_.isShowing(PhotoAlbumViewController::kDeleteConfirmText));
      uploadGate_.open();
      ASSERT_TRUE(waitTicking([&] {
        driver_.settle();
        return album_->picInfoItems().size() == 3;
      }));
      ASSERT_TRUE(driver_.tapAlertButton(PhotoAlbumViewController::kOkTitle));
      ASSERT_TRUE(waitTicking([&] {
        driver_.settle();
        return album_->picInfoItems().size() == 2;
      }));
    }
    driver_.settle();
    // The grid round runs first and uses "up1", so the upload of the browser round is the second
    // one.
    const std::string uploaded = fromBrowser ? "up2" : "up1";
    // The last entry is the one to look at, because the browser round adds to the record of the
    // grid round.
    EXPECT_EQ(destroyed().back(), "p1");
    // Had the album removed whatever was at the remembered index 0, the new upload would be gone
    // and p1 would still be here.
    EXPECT_EQ(ids(), (std::vector<std::string>{uploaded, "p2"}));
    EXPECT_EQ(delegate_->deleted, std::vector<std::string>{"p1"});
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

}  // namespace photo_album_view_controller_test
}  // namespace parlix
