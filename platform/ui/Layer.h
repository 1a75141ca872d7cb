#pragma once
// The drawing properties of a view (corners, border, shadow) and the keyed
// animations running on it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace parlix::ui {

// Told when a layer animation stops: finished is false when it was removed
// (or replaced) before its time was up.
class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(const struct LayerAnimation&) {}
  virtual void animationDidStop(const struct LayerAnimation&, bool finished) {}
};

struct LayerAnimation {
  std::string keyPath;        // "transform.rotation", "opacity", "position", ...
  nlohmann::json fromValue;
  nlohmann::json toValue;
  double duration = 0.25;
  double beginTimeOffset = 0;  // seconds after adding
  // Times the animation plays; a value of infinity (or kRepeatForever) never finishes.
  double repeatCount = 1;
  bool autoreverses = false;
  bool removedOnCompletion = true;
  std::weak_ptr<AnimationDelegate> delegate;
  std::function<void(bool finished)> onStop;

  static constexpr double kRepeatForever = 1e300;
  // How long it runs before it finishes, or a negative value for never.
  double totalDuration() const;
};

class Layer {
 public:
  Layer();
  ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  double cornerRadius = 0;
  bool masksToBounds = false;
  double borderWidth = 0;
  Color borderColor = Color::black();
  Color shadowColor = Color::black();
  Size shadowOffset{0, -3};
  double shadowOpacity = 0;
  double shadowRadius = 3;
  double zPosition = 0;
  bool shouldRasterize = false;
  double rasterizationScale = 1;

  // Adding under a key already in use replaces (and stops) the old animation.
  // The stop handlers run on the main queue: finished=true once the total
  // duration has passed, false when removed earlier.
  void addAnimation(LayerAnimation animation, std::string key);
  void removeAnimation(std::string_view key);
  void removeAllAnimations();
  const LayerAnimation* animationForKey(std::string_view key) const;
  std::vector<std::string> animationKeys() const;

  struct Animations;

 private:
  std::shared_ptr<Animations> animations_;
};

}  // namespace parlix::ui
