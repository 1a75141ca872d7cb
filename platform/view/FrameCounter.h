#pragma once
// Counts the frames a screen mirror must send: a look at the screen counts
// one when a view tree changed since the last look, while an animation runs,
// when the caret of the text being edited blinks, or when the status bar
// changes (shown, style, the minute it shows). Main thread only.

#include <cstdint>

#include "platform/ui/Renderer.h"

namespace parlix::view {

class FrameCounter {
 public:
  // Half a caret blink cycle (on, then off).
  static constexpr double kCaretBlinkInterval = ui::Renderer::kCaretBlinkInterval;

  // Looks at the screen now; true when that makes a new frame.
  bool tick();
  // The newest frame's number (the first look makes frame 1).
  uint64_t frame() const { return frame_; }

 private:
  bool looked_ = false;
  uint64_t lastChanges_ = 0;
  int64_t lastCaretPhase_ = -1;
  int64_t lastStatusBar_ = 0;
  uint64_t frame_ = 0;
};

}  // namespace parlix::view
