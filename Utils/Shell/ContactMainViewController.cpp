#include "Utils/Shell/ContactMainViewController.h"

namespace parlix {

void ContactMainViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  setTitle(std::string(kTitle));
}

}  // namespace parlix
