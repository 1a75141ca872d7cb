/*
 * Builds one fixed set of views for a meal invitation row and refills it whenever the row is given
 * a feed. make() registers the builder and loads a cell through it, so the views exist before the
 * fill methods use them unchecked. setFeedInfo() stores the feed, then fills the author's part and
 * the invitation's part, the latter parsed anew from the feed's JSON text. The viewer's position
 * is read during that fill and has to be set first. The static height calculation works without a
 * cell, so its font, width and limit for the postscript must stay equal to those of the fill.
 */
#include "meals/RubMealViewCell.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "platform/map/MapGeometry.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace parlix {

namespace rub_meal_view_cell {

using Cell = RubMealViewCell;

constexpr double kWidth = 320;
constexpr double kColumnX = 87;  // icons of the detail rows
constexpr double kTextX = 106;   // texts beside them
constexpr double kIconSide = 14;
constexpr double kFoot = 10;  // the list's background below the card
constexpr double kPostscriptY = 190;
// Leaves room for the 14-point icon at the left edge, so the text starts one point after it.
constexpr double kPostscriptIndent = 15;
// Serves as no limit at all when measuring, so that sizeThatFits gives the height of all the lines
// a text needs at the given width.
constexpr double kBigHeight = 1e7;

constexpr ui::Color kInk = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kGrey = ui::Color::rgb255(136, 136, 136);
constexpr ui::Color kPaper = ui::Color::rgb255(238, 238, 238);
constexpr ui::Color kPostscriptBack = ui::Color::rgb255(247, 247, 247);
constexpr ui::Color kEnded = ui::Color::rgb255(156, 156, 156);
constexpr ui::Color kCredit = ui::Color::rgb255(255, 173, 14);

constexpr std::string_view kInviteIcon = "s_n_rubmeal_icon_invite.png";
constexpr std::string_view kTimeIcon = "s_n_rubmeal_icon_time.png";
constexpr std::string_view kPlaceIcon = "s_n_rubmeal_icon_place.png";
constexpr std::string_view kDistanceIcon = "s_n_rubmeal_icon_distance.png";
constexpr std::string_view kApplyIcon = "s_n_rubmeal_icon_apply.png";
constexpr std::string_view kPostscriptIcon = "s_n_rubmeal_icon_postscript.png";

bool hasText(const std::optional<std::string>& t) { return t && !t->empty(); }

// One line's width of `label`'s current text in its font.
double textWidth(const ui::Label& label) { return label.sizeThatFits({10000, label.frame().height()}).width; }

// frame() is edited here as a local copy; the view moves when setFrame hands the copy back. The
// two helpers below work the same way for width and height.
void setX(ui::View& v, double x) {
  ui::Rect f = v.frame();
  f.origin.x = x;
  v.setFrame(f);
}

void setWidth(ui::View& v, double w) {
  ui::Rect f = v.frame();
  f.size.width = w;
  v.setFrame(f);
}

void setHeight(ui::View& v, double h) {
  ui::Rect f = v.frame();
  f.size.height = h;
  v.setFrame(f);
}

std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, ui::Color color) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(ui::Font::systemFont(size));
  l->setTextColor(color);
  // Clear, so that the white card or the badge picture behind a label shows through.
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

std::shared_ptr<ui::ImageView> icon(double x, double y, std::string_view name) {
  auto v = std::make_shared<ui::ImageView>(ui::Rect(x, y, kIconSide, kIconSide));
  v->setImage(ui::Image::named(name));
  return v;
}

// The postscript's fitting height on the shared measuring label, laid out as
// the row's own postscript label lays it out. Styled as that label (its grey
// included) so that filling the row finds this very layout again.
double measuredPostscript(const std::string& text) {
  // The shared label keeps what its last user set, so image size, font and colour are set again
  // before each measurement. Without this a text measured elsewhere at another size would change
  // the height of a row.
  auto& shared = KRExpressionLabel::shareInstance();
  shared.setImageSize({0, 0});
  shared.setFont(ui::Font::systemFont(Cell::kPostscriptFontSize));
  shared.setTextColor(kGrey);
  shared.setText(text);
  return shared.sizeThatFits({Cell::kPostscriptWidth, kBigHeight}).height;
}

// The invitation of a meal feed; nullopt for another kind or a text that is
// no JSON object (parsed fresh each time: nothing keeps a copy).
std::optional<KRRubMealInfo> invitationOf(const KRFeedInfo& feed) {
  // The kind is tested before any parsing, so a text of the same shape in another kind of feed is
  // not taken for an invitation.
  if (feed.fflag != KRFeedInfo::kFlagRubMeal || !feed.text) return std::nullopt;
  KRRubMealInfo info;
  if (!info.setRubMealInfoByText(*feed.text)) return std::nullopt;
  return info;
}

