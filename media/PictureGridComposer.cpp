/*
 * Keeps a composer screen's pictures in one vector and serves the grid, the pickers and the photo
 * browser from it. Tapping a picture opens the browser, tapping the item just after the last one
 * opens the add sheet, and both pickers end in addPicture. A change goes to the vector first, then
 * to the screen's layoutSubviews, then to the grid. The screen must have created the grid view
 * before setUpPictureGrid runs.
 */
#include "media/PictureGridComposer.h"

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Common/KRCameraPicture.h"
#include "Utils/Common/KRUIUtils.h"
#include "media/KRPhotoPickers.h"
#include "media/KRVTPhotoBrowser.h"
#include "media/VTPhoto.h"
#include "platform/base/Error.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace picture_grid_composer {

// The photo browser's questions, to the composer held weakly.
class BrowserSource : public KRVTPhotoBrowserWeakSource<PictureGridComposer> {
 public:
  using KRVTPhotoBrowserWeakSource::KRVTPhotoBrowserWeakSource;
  bool showTitleNavgitionBar() override { return true; }
};

}  // namespace picture_grid_composer

// A maximum of zero or less becomes 1, so an empty composer still has room for its add cell.
PictureGridComposer::PictureGridComposer(std::string_view gridCellIdentifier, int maxPictures)
    : gridCellIdentifier_(gridCellIdentifier), maxPictures_(std::clamp(maxPictures, 1, kMaxPictures)) {}

PictureGridComposer::~PictureGridComposer() = default;

void PictureGridComposer::setUpPictureGrid() {
  auto self = sharedAs<PictureGridComposer>();
  imagesGridView->setBackgroundColor(ui::Color::clear());
  imagesGridView->setItemSize({kItemSize, kItemSize});
  imagesGridView->setItemSpacing(kItemSpacing);
  imagesGridView->setRowSpacing(kItemSpacing);
  imagesGridView->setItemInsets({2, 10, 0, 0});
  imagesGridView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  imagesGridView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  imagesGridView->setShowsVerticalScrollIndicator(false);
  imagesGridView->setShowsHorizontalScrollIndicator(false);
  // fitPictureGrid makes the grid as high as all its rows, so nothing is left to scroll to.
  imagesGridView->setScrollEnabled(false);
}

double PictureGridComposer::fitPictureGrid() {
  // Only the height is computed here; position and width stay as the screen set them, and the
  // background takes over the same rectangle.
  ui::Rect grid = imagesGridView->frame();
  grid.size.height = gridHeight();
  imagesGridView->setFrame(grid);
  imagesBgImageView->setFrame(grid);
  return grid.maxY();
}

// With a maximum of 9, 8 pictures give 9 items and 9 pictures also give 9: the last picture takes
// the add cell's place.
int PictureGridComposer::gridItemCount() const {
  const int n = static_cast<int>(images.size());
  return n < maxPictures_ ? n + 1 : n;
}

double PictureGridComposer::gridHeight() const {
  // Adding kItemsPerRow - 1 rounds the division up: 5 items give (5 + 3) / 4 = 2 rows, and a
  // height of 2 * 77 + 7 = 161.
  const int rows = (gridItemCount() + kItemsPerRow - 1) / kItemsPerRow;
  return rows * (kItemSize + kItemSpacing) + kItemSpacing;
}

// Null for an index without a picture, which is how the other methods tell the add cell from a
// picture.
std::shared_ptr<ui::Image> PictureGridComposer::pictureAt(int index) const {
  return index >= 0 && index < static_cast<int>(images.size()) ? images[size_t(index)] : nullptr;
}

int PictureGridComposer::numberOfItemsInGridView(ui::GridView&) { return gridItemCount(); }

ui::GridViewCellPtr PictureGridComposer::gridViewCellForItemAtIndex(ui::GridView& gridView, int index) {
  return FeedComposerSupport::pictureCell(gridView, gridCellIdentifier_, kItemSize, pictureAt(index));
}

bool PictureGridComposer::gridViewCanDeleteItemAtIndex(ui::GridView&, int index) {
  return pictureAt(index) != nullptr;
}

