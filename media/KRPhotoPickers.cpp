#include "media/KRPhotoPickers.h"

#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "media/LensoUtilities.h"

namespace parlix {

bool presentCameraPicker(const ui::ViewControllerPtr& presenter, std::function<void(const ui::ImagePtr&)> picked) {
  if (!presenter) return false;
  if (!LensoUtilities::cameraIsReadyElseAlert()) return false;
  auto picker = std::make_shared<KRImagePickerController>();
  std::weak_ptr<KRImagePickerController> weakPicker = picker;
  picker->onFinish = [weakPicker, picked = std::move(picked)](const ui::ImagePtr& photo) {
    if (auto p = weakPicker.lock()) p->dismissViewController(true);
    if (photo && picked) picked(photo);
  };
  picker->onCancel = [weakPicker] {
    if (auto p = weakPicker.lock()) p->dismissViewController(true);
  };
  presenter->presentViewController(picker, true);
  return true;
}

void presentLibraryPicker(const ui::ViewControllerPtr& presenter, int maxPictures,
                          std::function<void(const std::vector<ui::ImagePtr>&)> picked) {
  if (!presenter || maxPictures <= 0) return;
  auto picker = std::make_shared<HNAssetPickerController>();
  picker->setMaxSelectNum(maxPictures);
  std::weak_ptr<HNAssetPickerController> weakPicker = picker;
  picker->onFinish = [weakPicker, picked = std::move(picked)](const std::vector<HNPickedPhoto>& photos, bool) {
    if (auto p = weakPicker.lock()) p->dismissViewController(true);
    std::vector<ui::ImagePtr> images;
    for (const auto& photo : photos)
      if (photo.image) images.push_back(photo.image);
    if (!images.empty() && picked) picked(images);
  };
  picker->onCancel = [weakPicker] {
    if (auto p = weakPicker.lock()) p->dismissViewController(true);
  };
  presenter->presentViewController(picker, true);
}

}  // namespace parlix
