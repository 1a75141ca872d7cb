/*
 * Turns touches on a line of text into calls on comDelegate(), and does nothing when there is
 * none. A touch that begins is reported at once; its end and its cancellation both lead to the
 * same cancelled call, the end after a delay. A long press is reported separately. Create the view
 * through make(), which adds the label and recognizer.
 */
#include "Utils/Feeds/CustomComView.h"

#include "Utils/Feeds/ICustomComViewDelegate.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/LongPressGestureRecognizer.h"

namespace parlix {

CustomComView::CustomComView(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<CustomComView> CustomComView::make(const ui::Rect& frame) {
  auto line = std::make_shared<CustomComView>(frame);
  // Runs after make_shared because build() takes weak pointers to the view, which would still be
  // empty in the constructor.
  line->build();
  return line;
}

void CustomComView::build() {
  textLabel_ = std::make_shared<KRExpressionLabel>(ui::Rect(8, 3, 238, 13));
  textLabel_->setBackgroundColor(ui::Color::clear());
  textLabel_->setTextColor(ui::Color::black());
  textLabel_->setFont(ui::Font::systemFont(kFontSize));
  textLabel_->setNumberOfLines(0);
  textLabel_->setUserInteractionEnabled(true);
  textLabel_->setDelegate(this);
  textLabel_->setLabeldelegate(this);
  addSubview(textLabel_);
  auto press = std::make_shared<ui::LongPressGestureRecognizer>();
  press->addTarget(weak_from_this(), [weak = weakAs<CustomComView>()](ui::GestureRecognizer& r) {
    if (auto self = weak.lock()) self->commentLongPressAction(r);
  });
  addGestureRecognizer(press);
}

void CustomComView::touchesBegan(const ui::TouchSet&, const ui::Event*) {
  if (auto d = comDelegate()) d->customComViewTextLabelActionFromCell(*this);
}

void CustomComView::touchesEnded(const ui::TouchSet&, const ui::Event*) {
  // The delay keeps the began and cancelled calls apart even for a quick tap. If the view is gone
  // by then, the weak pointer fails to lock and nothing is reported.
  base::mainQueue().after(kTouchEndDelay, [weak = weakAs<CustomComView>()] {
    if (auto self = weak.lock()) self->touchesEndDelay();
  });
}

void CustomComView::touchesCancelled(const ui::TouchSet&, const ui::Event*) {
  if (auto d = comDelegate()) d->customComViewTextLabelCancelledActionFromCell(*this);
}

void CustomComView::touchesEndDelay() {
  if (auto d = comDelegate()) d->customComViewTextLabelCancelledActionFromCell(*this);
}

void CustomComView::commentLongPressAction(ui::GestureRecognizer& recognizer) {
  // The recognizer reports further states after Began, so this test gives one delegate call for
  // each press.
  if (recognizer.state() != ui::GestureRecognizerState::Began) return;
  if (auto d = comDelegate()) d->customComViewLongPressAction(*this);
}

}  // namespace parlix