void PictureGridComposer::gridViewDidTapItemAtIndex(ui::GridView&, int index) {
  if (!pictureAt(index)) {
    // An index further out than the add cell matches neither case and is ignored.
    if (index == static_cast<int>(images.size())) showAddPictureSheet();
    return;
  }
  // Made on the first tap and reused afterwards. The composer owns the source while the source
  // holds the composer weakly, so the two do not keep each other alive.
  if (!browserSource_)
    browserSource_ = std::make_shared<picture_grid_composer::BrowserSource>(sharedAs<PictureGridComposer>());
  auto browser = KRVTPhotoBrowser::initWithDelegate(browserSource_);
  browser->setDisplayActionButton(false);
  browser->setInitialPageIndex(index);
  // Kept weakly, so photoBrowser() returns null once the browser is gone.
  browser_ = browser;
  if (auto nav = navigationController()) nav->pushViewController(browser, false);
}

void PictureGridComposer::gridViewProcessDeleteActionForItemAtIndex(ui::GridView&, int index) {
  deletePictureAtIndex(index);
}

void PictureGridComposer::deletePictureAtIndex(int index) {
  if (!pictureAt(index)) return;
  images.erase(images.begin() + index);
  layoutSubviews();
  // The size passed is the count after the removal. Going from 9 pictures to 8 with a maximum of 9
  // keeps 9 items, since the add cell returns, so the maximum is passed along too.
  FeedComposerSupport::pictureRemoved(*imagesGridView, index, images.size(), maxPictures_);
}

void PictureGridComposer::showAddPictureSheet() {
  std::weak_ptr<PictureGridComposer> weak = sharedAs<PictureGridComposer>();
  FeedComposerSupport::showAddPictureSheet(
      view(),
      [weak] {
        if (auto s = weak.lock()) s->takePhoto();
      },
      [weak] {
        if (auto s = weak.lock()) s->pickFromAlbum();
      });
}

void PictureGridComposer::takePhoto() {
  // The picker may answer after the screen has gone; with a weak pointer it does not keep the
  // screen alive, and a late photo is dropped.
  std::weak_ptr<PictureGridComposer> weak = sharedAs<PictureGridComposer>();
  presentCameraPicker(self(), [weak](const ui::ImagePtr& photo) {
    auto s = weak.lock();
    auto image = KRCameraPicture::noWiderThan(photo);
    if (!s || !image) return;
    // The album receives the narrowed image rather than the camera's own, and receives it before
    // addPicture checks for room.
    KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera, image->jpegData(1.0));
    s->addPicture(image);
  });
}

void PictureGridComposer::pickFromAlbum() {
  std::weak_ptr<PictureGridComposer> weak = sharedAs<PictureGridComposer>();
  // The picker is given the room left: with 6 of 9 pictures present it may return 3.
  presentLibraryPicker(self(), maxPictures_ - static_cast<int>(images.size()),
                       [weak](const std::vector<ui::ImagePtr>& pictures) {
                         auto s = weak.lock();
                         if (!s) return;
                         for (const auto& picture : pictures)
                           if (picture && picture->hasPixels()) s->addPicture(picture);
                       });
}

void PictureGridComposer::addPicture(const std::shared_ptr<ui::Image>& image) {
  // Room is checked again for each picture, whatever limit the picker was given, so the list
  // cannot grow past the maximum here.
  if (!image || images.size() >= size_t(maxPictures_)) return;
  images.push_back(image);
  layoutSubviews();
  imagesGridView->reloadData();
}

std::shared_ptr<VTPhoto> PictureGridComposer::photoBrowserPhotoAtIndex(int index) const {
  auto picture = pictureAt(index);
  return picture ? VTPhoto::initWithImage(picture) : nullptr;
}

ui::Rect PictureGridComposer::goalFrameForIndex(int) { return {}; }

ui::Rect PictureGridComposer::gridItemFrameInView(int index) {
  // The bound is the item count, not the picture count, so the add cell has a frame as well.
  if (index < 0 || index >= gridItemCount() || !imagesGridView) return {};
  ui::Rect frame = imagesGridView->convertRect(imagesGridView->rectForItemAtIndex(index), view().get());
  if (!KRCommonUtils::isUpperSDK()) frame = frame.offsetBy(0, utils::KRUIUtils::getStatusBarHeight());
  return frame;
}

void PictureGridComposer::deleteShownPicture(KRVTPhotoBrowser& browser) {
  // The picture goes first, so that the browser's reload already finds the shortened list.
  deletePictureAtIndex(browser.currentPageIndex());
  browser.reloadData();
}

std::optional<std::vector<std::string>> PictureGridComposer::actionSheetTitlesInPhotoBrowser() { return std::nullopt; }

void PictureGridComposer::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser&, int, const std::shared_ptr<ui::Image>&,
    std::function<void(const std::optional<base::Error>&)> completion) {
  // Nothing is offered: the browser shows no action button.
  if (completion) completion(std::nullopt);
}

}  // namespace parlix
