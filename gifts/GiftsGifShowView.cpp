#include "gifts/GiftsGifShowView.h"

#include "platform/base/Dispatch.h"

namespace parlix {

void GiftsGifShowView::showCombinationAnimation(int amount) {
  shownAmount_ = amount;
  showing_ = true;
  const uint64_t generation = ++generation_;
  std::weak_ptr<GiftsGifShowView> weak = sharedAs<GiftsGifShowView>();
  base::mainQueue().after(kAnimationSeconds, [weak, generation] {
    auto self = weak.lock();
    if (self && self->generation_ == generation) self->testLeave();
  });
}

void GiftsGifShowView::testLeave() {
  ++generation_;
  if (!showing_) return;
  showing_ = false;
  removeFromSuperview();
}

}  // namespace parlix
