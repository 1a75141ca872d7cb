#pragma once
// The pictures of one union feed: written at full quality into
// "unionFeedsQueue/<second>/images/<i>" of the account folder on a background
// queue as soon as the manager confirms the feed, uploaded side by side once
// the target groups are picked (never before the writing has finished), and
// sent with the feed batch request with the ids in picture order. The feed's
// folder goes once the send has ended, sent or not (a new send writes anew),
// or with the queue when it is dropped unsent.
//
// Main thread, except the writing. The pending uploads keep the queue alive;
// its owner learns the end through `finish`, once.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class KRFeedInfo;
class KorvaleEngine;
namespace ui {
class Image;
}

class UnionFeedPictureQueue : public std::enable_shared_from_this<UnionFeedPictureQueue> {
 public:
  static constexpr std::string_view kQueueFolder = "unionFeedsQueue";
  // Shown when a picture came back without an id, or could not be stored.
  static constexpr std::string_view kUploadFailedText = "图片上传失败，请重试";
  static constexpr std::string_view kWriteFailedText = "图片保存失败，请重试";

  // The error text when the send failed (a picture, or the batch request),
  // else nullopt and the batch reply.
  using Finish = std::function<void(const std::optional<std::string>& error, const std::optional<nlohmann::json>& reply)>;

  // Takes a folder for the feed (its creation second; another feed of the same
  // second gets "<second>-<n>") and starts writing its pictures. nullptr when
  // nobody is signed in.
  static std::shared_ptr<UnionFeedPictureQueue> startWriting(std::shared_ptr<KRFeedInfo> feed,
                                                             std::vector<std::shared_ptr<ui::Image>> pictures);

  UnionFeedPictureQueue(std::shared_ptr<KRFeedInfo> feed, std::string folder, size_t pictureCount);
  ~UnionFeedPictureQueue();

  // Uploads the pictures (once written) and sends the feed to `gids`.
  void send(std::vector<std::string> gids, Finish finish);

  const std::string& folder() const { return folder_; }
  bool written() const { return written_; }
  // The pictures' files in picture order, once written.
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  void picturesWritten(std::vector<std::string> paths);
  void upload();
  void pictureAnswered(size_t index, int32_t tag, const std::optional<nlohmann::json>& reply);
  void sendFeed(int32_t tag);
  void end(const std::optional<std::string>& error, const std::optional<nlohmann::json>& reply);

  std::shared_ptr<KRFeedInfo> feed_;
  std::string folder_;
  size_t pictureCount_;
  bool written_ = false;
  bool sendAsked_ = false;
  bool ended_ = false;
  std::vector<std::string> paths_;
  std::vector<std::string> gids_;
  std::map<std::string, std::string> idByPath_;
  Finish finish_;
};

}  // namespace parlix
