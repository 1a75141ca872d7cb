#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Common/PathHelper.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace kr_msg_manager_whisper_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

class UpdateListener : public KRMessageListener {
 public:
  void msgsUpdated(const std::vector<MsgPtr>& msgs, const KRMsgManager::ConversationPtr&) override {
    for (const auto& m : msgs) updated.push_back({m->msgId, m->msgStatus});
  }
  std::vector<std::pair<uint64_t, int32_t>> updated;
};

class RecordingFileDelegate : public KRFileTransferDelegate {
 public:
  void onFileReceive(uint64_t msgId, int64_t size) override { received.push_back({msgId, size}); }
  void onFileReceivedComplete(const MsgPtr& msg) override { completed.push_back(msg->msgId); }
  std::vector<std::pair<uint64_t, int64_t>> received;
  std::vector<uint64_t> completed;
};

Json innerBody(const MsgPtr& msg) { return Json::parse(Json::parse(*msg->msgBody()).at("body").get<std::string>()); }

std::string paramOf(const std::string& params, const std::string& key) {
  for (size_t at = 0; at < params.size();) {
    size_t end = params.find('&', at);
    std::string pair = params.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (pair.starts_with(key + "=")) return pair.substr(key.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

const Json kPictureDesc = {{"image_size", 2048}, {"time_left", 5}, {"shield_members", ""}, {"extra", "dropped"}};

class KRMsgManagerWhisperTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    listener_ = std::make_shared<UpdateListener>();
    manager_->addMessageListener(listener_);
    conversation_ = manager_->getAndCreateConversationByUserId("20002");
  }

  const KorvaleEngine::ShortRequest* uploadOf(const MsgPtr& msg) {
    for (const auto& r : sent_)
      if (r.url.find("/message/passphrase/upload_pic") != std::string::npos &&
          r.tag == static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)))
        return &r;
    return nullptr;
  }
  void reply(const MsgPtr& msg, const std::optional<Json>& reply, const std::optional<base::Error>& error = {}) {
    auto tag = static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId));
    auto block = engine_->getonAppServiceBlockByTag(tag);
    ASSERT_TRUE(block) << "the upload's completion is registered";
    engine_->removeOnAppServiceBlockForTag(tag);
    block(tag, reply, error);
    env_.runUntilIdle();
  }

  std::shared_ptr<UpdateListener> listener_;
  KRMsgManager::ConversationPtr conversation_;
};

TEST_F(KRMsgManagerWhisperTest, PictureWhisperWaitsThenSendsWithTheMediaId) {
  auto image = ui::Image::withColor(ui::Color::rgba(1, 0, 0), {40, 30});
  auto msg = manager_->sendWhisperMsgWithImage(image, kPictureDesc, conversation_, 81001);
  env_.runUntilIdle();
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->msgType, KRMsgType::kCustomBody);
  EXPECT_EQ(Json::parse(*msg->msgBody()).at("id"), 50003);
  EXPECT_EQ(
      innerBody(msg),
      (Json{{"type", "whisper"},
            {"data",
             {{"desc", "图片密语"},
              {"whisper", {{"image_url", ""}, {"image_size", 2048}, {"time_left", 5}, {"shield_members", ""}}}}}}));
  // Under way: the picture waits in the whisper folder, named by the id.
  const std::string waiting = KRChatFiles::downloadFilePathFor("81001");
  auto jpeg = base::file::readData(waiting);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8) << "JPEG";
  const Json& ext = msg->extContentDic();
  EXPECT_EQ(ext.at("imagePath"), waiting);
  EXPECT_EQ(ext.at("originalDic"), kPictureDesc);
  EXPECT_TRUE(ext.contains("message_iden"));
  EXPECT_FALSE(ext.contains("uinfo"));
  EXPECT_TRUE(manager_->msgDataBase()->getMessage(81001)) << "stored and shown before the upload";
  EXPECT_EQ(manager_->getSendingMsgByTag(81001), msg);

  auto upload = uploadOf(msg);
  ASSERT_TRUE(upload);
  EXPECT_EQ(paramOf(upload->params, "type"), "pic");
  EXPECT_EQ(paramOf(upload->params, "target_id"), "20002");
  EXPECT_EQ(paramOf(upload->params, "target_type"), "s");
  EXPECT_EQ(upload->data, jpeg);

  ASSERT_NO_FATAL_FAILURE(reply(msg, Json{{"apistatus", 1}, {"result", {{"pid", "p-77"}}}}));
  EXPECT_EQ(innerBody(msg).at("data").at("whisper").at("image_url"), "p-77");
  EXPECT_EQ(msg->extContentDic(), (Json{{"message_iden", ext.at("message_iden")}}));
  EXPECT_FALSE(base::file::exists(waiting));
  auto stored = manager_->msgDataBase()->getMessage(81001);
  EXPECT_EQ(stored->msgBody(), msg->msgBody());
  // Sent on as a text-type message: its result is awaited; a refused send of
  // a whisper is never queued for a resend.
  EXPECT_TRUE(engine_->getonAppServiceBlockByTag(static_cast<int32_t>(KRMsgManager::tagForMsgId(81001))));
  EXPECT_EQ(manager_->getSendingMsgByTag(81001), msg);
  EXPECT_EQ(manager_->reSendEntryFor(81001), nullptr);
}

