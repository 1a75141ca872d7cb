#pragma once
// Picking one picture for a crop step as a person does: a tap on the picture
// in the library picker, then as long as its preparation takes.

#include <memory>

#include <gtest/gtest.h>

#include "media/HNAssetPickerController.h"
#include "media/KRAssetViewController.h"
#include "platform/base/test/TaskEnvironment.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

// Taps the picture at `index` of the grid shown and runs mock time until the
// picture is prepared and the picker's next look hands it over.
inline void tapPictureToPick(uitest::UIDriver& driver, const std::shared_ptr<HNAssetPickerController>& picker,
                             size_t index) {
  ASSERT_TRUE(picker);
  auto grid = picker->assetGrid();
  ASSERT_TRUE(grid) << "the picker shows an album's pictures";
  ASSERT_TRUE(driver.tap(grid->pictureButtonAt(index)));
  driver.settle();
  const auto& state = picker->assetPickerState();
  for (int i = 0; i < 100 && state->preparedCount() < state->selectedCount(); ++i) {
    driver.env().advance(HNAssetPickerController::kDeliveryRetryInterval);
    driver.settle();
  }
  driver.env().advance(HNAssetPickerController::kDeliveryRetryInterval);
  driver.settle();
}

}  // namespace parlix::test
