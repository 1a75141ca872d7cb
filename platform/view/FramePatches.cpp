/*
 * Turns successive renders into small answers and rebuilds the picture from them.
 * FrameSource::update must run first: it redraws and queues the frame's changes as a step.
 * patchesSince walks the steps after the viewer's frame, gathers their moves and the region still
 * out of date, and copies that region's pixels into a PatchSet. encode needs only that set to
 * write the answer. PatchViewer::apply rebuilds from it, and the frame number it stores is the
 * `since` of the next request.
 */
#include "platform/view/FramePatches.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/PngEncoder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/view/FramePicture.h"

namespace parlix::view {

namespace frame_patches {

// Past this many patches an answer sends their bounding box instead.
constexpr int kMaxPatches = 24;

cairo_rectangle_int_t toCairo(const ui::PixelRect& r) { return {r.x, r.y, r.width, r.height}; }

// Where stale pixels are after a move: they stay, and those inside the
// moved rectangle are also carried along.
void carry(cairo_region_t* stale, const ui::PixelCopy& copy) {
  // Cut to the stale part before shifting, so good pixels that move are not marked. With rows 100
  // to 300 moving up by 20 and rows 150 to 160 stale, rows 130 to 140 become stale too.
  cairo_rectangle_int_t from = toCairo(copy.from);
  cairo_region_t* moved = cairo_region_create_rectangle(&from);
  cairo_region_intersect(moved, stale);
  cairo_region_translate(moved, copy.dx, copy.dy);
  cairo_region_union(stale, moved);
  cairo_region_destroy(moved);
}

// The limit keeps the sums of a position, a move and a size well within an int.
bool readInt(const nlohmann::json& j, int& out) {
  if (!j.is_number_integer()) return false;
  const int64_t v = j.get<int64_t>();
  if (v < -100000 || v > 100000) return false;
  out = int(v);
  return true;
}

// Longer arrays pass, so callers check the exact length themselves. On false, r may be partly
// filled.
bool readRect(const nlohmann::json& j, ui::PixelRect& r) {
  return j.is_array() && j.size() >= 4 && readInt(j[0], r.x) && readInt(j[1], r.y) && readInt(j[2], r.width) &&
         readInt(j[3], r.height);
}

bool inside(const ui::PixelRect& r, int w, int h) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= w && r.y + r.height <= h;
}

}  // namespace frame_patches

std::string PatchSet::encode() const {
  nlohmann::json copiesJson = nlohmann::json::array(), patchesJson = nlohmann::json::array();
  for (const auto& c : copies) copiesJson.push_back({c.from.x, c.from.y, c.from.width, c.from.height, c.dx, c.dy});
  std::string pictures;
  for (const auto& p : patches) {
    std::string png = ui::encodeFastPng(p.pixels.data(), p.rect.width, p.rect.height, p.rect.width * 4);
    // The byte count is what lets the reader cut the joined PNGs apart: with sizes 300 and 200 the
    // second starts 300 bytes after the newline.
    patchesJson.push_back({p.rect.x, p.rect.y, p.rect.width, p.rect.height, png.size()});
    pictures += png;
  }
  nlohmann::json head = {{"frame", frame}, {"width", width},   {"height", height},
                         {"whole", whole}, {"copies", copiesJson}, {"patches", patchesJson}};
  // dump() without indentation writes no raw newline, so the first one in the body ends the
  // header, whatever bytes the PNGs hold.
  return head.dump() + "\n" + pictures;
}

FrameSource::FrameSource(double scale) : scale_(scale) {}
FrameSource::~FrameSource() = default;

