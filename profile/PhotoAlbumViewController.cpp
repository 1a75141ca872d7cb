/*
 * Shows one user's photos in a grid and keeps them in picInfoItems_, the list that the grid, the
 * photo browser and the replies share. A grid index is also an index into that list, except for
 * the add tile, which sits one past its end. Requests take a connect tag, register a reply block
 * under it and then send with the same tag; the blocks hold the album weakly, so a late reply
 * cannot keep it alive. The list changes when a reply has succeeded, and the grid is redrawn after
 * it. Uploads shift the list while a deletion may be pending, so deletions carry the photo itself
 * and look up its position when the reply comes.
 */
#include "profile/PhotoAlbumViewController.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/PictureGridCell.h"
#include "media/KRPhotoPickers.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/PhotoItemInfo.h"

namespace parlix {

namespace photo_album_view_controller {

// makeCell() creates cells under this identifier and gridViewCellForItemAtIndex() asks the grid
// for used cells by it, so the two must stay the same for recycling to work.
constexpr std::string_view kCellId = "PhotoAlbumCell";

// The grid's delete badge is the album's own picture, astride the item's corner.
class AlbumCell : public PictureGridCell {
 public:
  using PictureGridCell::PictureGridCell;
  // Runs for the picture view as well as for the badge, so the pointer comparison picks out the
  // badge. The styling depends on deleteButton() already returning the button at the moment it is
  // added.
  void didAddSubview(ui::View* subview) override {
    auto badge = deleteButton();
    if (!badge || badge.get() != subview) return;
    badge->setTitle("");
    badge->setBackgroundColor(ui::Color::clear());
    badge->setImage(ui::Image::named(PhotoAlbumViewController::kDeleteBadgePicture));
    // With an offset of -6 and a size of 30 the badge spans -6 to 24 on both axes, so 6 points of
    // it stick out past the item's top left corner.
    badge->setFrame(ui::Rect(PhotoAlbumViewController::kDeleteBadgeOffset, PhotoAlbumViewController::kDeleteBadgeOffset,
                             PhotoAlbumViewController::kDeleteBadgeSize, PhotoAlbumViewController::kDeleteBadgeSize));
  }
};

// Builds a cell whose picture fills it and follows its size. It serves both the normal path, when
// the grid has no cell to recycle, and the adapter's fallback once the album is gone.
std::shared_ptr<AlbumCell> makeCell() {
  auto cell = std::make_shared<AlbumCell>(std::string(kCellId));
  cell->setFrame(ui::Rect(0, 0, PhotoAlbumViewController::kItemSize.width, PhotoAlbumViewController::kItemSize.height));
  cell->picture = std::make_shared<ui::ImageView>(cell->bounds());
  cell->picture->setContentMode(ui::ContentMode::ScaleAspectFill);
  // Aspect fill lets a picture that is not square overflow: a 200x150 photo in a 100x100 item is
  // drawn about 133 wide. Without clipping it would cover the neighbouring items.
  cell->picture->setClipsToBounds(true);
  cell->picture->layer().cornerRadius = 2;
  cell->picture->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  cell->addSubview(cell->picture);
  return cell;
}

// Picks the words for an alert: the service's own message first, then the description of the
// error, and an empty string when neither has any.
std::string errorText(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
  if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) return *message;
  if (error && !error->description.empty()) return error->description;
  return {};
}

// A reply that arrived but carries an error message counts as a failure too. The reply blocks
// dereference the reply once this has returned false, so the test for a missing reply must stay
// part of it.
bool failed(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
  return error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply);
}

}  // namespace photo_album_view_controller

namespace pavc = photo_album_view_controller;

