/*
 * Turns drawing calls made in points into Cairo operations on one cairo_t, which draws to a bitmap
 * owned by the context or belongs to a wrapped one. The state is split: transform, clip, operator
 * and line settings live in Cairo, while colours, alpha and open masks live in state_, so
 * saveState and restoreState move both halves together. Colours reach Cairo just before painting,
 * with the context alpha multiplied in. Masks and transparency layers each hold drawing back in a
 * Cairo group, so they must close in the reverse order of opening and nest properly with saved
 * states.
 */
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextFrame.h"

namespace parlix::ui {
namespace graphics_context {

// One stack per thread, so a context made current on one thread is not current on another. The
// shared pointers keep pushed contexts alive until they are popped.
thread_local std::vector<std::shared_ptr<GraphicsContext>> contextStack;

// Normal takes the default branch. Cairo's IN and DEST_IN are unbounded: they also change pixels
// outside the drawn shape, up to the clip.
cairo_operator_t toCairo(BlendMode mode) {
  switch (mode) {
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    default: return CAIRO_OPERATOR_OVER;
  }
}

// Partly covered pixels are rounded up: 10.25 points at scale 2 is 20.5, so 21 pixels. The small
// subtraction absorbs floating-point noise, so 20.0000000001 stays 20 instead of becoming 21.
// Negative sizes become 0.
int pixels(double points, double scale) { return std::max(0, static_cast<int>(std::ceil(points * scale - 1e-9))); }

// Paints the source pixels `src` of a surface stretched into `dst` (points).
void paintPart(cairo_t* cr, cairo_surface_t* surface, const Rect& src, const Rect& dst, double alpha) {
  // A zero size would give a zero or infinite scale below, and Cairo then puts the whole context
  // in an error state that ignores later drawing. Empty parts are also normal input: the nine-part
  // drawing in drawImage produces them.
  if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0) return;
  // A part of the picture is its own surface so that edges repeat its own
  // pixels rather than blending in the neighbouring part.
  bool whole = src.x() == 0 && src.y() == 0 && src.width() == cairo_image_surface_get_width(surface) &&
               src.height() == cairo_image_surface_get_height(surface);
  // Both branches yield a reference of our own, so the single destroy at the end balances either
  // one.
  cairo_surface_t* part =
      whole ? cairo_surface_reference(surface)
            : cairo_surface_create_for_rectangle(surface, src.x(), src.y(), src.width(), src.height());
  cairo_save(cr);
  // The clip is set while units are still points. It bounds the paint below, which would otherwise
  // spread the padded edge pixels over everything.
  cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
  cairo_clip(cr);
  // From here one unit is one source pixel: a part 1 pixel wide drawn 28 points wide gets a
  // horizontal scale of 28.
  cairo_translate(cr, dst.x(), dst.y());
  cairo_scale(cr, dst.width() / src.width(), dst.height() / src.height());
  cairo_set_source_surface(cr, part, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(part);
}

// The context alpha is multiplied into each stop, so a stop of alpha 0.5 under a context alpha of
// 0.5 is added with 0.25.
void addStops(cairo_pattern_t* pattern, const std::vector<GradientStop>& stops, double alpha) {
  for (const auto& s : stops) {
    cairo_pattern_add_color_stop_rgba(pattern, s.location, s.color.red, s.color.green, s.color.blue,
                                      s.color.alpha * alpha);
  }
  // The phone's gradients paint nothing past their ends.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
}

// Paints the whole clip with a gradient and releases it.
void paintGradient(cairo_t* cr, cairo_pattern_t* pattern, const std::vector<GradientStop>& stops, double alpha) {
  addStops(pattern, stops, alpha);
  // The save and restore bring back the previous source, which also drops its hold on the pattern
  // before the last reference is released.
  cairo_save(cr);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
}

cairo_fill_rule_t toCairo(FillRule rule) {
  return rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

}  // namespace graphics_context

std::shared_ptr<GraphicsContext> GraphicsContext::makeBitmap(Size size, double scale, bool opaque) {
  // currentTransform divides by the scale, so it must not be zero.
  if (scale <= 0) scale = 1;
  std::shared_ptr<GraphicsContext> ctx(new GraphicsContext());
  ctx->size_ = size;
  ctx->scale_ = scale;
  ctx->opaque_ = opaque;
  // 10 x 10 points at scale 2 make 20 x 20 pixels. Cairo hands out new image surfaces cleared,
  // which is what makes a non-opaque bitmap start transparent.
  ctx->surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, graphics_context::pixels(size.width, scale), graphics_context::pixels(size.height, scale));
  ctx->cr_ = cairo_create(ctx->surface_);
  if (opaque) {
    cairo_set_source_rgb(ctx->cr_, 0, 0, 0);
    cairo_paint(ctx->cr_);
  }
  // Callers work in points from here on; currentTransform takes this factor out again.
  cairo_scale(ctx->cr_, scale, scale);
  return ctx;
}

// The scale is recorded but not applied to cr, so currentTransform gives points only if cr already
// carries that scale. surface_ stays null, which makes image return null and pixelAt return clear.
std::shared_ptr<GraphicsContext> GraphicsContext::wrap(cairo_t* cr, Size size, double scale) {
  std::shared_ptr<GraphicsContext> ctx(new GraphicsContext());
  ctx->cr_ = cairo_reference(cr);
  ctx->size_ = size;
  ctx->scale_ = scale;
  return ctx;
}

// Drops just the references held here, so a wrapped cairo_t lives on while its owner still holds
// one.
GraphicsContext::~GraphicsContext() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

void GraphicsContext::pushContext(std::shared_ptr<GraphicsContext> context) {
  graphics_context::contextStack.push_back(std::move(context));
}
void GraphicsContext::popContext() {
  // An unmatched pop does nothing.
  if (!graphics_context::contextStack.empty()) graphics_context::contextStack.pop_back();
}
// The raw pointer is borrowed from the stack; use currentPtr to keep the context alive past its
// pop.
GraphicsContext* GraphicsContext::current() { return graphics_context::contextStack.empty() ? nullptr : graphics_context::contextStack.back().get(); }
std::shared_ptr<GraphicsContext> GraphicsContext::currentPtr() {
  return graphics_context::contextStack.empty() ? nullptr : graphics_context::contextStack.back();
}
void GraphicsContext::beginImageContext(Size size, bool opaque, double scale) {
  // makeBitmap takes scale and opaque in the other order. Swapping them would still compile, since
  // bool and double convert to each other.
  pushContext(makeBitmap(size, scale, opaque));
}
// Take the picture before endImageContext, which may release the last reference to the context.
ImagePtr GraphicsContext::imageFromCurrentImageContext() {
  GraphicsContext* ctx = current();
  return ctx ? ctx->image() : nullptr;
}
void GraphicsContext::endImageContext() { popContext(); }

// Copies the pixels so that later drawing leaves the returned picture unchanged. Drawing held in a
// still open mask or layer has not reached surface_ yet and is not in the copy.
ImagePtr GraphicsContext::image() const {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_);
  int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, surface_, 0, 0);
  // SOURCE copies colour and alpha as they are. The new cairo_t has no scale, so the copy is pixel
  // for pixel.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy);
  if (opaque_) {
    // Clearing or some blend modes can leave holes even in an opaque bitmap. Colours are
    // premultiplied, so setting alpha to 255 equals laying the pixel over black: 0x80800000
    // becomes 0xFF800000, and a cleared pixel becomes black.
    unsigned char* data = cairo_image_surface_get_data(copy);
    int stride = cairo_image_surface_get_stride(copy);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
      for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
    }
    // Tells Cairo that the pixels were changed behind its back; the flush above is the matching
    // step before direct access.
    cairo_surface_mark_dirty(copy);
  }
  ImagePtr image = Image::fromSurface(copy, scale_);
  cairo_surface_destroy(copy);
  return image;
}

