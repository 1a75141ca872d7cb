// The invitation's pictures on the detail: the grid everyone sees, the
// host's grid with the add tile and delete badges, the photo browser's data,
// and adding and removing pictures on the service.
//
// A change of the pictures is one batch of uploads sent at once and then one
// update of the whole list. A picture whose upload fails (after one more
// try) is left out; with nothing uploaded no update is sent. A refused update
// puts back the list the invitation had.

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/PictureGridCell.h"
#include "Utils/Views/KRActionSheet.h"
#include "media/KRPhotoPickers.h"
#include "media/KRVTPhotoBrowser.h"
#include "media/VTPhoto.h"
#include "meals/FeedImageOverlayView.h"
#include "meals/RubMealDetailViewController.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {
namespace rub_meal_detail_pictures {

using Detail = RubMealDetailViewController;

// The two identifiers must differ: they keep the plain cells and the host's cells apart when a
// grid reuses them, and the data source casts what it gets back to the matching type.
constexpr const char* kPictureItem = "picture";
constexpr const char* kEditItem = "editPicture";
constexpr double kGridTopGap = 14;
constexpr double kRowGap = 8;  // what the header leaves below each element
constexpr double kEditSpacing = 8;
// Room around the host's grid for the badges that sit over the corners.
constexpr double kBadgeLeft = 15;
// The badge starts 15 left of and 12 above the item's corner. The same two values are the host
// grid's insets, so the badge of the first item still falls inside the grid.
constexpr double kBadgeTop = 12;
constexpr double kBadgeSide = 30;
constexpr double kHudHideDelay = 1.5;

// An item of the host's grid: a picture or the add tile. Its delete badge
// is the bundle's picture over the item's corner, and takes touches there.
class EditPictureCell : public ui::GridViewCell {
 public:
  explicit EditPictureCell(std::string identifier) : ui::GridViewCell(std::move(identifier)) {}
  // Cells must be made here, because the constructor alone leaves picture null. Clipping is set on
  // the picture and not on the cell, since a clipping cell would cut off the badge that sticks out
  // over its corner.
  static std::shared_ptr<EditPictureCell> make() {
    auto cell = std::make_shared<EditPictureCell>(kEditItem);
    cell->setFrame(ui::Rect(0, 0, Detail::kEditPictureSide, Detail::kEditPictureSide));
    cell->picture = std::make_shared<ui::ImageView>(cell->bounds());
    cell->picture->setContentMode(ui::ContentMode::ScaleAspectFill);
    cell->picture->setClipsToBounds(true);
    cell->picture->layer().cornerRadius = 3;
    cell->addSubview(cell->picture);
    return cell;
  }
  std::string className() const override { return "EditPictureCell"; }
  // Runs for every subview the cell gets, its own picture included, and acts on the delete button
  // alone. Styling it at this moment replaces the look it came with.
  void didAddSubview(ui::View* subview) override {
    auto badge = deleteButton();
    if (!badge || subview != badge.get()) return;
    badge->setTitle("");
    badge->setBackgroundColor(ui::Color::clear());
    badge->layer().cornerRadius = 0;
    badge->setImage(ui::Image::named(Detail::kDeletePictureBadge));
    badge->setFrame(ui::Rect(-kBadgeLeft, -kBadgeTop, kBadgeSide, kBadgeSide));
  }
  // The badge lies partly outside the cell's bounds, and touches on that part would miss the cell
  // without this test. Half of its 30 point width is left of the item's edge.
  bool pointInside(ui::Point point, const ui::Event* event) const override {
    if (auto badge = deleteButton(); badge && badge->frame().contains(point)) return true;
    return ui::GridViewCell::pointInside(point, event);
  }
  std::shared_ptr<ui::ImageView> picture;
  // Written on each filling of the cell, because a reused cell may have held a picture before.
  bool addTile = false;
};

// Scrolling is off because layoutPictureGrids gives the grid its full size, and the table around
// it does the scrolling. Scrolls-to-top is off too, so the grid doesn't compete with the table for
// that gesture.
std::shared_ptr<ui::GridView> makeGrid() {
  auto grid = std::make_shared<ui::GridView>(ui::Rect(10, 0, Detail::kPictureGridWidth, Detail::kPictureSide));
  grid->setBackgroundColor(ui::Color::clear());
  grid->setItemInsets({});
  grid->setLayout(ui::GridViewLayout::Vertical);
  grid->setShowsVerticalScrollIndicator(false);
  grid->setShowsHorizontalScrollIndicator(false);
  grid->setScrollsToTop(false);
  grid->setScrollEnabled(false);
  return grid;
}

// Prefers the navigation controller's view, so that the indicator covers the bar as well; a screen
// shown without one uses its own view.
std::shared_ptr<ui::View> hudView(Detail& screen) {
  auto nav = screen.navigationController();
  return nav ? nav->view() : screen.view();
}

}  // namespace rub_meal_detail_pictures