// Stands between the grid view and the album. The album owns this object and it points back
// weakly, so the two do not keep each other alive. If the grid still calls after the album is
// gone, it hears of zero items and nothing to delete, and taps are ignored.
class PhotoAlbumViewController::Grid : public ui::GridViewDataSource, public ui::GridViewDelegate {
 public:
  std::weak_ptr<PhotoAlbumViewController> album;
  int numberOfItemsInGridView(ui::GridView&) override {
    auto a = album.lock();
    return a ? a->numberOfItemsInGridView() : 0;
  }
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override {
    auto a = album.lock();
    // The grid is given a bare cell here instead of a null pointer when the album no longer
    // exists.
    return a ? a->gridViewCellForItemAtIndex(grid, index) : pavc::makeCell();
  }
  bool gridViewCanDeleteItemAtIndex(ui::GridView&, int index) override {
    auto a = album.lock();
    return a && a->gridViewCanDeleteItemAtIndex(index);
  }
  void gridViewDidTapItemAtIndex(ui::GridView&, int index) override {
    if (auto a = album.lock()) a->gridViewDidTapItemAtIndex(index);
  }
  void gridViewDidTapOnEmptySpace(ui::GridView&) override {
    if (auto a = album.lock()) a->gridViewDidTapOnEmptySpace();
  }
  void gridViewProcessDeleteActionForItemAtIndex(ui::GridView&, int index) override {
    if (auto a = album.lock()) a->gridViewProcessDeleteActionForItemAtIndex(index);
  }
  // The begin and end notices lead to the same handler, because it reads the current state from
  // the grid and needs no argument to tell them apart.
  void gridViewDidBeginEditing(ui::GridView&) override {
    if (auto a = album.lock()) a->gridViewEditingChanged();
  }
  void gridViewDidEndEditing(ui::GridView&) override {
    if (auto a = album.lock()) a->gridViewEditingChanged();
  }
};

PhotoAlbumViewController::PhotoAlbumViewController() = default;
PhotoAlbumViewController::~PhotoAlbumViewController() = default;

// Compares with the engine's uid on each call, so nothing is cached. A missing engine, user or uid
// gives false, which means that an album with an unknown owner is treated as somebody else's and
// offers neither adding nor deleting.
bool PhotoAlbumViewController::isUserSelf() const {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine && userInfo_ && userInfo_->uid && *userInfo_->uid == engine->uid();
}

// With a limit of 20, the own album shows the tile at 19 photos and drops it at 20.
bool PhotoAlbumViewController::showAddIcon() const {
  return isUserSelf() && static_cast<int>(picInfoItems_.size()) < kMaxPhotos;
}

// Looks through the whole navigation stack, not just its top, so an album lying under its open
// photo browser still counts as on the stack.
bool PhotoAlbumViewController::isOnStack() const {
  auto nav = navigationController();
  if (!nav) return false;
  for (const auto& screen : nav->viewControllers())
    if (screen.get() == this) return true;
  return false;
}

// Sets a neutral title; viewDidLoad() sets the one that tells whose album it is. The button is
// wired up whoever the owner is, so viewDidLoad() hides it in another's album and editAction()
// checks the owner again.
void PhotoAlbumViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithImageName(std::string(kManagementPicture), action(&PhotoAlbumViewController::editAction));
}

// The title, the button and the request all read userInfo_, so setUserInfo() has to be called
// before the view loads.
void PhotoAlbumViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  if (isUserSelf()) {
    setTitle(std::string(kOwnTitle));
  } else {
    std::string name = userInfo_ ? userInfo_->nickName().value_or("") : "";
    // The nickname takes the place of %@, so "微博人" gives "微博人的相册". A user without a nickname
    // leaves that part empty.
    setTitle(KRTextFormat::withText(kOtherTitleFormat, name));
    if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(true);
  }
  auto root = view();
  // The grid begins below the title bar and takes the rest of the height: a bar ending at 64 in a
  // view 568 high leaves 504. Without a bar it starts at 0.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  photoGridView = std::make_shared<ui::GridView>(
      ui::Rect(0, top, root->bounds().width(), root->bounds().height() - top));
  photoGridView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  photoGridView->setItemSize(kItemSize);
  photoGridView->setItemSpacing(kItemSpacing);
  photoGridView->setRowSpacing(kItemSpacing);
  photoGridView->setItemInsets({kItemSpacing, kItemSpacing, kItemSpacing, kItemSpacing});
  photoGridView->setLayout(ui::GridViewLayout::Vertical);
  photoGridView->setShowsVerticalScrollIndicator(false);
  photoGridView->setShowsHorizontalScrollIndicator(false);
  grid_ = std::make_shared<Grid>();
  // The link back to the album must be set before the grid first asks for its items, since the
  // adapter reports zero items without it.
  grid_->album = sharedAs<PhotoAlbumViewController>();
  photoGridView->setDataSource(grid_);
  photoGridView->setDelegate(grid_);
  root->addSubview(photoGridView);
  // Draws the still empty list before the request goes out, so the own album shows its add tile
  // while the photos are on their way.
  photoGridView->reloadData();
  loadPhotos();
}

