#pragma once
// The voice conference invitations received in this run, newest first: rings
// while a new one waits, and joins the conference of the invitation picked.
// The invitations are the call manager's; the list only shows them and marks
// the picked one handled. Main thread.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace ui {
class ProgressHUD;
}

class ConferenceInfo;

class ConferenceListVc : public KRSuperViewController,
                         public ui::TableViewDataSource,
                         public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "语音群聊邀请";
  static constexpr std::string_view kStopRing = "停止铃声";
  static constexpr std::string_view kFetching = "正在获取会议信息,请稍等";
  static constexpr std::string_view kInviteDetail = "邀请加入群聊室 %@";
  static constexpr std::string_view kJoin = "加入";
  static constexpr std::string_view kHandled = "已处理";
  static constexpr std::string_view kInOtherConference =
      "您还在语音会议中，点击确定将退出上一个会议！点击取消将留在原会议中。";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kNull = "null";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110";
  static constexpr std::string_view kGroupAvatarPlaceholder = "group_avatar_default";
  static constexpr int kMaxRows = 10;
  static constexpr double kRowHeight = 106;
  static constexpr int kAvatarSize = 140;

  ConferenceListVc();
  ~ConferenceListVc() override;
  std::string className() const override { return "ConferenceListVc"; }
  static void registerScreen();

  std::shared_ptr<ui::TableView> cfListTableview;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void stopPlayConferenceMusic();
  // The inviters' records, then the rows, then the ringtone.
  void reloadList();
  // Joins the invitation of the row (a row's selection or its button).
  void joinAt(int row);

  // The alert text of a failed join, by the error's code.
  static std::string joinErrorText(int code);
  // The inviter's name: the group nickname unless missing or "null", else
  // the own nickname, else the display name.
  static std::string inviterName(const nlohmann::json& brief);

  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  const std::map<std::string, nlohmann::json>& userInfoDic() const { return userInfoDic_; }

 private:
  void fetchInviters(const std::vector<std::string>& uids);
  void startRingIfAsked();
  void openConference(const ConferenceInfo& info);

  std::map<std::string, nlohmann::json> userInfoDic_;
  std::shared_ptr<ui::ProgressHUD> progressHud_;
  base::ScopedObservation newInvite_;
};

}  // namespace parlix