namespace rmdp = rub_meal_detail_pictures;
using Detail = RubMealDetailViewController;

// Both grids ask and tell here; the screen is held weakly.
class RubMealDetailViewController::PictureGrids : public ui::GridViewDataSource, public ui::GridViewDelegate {
 public:
  explicit PictureGrids(std::weak_ptr<Detail> screen) : screen_(std::move(screen)) {}

  // One extra item is the add tile, offered while a place is free. With one picture short of
  // kMaxPictures the host's grid is full, tile included; at kMaxPictures the tile is gone. The
  // outer minimum also caps a list that is already longer. The guests' grid has no tile.
  int numberOfItemsInGridView(ui::GridView& grid) override {
    auto s = screen_.lock();
    if (!s) return 0;
    const int pictures = int(s->detailPictureIds().size());
    if (&grid == s->rubMealGridView.get()) return std::min(pictures + (pictures < kMaxPictures ? 1 : 0), kMaxPictures);
    return pictures;
  }

  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override {
    auto s = screen_.lock();
    auto& loader = KRImageLoader::shared();
    const auto ids = s ? s->detailPictureIds() : std::vector<std::string>();
    if (s && &grid == s->rubMealGridView.get()) {
      auto cell = std::dynamic_pointer_cast<rmdp::EditPictureCell>(grid.dequeueReusableCell(rmdp::kEditItem));
      if (!cell) cell = rmdp::EditPictureCell::make();
      // The add tile follows the pictures, so an index at or past the end of the list means the
      // tile. The tap handler uses the same rule, and the two must stay in step.
      cell->addTile = index >= int(ids.size());
      if (cell->addTile) {
        loader.setImage(cell->picture, "", ui::Image::named(kAddPictureTile));
        cell->picture->setHighlightedImage(ui::Image::named(kAddPictureTilePressed));
        cell->setAccessibilityLabel("addPicture");
      } else {
        // feedInfo can be used unchecked here, since a picture index within ids means
        // detailPictureIds found a feed. The address list is checked on its own because it may be
        // shorter than the ids; the placeholder is given in either case.
        const auto urls = s->feedInfo->detailPicURLs();
        loader.setImage(cell->picture, size_t(index) < urls.size() ? urls[size_t(index)] : std::string(),
                        ui::Image::named(kPictureSmallPlaceholder));
        // A reused cell may still carry the add tile's pressed picture, which would flash over
        // this one on a touch.
        cell->picture->setHighlightedImage(nullptr);
        cell->setAccessibilityLabel("picture" + std::to_string(index));
      }
      return cell;
    }
    auto item = std::dynamic_pointer_cast<PictureGridCell>(grid.dequeueReusableCell(rmdp::kPictureItem));
    if (!item) item = PictureGridCell::make(rmdp::kPictureItem, grid.itemSize());
    item->setAccessibilityLabel("picture" + std::to_string(index));
    if (!s || index < 0 || size_t(index) >= ids.size()) return item;
    // A lone picture is shown in its own proportions, so it is loaded from an address made for
    // that size and with the larger placeholder.
    if (ids.size() == 1) {
      loader.setImage(item->picture, s->Url4ShowOneImage(), ui::Image::named(kPictureLargePlaceholder));
    } else {
      const auto urls = s->feedInfo->detailPicURLs();
      loader.setImage(item->picture, size_t(index) < urls.size() ? urls[size_t(index)] : std::string(),
                      ui::Image::named(kPictureSmallPlaceholder));
    }
    return item;
  }

  bool gridViewCanDeleteItemAtIndex(ui::GridView& grid, int index) override {
    auto s = screen_.lock();
    if (!s || &grid != s->rubMealGridView.get() || !s->isFeedOwner()) return false;
    // The add tile sits at the end of the list and so can't be deleted.
    return index < int(s->detailPictureIds().size());
  }

