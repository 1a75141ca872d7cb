// The detail's header and its bottom bar, built whole on every refresh.

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/ViewBuilders.h"
#include "meals/RubMealDetailViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {
namespace rub_meal_detail_header {
using views::setHeight;
using views::setY;

// The credit block and the applicant area take their horizontal layout from this fixed width
// rather than from the view's bounds, so both have to be reworked together if the header becomes
// wider.
constexpr double kWidth = 320;
constexpr double kAvatarStep = 35;
constexpr double kAvatarGridMaxWidth = 238;
// A row that comes out wider than this is cut to kAvatarGridMaxWidth. Six avatars give 6 * 35 =
// 210 and stay as they are; seven give 245, which passes 231 and becomes 238.
constexpr double kAvatarGridOverflow = 231;
constexpr int kAvatarsPerRow = 7;
constexpr double kAvatarGridMaxHeight = 98;

// Measures the text at the label's present width with unbounded height, so the width and the text
// must both be set before the call. Rounding up keeps a fractional height from clipping the last
// line.
double fittedHeight(const ui::Label& label) {
  return std::ceil(label.sizeThatFits({label.frame().width(), std::numeric_limits<float>::max()}).height);
}

void setX(ui::View& v, double x) {
  ui::Rect f = v.frame();
  f.origin.x = x;
  v.setFrame(f);
}

// Gives null when the bundle has no picture of that name, so callers hand a possibly null
// background on to the views.
std::shared_ptr<ui::Image> stretchable(std::string_view name, int left, int top) {
  auto image = ui::Image::named(name);
  return image ? image->stretchableImage(left, top) : nullptr;
}

}  // namespace rub_meal_detail_header

namespace rmdh = rub_meal_detail_header;
using Detail = RubMealDetailViewController;

// ---- Pure parts -------------------------------------------------------------------------------------

Detail::BottomButtonState Detail::bottomButtonStateFor(int32_t state, bool host, bool isLiked, int32_t likeCount,
                                                     int32_t rubMealType) {
  // Both helpers mark the result as set; the default branch below returns an unset one, which
  // tells refreshBottomButton to leave the button's look alone.
  auto enabled = [](std::string_view title) { return BottomButtonState{true, true, title}; };
  auto disabled = [](std::string_view title) { return BottomButtonState{true, false, title}; };
  switch (state) {
    case 6:
      // The host is tested before isLiked, so his own like plays no part here. With likeCount 0 he
      // sees the chat title on a disabled button, and from the first applicant on it is enabled.
      if (host) return likeCount > 0 ? enabled(kEnterChat) : disabled(kEnterChat);
      return enabled(isLiked ? kEnterChat : kApply);
    case 7:
      // In this state the meal's type opens the chat for a guest and isLiked is not consulted; in
      // state 11 it is the other way round. The two cases look alike but can't be merged.
      if (host || rubMealType == 1 || rubMealType == 2) return enabled(kEnterChat);
      return disabled(kSignUpClosed);
    case 9:
      return disabled(kMealOver);
    case 10:
      return disabled(kMealSucceeded);
    case 11:
      if (host || isLiked) return enabled(kEnterChat);
      return disabled(kSignUpClosed);
    default:
      return {};
  }
}

// Works from the count alone, before any avatar is loaded. For 8 applicants the width is 280, cut
// to 238, and rows is (8 + 6) / 7 = 2, so the height is 70 less kAvatarSpacing. The clamp holds
// the height between one avatar's side and 98, so further rows don't make the grid taller. A
// negative count is treated as 0, which gives width 0 but still a height of at least kAvatarSide.
ui::Size Detail::avatarGridSize(int32_t likeCount) {
  const int32_t n = std::max(likeCount, 0);
  double width = n * rmdh::kAvatarStep;
  if (width > rmdh::kAvatarGridOverflow) width = rmdh::kAvatarGridMaxWidth;
  const int rows = (n + rmdh::kAvatarsPerRow - 1) / rmdh::kAvatarsPerRow;
  const double height = std::clamp(rows * rmdh::kAvatarStep - kAvatarSpacing, kAvatarSide, rmdh::kAvatarGridMaxHeight);
  return {width, height};
}

