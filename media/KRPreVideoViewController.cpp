/*
 * Hides the surrounding bars while this screen is showing and gives them back when it is left.
 */
#include "media/KRPreVideoViewController.h"

namespace parlix {

void KRPreVideoViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  bars_.enterHidden(*this, animated);
}

void KRPreVideoViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  bars_.leave(*this);
}

}  // namespace parlix
