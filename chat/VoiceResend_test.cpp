// Resending a failed own message from its failure mark, as a person does:
// a voice message streamed again from its kept recording, whispers sent
// again from their kept files, and the resends that cannot send, which keep
// the failed message and say why. A whisper's kept path comes from the
// message's extension, so a path outside the account's whisper folders is
// never read.
#include <gtest/gtest.h>

#include <filesystem>

#include "Utils/AudioSessionManager.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace parlix::test {
namespace voice_resend_test {

using json = nlohmann::json;

// Drives resends through the failure mark and its confirmation, then compares the rows, the store,
// the sending list and the captured voice packets. Tests build failed messages with failed() or
// whisper(), put them in the chat with openWith(), and call resend() by id. A resent voice, or a
// whisper with its original body, appears as a new object under the old id, so comparing row
// pointers before and after shows whether the message was replaced. Several messages share one
// chat, so packets and alerts are cleared between them.
class VoiceResend : public ChatScreenTest {
 protected:
  static constexpr const char* kPeer = "20002";

  void SetUp() override {
    resetVoiceSession();
    ChatScreenTest::SetUp();
    // Installed after the base SetUp, which provides manager_. The hook keeps whole packets, so
    // tests can look at the sequence, the sound and the extension.
    manager_->sendVoicePacketForTesting = [this](const KRMsgManager::VoicePacket& p) { packets.push_back(p); };
  }
  void TearDown() override {
    ChatScreenTest::TearDown();
    resetVoiceSession();
  }

  // nextTime_ gives each message its own time in creation order: the first gets kT0, the second
  // kT0 + 1. With nullopt no extension is set at all, which differs from an empty one.
  MsgPtr failed(int type, const std::string& body, const std::optional<json>& ext) {
    auto m = msg(kPeer, type, body, kT0 + nextTime_++, true);
    m->msgStatus = KRMsgManager::kStatusFailed;
    if (ext) m->setExtContent(ext->dump());
    return m;
  }
  MsgPtr whisper(std::string_view kind, const std::optional<json>& ext) {
    return failed(KRMsgType::kCustomBody, json{{"type", kind}, {"time_left", 10}}.dump(), ext);
  }
  // The greeting is dated ten before kT0, so it sorts ahead of the failed messages, whose times
  // start at kT0.
  void openWith(const std::vector<MsgPtr>& msgs) {
    std::vector<MsgPtr> all{text(kPeer, "hi", kT0 - 10, false)};
    all.insert(all.end(), msgs.begin(), msgs.end());
    ASSERT_NO_FATAL_FAILURE(store(all));
    open(kPeer, "Peer");
  }

  // Gives the row's own object rather than a copy, so two calls can be compared to see whether the
  // message was replaced.
  MsgPtr rowOf(uint64_t id) {
    const int row = chat->getMsgIndexFor(id);
    return row < 0 ? nullptr : chat->allMessages[size_t(row)];
  }
  bool stored(uint64_t id) {
    return manager_->msgDataBase()->getMessage(id, kPeer) != nullptr;
  }
  bool sending(uint64_t id) { return manager_->getSendingMsgIndexByTag(id) >= 0; }

  // Taps the failure mark of message `id` and confirms the question.
  void resend(uint64_t id) {
    const int row = chat->getMsgIndexFor(id);
    ASSERT_GE(row, 0);
    // A table has cells just for the rows near the screen, so the row is scrolled into view before
    // its cell is fetched and tapped.
    chat->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver.settle();
    auto mine = std::dynamic_pointer_cast<MyChatMsgCell>(cellAt(row));
    ASSERT_TRUE(mine && mine->sendfailBtn && !mine->sendfailBtn->isHidden()) << "no failure mark on " << id;
    ASSERT_TRUE(driver.tap(mine->sendfailBtn));
    ASSERT_TRUE(driver.tapAlertButton("确定"));
    env_.runUntilIdle();
    driver.settle();
  }
  // Does nothing when no alert is up. It closes the front one alone, which is enough where a case
  // expects a single alert.
  void dismissAlert() {
    auto alerts = ui::AlertView::visibleAlerts();
    if (!alerts.empty()) ASSERT_TRUE(driver.tapAlertButton(alerts.front()->buttonTitleAtIndex(0)));
  }

