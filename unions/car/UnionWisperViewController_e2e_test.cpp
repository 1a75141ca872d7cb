// The through-train's whisper screen against the local service (the upload
// route real, the batch route answered by a stored reply): what the picture
// and voice composers hand back is uploaded, then sent as the whisper's body
// with the media's id, under one HUD; a new quota after each whisper sent,
// none after a cancelled composer; failed uploads and sends; the camera
// refusal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRUIUtils.h"
#include "media/KRSoundWhisperViewController.h"
#include "media/MyAVCameraViewController.h"
#include "platform/av/CaptureDevice.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"
#include "unions/car/UnionWisperViewController.h"
#include "unions/car/test/UnionCarScreensTest.h"

namespace parlix {
namespace union_wisper_view_controller_e2e_test {

using nlohmann::json;
using Screen = UnionWisperViewController;

// Pictures and voices are both uploaded here, whatever the route's name says; the `type` parameter
// tells them apart, "pic" or "audio".
constexpr const char* kUploadPath = "/message/passphrase/upload_pic";

// Each test starts with open(), which leaves the screen on the stack with its quota shown, and
// then openComposer(), which returns a composer already dismissed but still held, so that its
// callback can be called as the composer itself would.
class UnionWisperTest : public test::UnionCarScreensTest {
 protected:
  // The base class goes first: it lets held sends go, so that no handler is left waiting. The
  // capture permission is set through static calls, not on the fixture, so without the reset a
  // denial set by one test would reach the next.
  void TearDown() override {
    UnionCarScreensTest::TearDown();
    av::CaptureDevice::resetForTesting();
  }
  std::shared_ptr<Screen> open(int unSend = 4) {
    // The reply must be in place before the push, because coming into view is what asks the quota.
    answerQuota({{"canSend", 5}, {"unSend", unSend}});
    auto screen = push(Screen::make());
    const std::string notice = "每天可以发布5条消息,今天还可以发送" + std::to_string(unSend) + "条。";
    if (!waitTicking([&] { return screen->noticeLabel->text() == notice; })) {
      // A fatal ASSERT cannot be used in a function that returns a value; the failure is recorded
      // here and the null result stops the caller through its own ASSERT_TRUE.
      ADD_FAILURE() << "the quota never came: " << screen->noticeLabel->text();
      return nullptr;
    }
    driver_.settle();
    return screen;
  }
  template <class Composer>
  std::shared_ptr<Composer> openComposer(std::string_view row) {
    EXPECT_TRUE(tapOnce(row));
    driver_.settle();
    auto composer = std::dynamic_pointer_cast<Composer>(nav_->presentedViewController());
    EXPECT_TRUE(composer) << "the composer is presented over the stack";
    if (!composer) return nullptr;
    // The composer must be given the union's id, not that of a member group.
    EXPECT_EQ(composer->groupInfo->groupId(), union_);
    // The composer closes itself before it hands the whisper over.
    nav_->dismissViewController(false);
    driver_.settle();
    return composer;
  }
  // The body sent as the batch's text, its inner body parsed.
  static json innerBody(const service::ApiRequest& send) {
    // The text is JSON within JSON: the outer object's "body" is itself a string to parse. A
    // missing text becomes "{}", so its id reads as 0 and the check below fails instead of the
    // parse throwing.
    const json outer = json::parse(send.param("text").value_or("{}"));
    EXPECT_EQ(outer.value("id", 0), 50003);
    return json::parse(outer.value("body", std::string("{}")));
  }
};

TEST_F(UnionWisperTest, APictureWhisperIsUploadedThenSentWithItsIdUnderOneHud) {
  auto screen = open();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), "新的密语");
  uitest::keepScreenshot(driver_, "union-car-whisper");
  auto camera = openComposer<MyAVCameraViewController>(Screen::kPictureRow);
  ASSERT_TRUE(camera && camera->sendWhisperToUnionCallBack);
  const json info = {{"image_size", 1234}, {"time_left", 5}, {"shield_members", json::array({kMemberUid})}};
  auto picture = ui::Image::withColor(ui::Color::hex(0xcc3366), {300, 400});
  // The count differs from the 4 shown by open(), so the label can change to 3 only through a new
  // quota request.
  answerQuota({{"canSend", 5}, {"unSend", 3}});
  // With the send left unanswered, the time between the finished upload and the send's reply lasts
  // long enough to look at the HUD.
  holdSends();
  const size_t asked = quotaAsks();
  // The groups are given in the reverse of their creation order, so the joined `gids` below shows
  // that the picked order is kept.
  camera->sendWhisperToUnionCallBack(picture, info, {gids_[1], gids_[0]});
  EXPECT_EQ(hudText(screen), Screen::kSendingPicture);
  // The handler records a request before it waits, so a held send is already visible here.
  ASSERT_TRUE(waitTicking([&] { return !sent().empty(); }));
  driver_.settle();
  EXPECT_EQ(hudText(screen), Screen::kSendingPicture) << "the HUD stays up across both requests";

