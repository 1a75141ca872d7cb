#pragma once
// The "more" sheet of one feed, drawn on the bottom sheet: a share row (the
// service's union, group, friend and circle targets, Weibo and RuZodu) and an
// operation row that depends on the feed's kind, its author, a few of its
// flags and the viewer's role in its group. The role is asked each time the
// sheet shows; until it is answered the opening row stays, and a role reply
// that cannot be read leaves that row in place with a tip.
//
// The opener keeps the sheet for as long as its screen lives (the bottom
// sheet holds it only weakly), sets the owner and the feed and calls
// showShareAction. Operations change only the record they were given and
// tell the owner, who redraws.
//
// Main thread; the owner is not retained and every optional answer is
// checked before it is sent.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRRuZoduCard.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Views/KRCustomerSheet.h"
#include "platform/base/Data.h"
#include "platform/ui/OptionalOperations.h"

namespace parlix::ui {
class Image;
class TableView;
class ViewController;
}  // namespace parlix::ui

namespace parlix {

class KRConversationInfo;
class KRFeedInfo;
class KRSDKShareView;

class KRFeedShareActionSheetDelegate : public ui::OptionalOperations {
 public:
  // After a successful delete, or a meal invitation cancelled.
  virtual void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>& feed) = 0;
  // The activity is to be edited.
  virtual void editActivityInShareAction(const std::shared_ptr<KRFeedInfo>& feed) { notImplemented(); }
  // After a successful join or leave; isLiked is already flipped.
  virtual void exitAndJoinActivityShareAction(const std::shared_ptr<KRFeedInfo>& feed, const nlohmann::json& jsonRet) {
    notImplemented();
  }
  // After pinning or unpinning; isTop already set.
  virtual void stickFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) { notImplemented(); }
  // After an essence change; props "group_status_type" already set.
  virtual void essenceFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) { notImplemented(); }
  // The owner's list, whose header view an activity's share picture is
  // drawn from (the feed detail's header); null for none.
  virtual std::shared_ptr<ui::TableView> shareActionTableView() { return nullptr; }
};