TEST_F(KRMsgManagerWhisperTest, GroupWhisperUploadsToTheGroup) {
  auto group = manager_->getAndCreateConversationByUserId("Gg5");
  auto msg = manager_->sendWhisperMsgWithEmojiData(base::Data{'G', 'I', 'F'}, Json{{"image_size", 3}}, group, 81002);
  ASSERT_TRUE(msg);
  EXPECT_TRUE(msg->isGroupMsg);
  auto upload = uploadOf(msg);
  ASSERT_TRUE(upload);
  EXPECT_EQ(paramOf(upload->params, "target_id"), "g5");
  EXPECT_EQ(paramOf(upload->params, "target_type"), "g");
}

TEST_F(KRMsgManagerWhisperTest, EmojiWhisperKeepsEveryDescriptionKey) {
  Json desc = {{"image_size", 10}, {"time_left", 3}, {"shield_members", "1,2"}, {"gif_frames", 12}};
  auto msg =
      manager_->sendWhisperMsgWithEmojiData(base::Data{'G', 'I', 'F', '8', '9', 'a'}, desc, conversation_, 81003);
  ASSERT_TRUE(msg);
  Json expected = desc;
  expected["image_url"] = "";
  EXPECT_EQ(innerBody(msg),
            (Json{{"type", "whisper_emoji"}, {"data", {{"desc", "表情密语"}, {"whisper_emoji", expected}}}}));
  EXPECT_EQ(base::file::readData(KRChatFiles::downloadFilePathFor("81003")),
            (base::Data{'G', 'I', 'F', '8', '9', 'a'}));
  ASSERT_NO_FATAL_FAILURE(reply(msg, Json{{"apistatus", 1}, {"result", {{"pid", 4455}}}}));
  expected["image_url"] = "4455";
  EXPECT_EQ(innerBody(msg).at("data").at("whisper_emoji"), expected);
  EXPECT_EQ(innerBody(msg).at("type"), "whisper_emoji") << "the kind survives the upload";

  // Another kind on the common road does nothing.
  size_t before = sent_.size();
  EXPECT_FALSE(manager_->sendWhisperMsgWithData(base::Data{1}, "whisper_voice", desc, conversation_, 81004));
  EXPECT_EQ(sent_.size(), before);
  EXPECT_FALSE(manager_->msgDataBase()->getMessage(81004));
}

TEST_F(KRMsgManagerWhisperTest, VoiceWhisperUploadsAudioAndReducesItsExtension) {
  Json desc = {{"voice_size", 600}, {"voice_time_lenght", 4}, {"shield_members", ""}, {"voice_type", "amr"}};
  base::Data amr = {'#', '!', 'A', 'M', 'R', '\n', 0x3c};
  auto msg = manager_->sendWhisperMsgWithAudio(amr, desc, conversation_, 81005);
  ASSERT_TRUE(msg);
  Json expected = desc;
  expected["voice_id"] = "";
  EXPECT_EQ(innerBody(msg),
            (Json{{"type", "whisper_voice"}, {"data", {{"desc", "语音密语"}, {"whisper_voice", expected}}}}));
  const std::string waiting = KRChatFiles::downloadAudioFilePathFor("81005", false);
  EXPECT_EQ(base::file::readData(waiting), amr);
  EXPECT_EQ(msg->extContentDic().at("audioPath"), waiting);
  auto upload = uploadOf(msg);
  ASSERT_TRUE(upload);
  EXPECT_EQ(paramOf(upload->params, "type"), "audio");

  ASSERT_NO_FATAL_FAILURE(reply(msg, Json{{"apistatus", 1}, {"result", {{"pid", "v-1"}}}}));
  expected["voice_id"] = "v-1";
  EXPECT_EQ(innerBody(msg).at("data").at("whisper_voice"), expected);
  EXPECT_FALSE(base::file::exists(waiting));
  EXPECT_FALSE(msg->extContentDic().contains("audioPath"));
  EXPECT_FALSE(msg->extContentDic().contains("originalDic"));
  EXPECT_FALSE(msg->extContentDic().contains("uinfo"));
}

