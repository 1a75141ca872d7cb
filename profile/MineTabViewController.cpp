#include "profile/MineTabViewController.h"

namespace parlix {

void MineTabViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  setTitle(std::string(kTitle));
}

}  // namespace parlix