  void gridViewDidTapItemAtIndex(ui::GridView& grid, int index) override {
    auto s = screen_.lock();
    if (!s) return;
    if (&grid == s->rubMealGridView.get()) {
      // While the badges are out, a tap on an item ends editing and does nothing else, so the host
      // doesn't open a picture or the sheet by mistake. This has to come before the test for the
      // add tile.
      if (grid.isEditing()) {
        s->gridViewCancelEditAction();
        return;
      }
      if (index >= int(s->detailPictureIds().size())) {
        s->rubMealCoverAction();
        return;
      }
    }
    s->openPhotoBrowser(index);
  }

  void gridViewDidTapOnEmptySpace(ui::GridView& grid) override {
    if (auto s = screen_.lock(); s && &grid == s->rubMealGridView.get()) s->gridViewCancelEditAction();
  }

  void gridViewProcessDeleteActionForItemAtIndex(ui::GridView& grid, int index) override {
    if (auto s = screen_.lock(); s && &grid == s->rubMealGridView.get()) s->deleteRubMealPic(index);
  }

 private:
  std::weak_ptr<Detail> screen_;
};

// ---- Sizes and addresses --------------------------------------------------------------------------

ui::Size Detail::pictureGridSize(int count, ui::Size single) {
  // Three pictures go in a row. For 4 pictures rows is (4 + 2) / 3 = 2, and the height is two rows
  // with one gap: the last row's spacing is taken off again. A lone picture keeps the size it was
  // given.
  if (count <= 0) return {0, 0};
  if (count == 1) return single;
  const int rows = (count + 2) / 3;
  return {kPictureGridWidth, rows * (kPictureSide + kPictureSpacing) - kPictureSpacing};
}

// The one place that turns the stored JSON into ids; the grids, the limits and the browser count
// from it. Ids may be strings or whole numbers, and other values are passed over. A list that
// starts with kNoPictures stands for no pictures at all, so callers never meet that marker as an
// id.
std::vector<std::string> Detail::detailPictureIds() const {
  if (!feedInfo || !feedInfo->detailPicIds.is_array()) return {};
  std::vector<std::string> ids;
  for (const auto& id : feedInfo->detailPicIds) {
    if (id.is_string()) ids.push_back(id.get<std::string>());
    else if (id.is_number_integer()) ids.push_back(std::to_string(id.get<int64_t>()));
  }
  if (!ids.empty() && ids.front() == kNoPictures) return {};
  return ids;
}

std::string Detail::Url4ShowOneImage() const {
  const auto ids = detailPictureIds();
  const auto raw = feedInfo ? feedInfo->rubMealPicSize() : KRFeedInfo::Size{};
  return FeedTimelineCell2::singlePicUrl(ids.empty() ? std::string() : ids.front(), {raw.width, raw.height});
}

// ---- Layout ------------------------------------------------------------------------------------------

