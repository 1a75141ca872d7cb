// Press-to-talk on the chat's hold-to-talk button as a person uses it, on
// mock time with a tone for a microphone: the microphone asked for first,
// the recording under the reserved message id, the cancel tip as the finger
// slides off and back, what stays blocked while recording, and the voice
// message the pieces make.
#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace parlix::test {
namespace voice_recording_test {

using Permission = av::AudioSession::RecordPermission;

// Presses the hold-to-talk button through the UI driver and checks what the chat, the shared
// recorder and the message rows show. The tests open the chat in voice mode, put a finger down,
// let a little mock time pass, and inspect the state before and after the lift. Recording state
// lives in shared objects and a static source factory that outlast a test, so the fixture resets
// them on both sides. The reserved message id links the press to the recorded file and to the
// final row.
class VoiceRecordingTest : public ChatScreenTest {
 protected:
  static constexpr const char* kPeer = "20002";

  // The tone factory goes in before the base SetUp, so it is already in place when a test opens
  // its chat and presses the button. It is static, which is why TearDown puts nullptr back.
  void SetUp() override {
    resetVoiceSession();
    ReleaseStreamEncoder();
    av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1, 8000, false); });
    ChatScreenTest::SetUp();
  }
  void TearDown() override {
    ChatScreenTest::TearDown();
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    resetVoiceSession();
    ReleaseStreamEncoder();
  }

  // The asserts return from this helper alone, not from the test, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop when the button did not appear.
  void openInVoiceMode() {
    ASSERT_NO_FATAL_FAILURE(store({text(kPeer, "hi", kT0, false)}));
    open(kPeer, "Peer");
    chat->setShowTalk(true);
    driver.settle();
    ASSERT_FALSE(chat->audioRecBtn->isHidden());
  }
  ui::Point buttonCenter() { return uitest::UIDriver::screenCenterOf(*chat->audioRecBtn); }
  ui::Point offTheButton() { return {buttonCenter().x, buttonCenter().y - 200}; }
  bool recording() { return AudioSessionManager::shareInstance().isRecordingAudio(); }
  // Lets the start and the first pieces through while the finger stays down
  // (settling would run the recorder to its 60 s limit).
  void holdBriefly() { env_.advance(0.1); }
  av::AudioSession& avSession() { return av::AudioSession::sharedInstance(); }
};

TEST_F(VoiceRecordingTest, AHeldButtonRecordsUnderTheReservedIdAndBlocksTheScreenUntilLifted) {
  ASSERT_NO_FATAL_FAILURE(openInVoiceMode());
  EXPECT_EQ(chat->audioRecBtn->titleForState(ui::ControlState::Normal), "按住说话");
  auto finger = driver.touchDown(buttonCenter());
  holdBriefly();
  ASSERT_TRUE(recording());
  ASSERT_TRUE(chat->audioMsgItem);
  // Read while the finger is down, because the checks after the lift find both the file and the
  // row by this id.
  const uint64_t id = chat->audioMsgItem->msgId;
  EXPECT_NE(id, 0u);
  EXPECT_EQ(chat->audioRecBtn->titleForState(ui::ControlState::Normal), "松开结束");
  EXPECT_FALSE(chat->topLeftBtn->isEnabled());
  EXPECT_FALSE(chat->toolBarRightBtn->isEnabled());
  EXPECT_FALSE(chat->tableView->isUserInteractionEnabled()) << "the rows wait";
  // Back is ignored while recording.
  chat->backAction(nullptr);
  // Had Back popped the chat, the stack would be one shorter.
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  driver.touchMove(finger, buttonCenter(), 2.2);
  driver.touchUp(finger, buttonCenter());
  driver.settle();
  env_.runUntilIdle();
  EXPECT_FALSE(recording());
  EXPECT_EQ(chat->audioRecBtn->titleForState(ui::ControlState::Normal), "按住说话");
  EXPECT_TRUE(chat->topLeftBtn->isEnabled());
  EXPECT_TRUE(chat->tableView->isUserInteractionEnabled());
  EXPECT_TRUE(base::file::exists(KRChatFiles::getLocalRecordAudioPathBySpanId(std::to_string(id))))
      << "the recording is named by the reserved id";
  // The pieces made the voice message of that id in the rows.
  const int row = chat->getMsgIndexFor(id);
  // An assert rather than an expectation: a missing row gives -1, which must not reach the index
  // below.
  ASSERT_GE(row, 0);
  EXPECT_EQ(chat->allMessages[row]->msgType, KRMsgType::kVoice);
  EXPECT_TRUE(chat->allMessages[row]->isSender);
}

