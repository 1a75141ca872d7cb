#include "media/HNAssetPickerController.h"

#include "Utils/Common/KRUIUtils.h"
#include "media/HNAlbumTableViewController.h"
#include "Utils/KRTextFormat.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace {
constexpr double kBarHeight = 44;
}

HNAssetPickerController::HNAssetPickerController() : state_(HNAssetPickerState::make()) {
  state_->maxSelectNum = kDefaultMaximumSelection;
  state_->previewAssetType = 1;
}

void HNAssetPickerController::setMaxSelectNum(int max) { state_->maxSelectNum = max; }

void HNAssetPickerController::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setBackgroundColor(ui::Color::whiteColor());
  setView(v);
}

void HNAssetPickerController::viewDidLoad() {
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  std::weak_ptr<HNAssetPickerController> weak = sharedAs<HNAssetPickerController>();
  auto& library = sys::PhotoLibrary::shared();
  if (library.isAccessDenied()) {
    auto alert = ui::AlertView::make("", utils::KRUIUtils::documentOfAssetsLibraryDenied(),
                                     std::string(kDeniedButtonTitle));
    alert->showWithHandler([weak](ui::AlertView&, int) {
      if (auto self = weak.lock()) self->cancel();
    });
  } else {
    assets_ = library.assets();
  }
  state_->state = HNAssetPickerState::kPictureGrid;
  table_ = std::make_shared<ui::TableView>(ui::Rect(0, kBarHeight, w, h - 2 * kBarHeight));
  table_->setDataSource(sharedAs<HNAssetPickerController>());
  table_->setDelegate(sharedAs<HNAssetPickerController>());
  v->addSubview(table_);

  auto button = [&](ui::Rect frame, std::string_view title, std::function<void(HNAssetPickerController&)> fn) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitle(std::string(title));
    b->setTitleColor(ui::Color::hex(0x1a7ee6));
    b->addTarget(
        b,
        [weak, fn](ui::Control&, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) fn(*self);
        },
        ui::ControlEvent::TouchUpInside);
    v->addSubview(b);
    return b;
  };
  cancelButton_ = button({w - 70, 0, 60, kBarHeight}, kCancelTitle, [](HNAssetPickerController& s) { s.cancel(); });
  albumsButton_ = button({10, 0, 60, kBarHeight}, kAlbumsTitle, [](HNAssetPickerController& s) { s.showAlbums(); });
  originalButton_ = button({10, h - kBarHeight, 80, kBarHeight}, kOriginalTitle, [](HNAssetPickerController& s) {
    s.state_->isResolutionImage = !s.state_->isResolutionImage;
    s.originalButton_->setSelected(s.state_->isResolutionImage);
  });
  originalButton_->setHidden(state_->previewAssetType != 1);
  sendButton_ = button({w - 90, h - kBarHeight, 80, kBarHeight}, kSendTitle, [](HNAssetPickerController& s) {
    s.finish();
  });
}

int HNAssetPickerController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return static_cast<int>(assets_.size());
}

ui::TableViewCellPtr HNAssetPickerController::tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                             const ui::IndexPath& indexPath) {
  auto cell = std::make_shared<ui::TableViewCell>();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= assets_.size()) return cell;
  const auto& asset = assets_[static_cast<size_t>(indexPath.row)];
  cell->textLabel()->setText(asset.identifier);
  cell->setAccessoryType(state_->isSelected(asset) ? ui::TableViewCellAccessoryType::Checkmark
                                                   : ui::TableViewCellAccessoryType::None);
  return cell;
}

void HNAssetPickerController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView,
                                                              const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= assets_.size()) return;
  const auto& asset = assets_[static_cast<size_t>(indexPath.row)];
  if (state_->isSelected(asset)) {
    state_->changeSelectionState(false, asset);
  } else if (state_->maxSelectNum >= 1 && state_->selectedCount() >= static_cast<size_t>(state_->maxSelectNum)) {
    // One alert, reused; shown again unless it is up already.
    const std::string message = KRTextFormat::withNumbers(kLimitMessageFormat, {state_->maxSelectNum});
    if (!limitAlert_) limitAlert_ = ui::AlertView::make("", message, std::string(kLimitButtonTitle));
    limitAlert_->setMessage(message);
    if (!limitAlert_->isVisible()) limitAlert_->show();
  } else {
    state_->changeSelectionState(true, asset);
  }
  tableView.reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::None);
}

void HNAssetPickerController::showAlbums() {
  auto albums = std::make_shared<HNAlbumTableViewController>();
  std::weak_ptr<HNAssetPickerController> weak = sharedAs<HNAssetPickerController>();
  albums->onChooseGroup = [weak](const sys::PhotoAssetsGroup&, const std::vector<sys::PhotoAsset>& assets) {
    auto self = weak.lock();
    if (!self) return;
    self->assets_ = assets;
    self->table_->reloadData();
    self->dismissViewController(true);
  };
  albums->onCancel = [weak] {
    if (auto self = weak.lock()) self->dismissViewController(true);
  };
  presentViewController(albums, true);
}

void HNAssetPickerController::cancel() {
  state_->state = HNAssetPickerState::kCancelled;
  if (onCancel) onCancel();
}

void HNAssetPickerController::finish() {
  if (state_->state == HNAssetPickerState::kFinished) return;
  state_->state = HNAssetPickerState::kFinished;
  if (sendButton_) sendButton_->setEnabled(false);
  deliver();
}

void HNAssetPickerController::deliver() {
  if (delivered_) return;
  if (!state_->isResolutionImage && state_->preparedCount() < state_->selectedCount()) {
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
  delivered_ = true;
  if (onFinish) onFinish(state_->selectedPhotos(), state_->isResolutionImage);
}

}  // namespace parlix
