// The through-train from end to end on the local service's own routes: A,
// the union's manager, sends a picture and a text message to both member
// groups and a voice recorded on the voice screen to the first; B (in both)
// and C (in the second only) find them in their group chats. The day's
// messages are then used up: every row refuses, the service refuses a send
// made anyway, and on the service's next day a new screen sends again. A
// picture whisper shielding C reaches both groups, and C only sees the
// refusal. A picture feed whose uploads the service answers out of order is
// in each picked group once, its pictures in order; a failed upload first
// gives "发送" back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/test/AudioFixtures.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "media/MyAVCameraViewController.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/test/RecordingAudioSink.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "service/FeedStore.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "unions/car/UnionCarBatchSend.h"
#include "unions/car/UnionCarViewController.h"
#include "unions/car/UnionNewChatMsgViewController.h"
#include "unions/car/UnionVoiceViewController.h"
#include "unions/car/UnionWisperViewController.h"
#include "unions/car/test/UnionCarScreensTest.h"
#include "unions/feed/UnionAnnouncementViewController.h"
#include "unions/feed/UnionNewDynamicViewController.h"

namespace parlix {
namespace union_car_journey_e2e_test {

using nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using MessageScreen = UnionNewChatMsgViewController;
using Composer = UnionAnnouncementViewController;

// In 羽毛球群 only (老白, the groups' owner, is in both).
constexpr const char* kOther = "13800000394";
constexpr const char* kOtherUid = "20394";
constexpr const char* kUploadPath = "/groups/statuses/upload/pic";

class UnionCarJourney : public test::UnionCarScreensTest {
 protected:
  UnionCarJourney() { storedSends_ = false; }
  std::vector<Account> morePeople() const override { return {{kOther, "pass-c", kOtherUid, "小周"}}; }
  void seedMore(service::ServiceStore& store) override { ASSERT_TRUE(store.addMember(gids_[1], kOtherUid)); }

  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    av::AudioSession::purgeSharedInstance();
    AudioSessionManager::purgeSharedInstance();
    // The service's day is the test's to turn.
    serviceNow_ = service::ServiceStore::now();
    adjustService_ = [this](service::ServiceHostOptions& options) {
      options.unionCar.clock = [this] { return serviceNow_.load(); };
    };
    UnionCarScreensTest::SetUp();
    sink_ = std::make_shared<test::RecordingAudioSink>();
    av::AudioPlayer::setSinkForTesting(sink_);
  }
  void TearDown() override {
    {
      std::lock_guard lock(uploadsMutex_);
      holdFirstUpload_ = false;
    }
    uploadsMoved_.notify_all();
    UnionCarScreensTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    av::AudioPlayer::setSinkForTesting(nullptr);
    AudioSessionManager::purgeSharedInstance();
    av::AudioSession::purgeSharedInstance();
  }