// Everyone sees the picture grid; the host sees his grid with the add tile
// and the delete badges in its place, so he can change the pictures here.
double Detail::layoutPictureGrids(double y) {
  // Takes the y where the next element would start and returns the y after the grid it shows, or
  // the same y when it shows none. The header relies on this to end its content in the right
  // place.
  if (!rubMealContentView || !feedInfo) return y;
  auto self = sharedAs<Detail>();
  if (!pictureGrids) pictureGrids = std::make_shared<PictureGrids>(self);
  auto wire = [&](std::shared_ptr<ui::GridView>& grid) {
    // Grids are made on the first pass and kept, as this runs on every refresh; without the return
    // each refresh would add another grid to the content view.
    if (grid) return;
    grid = rmdp::makeGrid();
    grid->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(pictureGrids));
    grid->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(pictureGrids));
    rubMealContentView->addSubview(grid);
  };
  wire(imageGridView);
  wire(rubMealGridView);

  const auto ids = detailPictureIds();
  const int n = int(ids.size());
  // The caller's y already has the 8 point row gap in it, so that is swapped for the 14 points
  // wanted above pictures. After an element ending at 200, y is 208 and the grid starts at 214.
  const double top = y - rmdp::kRowGap + rmdp::kGridTopGap;
  const bool host = isFeedOwner();

  // At most one of the two grids is visible: guests get this one if there are pictures, and the
  // host gets his own even without any, because it holds the add tile.
  imageGridView->setHidden(host || n == 0);
  if (!host && n > 0) {
    const auto raw = feedInfo->rubMealPicSize();
    const ui::Size single = FeedTimelineCell2::disposePicSize({raw.width, raw.height});
    // Item size and grid size must agree. For one picture both are the picture's own size and the
    // spacing is 0; otherwise the items are squares laid out to match pictureGridSize.
    imageGridView->setItemSize(n == 1 ? single : ui::Size{kPictureSide, kPictureSide});
    imageGridView->setItemSpacing(n == 1 ? 0 : kPictureSpacing);
    imageGridView->setRowSpacing(n == 1 ? 0 : kPictureSpacing);
    const ui::Size size = pictureGridSize(n, single);
    imageGridView->setFrame(ui::Rect(10, top, size.width, size.height));
    imageGridView->reloadData();
    y = imageGridView->frame().maxY() + rmdp::kRowGap;
  }

  rubMealGridView->setHidden(!host);
  if (host) {
    rubMealGridView->setItemSize({kEditPictureSide, kEditPictureSide});
    rubMealGridView->setItemSpacing(rmdp::kEditSpacing);
    // The top inset cancels the 12 points by which the frame below is raised, so the pictures
    // themselves start exactly at top. On the left the frame's 5 and the inset's 15 put the first
    // picture at 20.
    rubMealGridView->setItemInsets({rmdp::kBadgeTop, rmdp::kBadgeLeft, 0, 0});
    // Room for the full number of pictures in a single row, whatever the present count is, so
    // adding or removing one doesn't change the grid's frame.
    const double width = rmdp::kBadgeLeft + kMaxPictures * kEditPictureSide + (kMaxPictures - 1) * rmdp::kEditSpacing;
    // The badges over the items' corners stay inside the grid and the screen.
    rubMealGridView->setFrame(ui::Rect(5, top - rmdp::kBadgeTop, width, rmdp::kBadgeTop + kEditPictureSide));
    rubMealGridView->reloadData();
    y = rubMealGridView->frame().maxY() + rmdp::kRowGap;
  }
  return y;
}

// ---- Adding ------------------------------------------------------------------------------------------

void Detail::rubMealCoverAction() {
  if (!isFeedOwner() || pictureChangeRunning || int(detailPictureIds().size()) >= kMaxPictures) return;
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  // The album offers every free place at once, not one picture.
  auto sheet = KRActionSheet::make(std::string(kPictureSheetTitle), [weak](int index) {
    auto s = weak.lock();
    if (!s) return;
    // The indexes follow the order in which the buttons are added below: 0 is the camera, 1 the
    // album. The cancel button comes third and falls through without action.
    if (index == 0) s->addCoverFromCameraAction();
    else if (index == 1) s->addCoverFromLibraryAction();
  });
  sheet->addButtonWithTitle(std::string(kTakePhotoTitle));
  sheet->addButtonWithTitle(std::string(kFromAlbumTitle));
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancelTitle)));
  sheet->showInWindow();
}

void Detail::addCoverFromCameraAction() {
  // Checked again although the sheet was opened under the same conditions, because the list or a
  // running change may be different by the time a button is tapped.
  if (!isFeedOwner() || pictureChangeRunning || int(detailPictureIds().size()) >= kMaxPictures) return;
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  auto nav = navigationController();
  presentCameraPicker(nav ? std::static_pointer_cast<ui::ViewController>(nav) : sharedAs<ui::ViewController>(),
                      [weak](const ui::ImagePtr& picture) {
                        auto s = weak.lock();
                        if (!s || !picture) return;
                        // Kept in the album too when the user's setting asks for it.
                        KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera,
                                                        picture->jpegData(kPictureJpegQuality));
                        s->invokeUpDateQueue({picture});
                      });
}

void Detail::addCoverFromLibraryAction() {
  if (!isFeedOwner() || pictureChangeRunning) return;
  // The number of free places is handed to the picker as its limit, and invokeUpDateQueue counts
  // them again when the pictures come back.
  const int free = kMaxPictures - int(detailPictureIds().size());
  if (free <= 0) return;
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  auto nav = navigationController();
  presentLibraryPicker(nav ? std::static_pointer_cast<ui::ViewController>(nav) : sharedAs<ui::ViewController>(), free,
                       [weak](const std::vector<ui::ImagePtr>& pictures) {
                         if (auto s = weak.lock()) s->invokeUpDateQueue(pictures);
                       });
}

