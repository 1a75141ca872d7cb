// Every kind of own message over a real channel from a client whose disk
// refuses writes (its store, or the files of its account; full or
// read-only): what cannot be stored is not sent, shows failed out of the
// sending list, and the person is told the cause once; once the disk takes
// writes again, its resend delivers it exactly once.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "data/test/RefusingStoreDisk.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Image.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace kr_msg_manager_send_refused_e2e_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

// Only A signs in, sends and has its disk refused. B never signs in here, so what reached it is
// read from its folder on the gateway.
constexpr const char* kAccountA = "13900000091";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30091";
constexpr const char* kAccountB = "13900000092";
constexpr const char* kUidB = "30092";

// The item types of the channel.
constexpr char kTypeText = 1;
constexpr char kTypeVoice = 2;
constexpr char kTypeFile = 4;
constexpr char kTypeStructured = 17;

// A screen that records one voice and, for its resend, says so with the
// earlier message's description.
class VoiceScreen : public test::VoiceSendingScreen {
 public:
  // True for the span being resent only, so the same call with any other span counts as a fresh
  // recording. resendVoice() sets both fields before it hands over the first piece.
  bool isResendingAudio(const std::string& span) override { return resending && span == resendSpan; }
  // The span is ignored because one resend is described at a time. resendVoice() fills the
  // dictionary with the old last number as text, for example lastSeq "5".
  Json audioResendingDict(const std::string&) override { return resendDict; }
  bool resending = false;
  std::string resendSpan;
  Json resendDict;
};

// The two store values act through disk_, the two file values through the write hook of
// base::file. A case uses one of the two, never both.
enum class Disk { kStoreFull, kStoreReadOnly, kFilesFull, kFilesReadOnly };

struct Case {
  const char* name;
  Disk disk;
  // The kind sent: "card", "picture", "whisper", "whisper_gif", "whisper_sound", "voice".
  const char* kind;
  // Compared with the full list of alerts raised, so it fixes the wording as well as the count.
  std::string_view alert;
  // The channel's item that delivers it.
  char itemType;
};

