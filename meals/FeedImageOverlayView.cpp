/*
 * Builds a fixed 320 by 64 strip with a two-line text above a row of two counts. make() is the way
 * to get a usable view: the constructor sets only the frame, so a view built directly has null
 * labels. The labels start without content set here; callers fill them through the public members.
 */
#include "meals/FeedImageOverlayView.h"

#include "Utils/Views/ViewBuilders.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

FeedImageOverlayView::FeedImageOverlayView() : ui::View(ui::Rect(0, 0, 320, kHeight)) {}

std::shared_ptr<FeedImageOverlayView> FeedImageOverlayView::make() {
  auto v = std::make_shared<FeedImageOverlayView>();
  v->setBackgroundColor(ui::Color::rgb255(0, 0, 0, 0.6));
  v->textLabel = views::label(ui::Rect(10, 6, 300, 34), 13, ui::Color::whiteColor());
  v->textLabel->setNumberOfLines(2);
  v->addSubview(v->textLabel);
  const ui::Color counts = ui::Color::rgb255(200, 200, 200);
  v->likeLabel = views::label(ui::Rect(10, 42, 140, 16), 12, counts);
  v->addSubview(v->likeLabel);
  // Spans x 160 to 310, leaving the same 10 margin on the right as the other labels have on the
  // left.
  v->commentsLabel = views::label(ui::Rect(160, 42, 150, 16), 12, counts);
  v->commentsLabel->setTextAlignment(ui::TextAlignment::Right);
  v->addSubview(v->commentsLabel);
  // Taken and dropped: a tap on the text must not fly the picture back.
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  tap->addTarget([](ui::GestureRecognizer&) {});
  v->addGestureRecognizer(tap);
  return v;
}

}  // namespace parlix
