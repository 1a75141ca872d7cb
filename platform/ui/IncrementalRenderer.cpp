/*
 * Keeps a bitmap of the screen up to date by redrawing the parts that differ from the frame
 * before. An update lays out the windows, walks their views in paint order into a flat list of
 * entries, and compares each entry with the record kept from the last frame. Differences are
 * gathered as a damage region in device pixels, and a view that scrolled may have its pixels moved
 * within the bitmap first. The windows and overlays are then painted through a clip of that
 * region, while a filter lets the renderer skip views outside it. The records, the overlay lists
 * and the bitmap must describe the same frame, so they are replaced together at the end of an
 * update. The returned changes tell the caller which pixels to copy and which to send again.
 */
#include "platform/ui/IncrementalRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

namespace incremental_renderer {

// Past this many rectangles one frame repaints their bounding box instead:
// fewer, larger patches cost less to send than many slivers.
constexpr int kMaxRects = 24;
// Tolerance for comparing coordinates and matrix entries, so rounding noise from chained
// transforms does not count as a change.
constexpr double kEpsilon = 1e-6;

// An order-dependent 64-bit hash: the same values added in another order give another result.
// Equal hashes are taken to mean an equal look, so whatever should trigger a repaint has to be
// added.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  Hash& add(uint64_t v) {
    h = (h ^ v) * 1099511628211ull;
    h ^= h >> 29;
    return *this;
  }
  // Hashes the exact bits, without the tolerance used for rectangles. Values such as 0.0 and -0.0
  // therefore differ, which costs a needless repaint but never hides a change. Integers are cast
  // to uint64_t at the call sites because a plain int would be ambiguous between the overloads.
  Hash& add(double v) { return add(std::bit_cast<uint64_t>(v)); }
  Hash& add(const void* p) { return add(uint64_t(reinterpret_cast<uintptr_t>(p))); }
  Hash& add(const Color& c) { return add(c.red).add(c.green).add(c.blue).add(c.alpha); }
};

bool near(double a, double b) { return std::fabs(a - b) < kEpsilon; }
bool same(const Rect& a, const Rect& b) {
  return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.width(), b.width()) && near(a.height(), b.height());
}
bool whole(double v) { return near(v, std::round(v)); }

// How a view was drawn, in device pixels.
struct Record {
  // Held weakly, so a record does not keep a removed view alive.
  std::weak_ptr<Responder> owner;  // tells a new view at a freed address from the old one
  Transform toDevice;              // bounds coordinates to device pixels
  Rect frame;                      // the bounds on the device, not clipped
  Rect extent;                     // where its own drawing can reach, not clipped
  Rect clipped;                    // `extent` inside the clips of its ancestors
  Rect subtree;                    // `clipped` of it and every view below it
  uint64_t look = 0;               // everything else that shows
  std::vector<const View*> children;  // in paint order
};

struct Entry {
  View* view = nullptr;
  Record record;
  // Entries are stored parent first, so a view's descendants are the contiguous range from its own
  // index + 1 up to `end`.
  size_t end = 0;  // one past the last entry of its subtree
  // Every ancestor draws straight onto the screen: no alpha group, no
  // border or rounded clip over it. Its pixels there are its own.
  bool straight = false;
};

// Everything a view shows that its place does not say.
uint64_t lookOf(View& v, uint64_t chain, const Transform& m, const View* firstResponder, bool caretOn) {
  Hash h;
  const Layer& layer = v.layer();
  // `chain` carries the alpha and clipping of the ancestors, so a parent that fades changes the
  // look of the views below it although their own properties stay the same.
  h.add(chain).add(v.displayGeneration()).add(v.backgroundColor()).add(v.alpha());
  h.add(uint64_t(v.clipsToBounds())).add(layer.cornerRadius).add(layer.borderWidth).add(layer.borderColor);
  // The translation tx, ty is left out on purpose: a view that merely moved keeps its look, which
  // is what lets scrolled pixels be reused. Position is compared separately through the
  // rectangles.
  h.add(layer.zPosition).add(m.a).add(m.b).add(m.c).add(m.d);
  // Gives 0 for a view without focus, 1 for the focused view with the caret off and 2 with it on,
  // so a blink damages the focused view alone.
  h.add(uint64_t(&v == firstResponder ? 1 + int(caretOn) : 0));
  if (Renderer::drawsContent(v)) {
    // Own content is drawn in bounds coordinates: a text view's scroll moves it.
    h.add(v.bounds().x()).add(v.bounds().y()).add(v.bounds().width()).add(v.bounds().height());
    h.add(v.tintColor());
    if (auto* label = dynamic_cast<Label*>(&v)) h.add(label->currentTextColor());
    // Images are compared by address: another image object counts as a change, even with equal
    // pixels.
    if (auto* image = dynamic_cast<ImageView*>(&v)) h.add(image->currentImage().get());
    if (auto* button = dynamic_cast<Button*>(&v)) h.add(button->currentBackgroundImage().get());
    if (auto* toggle = dynamic_cast<Switch*>(&v)) {
      h.add(uint64_t(toggle->isOn())).add(toggle->onTintColor).add(toggle->thumbTintColor);
    }
  }
  return h.h;
}

