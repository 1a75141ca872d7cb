#include "Utils/Shell/KRLoginVc.h"

namespace parlix {

void KRLoginVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  switch (showtype_) {
    case kShowRegister:
      setTitle(std::string(kRegisterTitle));
      break;
    case kShowBindPhone:
      setTitle(std::string(kBindPhoneTitle));
      break;
    default:
      setTitle(std::string(kLoginTitle));
      break;
  }
}

}  // namespace parlix
