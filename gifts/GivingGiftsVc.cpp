#include "gifts/GivingGiftsVc.h"

#include "platform/ui/View.h"

namespace parlix {

void GivingGiftsVc::loadView() { setView(ui::View::make(ui::Rect{0, 0, kWidth, kHeight})); }

}  // namespace parlix
