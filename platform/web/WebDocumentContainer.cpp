/*
 * Answers litehtml's callbacks for one page: it measures and draws text with Pango, paints
 * markers, backgrounds and borders on the Cairo context passed as hdc, and resolves addresses and
 * pictures. create_font hands out handles that come back to text_width and draw_text, so they must
 * outlive the document. Faces and the master style sheet are shared between containers, while
 * measured widths, pictures, clips and the base URL belong to one. Work on Pango objects runs
 * under Pango's lock, which fontCache, makeFace and layoutFor expect their caller to hold.
 * set_clip only records a clip; each drawing method applies the recorded ones between its own
 * cairo_save and cairo_restore.
 */
#include "platform/web/WebDocumentContainer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/ui/Image.h"
#include "platform/ui/PangoSupport.h"

namespace parlix::ui {
namespace web_document_container {

// Short and ours: what a page without style sheets needs to read well.
constexpr const char* kMasterStylesheet = R"(
html, body, div, p, address, blockquote, center, dl, dt, dd, fieldset, form, figure, figcaption,
h1, h2, h3, h4, h5, h6, header, footer, nav, section, article, aside, main, hr, ol, ul, menu, dir, pre,
details, summary, legend { display: block; }
head, script, style, title, meta, link, base, template, noscript, area, param, datalist, [hidden] { display: none; }
html { color: black; background-color: white; }
body { margin: 8px; line-height: 1.3; }
p, dl, blockquote, pre, figure { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 0.83em 0; font-weight: bold; }
h4 { font-size: 1em; margin: 1.12em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: 0.75em; margin: 1.67em 0; font-weight: bold; }
ul, ol, menu, dir { margin: 1em 0; padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; margin-top: 0; margin-bottom: 0; }
ol ol, ul ol { margin-top: 0; margin-bottom: 0; }
li { display: list-item; }
a[href] { color: #0645ad; text-decoration: underline; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
pre, code, tt, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
small { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
center { text-align: center; }
hr { border: 1px solid #999999; margin: 0.5em 0; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
table[border] { border: 1px solid #888888; }
table[border] td, table[border] th { border: 1px solid #aaaaaa; }
col { display: table-column; }
colgroup { display: table-column-group; }
img { display: inline-block; }
input, button, select, textarea { display: inline-block; border: 1px solid #999999; padding: 2px; }
input { width: 160px; height: 22px; }
textarea { width: 240px; height: 80px; }
input[type="hidden"] { display: none; }
)";

// Fonts litehtml asks for may be silly (a style sheet can say 10000000px).
constexpr int kMinFontSize = 1;
constexpr int kMaxFontSize = 512;
// Kept fonts and measured words before they are thrown away and made again.
constexpr size_t kFontsKept = 256;
constexpr size_t kWidthsKept = 100000;

}  // namespace web_document_container

// The measurements of one size, weight and style. The int fields are whole pixels for litehtml's
// layout; layoutBaseline keeps its fraction for drawing. Underline and strike positions are
// offsets from the baseline, positive downwards, so a strike line normally has a negative one.
struct WebDocumentContainer::FontFace {
  // Owned by the face and freed with it, so faces are passed around by pointer: a copied face
  // would free it a second time.
  PangoFontDescription* description = nullptr;
  int ascent = 0, descent = 0, height = 0, xHeight = 0;
  double underlinePosition = 0, underlineThickness = 1, strikePosition = 0, strikeThickness = 1;
  // Distance from a layout's top to its first baseline.
  double layoutBaseline = 0;
  // Calls into Pango, so the last reference to a face should be dropped with the lock held.
  ~FontFace() {
    if (description) pango_font_description_free(description);
  }
};

namespace web_document_container {

using FontKey = std::tuple<std::string, int, int, bool>;

// Faces shared by every page (under the Pango lock): measuring a face's
// metrics needs a font load, which costs more than a page's text.
std::map<FontKey, std::shared_ptr<const WebDocumentContainer::FontFace>>& fontCache() {
  static std::map<FontKey, std::shared_ptr<const WebDocumentContainer::FontFace>> cache;
  return cache;
}

// Lays out a single "x" and reads the metrics from it: the logical rectangle gives the line's
// height, the ink rectangle the x-height. The result is not changed afterwards, which lets pages
// share it.
std::shared_ptr<const WebDocumentContainer::FontFace> makeFace(int size, int weight, bool italic) {
  auto face = std::make_shared<WebDocumentContainer::FontFace>();
  PangoFontDescription* desc = pango_font_description_new();
  // The temporary string only has to last for the call, as Pango copies the family name.
  pango_font_description_set_family(desc, std::string(pango::kFontFamily).c_str());
  // An absolute size is in device units, so `size` counts pixels and is not scaled again by a font
  // resolution.
  pango_font_description_set_absolute_size(desc, double(size) * PANGO_SCALE);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  face->description = desc;

  PangoLayout* layout = pango_layout_new(pango::context());
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, "x", 1);
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
  double height = logical.height / double(PANGO_SCALE);
  g_object_unref(layout);
  face->layoutBaseline = baseline;
  // Both parts round up so that glyphs fit their box. With a baseline at 14.2 and a height of
  // 18.6, ascent is 15, descent is ceil(4.4) = 5 and height is 20, slightly more than Pango's own
  // line.
  face->ascent = int(std::ceil(baseline));
  face->descent = std::max(0, int(std::ceil(height - baseline)));
  face->height = face->ascent + face->descent;
  // Never 0, even when the font gives "x" no ink.
  face->xHeight = std::max(1, int(std::lround(ink.height / double(PANGO_SCALE))));

  PangoFontMetrics* metrics = pango_context_get_metrics(pango::context(), desc, nullptr);
  if (metrics) {
    // Pango measures these positions upwards from the baseline while Cairo's y grows downwards,
    // hence the minus signs here and for the strike line.
    face->underlinePosition = -pango_font_metrics_get_underline_position(metrics) / double(PANGO_SCALE);
    // At least one pixel, so that lines at small sizes do not fade away.
    face->underlineThickness =
        std::max(1.0, pango_font_metrics_get_underline_thickness(metrics) / double(PANGO_SCALE));
    face->strikePosition = -pango_font_metrics_get_strikethrough_position(metrics) / double(PANGO_SCALE);
    face->strikeThickness =
        std::max(1.0, pango_font_metrics_get_strikethrough_thickness(metrics) / double(PANGO_SCALE));
    pango_font_metrics_unref(metrics);
  } else {
    // Without metrics the underline sits a tenth of the size below the baseline and the strike
    // line half an x-height above it; both thicknesses keep their default of 1.
    face->underlinePosition = size / 10.0;
    face->strikePosition = -face->xHeight / 2.0;
  }
  return face;
}

void setSource(cairo_t* cr, const litehtml::web_color& color) {
  cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

// Adds the box's outline to the path and leaves clipping or filling to the caller. Only the
// horizontal radii are read, so corners are circular.
void roundedRect(cairo_t* cr, const litehtml::position& box, const litehtml::border_radiuses& r) {
  double x = box.x, y = box.y, w = box.width, h = box.height;
  if (r.top_left_x <= 0 && r.top_right_x <= 0 && r.bottom_left_x <= 0 && r.bottom_right_x <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // A radius is held to half the shorter side so that neighbouring arcs cannot overlap: 30 on a
  // 100 by 20 box becomes 10.
  auto radius = [&](int v) { return std::clamp(double(v), 0.0, std::min(w, h) / 2); };
  double tl = radius(r.top_left_x), tr = radius(r.top_right_x), br = radius(r.bottom_right_x),
         bl = radius(r.bottom_left_x);
  // Without a new sub-path, cairo_arc would draw a line from any current point to the first
  // corner.
  cairo_new_sub_path(cr);
  // The arcs go clockwise from the top right corner; cairo_arc joins each to the end of the one
  // before, which makes the straight sides.
  cairo_arc(cr, x + w - tr, y + tr, tr, -M_PI / 2, 0);
  cairo_arc(cr, x + w - br, y + h - br, br, 0, M_PI / 2);
  cairo_arc(cr, x + bl, y + h - bl, bl, M_PI / 2, M_PI);
  cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// -1 reads up to the terminating NUL, so `text` must be a C string.
bool validUtf8(const char* text) { return g_utf8_validate(text, -1, nullptr); }

}  // namespace web_document_container

WebDocumentContainer::WebDocumentContainer(std::string baseURL, WebDocument::ImageProvider images)
    : baseURL_(std::move(baseURL)), provider_(std::move(images)) {}

WebDocumentContainer::~WebDocumentContainer() {
  // fonts_ is cleared here by hand because members are destroyed only after this guard has
  // released the lock, and dropping the last reference to a face frees a Pango object.
  std::lock_guard guard(pango::pangoLock());
  if (layout_) g_object_unref(layout_);
  fonts_.clear();
}

litehtml::context& WebDocumentContainer::sharedContext() {
  // Built on first use and never deleted, so the style sheet is parsed once and the context stays
  // usable while other statics are being destroyed.
  static litehtml::context* context = [] {
    auto* made = new litehtml::context();
    made->load_master_stylesheet(web_document_container::kMasterStylesheet);
    return made;
  }();
  return *context;
}

const char* WebDocumentContainer::masterStylesheet() { return web_document_container::kMasterStylesheet; }

size_t WebDocumentContainer::WidthKeyHash::operator()(const WidthKey& key) const {
  return std::hash<std::string>()(key.text) ^ (std::hash<const void*>()(key.face) << 1);
}

std::string WebDocumentContainer::resolveURL(std::string_view reference, std::string_view base) const {
  std::string ref = base::text::trim(reference);
  // Spaces and other characters a URL may not hold are written as escapes first.
  static const base::CharacterSet kAllowed =
      base::CharacterSet::urlQueryAllowed().adding("#%[]");
  // '%' is let through so that existing escapes survive ("%20" does not become "%2520"), and '#'
  // so that a fragment stays a fragment.
  std::string escaped = base::percentEncode(ref, kAllowed);
  auto baseUrl = base::Url::parse(base.empty() ? std::string_view(baseURL_) : base);
  // The reference is tried as an address of its own only when there is no absolute base; a failed
  // resolve goes straight to the fallback.
  if (baseUrl && baseUrl->isAbsolute()) {
    if (auto resolved = baseUrl->resolve(escaped)) return resolved->string();
  } else if (auto absolute = base::Url::parse(escaped); absolute && absolute->isAbsolute()) {
    return absolute->string();
  }
  // The fallback is the trimmed text before escaping, so callers can get back something that is
  // not an absolute URL.
  return ref;
}

litehtml::uint_ptr WebDocumentContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                                     litehtml::font_style italic, unsigned int decoration,
                                                     litehtml::font_metrics* fm) {
  namespace wdc = web_document_container;
  // Clamped before the key is made, so 600 and 10000000 share the one cached face of 512.
  size = std::clamp(size, wdc::kMinFontSize, wdc::kMaxFontSize);
  const bool isItalic = italic == litehtml::fontStyleItalic;
  std::shared_ptr<const FontFace> face;
  {
    // The lock covers the lookup as well as makeFace, since the cache is shared between
    // containers.
    std::lock_guard guard(pango::pangoLock());
    // Every family maps to the one bundled face.
    wdc::FontKey key{std::string(pango::kFontFamily), size, weight, isItalic};
    auto& cache = wdc::fontCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
      // Handles hold shared pointers to their faces, so emptying the cache leaves fonts already
      // handed out intact.
      if (cache.size() >= wdc::kFontsKept) cache.clear();
      it = cache.emplace(key, wdc::makeFace(size, weight, isItalic)).first;
    }
    face = it->second;
  }
  if (fm) {
    fm->ascent = face->ascent;
    fm->descent = face->descent;
    fm->height = face->height;
    fm->x_height = face->xHeight;
    // With a decoration the spaces have to be drawn too, or the line would break between words.
    fm->draw_spaces = (decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough |
                                     litehtml::font_decoration_overline)) != 0;
  }
  // Each handle is allocated separately because litehtml keeps its raw address, which must not
  // move when the vector grows.
  fonts_.push_back(std::make_unique<FontHandle>(FontHandle{std::move(face), decoration}));
  return reinterpret_cast<litehtml::uint_ptr>(fonts_.back().get());
}

// Handles live as long as the container; litehtml frees its fonts only with
// the document, which the container outlives.
void WebDocumentContainer::delete_font(litehtml::uint_ptr hFont) {}

// Sets up the container's one reused layout. The caller holds the Pango lock, must not unref the
// result and must finish with it before the next call, which overwrites its font and text.
PangoLayout* WebDocumentContainer::layoutFor(const FontFace& face, const char* text) {
  if (!layout_) layout_ = pango_layout_new(pango::context());
  pango_layout_set_font_description(layout_, face.description);
  // Pango expects valid UTF-8; only text that fails the check pays for a cleaned copy.
  if (web_document_container::validUtf8(text)) {
    pango_layout_set_text(layout_, text, -1);
  } else {
    std::string clean = pango::sanitizeUtf8(text);
    pango_layout_set_text(layout_, clean.c_str(), int(clean.size()));
  }
  return layout_;
}

// Measures a word once per face and remembers the result, as layout asks for the same words again
// and again.
int WebDocumentContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
  auto* font = reinterpret_cast<FontHandle*>(hFont);
  if (!font || !text || !*text) return 0;
  // The face's address can serve as a key because fonts_ keeps every face handed out alive until
  // the container goes, so no other face can take that address.
  WidthKey key{font->face.get(), text};
  if (auto it = widths_.find(key); it != widths_.end()) return it->second;
  int width;
  {
    std::lock_guard guard(pango::pangoLock());
    PangoRectangle logical;
    // The logical width includes the advance of spaces, which have no ink.
    pango_layout_get_extents(layoutFor(*font->face, text), nullptr, &logical);
    // Rounded up so that a word never gets less room than it needs: 31.2 becomes 32.
    width = int(std::ceil(logical.width / double(PANGO_SCALE)));
  }
  if (widths_.size() >= web_document_container::kWidthsKept) widths_.clear();
  widths_.emplace(std::move(key), width);
  return width;
}

// Draws one run in the box litehtml gave it, then its decoration lines over the box's full width.
void WebDocumentContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                                     litehtml::web_color color, const litehtml::position& pos) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  auto* font = reinterpret_cast<FontHandle*>(hFont);
  if (!cr || !font || !text || !*text) return;
  const FontFace& face = *font->face;
  // litehtml places the box by the rounded metrics, so the baseline is found from its bottom edge.
  // With a bottom of 40 and a descent of 5 it is 35; a layoutBaseline of 14.2 then puts the
  // layout's top at 20.8.
  const double baseline = pos.bottom() - face.descent;
  // Held until the end because layoutFor's shared setup and the drawing of its layout must not be
  // interleaved with other Pango work.
  std::lock_guard guard(pango::pangoLock());
  cairo_save(cr);
  applyClips(cr);
  web_document_container::setSource(cr, color);
  cairo_move_to(cr, pos.x, baseline - face.layoutBaseline);
  pango_cairo_show_layout(cr, layoutFor(face, text));
  // Clears the current point left by the move, so the decoration rectangles start from an empty
  // path.
  cairo_new_path(cr);
  auto line = [&](double y, double thickness) {
    // The top edge is snapped to a whole pixel, which keeps thin lines from blurring over two
    // rows.
    cairo_rectangle(cr, pos.x, std::round(y), pos.width, thickness);
    cairo_fill(cr);
  };
  if (font->decoration & litehtml::font_decoration_underline) line(baseline + face.underlinePosition, face.underlineThickness);
  if (font->decoration & litehtml::font_decoration_linethrough) line(baseline + face.strikePosition, face.strikeThickness);
  // An overline follows the top of the box rather than the baseline, and borrows the underline's
  // thickness.
  if (font->decoration & litehtml::font_decoration_overline) line(pos.y, face.underlineThickness);
  cairo_restore(cr);
}

// CSS has 96 pixels and 72 points to the inch, so 12pt is 16px.
int WebDocumentContainer::pt_to_px(int pt) const { return int(std::lround(pt * 96.0 / 72.0)); }

const litehtml::tchar_t* WebDocumentContainer::get_default_font_name() const { return pango::kFontFamily.data(); }

// Paints the marker's picture when it is available, and otherwise falls through to a shape in the
// marker's colour.
void WebDocumentContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  if (!cr) return;
  cairo_save(cr);
  applyClips(cr);
  const litehtml::position& p = marker.pos;
  if (!marker.image.empty()) {
    ImagePtr image = imageFor(resolveURL(marker.image, marker.baseurl ? marker.baseurl : ""));
    if (image && image->hasPixels()) {
      cairo_translate(cr, p.x, p.y);
      // Stretches the picture to the marker's box: 32 pixels in a box 8 wide gives a scale of
      // 0.25.
      cairo_scale(cr, p.width / double(image->pixelWidth()), p.height / double(image->pixelHeight()));
      cairo_set_source_surface(cr, image->surface(), 0, 0);
      cairo_paint(cr);
      // This early return needs its own restore, or the clips, translation and scale would leak
      // into later drawing.
      cairo_restore(cr);
      return;
    }
  }
  web_document_container::setSource(cr, marker.color);
  switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
      cairo_set_line_width(cr, 1);
      // The radius is half a pixel short so that the 1-pixel stroke stays inside the box: a width
      // of 8 gives 3.5, with the outer edge at 4. The floor of 0.5 keeps tiny markers from getting
      // a zero or negative radius.
      cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, std::max(0.5, p.width / 2.0 - 0.5), 0, 2 * M_PI);
      cairo_stroke(cr);
      break;
    case litehtml::list_style_type_disc:
      cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
    case litehtml::list_style_type_none:
      break;
    // Any other marker type that arrives here is drawn as a filled box.
    default:
      cairo_rectangle(cr, p.x, p.y, p.width, p.height);
      cairo_fill(cr);
      break;
  }
  cairo_restore(cr);
}

