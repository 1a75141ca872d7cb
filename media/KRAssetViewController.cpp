/*
 * Shows one album as rows of thumbnails with ticks, above a strip of the pictures chosen so far.
 * The album comes from the picker state's kept lists or is read on a background queue, and both
 * ways end in fetched(). The choice itself lives in the state, held weakly; table, strip and
 * finish button are drawn from it, so a change goes to the state first and to the views after.
 * Table positions count through the album, strip positions through the chosen list. Finishing by
 * button or by single tap ends in finishAction().
 */
#include "media/KRAssetViewController.h"

#include <algorithm>
#include <cmath>

#include "Utils/KRTextFormat.h"
#include "media/HNAssetPickerState.h"
#include "media/KRPreviewAssetViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace parlix {

HNAssetsTableViewCell::HNAssetsTableViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

// Builds the columns afresh on each call, so a reused cell keeps nothing of its former row. A flag
// missing from `selected` counts as not chosen.
void HNAssetsTableViewCell::setColumns(const std::vector<ui::ImagePtr>& thumbnails, const std::vector<bool>& selected) {
  for (auto& c : columns_) c.view->removeFromSuperview();
  columns_.clear();
  for (size_t k = 0; k < thumbnails.size(); ++k) {
    Column c;
    c.view = std::make_shared<ui::View>(ui::Rect(kColumnStep * double(k), 0, kColumnSide, kColumnSide));
    c.picture = std::make_shared<ui::Button>(ui::Rect(0, 0, kColumnSide, kColumnSide));
    c.picture->setBackgroundImage(thumbnails[k]);
    c.tick = std::make_shared<ui::Button>(ui::Rect(kColumnSide - kTickArea, 0, kTickArea, kTickArea));
    c.tick->setImage(ui::Image::named(kUnchooseImage));
    c.tick->setImage(ui::Image::named(kChooseImage), ui::ControlState::Selected);
    c.tick->setSelected(k < selected.size() && selected[k]);
    const int column = int(k);
    // The tick holds this handler, so a shared pointer to the tick inside it would be a cycle that
    // keeps the button alive.
    auto weakTick = std::weak_ptr<ui::Button>(c.tick);
    c.tick->addTarget(
        c.tick,
        [this, column, weakTick](ui::Control&, const ui::ControlEventInfo&) {
          auto tick = weakTick.lock();
          if (!tick) return;
          // The tick flips before the choice is accepted; an owner that refuses it has to redraw
          // the row.
          tick->setSelected(!tick->isSelected());
          if (onSelect) onSelect(column, tick->isSelected());
        },
        ui::ControlEvent::TouchUpInside);
    c.picture->addTarget(
        c.picture,
        [this, column](ui::Control&, const ui::ControlEventInfo&) {
          if (onTap) onTap(column);
        },
        ui::ControlEvent::TouchUpInside);
    c.view->addSubview(c.picture);
    c.view->addSubview(c.tick);
    contentView()->addSubview(c.view);
    columns_.push_back(std::move(c));
  }
  setNeedsLayout();
}

// Reaches only the columns that exist now, so call it after setColumns, which makes new ones with
// visible ticks.
void HNAssetsTableViewCell::setTicksHidden(bool hidden) {
  for (auto& c : columns_) c.tick->setHidden(hidden);
}

void HNAssetsTableViewCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  // Centred as a full row would be, so short rows line up with the others.
  const double w = bounds().width(), h = bounds().height();
  // The strip is n sides and n - 1 gaps, with no gap after the last column. Were the step 80 and
  // the side 75, a width of 320 would give 4 columns, a strip of 315 and x0 = 2.
  const int n = std::max(1, int(std::floor(w / kColumnStep)));
  const double stripWidth = n * kColumnSide + (n - 1) * (kColumnStep - kColumnSide);
  const double x0 = std::floor((w - stripWidth) / 2), y0 = std::floor((h - kColumnSide) / 2);
  for (size_t k = 0; k < columns_.size(); ++k)
    columns_[k].view->setFrame({x0 + kColumnStep * double(k), y0, kColumnSide, kColumnSide});
}

KRAssetViewController::KRAssetViewController(std::weak_ptr<HNAssetPickerState> state, sys::PhotoAssetsGroup group)
    : state_(std::move(state)), group_(std::move(group)) {}

