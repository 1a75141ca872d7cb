#pragma once
// The album list of the multi-photo picker: the saved photos first, then the
// other albums, each as "name (count)" with its newest picture as poster.
// Albums are read off the main thread; the title reads "加载中…" until they
// are in, then "照片". Without album access an alert says so and closing it
// cancels.
//
// Main thread.
#include <functional>
#include <memory>
#include <vector>

#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix {

class HNAssetPickerState;

class HNAlbumTableViewController : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kLoadingTitle = "加载中…";
  static constexpr std::string_view kTitle = "照片";
  static constexpr std::string_view kCellIdentifier = "HNAlbumCell";
  static constexpr double kRowHeight = 57;

  std::string className() const override { return "HNAlbumTableViewController"; }
  // An album was chosen, with its pictures oldest first.
  std::function<void(const sys::PhotoAssetsGroup& group, const std::vector<sys::PhotoAsset>& assets)> onChooseGroup;
  std::function<void()> onCancel;
  // The picker's choice, shared by its pages.
  std::weak_ptr<HNAssetPickerState> assetPickerState;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  const std::vector<sys::PhotoAssetsGroup>& assetGroups() const { return groups_; }
  std::shared_ptr<ui::TableView> tableView() const { return table_; }
  static std::string rowText(const sys::PhotoAssetsGroup& group, size_t count);

  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

 private:
  struct Album {
    sys::PhotoAssetsGroup group;
    std::vector<sys::PhotoAsset> assets;
    ui::ImagePtr poster;
  };
  std::vector<sys::PhotoAssetsGroup> groups_;
  std::vector<Album> albums_;
  std::shared_ptr<ui::TableView> table_;
};

}  // namespace parlix
