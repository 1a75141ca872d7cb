#include "Utils/Shell/FriendsTimelineViewController.h"

namespace parlix {

void FriendsTimelineViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  setTitle(std::string(kTitle));
}

void FriendsTimelineViewController::tabBarControllerReSelectVc(KRTabBarViewController&, ui::ViewController&) {}

}  // namespace parlix
