// The invitation's pictures on the detail against the local service: the
// grid's sizes, the photo browser's data and overlay, the host's grid with
// the add tile, uploads answering out of order, failed uploads and refused
// updates, and removing pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "media/KRVTPhotoBrowser.h"
#include "meals/FeedImageOverlayView.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/av/CaptureDevice.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace rub_meal_detail_pictures_test {

using Detail = RubMealDetailViewController;
using nlohmann::json;

// Invitations by their pictures; the sizes are written in the ids.
enum Which : size_t { kNone, kTall, kSquare, kNoWidth, kTiny, kSmallWide, kTwo, kFour, kMineNull, kMineTwo };

// A picture whose width tells the uploads apart on the service.
ui::ImagePtr picture(int width, ui::Color color = ui::Color::rgb255(90, 150, 210)) {
  return ui::Image::withColor(color, {double(width), 40});
}

int widthOf(const std::string& bytes) {
  auto info = service::sniffPicture(base::Data(bytes.begin(), bytes.end()));
  return info ? info->width : 0;
}

class RubMealPicturesTest : public test::MealScreensTest {
 protected:
  std::vector<Meal> meals() const override {
    auto with = [](std::string host, std::string topic, json pics) {
      Meal m{std::move(host), std::move(topic), 1, 2};
      m.props = {{"detail_pics", std::move(pics)}};
      return m;
    };
    return {with(kHostB, "没有图", json::array()),
            with(kHostB, "竖图", {"300-600-f1"}),
            with(kHostB, "方图", {"150-150-f1"}),
            with(kHostB, "无宽", {"0-400-f1"}),
            with(kHostB, "小图", {"40-30-f1"}),
            with(kHostB, "扁小图", {"100-50-f1"}),
            with(kHostB, "两张", {"80-80-f1", "80-80-f2"}),
            with(kHostB, "四张", json::array()),
            with(kMeUid, "我的空局", {"null"}),
            with(kMeUid, "我的两张", json::array())};
  }
  void seedMore(service::ServiceStore& store) override {
    service::FeedStore feeds{store};
    auto attach = [&](Which meal, const std::string& uid, std::vector<ui::Color> colors) {
      json ids = json::array();
      int width = 200;
      for (const auto& c : colors) ids.push_back(feeds.addPicture(picture(width += 20, c)->jpegData(0.9), uid));
      auto feed = feeds.feed(ids_[meal]);
      json props = feed->props;
      props["detail_pics"] = ids;
      feeds.setProps(ids_[meal], props);
      return ids;
    };
    four_ = attach(kFour, kHostB,
                   {ui::Color::rgb255(230, 120, 90), ui::Color::rgb255(120, 190, 110), ui::Color::rgb255(90, 140, 220),
                    ui::Color::rgb255(240, 200, 80)});
    mineTwo_ = attach(kMineTwo, kMeUid, {ui::Color::rgb255(230, 120, 90), ui::Color::rgb255(90, 140, 220)});
  }

  void TearDown() override {
    av::CaptureDevice::resetForTesting();
    test::MealScreensTest::TearDown();
  }