class KRFeedShareActionSheet : public KRCustomerSheetDelg,
                               public KRRootSelectorDelegate,
                               public std::enable_shared_from_this<KRFeedShareActionSheet> {
 public:
  // Operation item texts (the "op" of each item).
  static constexpr std::string_view kDeleteTitle = "删除";
  static constexpr std::string_view kReportTitle = "举报";
  static constexpr std::string_view kStickTitle = "置顶";
  static constexpr std::string_view kUnstickTitle = "取消置顶";
  static constexpr std::string_view kEssenceTitle = "精华";
  static constexpr std::string_view kUnessenceTitle = "取消精华";
  static constexpr std::string_view kJoinTitle = "参加活动";
  static constexpr std::string_view kLeaveTitle = "退出活动";
  static constexpr std::string_view kEditTitle = "编辑活动";
  static constexpr std::string_view kCancelActivityTitle = "取消活动";
  static constexpr std::string_view kNoticeTitle = "发送群通知";
  static constexpr std::string_view kCancelMealTitle = "取消蹭饭";
  static constexpr std::string_view kSubscribeTitle = "转发到直通车";
  static constexpr std::string_view kCopyLinkTitle = "复制链接";

  // Confirmations.
  static constexpr std::string_view kDeleteQuestion = "是否确认删除?";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kConfirmTitle = "确认";
  static constexpr std::string_view kCancelActivityMessage = "当前的活动将会被删除，删除后不可恢复";
  static constexpr std::string_view kNoTitle = "否";
  static constexpr std::string_view kYesTitle = "是";
  static constexpr std::string_view kCancelMealMessage = "真的要冷酷的取消饭局吗？\n现在取消，是要扣掉5个信誉值的。";
  static constexpr std::string_view kCancelMealPlaceholder = "请输入理由";
  static constexpr int kCancelMealReasonLength = 15;
  static constexpr std::string_view kReportSheetTitle = "举报该动态";
  static constexpr std::string_view kReportSpam = "垃圾广告";
  static constexpr std::string_view kReportErotic = "色情信息";
  static constexpr std::string_view kReportOther = "其他不当信息";
  static constexpr int kReportTargetFeed = 3;

  // Tips and HUDs.
  static constexpr std::string_view kStickDone = "置顶成功";
  static constexpr std::string_view kUnstickDone = "已取消置顶";
  static constexpr std::string_view kEssenceDone = "设置精华成功";
  static constexpr std::string_view kUnessenceDone = "取消精华成功";
  static constexpr std::string_view kReportDone = "举报信息已提交";
  static constexpr std::string_view kReportDoneDetail = "我们会在24小时内尽快为您处\n理，感谢您对Fenro的支持。";
  static constexpr std::string_view kNoticeDone = "群通知发送成功";
  static constexpr std::string_view kNoticeStarted = "活动已开始，不能发送群通知";
  static constexpr std::string_view kNoticeOver = "活动已结束，不能发送群通知";
  static constexpr std::string_view kJoinClosed = "报名已截止";
  static constexpr std::string_view kLeaveStarted = "活动已开始";
  static constexpr std::string_view kLeaveOver = "活动已结束";
  static constexpr std::string_view kShared = "已分享";
  static constexpr std::string_view kSent = "已发送";
  static constexpr std::string_view kForwarded = "转发成功";
  static constexpr std::string_view kInvalidShare = "无效信息, 不能分享";
  static constexpr std::string_view kLinkCopied = "链接复制成功";
  static constexpr std::string_view kRzMissing = "RuZodu未安装！";
  static constexpr std::string_view kFriendPlaceholder = "给朋友留言";
  // How long a success HUD stays; "已发送" and the report's are shorter and longer.
  static constexpr double kHudSeconds = 1.5;
  static constexpr double kSentHudSeconds = 1.0;
  static constexpr double kReportHudSeconds = 2;
  static constexpr double kLinkTipSeconds = 2;

  // Recipient selector modes of the share targets.
  static constexpr int kSelectPeople = 4;
  static constexpr int kSelectGroups = 5;
  static constexpr int kSelectUnions = 6;
  // selectShareType values.
  static constexpr int kShareToPerson = 0;
  static constexpr int kShareToGroup = 1;
  static constexpr int kShareToCircle = 2;
  // Share row positions.
  enum SharePosition { kUnion, kGroup, kFriend, kFriendCircle, kWeibo, kRzFriend, kRzMoments };

  // A Weibo or RuZodu text counts at most this much (a Chinese character 2).
  static constexpr int64_t kWeiboTextCount = 60;
  static constexpr size_t kRzTitleLength = 512;

  static std::shared_ptr<KRFeedShareActionSheet> init();
  ~KRFeedShareActionSheet() override;

  // The screen the sheet shows over and the answers' receiver (usually the
  // same object); neither is retained.
  void setOwner(const std::shared_ptr<ui::ViewController>& screen, std::weak_ptr<KRFeedShareActionSheetDelegate> owner);
  void setShareFeedInfo(std::shared_ptr<KRFeedInfo> feed) { shareFeedInfo_ = std::move(feed); }
  const std::shared_ptr<KRFeedInfo>& shareFeedInfo() const { return shareFeedInfo_; }

  // Builds the rows, asks the role of a group feed and slides the sheet in.
  void showShareAction();
  // Closes the bottom sheet as its cancel button does.
  void hiddenShareAction();
  bool isShown() const;
  const std::shared_ptr<KRCustomerSheet>& csheet() const { return csheet_; }
  // The operation row's texts as they stand (before showing: the opening row).
  std::vector<std::string> operationTitles();
  bool showsShareRow() const { return showShareSection_; }

  int myRole() const { return myRole_; }
  int selectType() const { return selectType_; }
  int selectShareType() const { return selectShareType_; }
  const std::shared_ptr<KRConversationInfo>& selectConv() const { return selectConv_; }

  bool isVIPGroup();
  bool isEssence() const;
  bool isRubMealFeed() const;
  bool isCanShareToSubscribe();

  // ---- KRCustomerSheetDelg / KRRootSelectorDelegate ----
  void customerSheetClickAt(const ui::IndexPath& indexPath, const std::optional<std::string>& action) override;
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject) override;

  // ---- What a share carries (the feed as given) ----
  struct WeiboShare {
    std::string title;
    std::string status;
  };
  static WeiboShare weiboShare(KRFeedInfo& feed);
  // The words of a meal starting at `hour` (0-24); "" for any other value.
  static std::string_view mealWordForHour(int hour);
  // The landing link of the feed; null when its host is not set.
  static std::optional<std::string> landingLink(const KRFeedInfo& feed);
  // The RuZodu card for `scene` (0 a friend, 1 the moments); `snapshot`
  // replaces an activity's thumbnail.
  static KRRuZoduCard::Card rzCard(KRFeedInfo& feed, int scene, const std::shared_ptr<ui::Image>& snapshot);
  // The feed's single picture at share size.
  static std::string Url4ShowOneImage(const KRFeedInfo& feed);

  // ---- Share entry points (share row and operation row) ----
  void doShareFeedUnionSheetAction() { shareRootSelectorWithType(kSelectUnions); }
  void doShareFeedGroupSheetAction() { shareRootSelectorWithType(kSelectGroups); }
  void doShareFeedContactsSheetAction() { shareRootSelectorWithType(kSelectPeople); }
  void doShareFeedFriendCircleSheetAction() { actionForShareToConv(nullptr, kShareToCircle); }
  void newdoShareFeed2Wb();
  void doShareFeed2Rz() { shareFeed2Rz(0); }
  void doShareFeed2Circle() { shareFeed2Rz(1); }
  void shareToSunscribe();
  void copyLink();

  void shareRootSelectorWithType(int type);
  void actionForShareToConv(const std::shared_ptr<KRConversationInfo>& conversation, int type);
  void doShareFeedToFenro(const std::optional<std::string>& comment);
  void shareAFeedToConversation(const std::shared_ptr<KRConversationInfo>& conversation);
  void shareFeed2Rz(int scene);
  // The confirm panel on screen, if any.
  const std::shared_ptr<KRSDKShareView>& sharePanel() const { return sharePanel_; }

 private:
  KRFeedShareActionSheet() = default;

  // Rows.
  void buildOpeningRow();
  bool asksRole() const;
  void setContentWithRubMealFeed();
  void setContentWithNormalFeed();
  void getRoleFromGroupAndRefreshSheet(const std::shared_ptr<KRCustomerSheet>& sheet);
  void refreshWithRole(int role);
  void append(const nlohmann::json& item);
  bool holds(const nlohmann::json& item) const;
  bool ownFeed() const;
  bool groupFeed() const;
  bool stickableGroup();
  bool isActivity() const;

  // Operations, by their item's action name.
  void runAction(const std::string& action);
  void beforeDeleteActionConfirmActionSheetWithTag();
  void beforeDeleteActionConfirmAlertViewWithTag();
  void showHotTagsAlert();
  void doDeleteFeedSheetAction(const std::optional<std::string>& reason);
  void doStickFeedSheetAction(bool top);
  void updateEssenceFeed();
  void doReportFeedSheetAction();
  void sendReportMessage(int reasonType);
  void sendGroupActivityMsg();
  void joinOrExitActivity(bool join);

  std::shared_ptr<ui::View> ownerView() const;
  void tip(std::string_view text) const;
  void hud(std::string_view text, double seconds, std::string_view detail = {}) const;

  nlohmann::json actionSheetIndexSelDic_ = nlohmann::json::object();
  std::shared_ptr<KRCustomerSheet> csheet_;
  std::shared_ptr<KRFeedInfo> shareFeedInfo_;
  std::shared_ptr<KRConversationInfo> selectConv_;
  int selectShareType_ = 0;
  std::weak_ptr<ui::ViewController> screen_;
  std::weak_ptr<KRFeedShareActionSheetDelegate> owner_;
  int myRole_ = 0;
  int selectType_ = 0;
  bool showShareSection_ = false;
  nlohmann::json operateArray_ = nlohmann::json::array();
  std::shared_ptr<KRSDKShareView> sharePanel_;
  std::shared_ptr<class KRActionSheet> confirmSheet_;
};

}  // namespace parlix
