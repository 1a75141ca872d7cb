// Whispers between three members of a group over the local service: a voice
// whisper recorded in the composer reaches B whole and plays there; a
// picture whisper composed with a caption and a stroke, C shielded, counts
// down at B, bursts, is gone and refused from then on, while C only ever
// sees the refusal; a caption of two lines reaches B whole; an animated
// whisper with its caption reaches B as the GIF A composed.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/AudioRecView.h"
#include "Utils/test/AudioFixtures.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "media/Explode.h"
#include "media/GifWhisperViewController.h"
#include "media/KRSoundWhisperViewController.h"
#include "media/PreviewScreenViewController.h"
#include "media/WhisperViewController.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/test/RecordingAudioSink.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace whisper_end_to_end_e2e_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

constexpr const char* kAccountA = "13900000041";
constexpr const char* kUidA = "30041";
constexpr const char* kAccountB = "13900000042";
constexpr const char* kUidB = "30042";
constexpr const char* kAccountC = "13900000043";
constexpr const char* kUidC = "30043";
constexpr const char* kPassword = "pass-w";

// Runs one client at a time against a service whose store keeps the accounts, the group and the
// messages. A test sends as A, then restarts the client as B or C and reads what the service
// delivers.
class WhisperEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    // The voice session and the stream encoder are shared by the whole process, so what an earlier
    // test left in them is cleared before the client starts.
    test::resetVoiceSession();
    ReleaseStreamEncoder();
    startWithAccounts("whisper",
                      {{kAccountA, kPassword, kUidA, "A"}, {kAccountB, kPassword, kUidB, "B"},
                       {kAccountC, kPassword, kUidC, "C"}},
                      [this](service::ServiceStore& store) {
                        // A owns the group and B and C join it, all before anyone signs in.
                        groupId_ = store.createGroup(kUidA, {{"name", "ABC"}});
                        ASSERT_TRUE(store.addMember(groupId_, kUidB));
                        ASSERT_TRUE(store.addMember(groupId_, kUidC));
                      });
    // A failed ASSERT inside the lambda above leaves only the lambda, so setup has to check for it
    // here.
    if (HasFatalFailure()) return;
    window_ = ui::Window::make();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    window_.reset();
    // These hooks are static and would otherwise carry over into the next test. They are cleared
    // for every test, whether or not it set them.
    Explode::setRandomSourceForTesting(nullptr);
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    av::AudioPlayer::setSinkForTesting(nullptr);
    test::resetVoiceSession();
    MsgManagerServiceTest::TearDown();
  }

  // Returns once the account's message database is open and the manager no longer counts as logged
  // out; the tests use both straight away. Call it within ASSERT_NO_FATAL_FAILURE, because a
  // failed ASSERT in here ends only this function.
  void signInAs(const char* account, const char* uid) {
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(account, kPassword, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr && !manager_->isLogout(); }));
    // Set anew at each sign-in. The voice test later finds the type "amr" in the body the composer
    // makes.
    engine_->setGlobalDefaultConfig(Json{{"client_features", {{"audio", {{"record", 1.0}, {"type", "amr"}}}}}});
  }
  // Replaces the running client with a fresh one for another account. The order matters: the
  // fixture lets go of the manager, the logout and the work it queued run to their end, and only
  // then are the shared manager and the client taken down. Signing in afterwards picks up a new
  // manager.
  void switchTo(const char* account, const char* uid) {
    manager_.reset();
    engine_->logout();
    env_.runUntilIdle();
    KRMsgManager::purgeSharedInstance();
    stopClient();
    LocalServiceTest::startClient();
    signInAs(account, uid);
  }
  // A group's conversation is addressed by its id with a "G" in front, so group 7 would be "G7".
  // Sending and receiving must both use this form.
  std::string groupPeer() const { return "G" + groupId_; }
  // True means only that sending has ended, well or badly, so a caller that needs success checks
  // the failed bit as well.
  bool settled(const MsgPtr& msg) {
    return waitFor([&] { return (msg->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0; });
  }
  // The whisper of `kind` received in the group, waited for.
  MsgPtr received(std::string_view kind) {
    // Looks through the latest 50 messages up to 100 times and skips those the signed-in account
    // sent itself. If several match, the last one in the list is returned; if none ever does, the
    // result is null.
    MsgPtr found;
    for (int step = 0; step < 100 && !found; ++step) {
      for (const auto& m : manager_->getLocalLatestMessagesForUserId(groupPeer(), 50))
        if (!m->isSender && m->typeOfWhisperMsg() == kind) found = m;
      if (!found) {
        // The condition never holds, so this runs the loop for its whole 0.05 s and lets replies
        // from the service come in. The advance after it moves the test clock on for anything that
        // waits on a timer.
        env_.runUntil([] { return false; }, 0.05);
        env_.advance(0.25);
      }
    }
    return found;
  }
  // Starts the download and waits for a file with content at `path`; a file that exists but is
  // still empty does not count. The download is not told the path, so callers must work out the
  // same one from the message's url.
  bool downloaded(const MsgPtr& msg, const std::string& path) {
    manager_->downLoadFileWithMsg(msg, nullptr);
    return waitFor([&] { return base::file::exists(path) && base::file::fileSize(path).value_or(0) > 0; });
  }

  std::string groupId_;
  std::shared_ptr<ui::Window> window_;
  uitest::UIDriver driver_{env_};
};

