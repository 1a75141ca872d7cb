#pragma once
// The screen of one meal invitation: the host and the invitation, the
// applicants' avatars, and the main button that applies or enters the
// invitation's chat room. Opened with a whole feed or with its id alone.
//
// The screen works on its own copy of the feed, made from the opener's
// record's JSON text; invitation and applicants are read from the reply
// cache first, then live, and the header is rebuilt whole after each.
// Replies that come after the screen is gone are dropped. Main thread.

#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedCommentCellDelegate.h"
#include "platform/base/Error.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "meals/RubMealPhoneBinding.h"
#include "meals/RubMealTexts.h"

namespace parlix::ui {
class Button;
class Image;
class ProgressHUD;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class FeedImageOverlayView;
class KRCustomerAlert;
class FeedCommentCell;
class KRFeedCommentInfo;
class KRUserInfo;
class KRFeedInfo;
class KRFeedShareActionSheet;
class KRFeedShareActionSheetDelegate;
class KRVTPhotoBrowser;
class VTPhoto;
class KRRubMealInfo;
class RubMealDetailViewControllerDelegate;

class RubMealDetailViewController : public KRSuperViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::GridViewDataSource,
                                    public ui::GridViewDelegate,
                                    public FeedCommentCellDelegate,
                                    public FeedCommentBarDelegate {
 public:
  RubMealDetailViewController();
  ~RubMealDetailViewController() override;
  std::string className() const override { return "RubMealDetailViewController"; }
  static constexpr std::string_view kInterfaceName = "RubMealDetailViewController";
  static std::shared_ptr<RubMealDetailViewController> make(const KRScreenFactories::RubMealDetailArgs& args);
  static void registerInterface();

  void setDelegate(const std::weak_ptr<RubMealDetailViewControllerDelegate>& delegate) { delegate_ = delegate; }

  // ---- Texts and pictures ----
  static constexpr std::string_view kTitle = "蹭饭详情";
  static constexpr std::string_view kShareTitle = "分享";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kDoneTitle = "完成";
  static constexpr std::string_view kEnterChat = "进入群聊";
  static constexpr std::string_view kApply = "我要报名";
  static constexpr std::string_view kApplyRunning = "报名";
  static constexpr std::string_view kSignUpClosed = "报名结束";
  static constexpr std::string_view kMealOver = "约会结束";
  static constexpr std::string_view kMealSucceeded = "约会成功";
  static constexpr std::string_view kOverSuffix = rub_meal_texts::kEndedMark;
  // A meal its host called off: the state beside the time and the main button.
  static constexpr std::string_view kCancelledSuffix = rub_meal_texts::kCancelledMark;
  static constexpr std::string_view kMealCancelled = "已取消";
  static constexpr std::string_view kApplicantsFormat = "%d人 报名";
  static constexpr std::string_view kCommentsFormat = "%d条 评论";
  static constexpr std::string_view kCountsFormat = rub_meal_texts::kCountsFormat;
  static constexpr std::string_view kCreditFormat = rub_meal_texts::kCreditFormat;
  static constexpr std::string_view kBadgeHost = rub_meal_texts::kOwnBadge;
  static constexpr std::string_view kBadgeRefused = rub_meal_texts::kRefusedBadge;
  static constexpr std::string_view kBadgeReviewing = rub_meal_texts::kReviewBadge;
  static constexpr std::string_view kWantMen = rub_meal_texts::kWantMen;
  static constexpr std::string_view kWantWomen = rub_meal_texts::kWantWomen;
  static constexpr std::string_view kWantEither = rub_meal_texts::kWantEither;
  static constexpr std::string_view kTagSeparator = "    ";
  static constexpr std::string_view kManageTitle = "管理报名";

  static constexpr std::string_view kMoreImage = "15_personprofile_top";
  static constexpr std::string_view kMoreImageHover = "15_personprofile_top_hover";
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kHostAvatarPlaceholder = "defaultavatar_110x110@2x";
  static constexpr std::string_view kMan = "s_n_profile_men";
  static constexpr std::string_view kWoman = "s_n_profile_women";
  static constexpr std::string_view kGreenAction = "s_new_green_action.png";
  static constexpr std::string_view kGreenActionDisabled = "15_chat_face_send_disable.png";
  static constexpr std::string_view kCreditBackground = rub_meal_texts::kCreditPicture;
  static constexpr std::string_view kBadgeBackground = rub_meal_texts::kBadgePicture;
  static constexpr std::string_view kManageBackground = "1.3.0_feed_grouplink_bg.png";
  static constexpr std::string_view kManageBackgroundPressed = "1.0_feedgroup_links_bg_p.png";

  // Service codes of an invitation that is gone: the screen closes after its error.
  static constexpr int kDeletedCode = 10022;
  static constexpr int kMissingCode = 20430;
  static constexpr int kClosedCode = 20761;
  static constexpr int32_t kLikesMaxCount = 21;
  static constexpr double kAvatarSide = 28;
  static constexpr double kAvatarSpacing = 7;

  // ---- Applying and the chat room ----
  static constexpr std::string_view kBindPhoneMessage = rub_meal_phone::kBindPhoneMessage;
  static constexpr std::string_view kBindPhoneButton = rub_meal_phone::kBindPhoneButton;
  static constexpr std::string_view kApplyTitle = "报名申请";
  static constexpr int kApplyTextLimit = 15;
  static constexpr std::string_view kApplyPlaceholder = "给饭局主人留言更显诚意";
  static constexpr std::string_view kSubmit = "提交";
  static constexpr std::string_view kJoinGroupFormat = "成功报名后即加入 %@";
  static constexpr std::string_view kSubmitting = "正在提交";
  static constexpr std::string_view kSucceeded = "已发送，等待确认！\n\n去群聊巴结一下饭局主人吧";
  static constexpr std::string_view kChatNameFallback = "蹭饭聊天";
  static constexpr std::string_view kJoiningChat = "正在加入聊天";
  static constexpr std::string_view kJoinChatFailed = "加入聊天失败, %@";

  // What the main button shows for a state and the viewer's role.
  struct BottomButtonState {
    bool set = false;  // false: only the disabled title is cleared
    bool enabled = false;
    std::string_view title;
    bool operator==(const BottomButtonState&) const = default;
  };
  static BottomButtonState bottomButtonStateFor(int32_t state, bool host, bool isLiked, int32_t likeCount,
                                                int32_t rubMealType);
  // The avatar grid: seven 35-point steps a row, at most three rows.
  static ui::Size avatarGridSize(int32_t likeCount);
  // Every tag after the first preceded by four blanks once the text is not empty.
  static std::string tagsText(const std::vector<std::string>& tags);
  // The address and the region, when there is one.
  static std::string placeText(const std::string& address, const std::optional<std::string>& region);

  // ---- Set by the opener ----
  std::shared_ptr<KRFeedInfo> feedInfo;  // replaced by the working copy when the view loads
  bool isRubMeal = false;                // just published
  KRScreenFactories::RubMealDetailArgs args;

  // ---- Working state ----
  std::vector<std::shared_ptr<KRRubMealInfo>> feedLikes;
  int32_t commentCount = 0;
  int32_t likesMaxCount = kLikesMaxCount;
  double userLatitude = 0, userLongitude = 0;
  bool isCustomerAlertShow = false;
  bool isRadioWithRubMeal = false;
  std::shared_ptr<KRCustomerAlert> customerAlert;

  // ---- Views ----
  std::shared_ptr<ui::View> rootView;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> headerView;
  std::shared_ptr<ui::View> rubMealContentView;
  std::shared_ptr<ui::ImageView> userAvatarImageView;
  std::shared_ptr<ui::Button> userAvatarButton;
  std::shared_ptr<ui::Label> userNameLabel;
  std::shared_ptr<ui::ImageView> genderImageView;
  std::shared_ptr<ui::Label> ageLabel;
  std::shared_ptr<ui::Label> constellationLabel;
  std::shared_ptr<ui::ImageView> applyStateImgView;
  std::shared_ptr<ui::ImageView> creditImageView;
  std::shared_ptr<ui::Label> creditLabel;
  std::shared_ptr<ui::ImageView> badgeImageView;
  std::shared_ptr<ui::Label> badgeLabel;
  std::shared_ptr<ui::Label> titleTopicLabel;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::Label> stateLabel;
  std::shared_ptr<ui::Label> placeLabel;
  std::shared_ptr<ui::Button> placeButton;
  std::shared_ptr<ui::View> distanceView;
  std::shared_ptr<ui::Label> goalLabel;
  std::shared_ptr<ui::Label> countsLabel;
  std::shared_ptr<ui::View> tagsView;
  std::shared_ptr<ui::Label> tagsLabel;
  std::shared_ptr<ui::View> extraDescView;
  std::shared_ptr<ui::Label> extraDescLabel;
  std::shared_ptr<ui::Button> invitedGroupButton;
  std::shared_ptr<ui::View> applicantAreaView;
  std::shared_ptr<ui::Label> applicantTipLabel;
  std::shared_ptr<ui::Button> applicantTipButton;
  std::shared_ptr<ui::GridView> likesAvatarGridView;
  std::shared_ptr<ui::View> rubMealJoinView;
  std::shared_ptr<ui::Button> rubMealJoinButton;
  std::shared_ptr<ui::Label> commentTipLabel;
  std::shared_ptr<ui::View> rubMealShareView;
  std::shared_ptr<ui::View> bottomBar;
  std::shared_ptr<ui::Button> bottomButton;
  std::shared_ptr<ui::Button> commentButton;
  std::shared_ptr<ui::Button> moreButton;

  // ---- Screen ----
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  void backAction(ui::Control* sender) override;
  void shareBackAction();

  // ---- Roles ----
  bool isFeedOwner() const;
  bool isApplicant() const;
  std::optional<std::string> getInvitedGroupId() const;
  std::optional<std::string> getInvitedGroupName() const;

  // ---- Loading and header ----
  void respondForRubMealFeedShow(const std::optional<nlohmann::json>& reply);
  void respondForJoinUsers(const std::optional<nlohmann::json>& reply);
  // The invitation, its applicants or its comments are still on their way;
  // the title bar's indicator turns until all have answered.
  bool isLoading() const { return loadsRunning_ > 0; }
  void refeshHeaderView();
  void refreshBottomButton();

  // ---- Taps ----
  void moreAction();
  void userAvatarTapAction();
  void geoClickAction();
  void showGroupTimeLine();
  void rubMealLikesTapAction();
  void likesTapAction();
  void commentAction();

  // ---- Applying and the chat room ----
  void joinRubMeal();
  bool isBindPhone();
  void showHotTagsAlert();
  void submitApplication(const std::string& text);
  void showSucceedCustomAlert();
  void doApplyJoinInAction();
  void begainChatRoom();
  void joinChatRoom(const std::string& roomId, const std::string& name);
  void openChatView(const std::string& groupId, const std::string& name, const std::optional<std::string>& avatar);

  // ---- Table and grid ----
  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  int numberOfItemsInGridView(ui::GridView& grid) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& grid, int index) override;
  void gridViewDidTapOnEmptySpace(ui::GridView& grid) override;
  bool gridViewCanDeleteItemAtIndex(ui::GridView&, int) override { return false; }

