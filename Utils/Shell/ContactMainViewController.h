#pragma once
// The contacts tab root. For now only its title; the screen itself comes later.

#include <string>
#include <string_view>

#include "Utils/Controllers/SuperMainViewController.h"

namespace parlix {

class ContactMainViewController : public SuperMainViewController {
 public:
  static constexpr std::string_view kTitle = "联系人";

  std::string className() const override { return "ContactMainViewController"; }
  void viewDidLoad() override;
};

}  // namespace parlix
