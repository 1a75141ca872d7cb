#pragma once
// The meal invitations screen: under a two-button switch in the title bar,
// the invitations near the user (filtered by author's gender, who pays and
// when) and the user's own invitations. Publishing starts here, the unread
// meal notices (peer "7") are announced in a bar, and rows open the detail,
// the host's profile and the place on a map.
//
// With location services off when it loads, the screen stays reduced for
// its whole life: no nearby list, no message bar, no paging footers; the
// own list still loads. Every push goes onto the navigation controller of
// the main tab controller when there is one. Replies reaching a screen that
// has gone, or has left its navigation stack, are dropped. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "data/KRMessageListener.h"
#include "meals/RubMealPhoneBinding.h"
#include "meals/RubMealDetailViewControllerDelegate.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ImageView;
class InfiniteScrollView;
class Label;
class NavigationController;
}  // namespace parlix::ui

namespace parlix {

class FeedChooseButton;
class KRFeedInfo;

class RubMealMainViewController : public KRSuperViewController,
                                  public RubMealDetailViewControllerDelegate,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public KRMessageListener {
 public:
  using FeedPtr = std::shared_ptr<KRFeedInfo>;
  using FeedList = std::vector<FeedPtr>;

  // ---- Title bar ----
  static constexpr std::string_view kPublishTitle = "发布";
  static constexpr std::string_view kMessagesTitle = "消息";
  static constexpr std::string_view kNearbyTitle = "蹭饭";
  static constexpr std::string_view kMineTitle = "我的";
  // ---- Location off ----
  static constexpr std::string_view kLocationOffTitle = "打开“定位服务”来允许“Fenro”确定您的位置";
  static constexpr std::string_view kLocationOffMessage = "若不允许，您将无法在Fenro中使用蹭饭团服务！";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kOk = "确定";
  // ---- Loading ----
  static constexpr std::string_view kLoadFailed = "加载失败，请检查网络是否连接正常";
  static constexpr std::string_view kNothingTitle = "啥都木有～";
  static constexpr std::string_view kNothingFormat = "没有符合您要求（%@，%@，%@）的蹭饭，请重新筛选";
  static constexpr std::string_view kEmptyTip = "你还没有发起过蹭饭";
  // ---- Publishing ----
  static constexpr std::string_view kBindPhoneMessage = rub_meal_phone::kBindPhoneMessage;
  static constexpr std::string_view kBindPhoneButton = rub_meal_phone::kBindPhoneButton;
  // ---- Message bar ----
  static constexpr std::string_view kNoticePeer = "7";
  static constexpr std::string_view kNewMessagesFormat = "%d条新消息";
  static constexpr std::string_view kMessageBarPicture = "1.6.0_friendsQuan_message_bg_btn.png";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110";
  // ---- Filters ----
  static constexpr std::string_view kFilterArrowPicture = "s_n_rubmeal_filter_arrow";
  static constexpr std::string_view kGenderKey = "genderCondition";
  static constexpr std::string_view kTypeKey = "typeCondition";
  static constexpr std::string_view kTimeKey = "timeCondition";
  static constexpr std::string_view kGenderSheetTitle = "选择性别";
  static constexpr std::string_view kTypeSheetTitle = "选择类型";
  static constexpr std::string_view kTimeSheetTitle = "选择时间";
  static constexpr std::string_view kGenderRows[3] = {"不限性别", "只看男", "只看女"};
  static constexpr std::string_view kGenderValues[3] = {"all", "m", "f"};
  static constexpr std::string_view kTypeRows[4] = {"不限类型", "我请客", "AA制", "你请客"};
  static constexpr std::string_view kTimeRows[3] = {"不限时间", "今天", "一周以内"};
  static constexpr std::string_view kTick = " √";
  static constexpr double kFilterLabelMaxWidth = 70;
  static constexpr double kArrowGap = 3;

  // ---- Geometry ----
  static constexpr double kFilterBarHeight = 44;
  static constexpr double kHeadWithBarHeight = 105;
  static constexpr double kPullDistance = 60;
  static constexpr int32_t kPageSize = 20;
  static constexpr double kLocationViewGap = 100;

  RubMealMainViewController();
  ~RubMealMainViewController() override;
  std::string className() const override { return "RubMealMainViewController"; }
  static std::shared_ptr<RubMealMainViewController> make();

  // The user-defaults key of a filter for the account `uid`.
  static std::string filterKey(std::string_view name, const std::string& uid);

  // ---- State ----
  std::optional<FeedList> feedInfos;
  std::optional<FeedList> myFeedInfos;
  double latitude = 0;
  double longitude = 0;
  int64_t nextCursor = -1;
  int64_t myNextCursor = -1;
  std::string genderCondition = "all";
  int32_t typeCondition = -1;
  int32_t timeCondition = -1;
  bool readyForRefresh = false;
  // Location services were usable at set-up.
  bool isLocationOpen() const { return locationOpen_; }
  bool isNearbySelected() const;

  // ---- Views ----
  std::shared_ptr<FeedChooseButton> feedChooseButton;
  std::shared_ptr<ui::Button> allCengfanButton;
  std::shared_ptr<ui::Button> myCengfanButton;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::TableView> myTableView;
  std::shared_ptr<ui::InfiniteScrollView> feedFooter;
  std::shared_ptr<ui::InfiniteScrollView> myFeedFooter;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::View> splitLineTop;
  std::shared_ptr<ui::View> splitLineBottom;
  std::shared_ptr<ui::Button> sexButton, typeButton, timeButton;
  std::shared_ptr<ui::Label> sexLabel, typeLabel, timeLabel;
  std::shared_ptr<ui::ImageView> sexImageViewArrow, typeImageViewArrow, timeImageViewArrow;
  std::shared_ptr<ui::View> messageContainerView;
  std::shared_ptr<ui::Button> messageButton;
  std::shared_ptr<ui::ImageView> messageHeadImageView;
  std::shared_ptr<ui::Label> messageTipLabel;
  std::shared_ptr<ui::View> locationServiceClosedView;
  std::shared_ptr<ui::Label> locationErrorLabel;
  std::shared_ptr<ui::View> myCengfanEmptyTipView;

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  // ---- Lists ----
  void getLocationRefreshTypeFeed();
  void getCacheRubMealFeeds();
  void refreshRubMealFeeds();
  // The live first page, or first a fix when the last one failed.
  void refreshNearby();
  void loadMoreRubMealFeeds();
  void getMyCacheRubMeal();
  void refreshMyRubMeal();
  void loadMoreMyRubMeal();
  void refreshTipView();
  // true: the nearby list; false: the own list. The side already shown does nothing.
  void cengfanTypeAction(bool nearby);

  // ---- Title bar and bar actions ----
  void rubMealAction(ui::Control* sender);
  void publishFeedActon(ui::Control* sender);
  bool isBindPhone() const;
  void messageAction(ui::Control* sender);
  void refreshHeadView(bool show, const std::shared_ptr<KRConversationInfo>& conversation);
  void refreshUI();

  // ---- Filters ----
  void initStatusActionSheetButtonIndex();
  void sexAction(ui::Control* sender);
  void typeAction(ui::Control* sender);
  void timeAction(ui::Control* sender);
  void refreshTabFilterView(const ui::Control* sender);
  void filterActionSheetButtonIndex(int index, const ui::Control* sender);
  void resetActionLayoutFrameWithLabel(ui::Label& label, const ui::Button& button, ui::ImageView& arrow);

  // ---- Rows ----
  void avatarAction(ui::Control* sender);
  void addressAction(ui::Control* sender);

  // ---- The detail tells ----
  void rubMealDetailViewControllerDeleteFeed(ui::ViewController* screen, const FeedPtr& feed) override;
  void feedDetailViewControllerChangedFeedComment(ui::ViewController* screen, const FeedPtr& feed,
                                                  const std::shared_ptr<KRFeedCommentInfo>& comment,
                                                  bool add) override;
  void feedDetailViewControllerChangedFeedJoin(ui::ViewController* screen, const FeedPtr& feed,
                                               const std::shared_ptr<KRRubMealInfo>& applicant, bool add) override;

  // ---- Message listener ----
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& conversation) override;
  void conversationUnreadedNumChange(const ConversationPtr& conversation) override;
  void conversationsClear() override;