// ---- State ----

void GraphicsContext::saveState() {
  cairo_save(cr_);
  saved_.push_back(state_);
  // The saved copy keeps the outer masks. The new level starts with none, so its restoreState
  // closes just the groups opened since this call.
  state_.masks.clear();
}

void GraphicsContext::restoreState() {
  // A restore without a matching save is ignored, which also keeps Cairo's own stack balanced.
  if (saved_.empty()) return;
  // Must come before the other steps: the groups were pushed after the matching cairo_save, and
  // their masks are listed in the state_ that is about to be overwritten.
  closeMasks();
  state_ = std::move(saved_.back());
  saved_.pop_back();
  cairo_restore(cr_);
}

void GraphicsContext::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void GraphicsContext::scaleBy(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotate(double radians) { cairo_rotate(cr_, radians); }
// New coordinates go through t first and then through the transform already in effect, as with
// translate and scaleBy.
void GraphicsContext::concat(const Transform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr_, &m);
}
Transform GraphicsContext::currentTransform() const {
  // In a bitmap of scale 2, translate(10, 0) leaves xx = 2 and x0 = 20 in Cairo, returned as a = 1
  // and tx = 10.
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // In points: leave out the device scale.
  return Transform{m.xx / scale_, m.yx / scale_, m.xy / scale_, m.yy / scale_, m.x0 / scale_, m.y0 / scale_};
}
// Just stored; applyColor hands it to Cairo when something is filled or stroked.
void GraphicsContext::setFillColor(const Color& color) { state_.fill = color; }
void GraphicsContext::setStrokeColor(const Color& color) { state_.stroke = color; }
Color GraphicsContext::fillColor() const { return state_.fill; }
Color GraphicsContext::strokeColor() const { return state_.stroke; }
// Cairo applies the transform in effect at the time of the stroke, so a later scaleBy also
// thickens the line.
void GraphicsContext::setLineWidth(double width) { cairo_set_line_width(cr_, width); }
void GraphicsContext::setLineCap(LineCap cap) {
  cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                          : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
}
void GraphicsContext::setLineJoin(LineJoin join) {
  cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                           : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_MITER);
}
void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
  // Zero lengths switch dashing off. Cairo goes into an error state if a length is negative or all
  // of them are zero.
  cairo_set_dash(cr_, lengths.data(), static_cast<int>(lengths.size()), phase);
}
// Replaces the alpha rather than multiplying it: setting 0.5 twice still gives 0.5.
void GraphicsContext::setAlpha(double alpha) { state_.alpha = std::clamp(alpha, 0.0, 1.0); }
double GraphicsContext::alpha() const { return state_.alpha; }
void GraphicsContext::setBlendMode(BlendMode mode) {
  state_.blend = mode;
  // Cairo saves the operator with its state, so restoreState brings the earlier one back.
  // drawImage replaces it with its own mode for the duration of the call.
  cairo_set_operator(cr_, graphics_context::toCairo(mode));
}
void GraphicsContext::beginTransparencyLayer() {
  cairo_push_group(cr_);
  layerAlphas_.push_back(state_.alpha);
  // Inside the layer things are drawn at full strength, because the saved alpha is applied once at
  // the end. With alpha 0.5, two overlapping opaque shapes thus come out evenly at 0.5, with no
  // denser overlap.
  state_.alpha = 1;
}
void GraphicsContext::endTransparencyLayer() {
  if (layerAlphas_.empty()) return;
  cairo_pop_group_to_source(cr_);
  // Brings back the alpha from the beginning, dropping any set inside the layer.
  state_.alpha = layerAlphas_.back();
  layerAlphas_.pop_back();
  cairo_paint_with_alpha(cr_, state_.alpha);
}
void GraphicsContext::applyColor(const Color& c) {
  cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha * state_.alpha);
}