// Three chosen of at most nine gives "完成(3/9)"; without a limit the same count gives "完成(3)".
std::string KRAssetViewController::finishTitle(size_t count, int maxSelectNum) {
  if (maxSelectNum < 1) return KRTextFormat::withNumbers("完成(%d)", {static_cast<long long>(count)});
  return KRTextFormat::withNumbers("完成(%d/%d)", {static_cast<long long>(count), maxSelectNum});
}

void KRAssetViewController::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setBackgroundColor(ui::Color::whiteColor());
  setView(v);
}

KRAssetViewController::~KRAssetViewController() {
  // The observer is registered in viewDidLoad, so there is none to remove if the view was never
  // loaded.
  if (orientationObserver_) base::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
}

void KRAssetViewController::viewDidLoad() {
  setTitle(std::string(kLoadingTitle));
  // The handlers below are held by the notification centre or by views this controller owns, so
  // they capture it weakly; a strong capture would keep it alive.
  std::weak_ptr<KRAssetViewController> weak = sharedAs<KRAssetViewController>();
  // The number of pictures a row holds follows the width.
  orientationObserver_ = base::NotificationCenter::defaultCenter().addObserver(
      std::string(ui::kDeviceOrientationDidChangeNotification), nullptr, [weak](const base::Notification&) {
        auto self = weak.lock();
        if (self && self->table_) self->table_->reloadData();
      });
  const auto pickerState = state_.lock();
  const bool oneOnTap = pickerState && pickerState->picksOneOnTap;
  // finishesFromToolbar_ is read while the view is being built, here and for the strip's layout,
  // so it must be set before the view loads.
  if (!oneOnTap && !finishesFromToolbar_) {
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->finishAction();
    }));
  }
  const double w = view()->bounds().width(), h = view()->bounds().height();
  table_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, w, oneOnTap ? h : h - kStripHeight));
  table_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  table_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  table_->setAllowsSelection(false);
  table_->setDataSource(sharedAs<KRAssetViewController>());
  table_->setDelegate(sharedAs<KRAssetViewController>());
  view()->addSubview(table_);

  // Built even when it stays hidden, because fetched() and updateFinishButton() use strip_ and
  // finishBtn_ without checking for null.
  auto bar = std::make_shared<ui::View>(ui::Rect(0, h - kStripHeight, w, kStripHeight));
  bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
  bar->setBackgroundColor(ui::Color::hex(0xf2f2f2));
  // Picking one on a tap needs no strip and no finish button.
  bar->setHidden(oneOnTap);
  view()->addSubview(bar);
  // With the finish control in the toolbar the strip takes the whole bar.
  const double finishWidth = finishesFromToolbar_ ? 0 : 90;
  // With a width of 320 and a finish width of 90, the strip takes 220 points and the button runs
  // from 225 to 315, leaving 5 points on either side of it.
  strip_ = std::make_shared<ui::GridView>(ui::Rect(0, 0, finishesFromToolbar_ ? w : w - finishWidth - 10, kStripHeight));
  strip_->setLayout(ui::GridViewLayout::Horizontal);
  strip_->setItemSize({kStripItemSide, kStripItemSide});
  strip_->setItemSpacing(5);
  strip_->setItemInsets({8, 0, 5, 0});
  strip_->setShowsHorizontalScrollIndicator(false);
  strip_->setShowsVerticalScrollIndicator(false);
  strip_->setDataSource(sharedAs<KRAssetViewController>());
  strip_->setDelegate(sharedAs<KRAssetViewController>());
  bar->addSubview(strip_);
  finishBtn_ = std::make_shared<ui::Button>(ui::Rect(w - finishWidth - 5, 7, finishWidth, kStripHeight - 14));
  finishBtn_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  if (auto image = ui::Image::named(kFinishImage)) finishBtn_->setBackgroundImage(image->stretchableImage(5, 7));
  if (auto image = ui::Image::named(kFinishHighlightedImage))
    finishBtn_->setBackgroundImage(image->stretchableImage(5, 7), ui::ControlState::Highlighted);
  finishBtn_->setTitleColor(ui::Color::whiteColor());
  finishBtn_->addTarget(
      finishBtn_,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->finishAction();
      },
      ui::ControlEvent::TouchUpInside);
  finishBtn_->setHidden(finishesFromToolbar_);
  bar->addSubview(finishBtn_);

  auto state = state_.lock();
  // An album kept as an empty list still counts as read and is not read again. The list is copied
  // because the pointer leads into the state's own storage.
  if (const auto* kept = state ? state->getAssets(group_) : nullptr) {
    assets_ = *kept;
    fetched();
    return;
  }
  // One queue for all instances of this controller, so albums are read one after another even if
  // several pages open quickly.
  static auto enumeration = base::SerialQueue::make("AssetEnumeration");
  // The group is copied into the job, so the read itself does not need the controller. If the page
  // is gone when the result arrives, the result is dropped and not kept in the state either.
  enumeration->async([weak, group = group_] {
    auto assets = sys::PhotoLibrary::shared().assetsInGroup(group);
    base::mainQueue().async([weak, assets = std::move(assets)] {
      auto self = weak.lock();
      if (!self) return;
      self->assets_ = assets;
      if (auto state = self->state_.lock()) state->addAssets(assets, self->group_);
      self->fetched();
    });
  });
}

