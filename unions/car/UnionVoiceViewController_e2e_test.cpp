// The union voice broadcast against the local service (the batch route
// answered by a stored reply), recorded by holding the button while a tone
// plays into the recorder on mock time: the chunks that make a usable
// recording (more than one, released inside), the minute's end at 119
// chunks, listening with the end sound only after playing to the end, back
// while recording, and the send with its duration that returns to the menu.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRSettingConfig.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/test/RecordingAudioSink.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Event.h"
#include "testing/ui/Screenshots.h"
#include "unions/car/UnionCarViewController.h"
#include "unions/car/UnionNewChatMsgViewController.h"
#include "unions/car/UnionVoiceViewController.h"
#include "unions/car/test/UnionCarScreensTest.h"

namespace parlix {
namespace union_voice_view_controller_e2e_test {

using nlohmann::json;
using Screen = UnionVoiceViewController;

// Drives the real screen by touch on mock time, with a generated tone as the microphone and a
// recording sink as the loudspeaker. Tests call open() first, then hold() or a press of their own,
// and read the outcome from the screen's public fields, the sink and the stored requests.
class UnionVoiceTest : public test::UnionCarScreensTest {
 protected:
  void SetUp() override {
    // Both audio singletons are dropped before the base builds its screens, so a play mode or a
    // denied permission left by an earlier test cannot reach this one.
    av::AudioSession::purgeSharedInstance();
    AudioSessionManager::purgeSharedInstance();
    UnionCarScreensTest::SetUp();
    // Takes the place of real output; its running total of seconds is how the listening test tells
    // what was played.
    sink_ = std::make_shared<test::RecordingAudioSink>();
    av::AudioPlayer::setSinkForTesting(sink_);
    answerQuota({{"canSend", 10}, {"unSend", 9}});
  }
  void TearDown() override {
    // screen_ is still null when open() failed early, and the overlay has to be released while the
    // screen that owns it is alive.
    if (screen_ && screen_->audioRecView) screen_->audioRecView->releaseOverlay();
    screen_.reset();
    UnionCarScreensTest::TearDown();
    // The source factory and the sink are process-wide, so they are cleared once the screens are
    // gone; otherwise the next test would inherit this one's tone.
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    av::AudioPlayer::setSinkForTesting(nullptr);
    AudioSessionManager::purgeSharedInstance();
    av::AudioSession::purgeSharedInstance();
  }
  // The menu, the message screen, then the voice screen, as the user gets there.
  void open() {
    // Builds the three-deep stack the send test relies on, where the menu sits two screens below
    // the voice screen. A failed ASSERT returns only from open(), which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    menu_ = push(UnionCarViewController::make());
    message_ = push(UnionNewChatMsgViewController::make());
    // The row is tapped only after the notice has text, so the message screen has finished filling
    // in.
    ASSERT_TRUE(waitTicking([&] { return !message_->noticeLabel->text().empty(); }));
    ASSERT_TRUE(tapOnce(UnionNewChatMsgViewController::kVoiceRow));
    driver_.settle();
    // The tap creates the voice screen, so the test picks it up from the top of the stack; the
    // cast gives null if the tap led elsewhere.
    screen_ = std::dynamic_pointer_cast<Screen>(nav_->topViewController());
    ASSERT_TRUE(screen_);
  }
  void advance(double seconds) { advanceInSteps(seconds); }
  ui::Point buttonCentre() { return uitest::UIDriver::screenCenterOf(*screen_->audioRecBtn); }
  // The microphone hears a tone of `seconds`: the recorder makes a chunk of
  // every half second of it, at its own pace, and runs until stopped.
  static void speak(double seconds) {
    // The duration is captured by value because the factory runs later, when a recording starts,
    // long after speak() has returned.
    av::AudioInputQueue::setSourceFactoryForTesting([seconds] { return av::PcmSource::tone(440, -12, seconds); });
  }
  // Holds the button while a tone of `seconds` is heard; lifts it inside,
  // or after sliding away when `outside`.
  void hold(double seconds, bool outside = false) {
    // The tone must be in place before the press, since the press is what starts the recorder.
    speak(seconds);
    auto touch = driver_.touchDown(buttonCentre());
    advance(seconds);
    ui::Point up = buttonCentre();
    if (outside) {
      // 200 points up is well clear of the button, which turns the overlay's tip to the cancel
      // text before the finger lifts.
      up = {up.x, up.y - 200};
      driver_.touchMove(touch, up);
      EXPECT_EQ(screen_->audioRecView->cancelLabel()->text(), Screen::kCancelTip);
    }
    driver_.touchUp(touch, up);
    // Slightly longer than one chunk, so what the release sets off has run before the caller
    // checks the result.
    advance(0.6);
  }

