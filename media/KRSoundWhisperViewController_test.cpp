// The voice whisper composer as a person uses it: hold to record, release,
// listen, record again, shield members, send; the 60-second limit, a
// release within the first second, a recorder that never started, the
// union's group choice, and a peer id that is no plain file name.

#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/test/AudioFixtures.h"
#include "data/KRChatFiles.h"
#include "data/test/MsgManagerTestSupport.h"
#include "media/test/WhisperComposerFixture.h"
#include "media/KRSoundWhisperViewController.h"
#include "media/SoundRectMatrixView.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioStatus.h"
#include "platform/av/test/RecordingAudioSink.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_sound_whisper_view_controller_test {

using Json = nlohmann::json;
using Composer = KRSoundWhisperViewController;


// Null members and members without an id are skipped before the separator is placed, so a gap in
// the list leaves no stray comma.
TEST(KRSoundWhisperViewControllerTextTest, ShieldMembersJoinTheNonEmptyIdsInOrder) {
  EXPECT_EQ(Composer::shieldMembersText({}), "");
  EXPECT_EQ(Composer::shieldMembersText({test::groupMember("11"), test::groupMember("12"), test::groupMember("")}), "11,12");
  // The result "12,11" shows that input order is kept and the ids are not sorted.
  EXPECT_EQ(Composer::shieldMembersText({test::groupMember(""), test::groupMember("12"), nullptr, test::groupMember("11")}), "12,11");
  // This member's id was never set, unlike the ones built with an empty string; both count as
  // having no id.
  auto noId = std::make_shared<KRGroupMemberInfo>();
  EXPECT_EQ(Composer::shieldMembersText({noId, test::groupMember("7")}), "7");
}

// Holds the set-up shared by the composer tests. The audio source, the player's sink, the voice
// session, the stream encoder and the device are shared between tests, so each is set or reset
// before a test and put back after it.
class KRSoundWhisperViewControllerTest : public test::WhisperComposerFixture<Composer> {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    uitest::UIDriver::resetUIState();
    test::resetVoiceSession();
    ReleaseStreamEncoder();
    ui::Device::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    // A generated tone stands in for the microphone, which gives the level grid something to light
    // and the encoder something to write.
    av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1); });
    // The test keeps its own pointer to the sink, so it can read afterwards how much audio was
    // played.
    av::AudioPlayer::setSinkForTesting(sink);
    showOpener();
  }
  void TearDown() override {
    // The composer closes first, while the tone source and the sink are still installed.
    closeComposer();
    // A fault set by one test would otherwise make recording fail in the tests after it.
    av::clearAudioFaultsForTesting();
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    av::AudioPlayer::setSinkForTesting(nullptr);
    test::resetVoiceSession();
    ReleaseStreamEncoder();
    ui::Device::purgeSharedInstance();
    LoggedInMsgManagerTest::TearDown();
  }
  // Opens the composer as the chat does, with a send block that keeps what it got.
  void open(std::function<void(Composer&)> configure) {
    // The peer, group or union flag is set before the composer is presented, so it is in place
    // when the view loads.
    composer = std::make_shared<Composer>();
    configure(*composer);
    // The presented screen is checked inside the block: after settle() the composer would be gone
    // in any case, and the order of closing and sending could no longer be seen.
    composer->setSendWhisperMsgCallBack([this](const base::Data& amr, const Json& body) {
      sent.push_back({amr, body});
      composerGoneWhenSent = opener->presentedViewController() == nullptr;
    });
    opener->presentViewController(composer, true);
    driver.settle();
  }
  void openForPeer(const std::string& uid = "20002") {
    open([uid](Composer& c) { c.userID = uid; });
  }
  static std::shared_ptr<KRGroupInfo> group(const std::string& id) {
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupId(id);
    return g;
  }
  // A failed ASSERT returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well.
  void holdRecord(double seconds) { ASSERT_TRUE(driver.longPress(composer->recordButton(), seconds)); }
  // Joins both labels with a bar so that one comparison covers them: "密语录音完成|" means the second is
  // empty, "|播放中" that the first is.
  std::string notices() const {
    return composer->notice1Label()->text() + "|" + composer->notice2Label()->text();
  }

  struct Sent {
    base::Data amr;
    Json body;
  };
  std::vector<Sent> sent;
  bool composerGoneWhenSent = false;
  std::shared_ptr<test::RecordingAudioSink> sink = std::make_shared<test::RecordingAudioSink>();
};

