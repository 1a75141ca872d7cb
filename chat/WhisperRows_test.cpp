// Whispers in the chat on mock time: their rows, the viewer held open by the
// finger, the count-down in the row and the deletion when the time is up,
// the screenshot notice, the sender's exclusion and the downloads.
#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Utils/CustomWaterProgressView.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "media/WhisperViewController.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"

namespace parlix::test {
namespace whisper_rows_test {

using Json = nlohmann::json;
constexpr const char* kPeer = "20002";
constexpr const char* kCaptureUrl = "/message/passphrase/capture_notify";

// The test's records are built first, then `download` puts media on disk, then `openWith` stores
// and opens. `hold` and `release` are a pair joined by `point_`, so one finger at a time is
// supported.
class WhisperRowsTest : public ChatScreenTest {
 protected:
  uint64_t now() const { return uint64_t(base::Clock::now()); }

  // A whisper of the peer (or the user's own) with `content` in its kind's entry.
  MsgPtr whisper(std::string_view kind, bool sender, Json content, uint64_t time = 0) {
    // The kind is used twice, as the type and as the key of its entry: kind K with content C gives
    // {"type": K, "data": {K: C}}.
    Json body = {{"type", kind}, {"data", {{std::string(kind), content}}}};
    // A time of 0 stands for 30 seconds ago, well within the whisper's day; a test that wants an
    // expired one passes its own time.
    auto m = msg(kPeer, KRMsgType::kCustomBody, body.dump(), time ? time : now() - 30, sender);
    // Own whispers start at status 0, which a row shows as still sending, until a test raises it.
    if (sender) m->msgStatus = 0;
    return m;
  }
  // The file on disk is found by the address, so two pictures in one test need different `url`
  // values or downloading one would serve both. `shield_members` is left out altogether when no
  // one is excluded.
  MsgPtr picture(int timeLeft, const std::string& url = "pw1", const std::string& shield = "") {
    Json content = {{"image_url", url}, {"time_left", timeLeft}, {"image_size", 10}};
    if (!shield.empty()) content["shield_members"] = shield;
    return whisper(KRMsgItemInfo::kKindWhisper, false, content);
  }
  // The picture as downloaded.
  void download(const MsgPtr& m) {
    // Real PNG bytes go to the path derived from the message's address. The address is
    // dereferenced unchecked, so the message must carry an `image_url`.
    auto png = ui::Image::withColor(ui::Color::rgba(0.9, 0.3, 0.5), {60, 80})->pngData();
    ASSERT_TRUE(base::file::writeAtomically(KRChatFiles::downloadFilePathFor(*m->urlOfWhisperMsg()), png));
  }
  void openWith(const std::vector<MsgPtr>& msgs) {
    // The messages have to be in the store before the chat opens, since the chat is given nothing
    // but the peer.
    ASSERT_NO_FATAL_FAILURE(store(msgs));
    open(kPeer, "Peer");
  }
  // A negative result means the message has left the table, which is how the tests recognise a
  // deletion.
  int rowOf(const MsgPtr& m) { return chat->getMsgIndexFor(m->msgId); }
  // The screen's own record of `m`.
  MsgPtr shown(const MsgPtr& m) {
    // Changes made while viewing, such as the opened mark, are checked on this record, not on the
    // one the test built.
    const int row = rowOf(m);
    return row < 0 ? nullptr : chat->allMessages[size_t(row)];
  }
  std::shared_ptr<ui::View> overlayOf(int row) {
    auto cell = cellAt(row);
    // Null both when the row has no cell on screen and when its cell carries no whisper overlay.
    return cell ? cell->viewWithTag(ChatViewController::kTagWhisperPicture) : nullptr;
  }
  std::string durationOf(int row) {
    auto cell = cellAt(row);
    // A row without a cell also reads "<hidden>", so check the cell first where the difference
    // matters.
    return cell && !cell->durationLabel->isHidden() ? cell->durationLabel->text() : "<hidden>";
  }
  // A finger put on the row's bubble and held past the long press.
  std::shared_ptr<ui::Touch> hold(int row) {
    auto cell = cellAt(row);
    // A row that is off screen has no bubble to press; the null goes on to `release`, which
    // reports it.
    if (!cell) return nullptr;
    point_ = uitest::UIDriver::screenCenterOf(*cell->bubbleBtn);
    auto touch = driver.touchDown(point_);
    // The finger stays on the same point for 0.8 s, so the gesture counts as a press and not as a
    // drag.
    driver.touchMove(touch, point_, 0.8);
    return touch;
  }
  void release(const std::shared_ptr<ui::Touch>& touch) {
    // A fatal failure here ends this helper alone; callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // end the test as well.
    ASSERT_TRUE(touch) << "no row to hold";
    driver.touchUp(touch, point_);
  }
  void tick(int seconds) {
    // Time moves in single seconds with the screen settled after each, so every second's
    // count-down is worked through in turn instead of being jumped over.
    for (int i = 0; i < seconds; ++i) {
      env_.advance(1.0);
      driver.settle();
    }
  }
  bool viewerOnScreen() const {
    auto vc = chat->whisperRows->whisperVc;
    // `viewIfLoaded` is asked so that the check itself does not load the view. A viewer object
    // that exists outside the window does not count.
    return vc && vc->viewIfLoaded() && vc->viewIfLoaded()->window();
  }

