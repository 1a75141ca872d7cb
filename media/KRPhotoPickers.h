#pragma once
// The two ways a screen asks for pictures: the camera, after the camera
// checks, and the multi-photo picker. Each picker is presented on the given
// screen and dismissed when it reports; the caller hears the pictures after
// that, never an empty choice. Main thread.

#include <functional>
#include <string_view>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace parlix {

// Said when a chosen picture cannot be drawn.
inline constexpr std::string_view kUnreadablePictureText = "这张图片无法读取，请换一张";

// With `squareCrop` the picture passes the crop step over the picker first
// and the caller hears the square the user chose; cancelling the crop step
// goes back to the picker.

// False, with the denial text as an alert, when there is no usable camera or
// its use is not allowed.
bool presentCameraPicker(const ui::ViewControllerPtr& presenter, std::function<void(const ui::ImagePtr&)> picked,
                         bool squareCrop = false);

// At most `maxPictures` pictures, in the order they were chosen; with
// `squareCrop` one picture.
void presentLibraryPicker(const ui::ViewControllerPtr& presenter, int maxPictures,
                          std::function<void(const std::vector<ui::ImagePtr>&)> picked, bool squareCrop = false);

}  // namespace parlix
