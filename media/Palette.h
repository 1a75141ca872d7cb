#pragma once
// The picture whisper's drawing canvas: a transparent view over the picture
// that keeps every stroke as its points with its own colour and width,
// redraws them all, and undoes the last stroke or clears all. Main thread.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace parlix {

class Palette : public ui::View {
 public:
  explicit Palette(const ui::Rect& frame);
  static std::shared_ptr<Palette> initWithFrame(const ui::Rect& frame) { return std::make_shared<Palette>(frame); }
  std::string className() const override { return "Palette"; }

  ui::Color drawColor = ui::Color::black();
  // A stroke is drawn one point wider than this.
  double drawWith = 8;
  std::function<void()> startDrawingBlock;
  // Called when undo removes the last remaining stroke.
  std::function<void()> clearDrawingBlock;

  void undo();
  void clear();
  void setTheDrawColor(const ui::Color& color) { drawColor = color; }
  void setTheDrawLineWidth(double width) { drawWith = width; }

  // ---- State, for tests ----
  size_t strokeCount() const { return lines_.size(); }
  const std::vector<std::vector<ui::Point>>& lines() const { return lines_; }
  const std::vector<ui::Color>& colors() const { return colors_; }
  const std::vector<double>& widths() const { return widths_; }
  const std::vector<ui::Point>& currentPoints() const { return currentPoints_; }

  bool hasCustomDrawing() const override { return true; }
  void draw(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

 private:
  void initDrawPoints();
  void saveTheDrawingLinePoints(ui::Point point);
  void saveTheDrawingLine();

  bool allline_ = false;
  std::vector<std::vector<ui::Point>> lines_;
  std::vector<ui::Color> colors_;
  std::vector<double> widths_;
  std::vector<ui::Point> currentPoints_;
};

}  // namespace parlix