// Looks a resolved address up among the page's pictures and asks the provider on a miss. Only
// pictures with pixels are kept, so one that arrives later is found by a later call.
ImagePtr WebDocumentContainer::imageFor(const std::string& url) {
  if (url.empty()) return nullptr;
  if (auto it = images_.find(url); it != images_.end()) return it->second;
  if (!provider_) return nullptr;
  ImagePtr image = provider_(url);
  if (!image || !image->hasPixels()) return nullptr;  // asked again next time
  // Turned upright before it is kept, because the drawing code paints the raw surface and scales
  // by pixel dimensions without looking at the orientation.
  if (image->orientation() != ImageOrientation::Up) image = image->normalized();
  images_[url] = image;
  return image;
}

void WebDocumentContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                      bool redraw_on_ready) {
  // The result is dropped; the call is made so that a picture already available is in images_
  // before its size is asked for.
  imageFor(resolveURL(src ? src : "", baseurl ? baseurl : ""));
}

void WebDocumentContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                          litehtml::size& sz) {
  ImagePtr image = imageFor(resolveURL(src ? src : "", baseurl ? baseurl : ""));
  if (!image) {
    // A zero size stands for a picture that is not there yet.
    sz.width = sz.height = 0;
    return;
  }
  // Layout uses the picture's size(), which is separate from the pixel dimensions that the drawing
  // code scales by.
  Size size = image->size();
  sz.width = int(std::lround(size.width));
  sz.height = int(std::lround(size.height));
}

