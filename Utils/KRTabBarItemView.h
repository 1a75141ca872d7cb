#pragma once
// One tab of the main tab bar: a touch button, an icon, a background and a
// badge, made from the interface file "KRTabBarItemView". The item's
// selected state is its button's, mirrored as the highlighted state of the
// background and the icon.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class Button;
class ImageView;
}  // namespace ui

class KRBadgeView;
class KRTabBarItemView;

class KRTabBarItemViewProtocol {
 public:
  virtual ~KRTabBarItemViewProtocol() = default;
  virtual void selectForItemView(KRTabBarItemView& itemView) = 0;
};

class KRTabBarItemView : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRTabBarItemView";

  KRTabBarItemView();
  explicit KRTabBarItemView(const ui::Rect& frame);
  std::string className() const override { return "KRTabBarItemView"; }

  // The first top-level view of the interface file.
  static std::shared_ptr<KRTabBarItemView> loadFromInterface();
  // Registers the interface file's builder unless one is registered.
  static void registerInterface();

  // Outlets.
  std::shared_ptr<ui::Button> itemBtn;
  std::shared_ptr<ui::ImageView> itemIconImageView;
  std::shared_ptr<KRBadgeView> badgeView;
  std::shared_ptr<ui::ImageView> bkImageView;

  std::weak_ptr<KRTabBarItemViewProtocol> delegate;

  // Action of the button's touch-down.
  void itemTouchDown(ui::View* sender);
  bool selected() const;
  void setSelected(bool selected);
};

}  // namespace parlix
