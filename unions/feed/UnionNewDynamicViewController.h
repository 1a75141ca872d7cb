#pragma once
// The through-train screen for feeds: a camera picture, album pictures or
// text only, each opening the union composer in its feed mode. Each time it
// comes into view it asks the union's feed quota for today and, once nothing
// is left, refuses every row. Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "unions/car/UnionCarListScreen.h"

namespace parlix {

namespace ui {
class Image;
}

struct UnionCarQuota;

class UnionNewDynamicViewController : public UnionCarListScreen {
 public:
  static constexpr std::string_view kTitle = "发布动态";
  static constexpr std::string_view kCameraRow = "拍摄照片";
  static constexpr std::string_view kAlbumRow = "从相册选取照片";
  static constexpr std::string_view kTextRow = "文字动态";
  static constexpr std::string_view kNoticeFormat = "每天可以发布%d条动态,今天还可以发送%d条。";
  static constexpr std::string_view kRefusal = "本联盟今天可发动态数已用完，请明天再试！";
  static constexpr int kMaxAlbumPictures = 9;

  static std::shared_ptr<UnionNewDynamicViewController> make();
  UnionNewDynamicViewController() = default;
  std::string className() const override { return "UnionNewDynamicViewController"; }

  // Nothing left of today's feed quota.
  bool isFeedMax = false;
  // The camera opened here is up; only then is its picture used.
  bool publishImagePicker = false;

  void viewWillAppear(bool animated) override;

  // Asks today's feed quota and shows it.
  void refreshFootView();
  void quotaAnswered(const UnionCarQuota& quota);
  // The camera's picture, no wider than 640, into a new picture feed.
  void cameraPicked(const std::shared_ptr<ui::Image>& photo);

  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

 protected:
  std::string_view screenTitle() const override { return kTitle; }
  std::vector<std::string_view> rowTexts() const override { return {kCameraRow, kAlbumRow, kTextRow}; }
  void rowTapped(int row) override;

 private:
  void openCamera();
  void openAlbum();
  void openComposer(std::shared_ptr<ui::ViewController> composer);
};

}  // namespace parlix
