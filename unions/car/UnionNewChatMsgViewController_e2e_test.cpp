// The through-train's message screen against the local service (the batch
// route answered by a stored reply): pictures from the camera and the album
// fitted to 640 points and sent at JPEG 0.4 to the picked groups in the
// order picked, the return to the menu, a false "result" or an error that
// keeps the screen, and the rows that open the composer, the voice screen
// or the camera checks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "platform/av/CaptureDevice.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "testing/ui/Screenshots.h"
#include "unions/feed/UnionAnnouncementViewController.h"
#include "unions/car/UnionCarViewController.h"
#include "unions/car/UnionNewChatMsgViewController.h"
#include "unions/car/UnionVoiceViewController.h"
#include "unions/car/test/UnionCarScreensTest.h"

namespace parlix {
namespace union_new_chat_msg_view_controller_e2e_test {

using nlohmann::json;
using Screen = UnionNewChatMsgViewController;

// Fixture that stacks the message screen on the menu and plays the user's part in the camera and
// the album. Its quota reply leaves messages to send, so the rows open instead of refusing.
class UnionNewChatMsgTest : public test::UnionCarScreensTest {
 protected:
  void SetUp() override {
    // The photo library is a shared instance, so it is dropped before the base set-up as well as
    // after the test; nothing stored by one test reaches the next.
    sys::PhotoLibrary::purgeSharedInstance();
    UnionCarScreensTest::SetUp();
    // Must be in place before open(), because the screen asks for its quota as soon as it appears.
    answerQuota({{"canSend", 10}, {"unSend", 9}});
  }
  void TearDown() override {
    UnionCarScreensTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
    // The camera test changes these process-wide settings and can stop early on a failed ASSERT,
    // so they are put back here too.
    av::CaptureDevice::resetForTesting();
  }
  // The menu, then the message screen over it, its quota shown.
  std::shared_ptr<Screen> open() {
    menu_ = push(UnionCarViewController::make());
    auto screen = push(Screen::make());
    // The label is filled by the quota reply, so a text in it shows that the reply has been
    // handled.
    if (!waitTicking([&] { return !screen->noticeLabel->text().empty(); })) {
      // ASSERT macros need a void function, hence ADD_FAILURE and a null result, which callers
      // must check.
      ADD_FAILURE() << "the quota never came";
      return nullptr;
    }
    driver_.settle();
    return screen;
  }
  void takePicture(const ui::ImagePtr& picture) {
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_TRUE(tapOnce(Screen::kCameraRow));
    driver_.settle();
    auto camera = std::dynamic_pointer_cast<KRImagePickerController>(nav_->presentedViewController());
    ASSERT_TRUE(camera) << "the camera opens over the stack";
    // Stands in for the user's shot: the callback runs preparePicture, which pushes the group
    // picker.
    camera->onFinish(picture);
    driver_.settle();
  }
  // This overload hides the base class's helper of the same name, so the call has to be qualified.
  void choosePicture(const ui::ImagePtr& picture) { UnionCarScreensTest::choosePicture(picture, Screen::kAlbumRow); }
  // A picture that is not one colour, so that its encoding depends on the quality.
  static ui::ImagePtr picture(double width, double height) {
    auto base = ui::Image::withColor(ui::Color::hex(0x3366cc), {width, height});
    auto stripe = ui::Image::withColor(ui::Color::hex(0xffcc00), {width / 3, height});
    return ui::Image::grid({base, stripe, base, stripe}, {width, height}, 7);
  }