  // The menu, then the screen its `row` opens, its quota shown.
  template <class Screen>
  std::shared_ptr<Screen> openFromMenu(std::string_view row) {
    nav_->popToRootViewController(false);
    menu_ = push(UnionCarViewController::make());
    const size_t asked = quotaAsks();
    EXPECT_TRUE(tapOnce(row));
    driver_.settle();
    auto screen = std::dynamic_pointer_cast<Screen>(nav_->topViewController());
    EXPECT_TRUE(screen) << row;
    if (screen) quotaAsked(asked + 1);
    return screen;
  }
  std::string noticeOf(const std::shared_ptr<MessageScreen>& screen) {
    waitTicking([&] { return !screen->noticeLabel->text().empty(); });
    return screen->noticeLabel->text();
  }
  static std::string messageNotice(int canSend, int unSend) {
    return "此聊天消息将发布到联盟群组的群聊\n每天可以发布" + std::to_string(canSend) + "条消息，今天还可以发布" +
           std::to_string(unSend) + "条。";
  }
  // A picture of one colour and a stripe, so that its encoding shows.
  static ui::ImagePtr picture(uint32_t colour) {
    auto base = ui::Image::withColor(ui::Color::hex(colour), {400, 300});
    auto stripe = ui::Image::withColor(ui::Color::hex(0xffffff), {40, 300});
    return ui::Image::grid({base, stripe}, {400, 300}, 2);
  }
  // Writes `text` in the composer and sends it to both groups.
  void sendText(const std::string& text) {
    ASSERT_TRUE(tapOnce(MessageScreen::kTextRow));
    driver_.settle();
    auto composer = std::dynamic_pointer_cast<Composer>(nav_->topViewController());
    ASSERT_TRUE(composer) << "the text row opens the composer";
    composer->growingTextView->becomeFirstResponder();
    ASSERT_TRUE(driver_.typeText(text));
    ASSERT_TRUE(tapOnce(composer->titleNavBarRightBtn));
    ASSERT_NO_FATAL_FAILURE(pickGroups({"篮球群", "羽毛球群"}));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(Composer::kMessageSent); }));
    env_.advance(1.6);
    driver_.settle();
    EXPECT_NE(nav_->topViewController(), composer) << "the composer closed after the tip";
  }

  // What A sent that has reached the signed-in member's chat of `gid`.
  std::vector<MsgPtr> fromManager(const std::string& gid, size_t count) {
    std::vector<MsgPtr> got;
    waitTicking([&] {
      got.clear();
      for (const auto& m : manager_->getLocalLatestMessagesForUserId("G" + gid, 50))
        if (!m->isSender && m->senderUserId == kManagerUid) got.push_back(m);
      return got.size() >= count;
    });
    return got;
  }
  static std::multiset<int32_t> typesOf(const std::vector<MsgPtr>& msgs) {
    std::multiset<int32_t> types;
    for (const auto& m : msgs) types.insert(m->msgType);
    return types;
  }
  static std::vector<std::string> textsOf(const std::vector<MsgPtr>& msgs) {
    std::vector<std::string> texts;
    for (const auto& m : msgs)
      if (m->msgType == KRMsgType::kText)
        texts.push_back(m->msgDic().is_object() ? base::json::stringForKey(m->msgDic(), "text") : m->msgBody().value_or(""));
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  std::atomic<int64_t> serviceNow_{0};
  std::shared_ptr<test::RecordingAudioSink> sink_;
  std::shared_ptr<UnionCarViewController> menu_;
  // Feed uploads: the first waits until the others are answered.
  std::mutex uploadsMutex_;
  std::condition_variable uploadsMoved_;
  bool holdFirstUpload_ = false;
  bool failNextUpload_ = true;
  int uploadsAnswered_ = 0;
  std::vector<std::string> answeredIds_;
  static constexpr uint32_t kColours[] = {0xdd2222, 0x22aa22, 0x2244dd};
  // The upload of the first picture (the red one).
  static bool isFirstPicture(const service::ApiRequest& request) {
    const auto* file = request.part("pic");
    auto image = file ? ui::Image::fromData(base::Data(file->content.begin(), file->content.end())) : nullptr;
    if (!image) return false;
    const ui::Color c = image->pixelAt(int(image->pixelWidth() / 4), int(image->pixelHeight() / 2));
    return c.red > 0.6 && c.green < 0.4;
  }
};

