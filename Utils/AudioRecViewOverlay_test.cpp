// The press-to-talk overlay as a person uses it: a talk button held and
// released, the too-short warning and a new press within its second, the
// cancel tip when the finger slides out, the level pictures from the input
// queue's metering, and the voice bundle's picture lookup.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Utils/AmrWavCodec.h"
#include "Utils/AudioRecView.h"
#include "Utils/NSBundleH.h"
#include "Utils/UIImageH.h"
#include "Utils/test/AudioFixtures.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace audio_rec_view_overlay_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::AudioFiles;

// The owning screen's side: a talk button and what its delegate is told.
class TalkScreen : public AudioRecDelegate {
 public:
  // This value comes back as the first word of every entry in sent, so an expectation such as
  // "span-7 1 356" also shows that the id given here travelled with the chunk.
  std::optional<std::string> getAudioSpanId() override { return "span-7"; }
  void sendVoice(const std::optional<std::string>& span, int n, const std::optional<base::Data>& content) override {
    EXPECT_TRUE(base::isMainThread()) << "chunks reach the screen on the main thread";
    // One readable entry per call: id, sequence number, size. Chunk 1 with 356 bytes gives "span-7
    // 1 356"; a missing id reads "nil" and missing content reads "-", which is how the end mark -1
    // appears.
    sent.push_back(span.value_or("nil") + " " + std::to_string(n) + " " + (content ? std::to_string(content->size()) : "-"));
  }
  // Kept apart from sent because the two can differ: a press released before its first chunk adds
  // -1 here and nothing there.
  void notifyRecordStopAt(int n) override { notices.push_back(n); }
  void audioRecordAveragePower(float level) override { levels.push_back(level); }
  std::vector<std::string> sent;
  std::vector<int> notices;
  std::vector<float> levels;
  // Filled by the fixture button's TouchDragExit action, not by a delegate call.
  std::vector<std::string> tipsOnExit;
};

// Wires a button to the overlay the way a chat screen would. The env, driver and root used here
// come from the base class.
class AudioRecViewOverlayTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    // The manager is shared by the whole process, so state from an earlier test goes before
    // initWithView makes the new overlay its audio delegate.
    test::resetVoiceSession();
    ReleaseStreamEncoder();
    useTone(-12);
    overlay = AudioRecView::initWithView(root);
    overlay->setDelegate(screen);
    talk = std::make_shared<ui::Button>(ui::Rect(40, 500, 240, 44));
    talk->setTitle("按住 说话");
    talk->setBackgroundColor(ui::Color::white(0.85));
    talk->setTitleColor(ui::Color::white(0.2));
    // The actions hold the overlay weakly, so the button does not keep it alive and a touch after
    // it is gone does nothing.
    std::weak_ptr<AudioRecView> weak = overlay;
    const std::string path = files.path("talk.wav");
    talk->addAction([weak, path] { if (auto o = weak.lock()) o->startAudioRec(path); }, ui::ControlEvent::TouchDown);
    // Both kinds of release stop the recording. A finger that slid off the button ends with
    // TouchUpOutside, and with the inside event alone that recording would go on.
    talk->addAction([weak] { if (auto o = weak.lock()) o->stopAudioRec(); },
                    ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    // The tip is copied at the moment of the exit, because drag() comes back only when the finger
    // is up and the recording has been told to stop.
    talk->addAction([weak, s = screen.get()] {
      if (auto o = weak.lock()) {
        o->showCancelTip(true);
        s->tipsOnExit.push_back(o->cancelLabel()->text());
      }
    }, ui::ControlEvent::TouchDragExit);
    talk->addAction([weak] { if (auto o = weak.lock()) o->showCancelTip(false); }, ui::ControlEvent::TouchDragEnter);
    root->addSubview(talk);
  }
  void TearDown() override {
    // The release ends a recording still running, and the idle run delivers what it posted to the
    // main thread. Only then do the tone source and the session go, so no late notice lands in the
    // next test.
    overlay->releaseOverlay();
    env.runUntilIdle();
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    test::resetVoiceSession();
    ReleaseStreamEncoder();
    UtilsViewTest::TearDown();
  }
  // Recordings started after this call hear the new tone, so a test that needs another level calls
  // it before startAudioRec.
  void useTone(double dbfs, bool square = false) {
    av::AudioInputQueue::setSourceFactoryForTesting(
        [dbfs, square] { return av::PcmSource::tone(440, dbfs, -1, 8000, square); });
  }
  // Both halves are needed: before a press the overlay sits hidden inside its parent, while after
  // a long enough recording it has left the parent.
  bool showing() const { return overlay->superview() && !overlay->isHidden(); }

  AudioFiles files;
  // The overlay keeps only a weak reference to its delegate, so the fixture has to own the screen
  // for notices to arrive.
  std::shared_ptr<TalkScreen> screen = std::make_shared<TalkScreen>();
  std::shared_ptr<AudioRecView> overlay;
  std::shared_ptr<ui::Button> talk;
};