  std::shared_ptr<test::RecordingAudioSink> sink_;
  std::shared_ptr<UnionCarViewController> menu_;
  std::shared_ptr<UnionNewChatMsgViewController> message_;
  std::shared_ptr<Screen> screen_;
};

// The setting is changed before open() because the screen chooses its play mode while opening.
// Each round releases the overlay and pops to the root so the second one starts with a new screen.
TEST_F(UnionVoiceTest, TheScreenPlaysAloudUnlessTheEarpieceIsChosen) {
  for (bool earpiece : {false, true}) {
    SCOPED_TRACE(earpiece);
    KRSettingConfig::staticInstance().setBSpeekMode(earpiece);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(AudioSessionManager::shareInstance().audioPlayMode(),
              earpiece ? AudioSessionManager::kPlayModeReceiver : AudioSessionManager::kPlayModeSpeaker);
    EXPECT_EQ(screen_->title(), Screen::kTitle);
    EXPECT_EQ(screen_->titleNavBarRightBtn->titleForState(ui::ControlState::Normal), "发送");
    EXPECT_EQ(screen_->audioRecBtn->titleForState(ui::ControlState::Normal), "按住说话");
    EXPECT_EQ(screen_->getAudioSpanId(), "isrjzRoaje");
    EXPECT_FALSE(screen_->creatVoiceView->isHidden());
    EXPECT_TRUE(screen_->recordVoiceView->isHidden());
    EXPECT_TRUE(screen_->voiceMsgShowView->isHidden());
    EXPECT_EQ(screen_->voicePlayImg->animationImages().size(), 3u);
    EXPECT_DOUBLE_EQ(screen_->voicePlayImg->animationDuration, 0.8);
    if (!earpiece) uitest::keepScreenshot(driver_, "union-voice");
    screen_->audioRecView->releaseOverlay();
    nav_->popToRootViewController(false);
    driver_.settle();
  }
  // The setting lives in a shared instance, so it is put back for the tests that follow.
  KRSettingConfig::staticInstance().setBSpeekMode(false);
}

TEST_F(UnionVoiceTest, ARecordingIsKeptOnlyWhenLongerThanAChunkAndReleasedInside) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Only whole chunks count: 0.7 s makes one, which is too short to keep; 2.7 s makes five,
  // dropped because of the release outside; 3.7 s makes seven, kept and shown as 7 / 2 = 3
  // seconds.
  struct Case {
    const char* name;
    double seconds;
    bool outside;
    bool kept;
    std::string shown;
  } cases[] = {
      {"one chunk", 0.7, false, false, ""},
      {"released outside", 2.7, true, false, ""},
      {"seven chunks", 3.7, false, true, "3 \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's recording, so each case starts from the empty panel.
    screen_->reCreatVoiceMsgAction(nullptr);
    hold(c.seconds, c.outside);
    EXPECT_EQ(screen_->isRecordOver, c.kept);
    // The recording panel and the message panel replace each other: exactly one of them is visible
    // after a release.
    EXPECT_EQ(screen_->creatVoiceView->isHidden(), c.kept);
    EXPECT_EQ(screen_->voiceMsgShowView->isHidden(), !c.kept);
    EXPECT_EQ(screen_->audioRecBtn->titleForState(ui::ControlState::Normal), "按住说话");
    if (c.kept) {
      EXPECT_EQ(screen_->recordTime, 7);
      EXPECT_EQ(screen_->recordTimeLabel->text(), c.shown);
      EXPECT_EQ(screen_->extensionText(), R"({"audio":{"during":"3"}})");
      uitest::keepScreenshot(driver_, "union-voice-recorded");
    } else {
      // Nothing to send yet (once the overlay's too-short warning has gone).
      advance(1.0);
      ASSERT_TRUE(tapOnce(screen_->titleNavBarRightBtn));
      EXPECT_EQ(hudText(screen_), "还没录制语音");
      EXPECT_EQ(nav_->topViewController(), screen_);
      // Outlasts the one-second kNothingRecordedTime, so this tip is gone before the next case
      // looks at the screen.
      advance(1.1);
    }
  }
}

TEST_F(UnionVoiceTest, ARefusedMicrophoneRecordsNothing) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Denied after the screen has opened but before the press, which shows that permission is looked
  // at when recording starts.
  av::AudioSession::sharedInstance().setRecordPermissionForTesting(av::AudioSession::RecordPermission::Denied);
  speak(3);
  auto touch = driver_.touchDown(buttonCentre());
  advance(1);
  EXPECT_TRUE(driver_.isShowing(utils::KRUIUtils::documentOfAudioDenied()));
  EXPECT_FALSE(AudioSessionManager::shareInstance().isRecordingAudio());
  driver_.touchUp(touch, buttonCentre());
  advance(0.5);
  // Lifting the finger after a refusal must not leave a count or a finished recording behind.
  EXPECT_EQ(screen_->recordTime, 0);
  EXPECT_FALSE(screen_->isRecordOver);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
}

TEST_F(UnionVoiceTest, AMinuteEndsTheRecordingAt119Chunks) {
  ASSERT_NO_FATAL_FAILURE(open());
  // The tone is longer than the 61 s advanced below, so it is the chunk limit that ends the
  // recording and not the source running dry.
  speak(70);
  auto touch = driver_.touchDown(buttonCentre());
  advance(61);
  EXPECT_EQ(screen_->recordTime, 119);
  EXPECT_TRUE(screen_->isRecordOver) << "ended without lifting the finger";
  // 119 chunks are 59.5 s, and the half second is dropped from the label.
  EXPECT_EQ(screen_->recordTimeLabel->text(), "59 \"");
  EXPECT_EQ(screen_->audioRecBtn->titleForState(ui::ControlState::Normal), "按住说话");
  EXPECT_FALSE(AudioSessionManager::shareInstance().isRecordingAudio());
  // The late lift arrives when the recording is already over; it must neither add chunks nor
  // discard the result.
  driver_.touchUp(touch, buttonCentre());
  advance(0.5);
  EXPECT_EQ(screen_->recordTime, 119);
}

TEST_F(UnionVoiceTest, BackWhileRecordingOnlyStopsIt) {
  ASSERT_NO_FATAL_FAILURE(open());
  speak(10);
  auto touch = driver_.touchDown(buttonCentre());
  advance(1.2);
  ASSERT_TRUE(AudioSessionManager::shareInstance().isRecordingAudio());
  EXPECT_EQ(screen_->audioRecBtn->titleForState(ui::ControlState::Normal), "松开结束");
  EXPECT_TRUE(screen_->disablePan()) << "no going back by a pan while recording";
  uitest::keepScreenshot(driver_, "union-voice-recording");
  // The first back is used up by stopping the recorder; only the second one, after the finger is
  // up, leaves the screen.
  screen_->backAction(nullptr);
  advance(0.6);
  EXPECT_FALSE(AudioSessionManager::shareInstance().isRecordingAudio());
  EXPECT_EQ(nav_->topViewController(), screen_) << "the screen stays";
  driver_.touchUp(touch, buttonCentre());
  advance(0.3);
  screen_->backAction(nullptr);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), message_) << "not recording: back one screen";
}