TEST_F(KRMsgManagerWhisperTest, FailedUploadsFailTheWhisperAndKeepItsMedia) {
  struct Case {
    const char* name;
    std::optional<Json> reply;
    bool error;
  } cases[] = {
      {"an error", std::nullopt, true},
      {"an error reply", Json{{"apistatus", 0}, {"result", {{"error_code", "20403"}, {"pid", "x"}}}}, false},
      {"a null media id", Json{{"apistatus", 1}, {"result", {{"pid", nullptr}}}}, false},
      {"no media id", Json{{"apistatus", 1}, {"result", Json::object()}}, false},
      {"no result", Json{{"apistatus", 1}}, false},
  };
  uint64_t id = 82000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listener_->updated.clear();
    auto msg = manager_->sendWhisperMsgWithEmojiData(base::Data{1, 2}, Json::object(), conversation_, ++id);
    env_.runUntilIdle();
    std::optional<base::Error> error;
    if (c.error) error = base::Error::make("NSURLErrorDomain", -1001, "time-out");
    ASSERT_NO_FATAL_FAILURE(reply(msg, c.reply, error));
    EXPECT_EQ(msg->msgStatus & KRMsgManager::kStatusFailed, KRMsgManager::kStatusFailed);
    EXPECT_EQ(manager_->msgDataBase()->getMessage(id)->msgStatus & KRMsgManager::kStatusFailed,
              KRMsgManager::kStatusFailed);
    ASSERT_EQ(listener_->updated.size(), 1u);
    EXPECT_EQ(listener_->updated[0].first, id);
    EXPECT_EQ(manager_->getSendingMsgByTag(id), nullptr);
    EXPECT_EQ(manager_->reSendEntryFor(id), nullptr);
    EXPECT_TRUE(base::file::exists(KRChatFiles::downloadFilePathFor(std::to_string(id)))) << "left in place";
    EXPECT_EQ(innerBody(msg).at("data").at("whisper_emoji").at("image_url"), "");
  }
}

TEST_F(KRMsgManagerWhisperTest, ReadingTimersRunOnTheMonotonicClock) {
  EXPECT_EQ(manager_->getReadingWhisperTimeByMessageID("9"), -1);
  manager_->addReadingWhisper("", 5);
  EXPECT_EQ(manager_->getReadingWhisperTimeByMessageID(""), -1);

  manager_->addReadingWhisper("9", 5);
  env_.advance(2);
  manager_->addReadingWhisper("9", 30);  // does not extend the first deadline
  EXPECT_DOUBLE_EQ(manager_->getReadingWhisperTimeByMessageID("9"), 3);
  EXPECT_FALSE(manager_->isReadingWhisperExpired("9"));
  env_.advance(3.5);
  double left = manager_->getReadingWhisperTimeByMessageID("9");
  EXPECT_LE(left, 0) << "after the deadline";
  // A run-out whisper stays run out: asking again or registering it anew
  // never starts a fresh countdown.
  EXPECT_LE(manager_->getReadingWhisperTimeByMessageID("9"), 0);
  manager_->addReadingWhisper("9", 5);
  EXPECT_LE(manager_->getReadingWhisperTimeByMessageID("9"), 0);
  EXPECT_TRUE(manager_->isReadingWhisperExpired("9"));
  EXPECT_FALSE(manager_->isReadingWhisperExpired("11")) << "never registered";

  manager_->addReadingWhisper("10", 5);
  manager_->removeReadingWhisper("10");
  EXPECT_EQ(manager_->getReadingWhisperTimeByMessageID("10"), -1);

  double deadline = KRMsgManager::whisperRemainderTime(4, false);
  env_.advance(1);
  EXPECT_DOUBLE_EQ(KRMsgManager::whisperRemainderTime(deadline, true), 3);
}