void FrameSource::update(uint64_t frame) {
  const ui::Size screen = ui::Screen::mainScreen().bounds().size;
  if (!renderer_ || renderer_->screen() != screen) {
    renderer_ = std::make_unique<ui::IncrementalRenderer>(screen, scale_);
    // The queued moves and rectangles are in the old picture's pixels and mean nothing at the new
    // size.
    steps_.clear();
  }
  Step step;
  // Each step starts at the frame the last update left, so the queue is an unbroken chain that
  // patchesSince can follow.
  step.from = frame_;
  step.to = frame;
  step.changes = renderer_->update(ui::Application::shared().windows(), frameOverlays());
  frame_ = frame;
  // Catching up across a whole redraw needs the whole picture anyway, so older steps are of no
  // more use.
  if (step.changes.whole) steps_.clear();
  steps_.push_back(std::move(step));
  while (steps_.size() > kHistory) steps_.pop_front();
}

PatchSet FrameSource::patchesSince(uint64_t since) const {
  PatchSet set;
  if (!renderer_) return set;
  set.frame = frame_;
  set.width = renderer_->pixelWidth();
  set.height = renderer_->pixelHeight();
  if (since == frame_ && since != 0) return set;
  // With steps 1 to 2, 2 to 3 and 3 to 4 queued, a viewer at 2 starts at the second and needs two
  // steps.
  auto first = std::find_if(steps_.begin(), steps_.end(), [since](const Step& s) { return s.from == since; });
  set.whole = since == 0 || first == steps_.end();
  cairo_region_t* stale = cairo_region_create();
  for (auto it = first; !set.whole && it != steps_.end(); ++it) {
    if (it->changes.whole) {
      set.whole = true;
      break;
    }
    // A viewer plays the moves of all steps before it gets any picture, so pixels changed in one
    // step are still old when a later step moves them; carry() marks where they land. This step's
    // own rectangles join afterwards, or its moves would spread them needlessly.
    for (const auto& copy : it->changes.copies) {
      frame_patches::carry(stale, copy);
      set.copies.push_back(copy);
    }
    for (const auto& r : it->changes.rects) {
      cairo_rectangle_int_t c = frame_patches::toCairo(r);
      cairo_region_union_rectangle(stale, &c);
    }
  }
  if (set.whole) {
    set.copies.clear();
    cairo_region_destroy(stale);
    cairo_rectangle_int_t all{0, 0, set.width, set.height};
    stale = cairo_region_create_rectangle(&all);
  }
  // The row copies below and the viewer's bounds check both need rectangles within the picture.
  cairo_rectangle_int_t all{0, 0, set.width, set.height};
  cairo_region_intersect_rectangle(stale, &all);
  // The box may take in unchanged pixels, which is harmless: they are read from the same current
  // picture.
  if (cairo_region_num_rectangles(stale) > frame_patches::kMaxPatches) {
    cairo_rectangle_int_t box;
    cairo_region_get_extents(stale, &box);
    cairo_region_destroy(stale);
    stale = cairo_region_create_rectangle(&box);
  }
  // Copied out here, encoded elsewhere: the picture changes with the next frame.
  const auto* rows = reinterpret_cast<const unsigned char*>(renderer_->pixels());
  const int stride = renderer_->stride();
  for (int i = 0, n = cairo_region_num_rectangles(stale); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(stale, i, &r);
    PatchSet::Patch patch;
    patch.rect = {r.x, r.y, r.width, r.height};
    patch.pixels.resize(size_t(r.width) * size_t(r.height));
    for (int y = 0; y < r.height; ++y) {
      // The target counts in pixels, the source in bytes. With a stride of 2560, a patch at (10,
      // 5) starts at byte 5 * 2560 + 40 = 12840.
      std::memcpy(patch.pixels.data() + size_t(y) * size_t(r.width),
                  rows + size_t(r.y + y) * size_t(stride) + size_t(r.x) * 4, size_t(r.width) * 4);
    }
    set.patches.push_back(std::move(patch));
  }
  cairo_region_destroy(stale);
  return set;
}