TEST_F(WhisperEndToEndTest, AVoiceWhisperRecordedInTheComposerPlaysAtB) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, kUidA));
  // Recording takes this 440 Hz tone in place of a microphone, which gives the check at the end a
  // known frequency to look for. It has to be in place before the record button is pressed.
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1); });
  auto conversation = manager_->getAndCreateConversationByUserId(groupPeer());
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId(groupId_);

  auto opener = std::make_shared<ui::ViewController>();
  window_->setRootViewController(opener);
  auto composer = std::make_shared<KRSoundWhisperViewController>();
  composer->groupInfo = group;
  MsgPtr sent;
  Json sentBody;
  // Does the chat's part: the composer only hands over the sound and its body, and the manager
  // sends them. The body is kept so that A's side can be checked before the client is replaced.
  composer->setSendWhisperMsgCallBack([&](const base::Data& amr, const Json& body) {
    sentBody = body;
    sent = manager_->sendWhisperMsgWithAudio(amr, body, conversation);
  });
  opener->presentViewController(composer, false);
  driver_.settle();
  // Held for 3.3 s, which the body is expected to state as 3 whole seconds.
  ASSERT_TRUE(driver_.longPress(composer->recordButton(), 3.3));
  ASSERT_EQ(composer->recordButtonState(), KRSoundWhisperViewController::kRecorded);
  ASSERT_TRUE(driver_.tap("发送"));
  driver_.settle();
  ASSERT_TRUE(sent);
  ASSERT_TRUE(settled(sent));
  EXPECT_EQ(sent->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_EQ(sentBody["voice_time_lenght"], 3);
  EXPECT_EQ(sentBody["shield_members"], "");
  EXPECT_EQ(sentBody["voice_type"], "amr");
  composer.reset();

  ASSERT_NO_FATAL_FAILURE(switchTo(kAccountB, kUidB));
  auto voice = received(KRMsgItemInfo::kKindWhisperVoice);
  ASSERT_TRUE(voice);
  const Json content = voice->whisperMsgContent();
  EXPECT_EQ(content["voice_time_lenght"], 3);
  EXPECT_EQ(voice->timeWithAudioWhisper(), 3);
  const std::string amrPath = KRChatFiles::downloadAudioFilePathFor(*voice->urlOfAudioWhisperMsg(), false);
  ASSERT_TRUE(downloaded(voice, amrPath));
  auto amr = base::file::readData(amrPath);
  ASSERT_TRUE(amr);
  EXPECT_EQ(amr->size(), content["voice_size"].get<size_t>()) << "exactly the bytes the body states";
  // The six bytes that open a single-channel narrowband AMR file.
  EXPECT_EQ(std::string(amr->begin(), amr->begin() + 6), "#!AMR\n");

  auto sink = std::make_shared<test::RecordingAudioSink>();
  // Must be set before playback starts; the sink keeps the samples and their length instead of
  // sounding them.
  av::AudioPlayer::setSinkForTesting(sink);
  auto parent = ui::View::make(ui::Rect(0, 0, 320, 568));
  auto overlay = AudioRecView::initWithView(parent);
  ASSERT_TRUE(overlay->startAudioPlay(amrPath));
  // 40 steps of 0.1 s make 4 s on the test clock, enough for the recording of about 3 s to play to
  // its end. The short run in each step lets pending work go on between the advances.
  for (int i = 0; i < 40; ++i) {
    env_.advance(0.1);
    env_.runUntil([] { return false; }, 0.005);
  }
  EXPECT_NEAR(sink->seconds, 3.0, 0.3);
  std::string heard;
  // Joined over the routes, so the check does not depend on which of them the sound took.
  for (const auto& [route, pcm] : sink->byRoute) heard += pcm;
  const auto samples = test::samplesOf(heard);
  // Compares the tone with a frequency that was never recorded. A difference of 10 dB holds
  // whatever the playback level, and it allows for what the lossy codec changes.
  EXPECT_GE(test::energyDbAt(samples, 440, 320) - test::energyDbAt(samples, 1000, 320), 10) << "the tone";
  overlay->releaseOverlay();
}

