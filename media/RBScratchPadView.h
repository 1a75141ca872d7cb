#pragma once
// A bitmap drawing pad: a paint tool and an airbrush that builds up paint
// while the finger rests, an opacity for the stroke under way, undo of
// whole strokes (999 levels), a background picture, and saving to the
// photo library. Main thread; the airbrush ticks on the main run loop.

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/Control.h"

namespace parlix {

namespace base {
class Timer;
}
namespace ui {
class Image;
class ImageView;
}  // namespace ui

class RBScratchPadView : public ui::Control {
 public:
  static constexpr int kPaint = 0;
  static constexpr int kAirBrush = 1;
  static constexpr size_t kUndoLevels = 999;
  static constexpr double kAirBrushInterval = 1.0 / 60;

  explicit RBScratchPadView(const ui::Rect& frame);
  static std::shared_ptr<RBScratchPadView> initWithFrame(const ui::Rect& frame);
  ~RBScratchPadView() override;
  std::string className() const override { return "RBScratchPadView"; }

  int toolType = kPaint;
  ui::Color drawColor = ui::Color::black();
  double drawWidth = 5;
  bool isAllowDrawing = true;
  std::function<void()> startDrawingBlock;
  double drawOpacity() const { return drawOpacity_; }
  void setDrawOpacity(double opacity);
  double airBrushFlow() const { return airBrushFlow_; }
  // Clamped to 0...1.
  void setAirBrushFlow(double flow);
  std::shared_ptr<ui::Image> originImage() const { return originImage_; }

  void undo();
  bool canUndo() const { return !undoStack_.empty(); }
  void cleanUpAllLines();
  void clearToColor(const ui::Color& color);
  std::shared_ptr<ui::Image> getSketch() const { return sketch_; }
  // Only while a committed picture exists.
  void setSketch(const std::shared_ptr<ui::Image>& sketch);
  void setBackgroudImage(const std::shared_ptr<ui::Image>& image);
  void saveToAlbum();
  void restDrawFrame(const ui::Rect& frame);
  static std::shared_ptr<ui::Image> getImageFromUIView(ui::View& view);
  // The airbrush dab: a radial fade of the ink, its centre alpha sin((flow / 5) × π / 2).
  static std::shared_ptr<ui::Image> airBrushDab(const ui::Color& color, double size, double flow);

  // ---- For tests ----
  int dabsDrawn() const { return dabsDrawn_; }
  std::shared_ptr<ui::ImageView> strokeView() const { return strokeView_; }

  void layoutSubviews() override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

 private:
  void initCommon();
  void registerUndo();
  void drawLineFrom(ui::Point from, ui::Point to, double width);
  void drawImageAt(ui::Point at);
  void drawImageFromTo(ui::Point from, ui::Point to);
  void commitDrawingWithOpacity(double opacity);
  void showStroke(std::shared_ptr<ui::Image> stroke);
  void endStroke();
  void airBrushTimerExpired();

  double drawOpacity_ = 1;
  double airBrushFlow_ = 0.5;
  std::shared_ptr<ui::Image> originImage_;
  std::shared_ptr<ui::Image> sketch_;
  std::shared_ptr<ui::Image> strokeImage_;
  std::shared_ptr<ui::Image> dab_;
  std::deque<std::shared_ptr<ui::Image>> undoStack_;
  ui::Point lastPoint_, currentPoint_, airBrushPoint_{-5000, -5000};
  std::shared_ptr<base::Timer> airBrushTimer_;
  bool stroking_ = false;
  int dabsDrawn_ = 0;

  std::shared_ptr<ui::ImageView> backgroundView_;
  std::shared_ptr<ui::ImageView> frontView_;
  std::shared_ptr<ui::ImageView> strokeView_;
};

}  // namespace parlix