TEST_F(AudioRecViewOverlayTest, AHeldButtonSendsItsChunksAndTheOverlayGoes) {
  EXPECT_FALSE(showing()) << "nothing shows before a press";
  // All four parts share the centre line x = 160 (80 + 160/2, 92 + 136/2, 100 + 120/2), and both
  // labels lie within the ground's span of 164 to 324 from the top.
  EXPECT_EQ(overlay->background()->frame(), ui::Rect(80, 164, 160, 160));
  EXPECT_EQ(overlay->timeLabel()->frame(), ui::Rect(80, 274, 160, 20));
  EXPECT_EQ(overlay->cancelLabel()->frame(), ui::Rect(92, 294, 136, 20));
  EXPECT_EQ(overlay->levelImage()->frame(), ui::Rect(100, 209, 120, 50));

  // Held 2.2 s: the overlay shows the time while the chunks go out.
  ui::Label& time = *overlay->timeLabel();
  bool sawTime = false;
  // Runs while longPress still holds the button. At 1.6 s the clock is between its first and
  // second full second, hence "00:01"; the result goes into a flag that is checked once the press
  // is over.
  base::mainQueue().after(1.6, [&] {
    sawTime = showing() && time.text() == "00:01" && driver.isShowing(AudioRecView::kNormalTip) &&
              ui::Application::shared().isIdleTimerDisabled();
    uitest::keepScreenshot(driver, "voice_overlay_normal");
  });
  ASSERT_TRUE(driver.longPress(talk, 2.2));
  env.runUntilIdle();
  EXPECT_TRUE(sawTime);
  // Each chunk holds 0.5 s, so 2.2 s gives four and the last 0.2 s sends nothing. The first is 6
  // bytes longer than the others, the length of the AMR file magic.
  EXPECT_THAT(screen->sent, ElementsAre("span-7 1 356", "span-7 2 350", "span-7 3 350", "span-7 4 350", "span-7 -1 -"));
  EXPECT_THAT(screen->notices, ElementsAre(1, 2, 3, 4, -1));
  // The label keeps its last text after the overlay has left its parent, so it can still be read
  // here.
  EXPECT_EQ(time.text(), "00:02");
  EXPECT_FALSE(overlay->superview()) << "two chunks or more: the overlay leaves at the release";
  EXPECT_EQ(overlay->recState(), 2u);
  EXPECT_FALSE(AudioSessionManager::shareInstance().isRecordingAudio());
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled()) << "the screen may sleep again";
  // Five of the default 0.1 s metering intervals pass, so the meter is only asked to end soon
  // after the release, not at the release itself.
  env.advance(0.5);
  EXPECT_FALSE(overlay->isMetering()) << "the meter stops with the overlay gone";
}

// The recording's CAF copy made into an AMR file: its PCM only, told to the
// screen when done.
class CompletingScreen : public AudioRecDelegate {
 public:
  void audioRecordComplete(bool success, const std::string& path, float seconds) override {
    done.push_back({success, path, seconds});
  }
  struct Done {
    bool success;
    std::string path;
    float seconds;
  };
  // A list rather than one value, so the test can also require that the screen is told exactly
  // once.
  std::vector<Done> done;
};