  // ---- Tables ----
  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;

 private:
  // Where pushes go: the main tab controller's stack, else this screen's.
  std::shared_ptr<ui::NavigationController> rootNavigation() const;
  void push(const ui::ViewControllerPtr& screen);
  void buildViews();
  void buildHeadView();
  // A touch-up-inside action of this screen, while it lives.
  void wire(ui::Button& button, void (RubMealMainViewController::*method)(ui::Control*));
  void buildFilter(int index, std::shared_ptr<ui::Button>& button, std::shared_ptr<ui::Label>& label,
                   std::shared_ptr<ui::ImageView>& arrow, std::string_view initial);
  void paintSwitch(bool nearby);
  void showLocationOff();
  // The explanation where the nearby rows would be (location off, or no fix).
  void showLocationView(const std::string& text);
  // A reply for this screen while it is on a stack: the screen, else null.
  template <class T>
  static std::shared_ptr<T> alive(const std::weak_ptr<T>& weak);
  void takeNearbyFirstPage(const std::optional<nlohmann::json>& reply, bool live);
  void takeNearbyPage(const std::optional<nlohmann::json>& reply);
  void takeMyFirstPage(const std::optional<nlohmann::json>& reply, bool live);
  void takeMyPage(const std::optional<nlohmann::json>& reply);
  void appendPage(const std::optional<nlohmann::json>& reply, std::optional<FeedList>& rows, int64_t& cursor,
                  const std::shared_ptr<ui::InfiniteScrollView>& footer, const std::shared_ptr<ui::TableView>& table);
  bool sendNearby(int32_t page, int32_t tag);
  void refreshSelected();
  void updateMessageBar(const ConversationPtr& conversation);
  void pullStep(ui::ScrollView& scrollView, bool dragging);
  FeedList* listOf(const ui::TableView* table);
  std::shared_ptr<ui::TableView> shownTable() const;
  FeedPtr feedOfButton(ui::Control* sender);
  void turnArrowsBack(const ui::ImageView* except);

  bool locationOpen_ = false;
  bool listening_ = false;
  bool emptyTipPlaced_ = false;
  bool locationViewShown_ = false;
  // Counts first-page refreshes of the nearby list: a page or a first page
  // asked for under an earlier one belongs to other filters or another place.
  uint64_t nearbyGeneration_ = 0;
  bool nearbyLiveTaken_ = false;
};

}  // namespace parlix
