// Voice messages and whispers from A to B over the local service: A records
// and sends through the message manager, signs out, and B signs in on the
// same client and takes the items from its folder.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Image.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "data/test/MsgManagerServiceTest.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace kr_msg_manager_voice_send_e2e_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

constexpr const char* kAccountA = "13900000021";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30021";
constexpr const char* kAccountB = "13900000022";
constexpr const char* kPasswordB = "pass-b";
constexpr const char* kUidB = "30022";

constexpr std::string_view kAmrHeader = "#!AMR\n";
// Bytes of an AMR-NB storage frame (its table-of-contents byte included) by mode.
constexpr int kFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};

// `frames` 20 ms frames of a 440 Hz tone, encoded at 12.2 kbit/s.
std::vector<base::Data> encodeTone(int frames) {
  // The 0 turns discontinuous transmission off, so that each frame is encoded as speech at its
  // full size, 32 bytes in this mode. With it on, quiet stretches could give shorter frames.
  void* encoder = Encoder_Interface_init(0);
  std::vector<base::Data> out;
  short pcm[160];
  unsigned char frame[64];
  for (int f = 0; f < frames; ++f) {
    // The sample index runs on across frames (f * 160 + i), which keeps the tone's phase unbroken
    // where one frame meets the next. The peak of 8000 stays well inside the range of a short.
    for (int i = 0; i < 160; ++i) pcm[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * (f * 160 + i) / 8000.0));
    int n = Encoder_Interface_Encode(encoder, MR122, pcm, frame, 0);
    out.emplace_back(frame, frame + n);
  }
  Encoder_Interface_exit(encoder);
  return out;
}

// Frames decoded from an AMR file; -1 when it is not one.
int decodedFrames(const base::Data& file) {
  if (file.size() < kAmrHeader.size() ||
      std::string_view(reinterpret_cast<const char*>(file.data()), kAmrHeader.size()) != kAmrHeader)
    return -1;
  void* decoder = Decoder_Interface_init();
  short pcm[160];
  int frames = 0;
  size_t at = kAmrHeader.size();
  while (at < file.size()) {
    // The mode sits in bits 3 to 6 of the frame's first byte. A 12.2 kbit/s frame starts with
    // 0x3C: 0x3C >> 3 is 7, and entry 7 gives 32 bytes, so the next frame begins 32 bytes on.
    int size = kFrameBytes[(file[at] >> 3) & 0x0F];
    // A mode with no length would leave the loop standing still, and a frame cut off by the end of
    // the file would make the decoder read beyond it. Either one makes the whole file invalid, and
    // a break rather than a return lets the decoder be released below.
    if (size == 0 || at + static_cast<size_t>(size) > file.size()) {
      frames = -1;
      break;
    }
    Decoder_Interface_Decode(decoder, file.data() + at, pcm, 0);
    at += static_cast<size_t>(size);
    ++frames;
  }
  Decoder_Interface_exit(decoder);
  return frames;
}

// One object plays both parts of a chat screen: on A's side it gives the voice its id and observer
// key, on B's side it collects what the downloads report. The callbacks just append, so order and
// repeats stay visible to the checks.
class Screen : public test::VoiceSendingScreen, public KRFileTransferDelegate {
 public:
  void onFileReceive(uint64_t msgId, int64_t size) override { progress.push_back({msgId, size}); }
  void onFileReceivedComplete(const MsgPtr& msg) override { completed.push_back(msg->msgId); }

  std::vector<std::pair<uint64_t, int64_t>> progress;
  std::vector<uint64_t> completed;
};

class VoiceAndWhisperEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("voice", {{kAccountA, kPasswordA, kUidA, "A"}, {kAccountB, kPasswordB, kUidB, "B"}});
  }

  // Returns with the account's database open, which the tests read soon after. A failing ASSERT
  // leaves just this helper, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  void signInAs(const char* account, const char* password, const char* uid) {
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr && !manager_->isLogout(); }));
    engine_->setGlobalDefaultConfig(Json{{"client_features", {{"audio", {{"record", 1.0}, {"type", "amr"}}}}}});
  }
  void switchToB() {
    engine_->logout();
    env_.runUntilIdle();
    signInAs(kAccountB, kPasswordB, kUidB);
  }
  // True as soon as the message is sent or failed, false if the wait runs out. A failure ends the
  // wait too, so callers check kStatusFailed on their own.
  bool settled(const MsgPtr& msg) {
    return waitFor([&] { return (msg->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0; });
  }
  // B's messages from A of `type`, waiting until `count` are stored.
  std::vector<MsgPtr> receivedAtB(int32_t type, size_t count) {
    // Each poll rebuilds the list, so a message seen in two polls is not counted twice. More than
    // `count` may come back, or fewer when the steps run out, which is why the callers assert the
    // exact size.
    std::vector<MsgPtr> found;
    auto done = [&] {
      found.clear();
      for (const auto& m : manager_->getLocalLatestMessagesForUserId(kUidA, 50))
        if (m->msgType == type && !m->isSender) found.push_back(m);
      return found.size() >= count;
    };
    // The receive pool and the voice completion run on timers: mock time
    // moves in small steps while the network is waited for.
    for (int step = 0; step < 100 && !done(); ++step) {
      env_.runUntil(done, 0.1);
      env_.advance(0.25);
    }
    return found;
  }

};

TEST_F(VoiceAndWhisperEndToEndTest, RecordedVoiceIsOneAmrFileAtB) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, kPasswordA, kUidA));
  auto screen = std::make_shared<Screen>();
  // The id is taken and the screen registered before the first chunk, since the manager asks its
  // observer for the voice's id when it makes the message. The database lookups below rely on that
  // id.
  screen->voiceId = manager_->getMsgId();
  manager_->registerAudioSendDlg(screen);
  auto conversation = manager_->getAndCreateConversationByUserId(kUidB);

  // Nine chunks of five frames; two chunks a packet. The recorder's first
  // chunk starts with the file header.
  auto frames = encodeTone(45);
  const std::string span = engine_->ruZoduInstance()->getVoiceSpanId(kUidB);
  for (int seq = 1; seq <= 9; ++seq) {
    base::Data chunk;
    if (seq == 1) chunk.assign(kAmrHeader.begin(), kAmrHeader.end());
    for (int f = 0; f < 5; ++f) {
      const auto& frame = frames[static_cast<size_t>((seq - 1) * 5 + f)];
      chunk.insert(chunk.end(), frame.begin(), frame.end());
    }
    manager_->sendAudioData(span, seq, chunk, conversation, false, screen->audioObserverKey());
    env_.runUntilIdle();
  }
  manager_->sendAudioData(span, KRMsgManager::kVoiceFinalSeq, std::nullopt, conversation, false,
                          screen->audioObserverKey());
  MsgPtr sent = manager_->msgDataBase()->getMessage(screen->voiceId);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(waitFor([&] {
    sent = manager_->msgDataBase()->getMessage(screen->voiceId);
    return sent && (sent->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
  }));
  EXPECT_EQ(sent->msgStatus & KRMsgManager::kStatusFailed, 0);
  // seqcount counts chunks, not packets: nine, though they travelled in five packets before the
  // closing one.
  EXPECT_EQ(Json::parse(*sent->msgBody()), (Json{{"seqcount", 9}, {"spanID", span}}));

  ASSERT_NO_FATAL_FAILURE(switchToB());
  auto voices = receivedAtB(KRMsgType::kVoice, 1);
  ASSERT_EQ(voices.size(), 1u) << "one voice message";
  // B files the voice under its own message id rather than under A's span id.
  auto file = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voices[0]->msgId)));
  ASSERT_TRUE(file);
  // A lost or repeated packet would change this count, or cut a frame short and give -1.
  EXPECT_EQ(decodedFrames(*file), 45);
}

