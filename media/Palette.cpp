/*
 * Collects finger strokes and paints them as round-ended lines. A touch-down records the current
 * colour, width and first point, moves add points, and a lift or cancel files the points as a
 * finished stroke. Lines, colours and widths are parallel lists with one index per stroke, so
 * while a finger is down the last two run one entry ahead.
 */
#include "media/Palette.h"

#include "platform/ui/Event.h"
#include "platform/ui/GraphicsContext.h"

namespace parlix {

namespace palette {

void strokeThrough(ui::GraphicsContext& ctx, const std::vector<ui::Point>& points, const ui::Color& color,
                   double width) {
  // A lone point has no segment to stroke, so taps stop here, as does the empty running stroke
  // between touches.
  if (points.size() < 2) return;
  ctx.beginPath();
  ctx.moveTo(points.front());
  for (size_t i = 1; i < points.size(); ++i) ctx.lineTo(points[i]);
  ctx.setStrokeColor(color);
  ctx.setLineWidth(width + 1);
  ctx.strokePath();
}

}  // namespace palette

Palette::Palette(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(ui::Color::clear());
  setOpaque(false);
}

void Palette::initDrawPoints() {
  if (allline_) return;
  allline_ = true;
  lines_.reserve(10);
  colors_.reserve(10);
  widths_.reserve(10);
}

void Palette::draw(ui::GraphicsContext& ctx, const ui::Rect&) {
  initDrawPoints();
  ctx.saveState();
  ctx.setLineCap(ui::LineCap::Round);
  ctx.setLineJoin(ui::LineJoin::Round);
  for (size_t i = 0; i < lines_.size() && i < colors_.size() && i < widths_.size(); ++i)
    palette::strokeThrough(ctx, lines_[i], colors_[i], widths_[i]);
  // The running stroke's colour and width were pushed at touch-down: after two finished strokes
  // they are entry 2, which the loop above does not reach.
  if (!colors_.empty() && !widths_.empty()) palette::strokeThrough(ctx, currentPoints_, colors_.back(), widths_.back());
  ctx.restoreState();
}

void Palette::saveTheDrawingLinePoints(ui::Point point) {
  currentPoints_.push_back(point);
  setNeedsDisplay();
}

void Palette::saveTheDrawingLine() {
  // A stroke not begun here (no colour entry for it) would put the lists out of step.
  if (currentPoints_.empty() || colors_.size() != lines_.size() + 1) return;
  lines_.push_back(std::move(currentPoints_));
  // A moved-from vector has unspecified contents, so it is emptied explicitly before the next draw
  // reads it.
  currentPoints_.clear();
  setNeedsDisplay();
}

void Palette::touchesBegan(const ui::TouchSet& touches, const ui::Event*) {
  if (touches.empty()) return;
  initDrawPoints();
  if (startDrawingBlock) startDrawingBlock();
  colors_.push_back(drawColor);
  widths_.push_back(drawWith);
  currentPoints_ = {touches.front()->locationInView(this)};
}

void Palette::touchesMoved(const ui::TouchSet& touches, const ui::Event*) {
  if (touches.empty()) return;
  saveTheDrawingLinePoints(touches.front()->locationInView(this));
}

void Palette::touchesEnded(const ui::TouchSet&, const ui::Event*) { saveTheDrawingLine(); }

// A cancelled touch ends the stroke as a lift does, so the lists stay in step.
void Palette::touchesCancelled(const ui::TouchSet&, const ui::Event*) { saveTheDrawingLine(); }

void Palette::undo() {
  // Runs before the removal, so the callback still sees strokeCount() at 1.
  if (lines_.size() == 1 && clearDrawingBlock) clearDrawingBlock();
  if (!lines_.empty()) {
    lines_.pop_back();
    if (!colors_.empty()) colors_.pop_back();
    if (!widths_.empty()) widths_.pop_back();
    currentPoints_.clear();
  }
  setNeedsDisplay();
}

void Palette::clear() {
  if (lines_.empty()) return;
  lines_ = {};
  colors_ = {};
  widths_ = {};
  currentPoints_.clear();
  setNeedsDisplay();
}

}  // namespace parlix