TEST_F(WhisperEndToEndTest, APictureWhisperBurstsAtBAndIsRefusedToTheShieldedMember) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, kUidA));
  auto conversation = manager_->getAndCreateConversationByUserId(groupPeer());
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId(groupId_);
  // A writes a caption, draws a stroke, picks 5 s and shields C.
  auto opener = std::make_shared<ui::ViewController>();
  window_->setRootViewController(opener);
  auto composer = std::make_shared<PreviewScreenViewController>();
  composer->image = ui::Image::withColor(ui::Color::rgba(0.2, 0.6, 0.9), {300, 400});
  composer->groupInfo = group;
  MsgPtr sent;
  Json sentBody;
  // As in the voice test, the callback sends through the manager and keeps the body for the checks
  // on A's side.
  composer->setSendWhisperMsgCallBack([&](const std::shared_ptr<ui::Image>& picture, const Json& body) {
    sentBody = body;
    sent = manager_->sendWhisperMsgWithImage(picture, body, conversation);
  });
  opener->presentViewController(composer, false);
  driver_.settle();
  ASSERT_TRUE(driver_.tap(PreviewScreenViewController::kCaptionTitle));
  ASSERT_TRUE(driver_.typeText("阅后即焚"));
  // Ends the caption before drawing begins, so that the drag below goes to the stroke and not to
  // the text.
  ASSERT_TRUE(driver_.pressReturn());
  ASSERT_TRUE(driver_.tap(PreviewScreenViewController::kDrawTitle));
  driver_.settle();
  driver_.drag({40, 420}, {280, 420});
  // Tag 12002 is the third choice, 5 s, which comes back below as `time_left`.
  composer->setShiledTime(12002);
  ASSERT_TRUE(driver_.tap(composer->shiledButton()));
  driver_.settle();
  // The member picker is represented by a placeholder that holds the arguments it was presented
  // with, so the test answers for the user by calling the selection callback itself.
  auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(composer->presentedViewController());
  ASSERT_TRUE(picker);
  auto shieldC = std::make_shared<KRGroupMemberInfo>();
  shieldC->uid = kUidC;
  picker->args(KRScreenFactories::kGroupMemberSelect)->didSelectContacts({shieldC});
  driver_.settle();
  ASSERT_TRUE(driver_.tap(PreviewScreenViewController::kSendTitle));
  driver_.settle();
  ASSERT_TRUE(sent);
  ASSERT_TRUE(settled(sent));
  EXPECT_EQ(sent->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_EQ(sentBody["time_left"], 5);
  // One shielded member gives just that uid; the voice whisper, which shields nobody, has an empty
  // string here.
  EXPECT_EQ(sentBody["shield_members"], kUidC);
  composer.reset();

  ASSERT_NO_FATAL_FAILURE(switchTo(kAccountB, kUidB));
  auto picture = received(KRMsgItemInfo::kKindWhisper);
  ASSERT_TRUE(picture);
  const std::string picturePath = manager_->downloadFilePathFor(*picture->urlOfWhisperMsg());
  ASSERT_TRUE(downloaded(picture, picturePath));
  auto bytes = base::file::readData(picturePath);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), picture->imageSizeOfWhispterMsg()) << "the stated size";
  auto shown = ui::Image::fromData(*bytes);
  ASSERT_TRUE(shown);
  // The source picture was made 300 wide, so this width shows that the composed screen was sent
  // and not the source.
  EXPECT_EQ(shown->pixelWidth(), 640) << "the composed screen at screen scale";
  EXPECT_EQ(picture->timeleftOfWhisperMsg(), 5);
  // A constant in place of random numbers makes the burst run the same way each time.
  Explode::setRandomSourceForTesting([] { return 0.5; });
  // B holds it: 5 down to 1, the burst, and the chat deletes it on the timeout.
  auto viewer = std::make_shared<WhisperViewController>();
  viewer->whisperMsg = picture;
  bool timedOut = false;
  // The viewer only reports the timeout and the id; deleting the message is up to the chat, whose
  // part is played here. The id arrives as text and must be a plain number for stoull.
  viewer->timeoutCallback = [&](const std::string& id) {
    timedOut = true;
    manager_->deleteOverTimeWhisperMsg(std::stoull(id));
  };
  viewer->showInWindow(window_);
  env_.runUntilIdle();
  std::vector<std::string> seen;
  // Samples the button every 0.1 s for at most 6 s, enough for a count from 5, and notes a text
  // only when it differs from the one before. Ten samples of "5" in a row thus become one entry.
  for (int tick = 0; tick < 60 && !timedOut; ++tick) {
    const auto& button = *viewer->timeButton();
    const std::string text = button.isHidden() ? "" : button.titleForState(ui::ControlState::Normal);
    if (seen.empty() || seen.back() != text) seen.push_back(text);
    env_.advance(0.1);
  }
  // A hidden button was noted as an empty text. Those entries are dropped, since only the numbers
  // and their order matter.
  seen.erase(std::remove(seen.begin(), seen.end(), ""), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  // Up to 2 s more for the burst, in case the timeout has not been reported yet.
  for (int i = 0; i < 20 && !timedOut; ++i) env_.advance(0.1);
  EXPECT_TRUE(timedOut);
  viewer->hideFromWindow();
  EXPECT_FALSE(manager_->msgDataBase()->getMessage(picture->msgId)) << "the message is gone";

  // The test still holds `picture` after its database row is gone, so this viewer does get a
  // message and must refuse it all the same: no countdown, and the not-view picture in its place.
  auto again = std::make_shared<WhisperViewController>();
  again->whisperMsg = picture;
  again->showInWindow(window_);
  env_.runUntilIdle();
  EXPECT_FALSE(again->isCounting());
  EXPECT_EQ(again->previewImageView()->image(), ui::Image::named(WhisperViewController::kNotViewPicture));
  again->hideFromWindow();

  // C is shielded: the chat gives C's viewer no message.
  ASSERT_NO_FATAL_FAILURE(switchTo(kAccountC, kUidC));
  // The whisper does reach C's client, with the list that names C; the shielding takes effect when
  // it is to be shown.
  auto atC = received(KRMsgItemInfo::kKindWhisper);
  ASSERT_TRUE(atC);
  auto shielded = atC->shieldMembersOfWhispterMsg();
  ASSERT_TRUE(shielded);
  EXPECT_EQ(*shielded, std::vector<std::string>{kUidC});
  auto forC = std::make_shared<WhisperViewController>();
  bool begun = false;
  forC->beginCallback = [&](const std::string&) { begun = true; };
  forC->showInWindow(window_);
  // Longer than the 5 s of the whisper, so a countdown that had begun by mistake would have shown
  // itself.
  env_.advance(6);
  EXPECT_FALSE(begun);
  EXPECT_EQ(forC->previewImageView()->image(), ui::Image::named(WhisperViewController::kNotViewPicture));
  forC->hideFromWindow();
}

