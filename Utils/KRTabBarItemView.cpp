/*
 * Builds a tab item in code under an interface name and passes its touches on to a delegate.
 * loadFromInterface registers the builder first and then loads through the registry, which fills
 * the outlets. A touch only reports the item; the selected state changes when the owner calls
 * setSelected.
 */
#include "Utils/KRTabBarItemView.h"

#include "Utils/KRBadgeView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"

namespace parlix {

KRTabBarItemView::KRTabBarItemView() = default;

KRTabBarItemView::KRTabBarItemView(const ui::Rect& frame) : ui::View(frame) {}

void KRTabBarItemView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto item = std::make_shared<KRTabBarItemView>(ui::Rect(0, 0, 64, 49));
    auto bk = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 64, 49));
    bk->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    // Only a highlighted image is set, so the background shows a picture just while the item is
    // selected.
    bk->setHighlightedImage(ui::Image::named("s_n_tabbar_item_selected_bg"));
    item->addSubview(bk);
    item->bkImageView = bk;

    auto icon = std::make_shared<ui::ImageView>(ui::Rect(17, 4, 30, 30));
    icon->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    item->addSubview(icon);
    item->itemIconImageView = icon;

    auto button = std::make_shared<ui::Button>(ui::Rect(0, 0, 64, 49));
    button->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    // The item owns the button and the button owns this action, so a strong pointer would keep the
    // item alive for good.
    std::weak_ptr<KRTabBarItemView> weak = item;
    button->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) self->itemTouchDown(&sender);
        },
        ui::ControlEvent::TouchDown);
    item->addSubview(button);
    item->itemBtn = button;

    auto badge = std::make_shared<KRBadgeView>(ui::Rect(38, 2, 20, 20));
    badge->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    badge->setHidden(true);
    // The badge lies above the button, so it must let touches pass through to it.
    badge->setUserInteractionEnabled(false);
    item->addSubview(badge);
    item->badgeView = badge;
    return item;
  });
}

std::shared_ptr<KRTabBarItemView> KRTabBarItemView::loadFromInterface() {
  registerInterface();
  return ui::loadInterface<KRTabBarItemView>(kInterfaceName);
}

void KRTabBarItemView::itemTouchDown(ui::View*) {
  if (auto d = delegate.lock()) d->selectForItemView(*this);
}

bool KRTabBarItemView::selected() const { return itemBtn && itemBtn->isSelected(); }

void KRTabBarItemView::setSelected(bool selected) {
  // An item made directly by a constructor has no outlets, so each one is checked. Without a
  // button the selection is not kept, and selected() stays false.
  if (itemBtn) itemBtn->setSelected(selected);
  if (bkImageView) bkImageView->setHighlighted(selected);
  if (itemIconImageView) itemIconImageView->setHighlighted(selected);
}

}  // namespace parlix