  static std::string recordingOf(uint64_t id) {
    return KRChatFiles::getLocalRecordAudioPathBySpanId(std::to_string(id));
  }
  // A small picture file as the whisper composer keeps it.
  static base::Data pictureBytes() {
    // The 24 by 24 size matches the image_size in the whisper test's original body.
    return ui::Image::withColor(ui::Color::rgb255(200, 40, 40), {24, 24}, 1)->jpegData(0.8);
  }

  std::vector<KRMsgManager::VoicePacket> packets;

 private:
  uint64_t nextTime_ = 0;
};

// The end packet must carry the piece count as text however the failed message held it: "5" stays
// "5", the number 7 becomes "7", and with no count the result is "2".
TEST_F(VoiceResend, AFailedVoiceIsStreamedAgainFromItsRecording) {
  struct Case {
    const char* name;
    json audio;
    std::string lastSeq;
  };
  const std::vector<Case> cases = {
      {"count as text", json{{"lastSeq", "5"}}, "5"},
      {"count as number", json{{"lastSeq", 7}}, "7"},
      {"no count", json::object(), "2"},
  };
  std::vector<MsgPtr> voices;
  for (const auto& c : cases) voices.push_back(failed(KRMsgType::kVoice, "", json{{"audio", c.audio}}));
  ASSERT_NO_FATAL_FAILURE(openWith(voices));
  const std::string wav = wavOfSilence(1.0);

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const uint64_t id = voices[i]->msgId;
    // The recording is written just before its own resend, named by the message id, which is where
    // the resend looks for it.
    ASSERT_TRUE(base::file::writeAtomically(recordingOf(id), wav));
    packets.clear();
    // Held so the old object stays alive; a new message could otherwise be given the same address
    // and look unchanged.
    const MsgPtr before = rowOf(id);
    ASSERT_NO_FATAL_FAILURE(resend(id));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    ASSERT_GE(packets.size(), 2u);
    const std::string span = std::to_string(id);
    EXPECT_EQ(packets.front().spanId, span);
    EXPECT_EQ(packets.front().seq, 1);
    EXPECT_FALSE(packets.front().data) << "the start carries no sound";
    const auto& last = packets.back();
    EXPECT_EQ(last.spanId, span);
    EXPECT_EQ(last.seq, -1);
    // Both the packet list and the extension are asserted before use, since the next line
    // dereferences the optional.
    ASSERT_TRUE(last.ext);
    EXPECT_EQ(json::parse(*last.ext)["audio"]["lastSeq"], cases[i].lastSeq);
    // The whole recording as AMR in one packet.
    std::vector<KRMsgManager::VoicePacket> sound;
    for (const auto& p : packets)
      if (p.data) sound.push_back(p);
    ASSERT_EQ(sound.size(), 1u);
    // The sound may travel in the packet numbered with the count or in the end packet itself. For
    // the first case that means 5 or -1.
    EXPECT_TRUE(sound[0].seq == std::stoi(cases[i].lastSeq) || sound[0].seq == -1) << sound[0].seq;
    EXPECT_EQ(std::string(sound[0].data->begin(), sound[0].data->begin() + 6), "#!AMR\n");

    // The resent message took the failed one's place under the same id.
    auto now = rowOf(id);
    ASSERT_TRUE(now);
    EXPECT_NE(now, before);
    EXPECT_EQ(now->msgType, KRMsgType::kVoice);
    EXPECT_FALSE(now->msgStatus & KRMsgManager::kStatusFailed);
    EXPECT_TRUE(chat->isAudioResending(span));
    // The recording is compared after the queue has drained, so a late cleanup that removed it
    // would be caught.
    env_.runUntilIdle();
    EXPECT_EQ(base::file::readString(recordingOf(id)), wav) << "the recording stays for a later resend";
  }
  screenshot("voice_resend_streamed");
}