TEST_F(KRMsgManagerWhisperTest, ViewedWhisperIsMarkedAndAnnounced) {
  auto msg = manager_->sendWhisperMsgWithEmojiData(base::Data{1}, Json::object(), conversation_, 83001);
  env_.runUntilIdle();
  listener_->updated.clear();
  manager_->updateWhisperMsg(msg, conversation_);
  env_.runUntilIdle();
  ASSERT_EQ(listener_->updated.size(), 1u);
  EXPECT_EQ(listener_->updated[0].first, 83001u);
  auto stored = manager_->msgDataBase()->getMessage(83001);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->isWhisperMessageClicked()) << stored->extContent().value_or("");
}

TEST_F(KRMsgManagerWhisperTest, DownloadedMediaByKey) {
  const std::string key = "http://img.one/limitpic/p1/0";
  EXPECT_FALSE(KRMsgManager::isWhisperMsgDownload(key));
  ASSERT_TRUE(base::file::writeAtomically(KRChatFiles::downloadFilePathFor(key), std::string("jpg")));
  EXPECT_TRUE(KRMsgManager::isWhisperMsgDownload(key));
  KRMsgManager::deleteWhisperMsgImage(key);
  EXPECT_FALSE(KRMsgManager::isWhisperMsgDownload(key));

  ASSERT_TRUE(base::file::writeAtomically(KRChatFiles::downloadAudioFilePathFor(key, false), std::string("amr")));
  ASSERT_TRUE(base::file::writeAtomically(KRChatFiles::downloadAudioFilePathFor(key, true), std::string("wav")));
  EXPECT_TRUE(KRMsgManager::isAudioWhisperMsgDownload(key));
  KRMsgManager::deleteWhisperMsgAudio(key);
  EXPECT_FALSE(base::file::exists(KRChatFiles::downloadAudioFilePathFor(key, false)));
  EXPECT_FALSE(base::file::exists(KRChatFiles::downloadAudioFilePathFor(key, true)));
}

TEST_F(KRMsgManagerWhisperTest, ExpressionDrawingPicture) {
  bool isUrl = false;
  // No expressions yet: the address.
  EXPECT_EQ(manager_->getEmojiDaubImagePathFromLocal("smile.png", &isUrl),
            KRMsgItemInfo::composeEmojiDaubMsgUrl("smile.png"));
  EXPECT_TRUE(isUrl);

  const std::string local = KRChatFiles::getUserRootDir() + "/smile.png";
  ASSERT_TRUE(base::file::writeAtomically(local, std::string("png")));
  manager_->emojiPathWithEmojiUrl = [&](const std::string& key) -> KRMsgManager::Text {
    return key == "smile.png" ? std::optional(local) : std::nullopt;
  };
  isUrl = true;
  EXPECT_EQ(manager_->getEmojiDaubImagePathFromLocal("smile.png", &isUrl), local);
  EXPECT_TRUE(isUrl) << "never set back to NO";
  isUrl = false;
  EXPECT_EQ(manager_->getEmojiDaubImagePathFromLocal("frown.png", &isUrl),
            KRMsgItemInfo::composeEmojiDaubMsgUrl("frown.png"));
  EXPECT_TRUE(isUrl);
}

// A received sticker name falls back to the bundle's expressions only inside
// that folder; a name that climbs out of it goes to the network instead.
TEST_F(KRMsgManagerWhisperTest, ExpressionDrawingNameStaysInTheBundleFolder) {
  const std::string bundle = KRChatFiles::getUserRootDir() + "/bundle";
  ASSERT_TRUE(base::file::createDirectories(bundle + "/expression/1"));
  ASSERT_TRUE(base::file::writeAtomically(bundle + "/expression/1/03.gif", std::string("gif")));
  ASSERT_TRUE(base::file::writeAtomically(bundle + "/secret.gif", std::string("not an expression")));
  base::Sandbox::setBundlePath(bundle);
  struct Case {
    std::string key;
    bool local;
  } cases[] = {
      {"1/03.gif", true},
      {"/1/03.gif", true},
      {"../secret.gif", false},
      {"1/../../secret.gif", false},
      {"/emoji/system/../../../secret.gif", false},
      {"1", false},  // a folder is no picture
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    bool isUrl = false;
    const std::string path = manager_->getEmojiDaubImagePathFromLocal(c.key, &isUrl);
    EXPECT_EQ(isUrl, !c.local);
    EXPECT_EQ(path, c.local ? bundle + "/expression/1/03.gif" : KRMsgItemInfo::composeEmojiDaubMsgUrl(c.key));
  }
  base::Sandbox::setBundlePath("");
}

