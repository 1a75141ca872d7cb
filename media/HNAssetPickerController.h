#pragma once
// The multi-photo picker over the photo album, in its least form: the saved
// photos as rows (tap to choose, again to drop), "相册" for the album list to
// show another album's pictures, "原图" to send the originals too, "发送" to
// finish and "取消" to leave. Chosen pictures are
// prepared in the background (HNAssetPickerState); finishing hands the
// caller each chosen asset paired with its prepared picture, in the order of
// choosing. Without originals, finishing waits (showing "正在处理...") until
// every chosen picture is prepared; with originals it hands over at once what
// is prepared, so there may be fewer pairs than chosen assets.
//
// Main thread. Never dismisses itself: the caller does, on finish and cancel.
#include <functional>
#include <memory>
#include <vector>

#include "media/HNAssetPickerState.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class AlertView;
class Button;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class HNAssetPickerController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kOriginalTitle = "原图";
  static constexpr std::string_view kSendTitle = "发送";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kAlbumsTitle = "相册";
  static constexpr std::string_view kProcessingText = "正在处理...";
  static constexpr std::string_view kLimitMessageFormat = "您一次最多只能选择%d张图片哦";
  static constexpr std::string_view kLimitButtonTitle = "我知道了";
  static constexpr std::string_view kDeniedButtonTitle = "确定";
  // The chat's limit, the default here.
  static constexpr int kDefaultMaximumSelection = 9;
  // How often an unfinished delivery looks again.
  static constexpr double kDeliveryRetryInterval = 0.1;

  using FinishHandler = std::function<void(const std::vector<HNPickedPhoto>& photos, bool isResolution)>;
  FinishHandler onFinish;
  std::function<void()> onCancel;

  HNAssetPickerController();
  std::string className() const override { return "HNAssetPickerController"; }
  void loadView() override;
  void viewDidLoad() override;

  // Below 1: no limit.
  void setMaxSelectNum(int max);
  int maxSelectNum() const { return state_->maxSelectNum; }
  const std::shared_ptr<HNAssetPickerState>& assetPickerState() const { return state_; }
  const std::vector<sys::PhotoAsset>& assets() const { return assets_; }
  bool isResolution() const { return state_->isResolutionImage; }
  std::shared_ptr<ui::TableView> tableView() const { return table_; }
  std::shared_ptr<ui::ProgressHUD> hud() const { return hud_; }

  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  // Done: hands the choice over once it is ready.
  void finish();
  // The album list, over the picker; choosing an album shows its pictures.
  void showAlbums();

 private:
  void deliver();
  void cancel();
  std::shared_ptr<HNAssetPickerState> state_;
  std::vector<sys::PhotoAsset> assets_;
  std::shared_ptr<ui::TableView> table_;
  std::shared_ptr<ui::Button> originalButton_, sendButton_, cancelButton_, albumsButton_;
  std::shared_ptr<ui::ProgressHUD> hud_;
  std::shared_ptr<ui::AlertView> limitAlert_;
  bool delivered_ = false;
};

}  // namespace parlix
