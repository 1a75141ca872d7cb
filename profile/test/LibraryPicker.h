#pragma once
// Picking a picture from the photo library as a person does, for the screens
// of the profile feature that take pictures (the album, the avatar).

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "media/HNAssetPickerController.h"
#include "media/test/PickerTaps.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

// A plain picture of `size` put into the library.
inline std::optional<sys::PhotoAsset> saveLibraryPicture(ui::Size size, ui::Color color) {
  return sys::PhotoLibrary::shared().saveImageData(ui::Image::withColor(color, size)->jpegData(0.9));
}

// A JPEG whose header is whole but whose picture data is spoilt: the library
// lists it, nothing can draw it.
inline std::optional<sys::PhotoAsset> saveUndecodableLibraryPicture() {
  base::Data bytes = ui::Image::withColor(ui::Color::rgb255(10, 20, 30), {64, 64})->jpegData(0.9);
  std::fill(bytes.begin() + std::min<size_t>(160, bytes.size()), bytes.end(), 0x00);
  return sys::PhotoLibrary::shared().saveImageData(bytes);
}

// Ticks `asset` in the picker presented on `nav` and sends it; where the
// picker takes one picture for a crop step, taps the picture itself.
inline void chooseInLibraryPicker(uitest::UIDriver& driver, const ui::NavigationController& nav,
                                  const sys::PhotoAsset& asset) {
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav.presentedViewController());
  ASSERT_TRUE(picker) << "the library picker opens";
  const auto assets = picker->assets();
  const auto at = std::find_if(assets.begin(), assets.end(),
                               [&](const sys::PhotoAsset& a) { return a.identifier == asset.identifier; });
  ASSERT_NE(at, assets.end());
  if (picker->assetPickerState()->picksOneOnTap) {
    tapPictureToPick(driver, picker, size_t(at - assets.begin()));
    return;
  }
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, static_cast<int>(at - assets.begin())});
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kSendTitle));
  driver.settle();
}

}  // namespace parlix::test