// White caption pixels in a band of `picture` given in the composer's points.
int captionPixels(const ui::Image& picture, const ui::Rect& band, double viewWidth) {
  // Pixels per point: a picture 640 pixels wide over a view of 320 points gives 2, so a band from
  // y = 100 to 120 covers the pixel rows 200 to 239.
  const double scale = picture.pixelWidth() / viewWidth;
  int count = 0;
  for (int y = int(band.minY() * scale); y < int(band.maxY() * scale); ++y)
    for (int x = int(band.minX() * scale); x < int(band.maxX() * scale); ++x) {
      const ui::Color c = picture.pixelAt(x, y);
      // All three channels must be bright. The composer's picture has a red of 0.2, so its plain
      // surface never counts as caption.
      if (c.red > 0.85 && c.green > 0.85 && c.blue > 0.85) ++count;
    }
  return count;
}

TEST_F(WhisperEndToEndTest, ACaptionOfTwoLinesReachesBWhole) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, kUidA));
  auto conversation = manager_->getAndCreateConversationByUserId(groupPeer());
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId(groupId_);
  auto opener = std::make_shared<ui::ViewController>();
  window_->setRootViewController(opener);
  auto composer = std::make_shared<PreviewScreenViewController>();
  composer->image = ui::Image::withColor(ui::Color::rgba(0.2, 0.6, 0.9), {300, 400});
  composer->groupInfo = group;
  MsgPtr sent;
  composer->setSendWhisperMsgCallBack([&](const std::shared_ptr<ui::Image>& picture, const Json& body) {
    sent = manager_->sendWhisperMsgWithImage(picture, body, conversation);
  });
  opener->presentViewController(composer, false);
  driver_.settle();
  ASSERT_TRUE(driver_.tap(PreviewScreenViewController::kCaptionTitle));
  // Contains no line break, so the second line can come only from wrapping.
  ASSERT_TRUE(driver_.typeText("今晚八点老地方见不见不散记得带上相机和三脚架"));
  ASSERT_TRUE(driver_.pressReturn());
  driver_.settle();
  // Where the caption's two lines are on A's screen.
  auto editor = composer->captionView();
  // Measured while the composer is still on screen. The editor's frame is in its superview's
  // coordinates, so it is converted to the composer's view, whose width the scale is based on, and
  // then reduced to the area inside the text margins.
  const ui::Rect text = composer->view()->convertRectFrom(editor->frame(), editor->superview().get())
                            .insetBy(ui::TextView::kTextInset, ui::TextView::kTextInset);
  // The height for one character includes the margin above and below; taking both off leaves the
  // height of a single line.
  const double line = editor->heightForText("字") - 2 * ui::TextView::kTextInset;
  // Trimmed by 2 points at the top and at the bottom, so that strokes of one line are not counted
  // for the other. With a line of 20 the bands would cover 2 to 18 and 22 to 38.
  const ui::Rect first{text.minX(), text.minY() + 2, text.width(), line - 4};
  const ui::Rect second = first.offsetBy(0, line);
  const double viewWidth = composer->view()->bounds().width();
  ASSERT_TRUE(driver_.tap(PreviewScreenViewController::kSendTitle));
  driver_.settle();
  ASSERT_TRUE(sent);
  ASSERT_TRUE(settled(sent));
  composer.reset();

  ASSERT_NO_FATAL_FAILURE(switchTo(kAccountB, kUidB));
  auto picture = received(KRMsgItemInfo::kKindWhisper);
  ASSERT_TRUE(picture);
  const std::string path = manager_->downloadFilePathFor(*picture->urlOfWhisperMsg());
  ASSERT_TRUE(downloaded(picture, path));
  auto bytes = base::file::readData(path);
  ASSERT_TRUE(bytes);
  auto shown = ui::Image::fromData(*bytes);
  ASSERT_TRUE(shown);
  // Saved before the pixel counts, so the received picture is there to look at when one of them
  // fails.
  uitest::keepScreenshot("whisper-caption-received", [&](const std::string& file) { return shown->writePNG(file); });
  EXPECT_GT(captionPixels(*shown, first, viewWidth), 40) << "the first line";
  // A caption cut off after its first line would pass the check above and fail here.
  EXPECT_GT(captionPixels(*shown, second, viewWidth), 40) << "the second line";
}

