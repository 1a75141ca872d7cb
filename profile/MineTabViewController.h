#pragma once
// The "me" tab root. For now only its title; the screen itself comes later.

#include <string>
#include <string_view>

#include "Utils/Controllers/SuperMainViewController.h"

namespace parlix {

class MineTabViewController : public SuperMainViewController {
 public:
  static constexpr std::string_view kTitle = "我";

  std::string className() const override { return "MineTabViewController"; }
  void viewDidLoad() override;
};

}  // namespace parlix
