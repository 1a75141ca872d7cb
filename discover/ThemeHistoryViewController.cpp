#include "discover/ThemeHistoryViewController.h"

namespace parlix {

void ThemeHistoryViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
}

}  // namespace parlix