TEST_F(UnionCarJourney, MessagesReachBothGroupsUntilTheDaysAreUsedUpAndSendAgainTheNextDay) {
  // A picture from the album to both groups.
  auto screen = openFromMenu<MessageScreen>(UnionCarViewController::kMessageRow);
  ASSERT_TRUE(screen);
  EXPECT_EQ(noticeOf(screen), messageNotice(3, 3));
  ASSERT_NO_FATAL_FAILURE(choosePicture(picture(0x3366cc), MessageScreen::kAlbumRow));
  ASSERT_NO_FATAL_FAILURE(pickGroups({"篮球群", "羽毛球群"}));
  ASSERT_TRUE(waitTicking([&] { return hudText(screen) == MessageScreen::kSent; })) << hudText(screen);
  env_.advance(1.6);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), menu_);

  // A text to both groups.
  screen = openFromMenu<MessageScreen>(UnionCarViewController::kMessageRow);
  ASSERT_TRUE(screen);
  EXPECT_EQ(noticeOf(screen), messageNotice(3, 2));
  ASSERT_NO_FATAL_FAILURE(sendText("周六早上八点奥森南门集合"));

  // A voice of a 3-second tone to 篮球群 only.
  screen = openFromMenu<MessageScreen>(UnionCarViewController::kMessageRow);
  ASSERT_TRUE(screen);
  EXPECT_EQ(noticeOf(screen), messageNotice(3, 1));
  ASSERT_TRUE(tapOnce(MessageScreen::kVoiceRow));
  driver_.settle();
  auto voice = std::dynamic_pointer_cast<UnionVoiceViewController>(nav_->topViewController());
  ASSERT_TRUE(voice);
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, 3.7); });
  const ui::Point button = uitest::UIDriver::screenCenterOf(*voice->audioRecBtn);
  auto touch = driver_.touchDown(button);
  advanceInSteps(3.7);
  driver_.touchUp(touch, button);
  advanceInSteps(0.6);
  ASSERT_TRUE(voice->isRecordOver);
  std::string recorded;
  for (const auto& chunk : voice->audioBuffer) recorded.append(chunk.begin(), chunk.end());
  ASSERT_TRUE(tapOnce(voice->titleNavBarRightBtn));
  ASSERT_NO_FATAL_FAILURE(pickGroups({"篮球群"}));
  ASSERT_TRUE(waitTicking([&] { return hudText(voice) == UnionVoiceViewController::kSent; })) << hudText(voice);
  voice->audioRecView->releaseOverlay();
  advanceInSteps(1.6);
  EXPECT_EQ(nav_->topViewController(), menu_) << "two screens down";
  voice.reset();

  // The day's three messages are used: every row refuses.
  screen = openFromMenu<MessageScreen>(UnionCarViewController::kMessageRow);
  ASSERT_TRUE(screen);
  EXPECT_EQ(noticeOf(screen), messageNotice(3, 0));
  uitest::keepScreenshot(driver_, "union-car-journey-used-up");
  for (std::string_view row : {MessageScreen::kTextRow, MessageScreen::kCameraRow, MessageScreen::kAlbumRow,
                               MessageScreen::kVoiceRow}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(tapOnce(row));
    EXPECT_TRUE(driver_.isShowing(MessageScreen::kRefusal));
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    EXPECT_EQ(nav_->topViewController(), screen);
  }
  // A send made anyway is refused by the service, whatever the client counted.
  std::optional<KREngineReply> refused;
  UnionCarBatchItem anyway;
  anyway.text = "再发一条";
  sendUnionCarBatch(union_, {gids_[0]}, anyway, [&](const KREngineReply& reply) { refused = reply; });
  ASSERT_TRUE(waitTicking([&] { return refused.has_value(); }));
  EXPECT_FALSE(unionCarBatchSucceeded(*refused));
  EXPECT_EQ(unionCarBatchError(*refused), "本联盟今天的消息条数已用完，请明天再发");

  // The service's next day: a new screen sends again.
  serviceNow_ += 86400;
  screen = openFromMenu<MessageScreen>(UnionCarViewController::kMessageRow);
  ASSERT_TRUE(screen);
  EXPECT_EQ(noticeOf(screen), messageNotice(3, 3));
  ASSERT_NO_FATAL_FAILURE(sendText("第二天的消息"));
  screen.reset();
  menu_.reset();

  // B, in both groups: 篮球群 has all four, and the voice is the recording as AMR.
  ASSERT_NO_FATAL_FAILURE(switchAccount(kMember, "pass-b", kMemberUid));
  auto atB = fromManager(gids_[0], 4);
  ASSERT_EQ(atB.size(), 4u);
  EXPECT_EQ(typesOf(atB), (std::multiset<int32_t>{KRMsgType::kText, KRMsgType::kText, KRMsgType::kVoice,
                                                  KRMsgType::kPicture}));
  EXPECT_EQ(textsOf(atB), (std::vector<std::string>{"周六早上八点奥森南门集合", "第二天的消息"}));
  auto heard = std::find_if(atB.begin(), atB.end(), [](const MsgPtr& m) { return m->msgType == KRMsgType::kVoice; });
  ASSERT_NE(heard, atB.end());
  EXPECT_EQ(base::json::stringForKey(base::json::dictForKey((*heard)->extContentDic(), "audio"), "during"), "3");
  std::optional<base::Data> file;
  ASSERT_TRUE(waitTicking([&] {
    file = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string((*heard)->msgId)));
    return file.has_value();
  }));
  const std::string amr(file->begin(), file->end());
  ASSERT_TRUE(amr.starts_with("#!AMR\n"));
  EXPECT_EQ(test::amrFrameCount(amr), test::amrFrameCount(recorded)) << "every frame recorded";
  EXPECT_EQ(test::amrFrameCount(amr) / 50, 3) << "three whole seconds";

  // C, in 羽毛球群 only: the picture and both texts, no voice.
  ASSERT_NO_FATAL_FAILURE(switchAccount(kOther, "pass-c", kOtherUid));
  auto atC = fromManager(gids_[1], 3);
  EXPECT_EQ(typesOf(atC), (std::multiset<int32_t>{KRMsgType::kText, KRMsgType::kText, KRMsgType::kPicture}));
  EXPECT_TRUE(manager_->getLocalLatestMessagesForUserId("G" + gids_[0], 50).empty()) << "not in 篮球群";
}

