#pragma once
// The pictures of a feed on their way to the service, shared by the feed
// publishing queue and the union feed composer: written once at full quality
// into the feed's folder of the account ("images/<i>"), then read back and
// re-encoded small just before each upload, all uploads side by side, and
// the answered ids put back in picture order whatever order they came in.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"

namespace parlix {

class KorvaleEngine;
namespace ui {
class Image;
}

class KRFeedPictureQueue {
 public:
  static constexpr std::string_view kImagesFolder = "images";
  static constexpr double kSavedJpegQuality = 1.0;
  static constexpr double kUploadJpegQuality = 0.4;

  using Reply = std::optional<nlohmann::json>;
  // Picture index, the tag its upload went under, the reply (nullopt: none).
  using UploadAnswer = std::function<void(size_t index, int32_t tag, const Reply& reply)>;

  // The picture as a JPEG of that quality; the bytes as they are when they
  // don't decode.
  static base::Data jpegOf(const base::Data& bytes, double quality);

  // A folder name under `parent` for a feed made in `second`: the second in
  // decimal, with "-<n>" while `taken` names it used or it exists on disk, so
  // two feeds of one second never share a folder.
  static std::string freeFolderName(const std::string& parent, int64_t second,
                                    const std::function<bool(const std::string&)>& taken = nullptr);

  // Writes the pictures to <folder>/images/<i> as JPEG at full quality, each
  // atomically (readers see the whole file or none) and synced to disk, for a
  // queue that outlives the program; the paths in picture order (a picture
  // that could not be written is left out, so the caller sees fewer paths
  // than pictures). Any thread.
  static std::vector<std::string> writePictures(const std::string& folder, const std::vector<base::Data>& pictures);

  // The same for pictures on screen, each encoded and written by its own task
  // on the global queue, atomically but not synced: the files live only as
  // long as one send. `done` gets the paths on the main thread.
  static void writePicturesSideBySide(const std::string& folder, std::vector<std::shared_ptr<ui::Image>> pictures,
                                      std::function<void(std::vector<std::string> paths)> done);

  // One upload per path without waiting for replies, each picture read back
  // and re-encoded at kUploadJpegQuality, sent under a fresh tag. `answered`
  // hears of each reply on the main thread. Encoded on the calling (main)
  // thread, all sent before this returns; or, `inBackground`, encoded side by
  // side on the global queue and sent from the main thread as each is ready.
  static void uploadPictures(const std::shared_ptr<KorvaleEngine>& engine, const std::optional<std::string>& groupId,
                             const std::vector<std::string>& paths, const UploadAnswer& answered,
                             bool inBackground = false);

  // "result" → "pic_id" of an upload reply as text; nullopt when absent.
  static std::optional<std::string> picIdOf(const nlohmann::json& reply);

  // The non-empty ids of `paths`, in their order.
  static std::vector<std::string> idsInPictureOrder(const std::vector<std::string>& paths,
                                                    const std::map<std::string, std::string>& idByPath);
};

}  // namespace parlix