  std::shared_ptr<Detail> openLoaded(Which meal) {
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = std::make_shared<KRFeedInfo>();
    args.feedInfo->feedId = std::to_string(ids_[meal]);
    auto screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
    nav->pushViewController(screen, false);
    driver.settle();
    if (!waitTicking([&] { return screen->moreButton->isEnabled(); })) {
      ADD_FAILURE() << "meal " << int(meal) << " never loaded";
      return nullptr;
    }
    driver.settle();
    return screen;
  }
  // Waits for the change on the way to end.
  void waitForChange(const std::shared_ptr<Detail>& screen) {
    ASSERT_TRUE(waitTicking([&] { return !screen->pictureChangeRunning; }));
    driver.settle();
  }
  // Waits until the grid's first `count` items show their pictures, not the placeholder.
  void waitForPictures(ui::GridView& grid, int count) {
    const auto placeholder = ui::Image::named(Detail::kPictureSmallPlaceholder);
    EXPECT_TRUE(waitTicking([&] {
      for (int i = 0; i < count; ++i) {
        auto cell = grid.cellForItemAtIndex(i);
        auto image = cell && !cell->subviews().empty()
                         ? std::dynamic_pointer_cast<ui::ImageView>(cell->subviews().front())
                         : nullptr;
        if (!image || !image->image() || image->image() == placeholder) return false;
      }
      return true;
    }));
    driver.settle();
  }
  // Lets the HUD and any tip go, as a person waits for them.
  void letTipsGo() {
    env_.advance(3);
    driver.settle();
  }
  json storedPictures(Which meal) {
    service::FeedStore feeds{host_->store()};
    auto props = feeds.feed(ids_[meal])->props;
    return props.value("detail_pics", json::array());
  }
  std::vector<std::string> updatesSent() {
    std::vector<std::string> out;
    for (const auto& r : host_->api().requests("/cengfan/update")) out.push_back(r.param("pic_id").value_or("?"));
    return out;
  }
  // The album picker of the host's add tile, with `pictures` chosen in it.
  void addFromAlbum(const std::shared_ptr<Detail>& screen, const std::vector<ui::ImagePtr>& pictures,
                    int expectedFreePlaces) {
    auto tile = screen->rubMealGridView->cellForItemAtIndex(screen->rubMealGridView->numberOfItems() - 1);
    ASSERT_TRUE(driver.tap(tile));
    ASSERT_TRUE(driver.tapActionSheetButton(Detail::kFromAlbumTitle));
    auto album = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
    ASSERT_TRUE(album);
    EXPECT_EQ(album->maxSelectNum(), expectedFreePlaces);
    std::vector<HNPickedPhoto> picked(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) picked[i].image = pictures[i];
    album->onFinish(picked, false);
    driver.settle();
  }
  // Uploads answer only in `order` (of picture widths), each after the one
  // before it has been answered; every upload must be out for that.
  void answerUploadsInOrder(std::vector<int> order) {
    auto real = host_->api().handlerFor("POST", "/groups/statuses/upload/pic");
    auto gate = gate_;
    gate->order = std::move(order);
    host_->api().setHandler("POST", "/groups/statuses/upload/pic", [real, gate](const service::ApiRequest& r) {
      const int width = r.part("pic") ? widthOf(r.part("pic")->content) : 0;
      std::unique_lock lock(gate->mutex);
      // Bounded only so that a fault here fails the test instead of hanging it.
      gate->turn.wait_for(lock, std::chrono::seconds(10), [&] {
        return gate->next >= gate->order.size() || gate->order[gate->next] == width;
      });
      auto reply = real(r);
      ++gate->next;
      gate->turn.notify_all();
      return reply;
    });
  }
  // Uploads of a picture `width` wide are refused `times` times (-1: always).
  void refuseUploads(int width, int times) {
    auto real = host_->api().handlerFor("POST", "/groups/statuses/upload/pic");
    auto left = std::make_shared<std::atomic<int>>(times);
    host_->api().setHandler("POST", "/groups/statuses/upload/pic", [real, width, left](const service::ApiRequest& r) {
      const bool match = r.part("pic") && widthOf(r.part("pic")->content) == width;
      if (match && (left->load() < 0 || left->fetch_sub(1) > 0))
        return service::ApiReply{200, service::ApiServer::failure("picture not stored", "20408", kRefusal).dump()};
      return real(r);
    });
  }
  static constexpr const char* kRefusal = "图片没有存好";

  struct Gate {
    std::mutex mutex;
    std::condition_variable turn;
    std::vector<int> order;
    size_t next = 0;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  json four_, mineTwo_;
};

TEST_F(RubMealPicturesTest, TheGridTakesItsSizeFromThePictures) {
  struct Case {
    Which meal;
    bool shown;
    ui::Size grid;
    ui::Size item;
  } cases[] = {
      {kNone, false, {}, {}},
      {kTall, true, {75, 150}, {75, 150}},
      {kSquare, true, {150, 150}, {150, 150}},
      {kNoWidth, true, {150, 150}, {150, 150}},
      {kTiny, true, {50, 50}, {50, 50}},
      {kSmallWide, true, {66, 50}, {66, 50}},
      {kTwo, true, {233, 75}, {75, 75}},
      {kFour, true, {233, 154}, {75, 75}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.meal));
    auto screen = openLoaded(c.meal);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->imageGridView);
    EXPECT_EQ(!screen->imageGridView->isHidden(), c.shown);
    EXPECT_TRUE(screen->rubMealGridView->isHidden()) << "a guest has no add controls";
    const double contentBottom = screen->rubMealContentView->frame().height();
    if (c.shown) {
      EXPECT_EQ(screen->imageGridView->frame().size, c.grid);
      EXPECT_EQ(screen->imageGridView->itemSize(), c.item);
      EXPECT_EQ(contentBottom, screen->imageGridView->frame().maxY() + 14) << "14 below the grid";
      EXPECT_EQ(screen->imageGridView->frame().y(), screen->countsLabel->frame().maxY() + 14);
    } else {
      EXPECT_EQ(contentBottom, screen->countsLabel->frame().maxY() + 14) << "no room for a hidden grid";
    }
    if (c.meal == kTall) {
      const std::string url = screen->Url4ShowOneImage();
      EXPECT_NE(url.find("/pic/300-600-f1/300"), std::string::npos) << url;
    }
    if (c.meal == kFour) {
      waitForPictures(*screen->imageGridView, 4);
      uitest::keepScreenshot(driver, "meal_detail_four_pictures");
    }
    nav->popViewController(false);
    driver.settle();
  }
}

