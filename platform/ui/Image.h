#pragma once
// Pictures: bundle pictures by name, decoded JPEG/PNG/GIF data, and the
// operations the screens need (scale, crop, rotate, tint, round, grids).
//
// An Image is immutable; operations return new images. Pixels are held as a
// Cairo ARGB32 (premultiplied) image surface. A bundle picture that is
// missing is a placeholder: it keeps its name, has no pixels, and has zero
// size unless the bundle's image manifest (images.json) gives one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Data.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

extern "C" {
typedef struct _cairo_surface cairo_surface_t;
}

namespace parlix::ui {

class Image;
using ImagePtr = std::shared_ptr<Image>;

// EXIF-like: how the stored pixels must be turned to show upright.
enum class ImageOrientation : int {
  Up = 0,
  Down = 1,           // 180°
  Left = 2,           // 90° counter-clockwise
  Right = 3,          // 90° clockwise
  UpMirrored = 4,     // flipped horizontally
  DownMirrored = 5,   // flipped vertically
  LeftMirrored = 6,   // flipped horizontally, then 90° counter-clockwise
  RightMirrored = 7,  // flipped horizontally, then 90° clockwise
};

enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

enum class ImageScaleMode { Stretch, AspectFit, AspectFill };

class Image : public std::enable_shared_from_this<Image> {
 public:
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // ---- Bundle pictures ----
  // Looks up "<name>[@2x].<ext>" in the bundle, then in the generated bundle
  // where the build draws the pictures (".png" when the name has no
  // extension); a name ending in "_568" falls back to the name without it,
  // and a file whose name ends in "@2x" is taken at scale 2.
  // Cached by name for one pair of bundle folders: a picture still in use is
  // the same object, and the ones asked for lately are held up to
  // kNamedHeldBytes of pixels; one larger than kNamedLargestHeld (a
  // full-screen background) lives only as long as something uses it. Never
  // null: a missing picture is a placeholder that knows it stands for a
  // bundle picture.
  static ImagePtr named(std::string_view name);
  static constexpr size_t kNamedHeldBytes = size_t(8) << 20;
  static constexpr size_t kNamedLargestHeld = size_t(2) << 20;
  static size_t namedHeldBytesForTesting();
  // The bundle folder: set here (empty: back to the default), else the
  // sandbox's bundle.
  static void setBundlePath(std::string path);
  static std::string bundlePath();
  // Scale of the screen; @2x files are preferred when it is 2 or more.
  static void setScreenScale(double scale);
  static double screenScale();
  static void clearCache();

  // ---- Decoding (null on anything that is not a whole picture) ----
  static ImagePtr fromData(const base::Data& data, double scale = 1);
  // The scale comes from an "@2x"/"@3x" suffix of the file name.
  static ImagePtr fromFile(const std::string& path);

  // ---- Making ----
  // A picture with no pixels (what named() gives for a missing file).
  static ImagePtr placeholder(std::string name, Size size = {});
  // Filled with one colour; size in points.
  static ImagePtr withColor(const Color& color, Size size, double scale = 1);
  // The same at the screen's scale.
  static ImagePtr imageWithColor(const Color& color, Size size) { return withColor(color, size, screenScale()); }
  // Takes a reference on an ARGB32 surface.
  static ImagePtr fromSurface(cairo_surface_t* surface, double scale = 1,
                              ImageOrientation orientation = ImageOrientation::Up);
  // An animated picture: the first frame's pixels, the frames, total duration.
  static ImagePtr animated(std::vector<ImagePtr> frames, double duration);
  static ImagePtr animated(std::vector<ImagePtr> frames, std::vector<double> delays, int loopCount = 0);

  // ---- Properties ----
  const std::string& name() const { return name_; }
  // Points, with Left/Right orientations swapping width and height.
  Size size() const;
  double scale() const { return scale_; }
  int pixelWidth() const;
  // What the pixels take in memory, all frames of an animated picture included.
  size_t pixelBytes() const;
  int pixelHeight() const;
  bool hasPixels() const { return surface_ != nullptr; }
  // A placeholder named() gave for a bundle picture it did not find (not one
  // made for a download that is not there yet).
  bool isBundlePlaceholder() const { return bundlePlaceholder_; }
  bool isPlaceholder() const { return surface_ == nullptr; }
  // Stored pixels (not oriented); null for a placeholder.
  cairo_surface_t* surface() const { return surface_; }

