#include "unions/feed/UnionFeedPictureQueue.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "data/KRFeedPictureQueue.h"
#include "platform/base/Date.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"

namespace parlix {

std::shared_ptr<UnionFeedPictureQueue> UnionFeedPictureQueue::startWriting(
    std::shared_ptr<KRFeedInfo> feed, std::vector<std::shared_ptr<ui::Image>> pictures) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feed) return nullptr;
  // Every part is checked as a plain name: the account folder comes from a
  // numeric uid, the rest from our own constants and the creation second.
  auto queue = base::file::appendPathComponent(engine->getCurrentAccoutDocDirectory(), kQueueFolder);
  if (!queue || engine->getCurrentAccoutDocDirectory().empty()) return nullptr;
  const auto second = static_cast<int64_t>(feed->crateAt ? feed->crateAt->timeIntervalSince1970() : 0);
  auto folder = base::file::appendPathComponent(*queue, KRFeedPictureQueue::freeFolderName(*queue, second));
  // Made here, on the main thread, so the next feed of this second sees it taken.
  if (!folder || !base::file::createDirectories(*folder)) return nullptr;

  auto self = std::make_shared<UnionFeedPictureQueue>(feed, *folder, pictures.size());
  KRFeedPictureQueue::writePicturesSideBySide(
      *folder, std::move(pictures), [self](std::vector<std::string> paths) { self->picturesWritten(std::move(paths)); });
  return self;
}

UnionFeedPictureQueue::UnionFeedPictureQueue(std::shared_ptr<KRFeedInfo> feed, std::string folder,
                                             size_t pictureCount)
    : feed_(std::move(feed)), folder_(std::move(folder)), pictureCount_(pictureCount) {}

UnionFeedPictureQueue::~UnionFeedPictureQueue() {
  // Dropped unsent (the manager left the group picker, or the composer):
  // nothing will read the pictures again.
  if (!ended_) base::file::remove(folder_);
}

void UnionFeedPictureQueue::send(std::vector<std::string> gids, Finish finish) {
  if (sendAsked_) return;
  sendAsked_ = true;
  gids_ = std::move(gids);
  finish_ = std::move(finish);
  if (written_) upload();
}

void UnionFeedPictureQueue::picturesWritten(std::vector<std::string> paths) {
  paths_ = std::move(paths);
  written_ = true;
  feed_->imagesPath = paths_;
  if (sendAsked_) upload();
}

void UnionFeedPictureQueue::upload() {
  if (ended_) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (paths_.size() != pictureCount_ || paths_.empty()) {
    end(std::string(kWriteFailedText), std::nullopt);
    return;
  }
  if (!engine) return;
  std::shared_ptr<UnionFeedPictureQueue> self = shared_from_this();
  KRFeedPictureQueue::uploadPictures(engine, feed_->groupId, paths_,
                                     [self](size_t index, int32_t tag, const std::optional<nlohmann::json>& reply) {
                                       self->pictureAnswered(index, tag, reply);
                                     },
                                     true);
}

void UnionFeedPictureQueue::pictureAnswered(size_t index, int32_t tag, const std::optional<nlohmann::json>& reply) {
  if (ended_ || index >= paths_.size()) return;
  // A picture without an id ends the send: the feed never goes out short.
  if (auto text = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
    end(*text, std::nullopt);
    return;
  }
  auto id = KRFeedPictureQueue::picIdOf(*reply);
  if (!id || id->empty()) {
    end(std::string(kUploadFailedText), std::nullopt);
    return;
  }
  idByPath_[paths_[index]] = *id;
  if (idByPath_.size() == paths_.size()) sendFeed(tag);
}

void UnionFeedPictureQueue::sendFeed(int32_t tag) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::shared_ptr<UnionFeedPictureQueue> self = shared_from_this();
  // The engine forgot this tag's block before calling it, so it takes a new one.
  engine->addOnAppServiceBlock(
      [self](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto text = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        self->end(text, text ? std::nullopt : reply);
      },
      tag);
  base::Error error;
  engine->sendToUnionGroupsWithContent(engine->uid(), feed_->groupId.value_or(""), gids_,
                                       KRFeedPictureQueue::idsInPictureOrder(paths_, idByPath_), feed_->text,
                                       feed_->latitude, feed_->longitude, feed_->address, 0, tag, &error);
}

void UnionFeedPictureQueue::end(const std::optional<std::string>& error, const std::optional<nlohmann::json>& reply) {
  if (ended_) return;
  ended_ = true;
  base::Error removeError;
  if (!base::file::remove(folder_, &removeError)) PLX_LOG_WARN("union feed folder stays: {}", removeError.description);
  if (auto finish = std::move(finish_)) finish(error, reply);
}

}  // namespace parlix
