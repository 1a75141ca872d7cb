#pragma once
// The discovery tab root. For now only its title; the screen itself comes later.

#include <string>
#include <string_view>

#include "Utils/Controllers/SuperMainViewController.h"

namespace parlix {

class FoundViewController : public SuperMainViewController {
 public:
  static constexpr std::string_view kTitle = "发现";

  std::string className() const override { return "FoundViewController"; }
  void viewDidLoad() override;
};

}  // namespace parlix
