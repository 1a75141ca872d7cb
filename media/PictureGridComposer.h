#pragma once
// The picture part of a composer screen: up to nine pictures in a grid with
// an add cell after them, long-press editing to remove one, the sheet that
// adds one through the camera or the album, and the photo browser over them.
// The screen builds the grid and lays itself out. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Feeds/FeedComposerSupport.h"
#include "platform/ui/GridView.h"

namespace parlix::ui {
class Image;
class ImageView;
}  // namespace parlix::ui

namespace parlix {

class KRVTPhotoBrowser;
class KRVTPhotoBrowserDataSource;
class VTPhoto;
namespace base {
struct Error;
}

class PictureGridComposer : public KRSuperViewController,
                            public ui::GridViewDataSource,
                            public ui::GridViewDelegate {
 public:
  static constexpr std::string_view kTakePhoto = FeedComposerSupport::kTakePhoto;
  static constexpr std::string_view kFromAlbum = FeedComposerSupport::kFromAlbum;
  static constexpr std::string_view kAddPicture = FeedComposerSupport::kAddPicture;
  static constexpr std::string_view kDeletePicture = "close_x.png";
  static constexpr int kMaxPictures = FeedComposerSupport::kMaxPictures;
  static constexpr double kItemSize = 70;
  static constexpr double kItemSpacing = 7;
  static constexpr int kItemsPerRow = 4;

  // At most `maxPictures` pictures (at most kMaxPictures).
  explicit PictureGridComposer(std::string_view gridCellIdentifier, int maxPictures = kMaxPictures);
  ~PictureGridComposer() override;

  std::vector<std::shared_ptr<ui::Image>> images;
  int maxPictures() const { return maxPictures_; }
  std::shared_ptr<ui::ImageView> imagesBgImageView;
  std::shared_ptr<ui::GridView> imagesGridView;

  // Items of the grid: the pictures and, below the maximum, the add cell.
  int gridItemCount() const;
  double gridHeight() const;
  // Places the grid and what follows it after the pictures changed.
  virtual void layoutSubviews() = 0;
  // The grid's item sizes and spacing, this screen as its source and
  // delegate, no scrolling of its own.
  void setUpPictureGrid();
  // The grid and its background as high as their rows; returns the grid's bottom.
  double fitPictureGrid();

  // ---- The grid ----
  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  bool gridViewCanDeleteItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewProcessDeleteActionForItemAtIndex(ui::GridView& gridView, int index) override;
  void deletePictureAtIndex(int index);
  void showAddPictureSheet();
  // The camera's photo (no wider than 640, also saved to the album) or
  // what the album picker chose, up to the room left.
  void takePhoto();
  void pickFromAlbum();
  // Appends a picture while there is room.
  void addPicture(const std::shared_ptr<ui::Image>& image);

  // ---- The photo browser's data source ----
  int numberOfPhotosInPhotoBrowser() const { return static_cast<int>(images.size()); }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(int index) const;
  std::shared_ptr<ui::Image> performImageForIndex(int index) const { return pictureAt(index); }
  // No frame to fly back to, no action sheet, unless the screen offers them.
  virtual ui::Rect goalFrameForIndex(int index);
  virtual std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser();
  virtual void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex,
                                              const std::shared_ptr<ui::Image>& image,
                                              std::function<void(const std::optional<base::Error>&)> completion);
  std::shared_ptr<KRVTPhotoBrowser> photoBrowser() const { return browser_.lock(); }

 protected:
  std::shared_ptr<ui::Image> pictureAt(int index) const;
  // The grid item's frame in the screen's view, where the browser flies back
  // to (20 points lower before system 7); empty beyond the items.
  ui::Rect gridItemFrameInView(int index);
  // The browser's delete: the picture shown leaves the grid and the browser.
  void deleteShownPicture(KRVTPhotoBrowser& browser);

 private:
  std::string gridCellIdentifier_;
  int maxPictures_;
  std::shared_ptr<KRVTPhotoBrowserDataSource> browserSource_;
  std::weak_ptr<KRVTPhotoBrowser> browser_;
};

}  // namespace parlix