// The paint order of a view's subviews, as the renderer draws them.
std::vector<View*> paintOrder(View& view) {
  std::vector<View*> children;
  children.reserve(view.subviews().size());
  for (const auto& child : view.subviews()) children.push_back(child.get());
  // The sort must be stable, because subviews with equal zPosition keep their order in the subview
  // list.
  std::stable_sort(children.begin(), children.end(),
                   [](View* x, View* y) { return x->layer().zPosition < y->layer().zPosition; });
  return children;
}

// Rounds out to whole pixels but forgives noise at the edges. With x from 10.3 to 20.0000001 the
// result covers pixels 10 to 20, width 10; without the epsilon the right edge would round up to
// 21. An empty rectangle gives a width or height of 0, never a negative one.
cairo_rectangle_int_t outward(const Rect& r) {
  const double x0 = std::floor(r.minX() + kEpsilon), y0 = std::floor(r.minY() + kEpsilon);
  const double x1 = std::ceil(r.maxX() - kEpsilon), y1 = std::ceil(r.maxY() - kEpsilon);
  return {int(x0), int(y0), int(std::max(0.0, x1 - x0)), int(std::max(0.0, y1 - y0))};
}

// Whether the views both lists hold keep their order.
bool sameOrder(const std::vector<const View*>& was, const std::vector<const View*>& now) {
  // Added and removed views are ignored here, since the caller damages their areas separately. {A,
  // B, C} against {A, C, D} reduces to {A, C} on both sides and counts as the same order; {A, B}
  // against {B, A} does not.
  if (was == now) return true;
  std::vector<const View*> a, b;
  for (auto* v : was) {
    if (std::find(now.begin(), now.end(), v) != now.end()) a.push_back(v);
  }
  for (auto* v : now) {
    if (std::find(was.begin(), was.end(), v) != was.end()) b.push_back(v);
  }
  return a == b;
}

// One scroll view whose pixels move instead of being drawn again.
struct Blit {
  size_t begin = 0, end = 0;  // its entry and one past its subtree
  Rect clip;                  // where it shows (whole pixels)
  Rect moved;                 // the part of `clip` that gets pixels from inside it
  double dx = 0, dy = 0;
  // The scroll view's own entry is excluded, because its frame stays put while its descendants
  // move.
  bool covers(size_t i) const { return i > begin && i < end; }
};

}  // namespace incremental_renderer

struct IncrementalRenderer::Impl : Renderer::PaintFilter {
  Size screen;
  double scale = 2;
  std::shared_ptr<GraphicsContext> context;
  // False means the bitmap cannot be built upon: the next update compares nothing, moves nothing
  // and repaints the whole picture.
  bool drawn = false;
  // Keyed by raw address, which a later view may reuse; look records up through previous(), which
  // checks the owner.
  std::unordered_map<const View*, incremental_renderer::Record> records;
  std::vector<const Window*> windowOrder;
  std::vector<Rect> overlayRects;
  std::vector<uint64_t> overlayStates;
  // Valid during a repaint.
  std::unordered_map<const View*, Rect> subtrees;
  // Borrowed from update(), which sets it just before repaint(), resets it to null afterwards and
  // destroys the region itself.
  cairo_region_t* region = nullptr;

