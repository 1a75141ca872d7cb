/*
 * Runs UnionFeedPictureQueue from writing to the final reply, with the engine's requests recorded
 * instead of sent. In the fixture, `sentTo` picks recorded requests by path, `answer` feeds a
 * reply back under a request's tag, and `env_.runUntilIdle()` lets the queued writing and
 * callbacks run. A typical test starts writing, calls `send`, answers the uploads, then answers
 * the batch request and looks at the outcome and the folder. The last test leaves the fixture
 * aside and uses a real background thread.
 */
#include "unions/feed/UnionFeedPictureQueue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Date.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace union_feed_picture_queue_test {

using nlohmann::json;
using Pictures = std::vector<std::shared_ptr<ui::Image>>;

constexpr std::string_view kUpload = "/groups/statuses/upload/pic";
constexpr std::string_view kBatch = "/groups/statuses/batch/update";

// Each picture gets its own red share (0, 0.1, 0.2 and so on), so files of different indexes can
// be told apart, and a second call with the same arguments draws the same pictures again.
Pictures pictures(size_t count, ui::Size size = {40, 30}) {
  Pictures out;
  for (size_t i = 0; i < count; ++i)
    out.push_back(ui::Image::withColor(ui::Color::rgba(0.1 * double(i), 0.5, 0.9, 1), size, 1));
  return out;
}

// The creation time decides the queue's folder name, so tests choose it here; no position or
// address is set.
std::shared_ptr<KRFeedInfo> feedAt(double second, std::string text = "news") {
  auto feed = std::make_shared<KRFeedInfo>();
  feed->groupId = "u9";
  feed->text = std::move(text);
  feed->crateAt = base::Date(second);
  return feed;
}

// Takes any JSON value as the id, so a test can answer with a string, a number or null.
json picReply(json id) { return {{"apistatus", 1}, {"result", {{"pic_id", std::move(id)}}}}; }

struct Outcome {
  bool called = false;
  std::optional<std::string> error;
  std::optional<json> reply;
};

class UnionFeedPictureQueueTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine_->setUid("100001");
  }
  void TearDown() override {
    env_.runUntilIdle();
    EngineTest::TearDown();
  }

  std::string queueRoot() { return engine_->getCurrentAccoutDocDirectory() + "/unionFeedsQueue"; }

  // Returns copies, so the result stays usable while later answers add more requests to `sent_`.
  std::vector<KorvaleEngine::ShortRequest> sentTo(std::string_view path) {
    std::vector<KorvaleEngine::ShortRequest> out;
    for (const auto& r : sent_)
      if (r.url == path) out.push_back(r);
    return out;
  }
  json paramsOf(const KorvaleEngine::ShortRequest& r) { return KRCommonUtils::getParamDictFrom(r.params); }

  // Nullopt stands for a failed connection: no body and an error. The queue is drained before
  // returning, so a request caused by this reply is already in `sent_`.
  void answer(int32_t tag, const std::optional<json>& reply) {
    if (reply)
      engine_->onShortResponse(nullptr, base::json::write(*reply), tag, std::nullopt);
    else
      engine_->onShortResponse(nullptr, std::nullopt, tag, base::Error::make("YondaErrorDomain", 31, "down"));
    env_.runUntilIdle();
  }

  // Holds `outcome` by reference, so it must outlive the send; a second finish fails the test.
  UnionFeedPictureQueue::Finish recordInto(Outcome& outcome) {
    return [&outcome](const std::optional<std::string>& error, const std::optional<json>& reply) {
      EXPECT_FALSE(outcome.called) << "finished twice";
      outcome = {true, error, reply};
    };
  }
};

