#pragma once
// One particle of a burst view: a square cut from the view's snapshot that
// flies along a quadratic curve. Particles are child views of the bursting
// view, so the renderer draws them like any picture view.

#include <memory>

#include "platform/ui/ImageView.h"

namespace parlix {

// A path of one quadratic curve.
struct LPParticlePath {
  ui::Point start;
  ui::Point control;
  ui::Point end;
  bool operator==(const LPParticlePath&) const = default;
};

class LPParticleLayer : public ui::ImageView {
 public:
  explicit LPParticleLayer(const ui::Rect& frame) : ui::ImageView(frame) {}
  std::string className() const override { return "LPParticleLayer"; }

  LPParticlePath particlePath;
};

}  // namespace parlix
