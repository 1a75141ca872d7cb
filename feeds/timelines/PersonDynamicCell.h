#pragma once
// One row of a person's feed page: a date column (on the first row of a day)
// and beside it the "today" entry with its camera button, up to four picture
// thumbnails (or the three-picture view) with the text beside them, a shared
// link, a text-only box, or (on the meal list) a meal invitation. The row's
// height comes from the feed alone, so the table never builds a cell to
// measure one. Made from the interface "PersonDynamicCell". Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/GridView.h"
#include "platform/ui/OptionalOperations.h"
#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRExpressionLabel;
class KRFeedInfo;
class PersonDynamicCell;

class IPersonDynamicCellDelegate : public ui::OptionalOperations {
 public:
  // The camera button of the "today" entry.
  virtual void feedTimelineCellPhotoClickWithCell(PersonDynamicCell& cell) { notImplemented(); }
  // The content or the link box.
  virtual void feedTimelineCellClickWithCell(PersonDynamicCell& cell) { notImplemented(); }
};

class PersonDynamicCell : public ui::TableViewCell, public ui::GridViewDataSource, public ui::GridViewDelegate {
 public:
  static constexpr std::string_view kInterfaceName = "PersonDynamicCell";
  static constexpr std::string_view kReuseIdentifier = "PersonDynamicCell";
  static constexpr double kWidth = 320;
  static constexpr double kTextWidth = 211;
  static constexpr double kTextFont = 14;
  static constexpr double kPictureBox = 74;
  static constexpr double kMaxTextHeight = 42;
  static constexpr double kSideTextWidth = 148;
  static constexpr double kSideTextMaxHeight = 70;
  static constexpr double kDateTop = 25;
  static constexpr double kMealTop = 16;
  static constexpr double kDescriptionOffset = 16;
  static constexpr double kLinkWithImage = 58;
  static constexpr double kLinkWithoutImage = 50;
  static constexpr double kTapClearDelay = 0.15;
  static constexpr std::string_view kCountFormat = "共%d张";
  static constexpr std::string_view kPeopleFormat = "%d人";
  static constexpr std::string_view kMonthFormat = "%@月";
  static constexpr std::string_view kMealStatePrefix = "         ";
  static constexpr std::string_view kCameraPicture = "1.3.0_selfphoto_ picture_Icon.png";
  static constexpr std::string_view kMealCameraPicture = "s_n_self_rubmeal_Icon_nomal.png";
  static constexpr std::string_view kMealOpenPicture = "s_n_rubmeal_state_1.png";
  static constexpr std::string_view kMealJoinedPicture = "s_n_rubmeal_state_2.png";
  static constexpr std::string_view kMealFullPicture = "s_n_rubmeal_state_3.png";
  static constexpr std::string_view kSmallPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kMiddlePlaceholder = "s_n_feed_img_middle";
  static constexpr std::string_view kLinkPlaceholder = "s_n_feed_img_small.png";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x";
  static constexpr std::string_view kMealHint = "点击发起蹭饭";

  PersonDynamicCell();
  std::string className() const override { return "PersonDynamicCell"; }
  static void registerInterface();
  static std::shared_ptr<PersonDynamicCell> make();

  // Row height in points: 4 + a base for the date column (16 on the meal
  // list) + the content's height.
  static double heightOfCellForFeedInfo(const KRFeedInfo& feed, bool isShowDate, bool isRubMeal);
  // The number of pictures: the service's ids, or a feed still being
  // published its local pictures.
  static size_t pictureCount(const KRFeedInfo& feed);
  // What the date column shows for `feed`'s date: the day (or "今天",
  // "昨天") and the month ("%@月", or nothing).
  static std::pair<std::string, std::string> dateTexts(const KRFeedInfo& feed, bool isAfter);

  void setIsShowDate(bool v) { isShowDate = v; }
  void setIsRubMeal(bool v) { isRubMeal = v; }
  void setFeedInfo(const std::shared_ptr<KRFeedInfo>& feed);
  const std::shared_ptr<KRFeedInfo>& feedInfo() const { return feedInfo_; }
  void setDelegate(std::weak_ptr<IPersonDynamicCellDelegate> d) { delegate_ = std::move(d); }

  bool isShowDate = false;
  bool isRubMeal = false;

  std::shared_ptr<ui::Label> dateLabel, monthLabel;
  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::View> photoButtonView;
  std::shared_ptr<ui::ImageView> photoView;
  std::shared_ptr<ui::Button> photoButton;
  std::shared_ptr<ui::Label> noPhotoTipLabel, noPhotoTipLabel2;
  std::shared_ptr<ui::View> feedImageAndContentContainerView, feedContainerView;
  std::shared_ptr<ui::GridView> imageGridView;
  std::shared_ptr<ui::View> image3GridView;
  std::shared_ptr<ui::ImageView> imageView1, imageView2, imageView3;
  std::shared_ptr<KRExpressionLabel> feedTextLabel;
  std::shared_ptr<ui::Label> imageCountLabel, timeLabel;
  std::shared_ptr<ui::Button> feedLinkButton;
  std::shared_ptr<ui::ImageView> rubMealStateImageView;
  std::shared_ptr<ui::View> linkContainerView;
  std::shared_ptr<ui::Label> shareDescLabel;
  std::shared_ptr<ui::View> shareImgView;
  std::shared_ptr<ui::ImageView> linkImageView;
  std::shared_ptr<KRExpressionLabel> linkNameLabel;
  std::shared_ptr<ui::Button> shareLinkButton;

  void photoBtnAction();
  void feedLinkAction(ui::Button& sender);
  void shareLinkAction(ui::Button& sender);
  void shareLinkDown(ui::Button& sender);
  void shareLinkCancel(ui::Button& sender);

  // Grid.
  int numberOfItemsInGridView(ui::GridView& grid) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override;

 private:
  void build();
  void layoutDate();
  void placeContainer();
  void layoutLink();
  void layoutContent();
  void layoutCamera();
  void layoutMealState();
  void clearAfterTap(ui::Button& sender);
  std::shared_ptr<KRFeedInfo> feedInfo_;
  std::weak_ptr<IPersonDynamicCellDelegate> delegate_;
};

}  // namespace parlix
