/*
 * Finds, decodes, draws and transforms pictures whose pixels sit in ARGB32 cairo surfaces. A
 * lookup by name runs under one mutex: it drops state that belongs to other bundle folders, asks
 * the cache, then tries the files folder by folder, and last builds a placeholder sized from the
 * manifest; whatever comes out is cached. Copies share pixels by reference count, so code here
 * fills a surface before wrapping it in a picture, not after. Encoding, cropping, tinting and
 * rounding start from normalized(), so they work on upright pixels.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <optional>

#include <cairo.h>
#include <nlohmann/json.hpp>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageCodec.h"

namespace parlix::ui {
namespace image {

// A picture named() gave: shared while anything uses it, and held by the
// cache itself while it is among the recent ones that fit the budget.
struct Named {
  // Lets find() hand out the same object while some user still has it, even after the cache itself
  // has let go.
  std::weak_ptr<Image> image;
  ImagePtr held;
  // Counted in heldBytes_ only while held is set, so it must not change during that time or the
  // sum drifts.
  size_t bytes = 0;
  std::list<std::string>::iterator recent;  // valid while held
};

// Every picture costs at least this, so the held ones are bounded in number too.
constexpr size_t kLeastBytes = 256;

// Has no lock of its own: callers hold Bundle::mutex. Between calls an entry is in recent_ exactly
// when its held pointer is set, and heldBytes_ is the sum of bytes over those entries.
class NamedCache {
 public:
  // A hit also moves the picture to the front of recent_, and may take it back into the held set
  // if only its users were keeping it alive.
  ImagePtr find(std::string_view name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) return nullptr;
    Named& e = it->second;
    ImagePtr image = e.held ? e.held : e.image.lock();
    if (!image) {
      // The last user is gone and the cache had let go, so the entry is dead; the caller gets null
      // and loads the picture again.
      entries_.erase(it);
      return nullptr;
    }
    // The local pointer keeps the picture alive here, so hold() may clear e.held without
    // destroying what is about to be returned.
    hold(it->first, e, image);
    return image;
  }

  // Call only after find() has missed for this name: bytes is overwritten before hold() runs,
  // which would upset heldBytes_ if the entry were still held.
  void add(const std::string& name, const ImagePtr& image) {
    // Dead names would otherwise stay in the map until someone asked for them again, so each new
    // picture pays for a sweep.
    dropUnused();
    Named& e = entries_[name];
    e.image = image;
    // Measured once, when the picture is complete. A placeholder has no pixel bytes and so counts
    // as 256; with an 8 MiB budget that allows at most 32768 held entries.
    e.bytes = std::max(image->pixelBytes(), kLeastBytes);
    hold(name, e, image);
  }

  void clear() {
    entries_.clear();
    recent_.clear();
    heldBytes_ = 0;
  }

  size_t heldBytes() const { return heldBytes_; }

 private:
  // Most recent first; the oldest leave once the held bytes pass the budget.
  void hold(const std::string& name, Named& e, const ImagePtr& image) {
    // A held entry is already in the sum, so only its place in the list is given up; one not held
    // is added to the sum now and taken out again below if it is too large.
    if (e.held) recent_.erase(e.recent);
    else heldBytes_ += e.bytes;
    // The test is strict, so a picture of exactly 2 MiB is still held.
    if (e.bytes > Image::kNamedLargestHeld) {
      // Kept only by its users: a full-screen picture is drawn again when its screen comes back.
      e.held = nullptr;
      heldBytes_ -= e.bytes;
      return;
    }
    e.held = image;
    recent_.push_front(name);
    e.recent = recent_.begin();
    // Five pictures of 2 MiB make 10 MiB: the oldest leaves, and at 8 MiB the loop stops because
    // the sum no longer exceeds the budget. The picture just added cannot be pushed out, as it is
    // at the front and smaller than the whole budget.
    while (heldBytes_ > Image::kNamedHeldBytes && !recent_.empty()) {
      // The lookup cannot miss, because a name in recent_ has a held entry in the map. The entry
      // itself stays after eviction, so its weak pointer can still find the picture.
      Named& oldest = entries_.find(recent_.back())->second;
      recent_.pop_back();
      oldest.held = nullptr;
      heldBytes_ -= oldest.bytes;
    }
  }

  // Entries whose picture no one holds any more.
  void dropUnused() {
    // Held entries are passed over, so no name still in recent_ loses its map entry.
    std::erase_if(entries_, [](const auto& kv) { return !kv.second.held && kv.second.image.expired(); });
  }

  // The transparent comparator lets find() search with a string_view without building a string.
  std::map<std::string, Named, std::less<>> entries_;
  std::list<std::string> recent_;
  size_t heldBytes_ = 0;
};

// State shared by all lookups; mutex guards every other field.
struct Bundle {
  std::mutex mutex;
  std::string explicitPath;
  // Stays true once a path has been set; an empty explicitPath still means the sandbox's folder.
  bool hasExplicitPath = false;
  double screenScale = 2;
  NamedCache cache;
  // Means that reading was tried, not that it worked; manifest is null after a failure.
  bool manifestLoaded = false;
  nlohmann::json manifest;
  // The two folder paths, joined by a newline, for which cache and manifest were filled.
  std::string cachedFor;
};

// Built on first use, and the language makes that first call safe from several threads at once.
Bundle& bundle() {
  static Bundle b;
  return b;
}

// Call with the mutex held. Image::bundlePath() takes the same non-recursive mutex, so code
// already under the lock must use this one instead.
std::string bundlePathLocked(Bundle& b) {
  if (b.hasExplicitPath && !b.explicitPath.empty()) return b.explicitPath;
  return base::Sandbox::bundlePath();
}

// The cache and manifest belong to one pair of bundle folders.
void followBundle(Bundle& b) {
  // The sandbox paths are read anew on each lookup, so a change there is noticed without anyone
  // calling clearCache().
  std::string path = bundlePathLocked(b) + '\n' + base::Sandbox::generatedBundlePath();
  if (path == b.cachedFor) return;
  b.cachedFor = path;
  b.cache.clear();
  b.manifestLoaded = false;
  b.manifest = nullptr;
}

// Looks for an entry of the form "name": [width, height]. Any other shape counts as no size, so
// the get calls below only meet numbers.
std::optional<Size> manifestSize(Bundle& b, const std::string& name) {
  if (!b.manifestLoaded) {
    // Set before reading, so a missing or broken images.json is not tried again for each missing
    // picture; resetting the manifest allows another try.
    b.manifestLoaded = true;
    const auto text = base::file::readString((std::filesystem::path(bundlePathLocked(b)) / "images.json").string());
    if (text) b.manifest = base::json::parse(*text).value_or(nullptr);
  }
  if (!b.manifest.is_object()) return std::nullopt;
  auto it = b.manifest.find(name);
  if (it == b.manifest.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() ||
      !(*it)[1].is_number()) {
    return std::nullopt;
  }
  return Size{(*it)[0].get<double>(), (*it)[1].get<double>()};
}

// Names are plain relative paths inside the bundle.
bool safeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
  for (const auto& part : std::filesystem::path(name)) {
    // Compares whole path components: "a/../b" is refused, while "a..b" is an ordinary name.
    if (part == "..") return false;
  }
  return true;
}

// False means the file could not be opened; an empty file gives true and no bytes, and is left to
// the decoder.
bool readFile(const std::filesystem::path& path, base::Data& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// True for the four orientations that include a quarter turn, where upright width is stored
// height.
bool swapsSides(ImageOrientation o) {
  return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
         o == ImageOrientation::RightMirrored;
}

uint32_t* pixelRow(cairo_surface_t* s, int y) {
  // The stride is in bytes and may include padding, so it is added to the byte pointer before the
  // cast to whole pixels.
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                     static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(s));
}

// The caller owns the one reference and must destroy it, also after fromSurface(), which takes its
// own.
cairo_surface_t* newSurface(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(0, w), std::max(0, h));
  // Cairo asks for a flush before pixels are touched directly; writers call
  // cairo_surface_mark_dirty() when they are done.
  cairo_surface_flush(s);
  return s;
}

}  // namespace image

// ---- Lifetime ----

Image::~Image() {
  // Gives back the one reference this object took; copies sharing the surface keep theirs.
  if (surface_) cairo_surface_destroy(surface_);
}

ImagePtr Image::make() { return std::make_shared<Image>(PrivateTag{}); }

// The base of the with... methods: a new object with the same properties, sharing surface and
// frames. A caller may change the result's fields before handing it out, but not its pixels, which
// the original shows too.
ImagePtr Image::copy() const {
  ImagePtr out = make();
  out->name_ = name_;
  out->placeholderSize_ = placeholderSize_;
  out->bundlePlaceholder_ = bundlePlaceholder_;
  out->scale_ = scale_;
  out->surface_ = surface_ ? cairo_surface_reference(surface_) : nullptr;
  out->capInsets_ = capInsets_;
  out->leftCap_ = leftCap_;
  out->topCap_ = topCap_;
  out->renderingMode_ = renderingMode_;
  out->orientation_ = orientation_;
  out->frames_ = frames_;
  out->delays_ = delays_;
  out->duration_ = duration_;
  out->loopCount_ = loopCount_;
  return out;
}

// ---- Bundle ----

void Image::setBundlePath(std::string path) {
  image::Bundle& b = image::bundle();
  std::lock_guard guard(b.mutex);
  b.explicitPath = std::move(path);
  b.hasExplicitPath = true;
  // Pictures and sizes from the former folder must not answer for the new one, so both are dropped
  // together.
  b.cache.clear();
  b.manifestLoaded = false;
  b.manifest = nullptr;
}

std::string Image::bundlePath() {
  image::Bundle& b = image::bundle();
  std::lock_guard guard(b.mutex);
  return image::bundlePathLocked(b);
}

void Image::setScreenScale(double scale) {
  image::Bundle& b = image::bundle();
  std::lock_guard guard(b.mutex);
  b.screenScale = scale > 0 ? scale : 1;
  // Cached pictures were chosen for the former scale. The manifest stays, since its sizes do not
  // depend on it.
  b.cache.clear();
}

double Image::screenScale() {
  image::Bundle& b = image::bundle();
  std::lock_guard guard(b.mutex);
  return b.screenScale;
}

size_t Image::namedHeldBytesForTesting() {
  image::Bundle& b = image::bundle();
  std::lock_guard guard(b.mutex);
  return b.cache.heldBytes();
}

void Image::clearCache() {
  image::Bundle& b = image::bundle();
  std::lock_guard guard(b.mutex);
  b.cache.clear();
  b.manifestLoaded = false;
  b.manifest = nullptr;
}

// The lock is held from lookup to insertion, so two threads asking for one name get one object.
// Nothing called in between may use bundlePath(), screenScale() or another method that takes this
// lock.
ImagePtr Image::named(std::string_view name) {
  image::Bundle& b = image::bundle();
  std::lock_guard guard(b.mutex);
  // Must come before the cache lookup, or a picture from the former folders could be returned.
  image::followBundle(b);
  if (ImagePtr cached = b.cache.find(name)) return cached;

  std::string full(name);
  ImagePtr result;
  if (image::safeName(full)) {
    std::vector<std::filesystem::path> roots{image::bundlePathLocked(b)};
    if (std::string generated = base::Sandbox::generatedBundlePath(); !generated.empty()) roots.emplace_back(generated);
    std::string base = full, ext = "png";
    std::string fileName = std::filesystem::path(full).filename().string();
    // Only the last component is searched, so a dot in a folder name is no extension, nor is a
    // leading dot. For "icons/star.png" the file name is 8 long with its dot at 4, so ext is "png"
    // and base is the first 14 - 4 = 10 characters, "icons/star".
    if (auto dot = fileName.rfind('.'); dot != std::string::npos && dot > 0) {
      ext = fileName.substr(dot + 1);
      base = full.substr(0, full.size() - (fileName.size() - dot));
    }
    std::vector<std::string> stems{base};
    // The tall-screen picture falls back to the ordinary one.
    if (image::endsWith(base, "_568")) stems.push_back(base.substr(0, base.size() - 4));
    for (const auto& root : roots) {
      for (const auto& stem : stems) {
        std::vector<std::pair<std::string, double>> candidates;
        if (b.screenScale >= 2) candidates.emplace_back(stem + "@2x." + ext, 2);
        candidates.emplace_back(stem + "." + ext, image::endsWith(stem, "@2x") ? 2 : 1);
        for (const auto& [file, scale] : candidates) {
          base::Data data;
          if (!image::readFile(root / file, data)) continue;
          // A file that opens but does not decode leaves result null, so the next candidate gets
          // its turn.
          result = fromData(data, scale);
          if (result) break;
        }
        if (result) break;
      }
      if (result) break;
    }
    if (!result) {
      // The manifest may list the name with or without ".png", so the other spelling is tried as
      // well. With no entry the size is zero.
      auto size = image::manifestSize(b, full);
      if (!size && ext == "png" && base != full) size = image::manifestSize(b, base);
      if (!size && base == full) size = image::manifestSize(b, full + ".png");
      result = placeholder(full, size.value_or(Size{}));
    }
  } else {
    // A refused name touches neither files nor manifest, but still gives a named placeholder.
    result = placeholder(full);
  }
  result->bundlePlaceholder_ = !result->hasPixels();
  // Stored as asked for, so "star" and "star.png" are separate cache entries. Both fields are set
  // before the picture is shared.
  result->name_ = full;
  b.cache.add(full, result);
  return result;
}

// ---- Decoding ----

ImagePtr Image::fromData(const base::Data& data, double scale) {
  codec::Decoded decoded;
  if (!codec::decode(data.data(), data.size(), decoded)) return nullptr;
  if (scale <= 0) scale = 1;
  // One frame gives a still picture with an empty frame list, even if the data was a GIF.
  if (decoded.frames.size() == 1) return fromSurface(decoded.frames[0], scale);
  std::vector<ImagePtr> frames;
  for (auto* s : decoded.frames) frames.push_back(fromSurface(s, scale));
  return animated(std::move(frames), decoded.delays, decoded.loopCount);
}

ImagePtr Image::fromFile(const std::string& path) {
  base::Data data;
  if (!image::readFile(path, data)) return nullptr;
  std::string stem = std::filesystem::path(path).stem().string();
  double scale = image::endsWith(stem, "@3x") ? 3 : image::endsWith(stem, "@2x") ? 2 : 1;
  ImagePtr image = fromData(data, scale);
  if (image) image->name_ = std::filesystem::path(path).filename().string();
  return image;
}

// ---- Making ----

ImagePtr Image::placeholder(std::string name, Size size) {
  ImagePtr out = make();
  out->name_ = std::move(name);
  out->placeholderSize_ = size;
  return out;
}

ImagePtr Image::withColor(const Color& color, Size size, double scale) {
  auto ctx = GraphicsContext::makeBitmap(size, scale);
  ctx->setFillColor(color);
  ctx->fillRect(Rect(0, 0, size.width, size.height));
  return ctx->image();
}

ImagePtr Image::fromSurface(cairo_surface_t* surface, double scale, ImageOrientation orientation) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  ImagePtr out = make();
  out->scale_ = scale > 0 ? scale : 1;
  out->orientation_ = orientation;
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
    // Shares the caller's pixels rather than copying them, so drawing on the surface afterwards
    // would change the picture.
    out->surface_ = cairo_surface_reference(surface);
  } else {
    double x0, y0, x1, y1;
    cairo_t* probe = cairo_create(surface);
    // The clip of a fresh context covers the surface, which gives its extent whatever its type.
    // Painting at -x0, -y0 then moves its corner to the origin of the copy.
    cairo_clip_extents(probe, &x0, &y0, &x1, &y1);
    cairo_destroy(probe);
    cairo_surface_t* copy = image::newSurface(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, surface, -x0, -y0);
    cairo_paint(cr);
    cairo_destroy(cr);
    out->surface_ = copy;
  }
  return out;
}

ImagePtr Image::animated(std::vector<ImagePtr> frames, double duration) {
  size_t n = frames.size();
  // Splits the time evenly: 4 frames over 2 seconds get 0.5 each, and duration() adds them up to 2
  // again. With no frames the division is skipped.
  std::vector<double> delays(n, n ? duration / static_cast<double>(n) : 0);
  return animated(std::move(frames), std::move(delays), 0);
}

ImagePtr Image::animated(std::vector<ImagePtr> frames, std::vector<double> delays, int loopCount) {
  frames.erase(std::remove(frames.begin(), frames.end(), nullptr), frames.end());
  if (frames.empty()) return nullptr;
  // The result shares the first frame's surface and properties, so it can be drawn like a still
  // picture. Its name and any frames of its own are cleared.
  ImagePtr out = frames.front()->copy();
  out->frames_.clear();
  out->name_.clear();
  // Afterwards there is one delay per frame: missing ones become 0 and surplus ones are cut.
  delays.resize(frames.size(), 0);
  out->frames_ = std::move(frames);
  out->delays_ = std::move(delays);
  out->loopCount_ = std::max(0, loopCount);
  return out;
}

// ---- Properties ----

Size Image::size() const {
  if (!surface_) return placeholderSize_;
  // 100 by 60 pixels at scale 2 are 50 by 30 points, or 30 by 50 when the orientation holds a
  // quarter turn.
  Size s{pixelWidth() / scale_, pixelHeight() / scale_};
  return image::swapsSides(orientation_) ? Size{s.height, s.width} : s;
}

size_t Image::pixelBytes() const {
  size_t bytes = surface_ ? size_t(cairo_image_surface_get_stride(surface_)) * size_t(pixelHeight()) : 0;
  // An animated picture's first frame shares its pixels with the picture.
  for (size_t i = 1; i < frames_.size(); ++i) bytes += frames_[i]->pixelBytes();
  return bytes;
}

int Image::pixelWidth() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int Image::pixelHeight() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

bool Image::isResizable() const {
  return capInsets_.left > 0 || capInsets_.right > 0 || capInsets_.top > 0 || capInsets_.bottom > 0;
}

ImagePtr Image::resizableImage(EdgeInsets insets) const {
  ImagePtr out = copy();
  out->capInsets_ = insets;
  return out;
}

ImagePtr Image::stretchableImage(int leftCapWidth, int topCapHeight) const {
  ImagePtr out = copy();
  Size s = size();
  out->leftCap_ = leftCapWidth;
  out->topCap_ = topCapHeight;
  // One point past each cap stretches; the rest on the far side stays fixed.
  out->capInsets_.left = leftCapWidth;
  // Width 21 with a left cap of 10 leaves 21 - 10 - 1 = 10 on the right, so one point is free to
  // stretch. A cap wider than the picture gives 0, not a negative inset.
  out->capInsets_.right = leftCapWidth > 0 ? std::max(0.0, s.width - leftCapWidth - 1) : 0;
  out->capInsets_.top = topCapHeight;
  out->capInsets_.bottom = topCapHeight > 0 ? std::max(0.0, s.height - topCapHeight - 1) : 0;
  return out;
}

ImagePtr Image::withRenderingMode(ImageRenderingMode mode) const {
  ImagePtr out = copy();
  out->renderingMode_ = mode;
  return out;
}

ImagePtr Image::withOrientation(ImageOrientation orientation) const {
  ImagePtr out = copy();
  out->orientation_ = orientation;
  return out;
}

double Image::duration() const {
  double total = 0;
  for (double d : delays_) total += d;
  return total;
}

Color Image::pixelAt(int x, int y) const {
  // Coordinates count stored pixels, before any orientation is applied.
  if (!surface_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clear();
  cairo_surface_flush(surface_);
  uint32_t px = image::pixelRow(surface_, y)[x];
  double a = (px >> 24) / 255.0;
  if (a == 0) return Color::clear();
  // Stored colours are already multiplied by alpha, so this divides it out: alpha 128 with red 64
  // gives red 0.5. Alpha 0 has returned above, as it would divide by zero.
  return {((px >> 16) & 0xFF) / 255.0 / a, ((px >> 8) & 0xFF) / 255.0 / a, (px & 0xFF) / 255.0 / a, a};
}

// ---- Encoding ----

base::Data Image::jpegData(double quality) const {
  if (!surface_) return {};
  // The encoder gets only a surface, so the orientation must already be in the pixels. The local
  // pointer keeps that surface alive during the call.
  ImagePtr up = normalized();
  return codec::encodeJpeg(up->surface_, quality);
}

base::Data Image::pngData() const {
  if (!surface_) return {};
  ImagePtr up = normalized();
  return codec::encodePng(up->surface_);
}

base::Data Image::gifData() const {
  if (frames_.empty()) {
    if (!surface_) return {};
    // A still picture becomes one frame that plays once. shared_from_this() requires that a
    // shared_ptr owns this object, which make() sees to.
    return gifData({shared_from_this()->copy()}, {0}, 1);
  }
  return gifData(frames_, delays_, loopCount_);
}

base::Data Image::gifData(const std::vector<ImagePtr>& frames, const std::vector<double>& delays, int loopCount) {
  std::vector<ImagePtr> upright;
  std::vector<cairo_surface_t*> surfaces;
  for (const auto& f : frames) {
    // One frame without pixels makes the whole result empty; it is not skipped.
    if (!f || !f->surface_) return {};
    // The surfaces list holds bare pointers, so upright must keep the turned pictures alive until
    // encoding is done.
    upright.push_back(f->normalized());
    surfaces.push_back(upright.back()->surface_);
  }
  return codec::encodeGif(surfaces, delays, loopCount);
}

bool Image::writePNG(const std::string& path) const {
  base::Data data = pngData();
  return base::file::writeBytes(path, {reinterpret_cast<const char*>(data.data()), data.size()});
}

// ---- Operations ----

ImagePtr Image::normalized() const {
  if (!surface_) return copy();
  // Already upright, so the pixels are shared and nothing is turned.
  if (orientation_ == ImageOrientation::Up) {
    ImagePtr out = copy();
    return out;
  }
  cairo_surface_flush(surface_);
  int w = pixelWidth(), h = pixelHeight();
  bool swap = image::swapsSides(orientation_);
  int W = swap ? h : w, H = swap ? w : h;
  cairo_surface_t* s = image::newSurface(W, H);
  // Walks the target and asks which stored pixel belongs there, so each target pixel is written
  // exactly once. For Right with 3 by 2 stored pixels the target is 2 by 3, and its corner (0, 0)
  // takes stored (0, 1): bottom left moves to top left, a clockwise turn.
  for (int y = 0; y < H; ++y) {
    uint32_t* out = image::pixelRow(s, y);
    for (int x = 0; x < W; ++x) {
      int sx = x, sy = y;
      switch (orientation_) {
        case ImageOrientation::Down: sx = w - 1 - x, sy = h - 1 - y; break;
        case ImageOrientation::Left: sx = w - 1 - y, sy = x; break;
        case ImageOrientation::Right: sx = y, sy = h - 1 - x; break;
        case ImageOrientation::UpMirrored: sx = w - 1 - x; break;
        case ImageOrientation::DownMirrored: sy = h - 1 - y; break;
        case ImageOrientation::LeftMirrored: sx = y, sy = x; break;
        case ImageOrientation::RightMirrored: sx = w - 1 - y, sy = h - 1 - x; break;
        default: break;
      }
      out[x] = image::pixelRow(surface_, sy)[sx];
    }
  }
  cairo_surface_mark_dirty(s);
  ImagePtr result = fromSurface(s, scale_);
  // fromSurface() took its own reference, so the one from newSurface() is given back.
  cairo_surface_destroy(s);
  result->name_ = name_;
  return result;
}

ImagePtr Image::rotatedQuarterTurns(int turns) const {
  static constexpr ImageOrientation kTurns[4] = {ImageOrientation::Up, ImageOrientation::Right,
                                                 ImageOrientation::Down, ImageOrientation::Left};
  ImagePtr up = normalized();
  // Turning starts from upright pixels, so the new orientation replaces nothing. The double
  // remainder brings negative turns into 0..3: -1 becomes 3, which is Left, and 5 becomes 1, which
  // is Right.
  return up->withOrientation(kTurns[((turns % 4) + 4) % 4])->normalized();
}

Size Image::fittedSize(Size size, Size bounds, ImageScaleMode mode) {
  // A picture without area has no shape to keep, and its zero side would be a divisor below.
  if (mode == ImageScaleMode::Stretch || size.width <= 0 || size.height <= 0) return bounds;
  double fx = bounds.width / size.width, fy = bounds.height / size.height;
  // For 200 by 100 in 50 by 50 the factors are 0.25 and 0.5: AspectFit takes the smaller and gives
  // 50 by 25, AspectFill the larger and gives 100 by 50.
  double f = mode == ImageScaleMode::AspectFit ? std::min(fx, fy) : std::max(fx, fy);
  return {std::round(size.width * f), std::round(size.height * f)};
}

ImagePtr Image::scaledToSize(Size target, ImageScaleMode mode) const {
  if (!surface_ || target.width <= 0 || target.height <= 0) return nullptr;
  Size fitted = fittedSize(size(), target, mode);
  Size canvas = mode == ImageScaleMode::AspectFit ? fitted : target;
  auto ctx = GraphicsContext::makeBitmap(canvas, scale_);
  ImagePtr plain = copy();
  // Without insets isResizable() is false, so the copy is handed over as an ordinary picture to
  // scale as a whole.
  plain->capInsets_ = {};
  // Centred on the canvas. With AspectFill the offset can be negative: 100 points on a canvas of
  // 50 start at -25, and both ends fall outside.
  ctx->drawImage(*plain, Rect((canvas.width - fitted.width) / 2, (canvas.height - fitted.height) / 2, fitted.width,
                              fitted.height));
  ImagePtr out = ctx->image();
  out->name_ = name_;
  return out;
}

ImagePtr Image::croppedToRect(const Rect& rect) const {
  if (!surface_) return nullptr;
  ImagePtr up = normalized();
  // Points become whole pixels, then are limited to the picture, which keeps the row copies below
  // inside both surfaces.
  Rect px = Rect(rect.minX() * scale_, rect.minY() * scale_, std::abs(rect.width()) * scale_,
                 std::abs(rect.height()) * scale_)
                .integral()
                .intersection(Rect(0, 0, up->pixelWidth(), up->pixelHeight()));
  if (px.isEmpty()) return nullptr;
  int x0 = static_cast<int>(px.x()), y0 = static_cast<int>(px.y());
  int w = static_cast<int>(px.width()), h = static_cast<int>(px.height());
  cairo_surface_t* s = image::newSurface(w, h);
  for (int y = 0; y < h; ++y) std::copy_n(image::pixelRow(up->surface_, y0 + y) + x0, w, image::pixelRow(s, y));
  cairo_surface_mark_dirty(s);
  ImagePtr out = fromSurface(s, scale_);
  cairo_surface_destroy(s);
  return out;
}

ImagePtr Image::tinted(const Color& color) const {
  if (!surface_) return nullptr;
  ImagePtr up = normalized();
  cairo_surface_t* s = image::newSurface(up->pixelWidth(), up->pixelHeight());
  cairo_t* cr = cairo_create(s);
  cairo_set_source_surface(cr, up->surface_, 0, 0);
  cairo_paint(cr);
  // Colour where the picture is, as opaque as it was.
  cairo_set_operator(cr, CAIRO_OPERATOR_IN);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  cairo_paint(cr);
  cairo_destroy(cr);
  ImagePtr out = fromSurface(s, scale_);
  cairo_surface_destroy(s);
  return out;
}

ImagePtr Image::withRoundedCorners(double radius) const {
  if (!surface_) return nullptr;
  ImagePtr up = normalized();
  Size s = up->size();
  auto ctx = GraphicsContext::makeBitmap(s, scale_);
  ctx->addRoundedRect(Rect(0, 0, s.width, s.height), radius);
  // The clip must be set before drawing; the corners outside it keep the bitmap's own background.
  ctx->clip();
  ctx->drawImage(*up, Point{0, 0});
  return ctx->image();
}

std::vector<Rect> Image::gridTileRects(size_t count, Size size, double spacing) {
  std::vector<Rect> rects;
  count = std::min<size_t>(count, 9);
  // Leaves before rows - 1 below, which would wrap around for zero rows.
  if (count == 0) return rects;
  size_t columns = count == 1 ? 1 : count <= 4 ? 2 : 3;
  size_t rows = (count + columns - 1) / columns;
  double tile = (size.width - static_cast<double>(columns + 1) * spacing) / static_cast<double>(columns);
  double total = static_cast<double>(rows) * tile + static_cast<double>(rows - 1) * spacing;
  double top = (size.height - total) / 2;
  // A short row goes on top, centred.
  size_t first = count - (rows - 1) * columns;
  size_t index = 0;
  for (size_t r = 0; r < rows; ++r) {
    size_t n = r == 0 ? first : columns;
    double rowWidth = static_cast<double>(n) * tile + static_cast<double>(n - 1) * spacing;
    double left = (size.width - rowWidth) / 2;
    for (size_t c = 0; c < n && index < count; ++c, ++index) {
      rects.emplace_back(left + static_cast<double>(c) * (tile + spacing),
                         top + static_cast<double>(r) * (tile + spacing), tile, tile);
    }
  }
  return rects;
}

ImagePtr Image::grid(const std::vector<ImagePtr>& images, Size size, double spacing, const Color& background,
                     double scale) {
  auto ctx = GraphicsContext::makeBitmap(size, scale);
  if (!background.isClear()) {
    ctx->setFillColor(background);
    ctx->fillRect(Rect(0, 0, size.width, size.height));
  }
  std::vector<Rect> rects = gridTileRects(images.size(), size, spacing);
  // There are at most nine rects, so further pictures are left out.
  for (size_t i = 0; i < rects.size(); ++i) {
    const ImagePtr& image = images[i];
    // The tile stays empty and shows the background; the other pictures keep their places.
    if (!image || !image->hasPixels()) continue;
    // Each tile is filled, cropping the longer side.
    Size fill = fittedSize(image->size(), rects[i].size, ImageScaleMode::AspectFill);
    // Saved and restored around each tile, so that one tile's clip does not cut the next.
    ctx->saveState();
    ctx->clipToRect(rects[i]);
    ImagePtr plain = image->copy();
    plain->capInsets_ = {};
    ctx->drawImage(*plain, Rect(rects[i].midX() - fill.width / 2, rects[i].midY() - fill.height / 2, fill.width,
                                fill.height));
    ctx->restoreState();
  }
  return ctx->image();
}

}  // namespace parlix::ui