TEST_F(KRSoundWhisperViewControllerTest, RecordListenAndSendAWhisperToAPeer) {
  openForPeer();
  EXPECT_EQ(notices(), "按住按钮开始录制密语|最长可录60秒");
  EXPECT_TRUE(composer->slideMemberButton()->isHidden()) << "no members to shield in a one-to-one chat";
  EXPECT_FALSE(composer->sentButton()->isEnabled());
  EXPECT_EQ(composer->cancleButton()->titleForState(ui::ControlState::Normal), "取消");
  // The overlay does have a parent view, but that parent belongs to nothing, so the chain ends
  // before it reaches a window.
  EXPECT_EQ(composer->audioRecView()->superview()->superview(), nullptr) << "the overlay is never on screen";
  uitest::keepScreenshot(driver, "voice_whisper_idle");

  bool sawRecording = false;
  // holdRecord returns after the release, so the recording state has to be looked at from a block
  // that runs on the main queue in mid-hold. At 3.5 seconds the label shows the whole seconds, 3.
  // The result goes into a flag that is checked once the hold is over.
  base::mainQueue().after(3.5, [&] {
    int lit = 0;
    for (const auto& square : composer->matrixView()->subviews()) lit += square->alpha() > 0.1 ? 1 : 0;
    sawRecording = composer->recordButtonState() == Composer::kRecording &&
                   notices() == "松手完成录音|" && composer->timeLabel()->text() == "3\"" && lit > 0;
    uitest::keepScreenshot(driver, "voice_whisper_recording");
  });
  ASSERT_NO_FATAL_FAILURE(holdRecord(7.4));
  EXPECT_TRUE(sawRecording) << "the time and the level grid while recording";
  EXPECT_EQ(composer->recordButtonState(), Composer::kRecorded);
  // The 7.4 second hold counts as 7: part of a second is dropped.
  EXPECT_EQ(composer->timeMaxCount(), 7);
  EXPECT_EQ(notices(), "密语录音完成|");
  // One button serves two purposes: it cancels while nothing is recorded and records again once
  // something is.
  EXPECT_EQ(composer->cancleButton()->titleForState(ui::ControlState::Normal), "重录");
  EXPECT_TRUE(composer->sentButton()->isEnabled());
  const std::string file = composer->recordFilePath();
  EXPECT_EQ(file, KRChatFiles::gettempRecodAudioPathByUnionid("temp_20002"));
  EXPECT_TRUE(base::file::exists(file));
  uitest::keepScreenshot(driver, "voice_whisper_recorded");

  // Listening: the playing state until the recording ends, the sensor
  // switching the route while it plays.
  ASSERT_TRUE(driver.tap(composer->recordButton()));
  EXPECT_EQ(composer->recordButtonState(), Composer::kPlaying);
  EXPECT_EQ(notices(), "|播放中");
  EXPECT_TRUE(composer->isWatchingProximity());
  // Two seconds in, the recording of about 7 seconds is still playing, so the sensor changes below
  // fall within playback.
  env_.advance(2);
  ui::Device::currentDevice().setProximityState(true);
  EXPECT_EQ(AudioSessionManager::shareInstance().audioPlayMode(), AudioSessionManager::kPlayModeReceiver);
  ui::Device::currentDevice().setProximityState(false);
  EXPECT_EQ(AudioSessionManager::shareInstance().audioPlayMode(), AudioSessionManager::kPlayModeSpeaker);
  // Together with the 2 seconds above this makes 10, well past the end of the recording.
  env_.advance(8);
  EXPECT_EQ(composer->recordButtonState(), Composer::kRecorded) << "the end of playback";
  EXPECT_TRUE(composer->sentButton()->isEnabled());
  EXPECT_FALSE(composer->isWatchingProximity());
  // The bound lies a little under the 7.4 seconds held, so it proves that nearly all of it was
  // played without depending on exact chunk lengths.
  EXPECT_GT(sink->seconds, 6.5);

  ASSERT_TRUE(driver.tap("发送"));
  driver.settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(composerGoneWhenSent);
  const auto& [amr, body] = sent[0];
  // The whole object is compared, so a missing or additional key fails too. The key
  // "voice_time_lenght" is spelled this way in the message body and must match.
  EXPECT_EQ(body, (Json{{"voice_size", amr.size()}, {"voice_time_lenght", 7}, {"shield_members", ""},
                        {"voice_type", "amr"}}));
  // More than 6 bytes means there is sound data after the AMR file header, and it keeps the slice
  // below within the data.
  ASSERT_GT(amr.size(), 6u);
  EXPECT_EQ(std::string(amr.begin(), amr.begin() + 6), "#!AMR\n");
  EXPECT_FALSE(base::file::exists(file)) << "deleted after sending";
}

