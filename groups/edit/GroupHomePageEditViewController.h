#pragma once
// The screen on which the owner or a manager edits a group's or union's
// profile: name, description, place, the cover picture and the album of up
// to eight pictures. Album pictures go up as soon as they are picked; the
// rest is sent on "完成", each part by its own request, and the screen
// leaves once every part of that save has been stored.
//
// The screen edits a private copy of the opener's record, so typing never
// changes what the opener shows. Main thread; completions hold the screen
// weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class Image;
class ImageView;
class ProgressHUD;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class GroupHomePageEditViewController : public KRSuperViewController,
                                        public KRInputViewControllerDelegate,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kScreenName = "GroupHomePageEditViewController";
  // Texts; a leading blank becomes "群" or "盟" (the input titles: "群组" or "盟").
  static constexpr std::string_view kTitle = " 资料";
  static constexpr std::string_view kFinish = "完成";
  static constexpr std::string_view kNameTitle = " 名称";
  static constexpr std::string_view kIntroTitle = " 简介";
  static constexpr std::string_view kIntroRow = "简介";
  static constexpr std::string_view kPlaceRow = "地点";
  static constexpr std::string_view kNoPlace = "请选择地点";
  static constexpr std::string_view kEmptyName = " 名称不能为空！";
  static constexpr std::string_view kBlankName = " 名称不能都为空格！";
  static constexpr std::string_view kSaving = "信息保存中...";
  static constexpr std::string_view kSaved = "保存成功.";
  static constexpr std::string_view kUploading = "正在上传...";
  static constexpr std::string_view kUploaded = "上传成功.";
  static constexpr std::string_view kUnsaved = "资料已修改还没保存哦！";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kSave = "保存";
  static constexpr std::string_view kConfirm = "确定";
  static constexpr std::string_view kUpdateFailed = "更新群组信息失败 %@";
  static constexpr std::string_view kAlbumSheet = "设置群相册";
  static constexpr std::string_view kCoverSheet = "设置群组头像";
  static constexpr std::string_view kDelete = "删除";
  static constexpr std::string_view kTakePhoto = "拍照";
  static constexpr std::string_view kFromLibrary = "从手机相册选择";
  static constexpr std::string_view kChangeCover = "更换封面";
  static constexpr std::string_view kCodeDissolved = "20704";
  // Pictures.
  static constexpr std::string_view kLargePlaceholder = "s_n_feed_img_large";
  static constexpr std::string_view kOtherCover = "s_n_feed_title_bg";
  static constexpr std::string_view kSmallPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kAddPicture = "s_n_group_album_add";
  static constexpr size_t kAlbumMax = 8;
  static constexpr double kJpegQuality = 0.4;
  static constexpr int32_t kCoverPictureType = 2;
  // After "保存成功." the screen leaves this much later.
  static constexpr double kLeaveDelay = 1.5;

  static std::shared_ptr<GroupHomePageEditViewController> make();
  std::string className() const override { return std::string(kScreenName); }

  // ---- What openers set ----
  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo);
  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }
  // Told once when every request of a save has succeeded.
  std::function<void()> editFinished;
  // Opened from the conversation settings: a completed save goes back past them.
  bool bFromChatSet = false;

  // ---- Rules ----
  static bool isOwner(const KRGroupInfo& group);
  static bool isManager(const KRGroupInfo& group);
  // The owner of a group that is no union, or a manager of a union.
  static bool mayChangeCover(const KRGroupInfo& group);
  // Album cells: the pictures plus the add cell for a manager below eight.
  static size_t albumCellCount(size_t pictures, bool manager);
  // Which requests a "完成" sends.
  struct SavePlan {
    bool basic = false;      // "/group/update_basic"
    bool withPlace = false;  // ... with the place fields
    bool cover = false;      // "/group/update_avatar"
    bool album = false;      // "/group/update_props" at once
    bool albumAfterBasic = false;  // ... once the basic information is stored
    bool operator==(const SavePlan&) const = default;
  };
  static SavePlan savePlan(bool textChanged, bool placeChanged, bool coverPending, bool albumChanged);
  // The navigation index a completed save returns to from the settings:
  // two screens below this one, the root when the stack is shorter.
  static size_t returnIndex(size_t stackCount);

  // ---- State ----
  std::optional<std::string> gnameTemp;
  std::optional<std::string> gintroTemp;
  bool canUpdateAddress = false;
  bool canUpdateAlbum = false;
  std::vector<std::string> groupAlbumImages;
  // The picked cover, shown large; pending until the service stored it.
  std::shared_ptr<const ui::Image> tmpBkImage;
  bool coverPending = false;
  int editTag = 0;
  std::string deletePicId;
  bool isGroupAlbumImageUpdate = false;
  bool isAGroupAlbumImageUpdate = false;
  // Basic information, cover, album: true while no request of that part is out.
  bool basicFinished = true;
  bool coverFinished = true;
  bool albumFinished = true;
  bool hasChanges() const;

  // ---- Actions ----
  void finishEditAction(ui::Control* sender);
  void backAction(ui::Control* sender) override;
  void setGroupImageAction(ui::Control* sender);
  void editGroupName();
  void editGroupDes();
  void selectGeoAction();
  // A tap on album cell `index` (the add cell after the pictures).
  void albumCellTapped(size_t index);
  void deleteAlbumPicture();
  // Pictures picked for the album: added, or replacing `deletePicId`.
  void albumPicturesPicked(const std::vector<std::shared_ptr<const ui::Image>>& pictures);
  // A picture from the one-picture picker: the album's when asked for it,
  // else the pending cover.
  void imagePicked(const std::shared_ptr<const ui::Image>& picture, bool fromCamera);
  void inputViewControllerWithText(const std::string& text) override;
  void locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                              const std::optional<std::string>& title, const std::optional<std::string>& addressPoiid);
  // How often a failed album upload is sent again by itself.
  static constexpr int kAlbumUploadRetries = 1;

  // ---- Table ----
  int numberOfSectionsInTableView(ui::TableView& tableView) override;
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  // ---- Views ----
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::ImageView> bkImageView;
  std::shared_ptr<ui::Button> setGroupCoverView;
  std::shared_ptr<ui::View> groupImagesView;
  std::vector<std::shared_ptr<ui::View>> albumCells;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

 private:
  GroupHomePageEditViewController() = default;
  void buildViews();
  void refreshHeader();
  void reloadMainPage();
  // The conversation and the joined record of a dissolved group go.
  void removeDissolvedGroup();
  std::string word() const;
  void showTip(std::string_view text);
  void openTextEditor(int tag);
  void openAlbumSheet(bool existing);
  void openPicker(bool camera, int maxPictures);
  void uploadAlbumBatch(std::vector<std::shared_ptr<const ui::Image>> pictures, bool replace, int retriesLeft);
  void sendBasic(bool withPlace, bool thenAlbum);
  void sendCover();
  void sendAlbum();
  void partFinished();
  void leaveAfterSave();
  void leaveWithoutSave();
  std::shared_ptr<ui::View> progressView();

  std::shared_ptr<KRGroupInfo> groupInfo_;
  std::shared_ptr<ui::ProgressHUD> hud_;
  bool saving_ = false;
};

}  // namespace parlix
