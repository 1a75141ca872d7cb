// Voice playback from the chat rows on mock time with the platform player:
// the toggle, the read mark, user stops against plays that ran to their end,
// the next unread voice, proximity restarts and the voice whisper rules.
#include <gtest/gtest.h>

#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "Engine/Model/test/FakeEngineAccess.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/KRCustomerSoundPlayer.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRSettingConfig.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/SystemSound.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/AlertView.h"

namespace parlix::test {
namespace chat_view_controller_voice_test {

// ASSERT leaves just this function, so a caller that must not go on wraps it in
// ASSERT_NO_FATAL_FAILURE.
void writeFile(const std::string& path, const std::string& bytes) {
  ASSERT_FALSE(path.empty());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps the resource sounds asked for instead of playing them.
class RecordingSounds : public KRCustomerSoundPlayer {
 public:
  // The suffix lets a comparison with the bare file name also prove that the sound was not looped.
  void playCustomerSound(std::string_view fileName, bool replay) override {
    played.push_back(std::string(fileName) + (replay ? " looped" : ""));
  }
  void stopPlayCustomer() override {}
  std::vector<std::string> played;
};

class Voice : public ChatScreenTest {
 protected:
  // Each case of a table chats with a peer of its own.
  std::string peer_ = "20002";

  // The shared audio objects are dropped before the screen is built, so it meets fresh ones
  // without the state of an earlier test.
  void SetUp() override {
    av::AudioSession::purgeSharedInstance();
    AudioSessionManager::purgeSharedInstance();
    ChatScreenTest::SetUp();
  }
  void TearDown() override {
    // The screen goes first, while the session objects it uses still exist; the shared objects are
    // dropped after it.
    ChatScreenTest::TearDown();
    AudioSessionManager::purgeSharedInstance();
    KRCustomerSoundPlayer::install(nullptr);
    KRMediaPlayer::purgeSharedInstance();
    av::SystemSound::resetForTesting();
    av::AudioSession::purgeSharedInstance();
  }

  // A voice message of the peer (or the user's own); `seconds` of sound in
  // its file, none for 0.
  MsgPtr voice(uint64_t time, bool sender, double seconds, const std::string& body = "{}") {
    auto m = msg(peer_, KRMsgType::kVoice, body, time, sender);
    m->setMsgBody(body);  // voice bodies are flat
    const std::string id = std::to_string(m->msgId);
    if (seconds > 0) {
      // Own recordings are WAV files at the local path and received ones AMR at the peer path,
      // matching the two places voicePathOf looks. An AMR frame lasts 20 ms, so 2.0 seconds make
      // 100 frames.
      if (sender) writeFile(KRChatFiles::getLocalRecordAudioPathBySpanId(id), wavOfSilence(seconds));
      else writeFile(KRChatFiles::getPeerRecordAudioPathBySpanId(id), amrOfTone(int(seconds * 50)));
    }
    return m;
  }

  // A voice whisper of the peer with its voice address and type.
  MsgPtr whisper(uint64_t time, const std::string& voiceId, const std::string& voiceType, bool sender = false,
                 const std::string& shieldMembers = "") {
    nlohmann::json content = {{"voice_id", voiceId}, {"voice_type", voiceType}, {"voice_time_lenght", 1}};
    // The key is left out when nobody is shielded, so the body then has no shield list at all
    // rather than an empty one.
    if (!shieldMembers.empty()) content["shield_members"] = shieldMembers;
    nlohmann::json body = {{"type", "whisper_voice"}, {"data", {{"whisper_voice", content}}}};
    auto m = msg(peer_, KRMsgType::kCustomBody, body.dump(), time, sender);
    if (sender) m->msgStatus = 0;  // an own whisper still in the list
    return m;
  }
  // Writes the downloaded AMR of a whisper.
  void download(const MsgPtr& w, double seconds) {
    // Writes the AMR alone; the WAV beside it has to come from viewSoundWhisper. The whisper needs
    // a voice address, as the optional is read without a check.
    writeFile(KRChatFiles::downloadAudioFilePathFor(*w->urlOfAudioWhisperMsg(), false), amrOfTone(int(seconds * 50)));
  }

  // Creation times are taken relative to the mock clock, because a whisper's age against it
  // decides whether it is overdue.
  uint64_t now() const { return uint64_t(base::Clock::now()); }

  // The messages are stored before the chat opens and loads them. The size check makes sure no row
  // is missing or added, since the tests address messages by row.
  void openWith(const std::vector<MsgPtr>& msgs) {
    ASSERT_NO_FATAL_FAILURE(store(msgs));
    open(peer_, "Peer");
    ASSERT_EQ(chat->allMessages.size(), msgs.size());
    ASSERT_TRUE(chat->audioRecView);
  }

  // Calls the row's play method directly and lets the reload settle, so the cells can be inspected
  // afterwards.
  void tap(int row) {
    chat->playVoiceMsgAt({0, row});
    driver.settle();
  }
  // Also false when the row has no cell on screen.
  bool highlighted(int row) {
    auto cell = cellAt(row);
    return cell && cell->bubbleBtn->isHighlighted();
  }
  // Stricter than the screen's own test: the value must be the boolean true, and a number 1 would
  // not match.
  bool readMark(const MsgPtr& m) {
    const auto& dic = m->msgDic();
    return dic.is_object() && dic.contains("read") && dic["read"] == true;
  }
  bool inList(const MsgPtr& m) { return chat->getMsgIndexFor(m->msgId) != -1; }
  // The screen's own record of a message.
  MsgPtr listed(const MsgPtr& m) {
    const int row = chat->getMsgIndexFor(m->msgId);
    return row == -1 ? nullptr : chat->allMessages[row];
  }
  AudioSessionManager& session() { return AudioSessionManager::shareInstance(); }
  av::AudioSession& avSession() { return av::AudioSession::sharedInstance(); }
};

TEST_F(Voice, FirstTapMarksAReceivedVoiceReadEvenWithoutItsFile) {
  struct Case {
    const char* what;
    bool sender;
    std::string body;
    bool readAfter;
  } cases[] = {
      {"received, no file", false, R"({"seqcount":3})", true},
      {"received, heard before", false, R"({"seqcount":3,"read":true})", true},
      {"own, no file", true, R"({"seqcount":3})", false},
  };
  // No case gets a sound file, so each tap takes the early return after the read mark.
  std::vector<MsgPtr> msgs;
  for (size_t i = 0; i < std::size(cases); ++i)
    msgs.push_back(voice(kT0 + i, cases[i].sender, 0, cases[i].body));
  ASSERT_NO_FATAL_FAILURE(openWith(msgs));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    tap(int(i));
    // Lets pending work finish before the stored record is read back.
    env_.runUntilIdle();
    EXPECT_EQ(readMark(listed(msgs[i])), cases[i].readAfter);
    auto stored = manager_->msgDataBase()->getMessage(msgs[i]->msgId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(readMark(stored), cases[i].readAfter) << "saved";
    EXPECT_EQ(stored->msgDic()["seqcount"], 3) << "the rest of the body kept";
    EXPECT_FALSE(session().isPlayingAudio()) << "nothing to play";
    // at() throws for a missing key, so this also proves that the tap wrote an entry although
    // nothing could play.
    EXPECT_FALSE(chat->audioStopDic.at(msgs[i]->msgId));
  }
}

TEST_F(Voice, ASecondTapStopsAsAUserStopAndDoesNotGoOn) {
  auto first = voice(kT0, false, 2.0);
  auto next = voice(kT0 + 1, false, 1.0);
  ASSERT_NO_FATAL_FAILURE(openWith({first, next}));

  tap(0);
  EXPECT_TRUE(chat->isPlayingAudioAt(0));
  EXPECT_FALSE(chat->isPlayingAudioAt(1));
  EXPECT_EQ(chat->selectAudioMsgID, first->msgId);
  EXPECT_TRUE(highlighted(0));
  EXPECT_TRUE(cellAt(0)->voicePlayImg->isAnimating());
  EXPECT_TRUE(avSession().isActive());
  screenshot("chat_voice_playing");

  // 1.5 of the 2.0 seconds are left, so the second tap meets a running play and not one that has
  // ended.
  env_.advance(0.5);
  tap(0);
  EXPECT_FALSE(session().isPlayingAudio());
  EXPECT_TRUE(chat->bManualStop);
  EXPECT_TRUE(chat->audioStopDic.at(first->msgId));
  EXPECT_FALSE(avSession().isActive()) << "a user stop gives the sound back";
  EXPECT_FALSE(highlighted(0));
  EXPECT_FALSE(cellAt(0)->voicePlayImg->isAnimating());

  // Long enough for the one-second voice below to start and end unnoticed by the playing check;
  // its missing read mark rules that out.
  env_.advance(3.0);
  EXPECT_FALSE(session().isPlayingAudio()) << "no move to the next unread voice after a user stop";
  EXPECT_FALSE(readMark(listed(next)));
}

TEST_F(Voice, StartingAnotherStopsTheFirstAndKeepsTheSession) {
  auto a = voice(kT0, false, 2.0);
  auto b = voice(kT0 + 1, true, 2.0);
  ASSERT_NO_FATAL_FAILURE(openWith({a, b}));
  tap(0);
  // Entries up to here belong to the first play. The search below starts after them, so an earlier
  // deactivation cannot fail the test.
  const size_t historyBefore = avSession().historyForTesting().size();
  tap(1);
  EXPECT_FALSE(chat->isPlayingAudioAt(0));
  EXPECT_TRUE(chat->isPlayingAudioAt(1));
  EXPECT_TRUE(chat->audioStopDic.at(a->msgId)) << "the first counts as stopped by the user";
  EXPECT_FALSE(chat->audioStopDic.at(b->msgId));
  EXPECT_EQ(chat->selectAudioMsgID, b->msgId);
  const auto& history = avSession().historyForTesting();
  // rfind with position 0 matches at the start alone, so this looks for entries that begin with
  // "inactive".
  EXPECT_TRUE(std::none_of(history.begin() + historyBefore, history.end(),
                           [](const std::string& h) { return h.rfind("inactive", 0) == 0; }))
      << "the session stays active between the two";
  EXPECT_TRUE(avSession().isActive());
  EXPECT_FALSE(highlighted(0));
  EXPECT_TRUE(highlighted(1));
}

// The end of a play goes on to the first voice message below, only when it
// is an unread received one.
TEST_F(Voice, TheEndOfAPlayMovesToTheNextUnreadVoiceBelow) {
  struct Case {
    const char* what;
    bool sender;
    std::string body;
    bool plays;
  } cases[] = {
      {"unread received", false, "{}", true},
      {"heard before", false, R"({"read":true})", false},
      {"own", true, "{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's index gives the peers 21000, 21001 and 21002, so messages of one case are not in
    // the next one's chat.
    peer_ = std::string("2100") + char('0' + (&c - cases));
    // Rows 0 to 3: the voice played, a text to be skipped, the voice under test, and an unread one
    // that must not be reached past a heard or own voice.
    auto first = voice(now(), false, 1.0);
    auto between = text(peer_, "不是语音", now() + 1, false);
    auto below = voice(now() + 2, c.sender, 1.0, c.body);
    auto further = voice(now() + 3, false, 1.0);
    ASSERT_NO_FATAL_FAILURE(openWith({first, between, below, further}));
    // Empties the sound log, so the count at the end covers this case alone.
    av::SystemSound::resetForTesting();
    KRMediaPlayer::purgeSharedInstance();  // its sounds were forgotten with the log
    tap(0);
    // Just over the voice's one second, so its end has been handled and a following voice has
    // barely begun.
    env_.advance(1.1);
    EXPECT_EQ(chat->isPlayingAudioAt(2), c.plays);
    EXPECT_FALSE(chat->isPlayingAudioAt(3)) << "only the first voice below counts";
    EXPECT_FALSE(highlighted(0));
    if (c.plays) {
      EXPECT_EQ(chat->selectAudioMsgID, below->msgId);
      EXPECT_TRUE(readMark(listed(below)));
      EXPECT_TRUE(highlighted(2));
      EXPECT_TRUE(avSession().isActive()) << "the chain keeps the session";
      // Ends the voice in row 2; the next advance ends the one in row 3, and with it the chain.
      env_.advance(1.1);
      EXPECT_TRUE(chat->isPlayingAudioAt(3)) << "and goes on from there";
      env_.advance(1.1);
    }
    EXPECT_FALSE(session().isPlayingAudio());
    EXPECT_FALSE(avSession().isActive()) << "the end of the chain gives the sound back";
    // The last voice gets its read mark just when the chain came as far as starting it.
    EXPECT_EQ(readMark(listed(further)), c.plays);
    auto sounds = av::SystemSound::playLogForTesting();
    ASSERT_EQ(sounds.size(), 1u) << "the end sound, once, when the chain ends";
    EXPECT_EQ(std::filesystem::path(sounds.back().file).filename(), "play_over.wav");
  }
}

// Switching between earpiece and loudspeaker restarts the row's own file.
TEST_F(Voice, ProximityRestartsThePlayingRowsFile) {
  // The creation times fix the rows: received voice 0, own voice 1, whisper 2. They are recent
  // enough that the whisper is not overdue.
  auto received = voice(now() - 30, false, 2.0);
  auto other = voice(now() - 20, true, 2.0);
  auto w = whisper(now() - 10, "v-prox", "amr");
  ASSERT_NO_FATAL_FAILURE(openWith({received, other, w}));
  ASSERT_NO_FATAL_FAILURE(download(w, 2.0));
  auto& device = ui::Device::currentDevice();
  // The earpiece setting off: the sensor switches the route.
  KRSettingConfig::staticInstance().setBSpeekMode(false);

  // A received voice plays from the WAV decoded beside its AMR.
  tap(0);
  EXPECT_TRUE(device.isProximityMonitoringEnabled()) << "a play watches the sensor";
  // The voice lasts 2.0 seconds and the sensor trips at 1.5. Still playing at 2.5 proves a
  // restart; starting over at 1.5 it ends at 3.5, before the check at 3.6.
  env_.advance(1.5);
  device.setProximityState(true);
  EXPECT_EQ(session().audioPlayMode(), AudioSessionManager::kPlayModeReceiver);
  env_.advance(1.0);
  EXPECT_TRUE(chat->isPlayingAudioAt(0)) << "restarted from its start at the ear";
  env_.advance(1.1);
  EXPECT_FALSE(chat->isPlayingAudioAt(0));
  // Away from the ear again, so setting the state for the whisper below is a real change.
  device.setProximityState(false);

  // Only the playing row restarts.
  tap(1);
  ASSERT_TRUE(chat->isPlayingAudioAt(1));
  // 1.5 + 0.6 = 2.1 seconds pass in all. Had either call restarted row 1 at 1.5, it would still be
  // playing.
  env_.advance(1.5);
  chat->resumePlayAudioAt(-1);
  chat->resumePlayAudioAt(0);
  env_.advance(0.6);
  EXPECT_FALSE(chat->isPlayingAudioAt(1)) << "other rows restart nothing";

  chat->viewSoundWhisper(listed(w));
  ASSERT_TRUE(chat->isPlayingAudioWhisperAt(2));
  // The same arithmetic as for the voice: 2.5 seconds after its start, a whisper of 2.0 can be
  // playing just because it was restarted.
  env_.advance(1.5);
  device.setProximityState(true);
  env_.advance(1.0);
  EXPECT_TRUE(chat->isPlayingAudioWhisperAt(2)) << "a whisper restarts too";
}

TEST_F(Voice, VoiceWhisperRules) {
  // The whisper records learn who reads them from the engine.
  auto access = std::make_shared<FakeEngineAccess>();
  access->userId = kUid;
  ScopedEngineAccess scoped(access);
  auto sounds = std::make_shared<RecordingSounds>();
  // The defaults describe a received AMR whisper already downloaded, with nothing expected to
  // happen; each row names what differs.
  struct Case {
    const char* what;
    bool overdue = false;
    bool sender = false;
    std::string shield;
    std::string voiceType = "amr";
    bool downloaded = true;
    // What follows.
    bool deleted = false;
    bool plays = false;
    bool slideSound = false;
    bool alert = false;
  } cases[] = {
      {.what = "overdue", .overdue = true, .deleted = true},
      {.what = "own", .sender = true},
      {.what = "the sender shields the user", .shield = "30003,10001", .slideSound = true},
      {.what = "shielded from others", .shield = "30003", .plays = true},
      {.what = "amr downloaded", .plays = true},
      {.what = "AMR in capitals", .voiceType = "AMR", .plays = true},
      {.what = "amr not downloaded yet", .downloaded = false},
      {.what = "another format", .voiceType = "mp3", .alert = true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    // A peer for each case, 22000 to 22007, keeps the whisper under test alone in row 0.
    peer_ = "2200" + std::to_string(i);
    // The overdue whisper is a day (86400 seconds) and 10 seconds old, the others 10 seconds.
    const uint64_t created = c.overdue ? now() - 86400 - 10 : now() - 10;
    auto w = whisper(created, "v" + std::to_string(i), c.voiceType, c.sender, c.shield);
    ASSERT_NO_FATAL_FAILURE(openWith({w}));
    if (c.downloaded) download(w, 1.0);
    // Brings the session manager into being before the recorder is installed. The manager is
    // itself the sound player that is put back at the end of each case.
    session();
    KRCustomerSoundPlayer::install(sounds);
    sounds->played.clear();

    // Passes the list's own record, as a tap on the row would.
    chat->viewSoundWhisper(listed(w));
    driver.settle();
    EXPECT_EQ(!inList(w), c.deleted);
    EXPECT_EQ(chat->isPlayingAudioWhisperAt(0), c.plays);
    // The whole log is compared, so an extra sound, a repeat or a looped one fails as well.
    EXPECT_EQ(sounds->played, c.slideSound ? std::vector<std::string>{"sound_whisper.m4a"}
                                           : std::vector<std::string>{});
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(alerts[0]->message(), "程序版本太老，不支持当前格式，请升级程序版本");
      // Dismissed here, or it would be counted among the visible alerts of the next case.
      driver.tapAlertButton("确定");
    }
    // The other cases return before a message is selected, so they are not checked.
    if (c.plays || c.slideSound) EXPECT_EQ(chat->selectAudioMsgID, w->msgId);
    if (c.slideSound) EXPECT_TRUE(cellAt(0)->whisperVoiceImg->isAnimating());
    if (c.plays) {
      const std::string wav = KRChatFiles::downloadAudioFilePathFor(*w->urlOfAudioWhisperMsg(), true);
      EXPECT_TRUE(session().isPlayingAudio(wav)) << "the WAV made from the download";
      EXPECT_TRUE(highlighted(0));
      // Past the whisper's one second, so its natural end is what deletes it.
      env_.advance(1.1);
      EXPECT_FALSE(inList(w)) << "a heard voice whisper is gone";
    }
    // Puts the regular player back before the next case opens its chat.
    KRCustomerSoundPlayer::install(AudioSessionManager::shareInstancePtr());
  }
}

// A whisper opened while something plays waits for that play's end.
TEST_F(Voice, AWhisperOpensOnceThePlayingVoiceIsStopped) {
  auto playing = voice(now() - 40, false, 3.0);
  // Bait for the chain: if stopping the first voice counted as a natural end, this one would
  // start.
  auto unreadBelow = voice(now() - 30, false, 1.0);
  auto w1 = whisper(now() - 20, "w1", "amr");
  auto w2 = whisper(now() - 10, "w2", "amr");
  ASSERT_NO_FATAL_FAILURE(openWith({playing, unreadBelow, w1, w2}));
  ASSERT_NO_FATAL_FAILURE(download(w1, 2.0));
  ASSERT_NO_FATAL_FAILURE(download(w2, 2.0));

  // False leaves the opening to the caller; the whisper is not parked, as no play will end to
  // release it.
  EXPECT_FALSE(chat->checkAndStopCurrentPlayAudio(listed(w1))) << "nothing plays";
  tap(0);
  EXPECT_TRUE(chat->checkAndStopCurrentPlayAudio(listed(w1)));
  driver.settle();
  EXPECT_TRUE(chat->audioStopDic.at(playing->msgId)) << "stopped as a user stop";
  EXPECT_FALSE(chat->isPlayingAudioAt(0));
  EXPECT_FALSE(chat->isPlayingAudioAt(1)) << "no move to the next unread voice";
  // The parked whisper was taken out when the first play ended, so a later end cannot open it
  // again.
  EXPECT_FALSE(chat->delayViewSoundWhisper);
  ASSERT_TRUE(chat->isPlayingAudioWhisperAt(2)) << "the whisper opened at the stop";
  EXPECT_EQ(chat->selectAudioMsgID, w1->msgId);

  // The same with a whisper playing: the one playing is gone, the next plays.
  chat->viewSoundWhisper(listed(w2));
  driver.settle();
  EXPECT_FALSE(inList(w1));
  // Looked up anew, because deleting w1 moves w2 up by one row.
  const int row2 = chat->getMsgIndexFor(w2->msgId);
  ASSERT_NE(row2, -1);
  EXPECT_TRUE(chat->isPlayingAudioWhisperAt(row2));
  EXPECT_EQ(chat->selectAudioMsgID, w2->msgId);
}

TEST_F(Voice, TheSoundWhisperComposerStopsThePlayingVoiceAndForgetsIt) {
  auto v = voice(kT0, false, 3.0);
  ASSERT_NO_FATAL_FAILURE(openWith({v}));
  tap(0);
  ASSERT_TRUE(cellAt(0)->voicePlayImg->isAnimating());
  // Called while the voice still runs, so the checks after it show what opening the composer
  // stops.
  chat->sendSoundWispher();
  driver.settle();
  ASSERT_TRUE(nav->presentedViewController());
  EXPECT_FALSE(session().isPlayingAudio());
  EXPECT_FALSE(cellAt(0)->voicePlayImg->isAnimating());
  EXPECT_EQ(chat->selectAudioMsgID, 0u) << "no voice is the selected one behind the composer";
  nav->dismissViewController(false);
  driver.settle();

  // A voice whose row has gone is forgotten too.
  const uint64_t gone = v->msgId + 1000;
  chat->selectAudioMsgID = gone;
  // False leaves the selection alone; true clears it even though there is no row whose animation
  // could be stopped.
  chat->voicePlayback->stopVoiceAnimation(false);
  EXPECT_EQ(chat->selectAudioMsgID, gone);
  chat->voicePlayback->stopVoiceAnimation(true);
  EXPECT_EQ(chat->selectAudioMsgID, 0u);
}

TEST_F(Voice, LeavingTheScreenStopsThePlayAsAUserStop) {
  // Unread voice below, so a chain wrongly begun behind the closed screen would have something to
  // play.
  auto v = voice(kT0, false, 2.0);
  auto below = voice(kT0 + 1, false, 1.0);
  ASSERT_NO_FATAL_FAILURE(openWith({v, below}));
  tap(0);
  ASSERT_TRUE(session().isPlayingAudio());
  nav->popViewController(false);
  // The fixture's own pointer keeps the controller alive after the pop, so its stop marks can
  // still be read.
  driver.settle();
  EXPECT_FALSE(session().isPlayingAudio());
  EXPECT_TRUE(chat->audioStopDic.at(v->msgId));
  env_.advance(3.0);
  EXPECT_FALSE(session().isPlayingAudio()) << "nothing goes on behind the closed screen";
}

TEST_F(Voice, ManualStopAndWhisperDeletion) {
  auto v = voice(now() - 30, false, 2.0);
  auto w = whisper(now() - 20, "wm", "amr");
  // A custom body of another whisper type: it shares the message type with the voice whisper, but
  // a stop must not delete it.
  auto picture = msg(peer_, KRMsgType::kCustomBody, R"({"type":"whisper"})", now() - 10, false);
  ASSERT_NO_FATAL_FAILURE(openWith({v, w, picture}));
  ASSERT_NO_FATAL_FAILURE(download(w, 2.0));

  // Returns before touching the flag when no sound is playing.
  chat->setManualStopFlag();
  EXPECT_FALSE(chat->bManualStop) << "nothing plays: nothing to stop";

  tap(0);
  chat->setManualStopFlag();
  EXPECT_TRUE(chat->bManualStop);
  EXPECT_TRUE(chat->audioStopDic.at(v->msgId));
  EXPECT_FALSE(session().isPlayingAudio());
  EXPECT_FALSE(avSession().isActive());
  // A stopped voice message stays in the list, unlike the voice whisper stopped below.
  EXPECT_TRUE(inList(v));

  chat->viewSoundWhisper(listed(w));
  ASSERT_TRUE(chat->isPlayingAudioWhisperAt(1));
  chat->setManualStopFlag();
  EXPECT_FALSE(session().isPlayingAudio());
  EXPECT_FALSE(inList(w)) << "a stopped voice whisper is gone";

  // Which messages the stop of a whisper deletes.
  EXPECT_FALSE(chat->isStopVoiceWhisperPlay(listed(v)));
  EXPECT_FALSE(chat->isStopVoiceWhisperPlay(listed(picture)));
  EXPECT_FALSE(chat->isStopVoiceWhisperPlay(nullptr));
  EXPECT_TRUE(inList(v));
  EXPECT_TRUE(inList(picture));
}

}  // namespace
}  // namespace parlix::test