// ---- Paths ----

void GraphicsContext::beginPath() { cairo_new_path(cr_); }
void GraphicsContext::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
void GraphicsContext::lineTo(Point p) { cairo_line_to(cr_, p.x, p.y); }
void GraphicsContext::curveTo(Point c1, Point c2, Point end) { cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y); }
// Cairo has just cubic curves, so each control point goes two thirds of the way from an end to c.
// From (0,0) with c (3,3) to (6,0) they are (2,2) and (4,2). Without a current point the curve
// starts at c.
void GraphicsContext::quadCurveTo(Point c, Point end) {
  double x0 = 0, y0 = 0;
  if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
  else cairo_move_to(cr_, c.x, c.y), x0 = c.x, y0 = c.y;
  cairo_curve_to(cr_, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), end.x + 2.0 / 3 * (c.x - end.x),
                 end.y + 2.0 / 3 * (c.y - end.y), end.x, end.y);
}
// Cairo links an existing current point to the start of the arc with a line. Clockwise, an end
// angle below the start is raised by full turns: 3π/2 to 0 runs a quarter turn.
void GraphicsContext::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  // y points down, so growing angles turn clockwise on screen.
  if (clockwise) cairo_arc(cr_, center.x, center.y, radius, startAngle, endAngle);
  else cairo_arc_negative(cr_, center.x, center.y, radius, startAngle, endAngle);
}
void GraphicsContext::addRect(const Rect& r) { cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height()); }
void GraphicsContext::addRoundedRect(const Rect& r, double radius) {
  // Corners can't overlap: a 10 x 4 rect asked for radius 5 gets 2.
  radius = std::clamp(radius, 0.0, std::min(std::abs(r.width()), std::abs(r.height())) / 2);
  if (radius <= 0) return addRect(r);
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  // Keeps the first arc from being joined to an earlier part of the path. The arcs run clockwise
  // from the top right, and Cairo's joining lines between them form the straight sides.
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr_, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
  cairo_arc(cr_, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr_, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr_);
}
void GraphicsContext::addEllipse(const Rect& r) {
  // A zero side would make the scale below invalid and put the Cairo context in an error state.
  if (r.width() == 0 || r.height() == 0) return;
  cairo_new_sub_path(cr_);
  cairo_save(cr_);
  cairo_translate(cr_, r.midX(), r.midY());
  cairo_scale(cr_, std::abs(r.width()) / 2, std::abs(r.height()) / 2);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  // The path survives the restore, as it isn't part of Cairo's saved state. Restoring now keeps a
  // later stroke from using the stretched scale for its pen.
  cairo_restore(cr_);
  cairo_close_path(cr_);
}
void GraphicsContext::closePath() { cairo_close_path(cr_); }
void GraphicsContext::fillPath(FillRule rule) {
  cairo_set_fill_rule(cr_, graphics_context::toCairo(rule));
  applyColor(state_.fill);
  cairo_fill(cr_);
}
void GraphicsContext::strokePath() {
  applyColor(state_.stroke);
  cairo_stroke(cr_);
}
void GraphicsContext::fillRect(const Rect& r) {
  // Discards any path the caller was building, so just the rect is filled.
  cairo_new_path(cr_);
  addRect(r);
  fillPath();
}
void GraphicsContext::strokeRect(const Rect& r) {
  cairo_new_path(cr_);
  addRect(r);
  strokePath();
}
void GraphicsContext::fillEllipse(const Rect& r) {
  cairo_new_path(cr_);
  addEllipse(r);
  fillPath();
}
void GraphicsContext::strokeEllipse(const Rect& r) {
  cairo_new_path(cr_);
  addEllipse(r);
  strokePath();
}
void GraphicsContext::clearRect(const Rect& r) {
  cairo_save(cr_);
  cairo_new_path(cr_);
  addRect(r);
  // CLEAR ignores the source, so no colour is set. In an opaque bitmap, image() later turns these
  // pixels black.
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

// ---- Gradients ----

void GraphicsContext::drawLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end) {
  graphics_context::paintGradient(cr_, cairo_pattern_create_linear(start.x, start.y, end.x, end.y), stops, state_.alpha);
}

