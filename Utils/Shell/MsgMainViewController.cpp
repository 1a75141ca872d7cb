/*
 * Gives the tab root its title after the base class loads; re-selecting the tab does nothing.
 */
#include "Utils/Shell/MsgMainViewController.h"

namespace parlix {

void MsgMainViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  setTitle(std::string(kTitle));
}

void MsgMainViewController::tabBarControllerReSelectVc(KRTabBarViewController&, ui::ViewController&) {}

}  // namespace parlix