// Asks once for at most kMaxPhotos photos and requests no further page, so older photos beyond
// that number do not appear. Without an engine or a uid there is nothing to ask for and the grid
// stays as it is.
void PhotoAlbumViewController::loadPhotos() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !userInfo_ || !userInfo_->uid) return;
  const bool weibo = userInfo_->isWeiboUserInfo;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<PhotoAlbumViewController> weak = sharedAs<PhotoAlbumViewController>();
  // The block is registered before the request is sent, so the handler is already in place when
  // the reply for this tag arrives.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        // The album can outlive its time on screen when something else still holds it. Its weak
        // pointer then still locks, and the stack check is what drops the reply.
        if (!s || !s->isOnStack()) return;
        // A failed load shows no alert and leaves the list alone. Hiding the progress notice
        // matters for the Weibo branch below, which is the one that puts it up.
        if (pavc::failed(reply, error)) {
          ui::ProgressHUD::hideHUDForView(s->view(), true);
          return;
        }
        s->showLoaded(*reply);
      },
      tag);
  if (weibo) {
    utils::KRUIUtils::showProcessHud(kLoadingText, view());
    engine->weiboportPhotosWithUid(*userInfo_->uid, kMaxPhotos, tag);
    return;
  }
  base::Error error;
  if (!engine->getPicsListWithUid(*userInfo_->uid, -1, kMaxPhotos, tag, &error))
    PLX_LOG_WARN("album of {} not asked: {}", *userInfo_->uid, error.description);
}

// Builds the new list on the side and swaps it in at the end. A reply without a usable "result"
// passes through the type checks as null and so yields an empty album.
void PhotoAlbumViewController::showLoaded(const nlohmann::json& reply) {
  const nlohmann::json result = reply.value("result", nlohmann::json());
  std::vector<std::shared_ptr<PhotoItemInfo>> items;
  // The two sources differ in shape: for Weibo the result is itself the array of photos, otherwise
  // it is an object that holds the array under "statuses".
  if (userInfo_->isWeiboUserInfo) {
    if (result.is_array()) {
      for (const auto& entry : result) {
        // A Weibo entry without both sizes cannot show in the grid and the browser.
        if (!entry.is_object()) continue;
        // Looks the keys up before reading them because get<std::string>() throws on a value of
        // another type; one odd entry would otherwise cost the whole list.
        auto middle = entry.find("bmiddle_pic"), original = entry.find("original_pic");
        if (middle == entry.end() || original == entry.end() || !middle->is_string() || !original->is_string())
          continue;
        auto item = std::make_shared<PhotoItemInfo>();
        // The middle size feeds the grid and the original feeds the browser. No weiboId is set
        // here, and both deletion paths stop at an item that has none.
        item->givenThumbnailUrl = middle->get<std::string>();
        item->givenPicUrl = original->get<std::string>();
        items.push_back(std::move(item));
      }
    }
  } else if (result.is_object()) {
    const nlohmann::json statuses = result.value("statuses", nlohmann::json());
    if (statuses.is_array()) {
      for (const auto& status : statuses) {
        auto item = std::make_shared<PhotoItemInfo>();
        item->setInfoWithJsonDic(status);
        items.push_back(std::move(item));
      }
    }
  }
  picInfoItems_ = std::move(items);
  photoGridView->reloadData();
  // The notice lingers for kLoadedHudDelay after the grid is filled. An album that is not from
  // Weibo puts up no notice while loading, so finding none is normal.
  if (auto hud = ui::ProgressHUD::HUDForView(view())) hud->hide(true, kLoadedHudDelay);
}

// ---- Grid ----

int PhotoAlbumViewController::numberOfItemsInGridView() {
  // The own album counts 1 item for 0 photos, 20 for 19 and 20 for 20; another user's album counts
  // just its photos.
  return static_cast<int>(picInfoItems_.size()) + (showAddIcon() ? 1 : 0);
}

