/*
 * Paints a tree of views into a cairo bitmap and hands the bitmap out as a picture or as PNG
 * bytes. drawTree does the walk: for each view it sets up coordinates, opacity and clip, then
 * paints the background, the content chosen by drawContent, the subviews and last the border.
 * contentExtent and drawsContent answer questions about that same painting without doing it, so
 * they have to change together with the draw functions. Besides the views themselves, the output
 * depends on the uptime clock, which blinks the caret, and a process-wide counter records the
 * placeholder boxes.
 */
#include "platform/ui/Renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <cairo.h>

#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PngEncoder.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextFrame.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {
namespace renderer {

constexpr Color kPlaceholderFill = Color::rgba(0.88, 0.88, 0.88);
constexpr Color kPlaceholderText = Color::rgba(0.4, 0.4, 0.4);

// Only adds to the current path. The caller begins the path before this and clips, fills or
// strokes it afterwards.
void addShape(GraphicsContext& ctx, const Rect& r, double radius) {
  if (radius > 0) ctx.addRoundedRect(r, radius);
  else ctx.addRect(r);
}

// Where a picture of `size` goes in `bounds` for a content mode.
Rect imageRect(ContentMode mode, Size size, const Rect& b) {
  double w = size.width, h = size.height;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // An empty picture has no aspect to keep, and the factors below would divide by zero.
      if (w <= 0 || h <= 0) return b;
      // A 10 x 5 picture in 20 x 20 bounds has the factors 2 and 4. Fit takes 2 and gives 20 x 10
      // at y = 5; fill takes 4 and gives 40 x 20 at x = -10, spilling over both sides.
      double f = mode == ContentMode::ScaleAspectFit ? std::min(b.width() / w, b.height() / h)
                                                     : std::max(b.width() / w, b.height() / h);
      return Rect(b.midX() - w * f / 2, b.midY() - h * f / 2, w * f, h * f);
    }
    // From here on the picture keeps its own size, so a large one reaches past the bounds unless
    // the view clips.
    case ContentMode::Center: return Rect(b.midX() - w / 2, b.midY() - h / 2, w, h);
    case ContentMode::Top: return Rect(b.midX() - w / 2, b.minY(), w, h);
    case ContentMode::Bottom: return Rect(b.midX() - w / 2, b.maxY() - h, w, h);
    case ContentMode::Left: return Rect(b.minX(), b.midY() - h / 2, w, h);
    case ContentMode::Right: return Rect(b.maxX() - w, b.midY() - h / 2, w, h);
    case ContentMode::TopLeft: return Rect(b.minX(), b.minY(), w, h);
    case ContentMode::TopRight: return Rect(b.maxX() - w, b.minY(), w, h);
    case ContentMode::BottomLeft: return Rect(b.minX(), b.maxY() - h, w, h);
    case ContentMode::BottomRight: return Rect(b.maxX() - w, b.maxY() - h, w, h);
  }
  return b;
}

// The local static is set up on first use, even when threads race for it. Relaxed order is enough
// where it is used, as the count guards no other data.
std::atomic<int64_t>& bundlePlaceholderCount() {
  static std::atomic<int64_t> count{0};
  return count;
}

// A missing picture shows as a light grey box with its name.
void drawPlaceholder(GraphicsContext& ctx, const Image& image, const Rect& rect) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  // Counted after the check for an empty rectangle and before the one for a name: a box of no size
  // does not count, a box without a name does.
  if (image.isBundlePlaceholder()) bundlePlaceholderCount().fetch_add(1, std::memory_order_relaxed);
  ctx.setFillColor(kPlaceholderFill);
  ctx.fillRect(rect);
  if (image.name().empty()) return;
  ctx.saveState();
  ctx.clipToRect(rect);
  // A third of the height, held between 6 and 10 points: a box 24 high gets 8, one 12 high gets 6
  // instead of 4. The clip above cuts the name where even the smallest font is taller than the
  // box.
  Font font = Font::systemFont(std::clamp(rect.height() / 3, 6.0, 10.0));
  double lh = TextLayout::lineHeight(font);
  ctx.drawText(image.name(), font, kPlaceholderText, Rect(rect.x(), rect.midY() - lh / 2, rect.width(), lh),
               TextAlignment::Center, LineBreakMode::TruncateMiddle, 1);
  ctx.restoreState();
}

