#pragma once
// Renders view trees to pictures: one view, one window, or every visible
// window of the application stacked by level, as a screenshot would show them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace parlix::ui {

class GraphicsContext;
class Image;
class View;
class Window;
using ImagePtr = std::shared_ptr<Image>;

class Renderer {
 public:
  // Half a caret blink cycle: the caret of the text being edited shows in
  // the first half of each cycle and is off in the second.
  static constexpr double kCaretBlinkInterval = 0.5;
  // Which half of the blink cycle it is now (even: the caret shows).
  static int64_t caretBlinkPhase();
  static bool isCaretBlinkOn() { return caretBlinkPhase() % 2 == 0; }
  static constexpr double kCaretWidth = 2;

  // The view's bounds, its subviews included (the view itself is drawn even
  // when hidden; hidden subviews are skipped).
  static ImagePtr render(View& view, double scale = 2);
  // The given windows (hidden or not) in order over a black screen of `screen` points.
  static ImagePtr renderWindows(const std::vector<std::shared_ptr<Window>>& windows, Size screen, double scale = 2);
  // Every visible window of the application, lowest level first, on the main screen.
  static ImagePtr renderApplication(double scale = 2);

  // Draws the view and its subviews into the context, in the view's own
  // coordinates (bounds origin at the context's current origin).
  static void drawView(GraphicsContext& context, View& view);

  // Says which views a repaint inside a clip can leave out.
  class PaintFilter {
   public:
    virtual ~PaintFilter() = default;
    // True when nothing the view and its subviews draw meets the clip.
    virtual bool skips(const View& view) const = 0;
  };
  // Draws the window where it stands on the screen, as renderWindows does,
  // leaving out the subtrees the filter names.
  static void drawWindow(GraphicsContext& context, Window& window, const PaintFilter* filter = nullptr);
  // Where the view's own drawing can reach, in its bounds coordinates: the
  // bounds, and content that spills over them (a picture filling by aspect,
  // text taller than its label).
  static Rect contentExtent(View& view);
  // Whether the view draws anything of its own besides its background and border.
  static bool drawsContent(View& view);

  // How many grey named boxes were drawn for bundle pictures that were not
  // found (Image::isBundlePlaceholder), in this process. Any thread.
  static int64_t bundlePlaceholdersDrawn();
  static void resetBundlePlaceholdersDrawnForTesting();

  // A rendered picture as a screenshot's PNG: made for speed over size
  // (PngEncoder.h); pictures that leave the device use Image::pngData.
  static std::string screenshotPNG(const Image& image);
  // Screenshots as PNG files; false when nothing could be written.
  static bool writePNG(View& view, const std::string& path, double scale = 2);
  static bool writeApplicationPNG(const std::string& path, double scale = 2);
};

}  // namespace parlix::ui