// Needs assets_ filled and the views built. Replacing the loading title with the album's name
// comes last, once table, strip and button show the result.
void KRAssetViewController::fetched() {
  table_->reloadData();
  const int rows = table_->numberOfRowsInSection(0);
  // Opens the album at its end. An empty album would ask for row -1 and a single row has nowhere
  // to scroll, so both are passed over.
  if (rows > 1) table_->scrollToRowAtIndexPath({0, rows - 1}, ui::TableViewScrollPosition::Bottom, false);
  strip_->reloadData();
  updateFinishButton();
  setTitle(group_.name);
}

void KRAssetViewController::viewWillAppear(bool animated) {
  if (auto state = state_.lock()) state->state = HNAssetPickerState::kPictureGrid;
  auto nav = navigationController();
  // The page takes over the navigation controller's own toolbar items and shows the bar; with no
  // items the toolbar is left alone.
  if (nav && !nav->toolbarItems().empty()) {
    setToolbarItems(nav->toolbarItems());
    nav->setToolbarHidden(false, animated);
  }
  // Choices may have changed while another page was in front, such as the preview, so everything
  // drawn from the state is redrawn.
  if (table_) refreshTableViewAndGridView();
}

void KRAssetViewController::viewWillDisappear(bool animated) {
  auto nav = navigationController();
  if (nav && !nav->toolbarItems().empty()) nav->setToolbarHidden(true, animated);
}

int KRAssetViewController::assetsPerRow() const {
  const double width = table_ ? table_->bounds().width() : ui::Screen::mainScreen().bounds().width();
  // Never less than 1, because the row count and the index arithmetic divide by it.
  return std::max(1, int(std::floor(width / HNAssetsTableViewCell::kColumnStep)));
}

int KRAssetViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  const int per = assetsPerRow();
  // Rounds up so that a partly filled last row counts: 10 assets at 4 per row give (10 + 3) / 4 =
  // 3 rows, and no assets give 0.
  return int((assets_.size() + size_t(per) - 1) / size_t(per));
}

double KRAssetViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

ui::ImagePtr KRAssetViewController::thumbnailOf(const sys::PhotoAsset& asset, double side) {
  // The side is part of the key, cut to a whole number, so grid and strip sizes of one asset are
  // kept apart. A null thumbnail does not fill the slot, so an unreadable picture is tried again
  // at each draw.
  auto& slot = thumbnails_[{asset.identifier, int(side)}];
  if (!slot) slot = HNAssetPickerState::thumbnail(asset, side);
  return slot;
}

