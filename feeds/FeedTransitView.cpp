/*
 * Lays a black, touch-blocking backdrop and a separate picture grid into the key window, then
 * flies the grid to where the pictures will stand in a timeline row. showFromView arms two starts,
 * a notification observer and a delayed task; whichever comes first reaches send, and isSend_
 * turns the other away. The completion of send's animation posts the end notification and calls
 * dismiss, which gives the window its touches and removes both views. Fill images before
 * showFromView, because the grid loads its cells there; feedInfo is first read in send.
 */
#include "feeds/FeedTransitView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Views/PictureGridCell.h"
#include "data/KRFeedPulishManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace feed_transit_view {

constexpr std::string_view kCellIdentifier = "FeedTransitCell";

// Changes each visible cell: moved right, its picture given `pictureSize`
// (and the cell too when `cellSize` is set).
void moveCells(ui::GridView& grid, ui::Size pictureSize, std::optional<ui::Size> cellSize) {
  for (int index : grid.visibleIndexes()) {
    auto cell = grid.cellForItemAtIndex(index);
    if (!cell) continue;
    ui::Rect frame = cell->frame();
    ui::Size size = cellSize.value_or(frame.size);
    // The shift is added to the cell's present x, so a second pass would move it again: 10 becomes
    // 88, then 166. The isSend_ checks in front of send keep it to one pass.
    cell->setFrame(ui::Rect(frame.x() + FeedTransitView::kCellShiftX, frame.y(), size.width, size.height));
    const auto& subviews = cell->subviews();
    if (subviews.empty()) continue;
    if (auto picture = std::dynamic_pointer_cast<ui::ImageView>(subviews.front())) {
      picture->setFrame(ui::Rect(0, 0, pictureSize.width, pictureSize.height));
    }
  }
}

}  // namespace feed_transit_view

std::shared_ptr<FeedTransitView> FeedTransitView::make(const ui::Rect& frame) {
  return std::make_shared<FeedTransitView>(frame);
}

FeedTransitView::FeedTransitView(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(ui::Color::black());
  setAlpha(1);
}

FeedTransitView::~FeedTransitView() {
  if (observation_) base::NotificationCenter::defaultCenter().removeObserver(observation_);
  // Released without its flight (its window let it go): the application must
  // not stay deaf to touches.
  unblockWindow();
  // The grid is the window's subview, not this view's, so it would stay on screen after the view
  // is gone.
  if (gridView_) gridView_->removeFromSuperview();
}

void FeedTransitView::unblockWindow() {
  // Both dismiss and the destructor come here. The flag makes the later call do nothing, so it
  // can't switch on touches that someone else has turned off since.
  if (!blocking_) return;
  blocking_ = false;
  if (auto window = window_.lock()) window->setUserInteractionEnabled(true);
}

void FeedTransitView::showFromView(const std::shared_ptr<ui::View>& view) {
  auto self = std::static_pointer_cast<FeedTransitView>(shared_from_this());
  // The observer and the delayed task hold the view weakly. Strong references would keep it alive
  // after the window let it go, and the destructor could not give the touches back then.
  std::weak_ptr<FeedTransitView> weak = self;
  if (!observation_) {
    observation_ = base::NotificationCenter::defaultCenter().addObserver(
        std::string(KRFeedPulishManager::kTableScrollFinishNotification), nullptr,
        [weak](const base::Notification&) {
          if (auto self = weak.lock()) self->beginSendAnimation();
        });
  }

  auto window = ui::Application::shared().keyWindow();
  if (window) {
    window_ = window;
    window->setBackgroundColor(ui::Color::black());
    window->setUserInteractionEnabled(false);
    blocking_ = true;
    setFrame(window->bounds());
    window->addSubview(self);
  }

  // The frame is in the superview's coordinates, so the superview converts it; the grid is added
  // straight to the window and starts from this rectangle.
  originRect_ = view && view->superview() ? view->superview()->convertRectTo(view->frame(), nullptr) : ui::Rect();

  gridView_ = std::make_shared<ui::GridView>(originRect_);
  gridView_->setBackgroundColor(ui::Color::clear());
  gridView_->setItemSize({kItemSide, kItemSide});
  gridView_->setItemSpacing(kItemSpacing);
  gridView_->setRowSpacing(kItemSpacing);
  gridView_->setItemInsets({0, kGridLeftInset, 0, 0});
  gridView_->setLayout(ui::GridViewLayout::Vertical);
  gridView_->setShowsHorizontalScrollIndicator(false);
  gridView_->setShowsVerticalScrollIndicator(false);
  gridView_->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  // Above the backdrop: the grid stays when the backdrop fades.
  if (window) window->addSubview(gridView_);
  gridView_->reloadData();

  base::mainQueue().after(kStartFallback, [weak] {
    if (auto self = weak.lock(); self && !self->isSend_) self->send();
  });
}

void FeedTransitView::beginSendAnimation() {
  if (!isSend_) send();
}