  // ---- Comments and the comment bar ----
  static constexpr std::string_view kEmptyCommentText = "评论不能为空";
  static constexpr std::string_view kSendFailedText = "加载失败，请检查网络是否连接正常";
  static constexpr std::string_view kCopyTitle = "复制";
  static constexpr std::string_view kDeleteTitle = "删除";
  static constexpr std::string_view kOkTitle = "确定";
  static constexpr std::string_view kCopyTextAction = "copyTextAction:";
  static constexpr std::string_view kCopyReplyTextAction = "copyReplyTextAction:";
  static constexpr std::string_view kDeleteCommentAction = "doDeleteCommentSheetAction";
  static constexpr int32_t kCommentPageCount = 100;
  static constexpr double kPlaceholderAlpha = 0.6;
  // Before 6.0 the screen takes the bar down itself.
  static constexpr double kOldSystemBarDownDuration = 0.25;
  // Without a title bar the list starts under the status and navigation bars.
  static constexpr double kNoTitleBarTop = 67;

  // In server order; placeholders at the end.
  std::vector<std::shared_ptr<KRFeedCommentInfo>> feedComments;
  std::shared_ptr<FeedCommentBar> commentBar;  // none once just published
  // Placeholders by their request's tag; entries are never removed.
  std::map<std::string, std::shared_ptr<KRFeedCommentInfo>> mendaciousDic;
  std::map<int, std::string> actionSheetIndexSelDic;
  ui::Rect selCellRect;