TEST_F(AudioRecViewOverlayTest, AStopIntoAnAmrFileEncodesTheWholeCopy) {
  auto completing = std::make_shared<CompletingScreen>();
  overlay->setDelegate(completing);
  overlay->startAudioRec(files.path("copy.wav"));
  env.advance(1.2);  // two buffers of 0.5 s in the copy
  // The overload with a name both stops the recording and converts it; the name is that of the
  // result, not of the recording.
  overlay->stopAudioRec("copy.amr");
  env.runUntilIdle();
  ASSERT_EQ(completing->done.size(), 1u);
  EXPECT_TRUE(completing->done[0].success);
  EXPECT_FLOAT_EQ(completing->done[0].seconds, 1.0f) << "50 frames over 320, rounded up";
  // The path is taken from the notice because convertWav2Amr writes into the sandbox's temporary
  // folder, not next to the recording.
  auto amr = base::file::readData(completing->done[0].path);
  ASSERT_TRUE(amr);
  // At 20 ms a frame, the copy's 1.0 s makes 50 frames. Header bytes taken for samples would add
  // to that count and break the equality.
  EXPECT_EQ(amr->size(), kAmrMagic.size() + 50 * kAmrStreamFrameBytes) << "the CAF header is not encoded";
  EXPECT_FALSE(overlay->superview());
  EXPECT_FALSE(AudioSessionManager::shareInstance().isRecordingAudio());
}

// A sound played once gives no notices; the next notified playback takes
// the overlay back as the manager's audio delegate.
class PlayingScreen : public AudioRecDelegate {
 public:
  void audioPlayStatus(const std::string& path, bool over) override {
    // The file name is enough to tell the sounds apart, and the suffix separates a play that ran
    // out from one that was stopped.
    heard.push_back(std::filesystem::path(path).filename().string() + (over ? " over" : " stopped"));
  }
  void audioRecordAveragePower(float level) override { levels.push_back(level); }
  std::vector<std::string> heard;
  std::vector<float> levels;
};

TEST_F(AudioRecViewOverlayTest, ASoundPlayedOnceTellsNobody) {
  auto playing = std::make_shared<PlayingScreen>();
  overlay->setDelegate(playing);
  const std::string once = files.write("once.wav", test::wavOfSilence(0.5));
  ASSERT_TRUE(overlay->startAudioPlayOnce(once));
  // Playing once leaves the manager without an audio delegate, so neither metering nor the end of
  // the sound has anyone to reach.
  EXPECT_FALSE(AudioSessionManager::shareInstance().audioDelegate());
  // The sound lasts 0.5 s, so its end has passed too when the two lists are found empty.
  env.advance(0.6);
  EXPECT_TRUE(playing->heard.empty());
  EXPECT_TRUE(playing->levels.empty());

  // 25 frames of 20 ms are 0.5 s, again shorter than the 0.6 s waited below.
  const std::string voice = files.write("voice.amr", test::amrOfTone(25));
  ASSERT_TRUE(overlay->startAudioPlay(voice));
  EXPECT_EQ(AudioSessionManager::shareInstance().audioDelegate(), overlay);
  env.advance(0.6);
  // The player works on the decoded WAV, yet the screen hears the name of the AMR file it asked
  // for.
  EXPECT_THAT(playing->heard, ElementsAre("voice.amr over"));
  EXPECT_FALSE(playing->levels.empty()) << "play levels reach the screen";
}