TEST_F(KRSoundWhisperViewControllerTest, TheSixtySecondLimitEndsTheRecordingAndItsReleaseIsIgnored) {
  openForPeer();
  // The limit ends the recording at 60 seconds while the finger stays down for another 1.5. If
  // that late release were taken as a tap on a finished recording, playback would start.
  ASSERT_NO_FATAL_FAILURE(holdRecord(61.5));
  EXPECT_EQ(composer->recordButtonState(), Composer::kRecorded) << "not playing: the release was the limit's";
  EXPECT_EQ(composer->timeMaxCount(), 60);
  EXPECT_EQ(composer->timeLabel()->text(), "60\"");
  ASSERT_TRUE(driver.tap(composer->recordButton()));
  EXPECT_EQ(composer->recordButtonState(), Composer::kPlaying) << "the next release plays";
  // A tap during playback stops it and returns to the recorded state, with the label back at the
  // full length.
  ASSERT_TRUE(driver.tap(composer->recordButton()));
  EXPECT_EQ(composer->recordButtonState(), Composer::kRecorded);
  EXPECT_EQ(composer->timeLabel()->text(), "60\"");
  ASSERT_TRUE(driver.tap("发送"));
  driver.settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body["voice_time_lenght"], 60);
}

TEST_F(KRSoundWhisperViewControllerTest, ShortOrEmptyRecordingsAreNeverSent) {
  openForPeer();
  // 0.8 seconds is under the one-second minimum, so the file is removed and the composer goes back
  // to idle.
  ASSERT_NO_FATAL_FAILURE(holdRecord(0.8));
  EXPECT_TRUE(driver.isShowing(Composer::kTooShort));
  EXPECT_EQ(composer->recordButtonState(), Composer::kIdle);
  EXPECT_FALSE(base::file::exists(composer->recordFilePath()));
  EXPECT_FALSE(composer->sentButton()->isEnabled());
  // The first alert has to go, or the check for the second one below would pass on the old alert.
  ASSERT_TRUE(driver.tapAlertButton(utils::KRUIUtils::kAlertOk));
  driver.settle();

  // A recorder that never starts gives no chunk: as short as nothing.
  av::setAudioFaultForTesting("AudioQueueNewInput", -50);
  // 2.5 seconds is long enough by the clock, so the missing chunks alone make this recording too
  // short.
  ASSERT_NO_FATAL_FAILURE(holdRecord(2.5));
  EXPECT_EQ(composer->chunkCount(), 0u);
  EXPECT_TRUE(driver.isShowing(Composer::kTooShort));
  EXPECT_EQ(composer->recordButtonState(), Composer::kIdle);
  EXPECT_FALSE(composer->sentButton()->isEnabled());
}

TEST_F(KRSoundWhisperViewControllerTest, RerecordResetsAndCancelCloses) {
  openForPeer();
  ASSERT_NO_FATAL_FAILURE(holdRecord(2.2));
  ASSERT_EQ(composer->recordButtonState(), Composer::kRecorded);
  // The count is kept now because recording again clears the chunks.
  const size_t firstChunks = composer->chunkCount();
  EXPECT_GE(firstChunks, 4u);
  ASSERT_TRUE(driver.tap("重录"));
  EXPECT_EQ(composer->recordButtonState(), Composer::kIdle);
  EXPECT_EQ(opener->presentedViewController(), composer) << "re-recording keeps the composer";
  EXPECT_FALSE(base::file::exists(composer->recordFilePath()));
  EXPECT_EQ(composer->chunkCount(), 0u);
  // 1.3 seconds is over the minimum but clearly shorter than the first 2.2. If the old chunks were
  // kept, the count would come out higher than firstChunks instead of lower.
  ASSERT_NO_FATAL_FAILURE(holdRecord(1.3));
  EXPECT_EQ(composer->recordButtonState(), Composer::kRecorded);
  EXPECT_LT(composer->chunkCount(), firstChunks) << "a new recording starts with no chunks";
  // Closing from the recorded state takes two taps: the first discards the recording and turns the
  // button back into "取消", the second closes.
  ASSERT_TRUE(driver.tap("重录"));
  ASSERT_TRUE(driver.tap("取消"));
  driver.settle();
  EXPECT_EQ(opener->presentedViewController(), nullptr);
  EXPECT_TRUE(sent.empty());
}

