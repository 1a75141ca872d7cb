/*
 * Draws map pins and callout bubbles and places them relative to their coordinate. A tap on an
 * annotation view is passed to the map, which does the selecting; a pin adds its drawing and an
 * optional drop animation once the map has placed it. A callout is measured from its texts and
 * accessories when it is built, and its drawing then relies on the frame chosen there, with the
 * arrow's height kept free at the bottom.
 */
#include "platform/map/AnnotationView.h"

#include <algorithm>

#include "platform/map/MapView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

namespace parlix::map {

AnnotationView::AnnotationView(AnnotationPtr annotation, std::string reuseIdentifier)
    : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {
  setOpaque(false);
}

void AnnotationView::touchesEnded(const ui::TouchSet&, const ui::Event*) {
  // The map is held weakly, so a tap on a view whose map is gone does nothing.
  if (auto map = map_.lock()) map->selectAnnotation(annotation_, true);
}

namespace annotation_view {
constexpr double kPinWidth = PinAnnotationView::kSize.width;
constexpr double kPinHeight = PinAnnotationView::kSize.height;
constexpr double kHeadRadius = 8;

ui::Color headColor(PinAnnotationView::PinColor color) {
  switch (color) {
    case PinAnnotationView::PinColor::Green: return ui::Color::rgb255(60, 170, 70);
    case PinAnnotationView::PinColor::Purple: return ui::Color::rgb255(140, 80, 190);
    // Red leaves the switch and shares the final return, which also covers a value outside the
    // enum.
    case PinAnnotationView::PinColor::Red: break;
  }
  return ui::Color::rgb255(220, 50, 45);
}
}  // namespace annotation_view

PinAnnotationView::PinAnnotationView(AnnotationPtr annotation, std::string reuseIdentifier)
    : AnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
  setFrame({0, 0, annotation_view::kPinWidth, annotation_view::kPinHeight});
  // The tip, at the bottom centre, marks the coordinate.
  setCenterOffset({0, -annotation_view::kPinHeight / 2});
}

void PinAnnotationView::draw(ui::GraphicsContext& ctx, const ui::Rect&) { drawPin(ctx, pinColor_); }

// Takes the colour as an argument and uses no state of the view. The order matters: the stem
// starts at y 16 and the head reaches down to 17, so the head painted second covers the joint, and
// the highlight goes on last.
void PinAnnotationView::drawPin(ui::GraphicsContext& ctx, PinColor color) {
  double cx = annotation_view::kPinWidth / 2;
  ctx.setStrokeColor(ui::Color::rgb255(90, 90, 90));
  ctx.setLineWidth(2);
  ctx.beginPath();
  ctx.moveTo({cx, annotation_view::kHeadRadius * 2});
  ctx.lineTo({cx, annotation_view::kPinHeight});
  ctx.strokePath();
  ui::Rect head(cx - annotation_view::kHeadRadius, 1, annotation_view::kHeadRadius * 2, annotation_view::kHeadRadius * 2);
  ctx.setFillColor(annotation_view::headColor(color));
  ctx.fillEllipse(head);
  ctx.setStrokeColor(ui::Color::rgba(0, 0, 0, 0.35));
  ctx.setLineWidth(1);
  ctx.strokeEllipse(head);
  ctx.setFillColor(ui::Color::rgba(1, 1, 1, 0.7));
  ctx.fillEllipse({cx - 4, 4, 4, 4});
}

void PinAnnotationView::didPlace(bool added) {
  // Only a newly added pin drops; one that is merely placed again stays where it is.
  if (!added || !animatesDrop_) return;
  // Falls from the top of the map to its place.
  ui::Point end = center();
  // Starts one pin height above the map's top edge: with end.y at 200 the start is 200 - 200 -
  // height. A pin already above the edge, say at -30, starts one height above its own place, so it
  // still falls downwards.
  setCenter({end.x, end.y - std::max(end.y, 0.0) - annotation_view::kPinHeight});
  ui::View::animate(kDropDuration, [this, end] { setCenter(end); });
}

namespace annotation_view {
constexpr double kPad = 10;
constexpr double kAccessoryGap = 8;
const ui::Font kTitleFont = ui::Font::boldSystemFont(15);
const ui::Font kSubtitleFont = ui::Font::systemFont(12);
}  // namespace annotation_view

