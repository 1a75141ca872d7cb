/*
 * Builds an 80 by 100 item in two steps, make constructing it and build then filling imageView and
 * nameLabel, which stay null in an item constructed without make.
 */
#include "groups/cells/KRRecommendGroupItemView.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

std::shared_ptr<KRRecommendGroupItemView> KRRecommendGroupItemView::make(const ui::Rect&) {
  auto item = std::make_shared<KRRecommendGroupItemView>();
  item->build();
  return item;
}

void KRRecommendGroupItemView::build() {
  // Centred across the item: 10 + 60 + 10 makes the width of 80.
  imageView = std::make_shared<ui::ImageView>(ui::Rect(10, 5, 60, 60));
  imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  // Aspect fill lets a picture that is not square spill over its frame, so it is cut there.
  imageView->setClipsToBounds(true);
  imageView->layer().cornerRadius = 3;
  addSubview(imageView);
  nameLabel = std::make_shared<ui::Label>(ui::Rect(2, 70, kWidth - 4, 20));
  nameLabel->setFont(ui::Font::systemFont(12));
  nameLabel->setTextColor(ui::Color::black());
  nameLabel->setTextAlignment(ui::TextAlignment::Center);
  addSubview(nameLabel);
}

}  // namespace parlix