  const auto upload = host_->api().lastRequest(kUploadPath);
  ASSERT_TRUE(upload);
  // The upload is filed under the union, although the whisper goes to the picked groups.
  EXPECT_EQ(upload->param("target_id"), union_);
  EXPECT_EQ(upload->param("target_type"), "g");
  EXPECT_EQ(upload->param("type"), "pic");
  const auto send = sent().back();
  EXPECT_EQ(send.param("ftype"), "17");
  // The suffix is "mp3" for a picture too; the voice test expects the same.
  EXPECT_EQ(send.param("suffix"), "mp3");
  EXPECT_FALSE(send.param("padding"));
  // The send carries no media of its own: the picture is referred to by its id in the body.
  EXPECT_FALSE(send.part("file"));
  EXPECT_EQ(send.param("gids"), gids_[1] + "," + gids_[0]);
  EXPECT_EQ(send.param("id"), union_);
  const json body = innerBody(send);
  EXPECT_EQ(body["type"], "whisper_emoji");
  EXPECT_EQ(body["data"]["desc"], "表情密语");
  const std::string pid = body["data"]["whisper_emoji"].value("image_url", "");
  ASSERT_FALSE(pid.empty());
  // Comparing whole objects catches an entry that was lost as well as one that was added: the
  // result must be `info` plus exactly one key.
  json expected = info;
  expected["image_url"] = pid;
  EXPECT_EQ(body["data"]["whisper_emoji"], expected) << "the composer's entries and the upload's id";
  EXPECT_EQ(screen->msgStr, send.param("text"));
  // The stored media is the picture at quality 0.4.
  auto stored = host_->store().fileBytes(pid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, picture->jpegData(0.4));

  letSendsGo();
  ASSERT_TRUE(waitTicking([&] { return hudText(screen) == Screen::kPictureSent; }));
  // Counted after the send has succeeded, so a second upload started by either step would show.
  EXPECT_EQ(host_->api().requestCount(kUploadPath), 1u);
  ASSERT_TRUE(waitTicking([&] { return screen->noticeLabel->text() == "每天可以发布5条消息,今天还可以发送3条。"; }))
      << "a whisper sent asks the quota again";
  EXPECT_EQ(quotaAsks(), asked + 1);
}

