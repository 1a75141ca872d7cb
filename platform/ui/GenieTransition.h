#pragma once
// The genie transition: a view is sucked into a target rectangle through one
// of the target's edges. As with every animation here, the end state (the
// view squeezed into the target) is applied at once; the layer carries the
// running transition under kGenieAnimationKey (from the old frame to the
// target, with the edge) and the completion runs on the main queue when the
// duration has passed (finished false when the animation was removed).
//
// Main thread.

#include <functional>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix::ui {

// The edge of the target the view goes in by.
enum class GenieEdge { Top = 0, Left = 1, Bottom = 2, Right = 3 };

inline constexpr std::string_view kGenieAnimationKey = "genie";

// Nothing (not even the completion) without a view.
void genieInTransition(const ViewPtr& view, double duration, const Rect& destination, GenieEdge edge,
                       std::function<void(bool finished)> completion = nullptr);

}  // namespace parlix::ui