ui::TableViewCellPtr KRAssetViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                          const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<HNAssetsTableViewCell>(tableView.dequeueReusableCell(std::string(kCellIdentifier)));
  if (!cell) cell = std::make_shared<HNAssetsTableViewCell>(std::string(kCellIdentifier));
  const size_t per = size_t(assetsPerRow());
  // Row 2 at 4 per row starts at asset 8; with 10 assets it ends at 10, so the row gets two
  // columns.
  const size_t first = size_t(std::max(0, indexPath.row)) * per;
  const size_t end = std::min(assets_.size(), first + per);
  auto state = state_.lock();
  std::vector<ui::ImagePtr> thumbs;
  std::vector<bool> selected;
  for (size_t i = first; i < end; ++i) {
    thumbs.push_back(thumbnailOf(assets_[i], HNAssetsTableViewCell::kColumnSide));
    selected.push_back(state && state->isSelected(assets_[i]));
  }
  cell->setColumns(thumbs, selected);
  std::weak_ptr<KRAssetViewController> weak = sharedAs<KRAssetViewController>();
  if (state && state->picksOneOnTap) {
    cell->setTicksHidden(true);
    // A reused cell may still carry the handler of its former row, so it is cleared rather than
    // left.
    cell->onSelect = nullptr;
    cell->onTap = [weak, first](int column) {
      if (auto self = weak.lock()) self->pickAsset(first + size_t(column));
    };
    return cell;
  }
  // `first` is fixed when the row is drawn. A change in the number of columns makes it stale, and
  // the reload on rotation renews it.
  cell->onSelect = [weak, first](int column, bool chosen) {
    if (auto self = weak.lock()) self->selectAsset(first + size_t(column), chosen);
  };
  cell->onTap = [weak, first](int column) {
    if (auto self = weak.lock()) self->tapAsset(first + size_t(column));
  };
  return cell;
}

// Called after the tick has already flipped itself. Either the state takes the change and strip,
// table and button follow, or the table is redrawn from the unchanged state.
void KRAssetViewController::selectAsset(size_t index, bool chosen) {
  auto state = state_.lock();
  if (!state || index >= assets_.size()) return;
  const auto& asset = assets_[index];
  if (chosen) {
    if (state->isSelected(asset)) return;
    // With a limit of 9 and nine chosen, the tenth is refused here; a limit below 1 skips the
    // test.
    if (state->maxSelectNum >= 1 && state->selectedCount() >= size_t(state->maxSelectNum)) {
      table_->reloadData();  // the tick goes away again
      const std::string message = KRTextFormat::withNumbers(kLimitMessageFormat, {state->maxSelectNum});
      // The alert is made once and reused, and one still on screen only gets its message set
      // again, so repeated taps do not stack alerts.
      if (!noticeAlert_) noticeAlert_ = ui::AlertView::make("", message, std::string(kLimitButtonTitle));
      noticeAlert_->setMessage(message);
      if (!noticeAlert_->isVisible()) noticeAlert_->show();
      return;
    }
    state->changeSelectionState(true, asset);
    // The state appends, so the new picture is the last one. The strip asks the state for its item
    // count, which is why the state changes before the insertion.
    const int last = int(state->selectedCount()) - 1;
    strip_->insertItemAtIndex(last, true);
    strip_->scrollToItemAtIndex(last, true);
  } else {
    // The list is copied before unchoosing because the strip needs the old position: dropping B
    // from A, B, C removes item 1, which could no longer be looked up afterwards.
    const auto chosenAssets = state->selectedAssets();
    auto it = std::find(chosenAssets.begin(), chosenAssets.end(), asset);
    if (it == chosenAssets.end()) return;
    state->changeSelectionState(false, asset);
    strip_->removeItemAtIndex(int(it - chosenAssets.begin()), true);
  }
  table_->reloadData();
  updateFinishButton();
}

void KRAssetViewController::pickAsset(size_t index) {
  auto state = state_.lock();
  if (!state || index >= assets_.size()) return;
  // A picture picked before (its crop cancelled) gives way to this one.
  for (const auto& earlier : state->selectedAssets())
    if (!(earlier == assets_[index])) state->changeSelectionState(false, earlier);
  // Picking the same picture again leaves it chosen, which keeps its prepared picture and queues
  // no second preparation.
  if (!state->isSelected(assets_[index])) state->changeSelectionState(true, assets_[index]);
  // A newly picked asset has only been queued for preparation at this point. Its picture is stored
  // by a later main queue job, so onFinish cannot count on finding it ready.
  finishAction();
}

// Null also when the row has no cell at the moment or its cell was drawn with fewer columns, so
// callers must check the result.
std::shared_ptr<ui::Button> KRAssetViewController::pictureButtonAt(size_t index) const {
  if (!table_ || index >= assets_.size()) return nullptr;
  const size_t per = size_t(assetsPerRow());
  auto cell = std::dynamic_pointer_cast<HNAssetsTableViewCell>(table_->cellForRowAtIndexPath({0, int(index / per)}));
  if (!cell || index % per >= cell->columnCount()) return nullptr;
  return cell->pictureButton(index % per);
}

