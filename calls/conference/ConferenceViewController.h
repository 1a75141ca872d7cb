#pragma once
// The in-call screen of a group voice conference: the people in the room, a
// three-line log of conference events, loudspeaker and microphone switches,
// inviting more group members, the organizer's management screen, and
// hang-up. The call belongs to VoicemediaManager: the screen never places
// it, only ends it, and sends every conference command through it. Main
// thread; the manager's notifications are handed to the main queue.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Date.h"
#include "platform/base/Error.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace ui {
class Button;
class Label;
}  // namespace ui

class KRGroupInfo;
class KRUserInfo;
struct VoiceCallEvents;

class ConferenceViewController : public KRSuperViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "语音群聊";
  static constexpr std::string_view kSettings = "设置";
  static constexpr std::string_view kFirstNotice = "您现在语音会议中";
  static constexpr std::string_view kMutedNotice = "%@%@被禁止说话";
  static constexpr std::string_view kUnmutedNotice = "%@%@被解除禁止";
  static constexpr std::string_view kKickedNotice = "%@%@被踢出会议";
  static constexpr std::string_view kCountSuffix = "等%d人";
  static constexpr std::string_view kLeftNotice = "%@离开会议";
  static constexpr std::string_view kWillEndNotice = "语音会议还有%d秒结束";
  static constexpr std::string_view kEndedTip = "该语音会议已经结束";
  static constexpr std::string_view kErrorTip = "会议异常终止";
  static constexpr std::string_view kSpeakerOn = "扬声";
  static constexpr std::string_view kSpeakerOff = "取消扬声";
  static constexpr std::string_view kMuteOn = "静音";
  static constexpr std::string_view kMuteOff = "取消静音";
  static constexpr std::string_view kSpeakerClosedTip = "关闭扬声";
  static constexpr std::string_view kSpeakerOpenedTip = "开启扬声";
  static constexpr std::string_view kMuteClosedTip = "已关闭静音";
  static constexpr std::string_view kMuteOpenedTip = "开启静音";
  static constexpr std::string_view kInvite = "邀请";
  static constexpr std::string_view kManage = "管理";
  static constexpr std::string_view kHangUp = "挂断";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kRefresh = "刷新";
  static constexpr std::string_view kJoinedFooter =
      "您已成功加入会议,点击右上角设置-邀请,可以邀请其它群成员参加会议";
  static constexpr std::string_view kTimePattern = "[MM-dd:HH:mm:ss] ";
  static constexpr double kRowHeight = 87;
  static constexpr size_t kMaxNotices = 3;
  static constexpr double kCloseDelay = 2.0;
  static constexpr int kWillEndRepeats = 3;
  static constexpr int kInviteSourceType = 5;

  // What a button of the settings sheet does.
  enum class SheetAction { Mute, Speaker, Invite, Manage, HangUp, Cancel };

  ConferenceViewController();
  ~ConferenceViewController() override;
  std::string className() const override { return "ConferenceViewController"; }
  static void registerScreen();

  // Set by the opener: "roomid", "uid", "groupid", "key".
  std::map<std::string, std::string> userInfo;
  std::shared_ptr<KRGroupInfo> groupInfo;
  bool isOrganizer = false;
  // Joining or back to a conference in progress: the member list is fetched at load.
  bool isback = false;

  std::shared_ptr<ui::TableView> tableview;
  std::shared_ptr<ui::Label> stateLabel;
  // The list's footer (the design's `titleLabel`; the base screen's title
  // label already has that name).
  std::shared_ptr<ui::Label> footerLabel;
  std::shared_ptr<ui::Button> muteBtn, speakerBtn, endBtn, addOtherUser, refreshBtn, managerBtn;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Operations.
  void toolBarRightAction();
  void speakerAction();
  void muteAction();
  void addOtherAction();
  void managerConference();
  void refreshmemberAction();
  void endAction();
  void hideViewConctroller();
  void addmessage(std::string_view text);
  std::shared_ptr<KRUserInfo> getUserByUid(const std::string& uid) const;
  void saveConferenceInfo();
  void selfDismiss();

  // The manager's notifications, on the main queue.
  void receiveMemberList(const std::vector<std::string>& users);
  void receiveMemberEvent(const std::string& type, const std::vector<std::string>& users);
  void receiveWillEnd(const std::string& roomId, int seconds);
  void receiveExpired(const std::string& roomId);

  // Call events (as the manager's attached screen).
  void mediaCallConnectedByUser(const std::string& uid);
  void mediaCallEndByUser(const std::string& uid);
  void mediaCallRemotePauseByUser(const std::string& uid);
  void mediaCallError(const base::Error& error, const std::string& uid);

  // ui::TableViewDataSource / ui::TableViewDelegate
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  // "[MM-dd:HH:mm:ss] " in local time, the text and a line feed.
  static std::string noticeLine(std::string_view text, base::Date date);
  // The notice of a mute, unmute or kick naming the first member, with the
  // count after it from two members on; empty for any other type.
  static std::string memberNotice(std::string_view type, const std::vector<std::string>& names);
  // The sheet's button titles in order, and what the tapped index does.
  static std::vector<std::string> sheetTitles(bool organizer, bool muted, bool speakerOn);
  static SheetAction sheetActionAt(bool organizer, int index);

  const std::vector<std::string>& noticeArray() const { return noticeArray_; }
  const std::vector<std::string>& members() const { return members_; }
  const std::vector<std::shared_ptr<KRUserInfo>>& userInfoArray() const { return userInfoArray_; }
  const std::string& roomid() const { return roomid_; }
  bool speakerEnable() const { return speakerEnable_; }
  bool muteEnable() const { return muteEnable_; }
  bool isClosed() const { return haspopVC_; }

 private:
  void buildView();
  void observe();
  void fetchRecords(const std::vector<std::string>& uids);
  void reload();
  void closeLater(std::string_view tip);
  std::string nameOf(const std::string& uid) const;

  std::string roomid_, groupid_;
  std::vector<std::string> members_;
  std::vector<std::shared_ptr<KRUserInfo>> userInfoArray_;
  std::map<std::string, std::shared_ptr<KRUserInfo>> memberInfoDic_;
  // Whom the rows stand for, in order; a row shows once its record is known.
  // Records arrive in any order against the lists and events that change it.
  std::vector<std::string> rowUids_;
  std::string myUid_;
  void rebuildRows();
  std::vector<std::string> noticeArray_;
  bool speakerEnable_ = false;
  bool muteEnable_ = false;
  bool goInvitePage_ = false;
  bool noshowStatuBar_ = false;
  bool hiddenVC_ = false;
  bool haspopVC_ = false;
  // A close with its notice is pending.
  bool closingLater_ = false;
  std::shared_ptr<VoiceCallEvents> callEvents_;
  std::vector<base::ScopedObservation> observations_;
  std::shared_ptr<ui::ViewController> picker_;
};

}  // namespace parlix