TEST_F(AudioRecViewOverlayTest, ShortPressesWarnAndANewPressKeepsTheOverlay) {
  // One chunk: the warning, then gone a second later.
  ASSERT_TRUE(driver.longPress(talk, 0.7));
  env.runUntilIdle();
  // 0.7 s holds one full buffer of 0.5 s; the remaining 0.2 s is not sent.
  EXPECT_THAT(screen->sent, ElementsAre("span-7 1 356", "span-7 -1 -"));
  EXPECT_TRUE(showing());
  EXPECT_TRUE(driver.isShowing(AudioRecView::kTooShortTip));
  EXPECT_EQ(overlay->background()->image()->name(), AudioRecView::kTooShortBackground);
  EXPECT_TRUE(overlay->timeLabel()->isHidden());
  EXPECT_TRUE(overlay->levelImage()->isHidden());
  uitest::keepScreenshot(driver, "voice_overlay_too_short");
  // Exactly kTooShortHideDelay, so the hide may come no later than that.
  env.advance(1.0);
  EXPECT_FALSE(showing()) << "hidden 1 s after the warning";

  // Released before the first chunk: only the end notice, the same warning.
  screen->sent.clear();
  ASSERT_TRUE(driver.longPress(talk, 0.3));
  env.runUntilIdle();
  // With no chunk made, sendVoice is not called even for the end mark. The end reaches the screen
  // through notifyRecordStopAt alone.
  EXPECT_TRUE(screen->sent.empty());
  EXPECT_EQ(screen->notices.back(), -1);
  EXPECT_TRUE(driver.isShowing(AudioRecView::kTooShortTip));

  // A new press within the second: its confirmed start keeps the overlay.
  env.advance(0.5);
  // Pressed halfway through the warning's second, with the hide of the previous press still
  // pending.
  overlay->startAudioRec(files.path("again.wav"));
  env.runUntilIdle();
  EXPECT_TRUE(overlay->bStartRec());
  // The 0.5 s before the press and this 0.6 s go past the 1.0 s hide delay, so a hide left in
  // place would have fired by now.
  env.advance(0.6);
  EXPECT_TRUE(showing()) << "the warning's hide gave way to the new recording";
  EXPECT_TRUE(driver.isShowing(AudioRecView::kNormalTip));
  overlay->stopAudioRec();
  env.runUntilIdle();

  // A press released before the recorder confirmed its start: the stop is
  // kept and carried out at the confirmation.
  screen->notices.clear();
  overlay->startAudioRec(files.path("early.wav"));
  // The manager posts the recorder's queue to the main queue, and nothing has run there since the
  // start, so this stop comes before the overlay can know that recording began.
  overlay->stopAudioRec();
  EXPECT_FALSE(overlay->bStartRec());
  env.runUntilIdle();
  EXPECT_THAT(screen->notices, ElementsAre(-1));
  // The early stop was kept and not lost: otherwise the recorder would still be running here.
  EXPECT_FALSE(AudioSessionManager::shareInstance().isRecordingAudio());
  EXPECT_TRUE(driver.isShowing(AudioRecView::kTooShortTip));

  // A second start before the end notice is ignored; a stop when idle changes nothing.
  overlay->stopAudioRec();
  // The same value the first test finds after a finished recording.
  EXPECT_EQ(overlay->recState(), 2u);
}

TEST_F(AudioRecViewOverlayTest, SlidingOutShowsTheCancelTip) {
  // The button's centre is at y = 500 + 22 = 522 in root, so 200 points up is 322, well above its
  // top edge at 500.
  const ui::Point from = uitest::UIDriver::screenCenterOf(*talk);
  driver.drag(from, {from.x, from.y - 200}, 60, 0.02);  // 1.2 s, ending outside
  env.runUntilIdle();
  EXPECT_THAT(screen->tipsOnExit, ElementsAre(std::string(AudioRecView::kCancelTip)));
  // 1.2 s still gives two chunks and an end mark. The cancel tip changes what is shown, not what
  // is sent; dropping the message is left to the screen.
  EXPECT_THAT(screen->sent, ElementsAre("span-7 1 356", "span-7 2 350", "span-7 -1 -"));

  // The cancel state while recording, and back.
  overlay->startAudioRec(files.path("cancel.wav"));
  env.advance(0.6);
  overlay->showCancelTip(true);
  EXPECT_TRUE(driver.isShowing(AudioRecView::kCancelTip));
  EXPECT_FALSE(overlay->cancelBar()->isHidden());
  EXPECT_TRUE(overlay->timeLabel()->isHidden());
  EXPECT_EQ(overlay->background()->image()->name(), AudioRecView::kCancelBackground);
  uitest::keepScreenshot(driver, "voice_overlay_cancel");
  // The tip, the bar and the ground must all return to normal, as a finger may slide back in
  // before the release.
  overlay->showCancelTip(false);
  EXPECT_TRUE(driver.isShowing(AudioRecView::kNormalTip));
  EXPECT_TRUE(overlay->cancelBar()->isHidden());
  overlay->stopAudioRec();
  env.runUntilIdle();
}

