/*
 * Builds bar items from a title, picture, view or system kind, and runs their action on a tap,
 * provided the item is enabled and a given owner still lives.
 */
#include "platform/ui/BarButtonItem.h"

namespace parlix::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  item->setAction(std::move(action));
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<const Image> image, BarButtonItemStyle style,
                                                        Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->image_ = std::move(image);
  item->style_ = style;
  item->setAction(std::move(action));
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->systemItem_ = system;
  item->hasSystemItem_ = true;
  if (system == BarButtonSystemItem::Done) item->style_ = BarButtonItemStyle::Done;
  item->setAction(std::move(action));
  return item;
}

void BarButtonItem::setTarget(std::weak_ptr<const void> owner, Action action) {
  std::weak_ptr<const void> empty;
  // Both orderings are false only for a weak_ptr that never had an owner. expired() can't tell
  // that from an owner already gone.
  hasOwner_ = owner.owner_before(empty) || empty.owner_before(owner);
  owner_ = std::move(owner);
  action_ = std::move(action);
}

void BarButtonItem::perform() {
  if (!enabled_ || !action_) return;
  if (hasOwner_ && owner_.expired()) return;
  // The action may drop the last reference to this item or set a new action, so the item is held
  // and a copy of the function is run.
  auto keep = weak_from_this().lock();
  auto action = action_;
  action(*this);
}

}  // namespace parlix::ui
