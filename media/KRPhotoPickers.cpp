/*
 * Presents the camera or the library picker over a presenter and passes the chosen pictures to a
 * callback, with an optional square crop in between. A picker's finish handler closes it or, when
 * cropping, puts the crop step on top and leaves the picker open beneath. Finishing the crop
 * dismisses from the presenter, which takes both screens down; cancelling it returns to the
 * picker. Cancelling a picker closes it without calling back.
 */
#include "media/KRPhotoPickers.h"

#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "media/KRSquareCropViewController.h"
#include "media/LensoUtilities.h"
#include "Utils/Common/KRUIUtils.h"

namespace parlix {

namespace kr_photo_pickers {
// The crop step over `picker`; its choice closes both, its cancel only
// itself, and `resumed` lets the picker choose again.
void presentCropStep(const ui::ViewControllerPtr& picker, std::weak_ptr<ui::ViewController> presenter,
                     const ui::ImagePtr& image, std::function<void(const ui::ImagePtr&)> picked,
                     std::function<void()> resumed = nullptr) {
  auto crop = std::make_shared<KRSquareCropViewController>(image);
  // Weak, because the crop screen stores the handler that uses it; a strong pointer would make the
  // crop keep itself alive.
  std::weak_ptr<KRSquareCropViewController> weakCrop = crop;
  crop->onFinish = [presenter, picked = std::move(picked)](const ui::ImagePtr& square) {
    if (auto p = presenter.lock()) p->dismissViewController(true);
    if (picked) picked(square);
  };
  crop->onCancel = [weakCrop, resumed = std::move(resumed)] {
    if (auto c = weakCrop.lock()) c->dismissViewController(true);
    if (resumed) resumed();
  };
  picker->presentViewController(crop, true);
}
}  // namespace kr_photo_pickers

// Returns true once the picker is presented. On false, with no presenter or a camera that isn't
// ready, picked is not called.
bool presentCameraPicker(const ui::ViewControllerPtr& presenter, std::function<void(const ui::ImagePtr&)> picked,
                         bool squareCrop) {
  if (!presenter) return false;
  if (!LensoUtilities::cameraIsReadyElseAlert()) return false;
  auto picker = std::make_shared<KRImagePickerController>();
  std::weak_ptr<KRImagePickerController> weakPicker = picker;
  std::weak_ptr<ui::ViewController> weakPresenter = presenter;
  picker->onFinish = [weakPicker, weakPresenter, squareCrop, picked = std::move(picked)](const ui::ImagePtr& photo) {
    auto p = weakPicker.lock();
    if (squareCrop && photo && p) {
      // The lambda isn't mutable, so picked is copied here and remains available for another shot
      // after a cancelled crop.
      kr_photo_pickers::presentCropStep(p, weakPresenter, photo, picked);
      return;
    }
    if (p) p->dismissViewController(true);
    // A null photo closes the picker without a call to picked.
    if (photo && picked) picked(photo);
  };
  picker->onCancel = [weakPicker] {
    if (auto p = weakPicker.lock()) p->dismissViewController(true);
  };
  presenter->presentViewController(picker, true);
  return true;
}

// Does nothing without a presenter or with maxPictures below 1. The crop step takes one picture,
// so squareCrop overrides the limit: with maxPictures 9 the user still picks just one.
void presentLibraryPicker(const ui::ViewControllerPtr& presenter, int maxPictures,
                          std::function<void(const std::vector<ui::ImagePtr>&)> picked, bool squareCrop) {
  if (!presenter || maxPictures <= 0) return;
  auto picker = std::make_shared<HNAssetPickerController>();
  picker->setMaxSelectNum(squareCrop ? 1 : maxPictures);
  // For the crop step the picture is picked by a tap and "选取" confirms it, once.
  picker->setPicksOneOnTap(squareCrop);
  std::weak_ptr<HNAssetPickerController> weakPicker = picker;
  std::weak_ptr<ui::ViewController> weakPresenter = presenter;
  picker->onFinish = [weakPicker, weakPresenter, squareCrop, picked = std::move(picked)](
                         const std::vector<HNPickedPhoto>& photos, bool) {
    std::vector<ui::ImagePtr> images;
    // Photos without an image are left out, so picked may get fewer pictures than were chosen, and
    // isn't called when none remain.
    for (const auto& photo : photos)
      if (photo.image) images.push_back(photo.image);
    auto p = weakPicker.lock();
    if (squareCrop && !images.empty() && p && images.front()->pixelWidth() <= 0) {
      // A file that does not decode has nothing to cut: say so and let the user choose again.
      utils::KRUIUtils::showAlertWithMsg(kUnreadablePictureText);
      p->resumeChoosing();
      return;
    }
    if (squareCrop && !images.empty() && p) {
      kr_photo_pickers::presentCropStep(
          p, weakPresenter, images.front(),
          [picked](const ui::ImagePtr& square) {
            // The crop yields one picture while this callback takes a list, hence the list of one.
            if (picked) picked({square});
          },
          [weakPicker] {
            if (auto again = weakPicker.lock()) again->resumeChoosing();
          });
      return;
    }
    if (p) p->dismissViewController(true);
    if (!images.empty() && picked) picked(images);
  };
  picker->onCancel = [weakPicker] {
    if (auto p = weakPicker.lock()) p->dismissViewController(true);
  };
  presenter->presentViewController(picker, true);
}

}  // namespace parlix