// Clips to the box's rounded outline, then paints the colour and over it the picture, so neither
// can spill past the corners.
void WebDocumentContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  if (!cr) return;
  cairo_save(cr);
  applyClips(cr);
  web_document_container::roundedRect(cr, bg.clip_box, bg.border_radius);
  cairo_clip(cr);
  if (bg.color.alpha > 0) {
    web_document_container::setSource(cr, bg.color);
    cairo_paint(cr);
  }
  ImagePtr image = bg.image.empty() ? nullptr : imageFor(resolveURL(bg.image, bg.baseurl));
  if (image) {
    // A size of zero or less means none was given, and the picture's own is used.
    double w = bg.image_size.width > 0 ? bg.image_size.width : image->size().width;
    double h = bg.image_size.height > 0 ? bg.image_size.height : image->size().height;
    if (w > 0 && h > 0) {
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image->surface());
      cairo_matrix_t matrix;
      // A pattern matrix maps page coordinates to picture pixels, the reverse of a drawing
      // transform. A picture 200 pixels wide shown 100 wide gets a scale of 2; with position_x at
      // 30, page x 80 becomes (80 - 30) * 2 = pixel 100.
      cairo_matrix_init_scale(&matrix, image->pixelWidth() / w, image->pixelHeight() / h);
      cairo_matrix_translate(&matrix, -bg.position_x, -bg.position_y);
      cairo_pattern_set_matrix(pattern, &matrix);
      switch (bg.repeat) {
        case litehtml::background_repeat_no_repeat:
          // Padding repeats the edge pixels, so a scaled picture does not fade into transparency
          // along its border; the rectangle keeps it to a single tile.
          cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
          cairo_rectangle(cr, bg.position_x, bg.position_y, w, h);
          break;
        case litehtml::background_repeat_repeat_x:
          cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
          // The pattern repeats both ways, so the rectangle restricts it to one row: the clip
          // box's width but a single tile's height.
          cairo_rectangle(cr, bg.clip_box.x, bg.position_y, bg.clip_box.width, h);
          break;
        case litehtml::background_repeat_repeat_y:
          cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
          cairo_rectangle(cr, bg.position_x, bg.clip_box.y, w, bg.clip_box.height);
          break;
        default:
          cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
          cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
          break;
      }
      cairo_set_source(cr, pattern);
      cairo_fill(cr);
      // Drops only this function's reference; the context keeps its own for as long as the pattern
      // is its source.
      cairo_pattern_destroy(pattern);
    }
  }
  cairo_restore(cr);
}

