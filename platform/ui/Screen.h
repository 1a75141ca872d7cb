#pragma once
// The phone's screen: 320 x 568 points at scale 2 unless a test picks the
// small phone (320 x 480).

#include "platform/ui/Geometry.h"

namespace parlix::ui {

class Screen {
 public:
  static Screen& mainScreen();
  // Back to 320 x 568, scale 2.
  static void reset();

  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds) { bounds_ = bounds; }
  void setSize(Size size) { bounds_ = Rect({0, 0}, size); }
  double scale() const { return scale_; }
  void setScale(double scale) { scale_ = scale; }
  // The bounds less the status bar (when shown).
  Rect applicationFrame() const;
  // True on a 568-point tall screen.
  bool isTall() const { return bounds_.height() >= 568; }

 private:
  Rect bounds_{0, 0, 320, 568};
  double scale_ = 2;
};

}  // namespace parlix::ui
