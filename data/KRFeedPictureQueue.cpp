/*
 * Encodes pictures as JPEG, stores them as numbered files and later sends smaller encodings of
 * those files to the service. The two writing paths, one sequential and one spread over the global
 * queue, share a helper that reports a failed picture as an empty path, which both leave out of
 * their result. Uploading starts from such paths and ties each reply to its picture by index,
 * because replies may come in any order. The remaining functions are stateless helpers for folder
 * names, reply parsing and ordering ids.
 */
#include "data/KRFeedPictureQueue.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"

namespace parlix {

namespace kr_feed_picture_queue {

// Writes one encoded picture; its path, or "" when it could not be written.
// Unsynced, it still appears whole: written aside, then renamed.
std::string writeOne(const std::string& images, size_t index, const base::Data& jpeg, bool synced) {
  auto path = base::file::appendPathComponent(images, std::to_string(index));
  base::Error error;
  bool written = false;
  if (path && !jpeg.empty()) {
    if (synced) {
      written = base::file::writeAtomically(*path, jpeg, &error);
    } else {
      // The aside file sits in the same folder as its target, "3.part" beside "3", so the rename
      // stays within one directory.
      const std::string aside = *path + ".part";
      written = base::file::writeBytes(aside, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())) &&
                base::file::move(aside, *path, &error);
      // Reached after a failed write as well as a failed rename, so no ".part" file is left behind
      // in either case.
      if (!written) base::file::remove(aside);
    }
  }
  if (!written) {
    PLX_LOG_WARN("cannot write a feed picture: {}", error.description);
    return {};
  }
  return *path;
}

// Creates the folder when needed; nullopt means no picture can be written at all.
std::optional<std::string> imagesFolderIn(const std::string& folder) {
  auto images = base::file::appendPathComponent(folder, KRFeedPictureQueue::kImagesFolder);
  if (!images || !base::file::createDirectories(*images)) return std::nullopt;
  return images;
}

// The pictures written side by side; the last task to finish hands the paths on.
struct SideBySide {
  // Guards `paths` and `left`, which the tasks change from several threads.
  std::mutex mutex;
  std::vector<std::string> paths;
  // Tasks still running. A failed picture counts down too, otherwise `done` would not be reached.
  size_t left = 0;
  std::function<void(std::vector<std::string>)> done;
};

}  // namespace kr_feed_picture_queue

// Both fallbacks return the input, so the result is empty only when `bytes` is empty.
base::Data KRFeedPictureQueue::jpegOf(const base::Data& bytes, double quality) {
  auto image = ui::Image::fromData(bytes);
  if (!image) return bytes;
  base::Data jpeg = image->jpegData(quality);
  return jpeg.empty() ? bytes : jpeg;
}

// Tries "1700000000", then "1700000000-1", "1700000000-2" and so on. Nothing is reserved here: the
// caller must record the name or create the folder before asking again. An empty `parent` skips
// the disk check.
std::string KRFeedPictureQueue::freeFolderName(const std::string& parent, int64_t second,
                                               const std::function<bool(const std::string&)>& taken) {
  const std::string base = std::to_string(second);
  auto used = [&](const std::string& name) {
    return (taken && taken(name)) || (!parent.empty() && base::file::exists(parent + "/" + name));
  };
  std::string name = base;
  for (int n = 1; used(name); ++n) name = base + "-" + std::to_string(n);
  return name;
}

