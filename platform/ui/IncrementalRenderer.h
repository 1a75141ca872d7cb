#pragma once
// Keeps the picture of the screen between frames and repaints only what
// changed. Views mark content changes with setNeedsDisplay; the rest (where
// a view lies on the screen, its colours, alpha, corners, border, order, the
// caret) is compared with how it was drawn the last time. The old and the new
// place of each changed view make the frame's dirty rectangles, and the
// windows are repainted clipped to them, leaving out the subtrees that do
// not meet them. A scroll view that only scrolled has its pixels moved and
// only the strip it uncovered painted. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace parlix::ui {

class GraphicsContext;
class Window;

// Device pixels of the kept picture.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
  bool isEmpty() const { return width <= 0 || height <= 0; }
};

// The pixels of `from` moved by (dx, dy); the target stays inside the picture.
struct PixelCopy {
  PixelRect from;
  int dx = 0, dy = 0;
  bool operator==(const PixelCopy&) const = default;
};

// What one update did to the kept picture, in order: the copies, then the
// rectangles repainted (disjoint). `whole`: everything was drawn anew.
struct FrameChanges {
  bool whole = false;
  std::vector<PixelCopy> copies;
  std::vector<PixelRect> rects;
  bool empty() const { return !whole && copies.empty() && rects.empty(); }
};

// Drawn over the windows (the system's keyboard, the status bar). A change
// of its rect or state repaints the old and the new rect.
struct Overlay {
  Rect rect;  // screen points
  uint64_t state = 0;
  std::function<void(GraphicsContext&)> draw;
};

class IncrementalRenderer {
 public:
  // A black picture of `screen` points at `scale`.
  IncrementalRenderer(Size screen, double scale);
  ~IncrementalRenderer();
  IncrementalRenderer(const IncrementalRenderer&) = delete;
  IncrementalRenderer& operator=(const IncrementalRenderer&) = delete;

  // Brings the kept picture up to the windows (lowest level first, drawn as
  // Renderer::renderWindows draws them) and the overlays over them.
  FrameChanges update(const std::vector<std::shared_ptr<Window>>& windows, const std::vector<Overlay>& overlays = {});
  // The next update draws everything.
  void invalidate();

  Size screen() const;
  double scale() const;
  int pixelWidth() const;
  int pixelHeight() const;
  // Rows of Cairo ARGB32, `stride` bytes apart; every alpha is whole.
  const uint32_t* pixels() const;
  int stride() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace parlix::ui