// Three whispers have a kept file and an original body and must come back as new objects; a fourth
// has no original body and goes again as the same object. The loop runs over `cases`, so the
// fourth, added to `whispers` alone, is checked separately below.
TEST_F(VoiceResend, EveryWhisperKindIsSentAgainFromItsKeptFile) {
  struct Case {
    std::string_view kind;
    bool voice;
    base::Data content;
  };
  const std::vector<Case> cases = {
      {KRMsgItemInfo::kKindWhisper, false, pictureBytes()},
      {KRMsgItemInfo::kKindWhisperEmoji, false, base::dataFromString("GIF89a-emoji")},
      {KRMsgItemInfo::kKindWhisperVoice, true, base::dataFromString(amrOfTone(10))},
  };
  const json original = {{"time_left", 10}, {"image_size", {{"width", 24}, {"height", 24}}}};
  std::vector<MsgPtr> whispers;
  for (const auto& c : cases) {
    auto m = whisper(c.kind, std::nullopt);
    const std::string id = std::to_string(m->msgId);
    const std::string kept =
        c.voice ? KRChatFiles::downloadAudioFilePathFor(id, false) : KRChatFiles::downloadFilePathFor(id);
    EXPECT_TRUE(base::file::writeAtomically(kept, c.content));
    // The extension is filled in here and not in whisper(), because the kept path is built from
    // the message id, known once the message exists.
    m->setExtContent(json{{c.voice ? "audioPath" : "imagePath", kept}, {"originalDic", original}}.dump());
    whispers.push_back(m);
  }
  // Without the body to send again, a whisper goes again as its plain body.
  auto plain = whisper(KRMsgItemInfo::kKindWhisper, json{{"imagePath", "/nowhere"}});
  whispers.push_back(plain);
  ASSERT_NO_FATAL_FAILURE(openWith(whispers));

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].kind));
    const uint64_t id = whispers[i]->msgId;
    const MsgPtr before = rowOf(id);
    ASSERT_NO_FATAL_FAILURE(resend(id));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    auto now = rowOf(id);
    ASSERT_TRUE(now);
    EXPECT_NE(now, before) << "a new whisper under the same id";
    EXPECT_TRUE(sending(id));
    EXPECT_TRUE(stored(id));
    EXPECT_EQ(now->extContentDic()["originalDic"], original);
    const std::string kept = now->extContentDic().value(cases[i].voice ? "audioPath" : "imagePath", "");
    auto bytes = base::file::readData(kept);
    ASSERT_TRUE(bytes) << "the kept file is written again for the upload";
    // Emoji and voice bytes must match exactly. For the picture kind the file has to be readable,
    // but its bytes are not compared.
    if (cases[i].kind != KRMsgItemInfo::kKindWhisper) EXPECT_EQ(*bytes, cases[i].content);
  }

  const MsgPtr before = rowOf(plain->msgId);
  ASSERT_NO_FATAL_FAILURE(resend(plain->msgId));
  EXPECT_EQ(rowOf(plain->msgId), before) << "resent in place";
  EXPECT_EQ(before->msgType, KRMsgType::kCustomBody);
  EXPECT_TRUE(sending(plain->msgId));
}