namespace rub_meal_detail_pictures {

// One batch: a slot per picture, filled once by its upload's answer.
struct UploadBatch {
  std::vector<base::Data> jpegs;
  std::vector<std::optional<std::string>> ids;  // "" for a picture left out
  std::vector<int> attempts;
  // Counts filled slots, failed ones included. The batch ends when this equals the number of ids.
  size_t settled = 0;
  KREngineReply failure;  // the last refusal, shown when a picture is left out
  bool anyFailed = false;
};

// The service gets the list as one text, such as "12,15". An empty list is sent as the kNoPictures
// marker, the same one detailPictureIds reads as no pictures.
std::string joined(const std::vector<std::string>& ids) {
  if (ids.empty()) return std::string(Detail::kNoPictures);
  std::string text;
  for (const auto& id : ids) text += (text.empty() ? "" : ",") + id;
  return text;
}

}  // namespace rub_meal_detail_pictures

void Detail::invokeUpDateQueue(const std::vector<ui::ImagePtr>& images) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo || pictureChangeRunning) return;
  // Never more than the free places, whatever the picker handed over.
  const size_t free = size_t(std::max(0, kMaxPictures - int(detailPictureIds().size())));
  auto batch = std::make_shared<rmdp::UploadBatch>();
  for (const auto& image : images)
    if (image && batch->jpegs.size() < free) batch->jpegs.push_back(image->jpegData(kPictureJpegQuality));
  // Leaves before the running flag and the indicator are set, so an empty choice can't block later
  // changes.
  if (batch->jpegs.empty()) return;
  // All slots exist before the first upload is sent, so an early answer is compared with the whole
  // batch and can't end it too soon.
  batch->ids.resize(batch->jpegs.size());
  batch->attempts.assign(batch->jpegs.size(), 0);
  // Stays set through the uploads and the list update that follows, and shuts out any other adding
  // or removing meanwhile. It is cleared where the batch ends with nothing uploaded, and otherwise
  // in sendPictureList.
  pictureChangeRunning = true;
  pictureHud = utils::KRUIUtils::showProcessHud(kUploadingText, rmdp::hudView(*this));

  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  auto finish = [weak, batch] {
    auto s = weak.lock();
    if (!s) return;
    std::vector<std::string> uploaded;
    // Goes through the slots in the order the pictures were picked, so the order in which the
    // answers came in has no effect on the list.
    for (const auto& id : batch->ids)
      if (id && !id->empty()) uploaded.push_back(*id);
    if (batch->anyFailed) {
      // Said now; the pictures that came up are still attached.
      if (s->pictureHud) s->pictureHud->hide(true);
      utils::KRUIUtils::showErrorMsgWithJsonRet(batch->failure, rmdp::hudView(*s), nullptr);
    }
    // Nothing uploaded means that every slot failed, so the indicator was hidden and the error
    // shown just above. Only the flag and the sender are left to clear.
    if (uploaded.empty()) {
      s->pictureChangeRunning = false;
      s->pictureUploadSender.reset();
      return;
    }
    std::vector<std::string> list = s->detailPictureIds();
    list.insert(list.end(), uploaded.begin(), uploaded.end());
    // After a partial failure the closing word is suppressed, since the user has just been told of
    // the error.
    s->sendPictureList(list, kUploadedText, !batch->anyFailed);
  };
  // One upload; a refusal is tried once more, then the picture is left out.
  auto send = std::make_shared<std::function<void(size_t)>>();
  *send = [weak, batch, finish, weakSend = std::weak_ptr<std::function<void(size_t)>>(send)](size_t i) {
    auto engine = KorvaleEngine::shareInstancePtr();
    auto s = weak.lock();
    if (!engine || !s) return;
    // Counted before the request goes out, so the answer below sees how many tries this picture
    // has had, the present one included.
    ++batch->attempts[i];
    const base::Data jpeg = batch->jpegs[i];
    // The function reaches itself through a weak pointer, because a strong one would make it own
    // itself and never be freed. Each pending answer takes a strong one, so a second try still
    // works if the member is let go.
    auto again = weakSend.lock();
    sendEngineRequest(
        *engine,
        [batch, finish, i, again](const KREngineReply& reply) {
          if (batch->ids[i]) return;  // settled already: never a second id for one picture
          std::string id;
          // A good reply without a text pic_id leaves id empty and is treated like a refusal,
          // including the second try.
          if (isGoodReply(reply)) {
            const auto& result = base::json::dictForKey(*reply, "result");
            if (auto it = result.find("pic_id"); it != result.end() && it->is_string()) id = it->get<std::string>();
          }
          if (id.empty() && batch->attempts[i] < kPictureUploadAttempts && again) {
            (*again)(i);
            return;
          }
          if (id.empty()) {
            batch->anyFailed = true;
            batch->failure = reply;
          }
          // The slot is filled before it is counted, because finish reads the slots as soon as the
          // last one settles. As a filled slot returns early above, finish can run once per batch.
          batch->ids[i] = id;
          if (++batch->settled == batch->ids.size()) finish();
        },
        [&](int32_t tag, base::Error* error) {
          // The lambda holds the local jpeg and engine by reference, so it has to be called before
          // this send returns.
          return engine->updateFeedPicWithGroupId(std::nullopt, jpeg, tag, error);
        },
        "meal picture");
  };
  pictureUploadSender = send;  // kept while the batch runs
  for (size_t i = 0; i < batch->jpegs.size(); ++i) (*send)(i);
}

