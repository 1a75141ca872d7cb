/*
 * Drives the profile page's avatar through taps, sheets and pickers against a local service, and
 * checks both what the screen shows and what the service stored. The fixture opens a profile,
 * waits for its record and then sets a delegate that counts successful saves. Its picking helper
 * walks from the tap to the crop step, and a second helper waits until the saving HUD is gone. A
 * reply gate holds the upload's answer back so that the state in between can be seen. The photo
 * library and the capture device are shared by the whole process, so they are reset around every
 * test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/PersonalProfileVcDelegate.h"
#include "media/KRImagePickerController.h"
#include "media/KRPhotoPickers.h"
#include "media/KRSquareCropViewController.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/Json.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/PersonalProfileViewController.h"
#include "profile/test/LibraryPicker.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace personal_profile_avatar_test {

using service::ApiServer;

// Only the save callback matters here: it is counted, so a test can tell one call from two or
// none.
class AvatarDelegate : public PersonalProfileVcDelegate {
 public:
  void personalProfileVcUserFollowingChanged(ui::ViewController&, const std::shared_ptr<KRUserInfo>&) override {}
  void avatarSaveSuccess() override { ++saved; }
  int saved = 0;
};

// The friend has an avatar; the signed-in user gets one when a test says so.
class AvatarTest : public test::ProfileScreensTest {
 protected:
  // The shared library and camera state are cleared before the base set-up runs, so nothing an
  // earlier test saved or denied is seen by this one.
  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
    ProfileScreensTest::SetUp();
  }
  void TearDown() override {
    // The fixture object outlives TearDown, so without this reset its reference would keep the
    // page alive while the base takes the rest down.
    page_.reset();
    ProfileScreensTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
  }
  void seedMore(service::ServiceStore& store) override {
    // The id is kept because the viewer test looks for it inside the photo's address.
    friendAvatar_ = store.storeFile(ui::Image::withColor(ui::Color::rgb255(240, 180, 40), {120, 120})->pngData(),
                                    "image/png", service::ServiceStore::FileKind::Avatar);
    store.updateUser(kFriendUid, {{"avatar", friendAvatar_}});
  }
  // Changes the service's record only. The tests call it before open(), so that the page loads a
  // record which already has the avatar.
  std::string giveMeAnAvatar() {
    const std::string id = host_->store().storeFile(
        ui::Image::withColor(ui::Color::rgb255(60, 140, 220), {100, 100})->pngData(), "image/png",
        service::ServiceStore::FileKind::Avatar);
    host_->store().updateUser(kMeUid, {{"avatar", id}});
    return id;
  }
  // An ASSERT in a helper leaves only the helper, so callers wrap this in ASSERT_NO_FATAL_FAILURE
  // to stop as well. The wait compares uids because the page may exist before its record does.
  void open(const std::string& uid) {
    page_ = openProfile(uid);
    ASSERT_TRUE(waitTicking([&] {
      driver_.settle();
      return page_->userInfo() && page_->userInfo()->uid == uid;
    }));
    page_->setDelagte(delegate_);
    driver_.settle();
  }
  // Reads the service's own store, so it shows what was saved there whatever the page or the
  // engine believes.
  std::string storedAvatarId() { return base::json::stringForKey(*host_->store().user(kMeUid), "avatar"); }
  // Picks a picture of that size from the library and takes the crop step's square.
  void pickAvatar(ui::Size size) {
    const auto saved = test::saveLibraryPicture(size, ui::Color::rgb255(90, 170, 90));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(driver_.tap(page_->avatarView)) << driver_.lastMiss();
    driver_.settle();
    // With an avatar the tap opens the two-choice sheet first, without one it opens the sources at
    // once. Handling both lets a test pick twice in a row, since the first upload gives the user
    // an avatar.
    if (driver_.isShowing(PersonalProfileViewController::kShowBigAvatarTitle)) {
      ASSERT_TRUE(driver_.tapActionSheetButton(PersonalProfileViewController::kSetAvatarTitle));
      driver_.settle();
    }
    ASSERT_TRUE(driver_.isShowing(PersonalProfileViewController::kSetAvatarTitle));
    ASSERT_TRUE(driver_.tapActionSheetButton(PersonalProfileViewController::kFromLibraryTitle));
    driver_.settle();
    auto picker = nav_->presentedViewController();
    ASSERT_TRUE(picker);
    ASSERT_NO_FATAL_FAILURE(test::chooseInLibraryPicker(driver_, *nav_, *saved));
    // The crop step is presented by the picker and not by the navigation controller, which is why
    // the picker is kept from before the choice.
    ASSERT_TRUE(std::dynamic_pointer_cast<KRSquareCropViewController>(picker->presentedViewController()));
    ASSERT_TRUE(driver_.tap(KRSquareCropViewController::kChooseTitle));
    driver_.settle();
  }
  // The page hides its HUD before it looks at the result, so this wait ends after a refusal as
  // well as after a success.
  bool idle() {
    return waitTicking([&] {
      driver_.settle();
      return !ui::ProgressHUD::HUDForView(page_->view());
    });
  }

  std::string friendAvatar_;
  // The page locks its delegate from a weak reference, so the fixture has to own it or the
  // callback would never arrive.
  std::shared_ptr<AvatarDelegate> delegate_ = std::make_shared<AvatarDelegate>();
  std::shared_ptr<PersonalProfileViewController> page_;
};

TEST_F(AvatarTest, ATapOnTheAvatarOffersWhatTheUserMayDo) {
  enum class Then { FirstSheet, SourcesSheet, Viewer, Nothing };
  struct Case {
    const char* who;
    std::string uid;
    bool ownAvatar;
    Then then;
  };
  // The order matters: the avatar given for the second case stays with the account, so the case
  // without one must run before it.
  const Case cases[] = {{"own without avatar", kMeUid, false, Then::SourcesSheet},
                        {"own with avatar", kMeUid, true, Then::FirstSheet},
                        {"friend with avatar", kFriendUid, false, Then::Viewer},
                        {"stranger without avatar", kStrangerUid, false, Then::Nothing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    if (c.ownAvatar) giveMeAnAvatar();
    ASSERT_NO_FATAL_FAILURE(open(c.uid));
    ASSERT_TRUE(driver_.tap(page_->avatarView)) << driver_.lastMiss();
    driver_.settle();
    // Each outcome is compared in both directions, so a case also fails when something extra
    // opens. For the stranger all of these are expected to be false and the page must still be on
    // top.
    EXPECT_EQ(driver_.isShowing(PersonalProfileViewController::kShowBigAvatarTitle), c.then == Then::FirstSheet);
    EXPECT_EQ(driver_.isShowing(PersonalProfileViewController::kFromLibraryTitle), c.then == Then::SourcesSheet);
    EXPECT_EQ(page_->isShowingOriginalAvatar(), c.then == Then::Viewer);
    EXPECT_EQ(nav_->topViewController() == page_, c.then != Then::Viewer);
    if (c.then == Then::FirstSheet) {
      // Its second button leads to the picture sources.
      EXPECT_TRUE(driver_.isShowing(PersonalProfileViewController::kSetAvatarTitle));
      ASSERT_TRUE(driver_.tapActionSheetButton(PersonalProfileViewController::kSetAvatarTitle));
      driver_.settle();
      EXPECT_TRUE(driver_.isShowing(PersonalProfileViewController::kTakePhotoTitle));
      EXPECT_TRUE(driver_.isShowing(PersonalProfileViewController::kFromLibraryTitle));
    }
    // In the first-sheet case the sources sheet is open by now, so this Cancel belongs to that
    // second sheet.
    if (c.then == Then::FirstSheet || c.then == Then::SourcesSheet)
      ASSERT_TRUE(driver_.tapActionSheetButton(PersonalProfileViewController::kCancelTitle));
    driver_.settle();
    EXPECT_FALSE(nav_->presentedViewController()) << "cancel opens nothing";
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(AvatarTest, TheViewerHoldsTheOriginalAvatarAloneAndOnlyForwardsIt) {
  ASSERT_NO_FATAL_FAILURE(open(kFriendUid));
  ASSERT_TRUE(driver_.tap(page_->avatarView));
  driver_.settle();
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->numberOfPhotos(), 1);
  auto photo = browser->photoAtIndex(0);
  ASSERT_TRUE(photo);
  const std::string url = photo->photoUrl().value_or("");
  // The address must name the friend and the stored file's id, which proves that it is this avatar
  // and not a placeholder or another user's.
  EXPECT_NE(url.find("/avatar/" + std::string(kFriendUid) + "/" + friendAvatar_ + "/"), std::string::npos) << url;
  EXPECT_EQ(url.substr(url.size() - 2), "/0") << "the original size";
  // The picture arrives from the service after the push, so the screenshot and the forwarding
  // below wait for it.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return browser->currentImage() != nullptr;
  }));
  uitest::keepScreenshot(driver_, "profile-avatar-viewer");

  browser->showActionSheet();
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(KRVTPhotoBrowser::kForwardTitle));
  // The page's source supplies just the Forward title, so the browser adds Save on its own. Delete
  // must stay away, as the picture may be another user's.
  EXPECT_TRUE(driver_.isShowing(KRVTPhotoBrowser::kSaveTitle));
  EXPECT_FALSE(driver_.isShowing(KRVTPhotoBrowser::kDeleteTitle));
  ASSERT_TRUE(driver_.tapActionSheetButton(KRVTPhotoBrowser::kForwardTitle));
  driver_.settle();
  EXPECT_EQ(browser->transpordCountForTesting(), 1) << "the picture goes to the forwarding chooser";
  EXPECT_FALSE(browser->lastActionError());
}

TEST_F(AvatarTest, APickedPictureGoesUpAsItsCentredSquareAndShowsAtOnce) {
  struct Case {
    ui::Size picked;
    int side;
  };
  // The shorter side decides: 640x480 ends as 480x480, while 300x300 is square already and keeps
  // its size.
  const Case cases[] = {{{640, 480}, 480}, {{300, 300}, 300}};
  ASSERT_NO_FATAL_FAILURE(open(kMeUid));
  ASSERT_NO_FATAL_FAILURE(holdRepliesWhileGateClosed("POST", "/users/update/avatar"));
  int saves = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked.width);
    const std::string before = storedAvatarId();
    // Closed before picking, because a fast reply could otherwise take the HUD down before the
    // test has looked at it.
    replyGate_.close();
    ASSERT_NO_FATAL_FAILURE(pickAvatar(c.picked));
    auto hud = ui::ProgressHUD::HUDForView(page_->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), PersonalProfileViewController::kSavingAvatarText);
    replyGate_.open();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(nav_->presentedViewController());

    auto request = host_->api().lastRequest("/users/update/avatar");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("type"), "0");
    ASSERT_TRUE(request->part("pic"));
    const std::string after = storedAvatarId();
    EXPECT_NE(after, before);
    // What the service got and keeps.
    const auto stored = host_->store().fileBytes(after);
    ASSERT_TRUE(stored);
    auto picture = ui::Image::fromData(*stored);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), c.side);
    EXPECT_EQ(picture->pixelHeight(), c.side);

    // The page's record and the engine's are checked separately, because finishing an upload has
    // to update both.
    const auto& me = engine_->userInfo();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->avatarId, after) << "the signed-in record has the new avatar";
    EXPECT_EQ(page_->userInfo()->avatarId, after);
    ASSERT_TRUE(page_->avatarView->image());
    EXPECT_EQ(page_->avatarView->image()->pixelWidth(), c.side) << "the uploaded square shows without a download";
    // The expected count rises by one per round, to 1 and then 2, so a callback that is missing or
    // doubled fails.
    EXPECT_EQ(delegate_->saved, ++saves);
  }
}

TEST_F(AvatarTest, ARefusedUploadSaysWhyAndKeepsTheOldAvatar) {
  host_->api().setReply("POST", "/users/update/avatar", ApiServer::failure("too big", "20020", "图片太大"));
  ASSERT_NO_FATAL_FAILURE(open(kMeUid));
  // Keeps the image pointer itself, so the later comparison demands the very same object and not
  // just an equal picture.
  const auto shown = page_->avatarView->image();
  const auto before = engine_->userInfo()->avatarId;
  ASSERT_NO_FATAL_FAILURE(pickAvatar({640, 480}));
  ASSERT_TRUE(idle());
  // Built as the page builds it: the message taken from the reply, a comma, then the page's own
  // text.
  const std::string expected = *KorvaleEngine::getErrorMsgWithReponseDic(ApiServer::failure("too big", "20020", "图片太大")) +
                         "," + std::string(PersonalProfileViewController::kAvatarFailedText);
  EXPECT_TRUE(driver_.isShowing(expected)) << driver_.dump();
  EXPECT_EQ(page_->avatarView->image(), shown);
  EXPECT_EQ(engine_->userInfo()->avatarId, before);
  EXPECT_EQ(delegate_->saved, 0);
}

TEST_F(AvatarTest, APictureThatDoesNotDecodeIsRefusedWithAMessageAndNothingIsSent) {
  // With an avatar in place the tap opens the two-choice sheet, which is why the set-avatar button
  // is tapped before the library one.
  giveMeAnAvatar();
  ASSERT_NO_FATAL_FAILURE(open(kMeUid));
  const auto before = engine_->userInfo()->avatarId;
  const auto saved = test::saveUndecodableLibraryPicture();
  ASSERT_TRUE(saved);

  ASSERT_TRUE(driver_.tap(page_->avatarView));
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton(PersonalProfileViewController::kSetAvatarTitle));
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton(PersonalProfileViewController::kFromLibraryTitle));
  driver_.settle();
  auto picker = nav_->presentedViewController();
  ASSERT_TRUE(picker);
  ASSERT_NO_FATAL_FAILURE(test::chooseInLibraryPicker(driver_, *nav_, *saved));
  EXPECT_TRUE(driver_.isShowing(kUnreadablePictureText)) << driver_.dump();
  EXPECT_FALSE(picker->presentedViewController()) << "no crop step for a picture that cannot be drawn";
  EXPECT_EQ(nav_->presentedViewController(), picker) << "the user may choose again";
  // No upload was made earlier in this test, so any recorded request to this path would have to
  // come from the broken picture.
  EXPECT_FALSE(host_->api().lastRequest("/users/update/avatar")) << "nothing is sent";
  EXPECT_EQ(engine_->userInfo()->avatarId, before);
  EXPECT_EQ(delegate_->saved, 0);
}

TEST_F(AvatarTest, WithoutAUsableCameraTheAlertSaysWhyAndNoPickerOpens) {
  struct Case {
    const char* what;
    bool camera;
    av::CaptureAuthorizationStatus status;
    std::string text;
  };
  // The first case is authorized and lacks only the camera, so its text cannot come from the
  // permission check. Denied and restricted share one text.
  const Case cases[] = {
      {"no camera", false, av::CaptureAuthorizationStatus::Authorized, utils::KRUIUtils::documentOfCameraDenied()},
      {"denied", true, av::CaptureAuthorizationStatus::Denied, utils::KRUIUtils::documentOfAVCaptureDenied()},
      {"restricted", true, av::CaptureAuthorizationStatus::Restricted, utils::KRUIUtils::documentOfAVCaptureDenied()}};
  // The account has no avatar and nothing is uploaded here, so in every round the tap leads
  // directly to the sources sheet.
  ASSERT_NO_FATAL_FAILURE(open(kMeUid));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    av::CaptureDevice::setCameraAvailable(c.camera);
    av::CaptureDevice::setAuthorizationStatus(c.status);
    ASSERT_TRUE(driver_.tap(page_->avatarView));
    driver_.settle();
    ASSERT_TRUE(driver_.tapActionSheetButton(PersonalProfileViewController::kTakePhotoTitle));
    driver_.settle();
    EXPECT_TRUE(driver_.isShowing(c.text));
    EXPECT_FALSE(nav_->presentedViewController());
    // The alert has to go before the next round, whose first step is a tap on the page beneath it.
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    driver_.settle();
  }
  // The counter-check: once the capture state is reset, the same taps do open the picker, so the
  // refusals above came from the settings and not from the path.
  av::CaptureDevice::resetForTesting();
  ASSERT_TRUE(driver_.tap(page_->avatarView));
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton(PersonalProfileViewController::kTakePhotoTitle));
  driver_.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<KRImagePickerController>(nav_->presentedViewController()))
      << "with a camera the picker opens";
}

}  // namespace personal_profile_avatar_test
}  // namespace parlix