// False when the engine, the signed-in user or either id is missing. Two missing ids therefore do
// not match, and a feed without an author id does not count as the viewer's own.
bool isSignedInUser(const std::optional<std::string>& uid) {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto me = engine ? engine->userInfo() : nullptr;
  return uid && me && me->uid && *me->uid == *uid;
}

}  // namespace rub_meal_view_cell

namespace rmvc = rub_meal_view_cell;

RubMealViewCell::RubMealViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void RubMealViewCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Later calls end here, which lets make() call this for each cell it loads.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<RubMealViewCell>();
    // The views are created here and not in the constructor, so a cell constructed directly has
    // null view pointers and cannot be given a feed.
    cell->build();
    return cell;
  });
}

std::shared_ptr<RubMealViewCell> RubMealViewCell::make() {
  registerInterface();
  return ui::loadInterface<RubMealViewCell>(kInterfaceName);
}

void RubMealViewCell::build() {
  using namespace rub_meal_view_cell;
  setFrame(ui::Rect(0, 0, kWidth, kHeight));
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  auto content = contentView();
  content->setBackgroundColor(kPaper);
  // The card goes in first so that it lies behind the other views, and it takes no touches of its
  // own.
  cardView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, kHeight - kFoot));
  cardView->setBackgroundColor(ui::Color::whiteColor());
  cardView->setUserInteractionEnabled(false);
  content->addSubview(cardView);

  avatarButton = std::make_shared<ui::Button>(ui::Rect(10, 16, 65, 65));
  avatarImgView = std::make_shared<ui::ImageView>(avatarButton->bounds());
  // The picture covers the whole button; with its interaction off, a touch on it goes to the
  // button, whose taps the list handles.
  avatarImgView->setUserInteractionEnabled(false);
  avatarButton->addSubview(avatarImgView);
  content->addSubview(avatarButton);

  userNameLabel = label({kColumnX, 16, 68, 20}, 15, kInk);
  content->addSubview(userNameLabel);
  // Picture and age sit in a container with its own coordinates: the age at x 16 stands at 158 +
  // 16 = 174 in the row.
  genderContainerView = std::make_shared<ui::View>(ui::Rect(158, 18, 33, 15));
  genderImgView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 15, 15));
  genderContainerView->addSubview(genderImgView);
  ageLabel = label({16, 0, 17, 15}, 11, kGrey);
  genderContainerView->addSubview(ageLabel);
  content->addSubview(genderContainerView);
  // Added before the credit text so that it forms the background. The widths of both, and the
  // place of the constellation after them, are set again once the text is known.
  scoreImgView = std::make_shared<ui::ImageView>(ui::Rect(194, 17, 40, 17));
  content->addSubview(scoreImgView);
  scoreLabel = label({198, 17, 32, 17}, 11, kCredit);
  content->addSubview(scoreLabel);
  astroLabel = label({240, 16, 60, 20}, 12, kGrey);
  content->addSubview(astroLabel);

  rubMealStateImageView = std::make_shared<ui::ImageView>(ui::Rect(kColumnX, 50, 40, 18));
  rubMealStateImageView->setImage(ui::Image::named(kBadgePicture));
  content->addSubview(rubMealStateImageView);
  // The text takes the badge picture's frame, so the two must be moved together.
  rubMealStateLabel = label(rubMealStateImageView->frame(), 11, ui::Color::whiteColor());
  rubMealStateLabel->setTextAlignment(ui::TextAlignment::Center);
  content->addSubview(rubMealStateLabel);
  // Starts at 87 + 43 = 130, three points after the badge that ends at 87 + 40 = 127, and reaches
  // to 317 in a row of 320. The fill sets x and width again, depending on whether the badge shows.
  titleLabel = std::make_shared<KRExpressionLabel>(ui::Rect(kColumnX + 43, 48, kTitleWidthWithBadge, 22));
  titleLabel->setFont(ui::Font::boldSystemFont(16));
  titleLabel->setTextColor(kInk);
  titleLabel->setNumberOfLines(1);
  titleLabel->setUserInteractionEnabled(false);
  content->addSubview(titleLabel);

  content->addSubview(icon(kColumnX, 82, kInviteIcon));
  inviteLabel = label({kTextX, 80, 60, 18}, 13, kInk);
  content->addSubview(inviteLabel);
  // The payment picture says who pays; the label stays as placed.
  payTypeLabel = label({200, 80, 40, 18}, 12, kGrey);
  payTypeLabel->setHidden(true);
  content->addSubview(payTypeLabel);
  applyStateImgView = std::make_shared<ui::ImageView>(ui::Rect(246, 78, 64, 22));
  content->addSubview(applyStateImgView);

  content->addSubview(icon(kColumnX, 110, kTimeIcon));
  timeLabel = label({kTextX, 108, 150, 18}, 13, kInk);
  content->addSubview(timeLabel);
  // The x given here is provisional: the fill moves the mark to the end of the time's text.
  activityStateLabel = label({kTextX + 150, 108, 70, 18}, 13, kEnded);
  content->addSubview(activityStateLabel);

  content->addSubview(icon(kColumnX, 138, kPlaceIcon));
  egoLabel = label({kTextX, 136, 140, 18}, 13, kInk);
  content->addSubview(egoLabel);
  // A button without a picture laid over the place's icon and text. It comes after them in the
  // view order so that it gets the tap, and it ends at 87 + 160 = 247, just before the distance at
  // 248.
  egoButton = std::make_shared<ui::Button>(ui::Rect(kColumnX, 132, 160, 26));
  content->addSubview(egoButton);
  // Icon and text share a container so that one setHidden hides both.
  distanceView = std::make_shared<ui::View>(ui::Rect(248, 136, 62, 18));
  distanceView->addSubview(icon(0, 2, kDistanceIcon));
  distanceLabel = label({kIconSide + 2, 0, 62 - kIconSide - 2, 18}, 12, kGrey);
  distanceLabel->setTextAlignment(ui::TextAlignment::Right);
  distanceView->addSubview(distanceLabel);
  content->addSubview(distanceView);

  applyNumImgView = icon(70, 166, kApplyIcon);
  content->addSubview(applyNumImgView);
  applyNumLabel = label({kTextX, 164, 200, 18}, 13, kGrey);
  content->addSubview(applyNumLabel);

  // Starts with height 0 and hidden; the fill gives it the height of the text.
  rubMealPostscriptView = std::make_shared<ui::View>(
      ui::Rect(kColumnX, kPostscriptY, kPostscriptIndent + kPostscriptWidth, 0));
  rubMealPostscriptView->setBackgroundColor(kPostscriptBack);
  // The icon inside reaches down to 2 + 14 = 16, so without clipping it would stick out of a view
  // of height 0.
  rubMealPostscriptView->setClipsToBounds(true);
  rubMealPostscriptView->addSubview(icon(0, 2, kPostscriptIcon));
  rubMealPostscriptLabel = std::make_shared<KRExpressionLabel>(ui::Rect(kPostscriptIndent, 0, kPostscriptWidth, 0));
  rubMealPostscriptLabel->setTextColor(kGrey);
  // Zero means as many lines as the text needs, unlike the title, which is held to one.
  rubMealPostscriptLabel->setNumberOfLines(0);
  rubMealPostscriptLabel->setUserInteractionEnabled(false);
  rubMealPostscriptView->addSubview(rubMealPostscriptLabel);
  rubMealPostscriptView->setHidden(true);
  content->addSubview(rubMealPostscriptView);
}

void RubMealViewCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  // Before build() has run there is no card to lay out.
  if (!cardView) return;
  const ui::Rect b = contentView()->bounds();
  // Follows the row's real height, so a row made taller by a postscript gets a taller card. The
  // maximum with 0 keeps the height from going negative in a row lower than the 10 points left
  // free at the foot.
  cardView->setFrame(ui::Rect(0, 0, b.width(), std::max(0.0, b.height() - rmvc::kFoot)));
}

double RubMealViewCell::heightOfCellForFeedInfo(const std::shared_ptr<KRFeedInfo>& feed) {
  // No feed, or a feed of another kind, gets the plain height, even if its text holds a
  // postscript.
  if (!feed || feed->fflag != KRFeedInfo::kFlagRubMeal) return kHeight;
  KRRubMealInfo info;
  info.setRubMealInfoByText(feed->text.value_or(""));
  if (!rmvc::hasText(info.extraDesc)) return kHeight;
  const double h = rmvc::measuredPostscript(*info.extraDesc);
  // For a fitting height of 16 the row is 210 + 16 + 10 = 236: the card ends at 226 and the
  // postscript at 190 + 16 = 206, which leaves 20 points between them. A clipped postscript keeps
  // the same distance, since it ends at 190 + 32 = 222 and its card at 252 - 10 = 242.
  return h > kPostscriptMaxFit ? kTallHeight : kHeight + h + kPostscriptGap;
}