TEST_F(UnionVoiceTest, TheEndSoundFollowsOnlyAPlayToTheEnd) {
  ASSERT_NO_FATAL_FAILURE(open());
  hold(3.7);
  ASSERT_TRUE(screen_->isRecordOver);
  // Played to the end: the recording, then the end sound.
  double before = sink_->seconds;
  ASSERT_TRUE(tapOnce(screen_->listenVoiceMsgbtn));
  EXPECT_TRUE(screen_->voicePlayImg->isAnimating());
  // The recording is seven chunks, 3.5 s, so 5 s leaves room for the end sound after it.
  advance(5);
  EXPECT_FALSE(screen_->voicePlayImg->isAnimating());
  const double played = sink_->seconds - before;
  // More than 3.5 s of output can only come from something played after the recording; the 0.05
  // keeps rounding from passing the check.
  EXPECT_GT(played, 3.5 + 0.05) << "the end sound follows the recording";
  // Stopped by hand: no end sound.
  before = sink_->seconds;
  ASSERT_TRUE(tapOnce(screen_->listenVoiceMsgbtn));
  advance(1);
  // The same button stops a playback that is under way.
  ASSERT_TRUE(tapOnce(screen_->listenVoiceMsgbtn));
  EXPECT_FALSE(screen_->voicePlayImg->isAnimating());
  const double stopped = sink_->seconds;
  advance(5);
  // About 1 s was heard before the stop. The limit of 1.6 allows some slack but stays far below
  // the full 3.5 s.
  EXPECT_LT(sink_->seconds - before, 1.6);
  EXPECT_DOUBLE_EQ(sink_->seconds, stopped) << "nothing plays after a stop by hand";
}