TEST_F(UnionWisperTest, AVoiceWhisperCarriesItsVoiceIdAndACancelledComposerAsksNothing) {
  auto screen = open();
  ASSERT_TRUE(screen);
  // Before a composer was opened, each appearance asks.
  size_t asked = quotaAsks();
  // Covering the screen with a plain controller and popping it brings the screen into view again
  // without opening a composer.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  nav_->popViewController(false);
  // quotaAsked uses ASSERT, which returns from the helper alone; the wrapper ends this test as
  // well.
  ASSERT_NO_FATAL_FAILURE(quotaAsked(asked + 1));

  auto voice = openComposer<KRSoundWhisperViewController>(Screen::kVoiceRow);
  ASSERT_TRUE(voice);
  EXPECT_TRUE(voice->bUnion);
  EXPECT_TRUE(screen->bWillAppear);
  // Cancelled: coming into view again asks nothing.
  asked = quotaAsks();
  // The same push and pop as above, now with bWillAppear set, so the difference in the count comes
  // from that flag.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  nav_->popViewController(false);
  driver_.settle();
  // A request would arrive on a later turn; without this wait the unchanged count would prove
  // nothing.
  tickFor(0.6);
  EXPECT_EQ(quotaAsks(), asked);

  voice = openComposer<KRSoundWhisperViewController>(Screen::kVoiceRow);
  const json info = {{"voice_size", 6}, {"voice_time_lenght", 3}, {"shield_members", json::array()}, {"voice_type", "amr"}};
  // Just the header of an AMR file, six bytes, which agrees with the `voice_size` of 6.
  const std::string amr = "#!AMR\n";
  answerQuota({{"canSend", 5}, {"unSend", 2}});
  // A voice whisper has no permission check here; the composer handed its bytes over.
  voice->setSendWhisperToUnionCallBack(nullptr);
  screen->sendVoiceWhisper(base::Data(amr.begin(), amr.end()), info, {gids_[0]});
  EXPECT_EQ(hudText(screen), Screen::kSendingVoice);
  ASSERT_TRUE(waitTicking([&] { return hudText(screen) == Screen::kVoiceSent; }));
  // The same route as for pictures, now with the voice's type.
  EXPECT_EQ(host_->api().lastRequest(kUploadPath)->param("type"), "audio");
  const json body = innerBody(sent().back());
  EXPECT_EQ(body["type"], "whisper_voice");
  EXPECT_EQ(body["data"]["desc"], "语音密语");
  EXPECT_FALSE(body["data"]["whisper_voice"].value("voice_id", "").empty());
  EXPECT_EQ(body["data"]["whisper_voice"]["voice_time_lenght"], 3);
  EXPECT_EQ(sent().back().param("suffix"), "mp3");
  ASSERT_TRUE(waitTicking([&] { return screen->noticeLabel->text() == "每天可以发布5条消息,今天还可以发送2条。"; }));
}

TEST_F(UnionWisperTest, AFailedUploadSendsNothingAndAFailedSendIsNotUploadedAgain) {
  auto screen = open();
  ASSERT_TRUE(screen);
  auto camera = openComposer<MyAVCameraViewController>(Screen::kPictureRow);
  ASSERT_TRUE(camera);
  auto picture = ui::Image::withColor(ui::Color::hex(0x33cc66), {200, 200});
  // The service's own upload works; the send is refused.
  answerSends(service::ApiServer::failure("quota", "20030", "本联盟今天的密语已用完"));
  // Counts are taken before the whisper, so the checks below measure what this one attempt adds.
  const size_t uploaded = host_->api().requestCount(kUploadPath);
  const size_t asked = quotaAsks();
  camera->sendWhisperToUnionCallBack(picture, json::object(), {gids_[0]});
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("本联盟今天的密语已用完"); }));
  driver_.settle();
  // An empty text means that no HUD is left on the screen's view.
  EXPECT_EQ(hudText(screen), "");
  EXPECT_EQ(host_->api().requestCount(kUploadPath), uploaded + 1) << "uploaded once";
  EXPECT_EQ(quotaAsks(), asked) << "no quota asked after a failure";
  ASSERT_TRUE(driver_.tapAlertButton("确定"));

  // Failed uploads (the stored replies stand in for the service's route from here on).
  struct Case {
    const char* name;
    json reply;
    std::string alert;
  } uploads[] = {
      {"an error", service::ApiServer::failure("too big", "20016", "图片太大"), "图片太大"},
      {"no media id", service::ApiServer::success(json::object()), "unknow error"},
  };
  for (const auto& c : uploads) {
    SCOPED_TRACE(c.name);
    host_->api().setReply("POST", kUploadPath, c.reply);
    camera->sendWhisperToUnionCallBack(picture, json::object(), {gids_[0]});
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(c.alert); }));
    driver_.settle();
    EXPECT_EQ(hudText(screen), "");
    // The one send is the refused one from the first part, which was recorded too; a failed upload
    // must leave the count at 1.
    EXPECT_EQ(sent().size(), 1u) << "nothing more is sent";
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
  }
}

TEST_F(UnionWisperTest, ARefusedCameraOpensNothing) {
  ASSERT_TRUE(open());
  // Set after the screen is open and before the tap, which is when the permission matters.
  av::CaptureDevice::setAuthorizationStatus(av::CaptureAuthorizationStatus::Denied);
  ASSERT_TRUE(tapOnce(Screen::kPictureRow));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(utils::KRUIUtils::documentOfAVCaptureDenied()); }));
  // The alert alone is not enough: the composer must not have been presented behind it.
  EXPECT_FALSE(nav_->presentedViewController());
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
}

}  // namespace union_wisper_view_controller_e2e_test
}  // namespace parlix