std::vector<std::string> KRFeedPictureQueue::writePictures(const std::string& folder,
                                                           const std::vector<base::Data>& pictures) {
  auto images = kr_feed_picture_queue::imagesFolderIn(folder);
  if (!images) return {};
  std::vector<std::string> paths;
  for (size_t i = 0; i < pictures.size(); ++i) {
    // The file is named after the picture's index, so a failure leaves a gap: if the second of
    // three fails, the paths end in "0" and "2".
    std::string path = kr_feed_picture_queue::writeOne(*images, i, jpegOf(pictures[i], kSavedJpegQuality), true);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

void KRFeedPictureQueue::writePicturesSideBySide(const std::string& folder,
                                                 std::vector<std::shared_ptr<ui::Image>> pictures,
                                                 std::function<void(std::vector<std::string> paths)> done) {
  auto state = std::make_shared<kr_feed_picture_queue::SideBySide>();
  // One slot per picture, filled by index, keeps picture order whichever task ends first.
  state->paths.resize(pictures.size());
  state->left = pictures.size();
  state->done = std::move(done);
  // Moves the paths and `done` out of the state, so it must run once.
  auto finish = [state] {
    std::vector<std::string> written;
    for (auto& path : state->paths)
      if (!path.empty()) written.push_back(std::move(path));
    base::mainQueue().async([done = std::move(state->done), written = std::move(written)]() mutable {
      if (done) done(std::move(written));
    });
  };
  auto images = kr_feed_picture_queue::imagesFolderIn(folder);
  // No task will count down here, so `finish` is called directly and `done` still gets its (empty)
  // list.
  if (!images || pictures.empty()) {
    finish();
    return;
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    base::globalQueue().async([state, finish, images = *images, i, picture = std::move(pictures[i])] {
      base::Data jpeg = picture ? picture->jpegData(kSavedJpegQuality) : base::Data{};
      std::string path = kr_feed_picture_queue::writeOne(images, i, jpeg, false);
      // Taken after encoding and writing, so the slow work runs in parallel and the lock covers
      // just the slot and the count.
      std::lock_guard lock(state->mutex);
      state->paths[i] = std::move(path);
      if (--state->left == 0) finish();
    });
  }
}

void KRFeedPictureQueue::uploadPictures(const std::shared_ptr<KorvaleEngine>& engine,
                                        const std::optional<std::string>& groupId,
                                        const std::vector<std::string>& paths, const UploadAnswer& answered,
                                        bool inBackground) {
  // Held weakly so that encoding still queued doesn't keep the engine alive; once it is gone,
  // `send` does nothing.
  std::weak_ptr<KorvaleEngine> weakEngine = engine;
  auto send = [weakEngine, groupId, answered](size_t index, const base::Data& bytes) {
    auto engine = weakEngine.lock();
    if (!engine) return;
    const int32_t tag = engine->getConnectTag();
    // Registered before the upload starts, so that an early answer finds its block.
    engine->addOnAppServiceBlock(
        [answered, index](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
          answered(index, tag, reply);
        },
        tag);
    base::Error error;
    if (!engine->updateFeedPicWithGroupId(groupId, bytes, tag, &error))
      PLX_LOG_WARN("feed picture not sent: {}", error.description);  // the block hears of it
  };
  // An unreadable file becomes empty bytes, which jpegOf returns as they are, so an upload is
  // still attempted for that index.
  auto encode = [](const std::string& path) {
    return jpegOf(base::file::readData(path).value_or(base::Data{}), kUploadJpegQuality);
  };
  for (size_t index = 0; index < paths.size(); ++index) {
    if (!inBackground) {
      send(index, encode(paths[index]));
      continue;
    }
    base::globalQueue().async([send, encode, index, path = paths[index]] {
      // The capture `bytes = encode(path)` is evaluated on the worker thread; the main queue
      // receives finished bytes and runs just `send`.
      base::mainQueue().async([send, index, bytes = encode(path)] { send(index, bytes); });
    });
  }
}

std::optional<std::string> KRFeedPictureQueue::picIdOf(const nlohmann::json& reply) {
  const auto* result = base::json::find(reply, "result");
  const auto* picId = result ? base::json::find(*result, "pic_id") : nullptr;
  if (!picId || picId->is_null()) return std::nullopt;
  return base::json::toString(*picId);
}

// With paths a, b, c and ids {c: 7, a: 5} the result is 5, 7. A result shorter than `paths` tells
// the caller that an id is missing.
std::vector<std::string> KRFeedPictureQueue::idsInPictureOrder(const std::vector<std::string>& paths,
                                                               const std::map<std::string, std::string>& idByPath) {
  std::vector<std::string> ordered;
  for (const auto& path : paths) {
    auto id = idByPath.find(path);
    if (id != idByPath.end() && !id->second.empty()) ordered.push_back(id->second);
  }
  return ordered;
}

}  // namespace parlix