TEST_F(UnionCarJourney, APictureWhisperShieldingCReachesBothGroupsAndCOnlySeesTheRefusal) {
  auto screen = openFromMenu<UnionWisperViewController>(UnionCarViewController::kWhisperRow);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(tapOnce(UnionWisperViewController::kPictureRow));
  driver_.settle();
  auto camera = std::dynamic_pointer_cast<MyAVCameraViewController>(nav_->presentedViewController());
  ASSERT_TRUE(camera && camera->sendWhisperToUnionCallBack);
  // The composer closes itself before it hands the whisper over.
  nav_->dismissViewController(false);
  driver_.settle();
  auto secret = picture(0xcc3366);
  camera->sendWhisperToUnionCallBack(secret, {{"image_size", 0}, {"time_left", 5}, {"shield_members", kOtherUid}},
                                     {gids_[0], gids_[1]});
  ASSERT_TRUE(waitTicking([&] { return hudText(screen) == UnionWisperViewController::kPictureSent; }))
      << hudText(screen);
  camera.reset();
  screen.reset();
  nav_->popToRootViewController(false);

  ASSERT_NO_FATAL_FAILURE(switchAccount(kMember, "pass-b", kMemberUid));
  for (const auto& gid : gids_) {
    SCOPED_TRACE(gid);
    auto got = fromManager(gid, 1);
    ASSERT_EQ(got.size(), 1u);
    // The through-train's picture whisper goes as an expression whisper.
    EXPECT_EQ(got[0]->typeOfWhisperMsg(), KRMsgItemInfo::kKindWhisperEmoji);
    EXPECT_TRUE(got[0]->urlOfWhisperMsg());
    EXPECT_FALSE(got[0]->isShieldBySender()) << "B may open it";
  }

  // C gets the whisper, but only as the refusal the chat shows for it.
  ASSERT_NO_FATAL_FAILURE(switchAccount(kOther, "pass-c", kOtherUid));
  auto atC = fromManager(gids_[1], 1);
  ASSERT_EQ(atC.size(), 1u);
  EXPECT_EQ(atC[0]->shieldMembersOfWhispterMsg(), std::vector<std::string>{kOtherUid});
  EXPECT_TRUE(atC[0]->isShieldBySender());
}

