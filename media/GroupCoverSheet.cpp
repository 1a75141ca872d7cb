/*
 * Turns a caller's list of picture sources into an action sheet and maps the tapped button back to
 * camera or library by its position in that list. Both pickers end in the same `picked` callback,
 * with a flag telling where the picture came from. A separate helper then encodes the picture as
 * JPEG.
 */
#include "media/GroupCoverSheet.h"

#include <string>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Views/KRActionSheet.h"
#include "media/KRPhotoPickers.h"

namespace parlix {

void showGroupCoverSheet(std::string_view title, const std::vector<GroupCoverSheetButton>& sources,
                         std::string_view cancel, std::function<ui::ViewControllerPtr()> presenter,
                         std::function<void(const ui::ImagePtr&, bool fromCamera)> picked, bool squareCrop) {
  // The handler runs after this call, when the views in `sources` may be gone, so it captures a
  // copy of the flags.
  std::vector<bool> cameraAt;
  for (const auto& source : sources) cameraAt.push_back(source.camera);
  auto sheet = KRActionSheet::make(std::string(title), [cameraAt, presenter = std::move(presenter),
                                                        picked = std::move(picked), squareCrop](int index) {
    // The cancel button sits after the sources.
    if (index < 0 || index >= static_cast<int>(cameraAt.size())) return;
    auto nav = presenter();
    if (!nav) return;
    if (cameraAt[index]) {
      presentCameraPicker(nav, [picked](const ui::ImagePtr& photo) { picked(photo, true); }, squareCrop);
      return;
    }
    presentLibraryPicker(
        nav, 1, [picked](const std::vector<ui::ImagePtr>& photos) { picked(photos.front(), false); }, squareCrop);
  });
  for (const auto& source : sources) sheet->addButtonWithTitle(std::string(source.title));
  // With two sources the buttons are 0 and 1 and cancel is 2, which the handler's range check
  // ignores.
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(cancel)));
  sheet->showInWindow();
}

base::Data keepGroupCoverPicture(const ui::Image& image, bool fromCamera) {
  base::Data jpeg = image.jpegData(kGroupCoverJpegQuality);
  if (fromCamera) KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera, jpeg);
  return jpeg;
}

}  // namespace parlix