ui::Size FeedTransitView::flightSizeOfPicture(const std::shared_ptr<ui::Image>& image) {
  const ui::Size own = image ? image->size() : ui::Size();
  if (own.width >= kSinglePictureSide || own.height >= kSinglePictureSide) {
    return FeedTimelineCell2::disposePicSize(own);
  }
  // A missing picture has the size 0 x 0 and gets a full square; leaving here also keeps the
  // divisions below from dividing by zero.
  if (own.width <= 0 || own.height <= 0) return {kSinglePictureSide, kSinglePictureSide};
  // The longer side becomes 150 and the other keeps the proportion: 100 x 60 gives 150 x 90, and
  // 60 x 100 gives 90 x 150.
  if (own.width >= own.height) return {kSinglePictureSide, own.height * kSinglePictureSide / own.width};
  return {own.width * kSinglePictureSide / own.height, kSinglePictureSide};
}

void FeedTransitView::send() {
  // Set before the animation starts, so a signal or the fallback arriving during the flight finds
  // it taken.
  isSend_ = true;
  // The timeline underneath shows through; the grid of pictures stays.
  setAlpha(std::numeric_limits<float>::min());
  if (!gridView_) return;
  const double targetY = feedInfo ? FeedTimelineCell2::pointOfFeedImageContainerViewForFeedInfo(*feedInfo).y : 0;
  const int n = static_cast<int>(images.size());
  ui::Rect grid = gridView_->frame();
  if (n >= 1) {
    // Whole division counts the further rows: 3 pictures give a height of 80, 4 give 158, 7 give
    // 236.
    grid = ui::Rect(grid.x(), grid.y(), grid.width() + 10, kFirstRowHeight + kRowStep * ((n - 1) / 3));
    gridView_->setFrame(grid);
    gridView_->layoutIfNeeded();
  }

  auto self = std::static_pointer_cast<FeedTransitView>(shared_from_this());
  auto gridView = gridView_;
  std::function<void()> flight;
  if (n == 1) {
    const ui::Size target = flightSizeOfPicture(images.front());
    const ui::Size own = images.front() ? images.front()->size() : ui::Size();
    // Small pictures are not enlarged to the row size: 40 x 30 is shown at 50 x 50, and 75 x 20 at
    // 75 x 50. A missing picture also ends at 50 x 50.
    const bool small = own.width <= kSmallPictureSide && own.height <= kSmallPictureSide;
    const ui::Size shown = small ? ui::Size{std::max(own.width, kMinPictureSide), std::max(own.height, kMinPictureSide)}
                                 : target;
    // The grid first: its new size lays its cells out again.
    flight = [gridView, grid, targetY, target, shown] {
      gridView->setFrame(ui::Rect(grid.x() + kGridShiftX, grid.y() + targetY, grid.width(),
                                  grid.height() + target.height - kMinPictureSide));
      feed_transit_view::moveCells(*gridView, shown, shown);
    };
  } else {
    // Four pictures stand two by two in the row; the others three a row.
    const double narrower = n == 4 ? 152 : 52;
    // An empty picture list takes this branch too. There is no cell to move, but the animation
    // still has to run, because its completion ends the blocking.
    flight = [gridView, grid, targetY, narrower] {
      gridView->setItemSpacing(kFlyingItemSpacing);
      gridView->setFrame(
          ui::Rect(grid.x() + kGridShiftX, grid.y() + targetY, grid.width() - narrower, grid.height() + 10));
      feed_transit_view::moveCells(*gridView, {kGridPictureSide, kGridPictureSide}, std::nullopt);
    };
  }
  // The completion holds a strong reference, so the view lives until it has posted the end and
  // started its own dismissal.
  ui::View::animate(kFlightDuration, flight, [self](bool) {
    base::NotificationCenter::defaultCenter().post(KRFeedPulishManager::kFeedAnimationFinishNotification);
    self->dismiss(false);
  });
}

void FeedTransitView::dismiss(bool animated) {
  unblockWindow();
  auto self = std::static_pointer_cast<FeedTransitView>(shared_from_this());
  ui::View::animate(
      animated ? kDismissDuration : kQuickDismissDuration, [self] { self->setAlpha(0); },
      [self](bool) {
        // The fade above changes this view alone; the grid beside it in the window has to be taken
        // out separately.
        if (self->gridView_) self->gridView_->removeFromSuperview();
        self->removeFromSuperview();
      });
}

// --- Grid data source ----------------------------------------------------------------------------

int FeedTransitView::numberOfItemsInGridView(ui::GridView&) { return static_cast<int>(images.size()); }

ui::GridViewCellPtr FeedTransitView::gridViewCellForItemAtIndex(ui::GridView& gridView, int index) {
  auto cell = std::dynamic_pointer_cast<PictureGridCell>(
      gridView.dequeueReusableCell(std::string(feed_transit_view::kCellIdentifier)));
  if (!cell) cell = PictureGridCell::make(std::string(feed_transit_view::kCellIdentifier), ui::Size{kItemSide, kItemSide});
  // A recycled cell may still have the frames the flight gave it, so cell and picture are both set
  // back to 70 x 70.
  cell->setFrame(ui::Rect(0, 0, kItemSide, kItemSide));
  const auto& picture = cell->picture;
  picture->setFrame(cell->bounds());
  picture->setImage(index >= 0 && index < static_cast<int>(images.size()) ? images[size_t(index)] : nullptr);
  return cell;
}

bool FeedTransitView::gridViewCanDeleteItemAtIndex(ui::GridView&, int index) {
  return index < static_cast<int>(images.size());
}

}  // namespace parlix
