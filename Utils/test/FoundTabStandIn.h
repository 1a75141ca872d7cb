#pragma once
// The discovery tab is a feature above Utils; tab-bar tests below it use this
// root of the same class name in its place.

#include <string>

#include "Utils/Controllers/SuperMainViewController.h"

namespace parlix::test {

class FoundTabStandIn : public SuperMainViewController {
 public:
  std::string className() const override { return "FoundViewController"; }
};

}  // namespace parlix::test