// This stores the position without redrawing; a distance already shown changes with the next
// setFeedInfo.
void RubMealViewCell::setUserCurrentLocation(double latitude, double longitude) {
  latitude_ = latitude;
  longitude_ = longitude;
}

std::string RubMealViewCell::distanceText(double metres) {
  const double km = metres / 1000;
  char text[32];
  // The limit is tested before rounding. 99,950 m is 99.95 km, still below 100, and prints as
  // 100.0km; 150,999 m takes the other branch, where the cast drops the fraction and 150km
  // remains.
  if (km < 100) std::snprintf(text, sizeof text, "%.1fkm", km);
  else std::snprintf(text, sizeof text, "%dkm", int(km));
  return text;
}

void RubMealViewCell::setFeedInfo(const std::shared_ptr<KRFeedInfo>& feed) {
  feedInfo_ = feed;
  fillAuthor();
  fillInvitation();
}

void RubMealViewCell::fillAuthor() {
  // The user may be missing along with the feed or on its own. The views are then filled with
  // empty texts, an age of 0 and the placeholder, so that the previous row's author does not stay.
  const auto user = feedInfo_ ? feedInfo_->userInfo : nullptr;
  avatarButton->layer().cornerRadius = 5;
  avatarButton->setClipsToBounds(true);
  KRImageLoader::shared().setImage(avatarImgView, user ? user->largeAvatarUrl().value_or("") : std::string(),
                                   ui::Image::named(kAvatarPlaceholder));
  userNameLabel->setText(user ? user->nickName().value_or("") : std::string());
  const int age = user ? user->age() : 0;
  ageLabel->setText(std::to_string(age));
  // Three digits do not fit: the label shrinks them rather than cut them.
  ageLabel->setAdjustsFontSizeToFitWidth(age >= 100);
  // Both shrinking settings are written on every fill, because a reused cell may come from an
  // author of 100 or more.
  ageLabel->setMinimumFontSize(age >= 100 ? kAgeMinimumFontSize : 0);
  astroLabel->setText(user ? user->constellation().value_or("") : std::string());
  // Any gender other than "m", a missing one included, gets the women's picture.
  const bool man = user && user->gender == "m";
  genderImgView->setImage(ui::Image::named(man ? kMenPicture : kWomenPicture));
}