void drawPicture(GraphicsContext& ctx, const Image& image, const Rect& rect, const View& view) {
  if (!image.hasPixels()) return drawPlaceholder(ctx, image, rect);
  if (image.renderingMode() == ImageRenderingMode::AlwaysTemplate) {
    // The tinted picture gets the cap insets of the original, so that it is stretched by the same
    // caps. If tinting gives nothing, nothing is drawn, not even the grey box.
    ImagePtr tinted = image.tinted(view.tintColor());
    if (tinted) ctx.drawImage(*tinted->resizableImage(image.capInsets()), rect);
    return;
  }
  ctx.drawImage(image, rect);
}

void drawLabel(GraphicsContext& ctx, const Label& label) {
  if (label.text().empty()) return;
  Rect b = label.bounds();
  int lines = label.numberOfLines();
  if (auto attributed = label.attributedText()) {
    // The height is kept at 1 or more, so a label without height still gets a frame to lay out in.
    auto frame = TextFrame::make(attributed, {b.width(), std::max(b.height(), 1.0)}, lines);
    // Centred vertically, but text taller than the label starts at its top edge: a frame of 30 in
    // a height of 20 gives max(0, -5) = 0.
    double y = b.y() + std::max(0.0, (b.height() - frame->size().height) / 2);
    frame->draw(ctx, {b.x(), y});
    return;
  }
  Rect text = label.textRectForBounds(b, lines);
  Font font = label.displayFont();
  // Takes its height from the text but its width from the label, since the alignment has to work
  // across the whole label. contentExtent builds the same rectangle and must stay in step.
  Rect area(b.x(), text.y(), b.width(), std::max(text.height(), 1.0));
  Color shadow = label.shadowColor();
  // The shadow goes first, so the text lies over it.
  if (!shadow.isClear()) {
    Size off = label.shadowOffset();
    ctx.drawText(label.text(), font, shadow, area.offsetBy(off.width, off.height), label.textAlignment(),
                 label.lineBreakMode(), lines);
  }
  ctx.drawText(label.text(), font, label.currentTextColor(), area, label.textAlignment(), label.lineBreakMode(),
               lines);
}

// The caret of the text being edited, while the blink shows it.
bool showsCaret(const View& view) { return view.isFirstResponder() && Renderer::isCaretBlinkOn(); }

void drawCaret(GraphicsContext& ctx, const View& view, double x, double y, double height) {
  ctx.setFillColor(view.tintColor());
  // x is the middle of the caret. Its left edge is rounded to a whole unit: x = 45.3 gives
  // round(44.3) = 44, so the bar covers 44 to 46.
  ctx.fillRect(Rect(std::round(x - Renderer::kCaretWidth / 2), y, Renderer::kCaretWidth, height));
}

// Where the caret stands in a line of `shown` text laid out in `line`: after
// `before` (the shown text in front of it), by the line's alignment.
double caretX(const std::string& shown, const std::string& before, const Font& font, const Rect& line,
              TextAlignment alignment) {
  const double width = shown.empty() ? 0 : TextLayout::sizeWithFont(shown, font).width;
  const double offset = before.empty() ? 0 : TextLayout::sizeWithFont(before, font).width;
  double start = line.x();
  // Text wider than the line counts as just filling it, so its start never falls left of the line.
  // In a line from 0 to 100, centred text 40 wide starts at 30, and 10 of it in front puts the
  // caret at 40.
  if (alignment == TextAlignment::Center) start = line.midX() - std::min(width, line.width()) / 2;
  else if (alignment == TextAlignment::Right) start = line.maxX() - std::min(width, line.width());
  // Holds the caret at the line's end when the text in front of it is longer than the line.
  return std::clamp(start + offset, line.x(), line.maxX());
}