// Fills each visible side in its own colour. Styles other than none and hidden all come out solid.
void WebDocumentContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                        const litehtml::position& box, bool root) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  if (!cr) return;
  cairo_save(cr);
  applyClips(cr);
  auto shown = [](const litehtml::border& b) {
    return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
  };
  const double x = box.x, y = box.y, r = box.right(), b = box.bottom();
  // A side that is not shown counts as width 0, so its neighbours run square to the edge of the
  // box instead of being cut for a missing corner.
  const double lw = shown(borders.left) ? borders.left.width : 0, tw = shown(borders.top) ? borders.top.width : 0,
               rw = shown(borders.right) ? borders.right.width : 0,
               bw = shown(borders.bottom) ? borders.bottom.width : 0;
  // Each side a trapezoid, so that corners meet on the diagonal.
  auto side = [&](const litehtml::border& border, std::initializer_list<std::pair<double, double>> points) {
    if (!shown(border)) return;
    web_document_container::setSource(cr, border.color);
    bool first = true;
    for (auto [px, py] : points) {
      if (first) cairo_move_to(cr, px, py);
      else cairo_line_to(cr, px, py);
      first = false;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
  };
  // For a box 100 wide at the origin, with a top border of 2 and side borders of 4, the points are
  // (0,0), (100,0), (96,2) and (4,2).
  side(borders.top, {{x, y}, {r, y}, {r - rw, y + tw}, {x + lw, y + tw}});
  side(borders.bottom, {{x, b}, {r, b}, {r - rw, b - bw}, {x + lw, b - bw}});
  side(borders.left, {{x, y}, {x + lw, y + tw}, {x + lw, b - bw}, {x, b}});
  side(borders.right, {{r, y}, {r - rw, y + tw}, {r - rw, b - bw}, {r, b}});
  cairo_restore(cr);
}

