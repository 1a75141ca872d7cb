#pragma once
// The picture picker over the photo album, in its least form: the album's
// pictures as rows (tap to pick, again to drop), "原图" to send the originals
// too, "发送" to finish and "取消" to leave. The finish handler gets the
// picked assets and their pictures in the order they were picked.
//
// Main thread.
#include <functional>
#include <memory>
#include <vector>

#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class Button;
}

namespace parlix {

class HNAssetPickerController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kOriginalTitle = "原图";
  static constexpr std::string_view kSendTitle = "发送";
  static constexpr std::string_view kCancelTitle = "取消";
  // Pictures picked at most; further taps pick nothing.
  static constexpr size_t kMaximumSelection = 9;

  using FinishHandler = std::function<void(const std::vector<sys::PhotoAsset>& assets,
                                           const std::vector<ui::ImagePtr>& images, bool isResolution)>;
  FinishHandler onFinish;
  std::function<void()> onCancel;

  std::string className() const override { return "HNAssetPickerController"; }
  void loadView() override;
  void viewDidLoad() override;

  const std::vector<sys::PhotoAsset>& assets() const { return assets_; }
  const std::vector<size_t>& picked() const { return picked_; }
  bool isResolution() const { return isResolution_; }
  std::shared_ptr<ui::TableView> tableView() const { return table_; }

  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

 private:
  void finish();
  std::vector<sys::PhotoAsset> assets_;
  std::vector<size_t> picked_;
  bool isResolution_ = false;
  std::shared_ptr<ui::TableView> table_;
  std::shared_ptr<ui::Button> originalButton_, sendButton_, cancelButton_;
};

}  // namespace parlix