TEST_F(UnionVoiceTest, ASentRecordingCarriesItsLengthAndReturnsToTheMenu) {
  ASSERT_NO_FATAL_FAILURE(open());
  hold(3.7);
  ASSERT_TRUE(screen_->isRecordOver);
  // Copied before any send, so the uploaded file is compared with what was recorded and not with
  // what the screen holds afterwards.
  const auto chunks = screen_->audioBuffer;
  base::Data joined;
  for (const auto& c : chunks) joined.insert(joined.end(), c.begin(), c.end());

  // A false result and an error keep the screen and give "发送" back.
  struct Case {
    json reply;
    std::string says;
    bool alert;
  } failures[] = {{service::ApiServer::success(false), std::string(Screen::kNotSent), false},
                  {service::ApiServer::failure("quota", "20030", "本联盟今天的消息已用完"), "本联盟今天的消息已用完", true}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.says);
    answerSends(f.reply);
    // Holds the reply back so the in-between state, the progress text and the disabled button, can
    // be checked before letSendsGo() releases it.
    holdSends();
    ASSERT_TRUE(tapOnce(screen_->titleNavBarRightBtn));
    ASSERT_NO_FATAL_FAILURE(pickGroups({"篮球群", "羽毛球群"}));
    ASSERT_TRUE(waitTicking([&] { return !sent().empty(); }));
    driver_.settle();
    EXPECT_EQ(hudText(screen_), Screen::kSending);
    EXPECT_FALSE(screen_->titleNavBarRightBtn->isEnabled()) << "one send at a time";
    letSendsGo();
    if (f.alert) {
      ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(f.says); }));
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    } else {
      ASSERT_TRUE(waitTicking([&] { return hudText(screen_) == f.says; }));
    }
    EXPECT_TRUE(screen_->titleNavBarRightBtn->isEnabled());
    EXPECT_TRUE(screen_->isRecordOver) << "the recording stays for another try";
    // Longer than the 1.6 s in which a successful send returns to the menu, so a wrong return
    // after a failure would show here.
    advance(2);
    EXPECT_EQ(nav_->topViewController(), screen_);
  }

  answerSends(service::ApiServer::success(true));
  // The failed tries are already in sent(), so success is recognised by the count growing past
  // this number.
  const size_t before = sent().size();
  ASSERT_TRUE(tapOnce(screen_->titleNavBarRightBtn));
  // Picked in the opposite order from the failed tries; the gids check below wants gids_[1] ahead
  // of gids_[0], so the order of the ids is part of the request.
  ASSERT_NO_FATAL_FAILURE(pickGroups({"羽毛球群", "篮球群"}));
  ASSERT_TRUE(waitTicking([&] { return sent().size() > before && hudText(screen_) == Screen::kSent; }));
  const auto request = sent().back();
  EXPECT_EQ(request.param("ftype"), "2");
  EXPECT_EQ(request.param("suffix"), "amv");
  EXPECT_EQ(request.param("padding"), R"({"audio":{"during":"3"}})");
  EXPECT_EQ(request.param("gids"), gids_[1] + "," + gids_[0]);
  EXPECT_EQ(request.param("uid"), kManagerUid);
  // A voice message travels as the file part with its length in padding, so no text parameter goes
  // along.
  EXPECT_FALSE(request.param("text"));
  ASSERT_TRUE(request.part("file"));
  EXPECT_EQ(base::Data(request.part("file")->content.begin(), request.part("file")->content.end()), joined)
      << "the chunks, joined in order";
  // The screen stays while the success tip is up and leaves only after a delay.
  EXPECT_EQ(nav_->topViewController(), screen_);
  advance(1.6);
  EXPECT_EQ(nav_->topViewController(), menu_) << "two screens down: the menu";
}

}  // namespace union_voice_view_controller_e2e_test
}  // namespace parlix