  ui::Point point_;
};

// ---- Rows ----

TEST_F(WhisperRowsTest, RowsShowTheirStatusArtAndTime) {
  struct Case {
    const char* name;
    MsgPtr m;
    // -1 keeps the status `whisper` gave; 0 or more replaces it before the rows are drawn.
    int32_t status;
    const char* text;
    const char* art;
    const char* duration;
  };
  // Two days old, hence expired, yet the row is still expected to show its 8 seconds.
  auto gif = whisper(KRMsgItemInfo::kKindWhisperEmoji, false, {{"image_url", "g1"}, {"time_left", 8}},
                     now() - 2 * 86400);
  auto failed = whisper(KRMsgItemInfo::kKindWhisperEmoji, true, {{"image_url", "g2"}});
  auto sending = whisper(KRMsgItemInfo::kKindWhisper, true, {{"image_url", "p2"}});
  // The spelling of `voice_time_lenght` is part of the content's format and must stay: the
  // expected 07'' is read from it.
  auto voice = whisper(KRMsgItemInfo::kKindWhisperVoice, false, {{"voice_id", "v1"}, {"voice_time_lenght", 7}});
  auto ownVoice = whisper(KRMsgItemInfo::kKindWhisperVoice, true, {{"voice_id", "v2"}, {"voice_time_lenght", 3}});
  auto sentPicture = whisper(KRMsgItemInfo::kKindWhisper, true, {{"image_url", "p3"}});
  const Case cases[] = {
      {"received picture", picture(5), -1, "按住查看", "my_chat_message_btn_bg", "05''"},
      {"received GIF past its day", gif, -1, "已过期", "my_gif_chat_message_btn_bg", "08''"},
      {"own GIF failed", failed, KRMsgManager::kStatusFailed, "发送失败", "my_gif_chat_message_btn_bg_gray",
       "<hidden>"},
      {"own picture sending", sending, 0, "发送中", "my_chat_message_btn_bg_gray", "<hidden>"},
      {"received voice of 7 s", voice, -1, "点击收听", "my_voice_chat_message_btn_bg", "07''"},
      {"own voice sending", ownVoice, 0, "发送中", "my_voice_chat_message_btn_bg_gray", "<hidden>"},
      // 75 s left show as 60 until fewer remain.
      {"own picture sent, 75 s left", sentPicture, KRMsgManager::kStatusSent, "已发送",
       "my_chat_message_btn_bg_gray", "60''"},
  };
  std::vector<MsgPtr> msgs;
  for (const auto& c : cases) {
    if (c.status >= 0) c.m->msgStatus = c.status;
    msgs.push_back(c.m);
  }
  // Just the received picture and the received voice get their media on disk, because their
  // expected words invite the user to open them.
  ASSERT_NO_FATAL_FAILURE(download(cases[0].m));
  ASSERT_TRUE(base::file::writeAtomically(KRChatFiles::downloadAudioFilePathFor(*voice->urlOfAudioWhisperMsg(), false),
                                          std::string_view("#!AMR\n")));
  open(kPeer, "Peer");
  // The count is kept under the message id written as decimal text, the same key later used to ask
  // for the time left.
  manager_->addReadingWhisper(std::to_string(sentPicture->msgId), 75);
  // Rows as the screen holds them, delivered ones included.
  chat->allMessages = msgs;
  // The list was replaced directly, so the table has to read it again before any row is looked up.
  chat->tableView->reloadData();
  driver.settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int row = rowOf(c.m);
    // Rows outside the visible part have no cell, so each is brought to the middle before it is
    // examined.
    chat->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver.settle();
    auto cell = cellAt(row);
    ASSERT_TRUE(cell);
    auto overlay = overlayOf(row);
    ASSERT_TRUE(overlay);
    EXPECT_NE(uitest::UIDriver::dump(*overlay).find(c.text), std::string::npos) << uitest::UIDriver::dump(*overlay);
    auto art = cell->bubbleBtn->backgroundImageForState(0);
    ASSERT_TRUE(art);
    EXPECT_EQ(art->name(), c.art);
    EXPECT_EQ(durationOf(row), c.duration);
    // The expected size follows from the art's name: voice bubbles are 123 by 65, picture and GIF
    // bubbles 93 by 85.
    const bool voiceRow = std::string(c.art).find("voice") != std::string::npos;
    EXPECT_EQ(cell->bubbleBtn->frame().width(), voiceRow ? 123 : 93);
    EXPECT_EQ(cell->bubbleBtn->frame().height(), voiceRow ? 65 : 85);
  }
  chat->tableView->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
  driver.settle();
  screenshot("whisper_rows");
}

// Once sent, an own voice whisper counts down from its recorded length, the
// figure its receiver reads, not from the configured picture time.
TEST_F(WhisperRowsTest, AnOwnVoiceWhisperCountsDownFromItsRecordedLengthOnceSent) {
  // Ten seconds against a recording of three: a row that took the configured time would show 10''
  // and fail the checks below.
  engine_->setGlobalDefaultConfig(Json{{"variables", {{"whisper_time", 10}}}});
  auto voice = whisper(KRMsgItemInfo::kKindWhisperVoice, true, {{"voice_id", "v9"}, {"voice_time_lenght", 3}});
  auto received = whisper(KRMsgItemInfo::kKindWhisperVoice, false, {{"voice_id", "v8"}, {"voice_time_lenght", 3}});
  ASSERT_NO_FATAL_FAILURE(openWith({received, voice}));
  auto conversation = manager_->getConversationByUserId(kPeer);
  ASSERT_TRUE(conversation);
  // The whisper is stored while still sending and becomes sent with the chat open, so the test
  // covers the change of status and not just the first drawing.
  voice->msgStatus = KRMsgManager::kStatusSent;
  manager_->updateMsg(voice, conversation);
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(durationOf(rowOf(voice)), "03''") << "the recording's 3 s";
  EXPECT_EQ(durationOf(rowOf(voice)), durationOf(rowOf(received))) << "as the receiver reads it";
  screenshot("whisper_own_voice_sent");
  tick(1);
  EXPECT_EQ(durationOf(rowOf(voice)), "02''");
  // With the second above this makes four seconds, one more than the recording's three.
  tick(3);
  EXPECT_LT(rowOf(voice), 0) << "gone once its length has passed";
}

TEST_F(WhisperRowsTest, ARowThatNeedsItsPictureStartsTheDownloadAndShowsItsProgress) {
  auto m = picture(5, "http://127.0.0.1:9/limitpic/p9/0");
  ASSERT_NO_FATAL_FAILURE(openWith({m}));
  const int row = rowOf(m);
  auto overlay = overlayOf(row);
  ASSERT_TRUE(overlay);
  // The progress view is present because the file is missing; the test then plays the downloader
  // and reports the progress by hand.
  auto water = std::dynamic_pointer_cast<CustomWaterProgressView>(
      overlay->viewWithTag(ChatViewController::kTagWhisperProgress));
  ASSERT_TRUE(water);
  EXPECT_EQ(water->frame(), ui::Rect(10, 12, 76, 67));
  // One report must reach both the view on screen and the message's own `sentPercent`, from which
  // a redrawn row could pick it up.
  chat->whisperRows->refreshWhisperMsg(m->msgId, 0.5f);
  EXPECT_FLOAT_EQ(water->progress(), 0.5f);
  EXPECT_FLOAT_EQ(chat->allMessages[size_t(row)]->sentPercent, 0.5f);
  // Once the file is there the row is drawn again without the progress.
  ASSERT_NO_FATAL_FAILURE(download(m));
  chat->whisperRows->refreshWhisperMsg(m->msgId, 1.0f);
  driver.settle();
  // The overlay is looked up afresh, since the redraw may have put another one in the cell.
  overlay = overlayOf(row);
  ASSERT_TRUE(overlay);
  EXPECT_FALSE(overlay->viewWithTag(ChatViewController::kTagWhisperProgress));
  EXPECT_FALSE(chat->whisperRows->isNeedDownloadWhisperImage(m));
}

// Each case but the two fresh ones has one reason that rules a download out. No case expects both
// a picture and a recording.
TEST_F(WhisperRowsTest, WhichWhispersNeedTheirMedia) {
  auto opened = picture(5, "po");
  // This is the stored form of the opened mark; it makes the whisper count as seen without any
  // press.
  opened->setExtContent(Json{{"whisperMsgIsClicked", true}}.dump());
  auto downloaded = picture(5, "pd");
  struct Case {
    const char* name;
    MsgPtr m;
    bool picture;
    bool audio;
  } cases[] = {
      {"fresh picture", picture(5, "pf"), true, false},
      {"already opened", opened, false, false},
      {"on disk", downloaded, false, false},
      {"excluded by the sender", picture(5, "ps", std::string(kUid)), false, false},
      {"past its day", whisper(KRMsgItemInfo::kKindWhisper, false, {{"image_url", "px"}}, now() - 2 * 86400), false,
       false},
      {"no address", whisper(KRMsgItemInfo::kKindWhisper, false, Json::object()), false, false},
      {"fresh voice", whisper(KRMsgItemInfo::kKindWhisperVoice, false, {{"voice_id", "vf"}}), false, true},
  };
  // These whispers are not put in the store or the table: the two questions are asked about the
  // records directly.
  open(kPeer, "Peer");
  // Writing the file after the chat has opened is early enough, as the disk is consulted when the
  // question is asked.
  ASSERT_NO_FATAL_FAILURE(download(downloaded));
  for (const auto& c : cases) {
    // The user id and the exclusion flag are in the trace because the excluded case depends on the
    // signed-in user being the one named in its list.
    SCOPED_TRACE(std::string(c.name) + " uid " + KorvaleEngine::shareInstance().uid() + " shield " +
                 std::to_string(c.m->isShieldBySender()));
    EXPECT_EQ(chat->whisperRows->isNeedDownloadWhisperImage(c.m), c.picture);
    EXPECT_EQ(chat->whisperRows->isNeedDownloadWhisperAudio(c.m), c.audio);
  }
}

// ---- Viewing, counting down, deleting ----

TEST_F(WhisperRowsTest, AHeldWhisperIsShownCountedDownInItsRowAndDeletedWhenItsTimeIsUp) {
  auto m = picture(5);
  ASSERT_NO_FATAL_FAILURE(download(m));
  ASSERT_NO_FATAL_FAILURE(openWith({m}));
  auto touch = hold(rowOf(m));
  ASSERT_TRUE(viewerOnScreen());
  // The pointers are compared: the viewer works on the screen's own record, so the mark it sets is
  // seen by the row too.
  EXPECT_EQ(chat->whisperRows->whisperVc->whisperMsg, shown(m));
  EXPECT_TRUE(shown(m)->isWhisperMessageClicked()) << "marked opened once shown";
  EXPECT_EQ(chat->whisperRows->currentPreviewMsg, shown(m));
  screenshot("whisper_viewer_held");
  ASSERT_NO_FATAL_FAILURE(release(touch));
  EXPECT_FALSE(viewerOnScreen());
  EXPECT_FALSE(chat->whisperRows->whisperVc);
  // The row counts what is left, a second at a time.
  const int row = rowOf(m);
  ASSERT_GE(row, 0);
  tick(1);
  // Two readings are compared instead of exact figures, because the hold has already used up part
  // of the five seconds.
  const std::string first = durationOf(row);
  tick(1);
  EXPECT_NE(durationOf(row), first);
  screenshot("whisper_counting_down");
  // Stored as opened: a relaunch keeps counting, it does not start over.
  bool storedOpened = false;
  // The store is read again, since a mark kept just in the screen's record would be lost with the
  // screen.
  for (const auto& s : manager_->getLocalLatestMessagesForUserId(kPeer, 10))
    if (s->msgId == m->msgId) storedOpened = s->isWhisperMessageClicked();
  EXPECT_TRUE(storedOpened);
  // Seven seconds have now passed since the release, more than the whisper's five.
  tick(5);
  EXPECT_LT(rowOf(m), 0) << "gone from the table";
  EXPECT_TRUE(manager_->getLocalLatestMessagesForUserId(kPeer, 10).empty()) << "and from the store";
  EXPECT_FALSE(chat->whisperRows->whisperTimer) << "the tick stops with nothing to count";
}

TEST_F(WhisperRowsTest, HoldingAgainContinuesTheCountAndARunOutWhisperGoesAtOnce) {
  auto m = picture(5);
  // A second whisper with its own address, neither downloaded nor opened; it must still be there
  // when the first is deleted.
  auto other = picture(30, "p-other");
  ASSERT_NO_FATAL_FAILURE(download(m));
  ASSERT_NO_FATAL_FAILURE(openWith({m, other}));
  ASSERT_NO_FATAL_FAILURE(release(hold(rowOf(m))));
  tick(3);
  auto touch = hold(rowOf(m));
  ASSERT_TRUE(viewerOnScreen());
  // After three of five seconds at most two are left, while a count started over would be close to
  // five.
  const double left = manager_->getReadingWhisperTimeByMessageID(std::to_string(m->msgId));
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 3) << "the same count, not a new one";
  ASSERT_NO_FATAL_FAILURE(release(touch));
  // The tick is held back by scrolling it away: the press itself deletes it.
  chat->whisperRows->whisperTimer->invalidate();
  chat->whisperRows->whisperTimer.reset();
  // Five seconds are more than the less than three that remained, so the count is used up although
  // the row is still there.
  env_.advance(5);
  driver.settle();
  ASSERT_GE(rowOf(m), 0);
  // The press finds no time left, so it deletes the whisper without opening the viewer.
  hold(rowOf(m));
  EXPECT_FALSE(viewerOnScreen());
  EXPECT_LT(rowOf(m), 0);
  EXPECT_GE(rowOf(other), 0);
}

