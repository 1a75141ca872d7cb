#pragma once
// The signed-in user's profile editor. It works on a copy of the engine's
// record: every edit changes only the copy, a new avatar is saved at once,
// and "保存" sends every set field in one update. Three ways in: plain (from
// the me tab, the own profile page, the conversation list), people nearby
// (only an avatar is required; the opener hears whether the profile counts
// as saved) and sign-up (back skips on to the recommendations).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "profile/SelectBirthdayViewController.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class ImageView;
}

namespace parlix {

class KRUserInfo;

class KREditProfileVc : public KRSuperViewController,
                        public ui::TableViewDataSource,
                        public ui::TableViewDelegate,
                        public KRInputViewControllerDelegate,
                        public SelectBirthdayViewControllerDelegate {
 public:
  std::string className() const override { return "KREditProfileVc"; }

  static constexpr std::string_view kTitle = "编辑个人资料";
  static constexpr std::string_view kSaveTitle = "保存";
  static constexpr std::string_view kNextTitle = "下一步";
  static constexpr std::string_view kSavingText = "正在保存....";
  static constexpr std::string_view kSavedText = "完成";
  static constexpr std::string_view kSaveFailedText = "保存失败，请检查网络是否连接正常";
  static constexpr std::string_view kNeedAvatarText = "请选择你的头像";
  static constexpr std::string_view kNeedNicknameText = "请填写你的昵称";
  static constexpr std::string_view kNeedBirthdayText = "请选择你的年龄和星座";
  static constexpr std::string_view kNearbyNeedsAvatarText = "设置了头像才能查看附近的人";
  static constexpr std::string_view kUnsavedText = "资料已修改还没保存哦！";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kCheckmarkPicture = "37x-Checkmark.png";
  static constexpr std::string_view kBarcodePicture = "s_n_group_barcode";
  static constexpr std::string_view kWeiboBoundPicture = "s_btn_wb_share.png";
  static constexpr std::string_view kWeiboUnboundPicture = "s_btn_wb_unshare.png";
  static constexpr std::string_view kNumberTitle = "Fenro号";
  static constexpr std::string_view kBarcodeTitle = "我的二维码名片";
  static constexpr std::string_view kDefaultGender = "f";
  // The region chooser may hand back the stored code with this in front.
  static constexpr std::string_view kRegionPrefix = "00";
  static constexpr double kSavedHudSeconds = 0.7;
  static constexpr double kBackAfterSaveSeconds = 0.8;
  static constexpr double kAvatarRowHeight = 78;
  static constexpr double kRowHeight = 44;
  static constexpr int kRowPictureTag = 4201;

  // Row types.
  enum { kPlainRow = 1, kAvatarRow = 2, kPictureRow = 3, kWeiboRow = 7 };
  struct Row {
    std::string name;
    std::string describeText;
    int type = kPlainRow;
    std::string action;      // the operation a tap runs; empty: none
    int textTag = 0;         // the field the input screen edits
    std::string configText;  // the "limits" entry of that field
    std::string imageName;   // type 3 only
  };

  explicit KREditProfileVc(KRScreenFactories::EditProfileArgs args = {});

  bool editForWeiboRegist = false;
  bool editFromNearBy = false;
  std::function<void(bool saved)> profileSaved;

  std::shared_ptr<KRUserInfo> tempUserInfo;
  std::shared_ptr<KRUserInfo> oldUserInfo;
  std::vector<std::vector<Row>> commonRowData;
  int editTag = 0;
  int imagePickType = 0;
  std::shared_ptr<ui::TableView> editTable;
  std::shared_ptr<ui::View> editHeaderView;
  std::shared_ptr<ui::ImageView> avatarImgView;

  // The input screen's limit for a "limits" entry's bound: half the
  // configured value (the configuration counts a Chinese character twice).
  static int64_t halvedLimit(const std::string& entry, const char* bound);

  // ---- Operations ----
  void changeAvatarAction(const Row& row);
  void showKRInputViewControllerWithRowObject(const Row& row);
  void showMyBarcodeInfo();
  void showChooseGenderView();
  void editAgeAction();
  void showChooseLoacationInfo();
  void showWeiBoInfo();
  void toggleGender();
  void saveProfileAction(ui::Control* sender);
  void backAction(ui::Control* sender) override;
  void finishedBoundAction() { reloadRows(); }

  // The first missing required item's message; empty when complete.
  std::string missingItemText() const;
  bool isNecessaryItemComplete() const { return missingItemText().empty(); }
  // YES when the working copy matches oldUserInfo.
  bool getIsSave() const;
  void reloadRows();

  // ---- Callbacks ----
  void inputViewControllerWithText(const std::string& text) override;
  void SelectBirthdayWithDate(base::Date date) override;
  void didSelectLocation(const nlohmann::json& region);
  // A picked picture for the avatar.
  void uploadAvatar(const std::shared_ptr<ui::Image>& picked, bool fromCamera);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void tellSaved(bool saved);
  void closeScreen() { KRSuperViewController::backAction(nullptr); }
  void showAlert(std::string_view message);
  void saveReplied(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error);
};

}  // namespace parlix