TEST_F(UnionFeedPictureQueueTest, PicturesAreStoredFullThenUploadedSmallAndSentInPictureOrder) {
  auto feed = feedAt(1700000000);
  auto queue = UnionFeedPictureQueue::startWriting(feed, pictures(3, {300, 200}));
  ASSERT_TRUE(queue);
  // The folder is settled when startWriting returns, before any picture has been written.
  EXPECT_EQ(queue->folder(), queueRoot() + "/1700000000");
  env_.runUntilIdle();
  ASSERT_TRUE(queue->written());
  const std::string images = queue->folder() + "/images/";
  EXPECT_EQ(queue->paths(), (std::vector<std::string>{images + "0", images + "1", images + "2"}));
  EXPECT_EQ(*feed->imagesPath, queue->paths());
  const auto stored = base::file::readData(images + "1").value_or(base::Data{});
  // Drawing the same picture again and encoding it at quality 1.0 must give the very bytes of the
  // stored file.
  EXPECT_EQ(stored, pictures(3, {300, 200})[1]->jpegData(1.0));

  Outcome outcome;
  queue->send({"g1", "g2"}, recordInto(outcome));
  env_.runUntilIdle();
  auto uploads = sentTo(kUpload);
  ASSERT_EQ(uploads.size(), 3u) << "every upload goes out before any reply";
  // The upload is encoded at 0.4 from the stored file, not from the picture handed to
  // startWriting.
  EXPECT_EQ(*uploads[1].data, ui::Image::fromData(stored)->jpegData(0.4));
  EXPECT_EQ(paramsOf(uploads[0])["group_id"], "u9");

  // Replies out of order; the last one completes the set.
  answer(uploads[2].tag, picReply("p2"));
  // A numeric id is accepted too and reaches the batch request as the text "7".
  answer(uploads[0].tag, picReply(7));
  // Two of three ids are known, so the feed must still wait.
  EXPECT_TRUE(sentTo(kBatch).empty());
  answer(uploads[1].tag, picReply("p1"));
  auto batch = sentTo(kBatch);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].tag, uploads[1].tag) << "the batch goes under the completing reply's tag";
  json params = paramsOf(batch[0]);
  // The replies came as p2, 7, p1, but ids are kept by path and joined in path order: images/0 has
  // 7, images/1 has p1 and images/2 has p2.
  EXPECT_EQ(params["pic_id"], "7,p1,p2");
  EXPECT_EQ(params["gids"], "g1,g2");
  EXPECT_EQ(params["id"], "u9");
  EXPECT_EQ(params["uid"], "100001");
  EXPECT_EQ(params["ftype"], "0");
  EXPECT_FALSE(params.contains("latitude"));
  EXPECT_FALSE(outcome.called);
  // The files stay until the batch request itself has been answered.
  EXPECT_TRUE(base::file::exists(queue->folder()));

  answer(batch[0].tag, json{{"apistatus", 1}, {"result", true}});
  ASSERT_TRUE(outcome.called);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ((*outcome.reply)["result"], true);
  EXPECT_FALSE(base::file::exists(queue->folder())) << "the folder goes after the batch reply";
}

TEST_F(UnionFeedPictureQueueTest, OnePictureSendsASingleIdAndAFailedBatchStillClearsTheFolder) {
  auto queue = UnionFeedPictureQueue::startWriting(feedAt(1700000000), pictures(1));
  Outcome outcome;
  queue->send({"g1"}, recordInto(outcome));
  env_.runUntilIdle();
  answer(sentTo(kUpload).at(0).tag, picReply("only"));
  auto batch = sentTo(kBatch);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(paramsOf(batch[0])["pic_id"], "only");
  answer(batch[0].tag, json{{"apistatus", 0}, {"result", {{"error", "今天的动态已发完"}}}});
  EXPECT_EQ(outcome.error, "今天的动态已发完");
  EXPECT_FALSE(base::file::exists(queue->folder()));
}

TEST_F(UnionFeedPictureQueueTest, UploadingWaitsUntilThePicturesAreWritten) {
  auto queue = UnionFeedPictureQueue::startWriting(feedAt(1700000000), pictures(2));
  Outcome outcome;
  // The groups come back before the background writing ran.
  queue->send({"g1"}, recordInto(outcome));
  // `send` has only noted the request so far; picturesWritten starts the uploads when the writing
  // hands back its paths.
  EXPECT_FALSE(queue->written());
  EXPECT_TRUE(sentTo(kUpload).empty());
  env_.runUntilIdle();
  EXPECT_EQ(sentTo(kUpload).size(), 2u);
}

