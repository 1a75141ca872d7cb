#pragma once
// The past topics: one row per topic of the service with its picture and
// name; a tap opens that topic as a past topic. Main thread.

#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

class ThemeHistoryViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "往期专题";

  std::string className() const override { return "ThemeHistoryViewController"; }
  void viewDidLoad() override;
};

}  // namespace parlix
