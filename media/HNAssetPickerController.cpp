#include "media/HNAssetPickerController.h"

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace {
constexpr double kBarHeight = 44;
}

void HNAssetPickerController::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setBackgroundColor(ui::Color::whiteColor());
  setView(v);
}

void HNAssetPickerController::viewDidLoad() {
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  assets_ = sys::PhotoLibrary::shared().assets();
  table_ = std::make_shared<ui::TableView>(ui::Rect(0, kBarHeight, w, h - 2 * kBarHeight));
  table_->setDataSource(sharedAs<HNAssetPickerController>());
  table_->setDelegate(sharedAs<HNAssetPickerController>());
  v->addSubview(table_);

  std::weak_ptr<HNAssetPickerController> weak = sharedAs<HNAssetPickerController>();
  auto button = [&](ui::Rect frame, std::string_view title, std::function<void(HNAssetPickerController&)> fn) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitle(std::string(title));
    b->addTarget(
        b,
        [weak, fn](ui::Control&, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) fn(*self);
        },
        ui::ControlEvent::TouchUpInside);
    v->addSubview(b);
    return b;
  };
  cancelButton_ = button({w - 70, 0, 60, kBarHeight}, kCancelTitle, [](HNAssetPickerController& s) {
    if (s.onCancel) s.onCancel();
  });
  originalButton_ = button({10, h - kBarHeight, 80, kBarHeight}, kOriginalTitle, [](HNAssetPickerController& s) {
    s.isResolution_ = !s.isResolution_;
    s.originalButton_->setSelected(s.isResolution_);
  });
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
  const size_t row = static_cast<size_t>(indexPath.row);
  if (row >= assets_.size()) return cell;
  cell->textLabel()->setText(assets_[row].identifier);
  bool picked = std::find(picked_.begin(), picked_.end(), row) != picked_.end();
  cell->setAccessoryType(picked ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
  return cell;
}

void HNAssetPickerController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView,
                                                              const ui::IndexPath& indexPath) {
  const size_t row = static_cast<size_t>(indexPath.row);
  if (row >= assets_.size()) return;
  auto it = std::find(picked_.begin(), picked_.end(), row);
  if (it != picked_.end())
    picked_.erase(it);
  else if (picked_.size() < kMaximumSelection)
    picked_.push_back(row);
  tableView.reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::None);
}

void HNAssetPickerController::finish() {
  std::vector<sys::PhotoAsset> assets;
  std::vector<ui::ImagePtr> images;
  for (size_t row : picked_) {
    // A file that is no picture is not offered as one.
    auto bytes = KRCommonUtils::getOriginalImageDataFromAsset(assets_[row]);
    auto image = bytes ? ui::Image::fromData(*bytes) : nullptr;
    if (!image || !image->hasPixels()) continue;
    assets.push_back(assets_[row]);
    images.push_back(image);
  }
  if (onFinish) onFinish(assets, images, isResolution_);
}

}  // namespace parlix
