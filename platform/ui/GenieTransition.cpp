#include "platform/ui/GenieTransition.h"

#include "platform/ui/Layer.h"

namespace parlix::ui {

namespace genie_transition {
nlohmann::json rectJson(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
}  // namespace genie_transition

void genieInTransition(const ViewPtr& view, double duration, const Rect& destination, GenieEdge edge,
                       std::function<void(bool finished)> completion) {
  if (!view) return;
  LayerAnimation animation;
  animation.keyPath = std::string(kGenieAnimationKey);
  animation.fromValue = genie_transition::rectJson(view->frame());
  animation.toValue = {{"rect", genie_transition::rectJson(destination)}, {"edge", int(edge)}};
  animation.duration = duration;
  animation.onStop = std::move(completion);
  view->setFrame(destination);
  view->layer().addAnimation(std::move(animation), std::string(kGenieAnimationKey));
}

}  // namespace parlix::ui