TEST_F(UnionCarJourney, APictureFeedAnsweredOutOfOrderIsOnceInEachGroupWithItsPicturesInOrder) {
  // The service's own upload route; the first picture's upload is answered
  // after the other two.
  auto& api = host_->api();
  auto upload = api.handlerFor("POST", kUploadPath);
  ASSERT_TRUE(upload);
  api.setHandler("POST", kUploadPath, [this, upload](const service::ApiRequest& request) {
    std::unique_lock lock(uploadsMutex_);
    if (failNextUpload_) {
      failNextUpload_ = false;
      return service::ApiReply{200, service::ApiServer::failure("io", "10001", "图片保存失败").dump()};
    }
    if (holdFirstUpload_ && isFirstPicture(request))
      uploadsMoved_.wait(lock, [this] { return uploadsAnswered_ >= 2 || !holdFirstUpload_; });
    lock.unlock();
    service::ApiReply reply = upload(request);
    lock.lock();
    answeredIds_.push_back(json::parse(reply.body)["result"].value("pic_id", ""));
    ++uploadsAnswered_;
    uploadsMoved_.notify_all();
    return reply;
  });

  // Three pictures from the album, through the feed screen.
  auto feeds = openFromMenu<UnionNewDynamicViewController>(UnionCarViewController::kFeedRow);
  ASSERT_TRUE(feeds);
  ASSERT_TRUE(tapOnce(UnionNewDynamicViewController::kAlbumRow));
  driver_.settle();
  auto album = std::dynamic_pointer_cast<HNAssetPickerController>(window_->rootViewController()->presentedViewController());
  ASSERT_TRUE(album);
  std::vector<HNPickedPhoto> picked;
  for (uint32_t c : kColours) picked.push_back(HNPickedPhoto{{}, picture(c)});
  album->onFinish(picked, false);
  driver_.settle();
  auto composer = std::dynamic_pointer_cast<Composer>(nav_->topViewController());
  ASSERT_TRUE(composer);
  ASSERT_EQ(composer->images.size(), 3u);
  composer->growingTextView->becomeFirstResponder();
  ASSERT_TRUE(driver_.typeText("周末溯溪的照片"));

  // A failed upload ends the send and gives "发送" back.
  ASSERT_TRUE(tapOnce(composer->titleNavBarRightBtn));
  ASSERT_NO_FATAL_FAILURE(pickGroups({"篮球群", "羽毛球群"}));
  ASSERT_TRUE(waitTicking([&] { return composer->titleNavBarRightBtn->isEnabled() && !composer->isSend; }));
  driver_.settle();
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The other two uploads of that try may still be on their way.
  ASSERT_TRUE(waitTicking([&] {
    std::lock_guard lock(uploadsMutex_);
    return api.requestCount(kUploadPath) == 3 && uploadsAnswered_ == 2;
  }));
  EXPECT_FALSE(api.lastRequest("/groups/statuses/batch/update")) << "nothing sent with a picture missing";

  {
    std::lock_guard lock(uploadsMutex_);
    holdFirstUpload_ = true;
    uploadsAnswered_ = 0;
    answeredIds_.clear();
  }
  ASSERT_TRUE(tapOnce(composer->titleNavBarRightBtn));
  ASSERT_NO_FATAL_FAILURE(pickGroups({"羽毛球群", "篮球群"}));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(Composer::kFeedSent); }));
  {
    std::lock_guard lock(uploadsMutex_);
    ASSERT_EQ(answeredIds_.size(), 3u);
    EXPECT_EQ(uploadsAnswered_, 3);
  }

  // Once in each group, the pictures in the order picked.
  service::FeedStore store(host_->store());
  for (const auto& gid : gids_) {
    SCOPED_TRACE(gid);
    auto timeline = store.groupTimeline(gid, {});
    ASSERT_EQ(timeline.rows.size(), 1u) << "once";
    const auto& feed = timeline.rows[0];
    EXPECT_EQ(feed.uid, kManagerUid);
    EXPECT_EQ(feed.text, "周末溯溪的照片");
    ASSERT_EQ(feed.pictures.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      service::ApiRequest fetch;
      fetch.method = "GET";
      fetch.path = "/pic/" + feed.pictures[i];
      const service::ApiReply served = api.dispatch(fetch);
      ASSERT_EQ(served.status, 200) << i;
      auto shown = ui::Image::fromData(base::Data(served.body.begin(), served.body.end()));
      ASSERT_TRUE(shown);
      const ui::Color c = shown->pixelAt(int(shown->pixelWidth() / 4), int(shown->pixelHeight() / 2));
      const ui::Color want = ui::Color::hex(kColours[i]);
      EXPECT_NEAR(c.red, want.red, 0.1) << i;
      EXPECT_NEAR(c.green, want.green, 0.1) << i;
      EXPECT_NEAR(c.blue, want.blue, 0.1) << i;
    }
  }
  std::lock_guard lock(uploadsMutex_);
  EXPECT_EQ(answeredIds_.back(), store.groupTimeline(gids_[0], {}).rows[0].pictures.front())
      << "the first picture's upload was answered last";
}

}  // namespace union_car_journey_e2e_test
}  // namespace parlix