std::string Detail::tagsText(const std::vector<std::string>& tags) {
  std::string text;
  for (const auto& tag : tags) {
    // The separator depends on the text gathered so far, not on the position, so empty tags at the
    // front leave no stray separator before the first real one.
    if (!text.empty()) text += kTagSeparator;
    text += tag;
  }
  return text;
}

std::string Detail::placeText(const std::string& address, const std::optional<std::string>& region) {
  return rub_meal_texts::placeText(address, region);
}

// ---- Bottom bar ----------------------------------------------------------------------------------------

void Detail::refreshBottomButton() {
  // The checks below run in order of precedence: an application on its way, then the
  // just-published mode, then a called-off meal, and last the state table. Moving one changes
  // which title wins. The disabled title is cleared first so that words from an earlier refresh
  // don't survive into a state that sets none.
  if (!bottomButton) return;
  bottomButton->setTitle("", ui::ControlState::Disabled);
  // A header redrawn while the application is on its way (comments, a fix,
  // pictures) keeps the button off: a second tap would apply twice.
  if (applying_) {
    bottomButton->setEnabled(false);
    // The title is set for both control states, so the running text shows whichever of the two the
    // button draws.
    bottomButton->setTitle(std::string(kApplyRunning));
    bottomButton->setTitle(std::string(kApplyRunning), ui::ControlState::Disabled);
    return;
  }
  // This mode needs neither the feed nor the meal, which is why it is settled before the null
  // check below.
  if (isRubMeal) {
    bottomButton->setEnabled(true);
    bottomButton->setTitle(std::string(kDoneTitle));
    return;
  }
  if (!feedInfo || !meal_) return;
  // Called off: nothing to apply to and no room to enter, for anyone.
  if (KRRubMealInfo::isCancelled(feedInfo->props)) {
    bottomButton->setEnabled(false);
    bottomButton->setTitle(std::string(kMealCancelled), ui::ControlState::Disabled);
    return;
  }
  const auto look =
      bottomButtonStateFor(meal_->state, isFeedOwner(), feedInfo->isLiked, feedInfo->likeCount, feedInfo->rubMealType);
  if (!look.set) return;
  bottomButton->setEnabled(look.enabled);
  // The title goes to the control state the button has just been put in; the other state's title
  // is not written here.
  bottomButton->setTitle(std::string(look.title), look.enabled ? ui::ControlState::Normal : ui::ControlState::Disabled);
}

// An id alone (or a text that is no invitation) must not read as an
// invitation of men with no credit: the parts stay empty and the main button
// stays off until a reply brings the invitation.
void Detail::showEmptyHeader() {
  using namespace rmdh;
  bottomButton->setTitle("", ui::ControlState::Disabled);
  bottomButton->setTitle("");
  // Without an invitation the button works just in the just-published mode, where it carries the
  // done title and needs no meal data.
  bottomButton->setEnabled(isRubMeal);
  if (isRubMeal) bottomButton->setTitle(std::string(kDoneTitle));
  for (auto* l : {userNameLabel.get(), ageLabel.get(), constellationLabel.get(), creditLabel.get(), badgeLabel.get(),
                  titleTopicLabel.get(), timeLabel.get(), stateLabel.get(), placeLabel.get(), goalLabel.get(),
                  countsLabel.get(), tagsLabel.get(), extraDescLabel.get()})
    l->setText("");
  for (auto* v : {static_cast<ui::View*>(genderImageView.get()), static_cast<ui::View*>(applyStateImgView.get()),
                  static_cast<ui::View*>(creditImageView.get()), static_cast<ui::View*>(badgeImageView.get()), static_cast<ui::View*>(badgeLabel.get()),
                  static_cast<ui::View*>(stateLabel.get()), distanceView.get(), tagsView.get(), extraDescView.get(),
                  static_cast<ui::View*>(invitedGroupButton.get()), applicantAreaView.get(), rubMealShareView.get()})
    v->setHidden(true);
  userAvatarImageView->setImage(ui::Image::named(kHostAvatarPlaceholder));
  // With the applicant area and the share panel hidden, the header ends where the content view
  // ends. Its height has to be set before the table is given the header again, since the table is
  // meant to take up the new size.
  setHeight(*headerView, rubMealContentView->frame().maxY());
  tableView->setTableHeaderView(headerView);
}

