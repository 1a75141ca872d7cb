#pragma once
// The home page of one group or union: its cover, owner, member count and
// album in the header, the information rows, and a bottom bar that lets a
// visitor apply to join and a member enter the chat or the feeds.
//
// It shows the opener's record at once, then the stored main page of the
// last visit, then the service's. A stored reply that comes after the live
// one is dropped, and only a live one reaches the joined-groups store. A
// dissolved group (20704) is removed locally and the page closes itself.
//
// Main thread. Request completions hold the page weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/ChatSetDelegate.h"
#include "Utils/Controllers/GroupMembersManDelegate.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/KRInputAlert.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/Views/KRCellCommonCfg.h"
#include "data/KRGroupsManager.h"
#include "data/KRMessageListener.h"
#include "discover/GroupPluginViewCell.h"
#include "groups/home/GroupPageExpandViewCell.h"
#include "platform/base/Error.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class GestureRecognizer;
class Image;
class ImageView;
class Label;
class View;
}  // namespace parlix::ui

namespace parlix {

class ChatSettingCell;
class KRFeedInfo;
class KRGroupInfo;
class KRGroupMemberInfo;
class KRVTPhotoBrowser;
class KRVTPhotoBrowserDataSource;
class VTPhoto;

class GroupHomePageViewController : public KRSuperViewController,
                                    public KRConversationScreen,
                                    public KRGroupsManagerListener,
                                    public KRMessageListener,
                                    public KRInputAlertDelegate,
                                    public KRInputViewControllerDelegate,
                                    public ChatSetDelegate,
                                    public GroupMembersManDelegate,
                                    public GroupPageExpandViewCellDelegate,
                                    public GroupPluginViewCellDelegate,
                                    public KRCellOperationsOwner,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kScreenName = "GroupHomePageViewController";
  // Texts.
  static constexpr std::string_view kSetTitle = "设置";
  static constexpr std::string_view kEnterChat = "进入群聊";
  static constexpr std::string_view kEnterChatRoom = "进入聊天室";
  static constexpr std::string_view kFeedsTitle = "群组动态";
  static constexpr std::string_view kApplyText = "申请加入该 ";
  static constexpr std::string_view kAppliedText = "已申请加入该 ";
  static constexpr std::string_view kApplyAgainText = "再次申请加入该 ";
  static constexpr std::string_view kBecomeVip = "成为会员";
  static constexpr std::string_view kAcceptInvite = "同意加入";
  static constexpr std::string_view kDefaultWord = "群组";
  static constexpr std::string_view kApplyMessageTitle = "申请入群附言";
  static constexpr std::string_view kApplyEmailTitle = "申请入盟邮箱验证";
  static constexpr std::string_view kBadEmail = "无效邮箱地址, 请重新申请";
  static constexpr std::string_view kApplySent = "申请已发出";
  static constexpr std::string_view kJoinedGroup = "已加入群组";
  static constexpr std::string_view kJoinedUnion = "已加入联盟";
  static constexpr std::string_view kEmailNotice = "Fenro已经向您的邮箱发送了一封验证邮件, 请查收邮件确认";
  static constexpr std::string_view kPublicLimitFormat =
      "您已加入%d个公开群组，到达群组加入上限，您可以退出一些不常用的群组后申请加入。";
  static constexpr std::string_view kManageMyGroups = "管理我的群";
  static constexpr std::string_view kManageMyUnions = "管理我的盟";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kConfirm = "确定";
  static constexpr std::string_view kUpdateFailedFormat = "更新群组信息失败 %@";
  static constexpr std::string_view kMore = "更多";
  static constexpr std::string_view kNotMemberNoChat = "你还不是本群组成员,\n无法查看聊天";
  static constexpr std::string_view kInviteCaption = "邀请新成员";
  static constexpr std::string_view kNoFeedYet = "点击查看动态";
  static constexpr std::string_view kMembersOnly = "仅成员可见";
  static constexpr std::string_view kManagersOnly = "仅 主管理员可见";
  // Error codes.
  static constexpr std::string_view kCodeDissolved = "20704";
  static constexpr std::string_view kCodeJoinLimit = "20712";
  // Pictures.
  static constexpr std::string_view kGreenButton = "s_new_green_action";
  static constexpr std::string_view kDisabledButton = "15_chat_face_send_disable.png";
  static constexpr std::string_view kOwnerCover = "s_n_feed_img_large";
  static constexpr std::string_view kOtherCover = "s_n_feed_title_bg";
  static constexpr std::string_view kUnionMark = "s_n_group_union_mark_icon";
  static constexpr std::string_view kPrivateMark = "s_n_group_privite_mark_icon";
  static constexpr std::string_view kMemberBg = "s_n_group_page_member_bg.png";
  static constexpr std::string_view kOwnerPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kAlbumPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kBarcodePicture = "s_n_group_barcode";
  static constexpr std::string_view kPullPicture = "s_n_group_pull_loading";
  // An application blocks a new one this long (seconds).
  static constexpr double kApplicationLifetime = 86400;
  // Menu buttons carry these tags from the first on.
  static constexpr int kMenuButtonTag = 92222;
  static constexpr double kCoverSide = 320;

