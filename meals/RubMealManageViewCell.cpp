/*
 * Builds, fills and lays out one applicant row. make() goes through the registered builder, which
 * runs build() once to create the subviews; setJoinUserInfo then rewrites their text and the
 * button from the applicant's type, and layoutSubviews measures the texts and shares out the two
 * lines that hold two labels each. build() must come before setJoinUserInfo, which uses the
 * subviews without checking them. The topic in titleLabel is not set here: whoever fills the row
 * sets it.
 */
#include "meals/RubMealManageViewCell.h"

#include <algorithm>

#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace parlix {

namespace rub_meal_manage_view_cell {

constexpr double kWidth = 320;
constexpr double kTextX = 71;
constexpr double kButtonWidth = 62;
constexpr double kButtonHeight = 28;
constexpr double kRightGap = 11;
constexpr double kNameGap = 6;
constexpr double kMinNameWidth = 60;
constexpr double kLineHeight = 16;
// The message's line: the message, then (once agreed) the number, which is
// always shown whole.
constexpr double kMessageWidth = 170;
constexpr double kPhoneGap = 6;

constexpr ui::Color kInk = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kGrey = ui::Color::rgb255(153, 153, 153);
constexpr ui::Color kSepLine = ui::Color::rgb255(225, 225, 225);

std::shared_ptr<ui::Label> label(const ui::Rect& frame, const ui::Font& font, ui::Color color) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(font);
  l->setTextColor(color);
  l->setBackgroundColor(ui::Color::clear());
  l->setUserInteractionEnabled(false);
  return l;
}

}  // namespace rub_meal_manage_view_cell

namespace rmmvcell = rub_meal_manage_view_cell;

// The constructor only passes on the style and the reuse identifier; the subviews come from
// build().
RubMealManageViewCell::RubMealManageViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void RubMealManageViewCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Both make() and the screen call this, so a second registration returns early.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<RubMealManageViewCell>();
    cell->build();
    return cell;
  });
}

std::shared_ptr<RubMealManageViewCell> RubMealManageViewCell::make() {
  registerInterface();
  return ui::loadInterface<RubMealManageViewCell>(kInterfaceName);
}

void RubMealManageViewCell::build() {
  using namespace rub_meal_manage_view_cell;
  setFrame(ui::Rect(0, 0, kWidth, kHeight));
  auto content = contentView();
  content->setBackgroundColor(ui::Color::whiteColor());

  // The whole row opens the applicant's profile: the avatar takes no touch of its own.
  avatarButton = std::make_shared<ui::Button>(ui::Rect(11, 12, 50, 50));
  avatarButton->setUserInteractionEnabled(false);
  avatarImgView = std::make_shared<ui::ImageView>(avatarButton->bounds());
  avatarImgView->setUserInteractionEnabled(false);
  avatarButton->addSubview(avatarImgView);
  content->addSubview(avatarButton);

  userNameLabel = label({kTextX, 10, 150, 20}, ui::Font::boldSystemFont(15), kInk);
  content->addSubview(userNameLabel);
  // A first frame only: 320 - 71 - 150 - 11 leaves 88 points, and layoutSubviews replaces it with
  // the measured width.
  timeLabel = label({kTextX + 150, 11, kWidth - kTextX - 150 - kRightGap, 16}, ui::Font::systemFont(11), kGrey);
  timeLabel->setTextAlignment(ui::TextAlignment::Right);
  timeLabel->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  content->addSubview(timeLabel);

  titleLabel = std::make_shared<KRExpressionLabel>(ui::Rect(kTextX, 32, 170, 18));
  titleLabel->setFont(ui::Font::systemFont(12));
  titleLabel->setTextColor(kGrey);
  titleLabel->setNumberOfLines(1);
  titleLabel->setUserInteractionEnabled(false);
  content->addSubview(titleLabel);

  postscriptLabel = label({kTextX, 52, kMessageWidth, 18}, ui::Font::systemFont(13), kMessageColor);
  content->addSubview(postscriptLabel);
  telephoneLabel = label({kTextX, 52, kMessageWidth, 18}, ui::Font::systemFont(13), kPhoneColor);
  telephoneLabel->setHidden(true);
  content->addSubview(telephoneLabel);

  // The left edge is 320 - 11 - 62 = 247. The flexible left margin keeps the 11 points on the
  // right when the row gets wider.
  actionButton = std::make_shared<ui::Button>(
      ui::Rect(kWidth - kRightGap - kButtonWidth, 38, kButtonWidth, kButtonHeight));
  // The common action style's font, so that a fresh row and a reused one look alike.
  actionButton->setFont(ui::Font::boldSystemFont(13));
  actionButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  content->addSubview(actionButton);

  sepLine = std::make_shared<ui::View>(ui::Rect(kSepLineInset, kHeight - 0.5, kWidth - kSepLineInset, 0.5));
  sepLine->setBackgroundColor(kSepLine);
  sepLine->setUserInteractionEnabled(false);
  content->addSubview(sepLine);
}

void RubMealManageViewCell::setLastRow(bool last) {
  lastRow_ = last;
  // Only the flag changes here; the separator moves in the next layoutSubviews, which reads it.
  setNeedsLayout();
}

void RubMealManageViewCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  // sepLine is the last view build() makes, so once it exists the labels used below exist too.
  if (!sepLine) return;
  const ui::Rect b = contentView()->bounds();
  const double x = lastRow_ ? 0 : kSepLineInset;
  sepLine->setFrame(ui::Rect(x, b.height() - 0.5, b.width() - x, 0.5));
  // The time is the service's own text, of any length: it takes what it needs
  // on the name's line (the name keeps at least kMinNameWidth) and the name the rest.
  using namespace rub_meal_manage_view_cell;
  // With a row 320 wide, right is 309 and the time may take at most 309 - 71 - 6 - 60 = 172. A
  // time 50 wide starts at 259 and leaves the name 309 - 50 - 6 - 71 = 182.
  const double right = b.width() - kRightGap;
  const double timeWidth =
      std::min(timeLabel->sizeThatFits({10000, kLineHeight}).width, right - kTextX - kNameGap - kMinNameWidth);
  timeLabel->setFrame(ui::Rect(right - timeWidth, 11, timeWidth, 16));
  userNameLabel->setFrame(ui::Rect(kTextX, 10, right - timeWidth - kNameGap - kTextX, 20));
  // Without a number on the line the message gets the full width back, which a reused cell may
  // have lost to an agreed applicant.
  if (telephoneLabel->isHidden()) {
    postscriptLabel->setFrame(ui::Rect(kTextX, 52, kMessageWidth, 18));
    return;
  }
  // The number is measured first and the message gets what is left. A number 90 wide leaves 170 -
  // 90 - 6 = 74 for the message, so a long message ends at 145 and the number starts at 151.
  const double phoneWidth = std::min(kMessageWidth, telephoneLabel->sizeThatFits({10000, 18}).width);
  const bool message = !postscriptLabel->text().empty();
  const double messageWidth =
      message ? std::min(postscriptLabel->sizeThatFits({10000, 18}).width, kMessageWidth - phoneWidth - kPhoneGap)
              : 0;
  // messageWidth can fall below zero: a number 170 wide gives -6. The message's frame is held at
  // 0, while the number's x uses the raw value, 71 - 6 + 6 = 71, so the line still ends at 241,
  // short of the button at 247.
  postscriptLabel->setFrame(ui::Rect(kTextX, 52, std::max(0.0, messageWidth), 18));
  telephoneLabel->setFrame(ui::Rect(kTextX + (message ? messageWidth + kPhoneGap : 0), 52, phoneWidth, 18));
}

void RubMealManageViewCell::setJoinUserInfo(const std::shared_ptr<KRRubMealInfo>& applicant) {
  // The applicant is shared with the screen's list, but the labels copy his text: after his type
  // changes, the row must be filled again to show it.
  joinUserInfo_ = applicant;
  const auto user = applicant ? applicant->userInfo : nullptr;
  avatarButton->layer().cornerRadius = 2;
  avatarButton->setClipsToBounds(true);
  KRImageLoader::shared().setImage(avatarImgView, user ? user->largeAvatarUrl().value_or("") : std::string(),
                                   ui::Image::named(kAvatarPlaceholder));
  userNameLabel->setText(user ? user->nickName().value_or("") : std::string());
  timeLabel->setText(applicant ? applicant->joinTime.value_or("") : std::string());

  const int32_t type = applicant ? applicant->type : 0;
  // This flag also picks the branch in layoutSubviews. The text is cleared for every type, and
  // only the accepted branch puts a number back.
  telephoneLabel->setHidden(type != KRRubMealInfo::kAccepted);
  telephoneLabel->setText("");
  if (type == KRRubMealInfo::kApplied) {
    postscriptLabel->setText(applicant->applyDesc.value_or(""));
    postscriptLabel->setTextColor(kMessageColor);
    actionButton->setHidden(false);
    actionButton->setTitle(std::string(kAgree), ui::ControlState::Normal);
    // A reused cell may arrive disabled from an agreed row. The screen disables the button again
    // afterwards if this applicant's agreement is under way.
    actionButton->setEnabled(true);
    // The common style must be applied before the disabled state copies the Normal background
    // below, because an agreed row shown earlier in this cell has set that background to null.
    utils::KRUIUtils::commonConfigtActionBtn(actionButton);
    // While the host's agreement is under way the button stays as it was, only inert.
    actionButton->setTitle(std::string(kAgree), ui::ControlState::Disabled);
    actionButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Disabled);
    actionButton->setBackgroundImage(actionButton->backgroundImageForState(ui::ControlState::Normal),
                                     ui::ControlState::Disabled);
  } else if (type == KRRubMealInfo::kAccepted) {
    // The message stays: the number comes after it.
    postscriptLabel->setText(applicant->applyDesc.value_or(""));
    postscriptLabel->setTextColor(kMessageColor);
    telephoneLabel->setText(applicant->telephone.value_or(""));
    actionButton->setHidden(false);
    // The title goes to the Disabled state alone, since the button is disabled a few lines down.
    actionButton->setTitle(std::string(kAgreed), ui::ControlState::Disabled);
    actionButton->setTitleColor(rmmvcell::kGrey, ui::ControlState::Disabled);
    actionButton->titleLabel()->setShadowOffset({0, 0});
    // Both states are cleared because the waiting branch gives both of them a background.
    actionButton->setBackgroundImage(nullptr, ui::ControlState::Normal);
    actionButton->setBackgroundImage(nullptr, ui::ControlState::Disabled);
    actionButton->setEnabled(false);
  } else {
    // A reused row must not keep another applicant's message or number.
    postscriptLabel->setText("");
    actionButton->setHidden(true);
  }
  // The label widths depend on the texts just set, so each fill asks for a new layout.
  setNeedsLayout();
}

}  // namespace parlix