TEST_F(WhisperRowsTest, AnOpenedWhisperOffScreenKeepsCountingAndIsDeleted) {
  // At 30 seconds old it is older than the lines, which are 20 down to 2 seconds old, and so takes
  // the first row.
  auto m = picture(4);
  std::vector<MsgPtr> msgs = {m};
  // The first page holds them all, the whisper at the top.
  for (int i = 0; i < 19; ++i) msgs.push_back(text(kPeer, "line " + std::to_string(i), now() - 20 + i, false));
  ASSERT_NO_FATAL_FAILURE(download(m));
  ASSERT_NO_FATAL_FAILURE(openWith(msgs));
  chat->tableView->scrollToRowAtIndexPath({0, rowOf(m)}, ui::TableViewScrollPosition::Top, false);
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(release(hold(rowOf(m))));
  chat->tableView->scrollToRowAtIndexPath({0, int(chat->allMessages.size()) - 1},
                                          ui::TableViewScrollPosition::Bottom, false);
  driver.settle();
  // A precondition: with no cell for the row, the count below cannot be driven by the row's
  // drawing.
  ASSERT_FALSE(chat->tableView->cellForRowAtIndexPath({0, rowOf(m)}));
  tick(6);
  EXPECT_LT(rowOf(m), 0);
  // Of the 20 messages the whisper alone is gone.
  EXPECT_EQ(chat->allMessages.size(), 19u);
}

