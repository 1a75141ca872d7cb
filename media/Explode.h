#pragma once
// Bursts any view into square particles that fly off on curved paths, spin,
// shrink and fade. When the last particle has finished, the view leaves its
// superview and the completion runs once. The whisper viewer destroys a
// picture whose time has run out with it. Main thread.

#include <functional>
#include <memory>

#include "media/LPParticleLayer.h"
#include "platform/ui/View.h"

namespace parlix {

class Explode {
 public:
  // The key of a particle's animation group.
  static constexpr std::string_view kGroupKey = "explode";
  // The key under which the group carries its particle.
  static constexpr std::string_view kAnimationLayerKey = "animationLayer";

  // Values in [0, 1); the draws happen in a fixed order, so a scripted source
  // gives exact paths and durations.
  using RandomSource = std::function<double()>;

  // Starts the burst and returns at once. A view without width or height
  // has nothing to burst: it leaves its superview and `completion` runs now.
  static void lp_explode(const std::shared_ptr<ui::View>& view, std::function<void()> completion);
  // The view rendered at scale 1 in its bounds' size.
  static std::shared_ptr<ui::Image> imageFromLayer(ui::View& view);
  // The flight path of a particle of `frame` in a view of frame `parentRect`
  // whose superview measures `superSize`.
  static LPParticlePath pathForLayer(const ui::Rect& frame, const ui::Rect& parentRect, ui::Size superSize);

  // Null restores the default source.
  static void setRandomSourceForTesting(RandomSource source);

 private:
  static double random();
};

}  // namespace parlix
