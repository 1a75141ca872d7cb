/*
 * Turns bar items into views and places them in a navigation bar or a toolbar. showItem rebuilds
 * the navigation bar for one item, settles whether the back button is seen and lays out at once;
 * setItems rebuilds a toolbar and leaves placement to the next layout pass. Both get their item
 * views from viewForItem. Layout reads the sizes those views already have, so they must be sized
 * before they are added.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <string_view>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace parlix::ui {

namespace navigation_bar {
// The titles a phone set to Simplified Chinese shows.
std::string systemItemTitle(BarButtonSystemItem item) {
  // An empty title here makes viewForItem turn to the picture table below.
  switch (item) {
    case BarButtonSystemItem::Done: return "完成";
    case BarButtonSystemItem::Cancel: return "取消";
    case BarButtonSystemItem::Edit: return "编辑";
    case BarButtonSystemItem::Save: return "存储";
    case BarButtonSystemItem::Add: return "+";
    default: return "";
  }
}

// The drawn system items; the others are words.
std::string_view systemItemPicture(BarButtonSystemItem item) {
  switch (item) {
    case BarButtonSystemItem::Refresh: return "bar_system_item_refresh";
    case BarButtonSystemItem::Stop: return "bar_system_item_stop";
    case BarButtonSystemItem::Action: return "bar_system_item_action";
    default: return "";
  }
}
}  // namespace navigation_bar

NavigationBar::NavigationBar() {
  setBackgroundColor(barTint_);
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::boldSystemFont(17));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  backButton_ = std::make_shared<Button>(ButtonType::System);
  backButton_->setHidden(true);
}

std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item) {
  if (!item) return nullptr;
  // A custom view goes in as it is: it keeps its own size and gets no action from the item.
  if (auto v = item->customView()) return v;
  auto b = std::make_shared<Button>(ButtonType::System);
  std::string title = item->title();
  if (title.empty() && item->isSystemItem()) title = navigation_bar::systemItemTitle(item->systemItem());
  b->setTitle(title);
  if (item->image()) {
    b->setImage(item->image());
  } else if (item->isSystemItem() && title.empty()) {
    const std::string_view picture = navigation_bar::systemItemPicture(item->systemItem());
    if (!picture.empty()) b->setImage(Image::named(picture));
  }
  if (item->style() == BarButtonItemStyle::Done) b->setFont(Font::boldSystemFont(17));
  b->setEnabled(item->isEnabled());
  b->setTag(item->tag);
  // The button holds its item weakly; once the item is gone a tap does nothing.
  std::weak_ptr<BarButtonItem> weak = item;
  b->addAction(
      [weak] {
        if (auto i = weak.lock()) i->perform();
      },
      ControlEvent::TouchUpInside);
  b->sizeToFit();
  Rect f = b->frame();
  // An explicit width wins; otherwise the fitted width gets 10 points of room and a floor of 44,
  // so 30 becomes 44 and 60 becomes 70.
  double width = item->width() > 0 ? item->width() : std::max(f.width() + 10, 44.0);
  b->setFrame(Rect(0, 0, width, 44));
  return b;
}

void NavigationBar::showItem(NavigationItem* item, bool showsBack, const std::string& backTitle) {
  if (titleLabel_->superview().get() != this) addSubview(titleLabel_);
  // This test keeps repeated calls from piling up actions on the button. onBack is read at the
  // tap, so it may be set later.
  if (backButton_->superview().get() != this) {
    addSubview(backButton_);
    backButton_->addAction(
        [this] {
          if (onBack) onBack();
        },
        ControlEvent::TouchUpInside);
  }
  for (auto* v : {&titleView_, &leftView_, &rightView_}) {
    // A custom view may have moved to another bar since it was shown here; it is then left where
    // it is.
    if (*v && (*v)->superview().get() == this) (*v)->removeFromSuperview();
    v->reset();
  }
  titleLabel_->setText(item ? item->title() : "");
  if (item && item->titleView()) {
    titleView_ = item->titleView();
    addSubview(titleView_);
  }
  titleLabel_->setHidden(titleView_ != nullptr);
  if (item) {
    leftView_ = viewForItem(item->leftBarButtonItem());
    rightView_ = viewForItem(item->rightBarButtonItem());
  }
  if (leftView_) addSubview(leftView_);
  if (rightView_) addSubview(rightView_);
  // Needs leftView_ from above, so the item views must be made first.
  bool back = showsBack && item && !item->hidesBackButton() && !leftView_;
  backButton_->setHidden(!back);
  backButton_->setTitle(backTitle);
  setNeedsLayout();
  layoutIfNeeded();
}

void NavigationBar::layoutSubviews() {
  Rect b = bounds();
  double left = 0, right = b.width();
  if (!backButton_->isHidden()) {
    backButton_->sizeToFit();
    double w = std::max(backButton_->frame().width() + 16, 44.0);
    backButton_->setFrame(Rect(0, 0, w, b.height()));
    left = w;
  }
  if (leftView_) {
    Rect f = leftView_->frame();
    leftView_->setFrame(Rect(5, (b.height() - f.height()) / 2, f.width(), f.height()));
    left = std::max(left, leftView_->frame().maxX());
  }
  if (rightView_) {
    Rect f = rightView_->frame();
    rightView_->setFrame(Rect(b.width() - 5 - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()));
    right = rightView_->frame().minX();
  }
  // The title stays centred on the bar, narrowed to stay clear of the sides.
  double side = std::max(left, b.width() - right);
  // With a width of 320, a back button 60 wide and a right item starting at 271, the sides take 60
  // and 49; the title gets x 60 and width 200, centred on 160.
  Rect titleArea(side, 0, std::max(0.0, b.width() - 2 * side), b.height());
  if (titleView_) {
    Rect f = titleView_->frame();
    titleView_->setFrame(Rect(b.width() / 2 - f.width() / 2, (b.height() - f.height()) / 2, f.width(), f.height()));
  }
  titleLabel_->setFrame(titleArea);
}

Toolbar::Toolbar() { setBackgroundColor(Color::white(0.97)); }

void Toolbar::setItems(const std::vector<std::shared_ptr<BarButtonItem>>& items) {
  for (auto& v : itemViews_) v->removeFromSuperview();
  itemViews_.clear();
  items_ = items;
  for (auto& item : items_) {
    std::shared_ptr<View> v;
    // Spaces get a plain view so that items_ and itemViews_ keep matching indexes, which
    // layoutSubviews relies on.
    if (item->isSystemItem() && (item->systemItem() == BarButtonSystemItem::FlexibleSpace ||
                                 item->systemItem() == BarButtonSystemItem::FixedSpace)) {
      v = std::make_shared<View>(Rect(0, 0, item->width(), 44));
    } else {
      v = NavigationBar::viewForItem(item);
    }
    itemViews_.push_back(v);
    addSubview(v);
  }
  setNeedsLayout();
}

void Toolbar::layoutSubviews() {
  Rect b = bounds();
  double fixed = 0;
  int flexible = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->isSystemItem() && items_[i]->systemItem() == BarButtonSystemItem::FlexibleSpace) {
      // A flexible space's frame holds its width from the last layout, so it must stay out of the
      // fixed sum.
      ++flexible;
    } else {
      fixed += itemViews_[i]->frame().width();
    }
  }
  // At 320 wide, two 44 point items around one flexible space leave 320 - 10 - 88 = 222 for it,
  // and the last item ends at 315. When the items overfill the bar, the spaces shrink to 0.
  double flex = flexible ? std::max(0.0, (b.width() - 10 - fixed) / flexible) : 0;
  double x = 5;
  for (size_t i = 0; i < items_.size(); ++i) {
    auto& v = itemViews_[i];
    bool isFlex = items_[i]->isSystemItem() && items_[i]->systemItem() == BarButtonSystemItem::FlexibleSpace;
    double w = isFlex ? flex : v->frame().width();
    double h = std::min(v->frame().height(), b.height());
    v->setFrame(Rect(x, (b.height() - h) / 2, w, h));
    x += w;
  }
}

}  // namespace parlix::ui