// The rows run in one open chat, so each must end with nothing recording and no alert showing.
// `granted` is read just for the two Undetermined rows; for the others the permission itself is
// the answer. In the last row the answer is yes but comes after the lift, and a recording must not
// start then.
TEST_F(VoiceRecordingTest, MicrophonePermissionDecidesWhetherARecordingStarts) {
  struct Case {
    const char* name;
    Permission permission;
    // For an open question: answered while the finger is still down, and how.
    bool answerWhileHeld;
    bool granted;
    bool records;
    bool alert;
  } cases[] = {
      {"granted", Permission::Granted, false, true, true, false},
      {"denied", Permission::Denied, false, false, false, true},
      {"granted while held", Permission::Undetermined, true, true, true, false},
      {"granted after the finger left", Permission::Undetermined, false, true, false, false},
  };
  ASSERT_NO_FATAL_FAILURE(openInVoiceMode());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each row, so that an answer given in one row does not decide the next.
    avSession().setRecordPermissionForTesting(c.permission);
    auto finger = driver.touchDown(buttonCenter());
    holdBriefly();
    if (c.permission == Permission::Undetermined && c.answerWhileHeld) {
      avSession().answerRecordPermissionForTesting(c.granted);
      holdBriefly();
    }
    // Sampled before the lift, since the lift ends the recording and the value would then be false
    // for the granted rows too.
    const bool recordedWhileHeld = recording();
    driver.touchUp(finger, buttonCenter());
    driver.settle();
    if (c.permission == Permission::Undetermined && !c.answerWhileHeld) {
      avSession().answerRecordPermissionForTesting(c.granted);
      driver.settle();
    }
    EXPECT_EQ(recordedWhileHeld, c.records);
    EXPECT_FALSE(recording()) << "nothing left running";
    const auto alerts = ui::AlertView::visibleAlerts();
    EXPECT_EQ(!alerts.empty(), c.alert);
    if (c.alert) {
      EXPECT_EQ(alerts.front()->message(), utils::KRUIUtils::documentOfAudioDenied());
      // The alert is closed here because the next row expects none, and one left over would fail
      // its check.
      ASSERT_TRUE(driver.tapAlertButton(alerts.front()->buttonTitleAtIndex(0)));
    }
    env_.advance(1.5);  // past the too-short warning
  }
}

// The steps go out, in, out. The middle one shows that coming back undoes the cancel state, and
// the last leaves the finger outside for the screenshot and the cancelled lift. The two marks must
// be opposite after each step.
TEST_F(VoiceRecordingTest, SlidingOffAndBackSwitchesTheTipAndTheCancelMark) {
  ASSERT_NO_FATAL_FAILURE(openInVoiceMode());
  auto finger = driver.touchDown(buttonCenter());
  holdBriefly();
  ASSERT_TRUE(recording());
  // The same label is read again after each move, so the view has to change its text in place
  // rather than swap the label.
  auto tip = chat->audioRecView->cancelLabel();
  EXPECT_EQ(tip->text(), AudioRecView::kNormalTip);
  struct Step {
    bool outside;
    std::string_view tip;
  } steps[] = {{true, AudioRecView::kCancelTip}, {false, AudioRecView::kNormalTip}, {true, AudioRecView::kCancelTip}};
  for (const auto& s : steps) {
    driver.touchMove(finger, s.outside ? offTheButton() : buttonCenter());
    holdBriefly();
    EXPECT_EQ(tip->text(), s.tip);
    EXPECT_EQ(chat->bAlreadyTouchOutside, s.outside);
    EXPECT_EQ(chat->bAlreadTouchInside, !s.outside);
  }
  uitest::keepScreenshot(driver, "voice_recording_cancel_tip");
  // Taken before the lift so that the lookup at the end asks for the id this recording had
  // reserved.
  const uint64_t id = chat->audioMsgItem->msgId;
  driver.touchMove(finger, offTheButton(), 1.2);
  driver.touchUp(finger, offTheButton());
  driver.settle();
  env_.runUntilIdle();
  EXPECT_FALSE(recording());
  EXPECT_EQ(chat->getMsgIndexFor(id), -1) << "a recording lifted off the button leaves no message";
}

}  // namespace voice_recording_test
}  // namespace parlix::test
