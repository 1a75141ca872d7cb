#include "data/KRFeedPictureQueue.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"

namespace parlix {

namespace kr_feed_picture_queue {

// Writes one encoded picture; its path, or "" when it could not be written.
std::string writeOne(const std::string& images, size_t index, const base::Data& jpeg) {
  auto path = base::file::appendPathComponent(images, std::to_string(index));
  base::Error error;
  if (!path || jpeg.empty() || !base::file::writeAtomically(*path, jpeg, &error)) {
    PLX_LOG_WARN("cannot write a feed picture: {}", error.description);
    return {};
  }
  return *path;
}

template <typename Pictures, typename Encode>
std::vector<std::string> writeAll(const std::string& folder, const Pictures& pictures, Encode encode) {
  auto images = base::file::appendPathComponent(folder, KRFeedPictureQueue::kImagesFolder);
  if (!images || !base::file::createDirectories(*images)) return {};
  std::vector<std::string> paths;
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::string path = writeOne(*images, i, encode(pictures[i]));
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace kr_feed_picture_queue

base::Data KRFeedPictureQueue::jpegOf(const base::Data& bytes, double quality) {
  auto image = ui::Image::fromData(bytes);
  if (!image) return bytes;
  base::Data jpeg = image->jpegData(quality);
  return jpeg.empty() ? bytes : jpeg;
}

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
  return kr_feed_picture_queue::writeAll(folder, pictures,
                                         [](const base::Data& bytes) { return jpegOf(bytes, kSavedJpegQuality); });
}

std::vector<std::string> KRFeedPictureQueue::writePictures(const std::string& folder,
                                                           const std::vector<std::shared_ptr<ui::Image>>& pictures) {
  return kr_feed_picture_queue::writeAll(folder, pictures, [](const std::shared_ptr<ui::Image>& image) {
    return image ? image->jpegData(kSavedJpegQuality) : base::Data{};
  });
}

void KRFeedPictureQueue::uploadPictures(KorvaleEngine& engine, const std::optional<std::string>& groupId,
                                        const std::vector<std::string>& paths, const UploadAnswer& answered) {
  for (size_t index = 0; index < paths.size(); ++index) {
    base::Data bytes = jpegOf(base::file::readData(paths[index]).value_or(base::Data{}), kUploadJpegQuality);
    const int32_t tag = engine.getConnectTag();
    engine.addOnAppServiceBlock(
        [answered, index](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
          answered(index, tag, reply);
        },
        tag);
    base::Error error;
    if (!engine.updateFeedPicWithGroupId(groupId, bytes, tag, &error))
      PLX_LOG_WARN("feed picture not sent: {}", error.description);  // the block hears of it
  }
}

std::optional<std::string> KRFeedPictureQueue::picIdOf(const nlohmann::json& reply) {
  const auto* result = base::json::find(reply, "result");
  const auto* picId = result ? base::json::find(*result, "pic_id") : nullptr;
  if (!picId || picId->is_null()) return std::nullopt;
  return base::json::toString(*picId);
}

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
