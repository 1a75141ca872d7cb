#pragma once
// The picture grid of one album inside the multi-photo picker: rows of 75 x 75
// pictures with a tick at each picture's top right (tap the tick to choose or
// drop, the picture itself for the preview), a strip of the chosen pictures
// in the order of choosing, each with a delete mark (tap one to drop it), and
// the finish button "完成(n/max)". Turning the device lays the rows out anew. The album's pictures are read once per picker and kept in
// the shared state.
//
// Main thread.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class AlertView;
class Button;
class ImageView;
}  // namespace parlix::ui

namespace parlix {

class HNAssetPickerState;

// One row of the grid: a picture button and a tick button per column.
class HNAssetsTableViewCell : public ui::TableViewCell {
 public:
  static constexpr double kColumnSide = 75;
  static constexpr double kColumnStep = 79;
  static constexpr double kTickArea = 33;
  static constexpr double kTickSide = 23;
  static constexpr std::string_view kChooseImage = "photo_select_asset_choose";
  static constexpr std::string_view kUnchooseImage = "photo_select_asset_unchoose";

  explicit HNAssetsTableViewCell(std::string reuseIdentifier);
  std::string className() const override { return "HNAssetsTableViewCell"; }
  // (column, chosen): the tick was tapped; column: the picture was tapped.
  std::function<void(int column, bool chosen)> onSelect;
  std::function<void(int column)> onTap;
  void setColumns(const std::vector<ui::ImagePtr>& thumbnails, const std::vector<bool>& selected);
  void setTicksHidden(bool hidden);
  size_t columnCount() const { return columns_.size(); }
  std::shared_ptr<ui::Button> pictureButton(size_t column) const { return columns_.at(column).picture; }
  std::shared_ptr<ui::Button> tickButton(size_t column) const { return columns_.at(column).tick; }
  void layoutSubviews() override;

 private:
  struct Column {
    std::shared_ptr<ui::View> view;
    std::shared_ptr<ui::Button> picture, tick;
  };
  std::vector<Column> columns_;
};

class KRAssetViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::GridViewDataSource,
                              public ui::GridViewDelegate {
 public:
  // Until the pictures are read; the album list says the same.
  static constexpr std::string_view kLoadingTitle = "加载中…";
  static constexpr std::string_view kCellIdentifier = "HNAssetCell";
  static constexpr std::string_view kFinishImage = "s_new_green_action";
  static constexpr std::string_view kFinishHighlightedImage = "s_new_green_action_hover";
  static constexpr double kRowHeight = 79;
  static constexpr double kStripItemSide = 36;
  static constexpr double kStripHeight = 49;
  static constexpr std::string_view kStripDeleteImage = "close_x.png";
  static constexpr double kStripDeleteSide = 16;
  static constexpr std::string_view kLimitMessageFormat = "您一次最多只能选择%d张图片哦";
  static constexpr std::string_view kLimitButtonTitle = "我知道了";

  KRAssetViewController(std::weak_ptr<HNAssetPickerState> state, sys::PhotoAssetsGroup group);
  ~KRAssetViewController() override;
  // Done: the picker hands the choice over.
  std::function<void()> onFinish;
  // The number chosen, whenever it changes (the picker's own finish control follows it).
  std::function<void(size_t count)> onCountChange;
  // Before the view loads: the picker's toolbar carries the finish control,
  // so the page adds no Done and no finish button of its own.
  void setFinishesFromToolbar(bool toolbar) { finishesFromToolbar_ = toolbar; }
  bool finishesFromToolbar() const { return finishesFromToolbar_; }
  std::string className() const override { return "KRAssetViewController"; }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  const sys::PhotoAssetsGroup& assetsGroup() const { return group_; }
  const std::vector<sys::PhotoAsset>& fetchedAssets() const { return assets_; }
  int assetsPerRow() const;
  std::shared_ptr<ui::TableView> tableView() const { return table_; }
  std::shared_ptr<ui::GridView> gridView() const { return strip_; }
  std::shared_ptr<ui::Button> finishButton() const { return finishBtn_; }

  // Tick of the picture at `index` (row x per-row + column) turned on or off.
  void selectAsset(size_t index, bool chosen);
  // The picture at `index` itself: the preview, from that picture on.
  void tapAsset(size_t index);
  // Picking one on a tap: that picture alone, and finished.
  void pickAsset(size_t index);
  // The button of the picture at `index` while its row is on screen, else null.
  std::shared_ptr<ui::Button> pictureButtonAt(size_t index) const;
  // After the preview changed the choice.
  void refreshTableViewAndGridView();
  void finishAction();
  static std::string finishTitle(size_t count, int maxSelectNum);

  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) override;

 private:
  void fetched();
  void updateFinishButton();
  ui::ImagePtr thumbnailOf(const sys::PhotoAsset& asset, double side);
  std::weak_ptr<HNAssetPickerState> state_;
  sys::PhotoAssetsGroup group_;
  std::vector<sys::PhotoAsset> assets_;
  // Thumbnails read once per page, by asset and side.
  std::map<std::pair<std::string, int>, ui::ImagePtr> thumbnails_;
  std::shared_ptr<ui::TableView> table_;
  std::shared_ptr<ui::GridView> strip_;
  std::shared_ptr<ui::Button> finishBtn_;
  std::shared_ptr<ui::AlertView> noticeAlert_;
  uint64_t orientationObserver_ = 0;
  bool finishesFromToolbar_ = false;
};

}  // namespace parlix
