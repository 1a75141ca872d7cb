#include "media/KRPreVideoViewController.h"

namespace parlix {

void KRPreVideoViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  bars_.enter(*this);
  bars_.setHidden(*this, true, animated);
}

void KRPreVideoViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  bars_.leave(*this);
}

}  // namespace parlix
