/*
 * Lays out a paged grid of icon buttons with captions and optional "new" badges. Entries are
 * appended to items_, whose order alone decides page, row and column; updateScrollView turns that
 * order into frames and keeps the page control in step. Fillers are items without a button that
 * pad the last page, and adding an entry drops them again from the end. A badge stays away for
 * good once its key is set in the user defaults, which removeNewIconWithTag does.
 */
#include "chat/ChatMoreFunctionViews.h"

#include "Utils/KRBadgeView.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace chat_more_function_views {
constexpr double kPageControlHeight = 20;
}  // namespace chat_more_function_views

ChatMoreFunctionViews::ChatMoreFunctionViews() : ui::View(ui::Rect(0, 0, kWidth, kHeight)) {}

std::shared_ptr<ChatMoreFunctionViews> ChatMoreFunctionViews::initWithOwner(std::weak_ptr<void> owner) {
  auto panel = ui::View::make<ChatMoreFunctionViews>();
  panel->owner_ = std::move(owner);
  panel->scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, kWidth, kRows * kItemHeight));
  panel->scrollView->setPagingEnabled(true);
  panel->addSubview(panel->scrollView);
  panel->pageControl =
      std::make_shared<ui::PageControl>();
  panel->pageControl->setFrame(ui::Rect(0, kHeight - chat_more_function_views::kPageControlHeight - 8, kWidth, chat_more_function_views::kPageControlHeight));
  panel->pageControl->setHidesForSinglePage(true);
  panel->addSubview(panel->pageControl);
  // Run once while still empty, so that the content size and page count are valid before the first
  // entry arrives.
  panel->updateScrollView();
  return panel;
}

// Views are detached before the list is cleared, because the scroll view holds them too and would
// go on showing them.
void ChatMoreFunctionViews::clearAllItems() {
  for (auto& item : items_) item.view->removeFromSuperview();
  items_.clear();
  updateScrollView();
}

void ChatMoreFunctionViews::addMoreFunctionButton(const std::string& image,
                                                  const std::optional<std::string>& highlightImage,
                                                  const std::string& text,
                                                  const std::optional<std::string>& newIconKey, int offsetTag,
                                                  std::function<void()> action, bool isUpdateScrollview) {
  // A filler of an earlier fixEmptyFunctionItems() gives its place up.
  while (!items_.empty() && !items_.back().button) {
    // Stops at the first item from the end that has a button, so real entries keep their places
    // and the new one follows directly after them.
    items_.back().view->removeFromSuperview();
    items_.pop_back();
  }
  Item item;
  item.view = std::make_shared<ui::View>(ui::Rect(0, 0, kItemWidth, kItemHeight));
  item.button = std::make_shared<ui::Button>(ui::Rect(10, 8, 60, 60));
  item.button->setTag(offsetTag);
  item.button->setImage(ui::Image::named(image));
  if (highlightImage) item.button->setImage(ui::Image::named(*highlightImage), ui::ControlState::Highlighted);
  // The closure takes its own weak copy of the owner, so a button neither keeps the owner alive
  // nor depends on this panel's member.
  std::weak_ptr<void> owner = owner_;
  item.button->addTarget(
      item.button, [owner, action = std::move(action)](ui::Control&, const ui::ControlEventInfo&) {
        // The actions belong to the owner: nothing once it is gone.
        if (owner.lock() && action) action();
      },
      ui::ControlEvent::TouchUpInside);
  item.view->addSubview(item.button);
  auto label = std::make_shared<ui::Label>(ui::Rect(0, 70, kItemWidth, 16));
  label->setFont(ui::Font::systemFont(12));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setText(text);
  item.view->addSubview(label);
  item.newIconKey = newIconKey;
  // An unset key reads as false, so a badge shows until the key is first set; an entry without a
  // key never gets one.
  if (newIconKey && !base::UserDefaults::standard().boolForKey(*newIconKey)) {
    // Over the icon's top right corner: 25 pt in from its right edge, 6 pt above it.
    const ui::Rect icon = item.button->frame();
    auto mark = std::make_shared<KRBadgeView>(
        ui::Rect(icon.maxX() - kNewMarkInset, icon.y() - kNewMarkRaise, kNewMarkWidth, kNewMarkHeight));
    // The badge's tag is the entry's tag plus a fixed offset, which is how removeNewIconWithTag
    // finds it. Entry tags therefore have to stay distinct from one another and from the shifted
    // values.
    mark->setTag(offsetTag + kNewMarkTagOffset);
    // A touch on the mark still reaches the entry under it.
    mark->setUserInteractionEnabled(false);
    item.view->addSubview(mark);
    mark->setText(std::string(kNewMarkText));
  }
  scrollView->addSubview(item.view);
  items_.push_back(std::move(item));
  // When adding several entries, a caller can pass false and let fixEmptyFunctionItems place them
  // in one go; until then a new view stays at the origin.
  if (isUpdateScrollview) updateScrollView();
}

// Pads up to the next multiple of kPerPage. If that were 8, 10 entries would get 6 fillers; an
// empty or exactly full list gets none.
void ChatMoreFunctionViews::fixEmptyFunctionItems() {
  while (items_.size() % kPerPage != 0) {
    Item filler;
    filler.view = std::make_shared<ui::View>(ui::Rect(0, 0, kItemWidth, kItemHeight));
    filler.view->setTag(kFillerTag);
    filler.view->setUserInteractionEnabled(false);
    scrollView->addSubview(filler.view);
    items_.push_back(std::move(filler));
  }
  updateScrollView();
}

// The result says only whether a badge was taken away. The key is set for a matching entry even
// when it showed no badge, so later panels leave the badge out as well.
bool ChatMoreFunctionViews::removeNewIconWithTag(int tag) {
  bool removed = false;
  for (auto& item : items_) {
    if (!item.button || item.button->tag() != tag) continue;
    if (auto mark = item.view->viewWithTag(tag + kNewMarkTagOffset)) {
      mark->removeFromSuperview();
      removed = true;
    }
    if (item.newIconKey) base::UserDefaults::standard().setBool(true, *item.newIconKey);
  }
  return removed;
}

// Rounds up, so one entry beyond a full page opens another, and an empty panel still counts as one
// page.
int ChatMoreFunctionViews::numberOfPages() const {
  return std::max(1, int((items_.size() + kPerPage - 1) / kPerPage));
}

void ChatMoreFunctionViews::updateScrollView() {
  for (size_t i = 0; i < items_.size(); ++i) {
    const int page = int(i) / kPerPage;
    const int inPage = int(i) % kPerPage;
    // Fills a page row by row, then moves one page width to the right. Item kPerPage lands at the
    // top left of the second page, with x equal to kWidth and y equal to 0.
    items_[i].view->setFrame(ui::Rect(page * kWidth + (inPage % kColumns) * kItemWidth,
                                      (inPage / kColumns) * kItemHeight, kItemWidth, kItemHeight));
  }
  const int pages = numberOfPages();
  scrollView->setContentSize(ui::Size{pages * kWidth, kRows * kItemHeight});
  pageControl->setNumberOfPages(pages);
  pageControl->setHidden(pages < 2);
  // After entries are removed the current page may no longer exist, so it is pulled back to the
  // last one.
  if (pageControl->currentPage() >= pages) pageControl->setCurrentPage(pages - 1);
}

}  // namespace parlix