TEST_F(RubMealPicturesTest, APictureOpensTheBrowserWithTheInvitationsOverlay) {
  auto screen = openLoaded(kFour);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tap(screen->imageGridView->cellForItemAtIndex(2)));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->currentPageIndex(), 2);
  EXPECT_FALSE(browser->displayActionButton());

  EXPECT_EQ(screen->numberOfPhotosInPhotoBrowser(), 4);
  const auto large = screen->feedInfo->detailLargePicURLs();
  ASSERT_EQ(large.size(), 4u);
  ASSERT_TRUE(screen->photoBrowserPhotoAtIndex(1));
  EXPECT_EQ(screen->photoBrowserPhotoAtIndex(1)->photoUrl(), large[1]);
  EXPECT_FALSE(screen->photoBrowserPhotoAtIndex(4)) << "past the list";
  EXPECT_EQ(screen->goalFrameForIndex(9), ui::Rect());
  EXPECT_GT(screen->goalFrameForIndex(0).width(), 0);
  EXPECT_EQ(screen->actionSheetTitlesInPhotoBrowser(), (std::vector<std::string>{"转发"}));
  std::optional<base::Error> refused;
  bool answered = false;
  screen->photoBrowserActionSheetAtIndex(*browser, 1, nullptr, [&](const std::optional<base::Error>& e) {
    answered = true;
    refused = e;
  });
  ASSERT_TRUE(answered);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->domain, KRVTPhotoBrowser::kNotImplementedDomain);

  // The overlay: the topic, the applicants and the comments.
  auto overlay = std::dynamic_pointer_cast<FeedImageOverlayView>(browser->overlayView());
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay, screen->imageOverlayView) << "made once";
  EXPECT_EQ(overlay->textLabel->text(), "四张");
  EXPECT_EQ(overlay->likeLabel->text(), "0人 报名");
  EXPECT_EQ(overlay->commentsLabel->text(), "0条 评论");
  EXPECT_EQ(overlay->frame().maxY(), browser->view()->bounds().maxY());
  ASSERT_TRUE(waitTicking([&] { return browser->currentImage() != nullptr; }));
  driver.settle();
  uitest::keepScreenshot(driver, "meal_photo_browser_overlay");
  // A tap on the overlay keeps the browser open.
  ASSERT_TRUE(driver.tap(overlay->textLabel));
  EXPECT_EQ(nav->topViewController(), browser);
}

TEST_F(RubMealPicturesTest, TheHostAddsAlbumPicturesWhoseUploadsAnswerOutOfOrder) {
  auto screen = openLoaded(kMineNull);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->imageGridView->isHidden());
  ASSERT_FALSE(screen->rubMealGridView->isHidden());
  EXPECT_EQ(screen->rubMealGridView->numberOfItems(), 1) << "\"null\" is no picture: the add tile alone";
  uitest::keepScreenshot(driver, "meal_detail_host_add_tile");

  answerUploadsInOrder({230, 210, 220});
  ASSERT_NO_FATAL_FAILURE(
      addFromAlbum(screen, {picture(210), picture(220, ui::Color::rgb255(230, 120, 90)), picture(230)}, 4));
  ASSERT_TRUE(screen->pictureHud);
  EXPECT_EQ(screen->pictureHud->labelText(), Detail::kUploadingText);
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  EXPECT_EQ(gate_->next, 3u) << "each upload was answered in its turn, so all three were out at once";

  const auto sent = updatesSent();
  ASSERT_EQ(sent.size(), 1u);
  const json stored = storedPictures(kMineNull);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(sent[0], stored[0].get<std::string>() + "," + stored[1].get<std::string>() + "," +
                         stored[2].get<std::string>());
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(stored[i].get<std::string>().rfind(std::to_string(210 + 10 * i) + "-40-", 0), 0u) << "picture order";
  EXPECT_EQ(screen->pictureHud->labelText(), Detail::kUploadedText);
  EXPECT_EQ(screen->rubMealGridView->numberOfItems(), 4) << "three pictures and the add tile";

  // One place is left, and the tile offers only that one.
  letTipsGo();
  ASSERT_NO_FATAL_FAILURE(addFromAlbum(screen, {picture(240)}, 1));
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  EXPECT_EQ(storedPictures(kMineNull).size(), 4u);
  EXPECT_EQ(screen->rubMealGridView->numberOfItems(), 4) << "four pictures, no add tile";
  screen->addCoverFromLibraryAction();
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController()) << "no free place";
  letTipsGo();
  waitForPictures(*screen->rubMealGridView, 4);
  uitest::keepScreenshot(driver, "meal_detail_host_four_pictures");
}

