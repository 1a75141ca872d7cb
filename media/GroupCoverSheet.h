#pragma once
// The sheet a group or timeline screen opens for a new cover picture: album
// and camera in the screen's own order and wording, then cancel; the picture
// comes back as the cover's JPEG. Main thread.

#include <functional>
#include <string_view>
#include <vector>

#include "platform/base/Data.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace parlix {

// Every group cover goes up at this quality.
inline constexpr double kGroupCoverJpegQuality = 0.4;

struct GroupCoverSheetButton {
  bool camera = false;
  std::string_view title;
};

// Shows the sheet in the window (callers open it before their screen is on
// screen). `presenter` is asked when a source is tapped; no presenter (the
// screen is gone) ends the choice there. With `squareCrop` the user cuts the
// picture to a square before it comes back.
void showGroupCoverSheet(std::string_view title, const std::vector<GroupCoverSheetButton>& sources,
                         std::string_view cancel, std::function<ui::ViewControllerPtr()> presenter,
                         std::function<void(const ui::ImagePtr&, bool fromCamera)> picked, bool squareCrop = false);

// The cover's JPEG; a camera photo is also kept in the album when the user's
// setting says so.
base::Data keepGroupCoverPicture(const ui::Image& image, bool fromCamera);

}  // namespace parlix