// The field's border, then its text (dots when secure) or the grey placeholder.
void drawTextField(GraphicsContext& ctx, const TextField& field) {
  Rect b = field.bounds();
  if (field.borderStyle() != TextBorderStyle::None) {
    ctx.saveState();
    ctx.setStrokeColor(field.borderStyle() == TextBorderStyle::Line ? Color::black() : Color::lightGray());
    ctx.setLineWidth(1);
    // A stroke lies half on each side of its path, so the half point inset keeps the 1 point line
    // inside the bounds.
    Rect edge = b.insetBy(0.5, 0.5);
    if (field.borderStyle() == TextBorderStyle::RoundedRect) {
      ctx.addRoundedRect(edge, 6);
      ctx.strokePath();
    } else {
      ctx.strokeRect(edge);
    }
    ctx.restoreState();
  }
  Rect area = field.textRectForBounds(b);
  bool placeholder = field.text().empty();
  std::string shown = field.text();
  if (!placeholder && field.isSecureTextEntry()) {
    std::string dots;
    // A character outside the basic plane takes two UTF-16 units and so shows as two dots.
    for (size_t i = 0, n = base::text::length16(shown); i < n; ++i) dots += "\u2022";
    shown = dots;
  }
  // Kept apart from the placeholder, which must not push the caret along: in an empty field the
  // caret stands where typing will begin.
  const std::string typed = placeholder ? std::string() : shown;
  if (placeholder) shown = field.placeholder();
  double lineHeight = TextLayout::lineHeight(field.font());
  Rect line(area.x(), area.y() + std::max(0.0, (area.height() - lineHeight) / 2), area.width(), lineHeight);
  if (!shown.empty())
    ctx.drawText(shown, field.font(), placeholder ? field.placeholderColor() : field.textColor(), line,
                 field.textAlignment(), LineBreakMode::Clip, 1);
  if (showsCaret(field)) {
    // Secure dots stand one for each UTF-16 unit, so the caret's offset counts in the same units.
    const TextRange16 selection = textedit::clip(typed, field.selectedRange());
    // The caret stands at the end of the selection, or after the whole text when there is none.
    // With {2, 0} in "Hello" the text in front is "He".
    const size_t at = selection.found() ? selection.location + selection.length : base::text::length16(typed);
    const std::string before = base::text::substr16(typed, 0, at);
    drawCaret(ctx, field, caretX(typed, before, field.font(), line, field.textAlignment()), line.y(), lineHeight);
  }
}

// The text wrapped inside the insets, scrolled by the content offset.
void drawTextView(GraphicsContext& ctx, const TextView& textView) {
  const bool caret = showsCaret(textView);
  // An empty view that is being edited goes on, as its caret still has to be drawn.
  if (textView.text().empty() && !caret) return;
  Rect b = textView.bounds();
  double inset = TextView::kTextInset;
  // A view narrower than its two insets would give a width of zero or less to wrap in.
  double width = std::max(b.width() - 2 * inset, 1.0);
  Size size = TextLayout::sizeWithFont(textView.text(), textView.font(), {width, kTextUnconstrained},
                                       LineBreakMode::WordWrap);
  // Scrolling down by 20 moves the text up by 20. The area is as high as the whole text, not the
  // view.
  Rect area(b.x() + inset, b.y() + inset - textView.contentOffset().y, width, size.height);
  ctx.saveState();
  // Clips whatever clipsToBounds says, because scrolled text would otherwise run over the views
  // around it.
  ctx.clipToRect(b);
  ctx.drawText(textView.text(), textView.font(), textView.textColor(), area, textView.textAlignment(),
               LineBreakMode::WordWrap, 0);
  if (caret) {
    // The caret ends the last line of the text in front of it, wrapped as the whole text is.
    const std::string& text = textView.text();
    const TextRange16 selection = textedit::clip(text, textView.selectedRange());
    const size_t at = selection.found() ? selection.location + selection.length : base::text::length16(text);
    const std::string before = base::text::substr16(text, 0, at);
    const double lineHeight = TextLayout::lineHeight(textView.font());
    auto lines = before.empty() ? std::vector<std::string>{}
                                : TextLayout::displayedLines(before, textView.font(), {width, kTextUnconstrained},
                                                             LineBreakMode::WordWrap);
    std::string last = lines.empty() ? std::string() : lines.back();
    size_t row = lines.empty() ? 0 : lines.size() - 1;
    // After a line break the caret belongs at the start of the next row. If "ab" and a break lay
    // out as one line, row becomes 1, the second row, and the empty last line puts the offset at
    // 0.
    if (!before.empty() && before.back() == '\n') {
      last.clear();
      row = lines.size();
    }
    Rect line(area.x(), area.y() + row * lineHeight, width, lineHeight);
    drawCaret(ctx, textView, caretX(last, last, textView.font(), line, textView.textAlignment()), line.y(),
              lineHeight);
  }
  ctx.restoreState();
}

