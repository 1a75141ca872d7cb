#pragma once
// The bar of tabs: one button per item with its title, picture and badge.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Control.h"

namespace parlix::ui {

class Label;
class ImageView;
class TabBarItem;

class TabBarButton : public Control {
 public:
  TabBarButton();
  std::string className() const override { return "TabBarButton"; }
  void update(const TabBarItem& item, bool selected);
  std::shared_ptr<Label> titleLabel() const { return title_; }
  std::shared_ptr<ImageView> imageView() const { return image_; }
  std::shared_ptr<Label> badgeLabel() const { return badge_; }
  // Empty when no badge shows.
  std::string badgeValue() const;
  void layoutSubviews() override;

 private:
  void attach();
  std::shared_ptr<Label> title_;
  std::shared_ptr<ImageView> image_;
  std::shared_ptr<Label> badge_;
};

class TabBar : public View {
 public:
  TabBar();
  std::string className() const override { return "TabBar"; }

  void setItems(const std::vector<TabBarItem*>& items);
  size_t itemCount() const { return buttons_.size(); }
  int selectedIndex() const { return selected_; }
  void setSelectedIndex(int index);
  std::shared_ptr<TabBarButton> buttonAt(size_t index) const {
    return index < buttons_.size() ? buttons_[index] : nullptr;
  }
  // A tab was tapped.
  std::function<void(int index)> onSelect;
  // Refreshes the buttons from the items given last.
  void refresh();
  void layoutSubviews() override;

 private:
  std::vector<TabBarItem*> items_;
  std::vector<std::shared_ptr<TabBarButton>> buttons_;
  int selected_ = -1;
};

}  // namespace parlix::ui