ui::GridViewCellPtr PhotoAlbumViewController::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto cell = std::dynamic_pointer_cast<pavc::AlbumCell>(grid.dequeueReusableCell(std::string(pavc::kCellId)));
  if (!cell) cell = pavc::makeCell();
  // A recycled cell may still be waiting for the photo it showed before. Cancelling first keeps
  // that late picture from landing on this item, the add tile included.
  KRImageLoader::shared().cancel(*cell->picture);
  // The one item past the end of the list is the add tile, so no separate flag is needed to
  // recognise it.
  if (index >= static_cast<int>(picInfoItems_.size())) {
    cell->picture->setImage(ui::Image::named(kAddPicture));
    return cell;
  }
  const auto url = picInfoItems_[size_t(index)]->thumbnailUrl();
  // Clears the previous photo, which would otherwise stay visible until the new one has loaded, or
  // for good when this item has no thumbnail URL.
  cell->picture->setImage(nullptr);
  if (url) KRImageLoader::shared().setImage(cell->picture, *url, nullptr);
  return cell;
}

// Covers the photos but not the add tile: with three photos, 0 to 2 can be deleted and 3 cannot.
// It does not look at the owner; gridViewEditingChanged() keeps others out of edit mode.
bool PhotoAlbumViewController::gridViewCanDeleteItemAtIndex(int index) const {
  return index >= 0 && index < static_cast<int>(picInfoItems_.size());
}

void PhotoAlbumViewController::gridViewDidTapItemAtIndex(int index) {
  // The add tile is tested first because its index fails the range check below. With three photos,
  // a tap on 3 opens the sheet in the own album and does nothing in another's.
  if (showAddIcon() && index == static_cast<int>(picInfoItems_.size())) {
    addPhotoAction();
    return;
  }
  if (index < 0 || index >= static_cast<int>(picInfoItems_.size())) return;
  auto nav = navigationController();
  if (!nav) return;
  // Created on the first tap and kept in a member, so later browsers share the same source and it
  // lives beyond this call. browser_ is weak, so remembering the browser does not keep it open.
  if (!browserSource_)
    browserSource_ = std::make_shared<KRVTPhotoBrowserWeakSource<PhotoAlbumViewController>>(
        sharedAs<PhotoAlbumViewController>());
  auto browser = KRVTPhotoBrowser::initWithDelegate(browserSource_);
  browser->setDisplayActionButton(false);
  browser->setInitialPageIndex(index);
  browser_ = browser;
  nav->pushViewController(browser, false);
}

// Reached from the grid's notices and also directly after setEditing() calls. It derives the
// button picture from the grid's present state, so running twice for one change does no harm.
void PhotoAlbumViewController::gridViewEditingChanged() {
  // Only the owner edits; the grid starts editing on any long press.
  if (!isUserSelf() && photoGridView->isEditing()) {
    photoGridView->setEditing(false);
    return;
  }
  if (!titleNavBarRightBtn) return;
  titleNavBarRightBtn->setImage(
      ui::Image::named(photoGridView->isEditing() ? kCompletePicture : kManagementPicture));
}

// A tap beside the items leaves edit mode and is ignored when the grid is not being edited.
void PhotoAlbumViewController::gridViewDidTapOnEmptySpace() {
  if (photoGridView->isEditing()) {
    photoGridView->setEditing(false);
    gridViewEditingChanged();
  }
}

void PhotoAlbumViewController::editAction(ui::Control*) {
  if (!isUserSelf()) return;
  photoGridView->setEditing(!photoGridView->isEditing());
  gridViewEditingChanged();
}

// ---- Adding ----

void PhotoAlbumViewController::addPhotoAction() {
  if (!isUserSelf()) return;
  // The tile is already hidden at the limit, so this answers callers that reach the method some
  // other way, and it explains the refusal instead of opening the sheet.
  if (static_cast<int>(picInfoItems_.size()) >= kMaxPhotos) {
    utils::KRUIUtils::showAlertWithMsg(kLimitText);
    return;
  }
  std::weak_ptr<PhotoAlbumViewController> weak = sharedAs<PhotoAlbumViewController>();
  auto sheet = KRActionSheet::make(
      std::string(kAddSheetTitle),
      [weak](int index) {
        auto s = weak.lock();
        // The numbers follow the order of the titles passed below: 0 is the camera and 1 the
        // library. Any other index, such as one for a cancelled sheet, is ignored.
        if (!s || (index != 0 && index != 1)) return;
        s->pickPhoto(index == 0);
      },
      std::string(kCancelTitle), "", {std::string(kTakePhotoTitle), std::string(kFromLibraryTitle)});
  sheet->showInView(view());
}

