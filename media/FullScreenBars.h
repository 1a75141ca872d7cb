#pragma once
// The bars around a screen that shows a picture over the whole screen: while
// it shows, the navigation bar gives its room up (and can fade) and the status
// bar hides with the new-message banner; leaving puts back the navigation
// bar's state and the status bar's style as they were.
//
// Main thread.
#include <memory>

#include "platform/ui/ViewController.h"

namespace parlix {

class FullScreenBars {
 public:
  static constexpr double kFadeDuration = 0.35;

  // Remembers the bars' state and takes the navigation bar's room; a second
  // call before `leave` changes nothing.
  void enter(ui::ViewController& screen);
  // Hides or shows the status bar and fades the navigation bar.
  void setHidden(ui::ViewController& screen, bool hidden, bool animated);
  // Shows the bars and puts back what `enter` found.
  void leave(ui::ViewController& screen);
  // For a screen without bars of its own: enter with both bars hidden.
  void enterHidden(ui::ViewController& screen, bool animated) {
    enter(screen);
    setHidden(screen, true, animated);
  }
  bool isEntered() const { return entered_; }
  bool isHidden() const { return hidden_; }

 private:
  bool entered_ = false;
  bool hidden_ = false;
  bool navBarWasHidden_ = false;
  ui::StatusBarStyle statusBarStyle_ = ui::StatusBarStyle::Default;
};

}  // namespace parlix
