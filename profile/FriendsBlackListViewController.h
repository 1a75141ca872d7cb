#pragma once
// The two feed-circle lists, edited on one screen chosen by `shareType`:
// 0 "not_share" (who does not see my posts), 1 "shield" (whose posts I do
// not see).
//
// The list is shown as a grid of avatars followed by an add item and, when
// the list is not empty, a delete item. Users come from the contact picker
// and leave in delete mode; nothing reaches the service before "保存". A
// save sends one net change per user: the users removed and not added back
// are deleted, and after any addition every listed user is added (the
// service ignores users it already holds). The settings store's local copy
// follows each reply; the screen leaves 0.5 s after the requests go out.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/KRContactSelectDelegate.h"
#include "platform/ui/GridView.h"

namespace parlix {

class KRGroupInfo;
class KRUserInfo;
namespace ui {
class Label;
class ProgressHUD;
class ScrollView;
}  // namespace ui

class FriendsBlackListViewController : public KRSuperViewController,
                                       public ui::GridViewDataSource,
                                       public ui::GridViewDelegate,
                                       public KRContactSelectDelegate {
 public:
  static constexpr int kNotShare = 0;
  static constexpr int kShield = 1;

  // What each kind sends and shows.
  struct Texts {
    std::string_view listType;
    std::string_view title;
    std::string_view firstNote;
    std::string_view secondNote;
    std::string_view loadingText;
  };
  static constexpr Texts kNotShareTexts{"not_share", "Fenro圈黑名单", "把联系人的某个朋友放到这里，",
                                        "在Fenro圈发布的信息他(她)将无法看到", "正在获取黑名单"};
  static constexpr Texts kShieldTexts{"shield", "不看他(她)的照片", "把联系人的某个好友放到这里，",
                                      "该好友更新的内容不会在你的Fenro圈中出现", "正在获取不看名单"};
  static const Texts& textsFor(int shareType) { return shareType == kShield ? kShieldTexts : kNotShareTexts; }

  static constexpr std::string_view kSave = "保存";
  static constexpr std::string_view kSavingText = "已修改";
  static constexpr std::string_view kLoadFailedFormat = "获取失败，%@";
  static constexpr std::string_view kGiveUpQuestion = "确定要放弃本次操作?";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kConfirm = "确定";

  static constexpr std::string_view kAddPicture = "17_blacklist_btn_add";
  static constexpr std::string_view kAddPictureHighlighted = "17_blacklist_btn_add_p";
  static constexpr std::string_view kDelPicture = "17_blacklist_btn_del";
  static constexpr std::string_view kDelPictureHighlighted = "17_blacklist_btn_del_p";
  static constexpr std::string_view kDeleteBadgePicture = "17_blacklist_del.png";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";

  // The grid: four items of 65×82 pt to a row, 11 pt apart, rows 96 pt apart.
  static constexpr int kColumns = 4;
  static constexpr double kItemSpacing = 11;
  static constexpr double kRowHeight = 96;
  static constexpr double kGridInsetTop = 14;
  static constexpr double kGridInsetLeft = 14;
  static constexpr double kGridInsetBottom = 8;
  static constexpr double kAvatarCornerRadius = 3;
  // The delete badge's offset from an item's top-left corner (its touch area
  // reaches as far again into the item).
  static constexpr double kDeleteBadgeOffset = -21;
  // The page around the grid.
  static constexpr double kPageWidth = 320;
  static constexpr double kEmptyBackgroundHeight = 90;
  static constexpr double kBackgroundExtra = 14;
  static constexpr double kGridExtra = 334;
  static constexpr double kFirstNoteGap = 23;
  static constexpr double kSecondNoteGap = 46;
  static constexpr double kPageExtra = 200;

  static constexpr int kPageCount = 100;
  static constexpr int kMaxPicked = 99;
  static constexpr double kHudHideDelay = 0.5;
  static constexpr double kLoadFailedTipSeconds = 1;
  static constexpr double kLeaveDelay = 0.5;

  enum class ItemKind { User, Add, Delete };

  FriendsBlackListViewController();
  ~FriendsBlackListViewController() override;
  std::string className() const override { return "FriendsBlackListViewController"; }

  // Set by the opener before the screen loads.
  int shareType() const { return shareType_; }
  void setShareType(int type) { shareType_ = type; }
  // Limits the picker to its member limit minus one; unset here by default.
  std::shared_ptr<KRGroupInfo> curGroupInfo;

  std::string_view listType() const { return textsFor(shareType_).listType; }

  void viewDidLoad() override;
  void backAction(ui::Control* sender) override;

  // ---- The list ----
  using UserPtr = std::shared_ptr<KRUserInfo>;
  const std::vector<UserPtr>& blackList() const { return blackList_; }
  const std::vector<UserPtr>& originalBlackList() const { return originalBlackList_; }
  const std::vector<UserPtr>& delBlackList() const { return delBlackList_; }
  bool isAdd() const { return isAdd_; }
  bool isDel() const { return isDel_; }
  bool isSend() const { return isSend_; }
  bool bGotContacts() const { return bGotContacts_; }
  bool bDelContacts() const { return bDelContacts_; }
  bool hasChanges() const { return bGotContacts_ || bDelContacts_; }

  // The items in grid order, and what each one is.
  int numberOfItems() const;
  ItemKind itemKindAt(int index) const;
  // A visible item's view, else null.
  ui::GridViewCellPtr gridCellAt(int index) const;

  // ---- Actions (also what the items and the title bar do) ----
  void openContactPicker();
  void startDeleteMode();
  void endDeleteMode();
  void addContacts(const std::vector<UserPtr>& users);
  void removeUserAt(int index);
  void finishAction(ui::Control* sender);

  // ---- Views ----
  std::shared_ptr<ui::ScrollView> mainScrollView;
  std::shared_ptr<ui::View> setGridBgView;
  std::shared_ptr<ui::GridView> setGridview;
  std::shared_ptr<ui::Label> noticeLabel1;
  std::shared_ptr<ui::Label> noticeLabel2;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  // ---- Grid ----
  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  bool gridViewCanDeleteItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapOnEmptySpace(ui::GridView& gridView) override;
  void gridViewProcessDeleteActionForItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidBeginEditing(ui::GridView& gridView) override;
  void gridViewDidEndEditing(ui::GridView& gridView) override;

  // ---- KRContactSelectDelegate ----
  void contactSelectVc(ui::ViewController& picker, const std::vector<SelectedContact>& contacts) override;
  void contactSelectDidCancel(ui::ViewController& picker) override;

 private:
  void buildPage();
  void loadList();
  void takeLoadedList(const nlohmann::json& reply);
  // Compares the shown list with the loaded one; enables "保存" on a difference.
  bool compareWithOriginal();
  void setSaveEnabled(bool enabled);
  void sizePage();
  void reloadGrid();
  void sendChange(const UserPtr& user, bool add);
  void leave();

  int shareType_ = kNotShare;
  std::vector<UserPtr> blackList_;
  std::vector<UserPtr> originalBlackList_;
  std::vector<UserPtr> delBlackList_;
  bool isAdd_ = false;
  bool isDel_ = false;
  bool isSend_ = false;
  bool bGotContacts_ = false;
  bool bDelContacts_ = false;
};

}  // namespace parlix