void GraphicsContext::drawRadialGradient(const std::vector<GradientStop>& stops, Point c0, double r0, Point c1,
                                         double r1) {
  graphics_context::paintGradient(cr_, cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1), stops, state_.alpha);
}

// ---- Clipping ----

void GraphicsContext::clip(FillRule rule) {
  // Clips can just shrink: each one is intersected with the one before, and restoreState brings
  // the wider one back.
  cairo_set_fill_rule(cr_, graphics_context::toCairo(rule));
  cairo_clip(cr_);
}
void GraphicsContext::clipToRect(const Rect& r) {
  cairo_new_path(cr_);
  addRect(r);
  cairo_clip(cr_);
}

void GraphicsContext::clipToMask(const Rect& rect, const Image& mask) {
  if (!mask.hasPixels()) return;
  // Drawing from here on collects in a group until closeMasks. Popping the group also undoes
  // transforms set in between, so the rect is read in the same user space as now.
  cairo_push_group(cr_);
  // Keeps the mask alive until the group closes. The picture must already be owned by a shared_ptr
  // for shared_from_this to work.
  state_.masks.emplace_back(mask.shared_from_this(), rect);
}

void GraphicsContext::closeMasks() {
  while (!state_.masks.empty()) {
    auto [image, rect] = state_.masks.back();
    state_.masks.pop_back();
    // Popped before the size check below, so the groups stay balanced even for an empty rect,
    // whose drawing is dropped.
    cairo_pop_group_to_source(cr_);
    ImagePtr up = image->orientation() == ImageOrientation::Up ? nullptr : image->normalized();
    const Image& m = up ? *up : *image;
    if (rect.width() <= 0 || rect.height() <= 0) continue;
    // User space to mask pixels; nothing shows outside the rect.
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(m.surface());
    cairo_matrix_t matrix;
    // A pattern matrix maps user space to the pattern. A 2 x 1 pixel mask over Rect(10, 0, 20, 10)
    // gets scales of 0.1, so x = 14 lands at 0.4 in the first pixel and x = 26 at 1.6 in the
    // second.
    cairo_matrix_init_scale(&matrix, m.pixelWidth() / rect.width(), m.pixelHeight() / rect.height());
    cairo_matrix_translate(&matrix, -rect.x(), -rect.y());
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr_);
    // The source is the popped group, let through by the mask's alpha. The context alpha was
    // already used when drawing into the group.
    cairo_mask(cr_, pattern);
    cairo_restore(cr_);
    cairo_pattern_destroy(pattern);
  }
}