  std::shared_ptr<UnionCarViewController> menu_;
};

TEST_F(UnionNewChatMsgTest, APictureIsFittedAndSentAtLowQualityToThePickedGroupsInOrder) {
  struct Case {
    const char* name;
    bool camera;
    double width, height;
    // The expected size: 1280 x 960 halves to 640 x 480, a width of 600 is under the limit and
    // stays, and 2000 x 640 / 3000 = 426.67 rounds to 427.
    ui::Size sent;
  } cases[] = {
      {"wide camera picture", true, 1280, 960, {640, 480}},
      {"narrow album picture", false, 600, 800, {600, 800}},
      {"camera picture with a fractional height", true, 3000, 2000, {640, 427}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = open();
    ASSERT_TRUE(screen);
    const auto original = picture(c.width, c.height);
    if (c.camera)
      ASSERT_NO_FATAL_FAILURE(takePicture(original));
    else
      ASSERT_NO_FATAL_FAILURE(choosePicture(original));
    if (c.camera) uitest::keepScreenshot(driver_, "union-car-message-picker");
    // Requests pile up over the cases, so the wait below looks for growth; otherwise an earlier
    // case's request would satisfy it.
    const size_t before = sent().size();
    ASSERT_NO_FATAL_FAILURE(pickGroups({"羽毛球群", "篮球群"}));
    EXPECT_EQ(nav_->topViewController(), screen) << "the picker closed itself";
    ASSERT_TRUE(waitTicking([&] { return sent().size() > before; }));
    const auto request = sent().back();
    EXPECT_EQ(request.param("id"), union_);
    EXPECT_EQ(request.param("uid"), kManagerUid);
    // The names were picked in the reverse of the order in gids_, so a request that merely
    // followed the list would fail here.
    EXPECT_EQ(request.param("gids"), gids_[1] + "," + gids_[0]) << "in the order picked";
    // Written out as the value on the wire, so a change to kPicture would show up here.
    EXPECT_EQ(request.param("ftype"), "4");
    // The voice screen fills suffix and padding; a picture must go without them.
    for (const char* absent : {"text", "suffix", "padding"}) EXPECT_FALSE(request.param(absent)) << absent;
    const auto* file = request.part("file");
    ASSERT_TRUE(file);
    auto image = ui::Image::fromData(base::Data(file->content.begin(), file->content.end()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, c.sent.width);
    EXPECT_EQ(image->size().height, c.sent.height);
    // The same picture at another quality would give other bytes.
    const auto fitted = Screen::fitted(c.camera ? original : ui::Image::fromData(original->jpegData(1.0)), c.camera);
    // An album picture is expected to have passed through a JPEG at quality 1.0 before fitting, so
    // the expected bytes take the same route, while a camera picture is used as it is. The
    // comparison is byte for byte and so depends on the encoder giving equal output for equal
    // input.
    EXPECT_EQ(base::Data(file->content.begin(), file->content.end()), fitted->jpegData(0.4));

    ASSERT_TRUE(waitTicking([&] { return hudText(screen) == Screen::kSent; }));
    uitest::keepScreenshot(driver_, "union-car-message-sent");
    EXPECT_EQ(nav_->topViewController(), screen) << "the tip shows first";
    // Moves the test clock past the time the tip stays up, after which the return to the menu
    // runs.
    env_.advance(1.6);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), menu_) << "back at the menu";
    // Clears the stack, because the next case opens its own menu and message screen.
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(UnionNewChatMsgTest, AFailedOrRefusedSendKeepsTheScreenAndSaysSo) {
  struct Case {
    const char* name;
    json reply;
    // An empty string marks the case that ends in the kNotSent tip; the error case shows the
    // service's own message in an alert.
    std::string alert;  // else the tip
  } cases[] = {
      {"false result", service::ApiServer::success(false), ""},
      {"an error", service::ApiServer::failure("too many", "20001", "今天的消息已发完"), "今天的消息已发完"},
  };
  auto screen = open();
  ASSERT_TRUE(screen);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerSends(c.reply);
    // The reply is held back so that the sending HUD can be seen; an immediate reply could replace
    // it before the check.
    holdSends();
    const size_t before = sent().size();
    ASSERT_NO_FATAL_FAILURE(takePicture(picture(320, 240)));
    ASSERT_NO_FATAL_FAILURE(pickGroups({"篮球群"}));
    ASSERT_TRUE(waitTicking([&] { return sent().size() > before; }));
    driver_.settle();
    EXPECT_EQ(hudText(screen), Screen::kSending) << "the HUD shows while the send runs";
    letSendsGo();
    if (!c.alert.empty()) {
      ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(c.alert); })) << driver_.dump() << hudText(screen);
      driver_.settle();
      EXPECT_EQ(hudText(screen), "") << "the HUD went";
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    } else {
      ASSERT_TRUE(waitTicking([&] { return hudText(screen) == Screen::kNotSent; }));
      uitest::keepScreenshot(driver_, "union-car-message-not-sent");
    }
    // Longer than the 1.6 seconds after which a successful send has returned to the menu, so a
    // return started by mistake would have happened by now. The second case then sends from the
    // same screen, which shows that a failure leaves it usable.
    env_.advance(2);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), screen) << "the screen stays";
  }
}

