/*
 * Declares the router a window uses to share touches between recognizers and views: sendEvent()
 * takes events in, and recognizers report back through the three state callbacks.
 */
#pragma once
// Internal: a window's routing of touches to gesture recognizers and views.

#include <memory>
#include <vector>

#include "platform/ui/Event.h"
#include "platform/ui/GestureRecognizer.h"

namespace parlix::ui {

class Window;

class TouchDispatch {
 public:
  explicit TouchDispatch(Window& window) : window_(window) {}

  void sendEvent(Event& event);
  bool hasPendingWork() const;

  // From GestureRecognizer as its state moves.
  void recognizerBegan(GestureRecognizer& g);
  void recognizerFailed(GestureRecognizer& g);
  void stateChanged();

 private:
  bool touchesDown() const;
  bool isActive(const GestureRecognizer* g) const;
  bool blocks(const Touch& t, bool began) const;
  void deliverBegan(const TouchPtr& t, const Event* event);
  void deliverEnded(const TouchPtr& t, const Event* event);
  void cancelForView(const TouchPtr& t);
  void flush();
  void forgetFinished();
  void resetFinished();
  void prune();
  std::vector<std::shared_ptr<GestureRecognizer>> activeRecognizers() const;

  // A plain reference, so this object must not outlive the window.
  Window& window_;
  // Weak, so being listed here doesn't keep a recognizer alive; readers skip expired entries.
  std::vector<std::weak_ptr<GestureRecognizer>> active_;
  TouchSet touches_;
  // A depth count, not a flag, so a nested sendEvent() doesn't end the outer one early.
  int dispatching_ = 0;
};

}  // namespace parlix::ui
