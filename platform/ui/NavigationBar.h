#pragma once
// The bar at the top of a navigation controller: back button, title (or
// title view) and the left and right items of the top controller.

#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace parlix::ui {

class BarButtonItem;
class Button;
class Label;
class NavigationItem;

class NavigationBar : public View {
 public:
  NavigationBar();
  std::string className() const override { return "NavigationBar"; }

  // Shows `item`; the back button (titled `backTitle`) appears when
  // `showsBack` and the item does not hide it or have a left item.
  void showItem(NavigationItem* item, bool showsBack, const std::string& backTitle);
  std::function<void()> onBack;

  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<Button> backButton() const { return backButton_; }
  std::shared_ptr<View> titleView() const { return titleView_; }
  std::shared_ptr<View> leftView() const { return leftView_; }
  std::shared_ptr<View> rightView() const { return rightView_; }

  Color barTintColor() const { return barTint_; }
  void setBarTintColor(const Color& c) { barTint_ = c; setBackgroundColor(c); }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override { return {size.width, 44}; }

  // A button (or the custom view) standing for a bar item.
  static std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item);

 private:
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Button> backButton_;
  std::shared_ptr<View> titleView_, leftView_, rightView_;
  Color barTint_ = Color::white(0.97);
  bool translucent_ = true;
};

class Toolbar : public View {
 public:
  Toolbar();
  std::string className() const override { return "Toolbar"; }
  void setItems(const std::vector<std::shared_ptr<BarButtonItem>>& items);
  const std::vector<std::shared_ptr<View>>& itemViews() const { return itemViews_; }
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<BarButtonItem>> items_;
  std::vector<std::shared_ptr<View>> itemViews_;
};

}  // namespace parlix::ui