// One sender's session for each case: refuse() switches the fault, send() makes the message,
// resend() repeats it. The fields at the end carry what send() used over to resend(), so send()
// has to run first.
class SendRefusedTest : public test::MsgManagerServiceTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    recordStoreAlerts();
    startWithAccounts("send-refused", {{kAccountA, kPasswordA, kUidA, "A"}, {kAccountB, "pass-b", kUidB, "B"}});
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, kPasswordA, kUidA));
    // The message database can still be null right after sign-in, and the cases read rows from it,
    // so setup waits for it here.
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
    engine_->setGlobalDefaultConfig(Json{{"client_features", {{"audio", {{"record", 1.0}, {"type", "amr"}}}}}});
    conversation_ = manager_->getAndCreateConversationByUserId(kUidB);
    // The voice's message id is drawn ahead, since sendAudioData() hands no message back and
    // send() must look the row up by this id afterwards.
    screen_->voiceId = manager_->getMsgId();
    manager_->registerAudioSendDlg(screen_);
  }
  void TearDown() override {
    // The hook is global to the process, so it is cleared before the base class tears down. Left
    // in place it would still refuse writes under A's account in the teardown and in later tests.
    base::file::setWriteRefusalForTesting(nullptr);
    MsgManagerServiceTest::TearDown();
  }
  // Sets both kinds of refusal on each call, so refuse(false) clears whichever one the case had
  // switched on. For kFilesReadOnly, refuse(true) leaves the store at kNone and makes file writes
  // fail with EROFS.
  void refuse(bool on) {
    const Disk disk = GetParam().disk;
    using R = test::RefusingStoreDisk::Refusal;
    disk_.refuse(!on ? R::kNone : disk == Disk::kStoreFull ? R::kFull : disk == Disk::kStoreReadOnly ? R::kReadOnly : R::kNone);
    const bool files = on && (disk == Disk::kFilesFull || disk == Disk::kFilesReadOnly);
    if (!files) return base::file::setWriteRefusalForTesting(nullptr);
    const int code = disk == Disk::kFilesFull ? ENOSPC : EROFS;
    // The hook refuses just the paths that contain "/accounts/30091" and answers 0 for others, so
    // files outside A's account can still be written.
    const std::string account = std::string("/accounts/") + kUidA;
    // The account and the code are captured by value because the hook is called long after this
    // method has returned.
    base::file::setWriteRefusalForTesting(
        [account, code](const std::string& path) { return path.find(account) != std::string::npos ? code : 0; });
  }
  // B's items from A of the case's type (the closing piece alone for a voice).
  size_t delivered() {
    size_t n = 0;
    // The folder is named after the receiver, then the sender: "30092-conv-30091" holds what B got
    // from A.
    for (const auto& item : host_->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA)) {
      if (item.type().empty() || item.type()[0] != GetParam().itemType) continue;
      // A voice arrives as several items of one type. Counting the closing piece alone makes one
      // whole voice count as 1, like the other kinds.
      if (GetParam().itemType == kTypeVoice && item.sequenceno() != KRMsgManager::kVoiceFinalSeq) continue;
      ++n;
    }
    return n;
  }
  // Wider than delivered(): it takes items of any type, so a single early piece of a voice shows
  // up here although its closing piece never came.
  bool anyDelivered() { return !host_->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA).empty(); }

  // Gives each chunk its own letter, so a lost or swapped chunk changes the joined recording that
  // resend() compares.
  std::vector<base::Data> voiceChunks() {
    std::vector<base::Data> chunks;
    for (int seq = 1; seq <= 5; ++seq) {
      std::string chunk = seq == 1 ? std::string(KRMsgManager::kAmrFileHeader) : std::string();
      // Chunk 1 is the AMR header and twenty 'b', chunk 2 twenty 'c', and so on to twenty 'f' in
      // chunk 5: the header plus 100 bytes in all.
      chunk += std::string(20, char('a' + seq));
      chunks.emplace_back(chunk.begin(), chunk.end());
    }
    return chunks;
  }
  // A recording of five chunks, or its resend as the chat streams it: the
  // start, the whole AMR as one chunk under the old last number, the end.
  void recordVoice(const std::vector<base::Data>& chunks) {
    const uint64_t key = screen_->audioObserverKey();
    for (size_t i = 0; i < chunks.size(); ++i) {
      // Pieces are numbered from 1 and each is worked off before the next is handed over. The end
      // then comes as a piece without data, under the closing number.
      manager_->sendAudioData(span_, int32_t(i + 1), chunks[i], conversation_, false, key);
      env_.runUntilIdle();
    }
    manager_->sendAudioData(span_, KRMsgManager::kVoiceFinalSeq, std::nullopt, conversation_, false, key);
    env_.runUntilIdle();
  }
  void resendVoice(const base::Data& amr, int lastSeq) {
    const uint64_t key = screen_->audioObserverKey();
    // The screen must describe the resend before the first sendAudioData() call, which already
    // carries the old span. With resending still false the screen would answer that it is a new
    // recording.
    screen_->resending = true;
    screen_->resendSpan = span_;
    screen_->resendDict = Json{{"lastSeq", std::to_string(lastSeq)}};
    // The three pieces are handed over back to back and worked off together at the end, unlike
    // recordVoice(), which lets each one settle.
    manager_->sendAudioData(span_, 1, std::nullopt, conversation_, false, key);
    manager_->sendAudioData(span_, lastSeq, amr, conversation_, false, key);
    manager_->sendAudioData(span_, KRMsgManager::kVoiceFinalSeq, std::nullopt, conversation_, false, key);
    env_.runUntilIdle();
  }

  // The hue lets the picture (0.2) and its thumbnail (0.7) have different content.
  base::Data jpeg(double hue) {
    return ui::Image::withColor(ui::Color::rgba(hue, 0.5, 0.3), {120, 90})->jpegData(0.8);
  }

  // Sends the case's kind; answers the message (and keeps what its resend needs).
  MsgPtr send() {
    const std::string kind = GetParam().kind;
    if (kind == "card") {
      const Json card = {{"id", KRMsgType::kPersonCard}, {"card", {{"uid", "40001"}, {"nickname", "Card"}}}};
      return manager_->sendTextMsgWithBody(card.dump(), std::nullopt, conversation_, KRMsgType::kPersonCard);
    }
    if (kind == "picture") {
      // The picture's message is built by hand, id first, because both file paths and the tag are
      // derived from that id.
      auto msg = std::make_shared<KRMsgItemInfo>();
      msg->msgId = manager_->getMsgId();
      msg->msgType = KRMsgType::kPicture;
      msg->peerUserId = kUidB;
      msg->isSender = true;
      msg->msgStatus = KRMsgItemInfo::kStatusRead;
      msg->createTime = manager_->getCreateTime();
      msg->setExtContent(manager_->extendMsgInfoFor(conversation_, msg->msgId));
      // Kept in a field because resend() passes the same parameters again, with the same paths and
      // tag.
      params_.conversation = conversation_;
      params_.tuid = kUidB;
      params_.fileName = KRChatFiles::getImageStorePathWithMsgId(msg->msgId);
      params_.nailFile = KRChatFiles::getThumbImageStorePathWithMsgId(msg->msgId);
      params_.fileType = KRMsgManager::kFileContentType;
      params_.timeout = 60;
      params_.tag = int32_t(KRMsgManager::tagForMsgId(msg->msgId));
      (void)manager_->writeOwnMedia(msg->msgId, *params_.fileName, jpeg(0.2));
      (void)manager_->writeOwnMedia(msg->msgId, *params_.nailFile, jpeg(0.7));
      // The results of the two writes above are dropped on purpose: in the file cases they are
      // refused, and the test judges the outcome by the message's status and the alerts.
      manager_->sendFileWithMsg(msg, params_);
      return msg;
    }
    if (kind == "whisper") {
      image_ = ui::Image::withColor(ui::Color::rgba(0.1, 0.4, 0.9), {200, 200});
      // The description is kept for resend(), which sends the whisper again with the same values.
      whisperDesc_ = {{"image_size", 1000}, {"time_left", 5}, {"shield_members", ""}};
      return manager_->sendWhisperMsgWithImage(image_, whisperDesc_, conversation_);
    }
    if (kind == "whisper_gif") {
      media_ = ui::Image::gifData({ui::Image::withColor(ui::Color::rgba(0.9, 0.2, 0.2), {60, 60}),
                                   ui::Image::withColor(ui::Color::rgba(0.2, 0.9, 0.2), {60, 60})},
                                  {0.1, 0.1}, 0);
      whisperDesc_ = {{"image_size", media_.size()}, {"time_left", 5}, {"shield_members", ""}};
      return manager_->sendWhisperMsgWithEmojiData(media_, whisperDesc_, conversation_);
    }
    if (kind == "whisper_sound") {
      std::string amr = std::string(KRMsgManager::kAmrFileHeader) + std::string(120, 'v');
      media_.assign(amr.begin(), amr.end());
      whisperDesc_ = {{"voice_size", media_.size()}, {"voice_time_lenght", 1}, {"shield_members", ""},
                      {"voice_type", "amr"}};
      return manager_->sendWhisperMsgWithAudio(media_, whisperDesc_, conversation_);
    }
    // A voice: with its files refused the recorder could not write the recording.
    span_ = engine_->ruZoduInstance()->getVoiceSpanId(kUidB);
    // The error carries the same code as the write hook, ENOSPC for a full disk, and is reported
    // before the first chunk is streamed.
    if (GetParam().disk == Disk::kFilesFull || GetParam().disk == Disk::kFilesReadOnly)
      manager_->audioRecordingNotWritten(
          screen_->voiceId, base::Error::make(std::string(base::file::kErrorDomain),
                                              GetParam().disk == Disk::kFilesFull ? ENOSPC : EROFS, "recording"));
    recordVoice(voiceChunks());
    // Null when the row was refused; the test then takes the message from the conversation's
    // latest ones.
    return manager_->msgDataBase() ? manager_->msgDataBase()->getMessage(screen_->voiceId) : nullptr;
  }

  // The resend the failed mark makes for the kind.
  void resend(const MsgPtr& msg) {
    const std::string kind = GetParam().kind;
    // Clears the failure bit and leaves the others. For a card or picture, which resend this same
    // object, a failure seen afterwards was therefore set anew.
    msg->msgStatus &= ~KRMsgManager::kStatusFailed;
    if (kind == "card") return manager_->sendTextMsgWithMsg(msg, conversation_, msg->msgType);
    if (kind == "picture") return manager_->sendFileWithMsg(msg, params_);
    if (kind == "voice") {
      const std::string amrPath = KRChatFiles::geResendAudioPathByMsgId(msg->msgId);
      // Read before the message is deleted below, as the resend streams these bytes. A failed
      // ASSERT leaves only this helper, which is why the final resend in the test is wrapped in
      // ASSERT_NO_FATAL_FAILURE.
      auto kept = manager_->keptMedia(msg->msgId, amrPath);
      ASSERT_TRUE(kept) << "the recording is kept for the resend";
      base::Data joined;
      for (const auto& c : voiceChunks()) joined.insert(joined.end(), c.begin(), c.end());
      // The kept recording must be all five chunks in order, header included, although the disk
      // refused them.
      EXPECT_EQ(*kept, joined);
      manager_->deleteMsgWithMsgItem(msg, kUidB);
      // The 5 is the number of the last chunk recorded. The screen's voiceId stays as it was, and
      // the test later looks for the sent row under the old id.
      return resendVoice(*kept, 5);
    }
    // A whisper: its media from its file, else from what the manager kept.
    const Json& ext = msg->extContentDic();
    const bool sound = kind == "whisper_sound";
    const std::string path = ext.value(std::string(sound ? KRMsgManager::kWhisperAudioPathKey
                                                         : KRMsgManager::kWhisperImagePathKey), "");
    // The file comes first, for the cases where just the store refused. When the file itself was
    // refused there is nothing to read, and the bytes must come from keptMedia().
    auto data = base::file::readData(path);
    if (!data) data = manager_->keptMedia(msg->msgId, path);
    ASSERT_TRUE(data) << "the whisper's media is kept for the resend";
    // Saved before the delete and passed to the new send, so the resent whisper keeps its id and
    // the test can find its row by it.
    const uint64_t id = msg->msgId;
    manager_->deleteMsgWithMsgItem(msg, kUidB);
    if (kind == "whisper")
      manager_->sendWhisperMsgWithImage(ui::Image::fromData(*data), whisperDesc_, conversation_, id);
    else if (kind == "whisper_gif")
      manager_->sendWhisperMsgWithEmojiData(*data, whisperDesc_, conversation_, id);
    else
      manager_->sendWhisperMsgWithAudio(*data, whisperDesc_, conversation_, id);
  }

  // A null message counts as not failed, so the test makes sure that there is a message before it
  // relies on this answer.
  bool failed(const MsgPtr& m) { return m && (m->msgStatus & KRMsgManager::kStatusFailed) != 0; }

  test::RefusingStoreDisk disk_;
  std::shared_ptr<VoiceScreen> screen_ = std::make_shared<VoiceScreen>();
  KRMsgManager::ConversationPtr conversation_;
  KRMsgManager::FileSendParams params_;
  std::shared_ptr<ui::Image> image_;
  base::Data media_;
  Json whisperDesc_;
  // The same span serves the recording and its resend; the screen recognises the resend by it.
  std::string span_;
};

