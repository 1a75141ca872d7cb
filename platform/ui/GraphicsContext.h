#pragma once
// Drawing over Cairo, in points with y down, like the phone's drawing
// contexts: a state stack, paths, fills and strokes, gradients, clipping,
// pictures and text, and bitmap contexts that give back an Image.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextLayout.h"

extern "C" {
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
}

namespace parlix::ui {

class Image;
class TextFrame;
struct TextAttachment;
using ImagePtr = std::shared_ptr<Image>;

enum class FillRule { Winding, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class BlendMode { Normal, Multiply, Screen, Clear, Copy, SourceIn, DestinationIn, DestinationOut };

struct GradientStop {
  double location = 0;  // 0..1
  Color color;
};

class GraphicsContext {
 public:
  // A transparent (or, when opaque, black) bitmap of size * scale pixels.
  static std::shared_ptr<GraphicsContext> makeBitmap(Size size, double scale = 1, bool opaque = false);
  // Draws into someone else's Cairo context (a reference is taken).
  static std::shared_ptr<GraphicsContext> wrap(cairo_t* cr, Size size, double scale = 1);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // The current context stack of the calling thread.
  static void pushContext(std::shared_ptr<GraphicsContext> context);
  static void popContext();
  static GraphicsContext* current();
  static std::shared_ptr<GraphicsContext> currentPtr();
  // Bitmap context made current / its picture / popped, as image contexts are used.
  static void beginImageContext(Size size, bool opaque = false, double scale = 1);
  static ImagePtr imageFromCurrentImageContext();
  static void endImageContext();

  cairo_t* cairo() const { return cr_; }
  Size size() const { return size_; }
  double scale() const { return scale_; }
  // What a bitmap context holds so far; null for a wrapped context.
  ImagePtr image() const;

  // ---- State ----
  void saveState();
  void restoreState();
  void translate(double dx, double dy);
  void scaleBy(double sx, double sy);
  void rotate(double radians);
  void concat(const Transform& transform);
  Transform currentTransform() const;
  void setFillColor(const Color& color);
  void setStrokeColor(const Color& color);
  Color fillColor() const;
  Color strokeColor() const;
  void setLineWidth(double width);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  // Empty lengths: solid.
  void setLineDash(double phase, const std::vector<double>& lengths);
  // Multiplies everything drawn (colours, pictures, text).
  void setAlpha(double alpha);
  double alpha() const;
  void setBlendMode(BlendMode mode);
  // Drawing until the matching end goes to a separate layer, which is then
  // composited once with the alpha in effect at the beginning.
  void beginTransparencyLayer();
  void endTransparencyLayer();

  // ---- Paths ----
  void beginPath();
  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point control1, Point control2, Point end);
  void quadCurveTo(Point control, Point end);
  // Angles in radians from the +x axis; clockwise on screen (y down) when `clockwise`.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& rect);
  void addRoundedRect(const Rect& rect, double radius);
  void addEllipse(const Rect& rect);
  void closePath();
  // Fill and stroke use up the path.
  void fillPath(FillRule rule = FillRule::Winding);
  void strokePath();
  void fillRect(const Rect& rect);
  void strokeRect(const Rect& rect);
  void fillEllipse(const Rect& rect);
  void strokeEllipse(const Rect& rect);
  // Makes the rect transparent.
  void clearRect(const Rect& rect);

  // ---- Gradients (over the current clip) ----
  void drawLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end);
  void drawRadialGradient(const std::vector<GradientStop>& stops, Point startCenter, double startRadius,
                          Point endCenter, double endRadius);

  // ---- Clipping ----
  // Clips to the current path and uses it up.
  void clip(FillRule rule = FillRule::Winding);
  void clipToRect(const Rect& rect);
  // Later drawing inside `rect` is masked by the picture's alpha.
  void clipToMask(const Rect& rect, const Image& mask);
  void resetMask();

  // ---- Pictures ----
  // At its own size.
  void drawImage(const Image& image, Point at, double alpha = 1, BlendMode mode = BlendMode::Normal);
  // Stretched to the rect, honouring orientation and cap insets.
  void drawImage(const Image& image, const Rect& rect, double alpha = 1, BlendMode mode = BlendMode::Normal);
  // Repeated over the rect from its origin.
  void drawTiledImage(const Image& image, const Rect& rect);

  // ---- Text ----
  // In the rect from its top, wrapped and cut as the mode says; returns the size used.
  Size drawText(std::string_view text, const Font& font, const Color& color, const Rect& rect,
                TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::WordWrap,
                int maxLines = 0);
  // One line with its top-left at `at`.
  Size drawText(std::string_view text, const Font& font, const Color& color, Point at);
  void drawTextFrame(const TextFrame& frame, Point origin,
                     const std::function<void(GraphicsContext&, const TextAttachment&, const Rect&)>& drawer =
                         nullptr);

  // Unpremultiplied colour of a device pixel of a bitmap context.
  Color pixelAt(int x, int y) const;

 private:
  GraphicsContext() = default;
  void applyColor(const Color& color);
  struct State {
    Color fill = Color::black();
    Color stroke = Color::black();
    double alpha = 1;
    BlendMode blend = BlendMode::Normal;
    // Masks opened at this level: drawing goes to a group until they close.
    std::vector<std::pair<std::shared_ptr<const Image>, Rect>> masks;
  };
  void closeMasks();
  cairo_t* cr_ = nullptr;
  cairo_surface_t* surface_ = nullptr;  // bitmap contexts
  Size size_;
  double scale_ = 1;
  bool opaque_ = false;
  State state_;
  std::vector<State> saved_;
  std::vector<double> layerAlphas_;
};

}  // namespace parlix::ui
