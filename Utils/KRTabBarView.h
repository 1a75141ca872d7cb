#pragma once
// The main tab bar: item views side by side over one background, one of
// them selected. Touching an item (also the selected one) tells the
// delegate; the main tab controller takes a touch on the selected tab as a
// re-selection unless the selection came from code (simulateSelected).

#include <memory>
#include <vector>

#include "Utils/KRTabBarItemView.h"
#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class ImageView;
}

class KRTabBarView;

class KRTabBarDelegate {
 public:
  virtual ~KRTabBarDelegate() = default;
  virtual void tabBarDidSelectTabAtIndex(KRTabBarView& tabBar, unsigned index) {}
};

class KRTabBarView : public ui::View, public KRTabBarItemViewProtocol {
 public:
  static constexpr std::string_view kBackgroundImageName = "s_n_foundgroup_bottom_bg.png";

  KRTabBarView();
  explicit KRTabBarView(const ui::Rect& frame);
  std::string className() const override { return "KRTabBarView"; }

  std::weak_ptr<KRTabBarDelegate> delegate;
  // The item selected when items are set.
  unsigned initialIndex = 0;

  const std::vector<std::shared_ptr<KRTabBarItemView>>& items() const { return items_; }
  // Replaces the items; with at least one, selects initialIndex and tells
  // the delegate.
  void setItems(std::vector<std::shared_ptr<KRTabBarItemView>> items);
  std::shared_ptr<KRTabBarItemView> selectedTabBarItem() const { return selectedTabBarItem_; }
  // Selects as if the item at the index were touched.
  void selectIndex(unsigned index);
  // True only while selectIndex() selects.
  bool simulateSelected() const { return simulateSelected_; }

  void selectForItemView(KRTabBarItemView& itemView) override;
  void layoutSubviews() override;
  void setFrame(const ui::Rect& frame) override;

 private:
  std::vector<std::shared_ptr<KRTabBarItemView>> items_;
  std::shared_ptr<KRTabBarItemView> selectedTabBarItem_;
  std::shared_ptr<ui::ImageView> background_;
  bool simulateSelected_ = false;
};

}  // namespace parlix