  cairo_surface_t* surface() const { return cairo_get_target(context->cairo()); }

  // Tests the whole subtree rather than the view's own area, since a child may draw outside its
  // parent. A view with no entry is not skipped, so the filter errs towards drawing.
  bool skips(const View& view) const override {
    auto it = subtrees.find(&view);
    if (it == subtrees.end() || !region) return false;
    cairo_rectangle_int_t r = incremental_renderer::outward(it->second);
    return r.width <= 0 || r.height <= 0 || cairo_region_contains_rectangle(region, &r) == CAIRO_REGION_OVERLAP_OUT;
  }

  // Mirrors Renderer's walk: what it would draw and where.
  void walk(View& v, bool window, const Transform& parent, const Rect& clip, uint64_t chain, bool straight,
            const View* firstResponder, bool caretOn, std::vector<incremental_renderer::Entry>& out) {
    // A window's hidden flag is not consulted, but its alpha is. A view dropped here takes its
    // subtree with it and gets no entry; update() then finds its old record unmatched and damages
    // the place it left.
    if ((!window && v.isHidden()) || v.alpha() <= 0.01) return;
    const Rect b = v.bounds();
    const Point c = v.center();
    // Takes the centre of the bounds to the origin, applies the view's own transform, places it at
    // `center` and continues into the parent. The bounds origin is subtracted, so at scale 2
    // scrolling bounds.y from 0 to 10 lowers ty by 20 and the content moves up 20 pixels.
    Transform m = Transform::translation(-b.x() - b.width() / 2, -b.y() - b.height() / 2)
                      .concat(v.transform())
                      .concat(Transform::translation(c.x, c.y))
                      .concat(parent);
    // The recursion below appends to `out` and may reallocate it, which leaves `e` dangling.
    // Whatever is written after the children are walked must go through `out[index]`.
    const size_t index = out.size();
    out.push_back({});
    incremental_renderer::Entry& e = out.back();
    e.view = &v;
    e.straight = straight && v.alpha() >= 1;
    e.record.owner = v.weak_from_this();
    e.record.toDevice = m;
    e.record.frame = m.apply(b);
    e.record.extent = m.apply(Renderer::contentExtent(v));
    e.record.clipped = e.record.extent.intersection(clip);
    e.record.look = incremental_renderer::lookOf(v, chain, m, firstResponder, caretOn);
    Rect inner = v.clipsToBounds() ? clip.intersection(e.record.frame) : clip;
    // What the children inherit as their chain. The corner radius counts only when the view clips,
    // as it does not shape the children otherwise.
    incremental_renderer::Hash next;
    next.add(chain).add(v.alpha()).add(uint64_t(v.clipsToBounds()));
    if (v.clipsToBounds()) next.add(v.layer().cornerRadius);
    const Layer& layer = v.layer();
    const bool below = e.straight && layer.borderWidth <= 0 && !(v.clipsToBounds() && layer.cornerRadius > 0);
    std::vector<View*> children = incremental_renderer::paintOrder(v);
    out[index].record.children.assign(children.begin(), children.end());
    for (View* child : children) walk(*child, false, m, inner, next.h, below, firstResponder, caretOn, out);
    // Everything appended since `index` is a descendant. Empty rectangles are left out of the
    // union, because their position would stretch it towards a place where nothing shows.
    Rect subtree = out[index].record.clipped;
    for (size_t i = index + 1; i < out.size(); ++i) {
      if (!out[i].record.clipped.isEmpty()) subtree = subtree.isEmpty() ? out[i].record.clipped
                                                                           : subtree.unionWith(out[i].record.clipped);
    }
    out[index].record.subtree = subtree;
    out[index].end = out.size();
  }

  const incremental_renderer::Record* previous(const incremental_renderer::Entry& e) const {
    auto it = records.find(e.view);
    if (it == records.end()) return nullptr;
    // If the old view is gone, lock() yields null, which cannot equal the live view, so a new view
    // at the same address is treated as new. Both sides are compared as Responder pointers.
    auto owner = it->second.owner.lock();
    return owner.get() == static_cast<Responder*>(e.view) ? &it->second : nullptr;
  }