void WebDocumentContainer::set_caption(const litehtml::tchar_t* caption) { caption_ = caption ? caption : ""; }

// Takes a base address named by the page. It may be relative, in which case it is resolved against
// the present base; an empty or unresolvable one leaves the base as it was. Later resolveURL calls
// use the new value.
void WebDocumentContainer::set_base_url(const litehtml::tchar_t* base_url) {
  if (!base_url || !*base_url) return;
  std::string resolved = resolveURL(base_url);
  if (auto url = base::Url::parse(resolved); url && url->isAbsolute()) baseURL_ = resolved;
}

void WebDocumentContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  switch (tt) {
    case litehtml::text_transform_uppercase:
      text = base::text::uppercase(text);
      break;
    case litehtml::text_transform_lowercase:
      text = base::text::lowercase(text);
      break;
    case litehtml::text_transform_capitalize:
      // Only an ASCII first letter changes. The bytes of a multi-byte character lie outside a to
      // z, so the text stays valid UTF-8.
      if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
      break;
    default:
      break;
  }
}

// Pushes a clip for later drawing calls; del_clip takes the newest off again, so the two must be
// paired. An axis marked invalid is opened wide instead of being limited.
void WebDocumentContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius,
                                    bool valid_x, bool valid_y) {
  litehtml::position clip = pos;
  // Large enough to act as no limit, yet small enough for int: the far edge is -2^28 + 2^29 =
  // 2^28.
  constexpr int kFar = 1 << 28;
  if (!valid_x) {
    clip.x = -kFar;
    clip.width = 2 * kFar;
  }
  if (!valid_y) {
    clip.y = -kFar;
    clip.height = 2 * kFar;
  }
  clips_.push_back(clip);
}