// The media names must not change between runs or machines: a key names the
// file it named before. "a" and "foobar" are published FNV-1a vectors.
TEST_F(KRMsgManagerWhisperTest, MediaNamesComeFromAFixedHashOfTheKey) {
  struct Case {
    std::string key;
    int32_t hash;
  } cases[] = {
      {"", -2128831035},  // 0x811c9dc5
      {"a", -468965076},  // 0xe40c292c
      {"foobar", -1080231576},
      {"81001", -1164806343},
      {"http://127.0.0.1:9/limitpic/p1/0", -917497268},
      {"../../../etc/passwd", 1013957085},
  };
  const std::string images = KRChatFiles::getUserWhisperDir();
  const std::string audios = KRChatFiles::getUserAudioWhisperDir();
  ASSERT_FALSE(images.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string h = std::to_string(c.hash);
    EXPECT_EQ(KRChatFiles::whisperKeyHash(c.key), c.hash);
    EXPECT_EQ(KRChatFiles::getWhisperImageKeyByUrl(c.key), "image_" + h);
    EXPECT_EQ(KRChatFiles::getWhisperAudioKeyByUrl(c.key), "audio_" + h + ".amr");
    EXPECT_EQ(KRChatFiles::getWAVWhisperAudioKeyByUrl(c.key), "audio_" + h + ".wav");
    // Whatever the address holds, the file lies directly in its folder.
    EXPECT_EQ(KRChatFiles::downloadFilePathFor(c.key), images + "/whipserImagesimage_" + h);
    EXPECT_EQ(manager_->downloadFilePathFor(c.key), images + "/whipserImagesimage_" + h);
    EXPECT_EQ(KRChatFiles::downloadAudioFilePathFor(c.key, false), audios + "/audio_" + h + ".amr");
    EXPECT_EQ(KRChatFiles::downloadAudioFilePathFor(c.key, true), audios + "/audio_" + h + ".wav");
  }
}

MsgPtr receivedWhisper(uint64_t id, const std::string& kind, const Json& content) {
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgId = id;
  msg->msgType = KRMsgType::kCustomBody;
  Json inner = {{"type", kind}, {"data", {{"desc", "d"}, {kind, content}}}};
  msg->setMsgBody(Json{{"id", 50003}, {"body", inner.dump()}}.dump());
  return msg;
}

TEST_F(KRMsgManagerWhisperTest, DownloadProgressAndCompletionReachEachDelegateOnce) {
  auto first = std::make_shared<RecordingFileDelegate>();
  auto second = std::make_shared<RecordingFileDelegate>();
  for (const auto& d : {first, second, first, second}) manager_->addFileDelegate(d);

  auto picture =
      receivedWhisper(84001, "whisper", {{"image_url", "http://127.0.0.1:9/limitpic/pic1/0"}, {"image_size", 100}});
  auto voice = receivedWhisper(84002, "whisper_voice", {{"voice_id", "http://127.0.0.1:9/limitpic/v1/0"}});
  auto none = receivedWhisper(84003, "whisper", Json::object());
  for (const auto& m : {picture, voice, none, picture}) manager_->downLoadFileWithMsg(m, conversation_);
  auto pictureTag = static_cast<int32_t>(KRMsgManager::tagForMsgId(84001));
  auto voiceTag = static_cast<int32_t>(KRMsgManager::tagForMsgId(84002));
  EXPECT_EQ(manager_->getDownLoadingFileMsgByTag(pictureTag), picture);
  EXPECT_EQ(manager_->getDownLoadingFileMsgByTag(voiceTag), voice);
  EXPECT_FALSE(manager_->getDownLoadingFileMsgByTag(static_cast<int32_t>(KRMsgManager::tagForMsgId(84003))))
      << "no address, no download";

  for (int64_t bytes : {40, 40, 40}) manager_->request(pictureTag, bytes);
  manager_->request(voiceTag, 500);
  using Progress = std::vector<std::pair<uint64_t, int64_t>>;
  for (const auto& d : {first, second}) EXPECT_EQ(d->received, (Progress{{84001, 40}, {84001, 80}}));

  manager_->requestFinished(pictureTag);
  manager_->requestFailed(voiceTag);
  for (const auto& d : {first, second}) EXPECT_EQ(d->completed, std::vector<uint64_t>{84001});
  EXPECT_FALSE(manager_->getDownLoadingFileMsgByTag(pictureTag));
  EXPECT_FALSE(manager_->getDownLoadingFileMsgByTag(voiceTag));
}

}  // namespace
}  // namespace parlix