  // A clipping view that only scrolled, opaque, drawn straight onto the
  // screen: its pixels can move.
  std::optional<incremental_renderer::Blit> blitFor(const incremental_renderer::Entry& e, size_t index) const {
    const incremental_renderer::Record* old = previous(e);
    View& v = *e.view;
    if (!old || !v.clipsToBounds() || Renderer::drawsContent(v)) return std::nullopt;
    const Layer& layer = v.layer();
    // A translucent background would let what lies behind show through, and that would wrongly
    // travel with the scroll. Rounded corners and borders stay in place on a scroll, so they must
    // not be moved either.
    if (v.backgroundColor().alpha < 1 || layer.cornerRadius > 0 || layer.borderWidth > 0) return std::nullopt;
    const Transform& m = e.record.toDevice;
    const Transform& was = old->toDevice;
    // Both frames must be drawn upright at exactly the screen scale. Under rotation or a changed
    // zoom, shifting pixels would not reproduce the new drawing.
    if (!incremental_renderer::near(m.a, scale) || !incremental_renderer::near(m.d, scale) || !incremental_renderer::near(m.b, 0) || !incremental_renderer::near(m.c, 0)) return std::nullopt;
    if (!incremental_renderer::near(was.a, m.a) || !incremental_renderer::near(was.d, m.d) || !incremental_renderer::near(was.b, 0) || !incremental_renderer::near(was.c, 0)) return std::nullopt;
    // The viewport itself must not have moved or been resized; just the bounds origin may differ.
    if (!incremental_renderer::same(old->frame, e.record.frame) || !incremental_renderer::same(old->clipped, e.record.clipped)) return std::nullopt;
    const Rect clip = e.record.clipped;
    // A clip edge inside a pixel would blend that pixel with the surroundings, and the copy would
    // drag them along.
    if (!incremental_renderer::whole(clip.x()) || !incremental_renderer::whole(clip.y()) || !incremental_renderer::whole(clip.maxX()) || !incremental_renderer::whole(clip.maxY())) return std::nullopt;
    // As the frame is unchanged, the change in translation is the scroll distance in device
    // pixels, pointing the way the content moves. At scale 2 a scroll of 10 points gives -20 and
    // passes; 0.25 points gives -0.5, which no pixel copy can express.
    const double dx = m.tx - was.tx, dy = m.ty - was.ty;
    if (!incremental_renderer::whole(dx) || !incremental_renderer::whole(dy) || (incremental_renderer::near(dx, 0) && incremental_renderer::near(dy, 0))) return std::nullopt;
    // Scrolled a full viewport or more: no old pixel is still visible, so there is nothing to
    // reuse.
    if (std::fabs(dx) >= clip.width() || std::fabs(dy) >= clip.height()) return std::nullopt;
    incremental_renderer::Blit blit;
    blit.begin = index;
    blit.end = e.end;
    blit.clip = clip;
    blit.dx = std::round(dx);
    blit.dy = std::round(dy);
    // For a clip with y from 100 to 900 and dy = -20, the shifted clip spans 80 to 880, so `moved`
    // is 100 to 880. The rows 880 to 900 have no source and must be painted.
    blit.moved = clip.intersection(clip.offsetBy(blit.dx, blit.dy));
    return blit;
  }

  FrameChanges update(const std::vector<std::shared_ptr<Window>>& windows, const std::vector<Overlay>& overlays);
  void repaint(const std::vector<std::shared_ptr<Window>>& windows, const std::vector<Overlay>& overlays);
  void move(const incremental_renderer::Blit& blit);
};

