#pragma once
// A plain full-screen screen for what a video shows before it plays: no
// content of its own, no status bar, portrait only.
#include "media/FullScreenBars.h"
#include "platform/ui/ViewController.h"

namespace parlix {

class KRPreVideoViewController : public ui::ViewController {
 public:
  // Portrait, in the system's orientation-mask numbering.
  static constexpr unsigned kSupportedInterfaceOrientations = ui::InterfaceOrientationMask::Portrait;
  std::string className() const override { return "KRPreVideoViewController"; }
  bool prefersStatusBarHidden() const override { return true; }
  bool shouldAutorotate() const override { return false; }
  unsigned supportedInterfaceOrientations() const override { return kSupportedInterfaceOrientations; }
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  FullScreenBars bars_;
};

}  // namespace parlix