void WebDocumentContainer::del_clip() {
  if (!clips_.empty()) clips_.pop_back();
}

// Each cairo_clip intersects with those before it, so nested clips only narrow the area. Call it
// after cairo_save, because only the restore widens the clip again, and before any translate or
// scale, because clips are in page coordinates.
void WebDocumentContainer::applyClips(cairo_t* cr) const {
  for (const auto& clip : clips_) {
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(cr);
  }
}

void WebDocumentContainer::get_client_rect(litehtml::position& client) const {
  // A page has no fixed window height, so one and a half times the width stands in: 400 gives 600,
  // and 375 gives 562 by integer division.
  client = litehtml::position(0, 0, viewportWidth_, viewportWidth_ * 3 / 2);
}

// Must agree with get_client_rect on width and height, or media queries and layout would assume
// different viewports. WebDocument::layout sets the viewport width before it calls media_changed,
// so the queries see the new one.
void WebDocumentContainer::get_media_features(litehtml::media_features& media) const {
  media.type = litehtml::media_type_screen;
  media.width = media.device_width = viewportWidth_;
  media.height = media.device_height = viewportWidth_ * 3 / 2;
  media.color = 8;
  media.color_index = 256;
  media.monochrome = 0;
  // The same 96 per inch that pt_to_px uses.
  media.resolution = 96;
}

// A fixed answer that does not depend on the page or on the user's settings.
void WebDocumentContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  language = "zh";
  culture = "zh-CN";
}

}  // namespace parlix::ui
