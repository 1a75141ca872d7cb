/*
 * Shows the gifts a user has received as a scrolling grid, loaded page by page. viewDidLoad builds
 * the grid and the paged list, then asks for the first page; the list fetches through the engine
 * and reports back through callbacks that reload or scroll the grid. The grid in turn takes its
 * item count and cells from the list's entries. The callbacks hold the controller weakly, because
 * it owns the list that stores them and a strong pointer would keep both alive.
 */
#include "gifts/GiftListVc.h"

#include "Engine/KorvaleEngine.h"
#include "gifts/GiftPageRules.h"
#include "gifts/ReceivedGiftItem.h"
#include "platform/ui/Color.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

// The object must be owned by a shared_ptr from the start, as viewDidLoad takes shared and weak
// pointers to it.
std::shared_ptr<GiftListVc> GiftListVc::make() { return std::shared_ptr<GiftListVc>(new GiftListVc()); }

std::string GiftListVc::titleText() const {
  auto engine = KorvaleEngine::shareInstancePtr();
  // An empty engine uid never counts as a match, so an empty uid_ does not get the title for one's
  // own gifts.
  const bool mine = engine && uid_ && !engine->uid().empty() && *uid_ == engine->uid();
  return std::string(mine ? kMyTitle : kOtherTitle);
}

void GiftListVc::initNormalTitleNavBarSubviews() { setTitle(titleText()); }

void GiftListVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<GiftListVc>();
  setTitle(titleText());
  view()->setBackgroundColor(ui::Color::whiteColor());

  gridView = std::make_shared<ui::GridView>(view()->bounds());
  gridView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  gridView->setBackgroundColor(ui::Color::clear());
  gridView->setItemSize(ReceivedGiftItem::kSize);
  gridView->setItemSpacing(13);
  gridView->setRowSpacing(13);
  gridView->setItemInsets(ui::EdgeInsets{9, 16, 0, 0});
  gridView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  gridView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  // The whole screen, under the title bar, which lies over the grid's top.
  view()->insertSubview(gridView, 0);
  setContentInsetForScrollView(gridView);
  scrollToTop();

  std::weak_ptr<GiftListVc> weak = self;
  list_ = std::make_shared<GiftPagedList>(
      std::weak_ptr<ui::ViewController>(self), [weak](KorvaleEngine& engine, int32_t page, int32_t count, int32_t tag) {
        auto s = weak.lock();
        return s && engine.getGiftInfoWithUid(s->uid_, std::string(kReceiveClass), page, count, tag);
      });
  list_->onLoaded = [weak] {
    if (auto s = weak.lock()) s->gridView->reloadData();
  };
  list_->onFirstPage = [weak] {
    if (auto s = weak.lock()) s->scrollToTop();
  };
  list_->onMoreReply = [weak] {
    auto s = weak.lock();
    if (!s) return;
    // Returns to the top only when nothing more can be loaded and all entries fit in one page.
    if (!s->list_->paging().loadMoreOn && s->list_->entries().size() <= GiftPaging::kPageSize) s->scrollToTop();
  };
  // Attached after the callbacks are set and before the first request, so no reply can arrive with
  // a callback missing.
  list_->attach(gridView);
  getReceiveGift();
}

void GiftListVc::scrollToTop() {
  if (!gridView) return;
  const double barHeight = titleNavBar ? titleNavBar->frame().height() : 0;
  // The bar covers the grid's top, so the resting offset is negative: a bar 64 high gives y = -64,
  // which puts the first row just below it.
  gridView->setContentOffset(ui::Point{0, -barHeight});
}

void GiftListVc::getReceiveGift() {
  if (list_) list_->loadFirstPage();
}

int GiftListVc::numberOfItemsInGridView(ui::GridView&) {
  return list_ ? static_cast<int>(list_->entries().size()) : 0;
}

ui::GridViewCellPtr GiftListVc::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto item = std::dynamic_pointer_cast<ReceivedGiftItem>(grid.dequeueReusableCell(""));
  if (!item) item = ReceivedGiftItem::make("", ReceivedGiftItem::Style::List);
  // An index outside the current entries still gets a cell, which is returned without being
  // filled.
  if (list_ && index >= 0 && static_cast<size_t>(index) < list_->entries().size()) item->fill(list_->entries()[index]);
  return item;
}

}  // namespace parlix