  static std::shared_ptr<GroupHomePageViewController> make();
  std::string className() const override { return std::string(kScreenName); }

  // ---- What openers set ----
  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo);
  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }
  // The service has answered since the page opened (what shows may be the cache's before).
  bool liveReplied() const { return liveReplied_; }
  // An edit of the name, introduction or place is waiting for its answer.
  bool updateInFlight() const { return updatesInFlight_ > 0; }
  // Told the error code when the page closes itself because of one.
  void setCmtDlg(std::function<void(int)> cmtDlg) { cmtDlg_ = std::move(cmtDlg); }
  std::string conversationGroupId() const override;
  void refreshGroupHomePageInfo() override { refreshGroupMainPageInfo(); }

  // ---- Rules on a record ----
  static bool isUnionGroup(const KRGroupInfo& group);
  static bool isVIPGroup(const KRGroupInfo& group);
  static bool isTeamManager(const KRGroupInfo& group);
  // The settings' level of `key`; absent reads 0. Unsigned, so a negative
  // level admits nobody.
  static uint32_t settingLevel(const KRGroupInfo& group, std::string_view key);
  static bool feedVisibility(const KRGroupInfo& group);
  static bool memberVisibility(const KRGroupInfo& group);
  static bool showInviteSectionReal(const KRGroupInfo& group, bool visitor);
  // A picture grid ("local") is shown too: its items are the only way to
  // the screens their links name.
  static bool isUsableGroupPluginsType(std::string_view type) {
    return type == "normal" || type == "banner" || type == "local";
  }
  static bool isUsableGroupComponentsType(std::string_view type) { return type == "table"; }
  // Positions 0-3 first, then above 3, each in the given order; negatives out.
  static std::vector<nlohmann::json> sortDataScoure(const std::vector<nlohmann::json>& plugins);
  // Every blank becomes "盟" for a union, else `defaultText`.
  static std::string getNewSettingText(std::string_view text, std::string_view defaultText, bool isUnion);
  struct ApplyButton {
    std::string title;
    bool enabled = true;
    bool operator==(const ApplyButton&) const = default;
  };
  // The apply button for a visitor: an invitation wins, then a pending
  // application (younger than a day), then the first application.
  static ApplyButton applyButtonFor(const KRGroupInfo& group, bool invited, std::optional<double> appliedAt,
                                    double now);
  struct InfoRow {
    std::string title;
    std::string value;
    std::string action;
    int cellType = 0;
    bool operator==(const InfoRow&) const = default;
  };
  // The group's card, the third row of every kind.
  static InfoRow cardRow(const KRGroupInfo& group);
  // The information section after the feed, member and card rows.
  static std::vector<InfoRow> informationRows(const KRGroupInfo& group, bool visitor, const std::string& unionName,
                                              const std::string& childGroups);
  // Rows whose right-hand text wraps and grows the row.
  static bool isArrangedRow(std::string_view action);
  // The table model of the information section, "s<section>" -> "r<row>"
  // row descriptions: feed, members, card, then the rows above.
  nlohmann::json tableDataModule() const;
  // ---- Header geometry ----
  // The cover for the table's vertical offset `y`: pulled down past 45
  // points it grows and stays centred, otherwise it moves slower than the
  // table. `edgeTop` is the top of the header's edge picture, if any.
  static ui::Rect coverFrameForOffset(double y, std::optional<double> edgeTop);
  // The pull-down indicator for the table's offset `y`: the picture turns
  // 4 degrees a point; its background follows the pull but stays above
  // `lowest`, fades over the last 20 points and leaves sight at 0.
  struct PullIndicator {
    double degrees = 0;
    double backgroundTop = 0;
    double alpha = 1;
    bool operator==(const PullIndicator&) const = default;
  };
  static PullIndicator pullIndicatorForOffset(double y, double lowest);
  // The member-count area for a text of that width.
  static double membersAreaWidth(double textWidth) { return textWidth > 150 ? 190 : textWidth + 40; }
  // The group menu's buttons across a bar `width` wide: at most three.
  static std::vector<ui::Rect> menuButtonFrames(double width, size_t entries);
  // The album grid: at most eight 70-point pictures, four in a row.
  static ui::Size albumGridSize(size_t pictures);

  // The region and the address as shown; an address alone without a region.
  static std::string placeText(const KRGroupInfo& group);

  // ---- Album browser ----
  // A tap on album picture `index`: back to a browser just below the page,
  // else a new browser at that picture.
  void albumItemTapped(size_t index);
  int numberOfPhotosInPhotoBrowser() const { return static_cast<int>(groupAlbumImages.size()); }
  // The full-size picture; null out of range.
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(int index) const;
  // The grid item's frame in the page's view; zero when out of range or not shown.
  ui::Rect goalFrameForIndex(int index);
  // The grid's thumbnail when it is cached.
  std::shared_ptr<ui::Image> performImageForIndex(int index) const;
  // Forwarding alone.
  std::vector<std::string> actionSheetTitlesInPhotoBrowser() const;
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const std::shared_ptr<ui::Image>& image,
                                      const std::function<void(const std::optional<base::Error>&)>& completion);

  // ---- State ----
  bool bVisitor = true;
  bool isInGroupBlackList = false;
  std::vector<nlohmann::json> pluginArray;
  std::vector<nlohmann::json> groupPluginInfos;
  std::vector<nlohmann::json> componentsArray;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> groupMembers;
  std::string authInfo;
  std::string groupUnionName;
  std::string childgroupsCount;
  std::vector<std::string> groupAlbumImages;
  std::optional<std::string> gnameTemp;
  std::optional<std::string> gintroTemp;
  std::shared_ptr<KRInputAlert> applyAlert;
  std::shared_ptr<KRFeedInfo> feedInfo;

  // ---- Loading ----
  void getCacheGroupMainPageInfo();
  void refreshGroupMainPageInfo();
  void parseGroupMainPageInfoJsonRet(const std::optional<nlohmann::json>& reply, bool isCache);
  void getGroupUserShow();
  // Sends the name and introduction kept in gnameTemp/gintroTemp, and with
  // `withPlace` the record's place too.
  void updateGroupInfo(bool withPlace);

  // ---- Editing ----
  // The description editor, titled " 简介" with its limits halved.
  void editGroupDes();
  void inputViewControllerWithText(const std::string& text) override;
  // The place picker's answer; zero coordinates and no address clear the place.
  void locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                              const std::optional<std::string>& title, const std::optional<std::string>& addressPoiid);

  // ---- Cover ----
  static constexpr std::string_view kCoverSheetTitle = "设置群组头像";
  static constexpr std::string_view kTakePhoto = "拍照";
  static constexpr std::string_view kFromAlbum = "从手机相册选择";
  static constexpr int32_t kCoverPictureType = 2;
  // Offers to take or pick the group's picture, in the application's window.
  void addGroupCover();
  // The picked picture: shown at once, then sent; a refusal puts the old one back.
  void imagePickerControllerDidFinishPickingImage(const std::shared_ptr<const ui::Image>& image, bool fromCamera);

  // ---- Header and bars ----
  void refreshGroupInfoShow();
  void refreshTitle();
  void resetBottomView();
  void showAlertWithMsg(const std::string& message);

  // ---- Joining ----
  bool checkGroupSetting();
  bool isEmailVerifyUnion();
  bool isManageVerifyUnion();
  bool isGroupNeedApply();
  void applyJoinGroup();
  void doApplyJoinInAction(const std::optional<std::string>& message);
  void inputAlert(KRInputAlert& alert, bool clickedButton, const std::optional<std::string>& inputText) override;

  // ---- Actions ----
  void groupEditAction(ui::Control* sender);
  // The information rows' actions, by the row's action name.
  void performRowAction(std::string_view action);
  void showGroupFeeds();
  // The group's feeds, or back to them when the page was opened from them.
  void openTimeline();
  void showGroupMembers();
  void scanTeamCard();
  void unionChildGroup();
  void unionTrainMsg();
  void showGroupUnion();
  void showGroupLevel();
  void selectGeoAction();
  void groupPageExpandCellInviteAction(GroupPageExpandViewCell& cell) override;

  // ---- Plug-ins ----
  void groupPluginViewCellWithBannerAction(GroupPluginViewCell& cell) override;
  void groupPluginViewCellWithExpandBannerAction(GroupPluginViewCell& cell) override;
  void groupPluginViewCellWithGridView(GroupPluginViewCell& cell, int itemIndex) override;

  // ---- Callbacks of the member list and the chat settings ----
  void groupMembersManDeletedMembers(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members,
                                     int listCount) override;
  void refreshGroupHomePageMembers() override { refreshGroupMainPageInfo(); }
  void ChatSetdidDelGroup() override { refreshTitle(); }
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override;
  void refreshApplyJoinBottomButton() override;

  // ---- Chat ----
  void joinChatAction();
  void showJoinChatRoomNotice();
  void joinChatRoom();
  void openChatView(bool isRoom);

  // ---- Listeners ----
  void groupsManagerReset(const std::vector<GroupPtr>& groups) override;
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;

  // ---- Table ----
  int numberOfSectionsInTableView(ui::TableView& tableView) override;
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& tableView, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
  // A tap on a part of a cell selects the row under it.
  void handleTapAt(ui::GestureRecognizer& recognizer);
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  // ---- Views ----
  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::ImageView> bkImageView;
  std::shared_ptr<ui::ImageView> privateImg;
  std::shared_ptr<ui::ImageView> ownerHeadImageView;
  std::shared_ptr<ui::Label> ownerLabel;
  std::shared_ptr<ui::View> membersView;
  std::shared_ptr<ui::Label> membersLabel;
  std::shared_ptr<ui::View> groupImagesView;
  std::shared_ptr<ui::View> authView;
  std::shared_ptr<ui::Label> authTitleLabel;
  std::shared_ptr<ui::Label> authIntroLabel;
  std::shared_ptr<ui::View> bottomButtonViewContainer;
  std::shared_ptr<ui::Button> bottomButton;
  std::shared_ptr<ui::View> bottomVisitorViewContainer;
  std::shared_ptr<ui::Button> bottomChatButton;
  std::shared_ptr<ui::Button> bottomSetButton;
  std::shared_ptr<ui::ImageView> loadingView;
  std::shared_ptr<ui::View> loadingBgView;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  ~GroupHomePageViewController() override;

 private:
  GroupHomePageViewController() = default;
  void buildViews();
  void layoutHeader();
  // The conversation and the joined record of a dissolved group go.
  void removeDissolvedGroup();
  // Tells the opener and leaves.
  void closeDissolved();
  void addMenuButtons(const nlohmann::json& menu);
  void openMenuEntry(size_t index);
  bool onNavigationStack() const;
  std::string applyWord() const;
  void registerListeners();
  void unregisterListeners();
  enum class SectionKind { Component, Plugins, Information };
  SectionKind sectionKind(int section) const;
  const nlohmann::json* pluginOf(GroupPluginViewCell& cell);
  // The group chat two or more screens down, searched to the second screen.
  ui::ViewControllerPtr openGroupChatBelow() const;
  void pushScreen(const ui::ViewControllerPtr& screen);
  nlohmann::json feedRow() const;
  nlohmann::json membersRow() const;
  std::string hiddenNote(std::string_view key) const;
  void addRowTaps(const std::vector<std::shared_ptr<ui::View>>& parts);
  int informationSection() const;
  void registerCellOperations();
  ui::TableViewCellPtr settingRowCell(ui::TableView& table, const ui::IndexPath& indexPath, double height);
  void fillComponentRow(ChatSettingCell& cell, const nlohmann::json& row, int place);

  std::shared_ptr<KRGroupInfo> groupInfo_;
  std::function<void(int)> cmtDlg_;
  bool liveReplied_ = false;
  // Pages from the service taken so far: an edit's answer older than the
  // latest page must not put its older record back.
  uint64_t livePages_ = 0;
  int updatesInFlight_ = 0;
  bool listening_ = false;
  std::vector<std::shared_ptr<ui::Button>> menuButtons_;
  // The record's place before an update that may be refused.
  struct Place {
    std::optional<std::string> address;
    std::optional<std::string> addressPoiid;
    std::optional<std::string> region;
    float latitude = 0;
    float longitude = 0;
  };
  std::optional<Place> placeBeforeUpdate_;
  std::shared_ptr<KRVTPhotoBrowserDataSource> photoBrowserSource_;
  std::vector<std::shared_ptr<ui::ImageView>> albumCells_;
};

}  // namespace parlix
