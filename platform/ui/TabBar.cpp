/*
 * Shows one button per tab item, laid out in equal widths, and reports taps through onSelect. A
 * tap does not change the selection here; the owner answers by calling setSelectedIndex. Both
 * setItems and setSelectedIndex end in refresh, which copies each item's title, picture and badge
 * into its button.
 */
#include "platform/ui/TabBar.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix::ui {

TabBarButton::TabBarButton() {
  title_ = std::make_shared<Label>();
  title_->setFont(Font::systemFont(10));
  title_->setTextAlignment(TextAlignment::Center);
  image_ = std::make_shared<ImageView>();
  image_->setContentMode(ContentMode::Center);
  badge_ = std::make_shared<Label>();
  badge_->setFont(Font::systemFont(13));
  badge_->setTextAlignment(TextAlignment::Center);
  badge_->setTextColor(Color::whiteColor());
  badge_->setBackgroundColor(Color::redColor());
  badge_->setHidden(true);
}

void TabBarButton::attach() {
  // Runs on each update; the superview checks keep views that are already in place from being
  // added again.
  if (image_->superview().get() != this) addSubview(image_);
  if (title_->superview().get() != this) addSubview(title_);
  if (badge_->superview().get() != this) addSubview(badge_);
}

void TabBarButton::update(const TabBarItem& item, bool selected) {
  attach();
  title_->setText(item.title());
  title_->setTextColor(selected ? Color::rgb255(0, 122, 255) : Color::gray());
  // Items without a selected picture keep their normal one when selected.
  image_->setImage(selected && item.selectedImage() ? item.selectedImage() : item.image());
  badge_->setText(item.badgeValue());
  badge_->setHidden(item.badgeValue().empty());
  setSelected(selected);
  setEnabled(item.isEnabled());
  setNeedsLayout();
}

std::string TabBarButton::badgeValue() const { return badge_->isHidden() ? std::string() : badge_->text(); }

void TabBarButton::layoutSubviews() {
  Rect b = bounds();
  auto img = image_->image();
  Size is = img ? img->size() : Size{30, 30};
  image_->setFrame(Rect((b.width() - is.width) / 2, 4, is.width, std::min(is.height, 30.0)));
  title_->setFrame(Rect(0, b.height() - 15, b.width(), 13));
  if (!badge_->isHidden()) {
    Size s = badge_->sizeThatFits({0, 0});
    // At least as wide as it is high, so a short text gives a circle: a text width of 5 gives 18,
    // one of 20 gives 30. The radius of 9 is half the height.
    double w = std::max(18.0, s.width + 10);
    badge_->setFrame(Rect(b.width() / 2 + 6, 2, w, 18));
    badge_->layer().cornerRadius = 9;
  }
}

TabBar::TabBar() { setBackgroundColor(Color::white(0.97)); }

void TabBar::setItems(const std::vector<TabBarItem*>& items) {
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  // Only raw pointers are kept, and refresh reads through them, so the items must stay alive until
  // the next setItems.
  items_ = items;
  for (size_t i = 0; i < items_.size(); ++i) {
    auto b = std::make_shared<TabBarButton>();
    int index = int(i);
    b->addAction(
        [this, index] {
          if (onSelect) onSelect(index);
        },
        ControlEvent::TouchUpInside);
    addSubview(b);
    buttons_.push_back(b);
  }
  // A selection past the new end moves to the first tab; -1 stays -1.
  if (selected_ >= int(items_.size())) selected_ = items_.empty() ? -1 : 0;
  refresh();
}

void TabBar::setSelectedIndex(int index) {
  // Not range-checked: an index without a button leaves none highlighted. onSelect is not called,
  // so an owner may call this from its handler without looping.
  selected_ = index;
  refresh();
}

void TabBar::refresh() {
  for (size_t i = 0; i < buttons_.size() && i < items_.size(); ++i) {
    buttons_[i]->update(*items_[i], int(i) == selected_);
  }
  setNeedsLayout();
}

void TabBar::layoutSubviews() {
  Rect b = bounds();
  if (buttons_.empty()) return;
  double w = b.width() / double(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame(Rect(w * double(i), 0, w, b.height()));
}

}  // namespace parlix::ui