// ---- Removing ------------------------------------------------------------------------------------------

void Detail::deleteRubMealPic(int index) {
  if (!isFeedOwner() || pictureChangeRunning) return;
  auto ids = detailPictureIds();
  if (index < 0 || size_t(index) >= ids.size()) return;
  // Works on a copy: the shown list stays as it is until sendPictureList replaces it.
  ids.erase(ids.begin() + index);
  pictureDeletion = ids;
  resetRubMealPics();
}

void Detail::resetRubMealPics() {
  if (!pictureDeletion) return;
  const auto rest = *pictureDeletion;
  // The pending list is taken out before sending, so a second call finds nothing and doesn't send
  // the same removal again.
  pictureDeletion.reset();
  pictureChangeRunning = true;
  pictureHud = utils::KRUIUtils::showProcessHud(kDeletingText, rmdp::hudView(*this));
  sendPictureList(rest, kDeletedText, true);
}

void Detail::gridViewCancelEditAction() {
  if (rubMealGridView && rubMealGridView->isEditing()) rubMealGridView->setEditing(false);
}

// Shows `list` at once and sends it; a refusal puts back what was shown before.
void Detail::sendPictureList(const std::vector<std::string>& list, std::string_view doneText, bool sayDone) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo || !feedInfo->feedId) {
    // The callers have already set the flag and shown the indicator, so leaving without a request
    // must undo both or no picture could be changed again.
    pictureChangeRunning = false;
    if (pictureHud) pictureHud->hide(true);
    return;
  }
  // Keeps the stored JSON and not the parsed ids, so a refusal restores it exactly, with numeric
  // ids or the marker as they were.
  const nlohmann::json before = feedInfo->detailPicIds;
  // An emptied list is stored as an array holding the marker, the form detailPictureIds reads as
  // no pictures.
  feedInfo->detailPicIds = list.empty() ? nlohmann::json::array({std::string(kNoPictures)}) : nlohmann::json(list);
  // Editing ends before the redraw, so the reloaded grid comes up without badges over items that
  // have moved.
  gridViewCancelEditAction();
  refeshHeaderView();
  const std::string feedId = *feedInfo->feedId;
  const std::string picIds = rmdp::joined(list);
  std::weak_ptr<Detail> weak = sharedAs<Detail>();
  sendEngineRequest(
      *engine,
      [weak, before, done = std::string(doneText), sayDone](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s) return;
        // Cleared for both outcomes before anything is shown, so the host can change the pictures
        // again whether or not the service agreed.
        s->pictureChangeRunning = false;
        s->pictureUploadSender.reset();
        if (isGoodReply(reply)) {
          if (s->pictureHud && sayDone) {
            // On success the same indicator turns into a short text and hides itself after 1.5
            // seconds, instead of a second one being shown.
            s->pictureHud->setMode(ui::ProgressHUDMode::Text);
            s->pictureHud->setLabelText(done);
            s->pictureHud->hide(true, rmdp::kHudHideDelay);
          } else if (s->pictureHud) {
            s->pictureHud->hide(true);
          }
        } else {
          if (s->pictureHud) s->pictureHud->hide(true);
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, rmdp::hudView(*s), nullptr);
          s->feedInfo->detailPicIds = before;
        }
        s->refeshHeaderView();
      },
      [&](int32_t tag, base::Error* error) {
        // The feed id and the joined list are locals held by reference, so this too must run
        // before sendPictureList returns.
        return engine->addPhotoForRubMealWithfeedId(feedId, picIds, tag, error);
      },
      "meal pictures");
}