FrameChanges IncrementalRenderer::Impl::update(const std::vector<std::shared_ptr<Window>>& windows,
                                               const std::vector<Overlay>& overlays) {
  // Layout has to finish before the walk reads bounds and centres; otherwise the records would
  // describe positions that are not the ones painted.
  for (auto& w : windows) {
    if (w) w->layoutIfNeeded();
  }
  const Rect picture(0, 0, cairo_image_surface_get_width(surface()), cairo_image_surface_get_height(surface()));
  auto firstResponder = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
  const bool caretOn = Renderer::isCaretBlinkOn();
  std::vector<incremental_renderer::Entry> entries;
  entries.reserve(records.size() + 16);
  std::vector<const Window*> order;
  for (auto& w : windows) {
    if (!w) continue;
    // Pushed before the walk, so `order.size()` numbers the windows from 1 and seeds the hash
    // chain of each.
    order.push_back(w.get());
    walk(*w, true, Transform::scale(scale, scale), picture, order.size(), true, firstResponder.get(), caretOn,
         entries);
  }
  // Windows that changed places: drawn anew (rare).
  if (order != windowOrder) drawn = false;
  windowOrder = std::move(order);

  FrameChanges changes;
  cairo_region_t* damage = cairo_region_create();
  // Cuts to the picture before adding, so damage never names pixels outside the bitmap. repaint()
  // relies on this when it writes to the pixels directly.
  auto add = [&](const Rect& r) {
    if (r.isEmpty()) return;
    cairo_rectangle_int_t i = incremental_renderer::outward(r.intersection(picture));
    if (i.width > 0 && i.height > 0) cairo_region_union_rectangle(damage, &i);
  };

  std::optional<incremental_renderer::Blit> blit;
  if (drawn) {
    // At most one view is moved per frame, the first that qualifies in paint order. Other views
    // that scrolled fall through to the ordinary comparison and are repainted.
    for (size_t i = 0; i < entries.size() && !blit; ++i) {
      if (entries[i].straight) blit = blitFor(entries[i], i);
    }
  }
  // Where a moved view's old pixels landed.
  auto landed = [&](const Rect& old) {
    // Cut to the clip before the shift because pixels outside it were not moved, and again after
    // it because none land outside. May be called only when `blit` is set.
    return old.intersection(blit->clip).offsetBy(blit->dx, blit->dy).intersection(blit->clip);
  };

  std::unordered_map<const View*, incremental_renderer::Record> next;
  next.reserve(entries.size());
  std::unordered_set<const View*> seen;
  for (size_t i = 0; i < entries.size(); ++i) {
    const incremental_renderer::Entry& e = entries[i];
    const incremental_renderer::Record& now = e.record;
    const incremental_renderer::Record* old = drawn ? previous(e) : nullptr;
    if (old) seen.insert(e.view);
    if (drawn && !old) add(now.clipped);
    // Clipped areas are compared only inside `moved`, since the uncovered strip is painted anyway.
    // With the clip 100 to 900 and dy = -20, a row at 890 to 930 showed 890 to 900, which lands at
    // 870 to 880. It now shows 870 to 900, cut by `moved` to 870 to 880: equal, so it is kept.
    if (old && blit && blit->covers(i)) {
      // Moved with the scroll: unchanged when it is where its pixels went.
      const bool kept = now.look == old->look &&
                        incremental_renderer::same(now.extent, old->extent.offsetBy(blit->dx, blit->dy)) &&
                        incremental_renderer::same(now.clipped.intersection(blit->moved),
                             old->clipped.offsetBy(blit->dx, blit->dy).intersection(blit->moved));
      if (!kept) {
        // Two places are stale: where the view belongs now and where the move put its old pixels.
        add(now.clipped);
        add(landed(old->clipped));
      }
    } else if (old) {
      if (now.look != old->look || !incremental_renderer::same(now.extent, old->extent) || !incremental_renderer::same(now.clipped, old->clipped)) {
        add(now.clipped);
        add(old->clipped);
      }
      // Drawn over the scroll view: the move carried its pixels along.
      if (blit && i >= blit->end && old->clipped.intersects(blit->clip)) {
        // Entries before the scroll view need no such care, because its opaque background hides
        // them within the clip.
        add(now.clipped.intersection(blit->clip));
        add(landed(old->clipped));
      }
    }
    if (old && !incremental_renderer::sameOrder(old->children, now.children)) {
      // Subviews that changed places: what overlaps shows another way.
      add(now.subtree);
      add(old->subtree);
      if (blit) add(landed(old->subtree));
    }
    next.emplace(e.view, now);
  }
  if (drawn) {
    // Records left unmatched belong to views that were removed, hidden or faded out, or whose
    // address now holds a different view. Their old area has to be painted over.
    for (auto& [view, old] : records) {
      if (seen.count(view)) continue;
      add(old.clipped);
      if (blit) add(landed(old.clipped));
    }
  }

  std::vector<Rect> overlayNow;
  std::vector<uint64_t> statesNow;
  // Overlays have no identity besides their place in the list, so inserting one at the front
  // compares the later ones with their neighbours and may repaint them too.
  for (const auto& o : overlays) {
    overlayNow.push_back(Transform::scale(scale, scale).apply(o.rect));
    statesNow.push_back(o.state);
  }
  if (drawn) {
    // Runs to the longer list, so added and dropped overlays are both noticed. The missing side is
    // an empty rectangle, which add() ignores, and the index tests in `changed` come first to keep
    // the state lookups in range.
    const size_t count = std::max(overlayNow.size(), overlayRects.size());
    for (size_t i = 0; i < count; ++i) {
      const Rect now = i < overlayNow.size() ? overlayNow[i] : Rect();
      const Rect old = i < overlayRects.size() ? overlayRects[i] : Rect();
      const bool changed = i >= overlayNow.size() || i >= overlayRects.size() || !incremental_renderer::same(now, old) ||
                           statesNow[i] != overlayStates[i];
      if (changed) {
        add(now);
        add(old);
      }
      // Overlays are painted above the windows, so the move carried their pixels along even if the
      // overlay itself did not change.
      if (blit && old.intersects(blit->clip)) {
        add(now.intersection(blit->clip));
        add(landed(old));
      }
    }
  }

  if (blit) {
    // The strip the scroll uncovered.
    cairo_rectangle_int_t clip = incremental_renderer::outward(blit->clip), moved = incremental_renderer::outward(blit->moved);
    cairo_region_t* strip = cairo_region_create_rectangle(&clip);
    cairo_region_subtract_rectangle(strip, &moved);
    cairo_region_union(damage, strip);
    cairo_region_destroy(strip);
    PixelCopy copy;
    // `from` is the source: `moved` shifted back by the scroll. With `moved` at 100 to 880 and dy
    // = -20 it covers rows 120 to 900.
    copy.from = {moved.x - int(blit->dx), moved.y - int(blit->dy), moved.width, moved.height};
    copy.dx = int(blit->dx);
    copy.dy = int(blit->dy);
    changes.copies.push_back(copy);
    // Must precede the repaint: the damage was worked out for the picture after the move, and
    // freshly painted pixels would otherwise be shifted away.
    move(*blit);
  }

  if (!drawn) {
    // `rects` stays empty in this case, so a caller has to check `whole` before reading the lists.
    changes.whole = true;
    cairo_rectangle_int_t all = incremental_renderer::outward(picture);
    cairo_region_union_rectangle(damage, &all);
  } else if (cairo_region_num_rectangles(damage) > incremental_renderer::kMaxRects) {
    cairo_rectangle_int_t box;
    // The box may take in undamaged pixels. That is harmless, because repaint() draws whatever
    // lies inside the region from scratch.
    cairo_region_get_extents(damage, &box);
    cairo_region_destroy(damage);
    damage = cairo_region_create_rectangle(&box);
  }
  for (int i = 0, count = cairo_region_num_rectangles(damage); i < count && !changes.whole; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(damage, i, &r);
    changes.rects.push_back({r.x, r.y, r.width, r.height});
  }

  // With no damage nothing is painted, yet the records below are still replaced.
  if (!cairo_region_is_empty(damage)) {
    // Filled for skips(), which the renderer reaches through the filter passed in repaint().
    for (const incremental_renderer::Entry& e : entries) subtrees[e.view] = e.record.subtree;
    region = damage;
    repaint(windows, overlays);
    region = nullptr;
    subtrees.clear();
  }
  cairo_region_destroy(damage);
  records = std::move(next);
  overlayRects = std::move(overlayNow);
  overlayStates = std::move(statesNow);
  drawn = true;
  return changes;
}