TEST_F(WhisperRowsTest, APressThatCannotShowTheWhisper) {
  auto noAddress = whisper(KRMsgItemInfo::kKindWhisper, false, {{"time_left", 5}});
  auto notYet = picture(5, "p-not-yet");
  ASSERT_NO_FATAL_FAILURE(openWith({noAddress, notYet}));
  // While the picture is not on disk the press does nothing visible. Above all it must not mark
  // the whisper as opened, or it would be lost unseen.
  ASSERT_NO_FATAL_FAILURE(release(hold(rowOf(notYet))));
  EXPECT_FALSE(chat->whisperRows->whisperVc);
  EXPECT_FALSE(chat->whisperRows->currentPreviewMsg);
  EXPECT_FALSE(shown(notYet)->isWhisperMessageClicked());
  // Without an address no download could ever help, so this press is answered with an alert.
  ASSERT_NO_FATAL_FAILURE(release(hold(rowOf(noAddress))));
  EXPECT_TRUE(driver.isShowing(ChatWhisperRows::kBadPictureAlert));
}

TEST_F(WhisperRowsTest, AWhisperTheSenderKeptFromTheUserIsRefusedAndGoesWithTheRelease) {
  // The list is separated by commas and the user is one of two entries, so a comparison with the
  // whole text would miss it. The picture is on disk, which leaves the exclusion as the sole
  // reason for the refusal.
  auto m = picture(5, "p-shield", std::string(kUid) + ",30000");
  ASSERT_NO_FATAL_FAILURE(download(m));
  ASSERT_NO_FATAL_FAILURE(openWith({m}));
  auto touch = hold(rowOf(m));
  ASSERT_TRUE(viewerOnScreen());
  EXPECT_FALSE(chat->whisperRows->whisperVc->whisperMsg) << "the refusal, not the picture";
  ASSERT_NO_FATAL_FAILURE(release(touch));
  // No time is advanced here: the refused whisper goes with the release and not through a
  // count-down.
  EXPECT_LT(rowOf(m), 0);
  EXPECT_TRUE(manager_->getLocalLatestMessagesForUserId(kPeer, 10).empty());
}