// ---- Photo browser ---------------------------------------------------------------------------------

void Detail::openPhotoBrowser(int index) {
  auto nav = navigationController();
  if (!nav) {
    dismissViewController(true);
    return;
  }
  const auto stack = nav->viewControllers();
  auto me = std::find(stack.begin(), stack.end(), sharedAs<Detail>());
  // When this screen was opened from a photo browser, that browser lies directly below it, and
  // going back to it avoids a growing pile of browsers and details. The test against begin guards
  // the step to me - 1.
  if (me != stack.end() && me != stack.begin() && std::dynamic_pointer_cast<KRVTPhotoBrowser>(*(me - 1))) {
    nav->popViewController(true);
    return;
  }
  auto browser = KRVTPhotoBrowser::initWithDelegate(
      std::make_shared<KRVTPhotoBrowserWeakSource<Detail>>(std::weak_ptr<Detail>(sharedAs<Detail>())));
  browser->setDisplayActionButton(false);
  browser->setInitialPageIndex(index);
  nav->pushViewController(browser, false);
}

int Detail::numberOfPhotosInPhotoBrowser() { return int(detailPictureIds().size()); }

std::shared_ptr<VTPhoto> Detail::photoBrowserPhotoAtIndex(int index) {
  if (!feedInfo || index < 0) return nullptr;
  const auto urls = feedInfo->detailLargePicURLs();
  // Both lists are checked: the large addresses may be fewer than the ids, and with the
  // no-pictures marker there are no ids whatever the addresses say.
  if (size_t(index) >= urls.size() || size_t(index) >= detailPictureIds().size()) return nullptr;
  return VTPhoto::initWithURL(urls[size_t(index)]);
}

ui::Rect Detail::goalFrameForIndex(int index) {
  // Has to pick the same grid that layoutPictureGrids shows, as the frame is taken from that
  // grid's cell. An index without a cell gives an empty rectangle.
  auto grid = isFeedOwner() ? rubMealGridView : imageGridView;
  if (!grid || index < 0 || index >= int(detailPictureIds().size())) return {};
  auto item = grid->cellForItemAtIndex(index);
  if (!item) return {};
  // The cell's bounds are converted into this screen's view; when isUpperSDK is false the status
  // bar's height is added on top.
  ui::Rect frame = item->convertRect(item->bounds(), view().get());
  if (!KRCommonUtils::isUpperSDK()) frame = frame.offsetBy(0, utils::KRUIUtils::getStatusBarHeight());
  return frame;
}

ui::ImagePtr Detail::performImageForIndex(int index) {
  const auto ids = detailPictureIds();
  if (!feedInfo || index < 0 || size_t(index) >= ids.size()) return nullptr;
  std::string url;
  // Chooses the address by the same rule as the guests' grid cells, so the cache is asked for the
  // picture that grid loaded. Nothing is downloaded here.
  if (ids.size() == 1) {
    url = Url4ShowOneImage();
  } else {
    const auto urls = feedInfo->detailPicURLs();
    if (size_t(index) < urls.size()) url = urls[size_t(index)];
  }
  return KRCommonUtils::getImageFromSDImageCache(url);
}

std::optional<std::vector<std::string>> Detail::actionSheetTitlesInPhotoBrowser() {
  return std::vector<std::string>{std::string(kForwardTitle)};
}

void Detail::photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr&,
                                            std::function<void(const std::optional<base::Error>&)> completion) {
  browser.answerForwardSheet(buttonIndex, completion);
}

std::shared_ptr<ui::View> Detail::photoBrowserOverlayViewForIndex(int) {
  // One overlay is made on first use and shared by all pages. Its words belong to the invitation
  // and not to a picture, so the index is ignored, and the texts are set again on each call to
  // follow the counts.
  if (!imageOverlayView) imageOverlayView = FeedImageOverlayView::make();
  // The invitation's words are its topic; its text is the invitation's record.
  imageOverlayView->textLabel->setText(meal_ ? meal_->topic.value_or("") : std::string());
  imageOverlayView->likeLabel->setText(
      KRTextFormat::withNumbers(kApplicantsFormat, {feedInfo ? feedInfo->likeCount : 0}));
  imageOverlayView->commentsLabel->setText(KRTextFormat::withNumbers(kCommentsFormat, {commentCount}));
  return imageOverlayView;
}

}  // namespace parlix