void IncrementalRenderer::Impl::move(const incremental_renderer::Blit& blit) {
  cairo_surface_t* s = surface();
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or
  // its later drawing may miss the changes.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const cairo_rectangle_int_t to = incremental_renderer::outward(blit.moved);
  const int dx = int(blit.dx), dy = int(blit.dy);
  auto copyRow = [&](int y) {
    unsigned char* target = data + size_t(y) * size_t(stride) + size_t(to.x) * 4;
    const unsigned char* source = data + size_t(y - dy) * size_t(stride) + size_t(to.x - dx) * 4;
    // memmove, not memcpy: in a purely horizontal scroll the source and target lie in the same row
    // and overlap.
    std::memmove(target, source, size_t(to.width) * 4);
  };
  // Rows in the order that reads each before it is overwritten.
  if (dy > 0) {
    // Content moves down, so row y reads from y - dy above it. Going from the bottom up keeps
    // those source rows intact until they are read.
    for (int y = to.y + to.height - 1; y >= to.y; --y) copyRow(y);
  } else {
    // Content moves up or sideways; sources lie below or in the same row, so top down works.
    for (int y = to.y; y < to.y + to.height; ++y) copyRow(y);
  }
  cairo_surface_mark_dirty(s);
}

void IncrementalRenderer::Impl::repaint(const std::vector<std::shared_ptr<Window>>& windows,
                                        const std::vector<Overlay>& overlays) {
  cairo_t* cr = context->cairo();
  cairo_save(cr);
  // The region is in device pixels, so the clip has to be built before the scale is applied.
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  for (int i = 0, count = cairo_region_num_rectangles(region); i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_clip(cr);
  // The screen under the windows is black, as a whole render starts.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // From here on drawing is in points, the units of the windows and the overlay rectangles.
  cairo_scale(cr, scale, scale);
  for (auto& w : windows) {
    if (w) Renderer::drawWindow(*context, *w, this);
  }
  for (const auto& o : overlays) {
    // The region test needs device pixels, so the rectangle is scaled by hand. Overlays come after
    // the windows and so end up on top.
    cairo_rectangle_int_t r = incremental_renderer::outward(Transform::scale(scale, scale).apply(o.rect));
    if (o.draw && cairo_region_contains_rectangle(region, &r) != CAIRO_REGION_OVERLAP_OUT) o.draw(*context);
  }
  cairo_restore(cr);
  cairo_surface_t* s = surface();
  cairo_surface_flush(s);
  // A Clear or Copy blend may lower alpha; the picture is opaque, as a whole render's.
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int i = 0, count = cairo_region_num_rectangles(region); i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    for (int y = r.y; y < r.y + r.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
      // Sets the alpha byte of each repainted pixel. Pixels outside the region were made opaque
      // when they were last painted, and moving them keeps that.
      for (int x = r.x; x < r.x + r.width; ++x) row[x] |= 0xFF000000u;
    }
  }
  cairo_surface_mark_dirty(s);
}

