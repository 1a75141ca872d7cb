#include "platform/view/FrameCounter.h"

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "platform/view/StatusBar.h"

namespace parlix::view {

namespace frame_counter {
// -1 when no text is being edited, else which half of the blink cycle we are in.
int64_t caretPhase() {
  auto responder = ui::Responder::currentFirstResponder();
  if (!dynamic_cast<ui::TextInput*>(responder.get())) return -1;
  // The renderer's own blink phase, so that every frame counted draws the caret differently.
  return ui::Renderer::caretBlinkPhase();
}
}  // namespace frame_counter

bool FrameCounter::tick() {
  uint64_t changes = ui::View::treeChangeCount();
  int64_t phase = frame_counter::caretPhase();
  int64_t bar = statusBarState();
  bool changed = !looked_ || changes != lastChanges_ || ui::View::animationsInFlight() > 0 ||
                 phase != lastCaretPhase_ || bar != lastStatusBar_;
  looked_ = true;
  lastChanges_ = changes;
  lastCaretPhase_ = phase;
  lastStatusBar_ = bar;
  if (changed) ++frame_;
  return changed;
}

}  // namespace parlix::view