TEST_F(AudioRecViewOverlayTest, LevelPicturesFollowTheMicrophone) {
  // The ratios follow a scale from -60 to 0 dB: -70 is held at -60 and gives 0, -30 gives 30/60 =
  // 0.5, and 0 gives 1. Times 12 that is picture 0, 6 and 12.
  const struct {
    const char* what;
    double dbfs;
    bool square;
    int level;
    float ratio;
  } cases[] = {{"quiet", -70, false, 0, 0}, {"half-way", -30, false, 6, 0.5f}, {"full-scale square", 0, true, 12, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    useTone(c.dbfs, c.square);
    // The same screen serves all three cases, so levels of the previous one must not satisfy the
    // check for new ones.
    screen->levels.clear();
    overlay->startAudioRec(files.path("level.wav"));
    // Time for about five readings at the default interval of 0.1 s.
    env.advance(0.55);
    EXPECT_TRUE(overlay->isMetering());
    EXPECT_EQ(overlay->lastLevel(), c.level);
    EXPECT_EQ(overlay->levelImage()->image()->name(), "s_chat_volume_" + std::to_string(c.level));
    ASSERT_FALSE(screen->levels.empty());
    EXPECT_NEAR(screen->levels.back(), c.ratio, 0.01);
    overlay->stopAudioRec();
    // A recording this short brings up the too-short warning; two seconds outlast its 1.0 s, so
    // the next case starts without a pending hide.
    env.advance(2);
  }
}

TEST_F(AudioRecViewOverlayTest, FailingMeteringIsReportedAndRecordingGoesOn) {
  // The fault must be in place before the start, which is when metering is switched on. The first
  // argument names the call that fails and -50 is the status it returns, repeated in the message
  // below.
  av::setAudioFaultForTesting("AudioQueueSetProperty", -50);
  ::testing::internal::CaptureStderr();
  overlay->startAudioRec(files.path("m.wav"));
  env.advance(1.1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: couldn't enable metering (-50)\n");
  av::clearAudioFaultsForTesting();
  // Two chunks in 1.1 s are what an undisturbed recording gives, so the failed metering cost no
  // sound.
  EXPECT_THAT(screen->notices, ElementsAre(1, 2));
  EXPECT_FALSE(overlay->isMetering()) << "no level could be read: the meter stopped";
  overlay->stopAudioRec();
  env.runUntilIdle();
}

// Pictures of the voice bundle: the application's own picture wins; else
// the bundle's file, else its @2x file; the first call fixes the bundle.
class VoiceResourceBundleTest : public ::testing::Test {
 protected:
  // The bundle found by the first lookup is remembered for the process, so each test has to start
  // with none.
  void SetUp() override { NSBundleH::resetForTesting(); }
  void TearDown() override {
    NSBundleH::resetForTesting();
    // Pictures loaded from this test's files must not answer a lookup of the same name in a later
    // test.
    ui::Image::clearCache();
  }
  // The side length serves as a mark: a later size check tells which file a picture was loaded
  // from.
  void picture(const std::string& bundle, const std::string& file, double size) {
    std::filesystem::create_directories(files.dir_ / bundle / "audioRes.bundle");
    auto image = ui::Image::withColor(ui::Color::whiteColor(), {size, size});
    auto png = image->pngData();
    files.write(bundle + "/audioRes.bundle/" + file, std::string(png.begin(), png.end()));
  }
  AudioFiles files;
};

TEST_F(VoiceResourceBundleTest, NamesAreLowerCasedAndTheMainBundleWins) {
  picture("one", "voice_only_picture.png", 10);
  picture("one", "voice_only_twice@2x.png", 12);
  picture("two", "voice_only_picture.png", 30);
  const std::string one = files.path("one");
  // Has to be the first lookup of the test, since it decides the bundle for every later one.
  ASSERT_EQ(NSBundleH::asdkBundleAt(one), files.path("one/audioRes.bundle"));
  EXPECT_EQ(NSBundleH::asdkBundleAt(files.path("two")), files.path("one/audioRes.bundle"))
      << "the first call fixed the bundle";

  // Asks with folder two and still gets the 10-point picture of folder one, not the 30-point one,
  // which shows the fixed bundle and the lower-cased name at once.
  auto plain = UIImageH::asdkImageNamed("Voice_Only_PICTURE", files.path("two"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), (ui::Size{10, 10}));
  auto twice = UIImageH::asdkImageNamed("VOICE_ONLY_TWICE", one);
  ASSERT_TRUE(twice) << "the @2x file when there is no plain one";
  EXPECT_EQ(twice->scale(), 2);
  EXPECT_FALSE(UIImageH::asdkImageNamed("nowhere", one));
  EXPECT_FALSE(UIImageH::asdkImageNamed("", one));

  // The application's drawing of the overlay's ground wins over the bundle's.
  picture("one", "s_chat_volume_bg.png", 5);
  // The bundle holds a 5-point picture of this name, so 160 can only be the application's own.
  auto ground = UIImageH::asdkImageNamed("S_CHAT_VOLUME_BG", one);
  ASSERT_TRUE(ground);
  EXPECT_EQ(ground->size(), (ui::Size{160, 160}));
}

TEST_F(VoiceResourceBundleTest, AMissingBundleStaysMissing) {
  EXPECT_FALSE(NSBundleH::asdkBundleAt(files.path("none")));
  picture("later", "x.png", 4);
  // This folder does have a bundle, but the failed first lookup is remembered just as a successful
  // one is, whatever path is passed later.
  EXPECT_FALSE(NSBundleH::asdkBundleAt(files.path("later")));
  EXPECT_FALSE(UIImageH::asdkImageNamed("x", files.path("later")));
}

// Real threads: the overlay is released on the main thread while the
// capture thread waits for the main thread to take a chunk. The release's
// stop takes the chunk over instead of waiting for it.
TEST(AudioRecViewOverlayThreadsTest, ReleasingWhileAChunkWaitsForTheMainThread) {
  test::resetVoiceSession();
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1); });
  AudioFiles files;
  auto screen = std::make_shared<TalkScreen>();
  auto parent = ui::View::make(ui::Rect(0, 0, 320, 568));
  auto overlay = AudioRecView::initWithView(parent);
  overlay->setDelegate(screen);
  std::atomic<bool> done{false};
  // Waits 200 times 50 ms, ten seconds, then aborts: a main thread stuck in the release could not
  // report a failed expectation itself.
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) {
      std::fprintf(stderr, "deadlock: the release waited for the capture thread, which waited for it\n");
      std::abort();
    }
  });
  overlay->startAudioRec(files.path("rec.wav"));
  auto& main = base::MainQueue::shared();
  ASSERT_TRUE(main.runFor(5, [&] { return overlay->bStartRec(); }));
  // The main thread is busy while the first chunk is made: it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // After 0.7 s the 0.5 s chunk is ready and waits for the main thread, while the second is not
  // due before 1.0 s.
  overlay->releaseOverlay();
  // Set before the join; otherwise the watchdog would run out its ten seconds and abort a good
  // run.
  done = true;
  watchdog.join();
  EXPECT_FALSE(AudioSessionManager::shareInstance().isRecordingAudio());
  // No end mark follows: at this point the released overlay has passed on the waiting chunk and
  // nothing more.
  EXPECT_THAT(screen->sent, ElementsAre("span-7 1 356")) << "the waiting chunk went through on the main thread";
  EXPECT_FALSE(overlay->superview());
  av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
  // Lets the main queue run what the stop posted, such as the notice that the input queue is gone,
  // before the session is reset.
  main.runFor(0.1);
  test::resetVoiceSession();
}

}  // namespace audio_rec_view_overlay_test
}  // namespace parlix