TEST_F(UnionNewChatMsgTest, TheOtherRowsOpenTheComposerTheVoiceScreenOrTheCameraChecks) {
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(tapOnce(Screen::kTextRow));
  driver_.settle();
  auto composer = std::dynamic_pointer_cast<UnionAnnouncementViewController>(nav_->topViewController());
  ASSERT_TRUE(composer);
  // Compared with the composer's own constant, which ties the message screen's separate
  // kTextMessageMode to it.
  EXPECT_EQ(composer->unPublishType, UnionAnnouncementViewController::kTextMessage)
      << "a text message to the picked groups' chats";
  EXPECT_EQ(composer->unionGroupInfo->groupId(), union_);
  EXPECT_TRUE(composer->images.empty());
  nav_->popViewController(false);
  driver_.settle();

  ASSERT_TRUE(tapOnce(Screen::kVoiceRow));
  driver_.settle();
  auto voice = std::dynamic_pointer_cast<UnionVoiceViewController>(nav_->topViewController());
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->unionGroupInfo->groupId(), union_);
  nav_->popViewController(false);
  driver_.settle();

  // Each case fails one check and passes the other: no camera although access is authorized, then
  // a camera with access denied. The alert text tells which check stopped it.
  struct CameraCase {
    bool available;
    av::CaptureAuthorizationStatus status;
    std::string alert;
  } cameras[] = {{false, av::CaptureAuthorizationStatus::Authorized, utils::KRUIUtils::documentOfCameraDenied()},
                 {true, av::CaptureAuthorizationStatus::Denied, utils::KRUIUtils::documentOfAVCaptureDenied()}};
  for (const auto& c : cameras) {
    SCOPED_TRACE(c.alert);
    av::CaptureDevice::setCameraAvailable(c.available);
    av::CaptureDevice::setAuthorizationStatus(c.status);
    ASSERT_TRUE(tapOnce(Screen::kCameraRow));
    EXPECT_TRUE(waitTicking([&] { return driver_.isShowing(c.alert); })) << driver_.dump();
    EXPECT_FALSE(nav_->presentedViewController()) << "no camera opens";
    // The alert has to go before the next case can tap the row again.
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
  }
  av::CaptureDevice::resetForTesting();
  // Cancelling the album sends nothing.
  ASSERT_TRUE(tapOnce(Screen::kAlbumRow));
  driver_.settle();
  auto album = std::dynamic_pointer_cast<HNAssetPickerController>(nav_->presentedViewController());
  ASSERT_TRUE(album);
  album->onCancel();
  ASSERT_TRUE(waitTicking([&] { return !nav_->presentedViewController(); }));
  EXPECT_EQ(nav_->topViewController(), screen);
  // Holds for the whole test: opening the composer or the voice screen and being refused the
  // camera sent nothing either.
  EXPECT_TRUE(sent().empty());
}

}  // namespace union_new_chat_msg_view_controller_e2e_test
}  // namespace parlix
