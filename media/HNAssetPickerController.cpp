/*
 * Drives the choice of several photos: an album list at the root, a picture grid above it and a
 * toolbar that sends. The pages created here share one HNAssetPickerState, which holds the chosen
 * pictures and their prepared copies, and they report back through callbacks that hold the picker
 * weakly. finish() marks the choice as finished, then deliver() polls until the pictures are ready
 * and calls onFinish. resumeChoosing() undoes both steps, so the same choice can be sent again.
 */
#include "media/HNAssetPickerController.h"

#include "Engine/Common/KRCommonUtils.h"
#include "media/HNAlbumTableViewController.h"
#include "media/KRAssetViewController.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

// The base class is built before the members, so the album list is created inside its argument and
// fetched back from the stack as the first page.
HNAssetPickerController::HNAssetPickerController()
    : ui::NavigationController(std::make_shared<HNAlbumTableViewController>()), state_(HNAssetPickerState::make()) {
  state_->maxSelectNum = kDefaultMaximumSelection;
  // With the value 1, viewDidLoad() puts the originals button in the toolbar.
  state_->previewAssetType = 1;
  albums_ = std::static_pointer_cast<HNAlbumTableViewController>(viewControllers().front());
  albums_->assetPickerState = state_;
}

void HNAssetPickerController::setMaxSelectNum(int max) { state_->maxSelectNum = max; }

// Has to come before the view loads: viewDidLoad() reads the flag once, to leave the toolbar
// empty.
void HNAssetPickerController::setPicksOneOnTap(bool one) {
  state_->picksOneOnTap = one;
  if (one) state_->maxSelectNum = 1;
}

void HNAssetPickerController::viewDidLoad() {
  ui::NavigationController::viewDidLoad();
  std::weak_ptr<HNAssetPickerController> weak = sharedAs<HNAssetPickerController>();
  // The pictures passed along are ignored; the grid gets the group and the shared state instead.
  albums_->onChooseGroup = [weak](const sys::PhotoAssetsGroup& group, const std::vector<sys::PhotoAsset>&) {
    if (auto self = weak.lock()) self->showGroup(group, true);
  };
  albums_->onCancel = [weak] {
    if (auto self = weak.lock()) self->cancel();
  };
  auto button = [&](std::string_view title, std::function<void(HNAssetPickerController&)> fn) {
    auto b = std::make_shared<ui::Button>(ui::Rect(0, 0, 80, kToolbarHeight));
    b->setTitle(std::string(title));
    b->setTitleColor(ui::Color::hex(0x1a7ee6));
    b->addTarget(
        b,
        [weak, fn](ui::Control&, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) fn(*self);
        },
        ui::ControlEvent::TouchUpInside);
    return b;
  };
  originalButton_ = button(kOriginalTitle, [](HNAssetPickerController& s) {
    s.state_->isResolutionImage = !s.state_->isResolutionImage;
    s.originalButton_->setSelected(s.state_->isResolutionImage);
  });
  sendButton_ = button(kSendTitle, [](HNAssetPickerController& s) { s.finish(); });
  sendButton_->setTitleColor(ui::Color::hex(0xb0b0b0), ui::ControlState::Disabled);
  sendButton_->setEnabled(state_->selectedCount() > 0);
  // The status bar's strip above the title bar wears the bar's own colour,
  // so the dark time and battery stay readable on it.
  view()->setBackgroundColor(navigationBar()->barTintColor());
  std::vector<ui::BarButtonItemPtr> items;
  if (!state_->picksOneOnTap) {
    if (state_->previewAssetType == 1) items.push_back(ui::BarButtonItem::withCustomView(originalButton_));
    items.push_back(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace));
    items.push_back(ui::BarButtonItem::withCustomView(sendButton_));
  }
  // Must precede the showGroup() call below, which checks whether the toolbar has items to decide
  // if the grid finishes from there.
  setToolbarItems(items);
  // Opens on the saved photos; the album list stays below for the others.
  if (!sys::PhotoLibrary::shared().isAccessDenied()) {
    sys::PhotoAssetsGroup saved;
    saved.name = std::string(sys::PhotoLibrary::kSavedPhotosName);
    saved.type = sys::PhotoAssetsGroup::kTypeSavedPhotos;
    // Unanimated, so it skips the debounce and leaves lastPushTime_ alone; an album tapped right
    // afterwards is not dropped on its account.
    showGroup(saved, false);
  }
}

// Returns false for a dropped push. After one accepted at 10.0 s, another at 10.5 is dropped and
// one at 10.9 goes through: a dropped push does not move lastPushTime_, so repeated taps cannot
// extend the wait. Unanimated pushes are neither checked nor recorded.
bool HNAssetPickerController::pushViewController(const ui::ViewControllerPtr& vc, bool animated) {
  if (animated && KRCommonUtils::isUpperSDK()) {
    const double now = base::Clock::uptime();
    if (now - lastPushTime_ < kPushDebounce) {
      PLX_LOG_INFO("picker: a push too soon after the last one is dropped");
      return false;
    }
    lastPushTime_ = now;
  }
  return ui::NavigationController::pushViewController(vc, animated);
}