// ---- The screenshot notice ----

TEST_F(WhisperRowsTest, AScreenshotWhileViewingTellsTheSenderOnce) {
  auto m = picture(10);
  // The notice names the whisper by this id, so it has to be set before the message is stored and
  // loaded by the screen.
  m->setSerMsgId("srv-77");
  ASSERT_NO_FATAL_FAILURE(download(m));
  ASSERT_NO_FATAL_FAILURE(openWith({m}));
  // No screenshot before anything is viewed.
  driver.takeScreenshotWithButtons();
  EXPECT_TRUE(requestsTo(kCaptureUrl).empty());
  auto touch = hold(rowOf(m));
  ASSERT_TRUE(viewerOnScreen());
  driver.takeScreenshotWithButtons();
  driver.takeScreenshotWithButtons();
  ASSERT_NO_FATAL_FAILURE(release(touch));
  // The fourth screenshot so far; one was taken before the viewing, two during it and this one
  // after it, and together they may produce one request.
  driver.takeScreenshotWithButtons();
  auto requests = requestsTo(kCaptureUrl);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].params.find("msg_id=srv-77"), std::string::npos) << requests[0].params;
  EXPECT_NE(requests[0].params.find("touid=20002"), std::string::npos);
  // In a chat with one person the notice carries `touid` and no group id.
  EXPECT_EQ(requests[0].params.find("gid="), std::string::npos);
  // A new opening may tell again.
  ASSERT_GE(rowOf(m), 0);
  ASSERT_TRUE(cellAt(rowOf(m)));
  // Ten seconds leave enough of the count for a second opening, which gets a notice of its own and
  // brings the total to two.
  touch = hold(rowOf(m));
  driver.takeScreenshotWithButtons();
  ASSERT_NO_FATAL_FAILURE(release(touch));
  EXPECT_EQ(requestsTo(kCaptureUrl).size(), 2u);
}

TEST_F(WhisperRowsTest, LeavingTheChatClosesTheViewer) {
  auto m = picture(10);
  ASSERT_NO_FATAL_FAILURE(download(m));
  ASSERT_NO_FATAL_FAILURE(openWith({m}));
  auto touch = hold(rowOf(m));
  ASSERT_TRUE(viewerOnScreen());
  // The chat is left with the finger still down, so no release has had the chance to close the
  // viewer.
  nav->popViewController(false);
  driver.settle();
  EXPECT_FALSE(chat->whisperRows->whisperVc);
  // The finger is lifted after the chat has gone, which ends the touch the driver still holds.
  release(touch);
}

}  // namespace whisper_rows_test
}  // namespace parlix::test
