/*
 * Turns a JSON list into a row of equal items in a scroll view under a title. make constructs the
 * strip and runs build, which creates the label and the scroll view; setItemTitle and setItemArray
 * use these without a null check, so both need a strip that came from make. A new list first takes
 * the old items off, then places its own and sizes the scrolled content by their number.
 */
#include "groups/cells/KRRecommendGroupsView.h"

#include "Utils/Common/KRImageLoader.h"
#include "groups/cells/KRRecommendGroupItemView.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

namespace kr_recommend_groups_view {
constexpr double kWidth = 320;
constexpr double kTitleHeight = 30;
}  // namespace kr_recommend_groups_view

// 320 wide and 130 high: 30 for the title and 100 for the items below it.
KRRecommendGroupsView::KRRecommendGroupsView()
    : ui::View(ui::Rect(0, 0, kr_recommend_groups_view::kWidth, kr_recommend_groups_view::kTitleHeight + KRRecommendGroupItemView::kHeight)) {}

std::shared_ptr<KRRecommendGroupsView> KRRecommendGroupsView::make(const ui::Rect&) {
  auto strip = std::make_shared<KRRecommendGroupsView>();
  strip->build();
  return strip;
}

void KRRecommendGroupsView::build() {
  setBackgroundColor(ui::Color::whiteColor());
  titleLabel = std::make_shared<ui::Label>(ui::Rect(10, 5, kr_recommend_groups_view::kWidth - 20, 20));
  titleLabel->setFont(ui::Font::boldSystemFont(14));
  titleLabel->setTextColor(ui::Color::darkGray());
  addSubview(titleLabel);
  scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, kr_recommend_groups_view::kTitleHeight, kr_recommend_groups_view::kWidth, KRRecommendGroupItemView::kHeight));
  scrollView->setShowsHorizontalScrollIndicator(false);
  addSubview(scrollView);
}

void KRRecommendGroupsView::setItemTitle(std::string title) {
  itemTitle_ = std::move(title);
  titleLabel->setText(itemTitle_);
}

void KRRecommendGroupsView::setItemArray(nlohmann::json items) {
  // Anything but an array counts as an empty list, so it clears the strip.
  itemArray_ = items.is_array() ? std::move(items) : nlohmann::json::array();
  // The items of an earlier list go first, so a second list does not lie over the first.
  for (const auto& old : items_) old->removeFromSuperview();
  items_.clear();
  for (const auto& element : itemArray_) {
    if (!element.is_object()) continue;
    auto item = KRRecommendGroupItemView::make();
    item->nameLabel->setText(base::json::stringForKey(element, "name"));
    auto placeholder = ui::Image::named(kPlaceholder);
    const std::string url = base::json::stringForKey(element, "url");
    if (url.empty()) {
      item->imageView->setImage(placeholder);
    } else {
      KRImageLoader::shared().setImage(item->imageView, url, placeholder);
    }
    ui::Rect frame = item->frame();
    // The number of items placed so far gives x, not the position in the list: after one item and
    // one skipped element, the next stands at 1 * 80 = 80.
    frame.origin.x = double(items_.size()) * frame.width();
    item->setFrame(frame);
    scrollView->addSubview(item);
    items_.push_back(item);
  }
  // front may not be called on an empty vector. Three items give a content size of 240 by 100.
  if (!items_.empty()) {
    const ui::Rect first = items_.front()->frame();
    scrollView->setContentSize(ui::Size{first.width() * double(items_.size()), first.height()});
  } else {
    scrollView->setContentSize(ui::Size{0, 0});
  }
}

}  // namespace parlix