// Sizes the bubble from the inside out: accessories and padding are taken from maxWidth first, and
// the text gets what remains. With maxWidth 200 and a right accessory 30 wide, 200 - 20 - 38
// leaves 142 for text; a title measuring 90.3 takes 91, and the callout becomes 91 + 38 + 20 = 149
// wide.
std::shared_ptr<CalloutView> CalloutView::withAnnotation(const Annotation& annotation, ui::ViewPtr rightAccessory,
                                                         double maxWidth, ui::ViewPtr leftAccessory) {
  auto callout = std::make_shared<CalloutView>();
  std::string title = annotation.title();
  std::string subtitle = annotation.subtitle();
  double accessoryWidth = rightAccessory ? rightAccessory->frame().width() + annotation_view::kAccessoryGap : 0;
  const double leftWidth = leftAccessory ? leftAccessory->frame().width() + annotation_view::kAccessoryGap : 0;
  accessoryWidth += leftWidth;
  const double textX = annotation_view::kPad + leftWidth;
  // The text keeps at least 40 even when the accessories use up the room, so the callout can then
  // be wider than maxWidth.
  double textMax = std::max(40.0, maxWidth - 2 * annotation_view::kPad - accessoryWidth);
  ui::Size titleSize = ui::TextLayout::sizeWithFont(title, annotation_view::kTitleFont);
  ui::Size subSize = subtitle.empty() ? ui::Size{} : ui::TextLayout::sizeWithFont(subtitle, annotation_view::kSubtitleFont);
  // Rounded up so that a fractional text width does not leave the label slightly too narrow for
  // its own text.
  double textWidth = std::min(textMax, std::ceil(std::max(titleSize.width, subSize.width)));
  double textHeight = std::ceil(titleSize.height + (subtitle.empty() ? 0 : subSize.height + 2));
  // The tallest of text and accessories sets the body. The arrow is added to the frame separately,
  // so centring against bodyHeight keeps the accessories clear of it.
  double bodyHeight = std::max({textHeight, rightAccessory ? rightAccessory->frame().height() : 0.0,
                                leftAccessory ? leftAccessory->frame().height() : 0.0}) +
                      2 * annotation_view::kPad;
  callout->setFrame({0, 0, textWidth + accessoryWidth + 2 * annotation_view::kPad, bodyHeight + kArrowHeight});

  auto titleLabel = std::make_shared<ui::Label>(ui::Rect(textX, annotation_view::kPad, textWidth, std::ceil(titleSize.height)));
  titleLabel->setFont(annotation_view::kTitleFont);
  titleLabel->setText(title);
  callout->addSubview(titleLabel);
  if (!subtitle.empty()) {
    auto subLabel = std::make_shared<ui::Label>(
        ui::Rect(textX, annotation_view::kPad + std::ceil(titleSize.height) + 2, textWidth, std::ceil(subSize.height)));
    subLabel->setFont(annotation_view::kSubtitleFont);
    subLabel->setTextColor(ui::Color::rgb255(110, 110, 110));
    subLabel->setText(subtitle);
    callout->addSubview(subLabel);
  }
  if (rightAccessory) {
    ui::Rect f = rightAccessory->frame();
    // The accessory keeps its size, but its position is overwritten: whatever origin the caller
    // gave it is lost.
    rightAccessory->setFrame({textX + textWidth + annotation_view::kAccessoryGap, (bodyHeight - f.height()) / 2, f.width(), f.height()});
    callout->addSubview(rightAccessory);
  }
  if (leftAccessory) {
    ui::Rect f = leftAccessory->frame();
    leftAccessory->setFrame({annotation_view::kPad, (bodyHeight - f.height()) / 2, f.width(), f.height()});
    callout->addSubview(leftAccessory);
  }
  return callout;
}

void CalloutView::draw(ui::GraphicsContext& ctx, const ui::Rect&) {
  ui::Rect b = bounds();
  double body = b.height() - kArrowHeight;
  double mid = b.width() / 2;
  // The shadow is painted first, shifted by 1 and 2, so that the white body covers all but its
  // lower edge.
  ctx.setFillColor(ui::Color::rgba(0, 0, 0, 0.18));
  ctx.beginPath();
  ctx.addRoundedRect({1, 2, b.width() - 2, body}, 8);
  ctx.fillPath();
  ctx.setFillColor(ui::Color::whiteColor());
  ctx.beginPath();
  ctx.addRoundedRect({0, 0, b.width(), body}, 8);
  ctx.fillPath();
  ctx.beginPath();
  // The arrow's base starts one unit inside the body, so the two white shapes overlap and no seam
  // shows between them.
  ctx.moveTo({mid - kArrowHeight, body - 1});
  ctx.lineTo({mid, b.height()});
  ctx.lineTo({mid + kArrowHeight, body - 1});
  ctx.closePath();
  ctx.fillPath();
}

}  // namespace parlix::map
