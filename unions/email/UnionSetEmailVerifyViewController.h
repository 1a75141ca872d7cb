#pragma once
// The e-mail suffixes a union that admits members by e-mail accepts: up to
// five rows edited freely, checked, and saved as one comma-joined list with
// "完成". A saved list refreshes the union's record (and the joined-groups
// record) from the service's reply before the screen steps back.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "unions/email/UnionEmailVerifyCell.h"

namespace parlix {

namespace ui {
class Button;
class ProgressHUD;
}  // namespace ui
class KRGroupInfo;

class UnionSetEmailVerifyViewController : public KRSuperViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate,
                                          public UnionEmailVerifyCellDelegate {
 public:
  static constexpr std::string_view kTitle = "邮箱验证";
  static constexpr std::string_view kDoneTitle = "完成";
  static constexpr std::string_view kAddTitle = "添加邮箱后缀";
  static constexpr std::string_view kExplanation = "只有使用以下后缀邮箱的用户，才能通过邮件验证加入本联盟";
  static constexpr std::string_view kInvalidTip = "无效邮箱，请认真输入邮箱后缀";
  static constexpr std::string_view kLimitTip = "邮箱后缀最多能添加%d个";
  static constexpr std::string_view kUploading = "正在上传邮箱验证...";
  static constexpr std::string_view kSaveFailed = "保存邮箱验证失败";
  static constexpr std::string_view kSaved = "添加邮箱验证成功";
  static constexpr std::string_view kAddBackground = "s_new_green_action";
  static constexpr std::string_view kSuffixesKey = "emailSuffixs";
  static constexpr int kMaxEmailCount = 5;
  static constexpr double kInvalidTipTime = 2.0;
  static constexpr double kHudHideDelay = 0.3;
  static constexpr double kApplyDelay = 0.3;
  static constexpr double kSavedTipTime = 0.5;
  static constexpr double kBackDelay = 1.0;
  // Only the small phone's table makes room for the keyboard.
  static constexpr double kShortScreenHeight = 480;

  static std::shared_ptr<UnionSetEmailVerifyViewController> make();
  std::string className() const override { return "UnionSetEmailVerifyViewController"; }

  std::shared_ptr<KRGroupInfo> groupInfo;
  void setGroupInfo(std::shared_ptr<KRGroupInfo> info) { groupInfo = std::move(info); }
  // One entry per row as typed; the empty text is an empty row.
  std::vector<std::string> emailVerifyArray;

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> headerView;
  std::shared_ptr<ui::View> footerView;
  std::shared_ptr<ui::Button> addEmailButton;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  void addNewEmailVerify(ui::Control* sender);
  void updateEmalVerityToServer(ui::Control* sender);
  // Applies a successful save: the union's record from the reply, the tip,
  // then back.
  void backToPreview(const nlohmann::json& reply);
  // Whether the row being edited (if any) is acceptable; when it is not, its
  // editing ends and the tip shows.
  bool checkCurrentEditEmail();
  // The first non-empty row that is not a valid suffix, or -1.
  int firstInvalidRow() const;
  // The entries trimmed, empty ones left out, joined with ",".
  std::string joinedSuffixes() const;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(emailVerifyArray.size()); }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
    return UnionEmailVerifyCell::kRowHeight;
  }

  void deleteEmailVerifyItem(UnionEmailVerifyCell& cell) override;
  void textDidChanged(UnionEmailVerifyCell& cell, const std::string& emailSuffix) override;
  void textDidEditing(UnionEmailVerifyCell&) override {}

 private:
  UnionSetEmailVerifyViewController() = default;
  bool showsDeleteButton(int row) const;
  void updateAddControls();
  UnionEmailVerifyCell* editingCell();
  void showTipText(std::string_view text, double seconds);
  void keyboardWillShow(const base::Notification& note);
  void keyboardWillHide(const base::Notification& note);

  std::vector<base::ScopedObservation> keyboardObservations_;
};

}  // namespace parlix
