#pragma once
// Step 4 of 4 of creating a public group: it holds what the earlier steps
// chose (name, description, kind, place), lets the user pick a cover picture
// and whether the group is announced on Weibo, creates the group, uploads
// the cover and hands the stack over to the group's page (or, inside a
// union, to the union's creation-done page). Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Data.h"
#include "platform/ui/Image.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class NavigationController;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class SetGroupCoverVc : public KRSuperViewController {
 public:
  std::string className() const override { return "SetGroupCoverVc"; }

  static constexpr std::string_view kTitle = "上传群封面(4/4)";
  static constexpr std::string_view kFinishTitle = "完成";
  static constexpr std::string_view kCreated = "完成";
  static constexpr double kCreatedSeconds = 1.0;
  static constexpr std::string_view kCoverTip = "上传与主题相关的群封面\n可以让大家更直观的看到你的群组";
  static constexpr std::string_view kSheetTitle = "上传群封面";
  static constexpr std::string_view kFromAlbum = "相册";
  static constexpr std::string_view kTakePhoto = "拍照";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kUploadTitle = "选择封面";
  static constexpr std::string_view kResetTitle = "重新选择";
  static constexpr std::string_view kShareWeiboText = "同步到新浪微博";
  static constexpr std::string_view kShareSwitch = "creategroup_share_weibo";
  static constexpr std::string_view kCoverDefault = "s_n_creatgroup_cover_default_bg@2x.png";
  static constexpr std::string_view kGreenAction = "s_new_green_action";
  static constexpr std::string_view kShareOff = "s_n_creatgroup_share_wb";
  static constexpr std::string_view kShareOn = "s_n_creatgroup_share_wb_on";
  static constexpr int32_t kCoverType = 2;

  void setLocation(double lat, double lon) {
    latitude = lat;
    longitude = lon;
  }
  void setGroupAddress(std::optional<std::string> address) { groupAddress = std::move(address); }
  void setAddressPoiid(std::optional<std::string> poiid) { addressPoiid = std::move(poiid); }
  void setGroupName(std::string name) { groupName = std::move(name); }
  void setDescripName(std::string intra) { descripName = std::move(intra); }
  void setGroupType(int type) { groupType = type; }
  void setHighGroupType(int type) { highGroupType = type; }
  void setUnionId(std::optional<std::string> gid) { unionId = std::move(gid); }
  // Opens the sheet for choosing the cover picture.
  void updataGroupCover() { updataGroupCoverAction(nullptr); }

  double latitude = 0;
  double longitude = 0;
  std::optional<std::string> groupAddress;
  std::optional<std::string> addressPoiid;
  std::string groupName;
  std::string descripName;
  int groupType = 2;
  int highGroupType = 0;
  std::optional<std::string> unionId;
  // The chosen cover as JPEG; its presence decides the upload.
  std::optional<base::Data> imageData;
  std::shared_ptr<ui::ProgressHUD> hud;

  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::ImageView> bkImageView;
  std::shared_ptr<ui::View> coverTipView;
  std::shared_ptr<ui::Label> tipCoverLabel;
  std::shared_ptr<ui::Button> updataButton;
  std::shared_ptr<ui::Button> resetGroupCoverButton;
  // Highlighted means "announce on Weibo".
  std::shared_ptr<ui::ImageView> wbShareImageView;
  std::shared_ptr<ui::Button> wbShareButton;
  std::shared_ptr<ui::Label> summaryLabel;

  void loadView() override;
  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  // The application's root stack, wherever the step sits: every push,
  // presentation and stack change goes through it.
  std::shared_ptr<ui::NavigationController> rootNavigationController() const;

  void updataGroupCoverAction(ui::Control* sender);
  void sendContentForWbAction(ui::Control* sender);
  void finishAction(ui::Control* sender);
  void refreshUI();
  // A picture the picker gave: shown, kept as JPEG, a camera photo saved to
  // the album when the user's setting says so.
  void imagePickerControllerDidFinishPickingImage(const ui::ImagePtr& image, bool fromCamera);

  // The group the service made, once it did; a further "完成" after a failed
  // upload uploads again rather than making a second group.
  std::shared_ptr<KRGroupInfo> createdGroup() const { return createdGroup_; }

 private:
  void beginCreatGroup();
  void createCompleted(const std::optional<nlohmann::json>& reply);
  void updataGroupCover(const std::shared_ptr<KRGroupInfo>& group);
  void uploadCompleted(const std::optional<nlohmann::json>& reply);
  void scheduleFinish(const std::shared_ptr<KRGroupInfo>& group);
  bool insideUnion() const;
  ui::ImagePtr cover_;
  std::shared_ptr<KRGroupInfo> createdGroup_;
  // A request is out or the finish is scheduled.
  bool busy_ = false;
};

}  // namespace parlix
