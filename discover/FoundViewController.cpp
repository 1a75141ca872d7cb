#include "discover/FoundViewController.h"

namespace parlix {

void FoundViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  setTitle(std::string(kTitle));
}

}  // namespace parlix