  EdgeInsets capInsets() const { return capInsets_; }
  bool isResizable() const;
  ImagePtr resizableImage(EdgeInsets insets) const;
  // The middle column/row (one point) stretches; a zero cap leaves that axis unstretched.
  ImagePtr stretchableImage(int leftCapWidth, int topCapHeight) const;
  int leftCapWidth() const { return leftCap_; }
  int topCapHeight() const { return topCap_; }

  ImageRenderingMode renderingMode() const { return renderingMode_; }
  ImagePtr withRenderingMode(ImageRenderingMode mode) const;
  ImageOrientation orientation() const { return orientation_; }
  ImagePtr withOrientation(ImageOrientation orientation) const;

  // Frames of an animated picture (empty for a still one).
  const std::vector<ImagePtr>& images() const { return frames_; }
  std::vector<double> frameDelays() const { return delays_; }
  double duration() const;
  // Times the animation plays; 0 = for ever.
  int loopCount() const { return loopCount_; }

  // Unpremultiplied colour of a stored pixel; clear outside or without pixels.
  Color pixelAt(int x, int y) const;

  // ---- Encoding (empty data when there are no pixels) ----
  // quality 0..1. Transparent parts come out black.
  base::Data jpegData(double quality) const;
  base::Data pngData() const;
  // This picture's frames (or itself) as a GIF.
  base::Data gifData() const;
  // Quantised to the fixed 6x7x6 colour cube plus one transparent index for
  // pixels less than half opaque. delays in seconds (GIF keeps hundredths);
  // loopCount 0 repeats for ever, 1 plays once.
  static base::Data gifData(const std::vector<ImagePtr>& frames, const std::vector<double>& delays,
                            int loopCount = 0);
  bool writePNG(const std::string& path) const;

  // ---- Operations (the result is oriented Up) ----
  // Stretch gives exactly `size`; AspectFit the largest size of the same
  // shape inside it; AspectFill exactly `size`, covered and the overflow cut.
  ImagePtr scaledToSize(Size size, ImageScaleMode mode = ImageScaleMode::Stretch) const;
  // The size a picture of `size` gets inside `bounds` for the mode (rounded).
  static Size fittedSize(Size size, Size bounds, ImageScaleMode mode);
  // A rect in points of the upright picture; clipped to it; null when empty.
  ImagePtr croppedToRect(const Rect& rect) const;
  // Pixels turned so that the orientation is Up.
  ImagePtr normalized() const;
  // Quarter turns clockwise (negative: counter-clockwise).
  ImagePtr rotatedQuarterTurns(int turns) const;
  // Every pixel takes the colour, keeping its alpha.
  ImagePtr tinted(const Color& color) const;
  ImagePtr withRoundedCorners(double radius) const;
  // 2..9 pictures as tiles of a square grid (2x2 up to 4, 3x3 above), rows
  // centred, as group avatars are drawn. size in points.
  static ImagePtr grid(const std::vector<ImagePtr>& images, Size size, double spacing = 2,
                       const Color& background = Color::clear(), double scale = 1);
  static std::vector<Rect> gridTileRects(size_t count, Size size, double spacing = 2);

  // Internal: use the factories.
  struct PrivateTag {};
  explicit Image(PrivateTag) {}

 private:
  static ImagePtr make();
  ImagePtr copy() const;

  std::string name_;
  Size placeholderSize_;
  bool bundlePlaceholder_ = false;
  double scale_ = 1;
  cairo_surface_t* surface_ = nullptr;
  EdgeInsets capInsets_;
  int leftCap_ = 0, topCap_ = 0;
  ImageRenderingMode renderingMode_ = ImageRenderingMode::Automatic;
  ImageOrientation orientation_ = ImageOrientation::Up;
  std::vector<ImagePtr> frames_;
  std::vector<double> delays_;
  double duration_ = 0;
  int loopCount_ = 0;
};

}  // namespace parlix::ui
