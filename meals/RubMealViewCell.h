#pragma once
// One row of both meal invitation lists: the host (avatar, name, gender and
// age, constellation, credit), the invitation's title with its badge, whom it
// invites, when, who pays, where and how far, and its sign-up and comment
// counts, with the postscript below. Made from the interface
// "RubMealViewCell" and reused under that identifier. Nothing is cached: the
// height and the filling each read the invitation from the feed's text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "meals/RubMealTexts.h"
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

class RubMealViewCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "RubMealViewCell";
  static constexpr std::string_view kReuseIdentifier = "RubMealViewCell";
  static constexpr double kHeight = 210;
  // A postscript taller than kPostscriptMaxFit shows kPostscriptClipped
  // points of itself in a row of kTallHeight.
  static constexpr double kTallHeight = 252;
  static constexpr double kPostscriptMaxFit = 39;
  static constexpr double kPostscriptClipped = 32;
  static constexpr double kPostscriptGap = 10;
  static constexpr double kPostscriptWidth = 208;
  static constexpr double kPostscriptFontSize = 13;
  // Title widths beside the badge and without it.
  static constexpr double kTitleWidthWithBadge = 187;
  static constexpr double kTitleWidthAlone = 222;
  static constexpr double kApplyNumX = 87;
  static constexpr double kAgeMinimumFontSize = 8;

  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x";
  static constexpr std::string_view kMenPicture = "s_n_profile_men";
  static constexpr std::string_view kWomenPicture = "s_n_profile_women";
  static constexpr std::string_view kBadgePicture = rub_meal_texts::kBadgePicture;
  static constexpr std::string_view kCreditPicture = rub_meal_texts::kCreditPicture;
  static constexpr std::string_view kOwnBadge = rub_meal_texts::kOwnBadge;
  static constexpr std::string_view kReviewBadge = rub_meal_texts::kReviewBadge;
  static constexpr std::string_view kRefusedBadge = rub_meal_texts::kRefusedBadge;
  static constexpr std::string_view kEndedMark = rub_meal_texts::kEndedMark;
  // vflag values with a badge text of their own.
  static constexpr int kUnderReview = 1;
  static constexpr int kRefused = 10;

  RubMealViewCell();
  std::string className() const override { return "RubMealViewCell"; }

  static std::shared_ptr<RubMealViewCell> make();
  static void registerInterface();

  // The row's height for `feed`.
  static double heightOfCellForFeedInfo(const std::shared_ptr<KRFeedInfo>& feed);

  // The viewer's position, (0, 0) when unknown; set before the feed.
  void setUserCurrentLocation(double latitude, double longitude);
  void setFeedInfo(const std::shared_ptr<KRFeedInfo>& feed);
  const std::shared_ptr<KRFeedInfo>& feedInfo() const { return feedInfo_; }

  // The distance text for `metres`: one decimal below 100 km, whole
  // kilometres (cut) from there.
  static std::string distanceText(double metres);
  // The payment picture for `expense` (dimmed once the meal is over); empty
  // for an unknown expense.
  static std::string expensePicture(int expense, bool over) { return rub_meal_texts::expensePicture(expense, over); }
  // Whom the host invites; nullopt for an unknown goal.
  static std::optional<std::string> goalText(int goal) { return rub_meal_texts::goalText(goal); }

  void layoutSubviews() override;

  // The list handles the taps of these two.
  std::shared_ptr<ui::Button> avatarButton;
  std::shared_ptr<ui::Button> egoButton;

  // The avatar's picture, inside avatarButton.
  std::shared_ptr<ui::ImageView> avatarImgView;
  std::shared_ptr<KRExpressionLabel> titleLabel;
  std::shared_ptr<ui::Label> userNameLabel;
  std::shared_ptr<ui::View> genderContainerView;
  std::shared_ptr<ui::ImageView> genderImgView;
  std::shared_ptr<ui::Label> ageLabel;
  std::shared_ptr<ui::Label> astroLabel;
  std::shared_ptr<ui::ImageView> scoreImgView;
  std::shared_ptr<ui::Label> scoreLabel;
  std::shared_ptr<ui::Label> payTypeLabel;
  std::shared_ptr<ui::Label> egoLabel;
  std::shared_ptr<ui::View> distanceView;
  std::shared_ptr<ui::Label> distanceLabel;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::Label> inviteLabel;
  std::shared_ptr<ui::ImageView> applyNumImgView;
  std::shared_ptr<ui::Label> applyNumLabel;
  std::shared_ptr<ui::ImageView> rubMealStateImageView;
  std::shared_ptr<ui::Label> rubMealStateLabel;
  std::shared_ptr<ui::ImageView> applyStateImgView;
  std::shared_ptr<ui::Label> activityStateLabel;
  std::shared_ptr<ui::View> rubMealPostscriptView;
  std::shared_ptr<KRExpressionLabel> rubMealPostscriptLabel;
  // The white card; the row's last points stay the list's background.
  std::shared_ptr<ui::View> cardView;

 private:
  std::shared_ptr<KRFeedInfo> feedInfo_;
  double latitude_ = 0;
  double longitude_ = 0;

  void build();
  void fillAuthor();
  void fillInvitation();
};

}  // namespace parlix
