#pragma once
// The through-train screen for feeds: a camera picture, album pictures or
// text only, each opening the union composer in its feed mode. Each time it
// comes into view it asks the union's feed quota for today and, once nothing
// is left, refuses every row. Main thread.

#include <memory>
#include <string>
#include <string_view>


#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace ui {
class Image;
class Label;
}  // namespace ui

class KRGroupInfo;
struct UnionCarQuota;

class UnionNewDynamicViewController : public KRSuperViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "发布动态";
  static constexpr std::string_view kCameraRow = "拍摄照片";
  static constexpr std::string_view kAlbumRow = "从相册选取照片";
  static constexpr std::string_view kTextRow = "文字动态";
  static constexpr std::string_view kNoticeFormat = "每天可以发布%d条动态,今天还可以发送%d条。";
  static constexpr std::string_view kRefusal = "本联盟今天可发动态数已用完，请明天再试！";
  static constexpr int kMaxAlbumPictures = 9;
  static constexpr double kHeaderHeight = 19;

  static std::shared_ptr<UnionNewDynamicViewController> make();
  std::string className() const override { return "UnionNewDynamicViewController"; }

  std::shared_ptr<KRGroupInfo> unionGroupInfo;
  // Nothing left of today's feed quota.
  bool isFeedMax = false;
  // The camera opened here is up; only then is its picture used.
  bool publishImagePicker = false;

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Label> noticeLabel;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  // Asks today's feed quota and shows it.
  void refreshFootView();
  void quotaAnswered(const UnionCarQuota& quota);
  // The camera's picture, no wider than 640, into a new picture feed.
  void cameraPicked(const std::shared_ptr<ui::Image>& photo);

  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 3; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }
  double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return kHeaderHeight; }
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView&, int) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

 private:
  void openCamera();
  void openAlbum();
  void openComposer(std::shared_ptr<ui::ViewController> composer);
};

}  // namespace parlix