// Follows one message through a refused send, a refused resend (all kinds but voice) and a resend
// on a working disk. The alert count must stay at one throughout.
TEST_P(SendRefusedTest, WhatTheDiskRefusesIsNotSentShowsFailedAndGoesOnceFromItsResend) {
  const Case& c = GetParam();
  refuse(true);
  MsgPtr msg = send();
  env_.runUntilIdle();
  if (std::string(c.kind) == "voice" && !msg) {
    // Its row was refused: the message is the one shown.
    for (const auto& m : manager_->getLocalLatestMessagesForUserId(kUidB, 10)) msg = m;
  }
  if (!msg) {
    // Nothing is stored: the conversation shows the message it failed.
    ASSERT_TRUE(conversation_->latestMsg());
    msg = conversation_->latestMsg();
  }
  ASSERT_TRUE(msg);
  EXPECT_TRUE(failed(msg)) << "shows the failure mark";
  // A negative index means that the message is not in the sending list.
  EXPECT_LT(manager_->getSendingMsgIndexByTag(msg->msgId), 0) << "not under way";
  EXPECT_FALSE(manager_->audioSending(msg));
  // One send can meet several refusals, as a picture does with its file and its thumbnail, yet the
  // list must hold exactly one alert.
  EXPECT_EQ(storeAlerts_, std::vector<std::string>{std::string(c.alert)});
  tickFor(1);
  EXPECT_FALSE(anyDelivered()) << "nothing reached B";

  // Still refused: the resend fails again and tells nothing more.
  if (std::string(c.kind) != "voice") {
    resend(msg);
    env_.runUntilIdle();
    // A whisper's resend deletes the old message and makes a new one, so the object is fetched
    // again. Cards and pictures are resent as the same object.
    if (std::string(c.kind).starts_with("whisper")) msg = conversation_->latestMsg();
    ASSERT_TRUE(msg);
    EXPECT_TRUE(failed(msg));
    EXPECT_EQ(storeAlerts_.size(), 1u);
    EXPECT_FALSE(anyDelivered());
  }

  refuse(false);
  ASSERT_NO_FATAL_FAILURE(resend(msg));
  ASSERT_TRUE(waitTicking([&] { return delivered() == 1; })) << delivered();
  const uint64_t id = msg->msgId;
  // The item reaching B's folder and A's row turning to sent are separate events, so each has its
  // own wait.
  ASSERT_TRUE(waitTicking([&] {
    auto stored = manager_->msgDataBase()->getMessage(id);
    return stored && (stored->msgStatus & KRMsgItemInfo::kStatusSent) != 0;
  }));
  // Sent and failed are tested as separate bits, so a row marked sent could still carry the
  // failure mark.
  EXPECT_FALSE(failed(manager_->msgDataBase()->getMessage(id)));
  // Time moves on so that a late second sending would show, as delivered() would then be 2.
  env_.advance(5);
  tickFor(1);
  EXPECT_EQ(delivered(), 1u) << "delivered once";
  EXPECT_EQ(storeAlerts_.size(), 1u);
  EXPECT_FALSE(manager_->hasKeptMedia(id)) << "what was kept is written";
}

