#pragma once
// The multi-photo picker: a navigation stack over the photo album. The album
// list is the root; the picker opens on the saved photos' grid above it
// (back leads to the other albums). The toolbar carries the one finish
// control set: "原图" (send the originals too) and "发送", enabled once a
// picture is chosen; the grid then shows its strip of chosen pictures without
// a finish button of its own, and "取消" on the right of its title bar.
// Picking one picture for a crop step, a tap on a picture
// is all (setPicksOneOnTap). Chosen pictures are prepared in the background
// (HNAssetPickerState); finishing hands the caller each chosen asset paired
// with its prepared picture, in the order of choosing. Without originals,
// finishing waits (showing "正在处理...") until every chosen picture is
// prepared; with originals it hands over at once what is prepared, so there
// may be fewer pairs than chosen assets. An animated push less than 0.8 s
// after the last one is dropped, so a double tap never stacks two pages.
//
// Main thread. Never dismisses itself: the caller does, on finish and cancel.
#include <functional>
#include <memory>
#include <vector>

#include "media/HNAssetPickerState.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class HNAlbumTableViewController;
class KRAssetViewController;

class HNAssetPickerController : public ui::NavigationController {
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
  // Animated pushes closer together than this are dropped.
  static constexpr double kPushDebounce = 0.8;

  using FinishHandler = std::function<void(const std::vector<HNPickedPhoto>& photos, bool isResolution)>;
  FinishHandler onFinish;
  std::function<void()> onCancel;

  HNAssetPickerController();
  std::string className() const override { return "HNAssetPickerController"; }
  void viewDidLoad() override;
  bool pushViewController(const ui::ViewControllerPtr& vc, bool animated) override;

  // Below 1: no limit.
  void setMaxSelectNum(int max);
  // Before presenting: one picture, picked by a tap on it, with no toolbar,
  // Done, strip or finish button (the step after it confirms).
  void setPicksOneOnTap(bool one);
  int maxSelectNum() const { return state_->maxSelectNum; }
  const std::shared_ptr<HNAssetPickerState>& assetPickerState() const { return state_; }
  std::shared_ptr<HNAlbumTableViewController> albumList() const { return albums_; }
  // The grid on top of the stack, if any.
  std::shared_ptr<KRAssetViewController> assetGrid() const;
  // The pictures of the album shown, in grid order.
  std::vector<sys::PhotoAsset> assets() const;
  bool isResolution() const { return state_->isResolutionImage; }
  // The grid's table.
  std::shared_ptr<ui::TableView> tableView() const;
  std::shared_ptr<ui::ProgressHUD> hud() const { return hud_; }
  // The toolbar's "发送".
  std::shared_ptr<ui::Button> sendButton() const { return sendButton_; }

  // Toggles the picture at indexPath.row of the album shown, as its tick does.
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath);

  // Done: hands the choice over once it is ready.
  void finish();
  // Back from a step that followed the choice (a cancelled crop): the
  // pictures stay chosen and can be sent again.
  void resumeChoosing();
  // The grid of `group`, pushed over the album list.
  void showGroup(const sys::PhotoAssetsGroup& group, bool animated);

 private:
  void deliver();
  void cancel();
  std::shared_ptr<HNAssetPickerState> state_;
  std::shared_ptr<HNAlbumTableViewController> albums_;
  std::shared_ptr<ui::Button> originalButton_, sendButton_;
  std::shared_ptr<ui::ProgressHUD> hud_;
  double lastPushTime_ = -1e9;
  bool delivered_ = false;
};

}  // namespace parlix