TEST_F(WhisperEndToEndTest, AnAnimatedWhisperReachesBAsTheComposedGif) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, kUidA));
  auto conversation = manager_->getAndCreateConversationByUserId(groupPeer());
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId(groupId_);
  // A picks the second fruit, writes a caption and 3 s.
  auto opener = std::make_shared<ui::ViewController>();
  window_->setRootViewController(opener);
  auto composer = std::make_shared<GifWhisperViewController>();
  composer->groupInfo = group;
  MsgPtr sent;
  base::Data sentGif;
  composer->sendBlock = [&](const base::Data& gif, const Json& body) {
    sentGif = gif;
    sent = manager_->sendWhisperMsgWithEmojiData(gif, body, conversation);
  };
  opener->presentViewController(composer, false);
  driver_.settle();
  ASSERT_TRUE(driver_.tap(composer->scrollContainView()->viewWithTag(2)));
  ASSERT_TRUE(driver_.tap(composer->inputTextView()));
  // Emptied after the tap has opened the field, so the caption is exactly what is typed next.
  composer->inputTextView()->setText("");
  ASSERT_TRUE(driver_.typeText("晚安"));
  ASSERT_TRUE(driver_.pressReturn());
  // Tag 12001 is the second choice, 3 s, which B reads back as the time left.
  composer->setShiledTime(12001);
  ASSERT_TRUE(driver_.tap(GifWhisperViewController::kSendTitle));
  // The send is waited for, because composing the GIF may go on after the tap has returned.
  ASSERT_TRUE(waitFor([&] { return sent != nullptr; }));
  ASSERT_TRUE(settled(sent));
  EXPECT_EQ(sent->msgStatus & KRMsgManager::kStatusFailed, 0);
  composer.reset();

  ASSERT_NO_FATAL_FAILURE(switchTo(kAccountB, kUidB));
  auto gif = received(KRMsgItemInfo::kKindWhisperEmoji);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->timeleftOfWhisperMsg(), 3);
  EXPECT_EQ(gif->imageSizeOfWhispterMsg(), sentGif.size());
  const std::string path = manager_->downloadFilePathFor(*gif->urlOfWhisperMsg());
  ASSERT_TRUE(downloaded(gif, path));
  auto bytes = base::file::readData(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, sentGif) << "B gets the GIF A composed, byte for byte";
  auto shown = ui::Image::fromData(*bytes);
  ASSERT_TRUE(shown);
  // Equal bytes alone would not show that the GIF is animated; this decodes them and asks for more
  // than one frame.
  EXPECT_GT(shown->images().size(), 1u) << "still animated";
}

}  // namespace whisper_end_to_end_e2e_test
}  // namespace parlix