IncrementalRenderer::IncrementalRenderer(Size screen, double scale) : impl_(std::make_unique<Impl>()) {
  impl_->screen = screen;
  // A zero, negative or NaN scale becomes 1. The bitmap is created from the corrected value, so
  // this has to come first.
  impl_->scale = scale > 0 ? scale : 1;
  impl_->context = GraphicsContext::makeBitmap(screen, impl_->scale, true);
}

IncrementalRenderer::~IncrementalRenderer() = default;

FrameChanges IncrementalRenderer::update(const std::vector<std::shared_ptr<Window>>& windows,
                                         const std::vector<Overlay>& overlays) {
  return impl_->update(windows, overlays);
}

void IncrementalRenderer::invalidate() {
  // The window order and overlay lists may stay as they are: while `drawn` is false they cannot
  // hold back the full repaint.
  impl_->drawn = false;
  impl_->records.clear();
}

Size IncrementalRenderer::screen() const { return impl_->screen; }
double IncrementalRenderer::scale() const { return impl_->scale; }
int IncrementalRenderer::pixelWidth() const { return cairo_image_surface_get_width(impl_->surface()); }
int IncrementalRenderer::pixelHeight() const { return cairo_image_surface_get_height(impl_->surface()); }
// Points into the live bitmap, which the next update() changes in place. Copy the pixels if they
// must outlast it.
const uint32_t* IncrementalRenderer::pixels() const {
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(impl_->surface()));
}
// Measured in bytes, while pixels() counts in 32-bit units: divide by 4 to step a row. It may
// exceed pixelWidth() * 4, so do not derive one from the other.
int IncrementalRenderer::stride() const { return cairo_image_surface_get_stride(impl_->surface()); }

}  // namespace parlix::ui
