#pragma once
// The common base of the five tab roots: white, portrait only, recorded in
// the screen paths, and without the stack's own swipe-back.

#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "platform/ui/Device.h"

namespace parlix {

class SuperMainViewController : public KRBaseSuperViewController {
 public:
  std::string className() const override { return "SuperMainViewController"; }

  void viewDidLoad() override;

  bool shouldAutorotate() const override { return false; }
  bool shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation o) const {
    return o == ui::DeviceOrientation::Portrait;
  }
  unsigned supportedInterfaceOrientations() const override { return ui::InterfaceOrientationMask::Portrait; }
};

}  // namespace parlix