  void refreshComments();
  void sendAction();
  std::shared_ptr<KRFeedCommentInfo> addMendaciousComment(int tag);
  void deleteMendaciousComment(const std::shared_ptr<KRFeedCommentInfo>& comment);
  void doReplyCommentSheetAction();
  void doDeleteCommentSheetAction();
  void copyReplyTextAction();
  void copyTextAction();
  void customReplyCommit();
  void customKeyboardWillHide();
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void feedCommentCellActionBtnClickWithCell(FeedCommentCell&) override {}
  void feedCommentCellAvatarClickWithCell(FeedCommentCell& cell) override;
  void feedCommentCellCommentToClickWithCell(FeedCommentCell& cell, const std::shared_ptr<KRUserInfo>& user) override;
  void feedCommentCellCommentLongPressWithCell(FeedCommentCell& cell) override;
  void commentBarSend(FeedCommentBar& bar) override;
  void commentBarDidMove(FeedCommentBar& bar, Move move, double barTop) override;
  bool commentBarShouldFollowKeyboard(FeedCommentBar& bar) override;
  bool canBecomeFirstResponder() const override { return true; }
  bool canPerformAction(std::string_view action, const ui::Responder* sender) const override;
  bool performAction(std::string_view action, ui::Responder* sender) override;

  // ---- Pictures ----
  static constexpr std::string_view kPictureSmallPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kPictureLargePlaceholder = "s_n_feed_img_large";
  static constexpr std::string_view kAddPictureTile = "s_n_add_rubmeal_cover_nomal.png";
  static constexpr std::string_view kAddPictureTilePressed = "s_n_add_rubmeal_cover_s.png";
  static constexpr std::string_view kDeletePictureBadge = "17_blacklist_del.png";
  static constexpr std::string_view kPictureSheetTitle = "设置";
  static constexpr std::string_view kTakePhotoTitle = "拍照";
  static constexpr std::string_view kFromAlbumTitle = "从手机相册选择";
  static constexpr std::string_view kUploadingText = "正在上传...";
  static constexpr std::string_view kUploadedText = "上传成功.";
  static constexpr std::string_view kDeletingText = "删除中...";
  static constexpr std::string_view kDeletedText = "完成";
  static constexpr std::string_view kUploadFailedText = "图片上传失败";
  static constexpr std::string_view kForwardTitle = "转发";
  // The id sent for an empty list; a list starting with it counts as empty.
  static constexpr std::string_view kNoPictures = "null";
  static constexpr int kMaxPictures = 4;
  static constexpr double kPictureSide = 75;
  static constexpr double kPictureSpacing = 4;
  static constexpr double kPictureGridWidth = 233;
  static constexpr double kEditPictureSide = 65;
  static constexpr double kPictureJpegQuality = 0.4;
  // Each picture's upload is tried at most this often before it is left out.
  static constexpr int kPictureUploadAttempts = 2;

