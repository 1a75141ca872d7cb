#pragma once
// A user's profile page: the header (avatar, names, id, gender, age,
// constellation, friend-circle marks), the greetings of a stranger, the
// picture and gift strips, the text rows and the user's groups below, and a
// footer with the actions on another user. The page shows its own copy of
// the user's record: the known one at once, else the cached reply and then
// the service's. Main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Error.h"
#include "profile/PhotoAlbumViewController.h"
#include "platform/ui/GridView.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRProfileGreetView;

class KRGreetAlertView;
class KRGroupInfo;
class KRMsgItemInfo;
class KRUserInfo;
class PersonalProfileVcDelegate;
class PhotoItemInfo;
class ChatSetDelegate;
namespace ui {
class Button;
class Image;
class ImageView;
class Label;
}  // namespace ui

class PersonalProfileViewController : public KRSuperViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate,
                                      public ui::GridViewDataSource,
                                      public PhotoAlbumViewControllerDelegate {
 public:
  static constexpr std::string_view kTitle = "详细资料";
  static constexpr std::string_view kOwnTitle = "我的资料";
  static constexpr std::string_view kOtherTitle = "详情资料";
  static constexpr std::string_view kEditTitle = "编辑";
  static constexpr std::string_view kMoreTitle = "更多";
  static constexpr std::string_view kNoUser = "用户不存在";
  static constexpr double kNoUserSeconds = 1.0;
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  // A stranger met nearby is greeted: the follow carries a typed greeting.
  static constexpr std::string_view kGreetTitle = "打招呼";

  // The footer's bottom button, by what the page knows of the user.
  static constexpr std::string_view kInviteUnionTitle = "邀请加入联盟";
  static constexpr std::string_view kInviteGroupTitle = "邀请加入群组";
  static constexpr std::string_view kChatTitle = "聊天";
  static constexpr std::string_view kVerifyTitle = "通过验证";
  static constexpr std::string_view kAddContactTitle = "添加到联系人";
  static constexpr std::string_view kNewFriendsPeer = "4";
  static constexpr std::string_view kGreetingsPeer = "6";
  static constexpr int32_t kFromGreetings = 2;

  static constexpr std::string_view kRemarkFormat = "备注名: %@";
  static constexpr std::string_view kIdFormat = "Fenro号: %@";
  static constexpr std::string_view kMaleGender = "m";
  static constexpr std::string_view kMalePicture = "s_n_profile_men";
  static constexpr std::string_view kFemalePicture = "s_n_profile_women";
  static constexpr std::string_view kCircleBlockPicture = "17_block_peer";
  static constexpr std::string_view kCircleShieldPicture = "17_shield_peer";
  static constexpr std::string_view kRowsBackground = "s_n_profile_cellbg";
  static constexpr std::string_view kHeaderBackground = "s_n_profile_bg@2x";
  static constexpr std::string_view kGreenButton = "s_new_green_action";
  static constexpr std::string_view kWhiteButton = "s_n_white_btn";
  static constexpr std::string_view kWhiteButtonHover = "s_n_white_btn_hover";
  static constexpr std::string_view kWeiboJumpPath = "/weibo/jump";
  static constexpr int kGreetingsLimit = 50;
  static constexpr int kGreetingsShown = 3;

  // Geometry of the page.
  static constexpr double kFooterHeight = 58;
  static constexpr double kHeaderHeight = 85;
  static constexpr double kOptionalTop = 87;
  static constexpr double kStripGap = 19;
  static constexpr double kRowHeight = 48;
  static constexpr double kRowLabelHeight = 21;
  static constexpr double kMarkSide = 21;
  static constexpr double kMarkInset = 11;
  static constexpr double kMarkStep = 32;
  static constexpr double kNameFontSize = 18;
  static constexpr double kNameMinFontSize = 12;
  static constexpr double kAgeMinFontSize = 8;
  // Tags inside the rows and the optional area.
  static constexpr int kRowTextTag = 1;
  static constexpr int kRowButtonTag = 2;
  static constexpr int kRowSeparatorTag = 10;
  static constexpr int kRowsBackgroundTag = 100;
  static constexpr int kMarkTag = 2201;

  // The text rows, top to bottom.
  enum Row { kNumberRow, kRegionRow, kSignatureRow, kSchoolRow, kCompanyRow, kCareerRow, kInterestRow, kWeiboRow };
  static constexpr int kRowCount = 8;

  // The screen that shows `uid`: its profile page, or for a public account
  // its conversation settings, which tell `settingsDelegate` (the chat it
  // was opened from) of their changes. `record` is the user's record when known.
  static ui::ViewControllerPtr getProfileInstanceBy(const std::string& uid,
                                                    const std::shared_ptr<KRUserInfo>& record = nullptr,
                                                    std::weak_ptr<ChatSetDelegate> settingsDelegate = {});

  std::string className() const override { return "PersonalProfileViewController"; }
  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;
  void viewDidUnload() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // Drops an open greeting dialog first.
  void backAction(ui::Control* sender) override;

  // The page shows a copy of it, made when the page loads.
  void setUserInfo(std::shared_ptr<KRUserInfo> user);
  // The record then comes from the followings or the service.
  void setUserId(std::string uid) { userId_ = std::move(uid); }
  void setGroupInfo(std::shared_ptr<KRGroupInfo> group) { groupInfo_ = std::move(group); }
  // Following forces verification: the button greets, with a greeting typed first.
  void setBforceVerify(bool force) { bforceVerify_ = force; }
  // Opened to invite the user into the group of setGroupInfo.
  void setBfromInvite(bool invite) { bfromInvite_ = invite; }
  // Where the page was opened from, sent with a follow (people nearby: 1, greetings: 2).
  void setSourceComing(int32_t source) { sourceComing_ = source; }
  // The system conversation the page was opened from ("4" or "6").
  void setMsgFromID(std::string peer) { msgFromID_ = std::move(peer); }
  void setIsSponsor(bool sponsor) { isSponsor_ = sponsor; }
  // Run after the user left the followings, instead of leaving the page.
  void setDeleteFollowingBlock(std::function<void(std::shared_ptr<KRUserInfo>)> block) {
    deleteFollowingBlock_ = std::move(block);
  }
  // Sent as the source of a follow made here ("group", "weibo", "contact", ...).
  void setSourceType(std::optional<std::string> type) { sourceType_ = std::move(type); }
  void setSourceValue(std::optional<std::string> value) { sourceValue_ = std::move(value); }
  void setDelagte(std::weak_ptr<PersonalProfileVcDelegate> delegate) { delegate_ = std::move(delegate); }
  // The greeting alert while it shows.
  const std::shared_ptr<KRGreetAlertView>& hiAlert() const { return hiAlert_; }

  const std::shared_ptr<KRUserInfo>& userInfo() const { return user_; }
  // The service's own record has come (a stored one may show before it).
  bool hasLiveUser() const { return liveUserReplied_; }
  // A user request is running.
  bool isLoadingProfile() const { return bLoadingProfile_; }
  // The page shows the signed-in user.
  bool isOwnProfile() const;
  // Redraws the page from the record and the lists.
  void refreshView();
  // The bottom button's title for the user shown.
  void resetFooterView();
  // Takes a user reply, stored (`isCache`) or live; false when it changed nothing.
  bool parseUserInfoJsonRet(const std::optional<nlohmann::json>& reply, bool isCache);
  // The greetings of the user shown, when it came from "4" or "6".
  const std::vector<std::shared_ptr<KRMsgItemInfo>>& greetMessages() const { return greetMessageArray_; }
  // The view of a text row; shown when it is in the optional area.
  const std::shared_ptr<ui::View>& rowView(Row row) const { return rowViews_[row]; }
  bool isRowShown(Row row) const;

  // Table and grid data sources: the groups section and the strips.
  int numberOfSectionsInTableView(ui::TableView& tableView) override;
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                     const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& tableView, int section) override;
  double tableViewHeightForFooterInSection(ui::TableView& tableView, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
  ui::ViewPtr tableViewViewForFooterInSection(ui::TableView& tableView, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;

  // ---- strips and groups: public ----
  static constexpr int kPicGridTag = 1010;
  static constexpr int kGroupPicGridTag = 1011;
  static constexpr int kGiftGridTag = 1012;
  static constexpr int kStripLimit = 4;
  static constexpr int kGroupShowType = 2;
  static constexpr std::string_view kPicListFailed = "获取用户相册失败,%@";
  static constexpr std::string_view kArrowPicture = "s_n_card_arrow";
  static constexpr std::string_view kGiftClass = "receive";
  static constexpr double kArrowX = 301.5;
  static constexpr double kItemSide = 48;
  static constexpr double kGiftItemHeight = 59;
  static constexpr double kGroupSectionGap = 19;

  void getPicsList();
  void getGroupPicsList();
  void getGiftList();
  // Takes a picture list reply, stored (`isCache`) or live.
  void parsePicJsonRet(const std::optional<nlohmann::json>& reply, bool isCache, bool isGroupPics);
  // Redraws once the strips it waits for have answered.
  void connectFinish();
  void getGroupList();
  // The strips' arrows.
  void showFriendCircle();
  void showGroupFeedAction();
  void showReceiveGift();
  // A Weibo user's photos open in the album.
  void openWeiboAlbum();
  // The album added or removed one of the user's photos.
  void photoAlbumViewAddPhotoItem(const std::shared_ptr<PhotoItemInfo>& item) override;
  void photoAlbumViewDelPhotoItem(const std::shared_ptr<PhotoItemInfo>& item) override;

  std::vector<std::shared_ptr<PhotoItemInfo>> picInfoItems;
  std::vector<std::shared_ptr<PhotoItemInfo>> groupPicInfoItems;
  std::vector<nlohmann::json> giftArray;
  std::vector<std::shared_ptr<KRGroupInfo>> groupsJoined;
  bool getPicListFinished = false;
  bool getGroupPicListFinished = false;
  bool getGiftListFinished = false;
  bool getGroupListFinished = false;

  std::shared_ptr<ui::View> picContainer, groupPicContainer, giftContainer;
  std::shared_ptr<ui::ImageView> picBgImageView, groupPicBgImageView, giftBgImageView;
  std::shared_ptr<ui::GridView> picGridView, groupPicGridView, giftGridView;

  // ---- actions: public ----
  static constexpr std::string_view kGreetSentText = "已发送";
  static constexpr std::string_view kGreetDialogTitle = "打个招呼";
  static constexpr std::string_view kGreetDialogMessage = "打个招呼让好友更容易认出你，加你为好友";
  // Own page: the editor; another user's: the "more" sheet.
  void clickRightTopBtn();
  void bottomBtnAction();
  void chatAction();
  void addFriendAction();
  // Following: the delete confirmation; otherwise the greeting dialog.
  void clickTopMiddleBtn();
  void addPersonSendMsg();
  void sendGreetWithContent(const std::optional<std::string>& text);
  // Follows with an optional message, or unfollows when following.
  void doFollowingAction(const std::optional<std::string>& msg);
  // Runs the operation the sheet on screen maps `index` to, if any.
  void doActionSheetSelectorWithButtonIndex(int index);
  bool isFollowRequesting() const { return followRequesting_; }

  // ---- avatar: public ----
  static constexpr std::string_view kShowBigAvatarTitle = "显示大图";
  static constexpr std::string_view kSetAvatarTitle = "设置头像";
  static constexpr std::string_view kTakePhotoTitle = "拍照";
  static constexpr std::string_view kFromLibraryTitle = "从手机相册选择";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kSavingAvatarText = "正在保存头像,请稍等";
  static constexpr std::string_view kAvatarFailedText = "头像保存失败，请重试";
  static constexpr double kAvatarJpegQuality = 0.4;
  static constexpr int32_t kAvatarUploadType = 0;
  // Sends a picked picture as the signed-in user's avatar, as the own page
  // and the profile editor both do: its centred square as JPEG, the saving
  // HUD on `hudView`, the picture kept in the album. `done` gets the square
  // and the service's answer. False (an alert shown) when nothing was sent.
  using AvatarSent = std::function<void(const std::shared_ptr<ui::Image>& square, const std::optional<nlohmann::json>& reply,
                                        const std::optional<base::Error>& error)>;
  static bool sendOwnAvatar(const std::shared_ptr<ui::Image>& picked, bool fromCamera, const ui::ViewPtr& hudView, AvatarSent done);

  // The avatar was tapped: the own page offers the viewer and a new avatar,
  // another's opens the viewer when there is an avatar.
  void changeAvatarAction();
  // The original avatar alone in the photo browser, offered for forwarding.
  void showAvatar();
  // The camera or the library, each with the square crop step, then the upload.
  void popSetAvatar();
  bool isShowingOriginalAvatar() const { return bShowingOriginalAvarta_; }

  std::shared_ptr<ui::TableView> profileTable;
  std::shared_ptr<ui::View> profileHeaderContainer;
  std::shared_ptr<ui::View> profileHeaderView;
  std::shared_ptr<ui::View> profileOptionalView;
  std::shared_ptr<ui::View> profileFootview;
  std::shared_ptr<ui::ImageView> avatarView;
  std::shared_ptr<ui::ImageView> headerBgImageView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> remarkLabel;
  std::shared_ptr<ui::Label> idLabel;
  std::shared_ptr<ui::Label> ageLabel;
  std::shared_ptr<ui::Label> constellationLabel;
  std::shared_ptr<ui::ImageView> genderImageView;
  std::shared_ptr<ui::Label> distanceLabel;
  std::shared_ptr<ui::Button> bottomBtn, chatBtn, addFriendBtn;
  // The greetings exchanged with a stranger, when there are any.
  std::shared_ptr<KRProfileGreetView> greetView;

 private:
  void buildHeader();
  void buildOptionalArea();
  void buildFooter();
  void loadUser();
  // Sends the user request, or reads its stored reply under a cache tag.
  bool sendUserRequest(int32_t tag);
  void requestLiveUser();
  // The page's backgrounds stretch with 5-point caps.
  static std::shared_ptr<const ui::Image> stretchedPicture(std::string_view name);
  // The page is still in a navigation stack: replies for it still count.
  bool isInStack() const;
  void applyRelation();
  void showCircleMarks();
  void showGreetings();
  void adjustGreetView(double difference);
  void layoutOptionalArea();
  void placeHeader();
  std::optional<std::string> rowContent(Row row) const;
  void openWeiboPage();

  std::shared_ptr<KRUserInfo> user_;
  std::shared_ptr<KRUserInfo> givenUser_;
  std::optional<std::string> userId_;
  std::optional<std::string> sourceType_;
  std::optional<std::string> sourceValue_;
  std::string msgFromID_;
  bool isSponsor_ = false;
  bool bfromInvite_ = false;
  std::shared_ptr<KRGroupInfo> groupInfo_;
  std::function<void(std::shared_ptr<KRUserInfo>)> deleteFollowingBlock_;
  std::weak_ptr<PersonalProfileVcDelegate> delegate_;
  bool bforceVerify_ = false;
  int32_t sourceComing_ = 0;
  std::shared_ptr<KRGreetAlertView> hiAlert_;
  bool bLoadingProfile_ = false;
  bool isNeedChange_ = false;
  // The live user reply came: a later cached one is stale.
  bool liveUserReplied_ = false;
  // Counts relations changed here (follow, unfollow, black list); a user
  // record asked for before the last change keeps the page's relation.
  int relationChanges_ = 0;
  int relationChangesAtUserRequest_ = 0;
  std::vector<std::shared_ptr<KRMsgItemInfo>> greetMessageArray_;
  std::vector<std::shared_ptr<ui::View>> rowViews_;
  std::vector<std::shared_ptr<ui::View>> circleMarks_;
  std::shared_ptr<ui::ImageView> rowsBgImageView_;

  // ---- strips and groups: private ----
  void requestPicList(bool groupPics);
  void parseGiftJsonRet(const std::optional<nlohmann::json>& reply);
  void parseGroupListJsonRet(const std::optional<nlohmann::json>& reply, bool isCache);
  // Places a strip at `top` and gives it its arrow.
  void initGridView(const std::shared_ptr<ui::GridView>& grid, const std::shared_ptr<ui::ImageView>& bg,
                    const std::shared_ptr<ui::View>& parent, double top, void (PersonalProfileViewController::*arrow)());
  void makeStrip(int tag, double height, std::shared_ptr<ui::View>& container, std::shared_ptr<ui::ImageView>& bg,
                 std::shared_ptr<ui::GridView>& grid);
  void openGroup(size_t row);
  // The live list came: a later cached one is stale.
  bool livePicReplied_ = false;
  bool liveGroupPicReplied_ = false;
  bool liveGroupListReplied_ = false;

  // ---- actions: private ----
  class ActionsBridge;
  void showMoreActionSheet();
  void showAddBlackAndReportActionSheet();
  void showReportActionSheet();
  void doAddBlackActionSheet();
  void doReportHarassActionSheet();
  void doReportPornActionSheet();
  void doReportPersonImproperActionSheet();
  void doReportStealOtherActionSheet();
  void showAlertDlg(const std::string& message, int tag);
  void doAlertViewSelectorWithTag(int tag);
  void addBlackActionAction();
  void reportActionWithReasonType(int reasonType);
  void doEditMarkActionSheet();
  void inputViewControllerWithText(const std::string& text);
  void doSetCirclePermission();
  void doSendCardActionSheet();
  void rootSelectorChose(const std::shared_ptr<class KRRootSelectorViewController>& selector,
                         const std::shared_ptr<class KRConversationInfo>& conversation);
  void doDeleteActionSheet();
  void inviteIntoGroup();
  // Runs a request whose reply is handed on only while the page is in a stack.
  using ActionReply = std::function<void(PersonalProfileViewController&, const std::optional<nlohmann::json>&)>;
  // False when it could not be sent: no reply will come.
  bool runRequest(const std::function<bool(int32_t tag)>& send, ActionReply onReply);
  std::map<int, std::string> actionSheetIndexSelDic_;
  std::shared_ptr<ActionsBridge> actionsBridge_;
  bool followRequesting_ = false;
  // The remark typed and not yet answered by the service.
  std::optional<std::string> savingRemark_;

  // ---- avatar: private ----
  // The viewer's data source and the upload, beside the page.
  class AvatarSource;
  class AvatarUpload;
  bool bShowingOriginalAvarta_ = false;
  // 0: the avatar.
  int imagePickType_ = 0;
  std::shared_ptr<AvatarSource> avatarSource_;
};

}  // namespace parlix
