#pragma once
// One person's feeds as a dated album (mode 0), or the signed-in user's meal
// invitations (mode 1). The header (cover, round avatar, the circle and the
// pull that refreshes) is the timelines' shared TimelineHeader; the detail
// screens' reports reach the rows through the shared TimelineRows. One's own
// page starts with a "today" entry whose camera button publishes pictures,
// and shows a feed being published at once. The stored first page shows
// before the live one; further pages load at the end. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/PersonalProfileVcDelegate.h"
#include "feeds/timelines/PersonDynamicCell.h"
#include "feeds/timelines/TimelineHeader.h"
#include "media/Feeds/TimelineHost.h"
#include "media/Feeds/TimelineRows.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class ImageView;
class InfiniteScrollView;
class ScrollView;
}  // namespace parlix::ui

namespace parlix {

class KRUserInfo;

class PersonDynamicViewController : public KRSuperViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public IPersonDynamicCellDelegate,
                                    public FeedDetailViewControllerDelegate,
                                    public PersonalProfileVcDelegate,
                                    public TimelineHost,
                                    public TimelineHeaderHost {
 public:
  using FeedPtr = TimelineHost::FeedPtr;
  using FeedList = TimelineHost::FeedList;

  std::string className() const override { return "PersonDynamicViewController"; }
  ~PersonDynamicViewController() override;

  static constexpr int kFeedsMode = 0;
  static constexpr int kMealsMode = 1;
  static constexpr int kPageCount = 10;
  static constexpr int64_t kFirstPageCursor = -1;
  static constexpr int64_t kNoMorePages = -1;
  static constexpr std::string_view kOwnTitle = "我的相册";
  static constexpr std::string_view kMealTitle = "我的蹭饭";
  static constexpr std::string_view kMealNotices = "蹭饭消息";
  static constexpr std::string_view kMealNoticesPeer = "7";
  static constexpr std::string_view kMyMessages = "我的消息";
  static constexpr std::string_view kMyMessagesPeer = "3";
  static constexpr std::string_view kMessagesPicture = "15_personprofile_top";
  static constexpr std::string_view kEmptyOwnText = "拍一张照片\n开始记录你的生活";
  static constexpr std::string_view kNoMealToday = "今日暂无蹭饭";
  static constexpr std::string_view kToday = "今天";
  static constexpr std::string_view kNoFeedPicture = "person_no_feed_tip.png";
  static constexpr std::string_view kNoFeedVisitorPicture = "person_no_feed_visitor_tip.png";
  static constexpr std::string_view kFooterPicture = "person_feeds_end.png";
  static constexpr std::string_view kLoadFailedText = "加载失败，请检查网络是否连接正常";
  static constexpr std::string_view kOkTitle = "确定";
  static constexpr std::string_view kTakePhotoTitle = "拍照";
  static constexpr std::string_view kFromAlbumTitle = "从手机相册选择";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr double kWarningHUDDuration = 1.5;
  static constexpr double kHeadHeight = 279;
  static constexpr double kNoFeedTipX = 95, kNoFeedTipY = 96;
  static constexpr double kVisitorTipX = 45, kVisitorTipY = 20;
  static constexpr double kCameraPictureWidth = 640;
  static constexpr int kAlbumMaxPictures = 9;

  // ---- Set before the page is pushed ----
  void setUserInfo(const std::shared_ptr<KRUserInfo>& user);
  // The page's own copy (made at load).
  std::shared_ptr<KRUserInfo> userInfo() const;
  void setVcType(int type) { vcType = type; }

  // ---- State ----
  int vcType = kFeedsMode;
  std::optional<FeedList> feedInfos;
  int64_t nextCursor = 0;
  // Counts live first pages: a next page asked before the newest first page
  // continued a list that is gone.
  uint64_t firstPages = 0;
  bool publishImagePicker = false;
  bool readyForMealRefresh = false;

  const std::unique_ptr<TimelineRows> rows = std::make_unique<TimelineRows>(*this);
  const std::unique_ptr<TimelineHeader> header = std::make_unique<TimelineHeader>(*this);

  // ---- Views ----
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> footerView;
  std::shared_ptr<ui::ImageView> noFeedTipImageView;
  std::shared_ptr<ui::ImageView> noFeedTipVisitorImageView;
  std::shared_ptr<ui::InfiniteScrollView> infiniteScroll;

  bool isOwnerUser() const;

  // ---- Screen ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Pages ----
  void getCacheSelfFeeds();
  void refreshFeeds();
  void getCacheRubMeal();
  void refreshRubMeal();
  void doRefreshFeedsRespond(const std::optional<nlohmann::json>& reply, bool isCache);
  void doRefreshRubMealRespond(const std::optional<nlohmann::json>& reply, bool isCache);
  void loadMore();
  void addTopRubMealFeed();
  void refreshViewUIInfo();
  void refreshDynamicInfoShow(bool atLoad);
  // Whether row `row` starts a day (its date column shows).
  bool showsDate(size_t row) const;
  // Row `row`'s height, measured again only when the record changed in a
  // way that moves it.
  double rowHeight(size_t row);

  // ---- Title bar, publishing ----
  void leftMessageAction(ui::Control* sender);
  void rubMealManage(ui::Control* sender);
  void pushMineMessage();
  void mockInsertFeed(const FeedPtr& feed);
  void handleStartPublicFeed(const FeedPtr& feed);
  void handleFinishPublicFeed(const FeedPtr& feed);
  void imagePickerControllerDidFinishPickingImage(const ui::ImagePtr& image);
  void assetPickerControllerDidFinishPickingImages(const std::vector<ui::ImagePtr>& images);

  // ---- Rows ----
  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
  void feedTimelineCellPhotoClickWithCell(PersonDynamicCell& cell) override;
  void feedTimelineCellClickWithCell(PersonDynamicCell& cell) override;

  // ---- Detail reports ----
  void feedDetailViewControllerDeleteFeed(ui::ViewController*, const FeedPtr& feed) override;
  void feedDetailViewControllerChangedFeedComment(ui::ViewController*, const FeedPtr& feed,
                                                  const std::shared_ptr<KRFeedCommentInfo>& comment,
                                                  bool add) override {
    rows->commentChanged(feed, comment, add);
  }
  void feedDetailViewControllerChangedFeedLike(ui::ViewController*, const FeedPtr& feed,
                                               const std::shared_ptr<KRFeedLikeInfo>& like, bool add) override {
    rows->likeChanged(feed, like, add);
  }
  // A meal invitation deleted in its detail.
  void rubMealDetailViewControllerDeleteFeed(const FeedPtr& feed);
  // The profile page: a new avatar of one's own shows at once.
  void personalProfileVcUserFollowingChanged(ui::ViewController&, const std::shared_ptr<KRUserInfo>&) override {}
  void avatarSaveSuccess() override;

  // ---- What the shared machinery asks ----
  ui::ViewController& timelineScreen() override { return *this; }
  std::shared_ptr<ui::NavigationController> timelineNavigationController() const override {
    return navigationController();
  }
  std::shared_ptr<ui::ViewController> timelineBackScreen() override { return self(); }
  std::shared_ptr<ui::TableView> timelineTable() const override { return tableView; }
  std::optional<FeedList>* customFeedInfos(const ui::TableView*) override { return &feedInfos; }
  std::vector<Listing> timelineListings() override { return {{tableView, &feedInfos}}; }
  std::vector<Record> recordsOf(const std::string& id) override;
  std::shared_ptr<ui::View> commentBarContainer() override { return view(); }
  bool timelineDisappeared() const override { return disappeared_; }
  ui::ViewController& headerScreen() override { return *this; }
  std::shared_ptr<ui::NavigationController> headerNavigationController() const override {
    return navigationController();
  }
  void headerRefresh() override { refreshFeeds(); }
  void headerAvatarTapped() override;

 private:
  template <class T>
  std::shared_ptr<T> me() {
    return std::dynamic_pointer_cast<T>(self());
  }
  std::optional<TimelineRows::Page> pageOf(const nlohmann::json& reply) const;
  void requestPage(int64_t cursor, int32_t tag, base::Error* error);
  void readStoredPage();
  void requestFirstPage();
  void firstPageRespond(const std::optional<nlohmann::json>& reply, bool isCache);
  void requestPerson();
  void setPaging(bool on);
  void openPublishing();
  // What a row's height depends on, cheaply compared.
  struct Height {
    std::weak_ptr<KRFeedInfo> record;
    size_t text = 0, pictures = 0;
    int32_t fflag = 0;
    bool top = false, date = false;
    double height = 0;
  };
  std::unordered_map<const KRFeedInfo*, Height> heights_;
  std::shared_ptr<KRUserInfo> given_;
  bool disappeared_ = false;
  std::vector<base::ScopedObservation> observations_;
};

}  // namespace parlix
