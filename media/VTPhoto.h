#pragma once
// One picture of the photo browser, from one source: a picture in memory, a
// local file, or a loader that fetches it and names the file it wrote. A
// received picture may carry the address of its original-size version,
// loaded only on request.
//
// The photo loads itself: files are read and decoded off the main thread,
// and progress and completion are announced by notifications posted on the
// main thread (sender: the photo; object: the photo as a shared_ptr). A
// loader that ends without a file ends the load with no picture; nothing is
// read then.
//
// Main thread (loads are started and announced there).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/Image.h"

namespace parlix {

class VTPhoto;

// Fetches a photo that has no picture and no file. progress: 0 to 1, or
// below 0 while the size is unknown; completion: the local file, or nothing
// when there is none.
class VTPhotoAsyncLoader {
 public:
  virtual ~VTPhotoAsyncLoader() = default;
  virtual void VTPhotoAsyncLoadImage(const VTPhoto& photo, std::function<void(double progress)> progress,
                                     std::function<void(const std::optional<std::string>& path)> completion) = 0;
};

class VTPhoto : public std::enable_shared_from_this<VTPhoto> {
 public:
  static constexpr std::string_view kLoadingProgressNotification = "VTPHOTO_LOADING_PROGRESS_NOTIFICATION";
  static constexpr std::string_view kLoadingModeNotification = "VTPHOTO_LOADING_MODE_NOTIFICATION";
  static constexpr std::string_view kLoadingOriginalProgressNotification =
      "VTPHOTO_LOADING_ORIGINAL_PROGRESS_NOTIFICATION";
  static constexpr std::string_view kLoadingDidEndNotification = "VTPHOTO_LOADING_DID_END_NOTIFICATION";
  static constexpr std::string_view kLoadingOriginalDidEndNotification =
      "VTPHOTO_LOADING_ORIGINAL_DID_END_NOTIFICATION";
  // Keys of the notifications' user info.
  static constexpr std::string_view kProgressKey = "progress";
  static constexpr std::string_view kModeKey = "mode";
  static constexpr std::string_view kReceivedSizeKey = "receivedSize";
  static constexpr std::string_view kExpectedSizeKey = "expectedSize";

  VTPhoto() = default;
  static std::shared_ptr<VTPhoto> initWithFilePath(std::string path);
  static std::shared_ptr<VTPhoto> initWithImage(ui::ImagePtr image);
  static std::shared_ptr<VTPhoto> initWithURL(std::string url);
  ~VTPhoto();
  const std::optional<std::string>& photoUrl() const { return photoURL_; }

  const std::optional<std::string>& filePath() const { return filePath_; }
  void setPhotoPath(std::optional<std::string> path) { filePath_ = std::move(path); }
  // The message body kept with the page (JSON text).
  std::optional<std::string> extContent;
  std::weak_ptr<VTPhotoAsyncLoader> delegate;
  // The original picture's address, loaded on request.
  std::optional<std::string> originalPhotoUrl;
  std::optional<std::string> caption;
  // When on, a load of unknown size does not switch to the spinner.
  bool isChanged = false;

  // The original picture once it is in the image cache, else the picture.
  ui::ImagePtr underlyingImage() const;
  // The original picture from the image cache (nothing is downloaded).
  ui::ImagePtr orginalPhotoImage() const;
  // Downloads the original picture (also when cached, after announcing it);
  // its progress and end are announced. Nothing without an original address.
  void loadOriginalPhotoAndNotify();
  void setUnderlyingImage(ui::ImagePtr image) { image_ = std::move(image); }
  // Starts the load; its end is announced, never returned.
  void loadUnderlyingImageAndNotify();
  // Drops a picture that can be loaded again (from its file); one given in
  // memory stays. Loads under way are forgotten.
  void unloadUnderlyingImage();
  bool isLoading() const { return loading_; }

 private:
  void readFile(const std::string& path);
  void downloaded(uint64_t generation, ui::ImagePtr image);
  std::optional<std::string> photoURL_;
  std::optional<uint64_t> download_;
  std::optional<uint64_t> originalDownload_;
  void post(std::string_view name, nlohmann::json userInfo);
  ui::ImagePtr image_;
  bool fromMemory_ = false;
  bool loading_ = false;
  // Counts loads, so an answer for an unloaded load is dropped.
  uint64_t generation_ = 0;
  std::optional<std::string> filePath_;
};

}  // namespace parlix