// Each of these cannot send: the failed message stays in the rows and the
// store, nothing goes out, and an alert says why.
TEST_F(VoiceResend, AResendThatCannotSendKeepsTheMessageAndSaysWhy) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs going on at the same time from sharing a folder.
  const fs::path outside = fs::temp_directory_path() / ("parlix-resend-outside-" + std::to_string(::getpid()));
  fs::create_directories(outside);
  const std::string outsidePicture = (outside / "secret.jpg").string();
  ASSERT_TRUE(base::file::writeAtomically(outsidePicture, pictureBytes()));
  const std::string outsideVoice = (outside / "secret.amr").string();
  ASSERT_TRUE(base::file::writeAtomically(outsideVoice, amrOfTone(5)));
  // A link inside the whisper folder that leads outside it.
  const std::string link = KRChatFiles::getUserWhisperDir() + "/leads-out.jpg";
  // Clears a link left by an earlier run, because create_symlink throws when the path exists;
  // removing a missing path is no error.
  fs::remove(link);
  fs::create_symlink(outsidePicture, link);
  const json original = {{"time_left", 10}};

  struct Case {
    const char* name;
    MsgPtr m;
    std::optional<std::string> wav;  // the kept recording of a voice message
    std::string_view why;
  };
  // Several causes share the file-missing alert, so each row breaks one thing. The climbing path
  // starts with the audio whisper folder and then steps out through "..", so a plain prefix
  // comparison would accept it. The body row has a string where an object belongs. The last row
  // names a file inside the account, but in the picture folder instead of the audio one.
  std::vector<Case> cases = {
      {"voice without extension", failed(KRMsgType::kVoice, "", std::nullopt), wavOfSilence(1.0),
       ChatViewController::kVoiceResendIncomplete},
      {"voice whose recording is gone", failed(KRMsgType::kVoice, "", json{{"audio", {{"lastSeq", 3}}}}),
       std::nullopt, ChatViewController::kResendFileMissing},
      {"voice that does not convert", failed(KRMsgType::kVoice, "", json{{"audio", {{"lastSeq", 3}}}}),
       std::string("not a recording"), ChatViewController::kResendVoiceNotConverted},
      {"picture with nothing kept to send", failed(KRMsgType::kPicture, "", std::nullopt), std::nullopt,
       ChatViewController::kResendFileMissing},
      {"whisper whose picture is gone",
       whisper(KRMsgItemInfo::kKindWhisper, json{{"imagePath", KRChatFiles::getUserWhisperDir() + "/gone"},
                                                 {"originalDic", original}}),
       std::nullopt, ChatViewController::kResendFileMissing},
      {"whisper without its body",
       whisper(KRMsgItemInfo::kKindWhisperEmoji, json{{"imagePath", link}, {"originalDic", "x"}}), std::nullopt,
       ChatViewController::kResendFileMissing},
      {"whisper picture outside the account",
       whisper(KRMsgItemInfo::kKindWhisper, json{{"imagePath", outsidePicture}, {"originalDic", original}}),
       std::nullopt, ChatViewController::kResendFileMissing},
      {"whisper picture through a link",
       whisper(KRMsgItemInfo::kKindWhisper, json{{"imagePath", link}, {"originalDic", original}}), std::nullopt,
       ChatViewController::kResendFileMissing},
      {"whisper voice climbing out",
       whisper(KRMsgItemInfo::kKindWhisperVoice,
               json{{"audioPath", KRChatFiles::getUserAudioWhisperDir() + "/" +
                                      fs::relative(outsideVoice, KRChatFiles::getUserAudioWhisperDir()).string()},
                    {"originalDic", original}}),
       std::nullopt, ChatViewController::kResendFileMissing},
      {"whisper voice kept among pictures",
       whisper(KRMsgItemInfo::kKindWhisperVoice,
               json{{"audioPath", KRChatFiles::getUserWhisperDir() + "/voice.amr"}, {"originalDic", original}}),
       std::nullopt, ChatViewController::kResendFileMissing},
  };
  // The file really exists, as do the outside ones, so these rows are refused for where the path
  // leads and not because nothing is there.
  ASSERT_TRUE(base::file::writeAtomically(KRChatFiles::getUserWhisperDir() + "/voice.amr", amrOfTone(5)));
  std::vector<MsgPtr> all;
  for (const auto& c : cases) all.push_back(c.m);
  ASSERT_NO_FATAL_FAILURE(openWith(all));
  // Rows without `wav` get no recording. The one that does not convert gets a file of plain text,
  // so it passes the existence check and fails later.
  for (const auto& c : cases)
    if (c.wav) ASSERT_TRUE(base::file::writeAtomically(recordingOf(c.m->msgId), *c.wav));

  bool shot = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t id = c.m->msgId;
    packets.clear();
    // The resend must leave this very object in the row, in contrast to the successful voice
    // resend, which puts a new one there.
    const MsgPtr before = rowOf(id);
    ASSERT_NO_FATAL_FAILURE(resend(id));
    const auto alerts = ui::AlertView::visibleAlerts();
    EXPECT_EQ(alerts.size(), 1u);
    if (!alerts.empty()) EXPECT_EQ(alerts.front()->message(), c.why);
    // One screenshot is enough, so it is taken for the first case while its alert is still up.
    if (!shot) {
      screenshot("voice_resend_kept");
      shot = true;
    }
    // Closed before the next case, which expects exactly one alert of its own.
    ASSERT_NO_FATAL_FAILURE(dismissAlert());
    ASSERT_TRUE(before);
    EXPECT_EQ(rowOf(id), before) << "the failed message stays";
    EXPECT_TRUE(before->msgStatus & KRMsgManager::kStatusFailed);
    EXPECT_TRUE(stored(id));
    EXPECT_TRUE(packets.empty());
    EXPECT_FALSE(sending(id));
    EXPECT_FALSE(chat->isAudioResending(std::to_string(id)));
    EXPECT_FALSE(base::file::exists(KRChatFiles::geResendAudioPathByMsgId(id))) << "no half-made AMR left";
  }
  EXPECT_TRUE(base::file::exists(outsidePicture)) << "files outside are neither read nor removed";
  // The link lives in the whisper folder, so removing the outside folder would not take it along.
  // fs::remove deletes the link itself and not its target.
  fs::remove(link);
  fs::remove_all(outside);
}

}  // namespace voice_resend_test
}  // namespace parlix::test
