#pragma once
// The picture browser in its least form: one page at a time, full screen on
// black, asking its data source for the number of pictures, each page and
// the action sheet's titles and actions. A page with a local file shows it;
// a page without one asks its loader, shows the loader's progress and then
// the file the loader names (nothing when the loader gives none).
//
// The browser keeps its data source while it is open and lets it go (with
// its pages) when it closes, so an owner that keeps the browser too makes no
// cycle. A data source with no pictures closes the browser as it appears.
//
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/VTPhoto.h"
#include "platform/base/Error.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRVTPhotoBrowser;

class KRVTPhotoBrowserDataSource {
 public:
  virtual ~KRVTPhotoBrowserDataSource() = default;
  virtual int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser& browser) = 0;
  // Null past the end.
  virtual std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser& browser, int index) = 0;
  virtual ui::Rect goalFrameForIndex(int index) { return {}; }
  virtual ui::ImagePtr performImageForIndex(int index) { return nullptr; }
  virtual std::vector<std::string> actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser& browser) { return {}; }
  // `completion` gets no error when the browser is to go on with the action.
  virtual void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr& image,
                                              std::function<void(const std::optional<base::Error>&)> completion) {}
};

class KRVTPhotoBrowser : public ui::ViewController {
 public:
  static constexpr std::string_view kCancelTitle = "取消";

  static std::shared_ptr<KRVTPhotoBrowser> initWithDelegate(std::shared_ptr<KRVTPhotoBrowserDataSource> dataSource);
  std::string className() const override { return "KRVTPhotoBrowser"; }

  void setDisplayActionButton(bool display);
  bool displayActionButton() const { return displayActionButton_; }
  // An index at or past the end becomes the last one (0 without pictures).
  void setInitialPageIndex(int index);
  int currentPageIndex() const { return currentIndex_; }
  int numberOfPhotos();
  // Shows the page (asking the data source again); out of range does nothing.
  void showPhotoAtIndex(int index);
  // The shown page, its picture (null while loading or after a failed load)
  // and what the progress label reads.
  std::shared_ptr<VTPhoto> currentPhoto() const { return currentPhoto_; }
  ui::ImagePtr currentImage() const { return currentImage_; }
  std::shared_ptr<ui::Label> progressLabel() const { return progressLabel_; }
  std::shared_ptr<ui::Button> actionButton() const { return actionButton_; }
  std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }
  // The action sheet of the data source's titles; a chosen title goes to the
  // data source, which answers through a completion (kept as lastActionError).
  void showActionSheet();
  void actionSheetClickedAt(int index);
  // Hands the current picture to the recipient chooser; counts the requests
  // (the chooser belongs to the sharing screens).
  void transpordImage() { ++transpordCount_; }
  int transpordCountForTesting() const { return transpordCount_; }
  const std::optional<base::Error>& lastActionError() const { return lastActionError_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // Leaves the screen: popped from its stack, else dismissed.
  void close();
  bool hasDataSourceForTesting() const { return dataSource_ != nullptr; }

 private:
  void showImageFile(const std::optional<std::string>& path);
  void layoutPage();

  std::shared_ptr<KRVTPhotoBrowserDataSource> dataSource_;
  bool closing_ = false;
  bool displayActionButton_ = true;
  int currentIndex_ = 0;
  // Counts page changes, so a late load of an earlier page is dropped.
  uint64_t pageGeneration_ = 0;
  int transpordCount_ = 0;
  std::optional<base::Error> lastActionError_;
  std::shared_ptr<VTPhoto> currentPhoto_;
  ui::ImagePtr currentImage_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Label> progressLabel_;
  std::shared_ptr<ui::Label> pageLabel_;
  std::shared_ptr<ui::Button> actionButton_;
  std::shared_ptr<ui::Button> doneButton_;
};

}  // namespace parlix