// Both sources end in uploadPhoto(); the flag travels along because the copy saved afterwards is
// marked differently for a camera picture.
void PhotoAlbumViewController::pickPhoto(bool camera) {
  std::weak_ptr<PhotoAlbumViewController> weak = sharedAs<PhotoAlbumViewController>();
  auto self = sharedAs<PhotoAlbumViewController>();
  if (camera) {
    presentCameraPicker(self, [weak](const ui::ImagePtr& photo) {
      if (auto s = weak.lock()) s->uploadPhoto(photo, true);
    });
    return;
  }
  presentLibraryPicker(self, 1, [weak](const std::vector<ui::ImagePtr>& photos) {
    // One photo at most was asked for, so the first is the one wanted. front() relies on the
    // picker answering with at least one.
    if (auto s = weak.lock()) s->uploadPhoto(photos.front(), false);
  });
}

// Checks and shrinks the picture, encodes it once, and uses the same JPEG bytes for the upload and
// for the local copy. The list is left alone until the service has accepted the photo.
void PhotoAlbumViewController::uploadPhoto(const ui::ImagePtr& picked, bool fromCamera) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  if (!picked || picked->pixelWidth() <= 0 || picked->pixelHeight() <= 0) {
    // A file that does not decode: nothing to send, the list stays.
    utils::KRUIUtils::showAlertWithMsg(parlix::kUnreadablePictureText);
    return;
  }
  utils::KRUIUtils::showProcessHud(kUploadingText, view());
  ui::ImagePtr photo = picked;
  const ui::Size size = picked->size();
  // Only the width is limited and the height follows in proportion: 1280x960 becomes 640x480, and
  // 1000x333 becomes 640x213 after rounding 213.12. A 600x400 picture is narrower than the limit
  // and is not enlarged.
  if (size.width > kMaxUploadWidth) {
    const double height = std::round(size.height * kMaxUploadWidth / size.width);
    photo = utils::KRUIUtils::scaleImage(picked, {kMaxUploadWidth, height});
  }
  const base::Data jpeg = photo->jpegData(kJpegQuality);
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<PhotoAlbumViewController> weak = sharedAs<PhotoAlbumViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        // Unlike loading, this does not ask whether the album is still on the stack: a finished
        // upload belongs in the list for as long as the album exists.
        if (!s) return;
        // Comes before the result is examined, so the notice goes away after a refusal as well as
        // after a success.
        ui::ProgressHUD::hideHUDForView(s->view(), true);
        if (pavc::failed(reply, error)) {
          utils::KRUIUtils::showAlertWithMsg(pavc::errorText(reply, error));
          return;
        }
        auto item = std::make_shared<PhotoItemInfo>();
        item->setInfoWithJsonDic(reply->value("result", nlohmann::json::object()));
        // The newest photo comes first, which moves the others up by one. An index remembered
        // before this point no longer names the same photo.
        s->picInfoItems_.insert(s->picInfoItems_.begin(), item);
        s->photoGridView->reloadData();
        // The delegate is told after the list and grid have changed, so it already finds the new
        // photo if it looks at the album.
        if (auto d = s->delegate_.lock()) d->photoAlbumViewAddPhotoItem(item);
        if (auto e = KorvaleEngine::shareInstancePtr()) e->refreshUserInfo();
      },
      tag);
  base::Error error;
  if (!engine->uploadPicWithContent(jpeg, std::nullopt, tag, &error))
    PLX_LOG_WARN("album photo not sent: {}", error.description);
  // Does not wait for the reply, so the outcome of the upload has no influence on this copy.
  KRCommonUtils::saveImageToAlbum(fromCamera ? KRCommonUtils::kPickerSourceCamera : 0, jpeg);
}

// ---- Deleting ----

void PhotoAlbumViewController::gridViewProcessDeleteActionForItemAtIndex(int index) {
  if (!gridViewCanDeleteItemAtIndex(index)) return;
  deletingPhotoIndex_ = index;
  // confirmDelete() works from this pointer, not from the index. If an upload lands while the
  // alert is open, a photo at 0 moves to 1, but the pointer still names it.
  deletingPhotoInfo_ = picInfoItems_[size_t(index)];
  std::weak_ptr<PhotoAlbumViewController> weak = sharedAs<PhotoAlbumViewController>();
  auto alert = KRAlertView::make(
      "", std::string(kDeleteConfirmText), std::string(kCancelTitle),
      [weak] {
        // Cancelling sends nothing and just redraws the grid from the unchanged list.
        if (auto s = weak.lock()) s->photoGridView->reloadData();
      },
      std::string(kOkTitle),
      [weak] {
        if (auto s = weak.lock()) s->confirmDelete();
      });
  alert->show();
}