TEST_F(RubMealPicturesTest, TheCameraAddsOnePictureThroughTheSettingsSheet) {
  auto screen = openLoaded(kMineTwo);
  ASSERT_TRUE(screen);
  // Without a camera, or without the right to use it, the alert says why.
  struct Case {
    bool camera;
    av::CaptureAuthorizationStatus status;
    std::string text;
  } refusals[] = {{false, av::CaptureAuthorizationStatus::Authorized, utils::KRUIUtils::documentOfCameraDenied()},
                  {true, av::CaptureAuthorizationStatus::Denied, utils::KRUIUtils::documentOfAVCaptureDenied()}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    av::CaptureDevice::setCameraAvailable(c.camera);
    av::CaptureDevice::setAuthorizationStatus(c.status);
    ASSERT_TRUE(driver.tap(screen->rubMealGridView->cellForItemAtIndex(2)));
    ASSERT_TRUE(driver.tapActionSheetButton(Detail::kTakePhotoTitle));
    EXPECT_TRUE(driver.isShowing(c.text));
    EXPECT_FALSE(nav->presentedViewController());
    ASSERT_TRUE(driver.tapAlertButton("确定"));
  }
  av::CaptureDevice::resetForTesting();

  ASSERT_TRUE(driver.tap(screen->rubMealGridView->cellForItemAtIndex(2)));
  EXPECT_TRUE(driver.isShowing(Detail::kPictureSheetTitle));
  ASSERT_TRUE(driver.tapActionSheetButton(Detail::kTakePhotoTitle));
  auto camera = std::dynamic_pointer_cast<KRImagePickerController>(nav->presentedViewController());
  ASSERT_TRUE(camera);
  camera->onFinish(picture(250));
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  const json stored = storedPictures(kMineTwo);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], mineTwo_[0]);
  EXPECT_EQ(stored[1], mineTwo_[1]);
  EXPECT_EQ(stored[2].get<std::string>().rfind("250-40-", 0), 0u);
}

// A picture that cannot be uploaded is left out of the list; it is tried
// once more, never attached twice, and what came up is still attached.
TEST_F(RubMealPicturesTest, AFailedUploadIsLeftOutAndItsErrorShown) {
  auto screen = openLoaded(kMineNull);
  ASSERT_TRUE(screen);
  refuseUploads(220, -1);
  ASSERT_NO_FATAL_FAILURE(addFromAlbum(screen, {picture(210), picture(220), picture(230)}, 4));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(kRefusal); })) << driver.dump();
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  const auto sent = updatesSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find(",,"), std::string::npos) << sent[0];
  const json stored = storedPictures(kMineNull);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(sent[0], stored[0].get<std::string>() + "," + stored[1].get<std::string>());
  EXPECT_EQ(stored[0].get<std::string>().rfind("210-", 0), 0u);
  EXPECT_EQ(stored[1].get<std::string>().rfind("230-", 0), 0u);
  EXPECT_EQ(asked("/groups/statuses/upload/pic"), 4u) << "the refused picture was tried twice, no more";
  EXPECT_EQ(screen->detailPictureIds().size(), 2u);
}

TEST_F(RubMealPicturesTest, AnUploadRefusedOnceIsAttachedOnce) {
  auto screen = openLoaded(kMineNull);
  ASSERT_TRUE(screen);
  refuseUploads(220, 1);
  ASSERT_NO_FATAL_FAILURE(addFromAlbum(screen, {picture(210), picture(220)}, 4));
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  EXPECT_EQ(asked("/groups/statuses/upload/pic"), 3u);
  const json stored = storedPictures(kMineNull);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_NE(stored[0], stored[1]);
  EXPECT_EQ(stored[1].get<std::string>().rfind("220-", 0), 0u);
  EXPECT_FALSE(driver.isShowing(kRefusal));
}