TEST_F(KRSoundWhisperViewControllerTest, GroupWhispersShieldChosenMembers) {
  open([](Composer& c) { c.groupInfo = group("300"); });
  EXPECT_FALSE(composer->slideMemberButton()->isHidden());
  EXPECT_FALSE(composer->slideMemberButton()->isEnabled()) << "only once something is recorded";
  ASSERT_NO_FATAL_FAILURE(holdRecord(3.2));
  // With no userID set, the file is named after the group's id.
  EXPECT_EQ(composer->recordFilePath(), KRChatFiles::gettempRecodAudioPathByUnionid("temp_300"));
  ASSERT_TRUE(driver.tap(composer->slideMemberButton()));
  driver.settle();
  auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(composer->presentedViewController());
  ASSERT_TRUE(picker);
  // The picker is a placeholder that holds the arguments the composer passed, so the test plays
  // the user by calling their callbacks itself.
  auto* args = picker->args(KRScreenFactories::kGroupMemberSelect);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->sourceType, 2);
  EXPECT_EQ(args->groupInfo, composer->groupInfo);
  EXPECT_FALSE(composer->prefersStatusBarHidden()) << "the status bar shows over the picker";
  // The member without an id counts among the 3 chosen members below, but drops out of the text
  // that is sent, "11,12".
  args->didSelectContacts({test::groupMember("11"), test::groupMember("12"), test::groupMember("")});
  driver.settle();
  EXPECT_EQ(composer->presentedViewController(), nullptr);
  EXPECT_TRUE(composer->prefersStatusBarHidden());
  EXPECT_EQ(composer->slideMemberButton()->imageForState(ui::ControlState::Normal),
            ui::Image::named(Composer::kMembersChosen));

  // Opening it again shows the choice; cancelling keeps it.
  ASSERT_TRUE(driver.tap(composer->slideMemberButton()));
  driver.settle();
  // The first picker was dismissed, so the new one is fetched before its arguments are read.
  picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(composer->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->args(KRScreenFactories::kGroupMemberSelect)->selectedMembers.size(), 3u);
  picker->args(KRScreenFactories::kGroupMemberSelect)->didCancel();
  driver.settle();
  EXPECT_EQ(composer->shieldMembers().size(), 3u);

  ASSERT_TRUE(driver.tap("发送"));
  driver.settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body["shield_members"], "11,12");
  EXPECT_EQ(sent[0].body["voice_time_lenght"], 3);
}

TEST_F(KRSoundWhisperViewControllerTest, UnionWhispersGoToTheChosenGroupsAfterBothScreensClose) {
  std::vector<std::string> groupsSent;
  Json bodySent;
  bool allClosed = false;
  // groupInfo alone would give a group whisper with a shield button. With bUnion set the button is
  // hidden and sending goes through a choice of groups.
  open([&](Composer& c) {
    c.groupInfo = group("900");
    c.bUnion = true;
    c.setSendWhisperToUnionCallBack([&](const base::Data&, const Json& body, const std::vector<std::string>& ids) {
      groupsSent = ids;
      bodySent = body;
      allClosed = opener->presentedViewController() == nullptr;
    });
  });
  EXPECT_TRUE(composer->slideMemberButton()->isHidden());
  ASSERT_NO_FATAL_FAILURE(holdRecord(2.3));
  ASSERT_TRUE(driver.tap("发送"));
  driver.settle();
  auto chooser = std::dynamic_pointer_cast<KRPlaceholderScreen>(composer->presentedViewController());
  ASSERT_TRUE(chooser);
  auto* args = chooser->args(KRScreenFactories::kUnionGroupsManage);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->mode, 8);
  EXPECT_EQ(args->unionId, "900");
  // open() also installed the ordinary send block, so an empty list shows that the whisper did not
  // take that route.
  EXPECT_TRUE(sent.empty());
  // The chooser closes itself, then hands over the groups.
  auto send = args->sendToGroups;
  // The send callback was copied beforehand and is called when the chooser has already closed.
  chooser->dismissViewController(true);
  driver.settle();
  send({"901", "902"});
  // Calling send() merely starts closing the composer; the groups arrive once the queue has been
  // run by settle().
  EXPECT_TRUE(groupsSent.empty()) << "not before the composer is gone";
  driver.settle();
  EXPECT_EQ(groupsSent, (std::vector<std::string>{"901", "902"}));
  EXPECT_TRUE(allClosed);
  EXPECT_EQ(bodySent["shield_members"], "");
  EXPECT_EQ(bodySent["voice_time_lenght"], 2);
  EXPECT_FALSE(base::file::exists(KRChatFiles::gettempRecodAudioPathByUnionid("temp_900")));
}