// ---- Header --------------------------------------------------------------------------------------------

void Detail::refeshHeaderView() {
  // May be called at any time and as often as needed: it does nothing until the views, the feed
  // and the meal exist, and otherwise recomputes the layout from the models. The order matters,
  // because the running y and later bottom carry each element's end to the next one.
  if (!tableView || !headerView || !feedInfo || !meal_) return;
  using namespace rmdh;
  ui::EdgeInsets inset = tableView->contentInset();
  // The test for 0 makes this happen once. Without it each refresh would add another 10 points
  // below the table.
  if (inset.bottom == 0) {
    inset.bottom += 10;
    tableView->setContentInset(inset);
  }
  // Title and backgrounds.
  if (!isRubMeal) setTitle(std::string(kTitle));
  view()->setBackgroundColor(ui::Color::whiteColor());
  tableView->setBackgroundColor(ui::Color::clear());

  // Bottom bar, at the foot of the view with the table ending at its top.
  bottomBar->setBackgroundColor(ui::Color::rgb255(248, 248, 248));
  // The bar is placed first because the table's height is taken from the bar's new top. A bar that
  // is not in a view yet has no place to measure from, so both frames are left alone.
  if (bottomBar->superview()) {
    const ui::Rect bounds = view()->bounds();
    setY(*bottomBar, bounds.height() - bottomBar->frame().height());
    setHeight(*tableView, bottomBar->frame().y() - tableView->frame().y());
  }
  for (auto* b : {bottomButton.get(), commentButton.get()})
    b->setBackgroundImage(stretchable(kGreenAction, 5, 5));
  bottomButton->setBackgroundImage(stretchable(kGreenActionDisabled, 5, 5), ui::ControlState::Disabled);
  // Backgrounds and the bar's place are settled above, so they are the same with and without an
  // invitation. From here on the code fills in the invitation's own data.
  if (!hasInvitation_) {
    showEmptyHeader();
    return;
  }
  refreshBottomButton();

  // Host.
  auto host = feedInfo->userInfo;
  userAvatarImageView->layer().cornerRadius = 3;
  KRImageLoader::shared().setImage(userAvatarImageView, host ? host->largeAvatarUrl().value_or("") : "",
                                   ui::Image::named(kHostAvatarPlaceholder));
  userNameLabel->setText(host ? host->nickName().value_or("") : "");
  const int age = host ? host->age() : 0;
  ageLabel->setText(host ? KRTextFormat::withNumbers("%d", {age}) : "");
  // Three digits don't have to fit at the normal size: from 100 on the text may shrink, down to
  // the minimum font size of 8.
  ageLabel->setAdjustsFontSizeToFitWidth(age >= 100);
  ageLabel->setMinimumFontSize(8);
  constellationLabel->setText(host ? host->constellation().value_or("") : "");
  // A gender other than "m" gets the second picture; with no host at all the image view is hidden
  // instead.
  const bool man = host && host->gender == "m";
  genderImageView->setImage(ui::Image::named(man ? kMan : kWoman));
  genderImageView->setHidden(!host);

  // Payment.
  const bool cancelled = KRRubMealInfo::isCancelled(feedInfo->props);
  // A called-off meal is passed as over, so both get the same kind of picture. An empty name means
  // there is no picture to show, and the view is hidden rather than left with an old one.
  const std::string expense = rub_meal_texts::expensePicture(meal_->expense, meal_->isOver() || cancelled);
  if (!expense.empty()) applyStateImgView->setImage(ui::Image::named(expense));
  applyStateImgView->setHidden(expense.empty());

  // Credit, right-aligned with the background 8 points wider.
  creditLabel->setText(KRTextFormat::withNumbers(kCreditFormat, {meal_->userScore}));
  const double creditWidth = std::ceil(ui::TextLayout::sizeWithFont(creditLabel->text(), creditLabel->font()).width);
  creditImageView->setImage(stretchable(kCreditBackground, 24, 8));
  // For a text 40 wide the background starts at 320 - 10 - 40 - 8 = 262 and is 48 wide, ending at
  // 310. The label starts at 266 and ends at 306, which leaves 4 points on either side of the
  // text.
  creditImageView->setFrame(ui::Rect(kWidth - 10 - creditWidth - 8, 12, creditWidth + 8, 18));
  creditLabel->setFrame(ui::Rect(kWidth - 10 - creditWidth - 4, 12, creditWidth, 18));

  // Topic and review badge.
  titleTopicLabel->setText(meal_->topic.value_or(""));
  const bool host_ = isFeedOwner();
  // Guests see no badge on a meal whose vflag is below 1, and the topic then moves into the
  // badge's place with 250 points instead of 215. The host gets a badge whatever the flag is.
  if (feedInfo->vflag < 1 && !host_) {
    badgeImageView->setHidden(true);
    badgeLabel->setHidden(true);
    titleTopicLabel->setFrame(ui::Rect(badgeImageView->frame().x(), titleTopicLabel->frame().y(), 250,
                                       titleTopicLabel->frame().height()));
  } else {
    badgeImageView->setHidden(false);
    badgeLabel->setHidden(false);
    badgeImageView->setImage(ui::Image::named(kBadgeBackground));
    // The host's word is written first and the two review words may replace it, so a host whose
    // meal has vflag 10 reads the refusal and not the host badge.
    if (host_) badgeLabel->setText(std::string(kBadgeHost));
    if (feedInfo->vflag == 10) badgeLabel->setText(std::string(kBadgeRefused));
    else if (feedInfo->vflag == 1) badgeLabel->setText(std::string(kBadgeReviewing));
    titleTopicLabel->setFrame(ui::Rect(badgeImageView->frame().maxX() + 3, titleTopicLabel->frame().y(), 215,
                                       titleTopicLabel->frame().height()));
  }

  // Time and state.
  timeLabel->setText(meal_->startTime ? utils::KRUIUtils::dateRubMealDiscriptionFromNow(*meal_->startTime) : "");
  const double timeWidth = std::ceil(ui::TextLayout::sizeWithFont(timeLabel->text(), timeLabel->font()).width);
  // The label is made just as wide as its text because the state word is set directly at its right
  // edge below.
  timeLabel->setFrame(ui::Rect(10, timeLabel->frame().y(), timeWidth, 18));
  stateLabel->setHidden(!meal_->isOver() && !cancelled);
  // Called off wins over finished when both hold.
  stateLabel->setText(std::string(cancelled ? kCancelledSuffix : kOverSuffix));
  setX(*stateLabel, timeLabel->frame().maxX());

  // Place.
  placeLabel->setText(placeText(feedInfo->address.value_or(""), KRRubMealInfo::poiRegion(feedInfo->props)));
  // Keeps at least one 18 point line even for an empty address; longer texts grow the label, and
  // what follows moves down with it.
  setHeight(*placeLabel, std::max(18.0, fittedHeight(*placeLabel)));
  placeButton->setFrame(ui::Rect(placeLabel->frame().x(), placeLabel->frame().y(), placeLabel->frame().width() + 14,
                                 placeLabel->frame().height()));
  distanceView->setHidden(true);
  // From here y is the top for the next element. A shown element moves it to its own end plus a
  // gap, and a hidden one leaves it, so no hole stays behind.
  double y = placeLabel->frame().maxY() + 4;

  // Wanted gender and counts.
  // Another value leaves the interface's empty text, whatever an earlier copy said.
  goalLabel->setText(rub_meal_texts::goalText(meal_->goal).value_or(""));
  countsLabel->setText(KRTextFormat::withNumbers(kCountsFormat, {feedInfo->likeCount, commentCount}));
  setY(*goalLabel, y);
  setY(*countsLabel, y);
  y = goalLabel->frame().maxY() + 8;

  // Tags.
  const std::string tags = meal_->tags ? tagsText(*meal_->tags) : std::string();
  tagsView->setHidden(tags.empty());
  if (!tags.empty()) {
    tagsLabel->setText(tags);
    setHeight(*tagsLabel, std::max(18.0, fittedHeight(*tagsLabel)));
    // The box is 6 points taller than its text. With y at 100 and a label 18 high it runs from 100
    // to 124, and the next element starts at 132.
    tagsView->setFrame(ui::Rect(10, y, 300, tagsLabel->frame().height() + 6));
    y = tagsView->frame().maxY() + 8;
  }

  // Postscript.
  const std::string extra = meal_->extraDesc.value_or("");
  extraDescView->setHidden(extra.empty());
  if (!extra.empty()) {
    extraDescLabel->setText(extra);
    setHeight(*extraDescLabel, fittedHeight(*extraDescLabel));
    extraDescView->setFrame(ui::Rect(10, y, 300, extraDescLabel->frame().height() + 6));
    y = extraDescView->frame().maxY() + 8;
  }

  // The invited group, when the invitation names one by id and name.
  const auto groupName = getInvitedGroupName();
  const bool group = getInvitedGroupId() && groupName;
  invitedGroupButton->setHidden(!group);
  if (group) {
    invitedGroupButton->setTitle(*groupName);
    setY(*invitedGroupButton, y);
    y = invitedGroupButton->frame().maxY() + 4;
  }

  // The pictures; the content ends 14 below what it shows.
  y = layoutPictureGrids(y);
  // Takes back the 8 point gap that is left below an element and puts 14 in its place. A picture
  // grid ending at 200 returns 208, so the content is 214 high.
  setHeight(*rubMealContentView, y + 14 - 8);
  rubMealJoinButton->setBackgroundImage(stretchable(kManageBackground, 4, 2));
  rubMealJoinButton->setBackgroundImage(stretchable(kManageBackgroundPressed, 4, 2), ui::ControlState::Highlighted);

  double bottom = rubMealContentView->frame().maxY();
  if (isRubMeal) {
    // Just published: the share panel instead of the applicants.
    setRightButtonWithTitle(std::string(kDoneTitle), [weak = std::weak_ptr<RubMealDetailViewController>(sharedAs<RubMealDetailViewController>())](ui::Control&) {
      // The handler holds the screen weakly, so the button doesn't keep it alive and a tap after
      // it is gone does nothing.
      if (auto s = weak.lock()) s->shareBackAction();
    });
    applicantAreaView->setHidden(true);
    rubMealShareView->setHidden(false);
    refreshSharePanel();
    rubMealShareView->setBackgroundColor(view()->backgroundColor());
    setY(*rubMealShareView, bottom);
    bottom = rubMealShareView->frame().maxY();
  } else {
    // Applicants.
    rubMealShareView->setHidden(true);
    applicantAreaView->setHidden(false);
    applicantTipLabel->setText(KRTextFormat::withNumbers(kApplicantsFormat, {feedInfo->likeCount}));
    commentTipLabel->setText(KRTextFormat::withNumbers(kCommentsFormat, {commentCount}));
    // The grid's size comes from likeCount while its visibility comes from the loaded feedLikes,
    // so the avatars stay hidden until the list has arrived even when the count is already above
    // 0.
    const ui::Size grid = avatarGridSize(feedInfo->likeCount);
    likesAvatarGridView->setFrame(ui::Rect(10, 32, grid.width, grid.height));
    likesAvatarGridView->reloadData();
    const bool anyone = !feedLikes.empty();
    applicantTipLabel->setHidden(!anyone);
    likesAvatarGridView->setHidden(!anyone);
    applicantTipButton->setHidden(!anyone);
    // Positions from here to the comment line are relative to the applicant area, not to the
    // header. With nobody to show, the next element starts 8 points from the area's top.
    double areaY = 8;
    if (anyone) areaY = likesAvatarGridView->frame().maxY() + 8;
    rubMealJoinView->setHidden(!isFeedOwner());
    if (isFeedOwner()) {
      setY(*rubMealJoinView, areaY);
      areaY = rubMealJoinView->frame().maxY() + 8;
    }
    // An invisible-sized button when there is nobody; otherwise it covers the heading and the
    // avatars across the full width, so a tap anywhere there counts.
    applicantTipButton->setFrame(ui::Rect(0, 0, kWidth, anyone ? likesAvatarGridView->frame().maxY() : 0));
    setY(*commentTipLabel, areaY);
    const double margin = commentCount == 0 ? 10 : 4;
    // The area's height is read from the comment line's end, so that label must have its final
    // place first.
    applicantAreaView->setFrame(ui::Rect(0, bottom, kWidth, commentTipLabel->frame().maxY() + margin));
    bottom = applicantAreaView->frame().maxY();
  }

  // The header's height, then the table takes it again.
  setHeight(*headerView, bottom);
  tableView->setTableHeaderView(headerView);
}

}  // namespace parlix