void PhotoAlbumViewController::confirmDelete() {
  auto item = deletingPhotoInfo_;
  if (!item) return;
  deletePhoto(item);
}

void PhotoAlbumViewController::deletePhoto(const std::shared_ptr<PhotoItemInfo>& item) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // A photo without an id cannot be named to the service. Leaving before the progress notice is
  // shown means none is left standing without a reply to remove it.
  if (!engine || !item->weiboId) return;
  utils::KRUIUtils::showProcessHud(kDeletingText, view());
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<PhotoAlbumViewController> weak = sharedAs<PhotoAlbumViewController>();
  engine->addOnAppServiceBlock(
      [weak, item](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        ui::ProgressHUD::hideHUDForView(s->view(), true);
        // Another deletion may have been asked for while this one was running. Its pending photo
        // must survive, so the fields are cleared only if they still name this one.
        if (s->deletingPhotoInfo_ == item) {
          s->deletingPhotoInfo_.reset();
          s->deletingPhotoIndex_.reset();
        }
        if (pavc::failed(reply, error)) {
          utils::KRUIUtils::showAlertWithMsg(pavc::errorText(reply, error));
          // The photo is still in the list, so redrawing puts the grid back in line with it after
          // a refusal.
          s->photoGridView->reloadData();
          return;
        }
        // The list may have moved since the alert opened (an upload puts its
        // photo first): remove the photo that was named, wherever it is now.
        s->removePhoto(item, true);
        if (auto d = s->delegate_.lock()) d->photoAlbumViewDelPhotoItem(item);
        if (auto e = KorvaleEngine::shareInstancePtr()) e->refreshUserInfo();
      },
      tag);
  base::Error error;
  if (!engine->deletePicWithId(*item->weiboId, tag, &error))
    PLX_LOG_WARN("album photo not deleted: {}", error.description);
}

// Matches the same object or, failing that, the same id, so a photo is found even if the list was
// rebuilt with new objects meanwhile. An item without an id can match by pointer alone; otherwise
// two photos lacking ids would be taken for the same one.
bool PhotoAlbumViewController::removePhoto(const std::shared_ptr<PhotoItemInfo>& item, bool animated) {
  auto it = std::find_if(picInfoItems_.begin(), picInfoItems_.end(), [&](const auto& p) {
    return p == item || (item->weiboId && p->weiboId == item->weiboId);
  });
  if (it == picInfoItems_.end()) {
    photoGridView->reloadData();
    return false;
  }
  // The index is worked out now, from the list as it stands: removing p2 from p1, p2, p3 gives 1.
  // The list is shortened before the grid is told, so the grid counts the new state if it asks.
  const int index = static_cast<int>(it - picInfoItems_.begin());
  picInfoItems_.erase(it);
  std::weak_ptr<PhotoAlbumViewController> weak = sharedAs<PhotoAlbumViewController>();
  // In the own album, going from 20 photos to 19 brings the add tile back, so the item count stays
  // at 20 although one was removed. The reload at the end draws that tile.
  photoGridView->removeItemAtIndex(index, animated, [weak] {
    if (auto s = weak.lock()) s->photoGridView->reloadData();
  });
  return true;
}

// ---- Photo browser ----

std::shared_ptr<VTPhoto> PhotoAlbumViewController::photoBrowserPhotoAtIndex(int index) const {
  // The browser's pages are the photos alone, so the add tile's index gives null here, as does a
  // photo without a full-size URL.
  if (index < 0 || index >= numberOfPhotosInPhotoBrowser()) return nullptr;
  auto url = picInfoItems_[size_t(index)]->picUrl();
  return url ? VTPhoto::initWithURL(*url) : nullptr;
}

std::optional<std::vector<std::string>> PhotoAlbumViewController::actionSheetTitlesInPhotoBrowser() const {
  // Offers a single button, and photoBrowserActionSheetAtIndex() relies on it being number 0. The
  // same owner test decides there what the button does, so the two must agree.
  return std::vector<std::string>{std::string(isUserSelf() ? KRVTPhotoBrowser::kDeleteTitle
                                                           : KRVTPhotoBrowser::kForwardTitle)};
}