void HNAssetPickerController::showGroup(const sys::PhotoAssetsGroup& group, bool animated) {
  auto grid = std::make_shared<KRAssetViewController>(state_, group);
  std::weak_ptr<HNAssetPickerController> weak = sharedAs<HNAssetPickerController>();
  grid->navigationItem().setLeftBarButtonItem(
      ui::BarButtonItem::withTitle(std::string(kAlbumsTitle), ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->popViewController(true);
      }));
  grid->onFinish = [weak] {
    if (auto self = weak.lock()) self->finish();
  };
  // One way to finish: the toolbar's "发送" (enabled once something is
  // chosen); the right of the title bar offers the way out, as the album
  // list does.
  grid->setFinishesFromToolbar(!toolbarItems().empty());
  grid->onCountChange = [weak](size_t count) {
    if (auto self = weak.lock(); self && self->sendButton_) self->sendButton_->setEnabled(count > 0);
  };
  grid->navigationItem().setRightBarButtonItem(
      ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->cancel();
      }));
  pushViewController(grid, animated);
}

// Null while the album list or another kind of page is on top; assets() and tableView() turn that
// into an empty result.
std::shared_ptr<KRAssetViewController> HNAssetPickerController::assetGrid() const {
  return std::dynamic_pointer_cast<KRAssetViewController>(topViewController());
}

std::vector<sys::PhotoAsset> HNAssetPickerController::assets() const {
  auto grid = assetGrid();
  return grid ? grid->fetchedAssets() : std::vector<sys::PhotoAsset>{};
}

std::shared_ptr<ui::TableView> HNAssetPickerController::tableView() const {
  auto grid = assetGrid();
  return grid ? grid->tableView() : nullptr;
}

void HNAssetPickerController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  auto grid = assetGrid();
  if (!grid || indexPath.row < 0) return;
  // Passing the opposite of the current state makes a second call on the same row unchoose it.
  // at() throws for a row past the end.
  grid->selectAsset(size_t(indexPath.row), !state_->isSelected(grid->fetchedAssets().at(size_t(indexPath.row))));
}

void HNAssetPickerController::cancel() {
  state_->state = HNAssetPickerState::kCancelled;
  if (onCancel) onCancel();
}

void HNAssetPickerController::finish() {
  // A second tap while deliver() is still waiting stops here, so there is one chain of retries and
  // not two.
  if (state_->state == HNAssetPickerState::kFinished) return;
  state_->state = HNAssetPickerState::kFinished;
  if (sendButton_) sendButton_->setEnabled(false);
  deliver();
}

void HNAssetPickerController::resumeChoosing() {
  // Before delivery there is nothing to undo, and a retry that is still pending goes on.
  if (!delivered_) return;
  // The grid, coming back into view, may have set its own state already.
  if (state_->state == HNAssetPickerState::kFinished) state_->state = HNAssetPickerState::kPictureGrid;
  delivered_ = false;
  if (sendButton_) sendButton_->setEnabled(state_->selectedCount() > 0);
  // "正在处理..." stays until the caller closes the picker; coming back to
  // choose again, it would cover the pictures.
  if (hud_) {
    hud_->removeFromSuperviewOnHide = true;
    hud_->hide(false);
    hud_.reset();
  }
  // The grid stopped taking touches when it finished.
  if (auto grid = assetGrid(); grid && grid->isViewLoaded()) grid->view()->setUserInteractionEnabled(true);
}

void HNAssetPickerController::deliver() {
  if (delivered_) return;
  // With 3 chosen and 2 prepared, this looks again in 0.1 s. With nothing chosen, 0 < 0 is false
  // and the empty choice goes out at once.
  if (!state_->isResolutionImage && state_->preparedCount() < state_->selectedCount()) {
    // The first look puts the notice up; later ones find hud_ set and leave it.
    if (!hud_ && isViewLoaded()) {
      hud_ = ui::ProgressHUD::showHUDAddedTo(view(), false);
      hud_->setLabelText(std::string(kProcessingText));
    }
    std::weak_ptr<HNAssetPickerController> weak = sharedAs<HNAssetPickerController>();
    base::mainQueue().after(kDeliveryRetryInterval, [weak] {
      if (auto self = weak.lock()) self->deliver();
    });
    return;
  }
  // Set before the callback, so a handler that calls resumeChoosing() right away finds it true,
  // and its reset is not overwritten afterwards.
  delivered_ = true;
  if (onFinish) onFinish(state_->selectedPhotos(), state_->isResolutionImage);
}

}  // namespace parlix
