#pragma once
// A face drawn with a few shapes, as a photo of one would show it: a shaded
// oval with hair, brows, eyes, a nose shadow and a mouth. The default frontal
// cascade finds it at about 120 points tall; much larger drawings are too
// clean for it.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace parlix::test {

// Draws the face into `face` (the oval's box, about 3 wide to 4 tall).
inline void drawFace(ui::GraphicsContext& g, const ui::Rect& face) {
  const double x = face.x(), y = face.y(), w = face.width(), h = face.height();
  auto at = [&](double fx, double fy) { return ui::Point{x + fx * w, y + fy * h}; };
  auto box = [&](double fx, double fy, double fw, double fh) {
    return ui::Rect(x + fx * w, y + fy * h, fw * w, fh * h);
  };
  // Hair behind and above the oval.
  g.setFillColor(ui::Color::rgb255(40, 28, 20));
  g.fillEllipse(box(-0.08, -0.12, 1.16, 0.8));
  // The oval, lit from the front: lighter in the middle.
  g.saveState();
  g.beginPath();
  g.addEllipse(face);
  g.clip();
  g.drawRadialGradient({{0, ui::Color::rgb255(236, 200, 172)}, {1, ui::Color::rgb255(170, 120, 92)}},
                       at(0.5, 0.5), 0, at(0.5, 0.5), 0.62 * h);
  g.restoreState();
  // Fringe over the forehead.
  g.setFillColor(ui::Color::rgb255(40, 28, 20));
  g.fillEllipse(box(0.05, -0.08, 0.9, 0.28));
  // Brows and eyes.
  for (double side : {0.0, 1.0}) {
    double cx = side == 0 ? 0.3 : 0.7;
    g.setFillColor(ui::Color::rgb255(50, 36, 28));
    g.fillRect(box(cx - 0.14, 0.3, 0.28, 0.04));
    g.setFillColor(ui::Color::rgb255(120, 82, 64));
    g.fillEllipse(box(cx - 0.15, 0.36, 0.3, 0.12));
    g.setFillColor(ui::Color::rgb255(240, 240, 236));
    g.fillEllipse(box(cx - 0.11, 0.385, 0.22, 0.07));
    g.setFillColor(ui::Color::rgb255(30, 22, 18));
    g.fillEllipse(box(cx - 0.045, 0.38, 0.09, 0.08));
  }
  // The nose: a shadow beside it and under its tip.
  g.setFillColor(ui::Color::rgb255(168, 118, 92));
  g.fillEllipse(box(0.41, 0.44, 0.06, 0.2));
  g.fillEllipse(box(0.4, 0.62, 0.2, 0.06));
  // The mouth.
  g.setFillColor(ui::Color::rgb255(140, 60, 60));
  g.fillEllipse(box(0.33, 0.74, 0.34, 0.07));
}

// The face, `faceHeight` tall, centred on a `size` picture of a plain wall.
inline ui::ImagePtr drawnFacePicture(ui::Size size = {480, 640}, double faceHeight = 120) {
  auto g = ui::GraphicsContext::makeBitmap(size, 1, true);
  g->setFillColor(ui::Color::rgb255(150, 160, 170));
  g->fillRect(ui::Rect({0, 0}, size));
  double faceWidth = faceHeight * 0.75;
  drawFace(*g, ui::Rect((size.width - faceWidth) / 2, (size.height - faceHeight) / 2, faceWidth, faceHeight));
  return g->image();
}

}  // namespace parlix::test