// The preview gets the whole album and the same picker state, so choices made there are the ones
// this page shows. It reports back through two blocks: one finishes the picking, the other redraws
// this page.
void KRAssetViewController::tapAsset(size_t index) {
  if (index >= assets_.size()) return;
  auto preview = std::make_shared<KRPreviewAssetViewController>();
  preview->assetPickerState = state_;
  preview->imagesArray = assets_;
  preview->showIndex = int(index);
  std::weak_ptr<KRAssetViewController> weak = sharedAs<KRAssetViewController>();
  preview->finishSelectedImageBlock = [weak] {
    if (auto self = weak.lock()) self->finishAction();
  };
  preview->refreshBlock = [weak](bool refresh) {
    auto self = weak.lock();
    if (self && refresh) self->refreshTableViewAndGridView();
  };
  preview->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(preview, true);
}

void KRAssetViewController::refreshTableViewAndGridView() {
  table_->reloadData();
  strip_->reloadData();
  updateFinishButton();
}

void KRAssetViewController::finishAction() {
  // Touches go off before anything else, so a second tap cannot finish again while the first is
  // being handled.
  view()->setUserInteractionEnabled(false);
  // With onFinish set, the state is not marked finished here; that is left to the callback. Only
  // without one does this method mark it.
  if (onFinish) {
    onFinish();
  } else if (auto state = state_.lock()) {
    state->state = HNAssetPickerState::kFinished;
  }
}

// A state already gone counts as nothing chosen and no limit, which disables the button.
// onCountChange runs on each call, even when the count is the same as before.
void KRAssetViewController::updateFinishButton() {
  auto state = state_.lock();
  const size_t count = state ? state->selectedCount() : 0;
  finishBtn_->setEnabled(count > 0);
  finishBtn_->setTitle(finishTitle(count, state ? state->maxSelectNum : 0));
  if (onCountChange) onCountChange(count);
}

int KRAssetViewController::numberOfItemsInGridView(ui::GridView&) {
  auto state = state_.lock();
  return state ? int(state->selectedCount()) : 0;
}

ui::GridViewCellPtr KRAssetViewController::gridViewCellForItemAtIndex(ui::GridView& gridView, int index) {
  auto cell = gridView.dequeueReusableCell("HNStripCell");
  if (!cell) {
    cell = std::make_shared<ui::GridViewCell>("HNStripCell");
    // The picture must be the first subview: the lookup further down takes subviews()[0] to set
    // the image, and the mark added after it is drawn on top.
    cell->addSubview(std::make_shared<ui::ImageView>(ui::Rect(0, 0, kStripItemSide, kStripItemSide)));
    // Tells that a tap drops the picture; the tap goes to the item.
    auto mark = std::make_shared<ui::ImageView>(ui::Rect(kStripItemSide - kStripDeleteSide + 4, -4, kStripDeleteSide,
                                                         kStripDeleteSide));
    mark->setImage(ui::Image::named(kStripDeleteImage));
    mark->setAccessibilityLabel("drop picture");
    mark->setUserInteractionEnabled(false);
    cell->addSubview(mark);
  }
  auto state = state_.lock();
  const auto chosen = state ? state->selectedAssets() : std::vector<sys::PhotoAsset>{};
  auto imageView = std::dynamic_pointer_cast<ui::ImageView>(cell->subviews().empty() ? nullptr : cell->subviews()[0]);
  // The strip shows its own small thumbnail and not the prepared picture, so an item appears
  // without waiting for preparation.
  if (imageView && index >= 0 && size_t(index) < chosen.size())
    imageView->setImage(thumbnailOf(chosen[size_t(index)], kStripItemSide));
  return cell;
}

// A tap on a strip item unchooses it. The position is resolved against the chosen list first, then
// the state changes, then the item goes, so the strip's count already matches when it is removed;
// the table reload clears the tick.
void KRAssetViewController::gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) {
  auto state = state_.lock();
  if (!state) return;
  const auto chosen = state->selectedAssets();
  if (index < 0 || size_t(index) >= chosen.size()) return;
  state->changeSelectionState(false, chosen[size_t(index)]);
  gridView.removeItemAtIndex(index, true);
  table_->reloadData();
  updateFinishButton();
}

}  // namespace parlix