TEST_F(RubMealPicturesTest, NothingUploadedSendsNoUpdate) {
  auto screen = openLoaded(kMineTwo);
  ASSERT_TRUE(screen);
  refuseUploads(210, -1);
  ASSERT_NO_FATAL_FAILURE(addFromAlbum(screen, {picture(210)}, 2));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(kRefusal); }));
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  EXPECT_EQ(asked("/cengfan/update"), 0u);
  EXPECT_EQ(asked("/groups/statuses/upload/pic"), 2u);
  EXPECT_EQ(storedPictures(kMineTwo), mineTwo_);
  EXPECT_EQ(screen->detailPictureIds(), mineTwo_.get<std::vector<std::string>>());
  EXPECT_FALSE(screen->pictureHud->isShowing());
}

TEST_F(RubMealPicturesTest, ARefusedUpdateKeepsThePicturesTheInvitationHad) {
  auto screen = openLoaded(kMineTwo);
  ASSERT_TRUE(screen);
  host_->api().setReply("POST", "/cengfan/update", service::ApiServer::failure("busy", "20433", "稍后再试"));
  ASSERT_NO_FATAL_FAILURE(addFromAlbum(screen, {picture(210)}, 2));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("稍后再试"); }));
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  EXPECT_EQ(screen->detailPictureIds(), mineTwo_.get<std::vector<std::string>>());
  EXPECT_EQ(screen->rubMealGridView->numberOfItems(), 3);

  // Deleting, refused too, keeps them as well.
  letTipsGo();
  driver.longPress(screen->rubMealGridView->cellForItemAtIndex(0));
  ASSERT_TRUE(screen->rubMealGridView->isEditing());
  auto badge = screen->rubMealGridView->cellForItemAtIndex(0)->deleteButton();
  ASSERT_TRUE(badge);
  ASSERT_TRUE(driver.tap(badge));
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  EXPECT_EQ(screen->detailPictureIds(), mineTwo_.get<std::vector<std::string>>());
  EXPECT_EQ(updatesSent().size(), 2u);
}

TEST_F(RubMealPicturesTest, TheHostDeletesPicturesDownToNull) {
  auto screen = openLoaded(kMineTwo);
  ASSERT_TRUE(screen);
  auto grid = screen->rubMealGridView;
  driver.longPress(grid->cellForItemAtIndex(0));
  ASSERT_TRUE(grid->isEditing());
  EXPECT_TRUE(grid->cellForItemAtIndex(1)->deleteButton());
  EXPECT_FALSE(grid->cellForItemAtIndex(2)->deleteButton()) << "the add tile stays";
  waitForPictures(*grid, 2);
  uitest::keepScreenshot(driver, "meal_detail_host_deleting");

  // The service's answer waits until the running text has been seen.
  host_->api().stall("POST", "/cengfan/update");
  ASSERT_TRUE(driver.tap(grid->cellForItemAtIndex(0)->deleteButton()));
  EXPECT_EQ(screen->pictureHud->labelText(), Detail::kDeletingText);
  host_->api().release();
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  EXPECT_EQ(screen->pictureHud->labelText(), Detail::kDeletedText);
  EXPECT_EQ(storedPictures(kMineTwo), json::array({mineTwo_[1]}));
  EXPECT_EQ(grid->numberOfItems(), 2);

  letTipsGo();
  driver.longPress(grid->cellForItemAtIndex(0));
  ASSERT_TRUE(driver.tap(grid->cellForItemAtIndex(0)->deleteButton()));
  ASSERT_NO_FATAL_FAILURE(waitForChange(screen));
  EXPECT_EQ(updatesSent().back(), "null");
  EXPECT_EQ(storedPictures(kMineTwo), json::array());
  EXPECT_EQ(grid->numberOfItems(), 1);
}

TEST_F(RubMealPicturesTest, DraggingTheTableEndsThePictureEditing) {
  auto screen = openLoaded(kMineTwo);
  ASSERT_TRUE(screen);
  auto grid = screen->rubMealGridView;
  driver.longPress(grid->cellForItemAtIndex(0));
  ASSERT_TRUE(grid->isEditing());
  const ui::Point start = uitest::UIDriver::screenCenterOf(*screen->commentTipLabel);
  driver.drag(start, {start.x, start.y - 120});
  EXPECT_FALSE(grid->isEditing());
  EXPECT_FALSE(grid->cellForItemAtIndex(0)->deleteButton());
}

}  // namespace rub_meal_detail_pictures_test
}  // namespace parlix
