/*
 * Draws finger strokes into bitmaps shown by three stacked image views: the background picture,
 * the committed sketch, and the stroke under way, whose view is a child of the sketch's view. A
 * touch first saves the current sketch for undo; moves, and for the airbrush a timer, then paint
 * onto strokeImage_ without the draw opacity, which strokeView_ shows as its alpha. When the touch
 * ends or is cancelled, the stroke is merged at that opacity into a new sketch_ image and its
 * layer is emptied. Undo puts back earlier image pointers, so a committed image must be replaced,
 * not drawn into.
 */
#include "media/RBScratchPadView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Event.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"

namespace parlix {

RBScratchPadView::RBScratchPadView(const ui::Rect& frame) : ui::Control(frame) {}

// Pads have to be made here: the constructor alone leaves the image views null, and methods such
// as showStroke and clearToColor use them unchecked.
std::shared_ptr<RBScratchPadView> RBScratchPadView::initWithFrame(const ui::Rect& frame) {
  auto pad = std::make_shared<RBScratchPadView>(frame);
  pad->initCommon();
  return pad;
}

RBScratchPadView::~RBScratchPadView() {
  if (airBrushTimer_) airBrushTimer_->invalidate();
}

void RBScratchPadView::initCommon() {
  const ui::Rect all(0, 0, bounds().size.width, bounds().size.height);
  backgroundView_ = std::make_shared<ui::ImageView>(all);
  frontView_ = std::make_shared<ui::ImageView>(all);
  frontView_->setBackgroundColor(ui::Color::clear());
  strokeView_ = std::make_shared<ui::ImageView>(all);
  insertSubview(backgroundView_, 0);
  addSubview(frontView_);
  frontView_->addSubview(strokeView_);
  originImage_.reset();
  sketch_.reset();
  strokeImage_.reset();
  dab_.reset();
  isAllowDrawing = true;
  // The fill gives setSketch a picture to replace, as it does nothing while sketch_ is null. With
  // the stack cleared in between, cleanUpAllLines then leaves no sketch and one undo entry, the
  // fill.
  clearToColor(backgroundColor());
  undoStack_.clear();
  cleanUpAllLines();
}

void RBScratchPadView::layoutSubviews() {
  ui::Control::layoutSubviews();
  restDrawFrame(frame());
}

// Only the size is taken from the frame, because the stroke layer stays at its parent's origin.
void RBScratchPadView::restDrawFrame(const ui::Rect& frame) {
  if (strokeView_) strokeView_->setFrame(ui::Rect(0, 0, frame.size.width, frame.size.height));
}

void RBScratchPadView::setDrawOpacity(double opacity) {
  drawOpacity_ = opacity;
  if (strokeView_) strokeView_->setAlpha(opacity);
}

void RBScratchPadView::setAirBrushFlow(double flow) { airBrushFlow_ = std::clamp(flow, 0.0, 1.0); }

// ---- Sketch and undo ----------------------------------------------------------------------

void RBScratchPadView::registerUndo() {
  // The entry may be null, which stands for no committed picture. When a push makes 1,000 entries,
  // the oldest one goes.
  undoStack_.push_back(sketch_);
  if (undoStack_.size() > kUndoLevels) undoStack_.pop_front();
}

void RBScratchPadView::undo() {
  if (undoStack_.empty()) return;
  auto sketch = undoStack_.back();
  // The entry is used up here even if setSketch then ignores it because the pad has no sketch.
  undoStack_.pop_back();
  setSketch(sketch);
}

// A null picture is accepted and empties the layer. After that, calls are ignored until
// clearToColor or a commit sets sketch_ directly.
void RBScratchPadView::setSketch(const std::shared_ptr<ui::Image>& sketch) {
  if (!sketch_) return;
  sketch_ = sketch;
  frontView_->setImage(sketch_);
}

void RBScratchPadView::cleanUpAllLines() {
  registerUndo();
  setSketch(nullptr);
}

// Assigns sketch_ itself, since setSketch would refuse on a pad without one, and adds no undo
// entry.
void RBScratchPadView::clearToColor(const ui::Color& color) {
  sketch_ = ui::Image::withColor(color, bounds().size, 1);
  frontView_->setImage(sketch_);
}

void RBScratchPadView::setBackgroudImage(const std::shared_ptr<ui::Image>& image) {
  originImage_ = image;
  backgroundView_->setImage(image);
}

std::shared_ptr<ui::Image> RBScratchPadView::getImageFromUIView(ui::View& view) {
  return ui::Renderer::render(view, ui::Image::screenScale());
}

// The pad itself is rendered at screen scale, not just sketch_. A failed render skips the save,
// and either failure is only logged, so the caller is not told.
void RBScratchPadView::saveToAlbum() {
  auto snapshot = getImageFromUIView(*this);
  if (!snapshot || !sys::PhotoLibrary::shared().saveImageData(snapshot->pngData()))
    PLX_LOG_WARN("the drawing pad could not be saved to the album");
}

// ---- Drawing ------------------------------------------------------------------------------

void RBScratchPadView::showStroke(std::shared_ptr<ui::Image> stroke) {
  strokeImage_ = std::move(stroke);
  strokeView_->setImage(strokeImage_);
}

// Copies the stroke so far into a new bitmap and adds one segment; round caps close the joints
// between segments. If no bitmap can be made, the stroke stays as it was.
void RBScratchPadView::drawLineFrom(ui::Point from, ui::Point to, double width) {
  auto ctx = ui::GraphicsContext::makeBitmap(bounds().size, 1);
  if (!ctx) return;
  if (strokeImage_) ctx->drawImage(*strokeImage_, ui::Rect(0, 0, bounds().size.width, bounds().size.height));
  ctx->setLineCap(ui::LineCap::Round);
  ctx->setLineWidth(width);
  ctx->setStrokeColor(drawColor);
  ctx->beginPath();
  ctx->moveTo(from);
  ctx->lineTo(to);
  ctx->strokePath();
  showStroke(ctx->image());
}

std::shared_ptr<ui::Image> RBScratchPadView::airBrushDab(const ui::Color& color, double size, double flow) {
  // Written as a negation so that NaN is refused along with zero and negative sizes.
  if (!(size > 0)) return nullptr;
  auto ctx = ui::GraphicsContext::makeBitmap({size, size}, 1);
  if (!ctx) return nullptr;
  // Flow 0.5 gives sin(0.157), about 0.156, and flow 1 about 0.309, so one dab stays translucent
  // even at full flow. This replaces the ink colour's own alpha.
  const double alpha = std::sin((flow / 5) * M_PI / 2);
  ui::Color centre = color, rim = color;
  centre.alpha = alpha;
  rim.alpha = 0;
  const ui::Point middle{size / 2, size / 2};
  ctx->drawRadialGradient({{0, centre}, {1, rim}}, middle, 0, middle, size / 2);
  return ctx->image();
}

void RBScratchPadView::drawImageAt(ui::Point at) {
  if (!dab_) return;
  auto ctx = ui::GraphicsContext::makeBitmap(bounds().size, 1);
  if (!ctx) return;
  if (strokeImage_) ctx->drawImage(*strokeImage_, ui::Rect(0, 0, bounds().size.width, bounds().size.height));
  const ui::Size d = dab_->size();
  ctx->drawImage(*dab_, ui::Rect(at.x - d.width / 2, at.y - d.height / 2, d.width, d.height));
  ++dabsDrawn_;
  showStroke(ctx->image());
}

void RBScratchPadView::drawImageFromTo(ui::Point from, ui::Point to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  // From (100, 100) to (140, 100) there are 40 steps, at x = 100 to 139. The end point is left out
  // because the next move starts there. A move shorter than one point gives 0 steps, so the loop
  // and its division are skipped.
  const int steps = static_cast<int>(std::floor(std::hypot(dx, dy)));
  for (int i = 0; i < steps; ++i) {
    const double t = double(i) / steps;
    drawImageAt({from.x + dx * t, from.y + dy * t});
  }
}

void RBScratchPadView::commitDrawingWithOpacity(double opacity) {
  auto ctx = ui::GraphicsContext::makeBitmap(bounds().size, 1);
  if (!ctx) return;
  const ui::Rect all(0, 0, bounds().size.width, bounds().size.height);
  if (sketch_) ctx->drawImage(*sketch_, all);
  // Opacity is applied once to the whole stroke, so places where its segments overlap come out no
  // darker than the rest.
  if (strokeImage_) ctx->drawImage(*strokeImage_, all, opacity);
  sketch_ = ctx->image();
  frontView_->setImage(sketch_);
  showStroke(nullptr);
}

void RBScratchPadView::airBrushTimerExpired() {
  // A resting finger piles paint up at its point.
  if (airBrushPoint_ == lastPoint_) drawImageAt(lastPoint_);
  airBrushPoint_ = lastPoint_;
}

// ---- Touches ------------------------------------------------------------------------------

void RBScratchPadView::touchesBegan(const ui::TouchSet& touches, const ui::Event*) {
  if (!isAllowDrawing || touches.empty()) return;
  // Runs before the snapshot, so a sketch change made by the block belongs to the state that undo
  // returns to.
  if (startDrawingBlock) startDrawingBlock();
  registerUndo();
  stroking_ = true;
  lastPoint_ = touches.front()->locationInView(this);
  if (toolType == kAirBrush) {
    dab_ = airBrushDab(drawColor, drawWidth, airBrushFlow_);
    // This point matches no touch on the pad, so the first tick only records lastPoint_ and a
    // resting finger gets its first dab on the second.
    airBrushPoint_ = {-5000, -5000};
    // The pad owns the timer, so a strong pointer in the callback would form a cycle and keep the
    // pad alive.
    std::weak_ptr<RBScratchPadView> weak = sharedAs<RBScratchPadView>();
    airBrushTimer_ = base::Timer::scheduled(kAirBrushInterval, true, [weak](base::Timer&) {
      if (auto s = weak.lock()) s->airBrushTimerExpired();
    });
    return;
  }
  strokeView_->setAlpha(drawOpacity_);
  // The line has no length, so the mark of a plain tap comes from its round caps.
  drawLineFrom(lastPoint_, lastPoint_, drawWidth);
}

void RBScratchPadView::touchesMoved(const ui::TouchSet& touches, const ui::Event*) {
  if (!isAllowDrawing || !stroking_ || touches.empty()) return;
  currentPoint_ = touches.front()->locationInView(this);
  if (toolType == kAirBrush) {
    drawImageFromTo(lastPoint_, currentPoint_);
  } else {
    drawLineFrom(lastPoint_, currentPoint_, drawWidth);
  }
  lastPoint_ = currentPoint_;
}

void RBScratchPadView::endStroke() {
  // Without a stroke under way there is nothing to commit. isAllowDrawing is not checked, so a
  // stroke begun before drawing was switched off is still committed.
  if (!stroking_) return;
  stroking_ = false;
  if (toolType == kAirBrush) {
    if (airBrushTimer_) airBrushTimer_->invalidate();
    airBrushTimer_.reset();
    dab_.reset();
  }
  commitDrawingWithOpacity(drawOpacity_);
}

void RBScratchPadView::touchesEnded(const ui::TouchSet&, const ui::Event*) { endStroke(); }
void RBScratchPadView::touchesCancelled(const ui::TouchSet&, const ui::Event*) { endStroke(); }

}  // namespace parlix