bool PatchViewer::apply(std::string_view body) {
  const size_t line = body.find('\n');
  if (line == std::string_view::npos) return false;
  nlohmann::json head = base::json::parse(body.substr(0, line)).value_or(nullptr);
  if (!head.is_object()) return false;
  int w = 0, h = 0;
  // A missing key reads as null here and fails the type checks, so it is refused like a wrong
  // type.
  if (!frame_patches::readInt(head.value("width", nlohmann::json()), w) || !frame_patches::readInt(head.value("height", nlohmann::json()), h) ||
      w <= 0 || h <= 0 || !head["frame"].is_number_unsigned() || !head["copies"].is_array() ||
      !head["patches"].is_array()) {
    return false;
  }
  const bool whole = head.value("whole", false);
  // Moves and patches build on the pixels already held. A new viewer is 0 by 0, so its first
  // answer has to be whole.
  if (!whole && (w != width_ || h != height_)) return false;
  // Everything is read and checked before the picture changes: an answer
  // applies whole or not at all.
  struct Move {
    ui::PixelRect from;
    int dx = 0, dy = 0;
  };
  std::vector<Move> moves;
  for (const auto& c : head["copies"]) {
    Move m;
    if (!frame_patches::readRect(c, m.from) || c.size() != 6 || !frame_patches::readInt(c[4], m.dx) || !frame_patches::readInt(c[5], m.dy)) return false;
    ui::PixelRect to{m.from.x + m.dx, m.from.y + m.dy, m.from.width, m.from.height};
    if (!frame_patches::inside(m.from, w, h) || !frame_patches::inside(to, w, h)) return false;
    moves.push_back(m);
  }
  std::vector<std::pair<ui::PixelRect, ui::ImagePtr>> pictures;
  size_t at = line + 1;
  for (const auto& p : head["patches"]) {
    ui::PixelRect r;
    int bytes = 0;
    if (!frame_patches::readRect(p, r) || p.size() != 5 || !frame_patches::readInt(p[4], bytes) || bytes <= 0 || !frame_patches::inside(r, w, h)) return false;
    // `at` never passes the end of the body, so this subtraction cannot wrap around.
    if (body.size() - at < size_t(bytes)) return false;
    const auto* start = reinterpret_cast<const uint8_t*>(body.data() + at);
    auto picture = ui::Image::fromData(base::Data(start, start + bytes));
    at += size_t(bytes);
    cairo_surface_t* s = picture ? picture->surface() : nullptr;
    if (!s || cairo_image_surface_get_width(s) != r.width || cairo_image_surface_get_height(s) != r.height) {
      return false;
    }
    pictures.emplace_back(r, picture);
  }
  if (at != body.size()) return false;

  if (whole) pixels_.assign(size_t(w) * size_t(h), 0xFF000000u);
  // Source and target overlap when a move is shorter than the rectangle, so the rows go through a
  // buffer; copied directly, early rows could overwrite ones still to be read.
  std::vector<uint32_t> moving;
  for (const Move& m : moves) {
    moving.resize(size_t(m.from.width) * size_t(m.from.height));
    for (int y = 0; y < m.from.height; ++y) {
      std::memcpy(&moving[size_t(y) * size_t(m.from.width)],
                  &pixels_[size_t(m.from.y + y) * size_t(w) + size_t(m.from.x)], size_t(m.from.width) * 4);
    }
    for (int y = 0; y < m.from.height; ++y) {
      std::memcpy(&pixels_[size_t(m.from.y + m.dy + y) * size_t(w) + size_t(m.from.x + m.dx)],
                  &moving[size_t(y) * size_t(m.from.width)], size_t(m.from.width) * 4);
    }
  }
  for (const auto& [r, picture] : pictures) {
    cairo_surface_t* s = picture->surface();
    cairo_surface_flush(s);
    for (int y = 0; y < r.height; ++y) {
      std::memcpy(&pixels_[size_t(r.y + y) * size_t(w) + size_t(r.x)],
                  cairo_image_surface_get_data(s) + size_t(y) * size_t(cairo_image_surface_get_stride(s)),
                  size_t(r.width) * 4);
    }
  }
  width_ = w;
  height_ = h;
  frame_ = head["frame"].get<uint64_t>();
  return true;
}

}  // namespace parlix::view