TEST_F(VoiceAndWhisperEndToEndTest, WhispersReachBDownloadAndAreMarkedViewed) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, kPasswordA, kUidA));
  auto conversation = manager_->getAndCreateConversationByUserId(kUidB);
  // Stated one byte larger than the file: every byte report is below it.
  auto image = ui::Image::withColor(ui::Color::rgba(0.2, 0.6, 0.9), {480, 480});
  base::Data jpeg = image->jpegData(KRMsgManager::kWhisperJpegQuality);
  Json pictureDesc = {{"image_size", static_cast<int64_t>(jpeg.size()) + 1}, {"time_left", 5}, {"shield_members", ""}};
  auto picture = manager_->sendWhisperMsgWithImage(image, pictureDesc, conversation);
  ASSERT_TRUE(picture);
  auto frames = encodeTone(25);
  base::Data amr(kAmrHeader.begin(), kAmrHeader.end());
  for (const auto& f : frames) amr.insert(amr.end(), f.begin(), f.end());
  auto voice = manager_->sendWhisperMsgWithAudio(
      amr, Json{{"voice_size", amr.size()}, {"voice_time_lenght", 1}, {"shield_members", ""}, {"voice_type", "amr"}},
      conversation);
  ASSERT_TRUE(voice);
  ASSERT_TRUE(settled(picture));
  ASSERT_TRUE(settled(voice));
  EXPECT_EQ(picture->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_EQ(voice->msgStatus & KRMsgManager::kStatusFailed, 0);
  const std::string pictureBody = *picture->msgBody();

  ASSERT_NO_FATAL_FAILURE(switchToB());
  auto screen = std::make_shared<Screen>();
  manager_->addFileDelegate(screen);
  auto whispers = receivedAtB(KRMsgType::kCustomBody, 2);
  ASSERT_EQ(whispers.size(), 2u);
  MsgPtr gotPicture, gotVoice;
  // Arrival order is not relied on: each item is sorted by its whisper type. Two of one kind would
  // leave the other pointer null, which the next line catches.
  for (const auto& w : whispers) (w->typeOfWhisperMsg() == "whisper" ? gotPicture : gotVoice) = w;
  ASSERT_TRUE(gotPicture && gotVoice);
  EXPECT_EQ(*gotPicture->msgBody(), pictureBody);
  EXPECT_FALSE(gotPicture->extContentDic().contains("imagePath"));

  for (const auto& w : {gotPicture, gotVoice}) manager_->downLoadFileWithMsg(w, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->completed.size() == 2; }));
  EXPECT_EQ(base::file::readData(manager_->downloadFilePathFor(*gotPicture->urlOfWhisperMsg())), jpeg);
  EXPECT_EQ(base::file::readData(KRChatFiles::downloadAudioFilePathFor(*gotVoice->urlOfAudioWhisperMsg(), false)), amr);
  EXPECT_TRUE(KRMsgManager::isWhisperMsgDownload(*gotPicture->urlOfWhisperMsg()));
  EXPECT_TRUE(KRMsgManager::isAudioWhisperMsgDownload(*gotVoice->urlOfAudioWhisperMsg()));
  ASSERT_FALSE(screen->progress.empty()) << "byte progress of the picture";
  for (const auto& [id, size] : screen->progress) {
    EXPECT_EQ(id, gotPicture->msgId) << "voice downloads report no progress";
    EXPECT_LE(size, static_cast<int64_t>(jpeg.size()));
  }

  // Media the service does not have is answered 404: the download fails and
  // nobody hears of a completion.
  auto missing = std::make_shared<KRMsgItemInfo>(*gotPicture);
  // The copy gets an id of its own, so that its download tag differs from the picture's and the
  // received item stays as it was.
  missing->msgId = gotPicture->msgId + 1;
  // The body is JSON within JSON: the outer object keeps "body" as a string. It has to be parsed
  // twice to reach the URL and dumped twice to put it back.
  Json inner = Json::parse(Json::parse(*missing->msgBody()).at("body").get<std::string>());
  inner["data"]["whisper"]["image_url"] = "no-such-media";
  missing->setMsgBody(Json{{"id", 50003}, {"body", inner.dump()}}.dump());
  manager_->downLoadFileWithMsg(missing, nullptr);
  const auto missingTag = static_cast<int32_t>(KRMsgManager::tagForMsgId(missing->msgId));
  // The tag leaves the running downloads when the attempt ends. That is the sign to wait for here,
  // as no completion callback is expected.
  ASSERT_TRUE(waitFor([&] { return !manager_->getDownLoadingFileMsgByTag(missingTag); }));
  EXPECT_EQ(screen->completed.size(), 2u);
  EXPECT_FALSE(KRMsgManager::isWhisperMsgDownload(*missing->urlOfWhisperMsg()));

  for (const auto& w : {gotPicture, gotVoice}) manager_->updateWhisperMsg(w, manager_->getConversationByUserId(kUidA));
  // Read back from the database, so that the viewed mark is shown to be stored and not merely set
  // on the object in hand.
  for (const auto& w : {gotPicture, gotVoice}) {
    auto stored = manager_->msgDataBase()->getMessage(w->msgId);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isWhisperMessageClicked());
  }
}

}  // namespace
}  // namespace parlix
