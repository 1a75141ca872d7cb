#pragma once
// The friends' timeline tab is a feature above Utils; tab-bar tests below it
// use this root of the same class name and title in its place.

#include <string>
#include <string_view>

#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Shell/KRTabBarViewController.h"

namespace parlix::test {

class FriendsTimelineTabStandIn : public SuperMainViewController, public KRTabBarControllerSubVcProtocol {
 public:
  static constexpr std::string_view kTitle = "朋友圈";
  std::string className() const override { return "FriendsTimelineViewController"; }
  void viewDidLoad() override {
    SuperMainViewController::viewDidLoad();
    setTitle(std::string(kTitle));
  }
  void tabBarControllerReSelectVc(KRTabBarViewController&, ui::ViewController&) override {}
};

}  // namespace parlix::test