// Closes the masks opened since the last saveState; those of outer levels wait for their own
// restoreState.
void GraphicsContext::resetMask() { closeMasks(); }

// ---- Pictures ----

void GraphicsContext::drawImage(const Image& image, Point at, double alpha, BlendMode mode) {
  Size s = image.size();
  drawImage(image, Rect(at.x, at.y, s.width, s.height), alpha, mode);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect, double alpha, BlendMode mode) {
  if (!image.hasPixels()) return;
  ImagePtr up = image.orientation() == ImageOrientation::Up ? nullptr : image.normalized();
  const Image& img = up ? *up : image;
  cairo_surface_t* surface = img.surface();
  double pw = img.pixelWidth(), ph = img.pixelHeight();
  double a = alpha * state_.alpha;
  cairo_save(cr_);
  cairo_set_operator(cr_, graphics_context::toCairo(mode));
  // Insets come from the picture passed in, while the pixels and scale below come from its upright
  // copy.
  EdgeInsets in = image.capInsets();
  if (!image.isResizable()) {
    graphics_context::paintPart(cr_, surface, Rect(0, 0, pw, ph), rect, a);
  } else {
    double s = img.scale();
    // Caps keep their size unless the rect is too small for them.
    double l = in.left, r = in.right, t = in.top, b = in.bottom;
    // Caps never reach past the picture (a cap taller than it leaves no
    // middle to stretch), so no part is read from outside it.
    const double iw = pw / s, ih = ph / s;
    // Left and top are served first: insets of 2 and 5 on a picture 3 points wide become 2 and 1,
    // leaving no middle.
    l = std::clamp(l, 0.0, iw);
    r = std::clamp(r, 0.0, iw - l);
    t = std::clamp(t, 0.0, ih);
    b = std::clamp(b, 0.0, ih - t);
    // Caps too big for the rect shrink together: 10 + 10 points in a width of 10 give a factor of
    // 0.5, so 5 each.
    double fx = (l + r) > rect.width() && (l + r) > 0 ? rect.width() / (l + r) : 1;
    double fy = (t + b) > rect.height() && (t + b) > 0 ? rect.height() / (t + b) : 1;
    // Source cuts are in pixels, target cuts in points. A 3-pixel picture at scale 1 with caps of
    // 1, drawn 30 wide at 0, is cut at 0, 1, 2, 3 and lands at 0, 1, 29, 30.
    double sx[4] = {0, l * s, pw - r * s, pw};
    double sy[4] = {0, t * s, ph - b * s, ph};
    double dx[4] = {rect.x(), rect.x() + l * fx, rect.maxX() - r * fx, rect.maxX()};
    double dy[4] = {rect.y(), rect.y() + t * fy, rect.maxY() - b * fy, rect.maxY()};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        graphics_context::paintPart(cr_, surface, Rect(sx[j], sy[i], sx[j + 1] - sx[j], sy[i + 1] - sy[i]),
                  Rect(dx[j], dy[i], dx[j + 1] - dx[j], dy[i + 1] - dy[i]), a);
      }
    }
  }
  cairo_restore(cr_);
}