constexpr Disk kStoreFull = Disk::kStoreFull;
constexpr Disk kStoreReadOnly = Disk::kStoreReadOnly;
constexpr Disk kFilesFull = Disk::kFilesFull;
constexpr Disk kFilesReadOnly = Disk::kFilesReadOnly;
// kFull belongs to the cases refused with a full disk, kReadOnly to those refused as read-only.
const std::string_view kFull = KRMsgManager::kDiskFullAlert;
const std::string_view kReadOnly = KRMsgManager::kNoWriteAccessAlert;

// The kind must match the strings tested in send() and resend(), where an unknown one falls
// through to the last branch: a voice in the first, a whispered sound in the second. Whispers of
// each sort travel as structured items, like a card. The names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SendRefusedTest,
    ::testing::Values(Case{"card_store_full", kStoreFull, "card", kFull, kTypeStructured},
                      Case{"picture_store_full", kStoreFull, "picture", kFull, kTypeFile},
                      Case{"picture_files_full", kFilesFull, "picture", kFull, kTypeFile},
                      Case{"picture_files_read_only", kFilesReadOnly, "picture", kReadOnly, kTypeFile},
                      Case{"voice_store_full", kStoreFull, "voice", kFull, kTypeVoice},
                      Case{"voice_store_read_only", kStoreReadOnly, "voice", kReadOnly, kTypeVoice},
                      Case{"voice_recording_full", kFilesFull, "voice", kFull, kTypeVoice},
                      Case{"whisper_store_full", kStoreFull, "whisper", kFull, kTypeStructured},
                      Case{"whisper_files_full", kFilesFull, "whisper", kFull, kTypeStructured},
                      Case{"whisper_gif_files_full", kFilesFull, "whisper_gif", kFull, kTypeStructured},
                      Case{"whisper_gif_store_read_only", kStoreReadOnly, "whisper_gif", kReadOnly, kTypeStructured},
                      Case{"whisper_sound_files_read_only", kFilesReadOnly, "whisper_sound", kReadOnly,
                           kTypeStructured},
                      Case{"whisper_sound_store_full", kStoreFull, "whisper_sound", kFull, kTypeStructured}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace kr_msg_manager_send_refused_e2e_test
}  // namespace parlix
