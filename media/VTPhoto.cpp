#include "media/VTPhoto.h"

#include <nlohmann/json.hpp>

#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"

namespace parlix {

std::shared_ptr<VTPhoto> VTPhoto::initWithFilePath(std::string path) {
  auto photo = std::make_shared<VTPhoto>();
  photo->filePath_ = std::move(path);
  return photo;
}

std::shared_ptr<VTPhoto> VTPhoto::initWithImage(ui::ImagePtr image) {
  auto photo = std::make_shared<VTPhoto>();
  photo->image_ = std::move(image);
  photo->fromMemory_ = true;
  return photo;
}

void VTPhoto::post(std::string_view name, nlohmann::json userInfo) {
  std::shared_ptr<VTPhoto> self = weak_from_this().lock();
  base::NotificationCenter::defaultCenter().post(name, this, std::move(userInfo), self);
}

void VTPhoto::loadUnderlyingImageAndNotify() {
  if (image_) {
    post(kLoadingDidEndNotification, nullptr);
    return;
  }
  if (loading_) return;
  const uint64_t generation = ++generation_;
  if (filePath_) {
    loading_ = true;
    readFile(*filePath_);
    return;
  }
  auto loader = delegate.lock();
  if (!loader) {
    post(kLoadingDidEndNotification, nullptr);
    return;
  }
  loading_ = true;
  std::weak_ptr<VTPhoto> weak = weak_from_this();
  loader->VTPhotoAsyncLoadImage(
      *this,
      [weak, generation](double progress) {
        base::mainQueue().async([weak, generation, progress] {
          auto self = weak.lock();
          if (!self || self->generation_ != generation) return;
          if (progress < 0) {
            // The size is unknown: a spinner instead of a fraction.
            if (!self->isChanged) self->post(kLoadingModeNotification, {{std::string(kModeKey), true}});
            return;
          }
          self->post(kLoadingProgressNotification, {{std::string(kProgressKey), float(progress)}});
        });
      },
      [weak, generation](const std::optional<std::string>& path) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        if (!path) {
          // No file: the load ends with no picture, and nothing is read.
          self->loading_ = false;
          self->image_.reset();
          self->post(kLoadingDidEndNotification, nullptr);
          return;
        }
        self->readFile(*path);
      });
}

void VTPhoto::readFile(const std::string& path) {
  std::weak_ptr<VTPhoto> weak = weak_from_this();
  const uint64_t generation = generation_;
  base::globalQueue().async([weak, generation, path] {
    auto bytes = base::file::readData(path);
    auto image = bytes ? ui::Image::fromData(*bytes) : nullptr;
    if (image && !image->hasPixels()) image.reset();
    base::mainQueue().async([weak, generation, image, path] {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      self->loading_ = false;
      // The path is kept with its picture, so later loads read it directly.
      self->filePath_ = path;
      self->image_ = image;
      self->post(kLoadingDidEndNotification, nullptr);
    });
  });
}

void VTPhoto::unloadUnderlyingImage() {
  if (loading_) {
    if (!filePath_) post(kLoadingProgressNotification, {{std::string(kProgressKey), 0.001f}});
    loading_ = false;
    ++generation_;
  }
  if (image_ && !fromMemory_ && filePath_) image_.reset();
}

}  // namespace parlix