TEST_F(KRSoundWhisperViewControllerTest, APeerIdThatIsNoPlainNameNeverRecords) {
  // Both ids contain a slash, so used in a file name they would point into another folder. The
  // composer answers with an empty path and refuses to record.
  for (const char* id : {"../../20002", "a/b"}) {
    openForPeer(id);
    EXPECT_EQ(composer->recordFilePath(), "") << id;
    // 1.5 seconds would be enough for a valid recording, so staying idle is due to the id and not
    // to the length.
    ASSERT_NO_FATAL_FAILURE(holdRecord(1.5));
    EXPECT_EQ(composer->recordButtonState(), Composer::kIdle) << id;
    EXPECT_FALSE(AudioSessionManager::shareInstance().isRecordingAudio());
    EXPECT_EQ(composer->chunkCount(), 0u);
    // The opener must be free before the next id's composer can be presented.
    composer->dismissViewController(false);
    driver.settle();
  }
}

// The recorder's threads hand their chunks to the composer through the main
// queue while its timer ticks there: nothing waits on another thread.
TEST(KRSoundWhisperViewControllerRealThreadTest, ARecordingOnRealThreadsReachesTheComposerInOrder) {
  // This test runs outside the fixture, so it does the resets itself, at the start and again at
  // the end. Being declared first, the account is destroyed last, after the composer.
  test::RealQueueAccount account;
  test::resetVoiceSession();
  ReleaseStreamEncoder();
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1); });
  auto composer = std::make_shared<Composer>();
  composer->userID = "20002";
  // The composer is not presented here, so its view is asked for directly to have it loaded before
  // the touch.
  composer->view();
  composer->recordTouchDown();
  ASSERT_EQ(composer->recordButtonState(), Composer::kRecording);
  // Real time passes here; after 1.7 seconds the timer has counted one whole second.
  base::MainQueue::shared().runFor(1.7);
  EXPECT_EQ(composer->recordTime(), 1);
  // Despite its name this call finishes the recording and keeps it, as the recorded state below
  // shows.
  composer->recordTouchCancle();
  EXPECT_TRUE(base::MainQueue::shared().runFor(
      5, [] { return !AudioSessionManager::shareInstance().isRecordingAudio(); }));
  // Recording may have stopped while the last chunks still wait in the main queue; this gives them
  // time to arrive.
  base::MainQueue::shared().runFor(0.3);
  EXPECT_EQ(composer->recordButtonState(), Composer::kRecorded);
  EXPECT_GE(composer->chunkCount(), 3u);
  const base::Data amr = composer->amrData();
  ASSERT_GT(amr.size(), 6u);
  EXPECT_EQ(std::string(amr.begin(), amr.begin() + 6), "#!AMR\n") << "the first chunk came first";
  EXPECT_EQ(composer->whisperBody()["voice_size"], amr.size());
  // The queue runs on after the composer is gone, so blocks still waiting there run before the
  // source and the session are reset.
  composer.reset();
  base::MainQueue::shared().runFor(0.2);
  av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
  test::resetVoiceSession();
  ReleaseStreamEncoder();
}

}  // namespace kr_sound_whisper_view_controller_test
}  // namespace parlix