// A switch is a rounded track, tinted when on, with its thumb at that end.
void drawSwitch(GraphicsContext& ctx, const Switch& toggle) {
  const Rect b = toggle.bounds();
  // Half the height as radius turns both ends of the track into half circles.
  const double radius = b.height() / 2;
  ctx.beginPath();
  ctx.addRoundedRect(b, radius);
  ctx.setFillColor(toggle.isOn() ? toggle.onTintColor : Color::rgba(0.9, 0.9, 0.9));
  ctx.fillPath();
  // The thumb keeps 2 points of track around it. In a switch of 51 x 31 it is 27 wide and starts
  // at x = 22 when on and x = 2 when off.
  const double d = b.height() - 4;
  const Rect thumb(toggle.isOn() ? b.maxX() - d - 2 : b.minX() + 2, b.minY() + 2, d, d);
  ctx.beginPath();
  ctx.addEllipse(thumb);
  ctx.setFillColor(toggle.thumbTintColor);
  ctx.fillPath();
  ctx.beginPath();
  ctx.addEllipse(thumb);
  ctx.setStrokeColor(Color::rgba(0.8, 0.8, 0.8));
  ctx.setLineWidth(0.5);
  ctx.strokePath();
}

void drawContent(GraphicsContext& ctx, View& view) {
  // The first type that matches decides, and a subclass of a listed control draws as that control.
  // A switch returns at once, so its custom drawing is not asked for; the other types go on to it
  // below.
  if (auto* toggle = dynamic_cast<Switch*>(&view)) {
    drawSwitch(ctx, *toggle);
    return;
  }
  if (auto* label = dynamic_cast<Label*>(&view)) {
    drawLabel(ctx, *label);
  } else if (auto* textView = dynamic_cast<TextView*>(&view)) {
    drawTextView(ctx, *textView);
  } else if (auto* field = dynamic_cast<TextField*>(&view)) {
    drawTextField(ctx, *field);
  } else if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
    if (auto image = imageView->currentImage()) {
      Size size = image->size();
      Rect r = imageRect(view.contentMode(), size, view.bounds());
      // A picture without pixels or size would get an empty rectangle in modes such as Center, and
      // drawPlaceholder would then show nothing.
      if (!image->hasPixels() && (size.width <= 0 || size.height <= 0)) r = view.bounds();
      drawPicture(ctx, *image, r, view);
    }
  } else if (auto* button = dynamic_cast<Button*>(&view)) {
    // The title and picture are subviews; the background is the button's own.
    if (auto background = button->currentBackgroundImage(); background && background->hasPixels()) {
      // A background without pixels is passed over, so a button shows no grey box for it and adds
      // nothing to the count.
      drawPicture(ctx, *background, view.bounds(), view);
    }
  }
  // Custom drawing lies over the built-in content and under the subviews. The saved state keeps
  // its colours, clip and transform from reaching them.
  if (view.hasCustomDrawing()) {
    ctx.saveState();
    view.draw(ctx, view.bounds());
    ctx.restoreState();
  }
}

