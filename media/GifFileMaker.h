#pragma once
// Renders a GIF with text: every frame of a bundled GIF redrawn at half size
// beside a border picture with the user's text, written as a new looping GIF
// (one frame a picture, 0.1 s each) to Documents/gif/test101.gif.
//
// Makings run on background queues and share the one output file, so they
// are serialised here: each returns the data of its own whole file.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Data.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace parlix {

class GifFileMaker {
 public:
  static constexpr double kFrameDelay = 0.1;
  static constexpr std::string_view kFolder = "gif";
  static constexpr std::string_view kFileName = "test101.gif";

  static GifFileMaker& sharedInstance();

  // Documents/gif/test101.gif; the folder is made on first asking.
  std::string getFilePath();

  // The composed GIF's data; nothing when the GIF resource is missing or
  // the frames do not encode. An output file the disk refuses does not lose
  // the GIF: the data made in memory is answered (the sender stores it with
  // its message, or fails it there and keeps it for the resend).
  std::optional<base::Data> createNewGifFileWithText(const std::string& text, const std::string& gifName,
                                                     ui::Point gifPoint, ui::Point textBorderPoint,
                                                     const std::string& borderImageName, ui::Rect textFrame);

  // One frame on a canvas of its own size, shifted so that the span from the
  // left edge to the right of the half-size frame is centred.
  static ui::ImagePtr addGifImage(const ui::Image& frame, ui::Point gifPoint, const ui::ImagePtr& border,
                                  ui::Point borderPoint, const std::string& text, ui::Rect textFrame);
  // t = (W - (px + W / 2)) / 2.
  static double shiftFor(double width, double gifX);
  // Bold 20 for up to 9 UTF-16 units, else 18; centred, wrapped by character.
  static void drawTextInframe(ui::Rect frame, const std::string& text);
  bool createGifWithImages(const std::vector<ui::ImagePtr>& images);
  // The same, answering the encoded data (nothing when it does not encode)
  // whether or not the file could be written.
  std::optional<base::Data> createGifDataWithImages(const std::vector<ui::ImagePtr>& images);

 private:
  std::mutex making_;
  std::once_flag pathOnce_;
  std::string path_;
};

}  // namespace parlix