void RubMealViewCell::fillInvitation() {
  using namespace rub_meal_view_cell;
  const auto info = feedInfo_ ? invitationOf(*feedInfo_) : std::nullopt;
  if (!info) {
    // Nothing of a previous row stays on a reused cell.
    titleLabel->setText("");
    rubMealStateImageView->setHidden(true);
    rubMealStateLabel->setHidden(true);
    applyStateImgView->setHidden(true);
    inviteLabel->setText("");
    timeLabel->setText("");
    activityStateLabel->setHidden(true);
    egoLabel->setText("");
    distanceView->setHidden(true);
    applyNumLabel->setText("");
    scoreLabel->setText("");
    setHeight(*rubMealPostscriptView, 0);
    rubMealPostscriptView->setHidden(true);
    return;
  }
  const KRFeedInfo& feed = *feedInfo_;

  titleLabel->setText(info->topic.value_or(""));

  // Decided by the feed's author id, not by anything in the invitation's text.
  const bool mine = isSignedInUser(feed.userId);
  // Another user's flag without a text of its own gets no badge rather
  // than whatever text the reused cell held.
  const bool badge = mine || feed.vflag == kUnderReview || feed.vflag == kRefused;
  rubMealStateImageView->setHidden(!badge);
  rubMealStateLabel->setHidden(!badge);
  ui::Rect title = titleLabel->frame();
  if (badge) {
    // A review text takes precedence over the own badge: the viewer's own meal with vflag 10 reads
    // as refused, with vflag 1 as under review, and with any other value as their own.
    std::string_view text = kOwnBadge;
    if (feed.vflag == kRefused) text = kRefusedBadge;
    else if (feed.vflag == kUnderReview) text = kReviewBadge;
    rubMealStateLabel->setText(std::string(text));
    title.origin.x = rubMealStateImageView->frame().maxX() + 3;
    title.size.width = kTitleWidthWithBadge;
  } else {
    // The hidden badge keeps its frame, so the title can take its left edge: it runs from 87 to 87
    // + 222 = 309.
    title.origin.x = rubMealStateImageView->frame().minX();
    title.size.width = kTitleWidthAlone;
  }
  titleLabel->setFrame(title);

  const std::string payment = expensePicture(info->expense, info->isOver());
  // An unknown expense hides the view and also clears the image, so the reused cell does not keep
  // the last row's picture.
  applyStateImgView->setHidden(payment.empty());
  applyStateImgView->setImage(payment.empty() ? nullptr
                                              : ui::Image::named(expensePicture(info->expense, info->isOver())));

  if (auto goal = goalText(info->goal)) inviteLabel->setText(*goal);
  // Must follow the text, since the width is measured from what the label holds now.
  setWidth(*inviteLabel, textWidth(*inviteLabel));

  timeLabel->setText(info->startTime ? utils::KRUIUtils::dateRubMealDiscriptionFromNow(*info->startTime)
                                     : std::string());
  // The mark directly follows the time, so the time's text has to be set before this line. A time
  // 90 points wide puts the mark at 106 + 90 = 196.
  setX(*activityStateLabel, timeLabel->frame().minX() + textWidth(*timeLabel));
  activityStateLabel->setHidden(!info->isOver());
  if (info->isOver()) {
    activityStateLabel->setText(std::string(kEndedMark));
    activityStateLabel->setTextColor(kEnded);
  }

  const std::string address = feed.address.value_or("");
  const auto region = KRRubMealInfo::poiRegion(feed.props);
  egoLabel->setText(rub_meal_texts::placeText(address, region));

  // An invitation without a position would read as the distance to 0°, 0°.
  const bool viewerKnown = latitude_ != 0 && longitude_ != 0;
  // One coordinate other than 0 is enough for the place, so a meal on the equator at longitude
  // 116.4 gets a distance. The viewer needs both to be other than 0.
  const bool placeKnown = feed.latitude != 0 || feed.longitude != 0;
  distanceView->setHidden(!viewerKnown || !placeKnown);
  if (viewerKnown && placeKnown) {
    const double metres = map::metersBetweenMapPoints(map::mapPointForCoordinate({latitude_, longitude_}),
                                                      map::mapPointForCoordinate({feed.latitude, feed.longitude}));
    distanceLabel->setText(distanceText(metres));
  }

  setX(*applyNumImgView, kApplyNumX);
  // The icon ends at 87 + 14 = 101, so the text starts at 106, in line with the texts of the rows
  // above.
  setX(*applyNumLabel, applyNumImgView->frame().maxX() + 5);
  applyNumLabel->setText(KRTextFormat::withNumbers(rub_meal_texts::kCountsFormat, {feed.likeCount, info->commentCount}));

  // The caps of 24 and 8 keep the picture's edges as drawn while its middle stretches to the width
  // of the text.
  scoreImgView->setImage(ui::Image::named(kCreditPicture)->stretchableImage(24, 8));
  scoreLabel->setTextColor(kCredit);
  scoreLabel->setText(KRTextFormat::withNumbers(rub_meal_texts::kCreditFormat, {info->userScore}));
  const double scoreWidth = textWidth(*scoreLabel);
  setWidth(*scoreLabel, scoreWidth);
  // The picture starts 4 points left of the text, so 8 more points of width leave 4 on both sides.
  // A text 32 wide gives a picture 40 wide ending at 234, and the constellation starts at 240.
  setWidth(*scoreImgView, scoreWidth + 8);
  setX(*astroLabel, scoreImgView->frame().maxX() + 6);

  // Set before the measurement below, which has to use the font the height calculation uses.
  rubMealPostscriptLabel->setFont(ui::Font::systemFont(kPostscriptFontSize));
  if (hasText(info->extraDesc)) {
    rubMealPostscriptLabel->setText(*info->extraDesc);
    double h = rubMealPostscriptLabel->sizeThatFits({rubMealPostscriptLabel->frame().width(), kBigHeight}).height;
    // The same limit as in heightOfCellForFeedInfo: above it the row has the fixed tall height,
    // which has room for 32 points of text.
    if (h > kPostscriptMaxFit) h = kPostscriptClipped;
    // The label and the view around it get the same height; the outer one clips, so it would cut
    // the text if it stayed at the old value.
    setHeight(*rubMealPostscriptLabel, h);
    setHeight(*rubMealPostscriptView, h);
    rubMealPostscriptView->setHidden(false);
  } else {
    setHeight(*rubMealPostscriptView, 0);
    rubMealPostscriptView->setHidden(true);
  }
}

}  // namespace parlix