void drawTree(GraphicsContext& ctx, View& view, bool root, bool showHidden = false,
              const Renderer::PaintFilter* filter = nullptr) {
  // A root is drawn even when hidden or fully transparent. showHidden lifts only the hidden check,
  // and only for this view, since the recursion below passes false. Skipping a view skips its
  // subviews too.
  if (!root && ((view.isHidden() && !showHidden) || view.alpha() <= 0.01)) return;
  // Asked before anything is saved in the context, so both early returns leave its state balanced.
  if (filter && filter->skips(view)) return;
  Rect b = view.bounds();
  const Layer& layer = view.layer();
  ctx.saveState();
  if (!root) {
    // Into the view's coordinates: around its centre, through its transform.
    Point c = view.center();
    // A 10 x 10 view centred at (70, 70) and scaled by 2: the origin moves to (70, 70), units
    // double, and the step back by (-5, -5) lands the corner at (60, 60). Another order would turn
    // or scale it around its corner.
    ctx.translate(c.x, c.y);
    if (!view.transform().isIdentity()) ctx.concat(view.transform());
    ctx.translate(-b.width() / 2, -b.height() / 2);
  }
  // The bounds origin is the scroll position: with y = 30 the subviews move up by 30, while the
  // background, drawn at the bounds, stays in place.
  ctx.translate(-b.x(), -b.y());
  bool layered = !root && view.alpha() < 1;
  // The view and its subviews are gathered in one layer and blended once. Fading each alone would
  // let the background show through the children.
  if (layered) {
    ctx.setAlpha(ctx.alpha() * view.alpha());
    ctx.beginTransparencyLayer();
  }
  double radius = std::max(0.0, layer.cornerRadius);
  // Set before the background and held until restoreState, so it cuts the content, the subviews
  // and the border alike.
  if (view.clipsToBounds()) {
    ctx.beginPath();
    addShape(ctx, b, radius);
    ctx.clip();
  }
  Color background = view.backgroundColor();
  if (!background.isClear()) {
    ctx.setFillColor(background);
    ctx.beginPath();
    addShape(ctx, b, radius);
    ctx.fillPath();
  }
  drawContent(ctx, view);

  std::vector<View*> children;
  for (const auto& child : view.subviews()) children.push_back(child.get());
  // A higher zPosition is painted later and so lies on top. The sort must be stable, because equal
  // positions, the usual case, keep the order of the subviews.
  std::stable_sort(children.begin(), children.end(),
                   [](View* x, View* y) { return x->layer().zPosition < y->layer().zPosition; });
  for (View* child : children) drawTree(ctx, *child, false, false, filter);

  // The border lies inside the bounds, over the subviews.
  if (layer.borderWidth > 0 && !layer.borderColor.isClear()) {
    // The path runs through the middle of the border: width 4 and radius 10 give an inset of 2 and
    // a path radius of 8, so the outer edge meets the background's corner.
    double w = layer.borderWidth;
    ctx.setStrokeColor(layer.borderColor);
    ctx.setLineWidth(w);
    ctx.beginPath();
    addShape(ctx, b.insetBy(w / 2, w / 2), std::max(0.0, radius - w / 2));
    ctx.strokePath();
  }
  // Closed in the reverse order of opening: the layer began inside the saved state and has to end
  // there.
  if (layered) ctx.endTransparencyLayer();
  ctx.restoreState();
}

// The context's own surface as the picture, without a copy (the context is
// not drawn into again). An opaque one gets every alpha whole again, which a
// Clear or Copy blend may have lowered.
ImagePtr takeImage(GraphicsContext& ctx, bool opaque) {
  // cairo_get_target adds no reference, so the surface outlives the context only through one the
  // picture holds.
  cairo_surface_t* surface = cairo_get_target(ctx.cairo());
  // cairo may still hold drawing back; the flush brings it into the memory read and written below.
  cairo_surface_flush(surface);
  if (opaque) {
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
      // Rows are found by the stride, which is in bytes and may be more than four times the width.
      // size_t keeps the product from overflowing an int.
      auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
      // Sets the top byte, the alpha, and leaves the colour: 0x80402010 becomes 0xFF402010.
      for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
    }
    // Tells cairo that the pixels changed behind its back.
    cairo_surface_mark_dirty(surface);
  }
  return Image::fromSurface(surface, ctx.scale());
}

ImagePtr renderRoot(View& view, double scale, bool asRoot) {
  Size size = view.bounds().size;
  // The bitmap is just as large as the bounds, so whatever spills over them is cut off. Places
  // where nothing draws stay transparent.
  auto ctx = GraphicsContext::makeBitmap(size, scale);
  drawTree(*ctx, view, asRoot);
  return takeImage(*ctx, false);
}

// Text and pictures whose ink can stand a little outside their layout boxes.
constexpr double kInkOverhang = 2;

}  // namespace renderer

int64_t Renderer::caretBlinkPhase() {
  // An uptime of 0.7 s gives phase 1, caret off; 1.2 s gives phase 2, caret on.
  return static_cast<int64_t>(std::floor(base::Clock::uptime() / kCaretBlinkInterval));
}

void Renderer::drawView(GraphicsContext& context, View& view) { renderer::drawTree(context, view, true); }

int64_t Renderer::bundlePlaceholdersDrawn() { return renderer::bundlePlaceholderCount().load(std::memory_order_relaxed); }