void GraphicsContext::drawTiledImage(const Image& image, const Rect& rect) {
  if (!image.hasPixels()) return;
  ImagePtr up = image.orientation() == ImageOrientation::Up ? nullptr : image.normalized();
  const Image& img = up ? *up : image;
  cairo_save(cr_);
  cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
  cairo_clip(cr_);
  cairo_translate(cr_, rect.x(), rect.y());
  // One unit becomes one picture pixel, so a tile 4 pixels wide at scale 2 repeats each 2 points.
  cairo_scale(cr_, 1 / img.scale(), 1 / img.scale());
  cairo_set_source_surface(cr_, img.surface(), 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_REPEAT);
  cairo_paint_with_alpha(cr_, state_.alpha);
  cairo_restore(cr_);
}

// ---- Text ----

Size GraphicsContext::drawText(std::string_view text, const Font& font, const Color& color, const Rect& rect,
                               TextAlignment alignment, LineBreakMode mode, int maxLines) {
  if (text.empty()) return {};
  TextAttributes attrs;
  attrs.font = font;
  attrs.foregroundColor = color;
  ParagraphStyle style;
  style.alignment = alignment;
  style.lineBreakMode = mode;
  attrs.paragraphStyle = style;
  auto frame = TextFrame::make(AttributedString(text, attrs), rect.size, maxLines);
  frame->draw(*this, rect.origin);
  return frame->roundedSize();
}

Size GraphicsContext::drawText(std::string_view text, const Font& font, const Color& color, Point at) {
  // With no width limit and a single line, the text does not wrap.
  return drawText(text, font, color, Rect(at.x, at.y, kTextUnconstrained, kTextUnconstrained), TextAlignment::Left,
                  LineBreakMode::Clip, 1);
}

void GraphicsContext::drawTextFrame(
    const TextFrame& frame, Point origin,
    const std::function<void(GraphicsContext&, const TextAttachment&, const Rect&)>& drawer) {
  frame.draw(*this, origin, drawer);
}

// Coordinates are device pixels, not points: point (2, 2) at scale 2 is pixel (4, 4). Outside the
// bitmap the result is clear.
Color GraphicsContext::pixelAt(int x, int y) const {
  if (!surface_) return Color::clear();
  cairo_surface_flush(surface_);
  int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  if (x < 0 || y < 0 || x >= w || y >= h) return Color::clear();
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  // ARGB32 is stored as a native 32-bit word, so the shifts hold for either byte order.
  uint32_t px = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface_))[x];
  double a = ((px >> 24) & 0xFF) / 255.0;
  if (a == 0) return Color::clear();
  // Divides the premultiplied colour by alpha: 0x80800000 has red and alpha both at 128/255,
  // giving red 1. The zero check above avoids dividing by 0.
  return {((px >> 16) & 0xFF) / 255.0 / a, ((px >> 8) & 0xFF) / 255.0 / a, (px & 0xFF) / 255.0 / a, a};
}

}  // namespace parlix::ui
