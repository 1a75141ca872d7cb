#pragma once
// The device view's screen sent as patches. The client keeps its picture
// between frames and repaints only what changed; a page showing an older
// frame gets what it needs to catch up: pixel moves (a scrolled list) and
// the changed rectangles, or the whole picture when it first loads, the
// screen's size changed, it asks for it, or its frame is too old.
//
// The body of one answer: a line of JSON, then the PNG of each patch in order.
//   {"frame":N,"width":W,"height":H,"whole":B,
//    "copies":[[x,y,w,h,dx,dy],...],   moves, applied first and in order
//    "patches":[[x,y,w,h,bytes],...]}  then these pictures at (x, y)
// A page applies one answer at once, so it never shows half a frame.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/IncrementalRenderer.h"

namespace parlix::view {

// Plain data, encoded on any thread.
struct PatchSet {
  uint64_t frame = 0;
  int width = 0, height = 0;
  bool whole = false;
  std::vector<ui::PixelCopy> copies;
  struct Patch {
    ui::PixelRect rect;
    std::vector<uint32_t> pixels;  // ARGB32 rows, rect.width each
  };
  std::vector<Patch> patches;

  bool empty() const { return !whole && copies.empty() && patches.empty(); }
  // The answer's body (above); each patch is a PNG.
  std::string encode() const;
};

// Main thread: the kept picture and the changes of the recent frames.
class FrameSource {
 public:
  // Frames kept for catching up: about two seconds at 60 a second.
  static constexpr size_t kHistory = 120;

  explicit FrameSource(double scale);
  ~FrameSource();

  // Brings the picture up to the screen (the application's windows and the
  // view's overlays) as frame `frame`; numbers only grow. A new screen size
  // starts over with a whole picture.
  void update(uint64_t frame);
  uint64_t frame() const { return frame_; }
  // What a viewer showing frame `since` needs to show frame(): nothing when
  // it shows it already; the whole picture for 0 or a frame not kept.
  PatchSet patchesSince(uint64_t since) const;
  const ui::IncrementalRenderer* renderer() const { return renderer_.get(); }

 private:
  struct Step {
    uint64_t from = 0, to = 0;
    ui::FrameChanges changes;
  };
  double scale_;
  std::unique_ptr<ui::IncrementalRenderer> renderer_;
  std::deque<Step> steps_;
  uint64_t frame_ = 0;
};

// The reading side, as the page does it: a picture that answers are applied to.
class PatchViewer {
 public:
  // False (the picture unchanged) for a malformed answer or one that does
  // not fit the picture.
  bool apply(std::string_view body);
  uint64_t frame() const { return frame_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // ARGB32, width() a row.
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  uint64_t frame_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace parlix::view