void Renderer::resetBundlePlaceholdersDrawnForTesting() { renderer::bundlePlaceholderCount().store(0); }

ImagePtr Renderer::render(View& view, double scale) { return renderer::renderRoot(view, scale, true); }

ImagePtr Renderer::renderWindows(const std::vector<std::shared_ptr<Window>>& windows, Size screen, double scale) {
  auto ctx = GraphicsContext::makeBitmap(screen, scale, true);
  for (const auto& window : windows) {
    // Windows are not roots here, so their centre, transform and alpha apply and place them on the
    // screen. Later ones cover earlier ones, and null entries are passed over.
    if (window) renderer::drawTree(*ctx, *window, false, true);
  }
  return renderer::takeImage(*ctx, true);
}

void Renderer::drawWindow(GraphicsContext& context, Window& window, const PaintFilter* filter) {
  // The context's origin has to be the screen's, because the window is placed by its own centre.
  renderer::drawTree(context, window, false, true, filter);
}

// Goes by type, so an empty label also counts as drawing. A control added to drawContent has to be
// added here as well.
bool Renderer::drawsContent(View& view) {
  if (view.hasCustomDrawing()) return true;
  if (dynamic_cast<Label*>(&view) || dynamic_cast<TextView*>(&view) || dynamic_cast<TextField*>(&view) ||
      dynamic_cast<ImageView*>(&view) || dynamic_cast<Switch*>(&view)) {
    return true;
  }
  auto* button = dynamic_cast<Button*>(&view);
  return button && button->currentBackgroundImage();
}

Rect Renderer::contentExtent(View& view) {
  Rect b = view.bounds();
  // The clip in drawTree cuts everything at the bounds, so no content needs measuring.
  if (view.clipsToBounds()) return b;
  if (auto* label = dynamic_cast<Label*>(&view)) {
    if (label->text().empty()) return b;
    Rect text = label->textRectForBounds(b, label->numberOfLines());
    Size shadow = label->shadowColor().isClear() ? Size{0, 0} : label->shadowOffset();
    Rect area(b.x(), text.y(), b.width(), std::max(text.height(), 1.0));
    // Takes in the bounds, the text and its shadow: a shadow offset of (0, 3) reaches 3 points
    // below the text.
    Rect ink = b.unionWith(area).unionWith(area.offsetBy(shadow.width, shadow.height));
    if (auto attributed = label->attributedText()) {
      auto frame = TextFrame::make(attributed, {b.width(), std::max(b.height(), 1.0)}, label->numberOfLines());
      ink = ink.unionWith(Rect(b.x(), b.y(), std::max(b.width(), frame->size().width), frame->size().height));
    }
    // A negative inset grows the rectangle, here by the overhang on each side.
    return ink.insetBy(-renderer::kInkOverhang, -renderer::kInkOverhang);
  }
  if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
    if (auto image = imageView->currentImage(); image && image->hasPixels()) {
      // A 10 x 5 picture filling 20 x 20 bounds by aspect covers x from -10 to 30. With the
      // overhang the extent is -12..32 by -2..22.
      return b.unionWith(renderer::imageRect(view.contentMode(), image->size(), b)).insetBy(-renderer::kInkOverhang, -renderer::kInkOverhang);
    }
  }
  if (drawsContent(view)) return b.insetBy(-renderer::kInkOverhang, -renderer::kInkOverhang);
  return b;
}

ImagePtr Renderer::renderApplication(double scale) {
  return renderWindows(Application::shared().windows(), Screen::mainScreen().bounds().size, scale);
}

std::string Renderer::screenshotPNG(const Image& image) {
  cairo_surface_t* surface = image.surface();
  // A picture without a surface gives an empty string.
  if (!surface) return {};
  cairo_surface_flush(surface);
  return encodeFastPng(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)),
                       cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                       cairo_image_surface_get_stride(surface));
}

bool Renderer::writePNG(View& view, const std::string& path, double scale) {
  ImagePtr image = render(view, scale);
  // Without a picture the file is not touched and the result is false.
  return image && base::file::writeBytes(path, screenshotPNG(*image));
}

bool Renderer::writeApplicationPNG(const std::string& path, double scale) {
  ImagePtr image = renderApplication(scale);
  return image && base::file::writeBytes(path, screenshotPNG(*image));
}

}  // namespace parlix::ui