  // The picture grid's size for `count` pictures, `single` the shown size of one.
  static ui::Size pictureGridSize(int count, ui::Size single);
  // The invitation's picture ids; none for the list "null".
  std::vector<std::string> detailPictureIds() const;
  // The single picture's address at the size shown.
  std::string Url4ShowOneImage() const;
  // Lays both grids out from `y` in the content view; the y below them.
  double layoutPictureGrids(double y);
  // Host only: the sheet "设置" with the camera and one album picture.
  void rubMealCoverAction();
  void addCoverFromCameraAction();
  // The album picker for the free places left of four.
  void addCoverFromLibraryAction();
  // Uploads the pictures at once, then attaches those that came up.
  void invokeUpDateQueue(const std::vector<ui::ImagePtr>& images);
  // Removes picture `index` and sends the rest.
  void deleteRubMealPic(int index);
  void resetRubMealPics();
  void gridViewCancelEditAction();
  void openPhotoBrowser(int index);
  // The photo browser's questions (through a weak source).
  int numberOfPhotosInPhotoBrowser();
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(int index);
  ui::Rect goalFrameForIndex(int index);
  ui::ImagePtr performImageForIndex(int index);
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser();
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr& image,
                                      std::function<void(const std::optional<base::Error>&)> completion);
  std::shared_ptr<ui::View> photoBrowserOverlayViewForIndex(int index);

  class PictureGrids;
  std::shared_ptr<ui::GridView> imageGridView;    // everyone's picture grid
  std::shared_ptr<ui::GridView> rubMealGridView;  // the host's grid with the add tile
  std::shared_ptr<FeedImageOverlayView> imageOverlayView;
  std::shared_ptr<PictureGrids> pictureGrids;
  std::shared_ptr<ui::ProgressHUD> pictureHud;
  // Raised while an upload batch or an update is out: one change at a time.
  bool pictureChangeRunning = false;
  // Shows `list` and sends it; a refusal puts back the pictures shown before.
  void sendPictureList(const std::vector<std::string>& list, std::string_view doneText, bool sayDone);
  std::shared_ptr<std::function<void(size_t)>> pictureUploadSender;
  std::optional<std::vector<std::string>> pictureDeletion;  // the rest, until sent

  // ---- Sharing ----
  // The more sheet (anew at each opening) and the sheet that carries the
  // share panel's groups and unions; both are kept while the screen lives.
  std::shared_ptr<KRFeedShareActionSheet> shareAction;
  std::shared_ptr<KRFeedShareActionSheet> panelShareAction;
  std::shared_ptr<KRFeedShareActionSheetDelegate> shareActionOwner;  // answers the sheets for the screen
  std::shared_ptr<ui::Button> rubMealShareWeiboButton;
  std::shared_ptr<ui::Button> rubMealShareRuZoduButton;
  std::shared_ptr<ui::Button> rubMealShareGroupButton;
  std::shared_ptr<ui::Button> rubMealShareUnionButton;
  static constexpr std::string_view kShareTo = "分享到";
  static constexpr std::string_view kRzMomentsTitle = "朋友圈";
  static constexpr int kRzMomentsScene = 1;
  // The buttons of the just-published share panel.
  void setUpSharePanel();
  // The moments button follows whether RuZodu can take the invitation now.
  void refreshSharePanel();
  void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>& feed);
  void rubMealShareWeiboAction();
  void rubMealShareRuZoduAction();
  void rubMealShareGroupAction();
  void rubMealShareUnionAction();
  void share2Weibo();
  void shareFeed2Rz(int scene);
  static bool showShareRzIcon();
  // The invitation's id in its landing link: the record's "data"."object"."id"
  // when set, else the feed id.
  std::string rubMealLandingId() const;
  std::shared_ptr<ui::Image> imageFromView(ui::View& view) const;
  void shareRootSelectorWithType(int type);
  int selectType() const;
  void viewWillDisappear(bool animated) override;

 private:
  bool applying_ = false;  // the application sent, its answer not yet in
  std::shared_ptr<RubMealDetailViewControllerDelegate> detailDelegate() const;
  // A props value as text (ids may come as numbers); nothing when missing or empty.
  std::optional<std::string> propText(const char* key) const;
  void pushScreen(const ui::ViewControllerPtr& screen);
  void readInvitation();
  void readApplicants();
  void startLocation();
  void showAlertPoppingIn(const std::shared_ptr<KRCustomerAlert>& alert);
  // Reads the invitation from the working copy's text.
  void parseInvitation();
  // The header of a copy that holds no invitation yet: nothing to show, nothing to tap.
  void showEmptyHeader();
  void loadStarted();
  void loadEnded();
  int loadsRunning_ = 0;
  std::shared_ptr<KRRubMealInfo> meal_;
  bool hasInvitation_ = false;
  std::weak_ptr<RubMealDetailViewControllerDelegate> delegate_;
  // Comments: the bar and the first reads.
  void setUpComments();
  void readCachedComments();
  void takeComments(const nlohmann::json& result);
  void commentSent(int tag, const std::optional<nlohmann::json>& reply);
  void commentDeleteFailed(const std::shared_ptr<KRFeedCommentInfo>& comment, size_t row,
                           const std::optional<nlohmann::json>& reply);
  void reportComment(const std::shared_ptr<KRFeedCommentInfo>& comment, bool add);
  void openCommentProfile(std::shared_ptr<KRUserInfo> user);
  void scrollToLastComment();
  bool liveCommentsCame_ = false;
};

}  // namespace parlix