// A picture without an id ends the send with an error: no batch request ever
// goes out with a picture missing, nothing waits for ever, later replies are
// ignored and the folder goes.
TEST_F(UnionFeedPictureQueueTest, AFailedPictureEndsTheSendWithItsError) {
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::string error;
  };
  // The first two cases fail with a text the engine draws from the reply. The other three count as
  // good replies, so only the check on the id catches them, and they share the queue's own upload
  // text.
  const Case cases[] = {
      {"no reply", std::nullopt, "请检查网络连接是否正常"},
      {"an error text", json{{"apistatus", 0}, {"result", {{"error", "图片太大"}}}}, "图片太大"},
      {"no pic_id", json{{"apistatus", 1}, {"result", json::object()}}, "图片上传失败，请重试"},
      {"an empty pic_id", picReply(""), "图片上传失败，请重试"},
      {"a null pic_id", picReply(nullptr), "图片上传失败，请重试"},
  };
  double second = 1700000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests of the previous case would otherwise be counted in the checks below.
    sent_.clear();
    auto queue = UnionFeedPictureQueue::startWriting(feedAt(second++), pictures(3));
    Outcome outcome;
    queue->send({"g1"}, recordInto(outcome));
    env_.runUntilIdle();
    auto uploads = sentTo(kUpload);
    ASSERT_EQ(uploads.size(), 3u);
    answer(uploads[0].tag, picReply("p0"));
    answer(uploads[1].tag, c.reply);
    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_FALSE(base::file::exists(queue->folder()));
    // The send has already ended, so this good reply must neither finish it again nor lead to a
    // batch request.
    answer(uploads[2].tag, picReply("p2"));
    EXPECT_TRUE(sentTo(kBatch).empty());
  }
}

// Both times truncate to 1700000000, so the second feed needs a suffixed folder. One picture
// against two shows that the files did not mix.
TEST_F(UnionFeedPictureQueueTest, TwoFeedsOfOneSecondGetFoldersOfTheirOwn) {
  auto first = UnionFeedPictureQueue::startWriting(feedAt(1700000000.2), pictures(1));
  auto second = UnionFeedPictureQueue::startWriting(feedAt(1700000000.7), pictures(2));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->folder(), second->folder());
  env_.runUntilIdle();
  EXPECT_EQ(base::file::contentsOfDirectory(first->folder() + "/images")->size(), 1u);
  EXPECT_EQ(base::file::contentsOfDirectory(second->folder() + "/images")->size(), 2u);
}

// A feed dropped before its groups were picked leaves nothing behind, once
// its writing (which keeps it alive) has finished.
TEST_F(UnionFeedPictureQueueTest, AQueueDroppedUnsentTakesItsFolderAlong) {
  auto queue = UnionFeedPictureQueue::startWriting(feedAt(1700000000), pictures(2));
  ASSERT_TRUE(queue);
  const std::string folder = queue->folder();
  // The writing's callback still holds the queue; the destructor removes the folder once that last
  // reference goes.
  queue.reset();
  EXPECT_TRUE(base::file::exists(folder)) << "still being written";
  env_.runUntilIdle();
  EXPECT_FALSE(base::file::exists(folder));
}

// An empty uid, or one containing "..", must give nullptr instead of a queue.
TEST_F(UnionFeedPictureQueueTest, NoQueueWithoutAPlainAccountFolder) {
  for (const char* uid : {"", "../100001", "100001/.."}) {
    SCOPED_TRACE(uid);
    engine_->setUid(uid);
    EXPECT_FALSE(UnionFeedPictureQueue::startWriting(feedAt(1700000000), pictures(1)));
  }
}

// The writing runs on a real background thread and hands back to the main
// queue: the uploads go out once it has finished, without hanging.
TEST(UnionFeedPictureQueueThreadsTest, WritingOnABackgroundThreadThenUploading) {
  base::test::ScopedSandbox sandbox;
  base::markMainThread();
  std::vector<KorvaleEngine::ShortRequest> sent;
  // Guards `sent`, which the engine may fill while this thread counts the uploads.
  std::mutex sentMutex;
  auto engine = test::makeRecordingOfflineEngine(sent, &sentMutex, "100001");
  auto queue = UnionFeedPictureQueue::startWriting(feedAt(1700000000), pictures(4, {600, 400}));
  ASSERT_TRUE(queue);
  // An empty Finish is allowed, since the queue tests it before calling.
  queue->send({"g1"}, nullptr);
  auto uploads = [&] {
    std::lock_guard lock(sentMutex);
    return std::count_if(sent.begin(), sent.end(), [](const auto& r) { return r.url == kUpload; });
  };
  // Runs main queue work until four uploads are counted or the limit of 10 is reached; the picture
  // writing can only report back while this queue runs.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return uploads() == 4; }))
      << "the written pictures never came back to the main queue";
  EXPECT_TRUE(queue->written());
  EXPECT_EQ(queue->paths().size(), 4u);
  queue.reset();
  engine.reset();
  // The engine is shared by the whole process, so it is taken down by hand here, after the local
  // references are gone.
  KorvaleEngine::purgeSharedInstance();
  EngineServices::resetForTesting();
}

}  // namespace union_feed_picture_queue_test
}  // namespace parlix