void PhotoAlbumViewController::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr&,
    const std::function<void(const std::optional<base::Error>&)>& completion) {
  if (!isUserSelf()) {
    browser.answerForwardSheet(buttonIndex, completion);
    return;
  }
  // An unknown button is answered with an error instead of silence, so that the caller waiting for
  // the completion hears back.
  if (buttonIndex != 0) {
    if (completion) completion(base::Error{std::string(KRVTPhotoBrowser::kNotImplementedDomain), -1, "", {}});
    return;
  }
  browserDelete(browser, completion);
}

void PhotoAlbumViewController::browserDelete(KRVTPhotoBrowser& browser,
                                             const std::function<void(const std::optional<base::Error>&)>& completion) {
  auto engine = KorvaleEngine::shareInstancePtr();
  const int index = browser.currentPageIndex();
  // The checks run from left to right, so the range is confirmed before the list is indexed. Each
  // failure ends in the completion, because the browser shows the outcome and the album puts up no
  // alert here.
  if (!engine || index < 0 || index >= numberOfPhotosInPhotoBrowser() || !picInfoItems_[size_t(index)]->weiboId) {
    if (completion) completion(base::Error{"PhotoAlbum", -1, "no photo", {}});
    return;
  }
  // The photo on screen when "删除" was chosen; the reply finds it by its id.
  auto item = picInfoItems_[size_t(index)];
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<PhotoAlbumViewController> weak = sharedAs<PhotoAlbumViewController>();
  // The user may close the browser before the reply arrives, so it is held weakly and reloaded
  // only if it still exists.
  std::weak_ptr<KRVTPhotoBrowser> weakBrowser = browser.sharedAs<KRVTPhotoBrowser>();
  engine->addOnAppServiceBlock(
      [weak, weakBrowser, item, completion](int32_t, const std::optional<nlohmann::json>& reply,
                                            const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (pavc::failed(reply, error)) {
          if (completion)
            completion(error ? *error : base::Error{"PhotoAlbum", -1, pavc::errorText(reply, error), {}});
          return;
        }
        // Called before the album is checked, so the browser learns of the success even when the
        // album itself is gone.
        if (completion) completion(std::nullopt);
        if (!s) return;
        // Must come before the browser reloads, since the browser counts its photos through the
        // album's list. No animation is used, as this deletion starts from the browser and not
        // from the grid.
        s->removePhoto(item, false);
        // Reloading an emptied browser closes it.
        if (auto b = weakBrowser.lock()) b->reloadData();
        if (auto d = s->delegate_.lock()) d->photoAlbumViewDelPhotoItem(item);
        if (auto e = KorvaleEngine::shareInstancePtr()) e->refreshUserInfo();
      },
      tag);
  base::Error sendError;
  if (!engine->deletePicWithId(*item->weiboId, tag, &sendError))
    PLX_LOG_WARN("album photo not deleted: {}", sendError.description);
}

// Gives the place of a photo's thumbnail in the album's own coordinates. The result is an empty
// rectangle when the index is out of range or the thumbnail is not in a window at the moment, for
// instance after scrolling away.
ui::Rect PhotoAlbumViewController::goalFrameForIndex(int index) {
  if (index < 0 || index >= numberOfPhotosInPhotoBrowser() || !photoGridView) return {};
  auto cell = std::dynamic_pointer_cast<PictureGridCell>(photoGridView->cellForItemAtIndex(index));
  if (!cell || !cell->picture || !cell->window()) return {};
  ui::Rect frame = cell->picture->convertRect(cell->picture->bounds(), view().get());
  // On older systems the frame is moved down by the height of the status bar: with a bar of 20, a
  // thumbnail at y 100 is reported at 120.
  if (!isSystem7OrLater()) frame = frame.offsetBy(0, utils::KRUIUtils::getStatusBarHeight());
  return frame;
}

// Looks the thumbnail up in the image cache and starts no download, so a caller must be ready for
// null.
ui::ImagePtr PhotoAlbumViewController::performImageForIndex(int index) const {
  if (index < 0 || index >= numberOfPhotosInPhotoBrowser()) return nullptr;
  auto url = picInfoItems_[size_t(index)]->thumbnailUrl();
  return url ? KRCommonUtils::getImageFromSDImageCache(*url) : nullptr;
}

}  // namespace parlix
