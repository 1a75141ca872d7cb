#pragma once
// A user's photos as a grid of thumbnails, opened in the photo browser. The
// own album also adds photos (camera or library, at most kMaxPhotos) and
// deletes them from the grid and from the browser; another's album offers
// forwarding in the browser. A Weibo user's photos come from the Weibo photo
// list, everyone else's from the user's statuses. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/ui/GridView.h"

namespace parlix {

class KRUserInfo;
class PhotoItemInfo;

class PhotoAlbumViewControllerDelegate {
 public:
  virtual ~PhotoAlbumViewControllerDelegate() = default;
  virtual void photoAlbumViewAddPhotoItem(const std::shared_ptr<PhotoItemInfo>& item) = 0;
  virtual void photoAlbumViewDelPhotoItem(const std::shared_ptr<PhotoItemInfo>& item) = 0;
};

class PhotoAlbumViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "相册";
  static constexpr std::string_view kOwnTitle = "我的相册";
  static constexpr std::string_view kOtherTitleFormat = "%@的相册";
  static constexpr std::string_view kManagementPicture = "s_n_toolbar_btn_management@2x.png";
  static constexpr std::string_view kCompletePicture = "s_n_toolbar_btn_complete@2x.png";
  static constexpr std::string_view kAddPicture = "s_n_homepage_btn_photoalbum_add@2x.png";
  static constexpr std::string_view kDeleteBadgePicture = "close_x.png";
  static constexpr std::string_view kLoadingText = "正在加载图片";
  static constexpr std::string_view kLimitText = "照片数量已达最大限制，请删除一下照片后再试";
  static constexpr std::string_view kAddSheetTitle = "添加图片";
  static constexpr std::string_view kTakePhotoTitle = "拍照";
  static constexpr std::string_view kFromLibraryTitle = "从手机相册选择";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kUploadingText = "正在上传图片,请稍等";
  static constexpr std::string_view kDeleteConfirmText = "确定要删除这张照片？";
  static constexpr std::string_view kOkTitle = "确定";
  static constexpr std::string_view kDeletingText = "正在删除图片,请稍等";
  // Both the page size of the loading request and the upload limit.
  static constexpr int kMaxPhotos = 20;
  static constexpr double kMaxUploadWidth = 640;
  static constexpr double kJpegQuality = 0.4;
  static constexpr ui::Size kItemSize{100, 100};
  static constexpr double kItemSpacing = 4;
  // The badge's picture sits on the item's corner, inside the grid's edge.
  static constexpr double kDeleteBadgeOffset = -6;
  static constexpr double kDeleteBadgeSize = 30;
  static constexpr double kLoadedHudDelay = 0.5;

  PhotoAlbumViewController();
  ~PhotoAlbumViewController() override;
  std::string className() const override { return "PhotoAlbumViewController"; }

  void setUserInfo(std::shared_ptr<KRUserInfo> user) { userInfo_ = std::move(user); }
  const std::shared_ptr<KRUserInfo>& userInfo() const { return userInfo_; }
  void setDelegate(std::weak_ptr<PhotoAlbumViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  // The signed-in user's own album.
  bool isUserSelf() const;
  // The add tile is the last item.
  bool showAddIcon() const;
  const std::vector<std::shared_ptr<PhotoItemInfo>>& picInfoItems() const { return picInfoItems_; }
  ui::GridViewPtr photoGridView;

  void editAction(ui::Control* sender);
  void addPhotoAction();

  // ---- Grid ----
  int numberOfItemsInGridView();
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index);
  bool gridViewCanDeleteItemAtIndex(int index) const;
  void gridViewDidTapItemAtIndex(int index);
  void gridViewProcessDeleteActionForItemAtIndex(int index);
  void gridViewEditingChanged();
  void gridViewDidTapOnEmptySpace();

  // ---- Photo browser ----
  int numberOfPhotosInPhotoBrowser() const { return static_cast<int>(picInfoItems_.size()); }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(int index) const;
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser() const;
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr& image,
                                      const std::function<void(const std::optional<base::Error>&)>& completion);
  ui::Rect goalFrameForIndex(int index);
  ui::ImagePtr performImageForIndex(int index) const;
  // The browser while it is open.
  std::shared_ptr<KRVTPhotoBrowser> photoBrowser() const { return browser_.lock(); }

 private:
  class Grid;
  void loadPhotos();
  void showLoaded(const nlohmann::json& reply);
  void pickPhoto(bool camera);
  void uploadPhoto(const ui::ImagePtr& picked, bool fromCamera);
  void confirmDelete();
  void deletePhoto(const std::shared_ptr<PhotoItemInfo>& item);
  void browserDelete(KRVTPhotoBrowser& browser,
                     const std::function<void(const std::optional<base::Error>&)>& completion);
  // Removes the photo with that id wherever it is now; false when it is gone.
  bool removePhoto(const std::shared_ptr<PhotoItemInfo>& item, bool animated);
  bool isOnStack() const;

  std::shared_ptr<KRUserInfo> userInfo_;
  std::weak_ptr<PhotoAlbumViewControllerDelegate> delegate_;
  std::vector<std::shared_ptr<PhotoItemInfo>> picInfoItems_;
  // The photo whose deletion from the grid waits for confirmation.
  std::optional<int> deletingPhotoIndex_;
  std::shared_ptr<PhotoItemInfo> deletingPhotoInfo_;
  std::shared_ptr<Grid> grid_;
  std::shared_ptr<KRVTPhotoBrowserDataSource> browserSource_;
  std::weak_ptr<KRVTPhotoBrowser> browser_;
};

}  // namespace parlix
