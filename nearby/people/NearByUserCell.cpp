#include "nearby/people/NearByUserCell.h"

#include <algorithm>
#include <cstdio>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace near_by_user_cell {
constexpr double kNameX = 70;
constexpr double kNameY = 14;
constexpr double kBadgeWidth = 36;
constexpr double kBadgeHeight = 15;
constexpr ui::Color kMen = ui::Color::rgb255(88, 160, 231);
constexpr ui::Color kWomen = ui::Color::rgb255(244, 114, 150);
constexpr ui::Color kGrey = ui::Color::rgb255(150, 150, 150);
}  // namespace near_by_user_cell

NearByUserCell::NearByUserCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void NearByUserCell::registerInterface() {
  using namespace near_by_user_cell;
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<NearByUserCell>();
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto content = cell->contentView();
    // Sized as the content view now is, so that it follows it.
    cell->bgbtn = std::make_shared<ui::Button>(content->bounds());
    cell->bgbtn->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    content->addSubview(cell->bgbtn);
    cell->avatarImg = std::make_shared<ui::ImageView>(ui::Rect(11, 11, 50, 50));
    cell->avatarImg->setUserInteractionEnabled(false);
    content->addSubview(cell->avatarImg);
    cell->namelabel = std::make_shared<ui::Label>(ui::Rect(kNameX, kNameY, kNameMaxWidth, 20));
    cell->namelabel->setFont(ui::Font::systemFont(16));
    cell->namelabel->setTextColor(ui::Color::rgb255(51, 51, 51));
    cell->namelabel->setBackgroundColor(ui::Color::clear());
    content->addSubview(cell->namelabel);
    cell->genderAgeView = std::make_shared<ui::View>(ui::Rect(kNameX + kNameMaxWidth + kBadgeGap, kNameY + 3,
                                                              kBadgeWidth, kBadgeHeight));
    cell->genderAgeView->layer().cornerRadius = 2;
    cell->genderAgeView->setBackgroundColor(kGrey);
    cell->genderAgeView->setUserInteractionEnabled(false);
    cell->genderImageView = std::make_shared<ui::ImageView>(ui::Rect(1, 0, kBadgeHeight, kBadgeHeight));
    cell->genderAgeView->addSubview(cell->genderImageView);
    cell->agelabel =
        std::make_shared<ui::Label>(ui::Rect(kBadgeHeight, 0, kBadgeWidth - kBadgeHeight - 1, kBadgeHeight));
    cell->agelabel->setFont(ui::Font::systemFont(11));
    cell->agelabel->setTextColor(ui::Color::whiteColor());
    cell->agelabel->setTextAlignment(ui::TextAlignment::Center);
    cell->agelabel->setBackgroundColor(ui::Color::clear());
    cell->genderAgeView->addSubview(cell->agelabel);
    content->addSubview(cell->genderAgeView);
    cell->signaturelabel = std::make_shared<ui::Label>(ui::Rect(kNameX, 40, 230, 18));
    cell->signaturelabel->setFont(ui::Font::systemFont(13));
    cell->signaturelabel->setTextColor(ui::Color::rgb255(136, 136, 136));
    cell->signaturelabel->setBackgroundColor(ui::Color::clear());
    content->addSubview(cell->signaturelabel);
    cell->distancelabel = std::make_shared<ui::Label>(ui::Rect(240, kNameY, 70, 18));
    cell->distancelabel->setFont(ui::Font::systemFont(12));
    cell->distancelabel->setTextColor(kGrey);
    cell->distancelabel->setTextAlignment(ui::TextAlignment::Right);
    cell->distancelabel->setBackgroundColor(ui::Color::clear());
    cell->distancelabel->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    content->addSubview(cell->distancelabel);
    cell->sepline = std::make_shared<ui::View>(ui::Rect(kSeparatorInset, kHeight - 0.5, 320 - kSeparatorInset, 0.5));
    cell->sepline->setBackgroundColor(ui::Color::rgb255(221, 221, 221));
    content->addSubview(cell->sepline);
    return cell;
  });
}

std::shared_ptr<NearByUserCell> NearByUserCell::make() {
  registerInterface();
  return ui::loadInterface<NearByUserCell>(kInterfaceName);
}

std::string NearByUserCell::ageText(int age) {
  if (age < 0 || age >= 100) return {};
  return std::to_string(age);
}

std::optional<std::string> NearByUserCell::distanceText(double metres) {
  if (metres < 0) return std::nullopt;
  char text[32];
  if (metres > 1000) std::snprintf(text, sizeof text, "%.1fkm", metres / 1000);
  else std::snprintf(text, sizeof text, "%.0fm", metres);
  return std::string(text);
}

void NearByUserCell::setUser(const std::shared_ptr<KRUserInfo>& user, bool isLast) {
  using namespace near_by_user_cell;
  if (avatarImg) {
    avatarImg->layer().cornerRadius = 3;
    avatarImg->setClipsToBounds(true);
    KRImageLoader::shared().setImage(avatarImg, user ? user->smallAvatarUrl().value_or("") : std::string(),
                                     ui::Image::named(kAvatarPlaceholder));
  }
  const std::string gender = user ? user->gender.value_or("") : std::string();
  if (genderImageView) {
    if (gender == "m") genderImageView->setImage(ui::Image::named(kMenPicture));
    else if (gender == "f") genderImageView->setImage(ui::Image::named(kWomenPicture));
    else genderImageView->setImage(nullptr);
  }
  if (genderAgeView) genderAgeView->setBackgroundColor(gender == "m" ? kMen : gender == "f" ? kWomen : kGrey);
  if (agelabel) {
    // Without a birthday the age is unknown, not 0.
    const int age = user && user->birthdayDate() ? user->age() : -1;
    agelabel->setText(ageText(age));
    if (age >= 100) {
      agelabel->setAdjustsFontSizeToFitWidth(true);
      agelabel->setMinimumFontSize(kAgeMinimumFontSize);
    }
  }
  if (namelabel) {
    namelabel->setText(user ? user->nickName().value_or("") : std::string());
    const double measured = namelabel->sizeThatFits({10000, namelabel->frame().height()}).width;
    ui::Rect frame = namelabel->frame();
    frame.size.width = std::min(measured, kNameMaxWidth);
    namelabel->setFrame(frame);
    if (genderAgeView) {
      ui::Rect badge = genderAgeView->frame();
      badge.origin.x = frame.maxX() + kBadgeGap;
      genderAgeView->setFrame(badge);
    }
  }
  if (signaturelabel) signaturelabel->setText(user ? user->signature.value_or("") : std::string());
  if (distancelabel) {
    const auto text = distanceText(user ? user->distance : -1);
    distancelabel->setHidden(!text);
    distancelabel->setText(text.value_or(""));
  }
  if (sepline) {
    const double width = bounds().width();
    ui::Rect line = sepline->frame();
    line.origin.x = isLast ? 0 : kSeparatorInset;
    line.size.width = width - line.origin.x;
    sepline->setFrame(line);
  }
}

void NearByUserCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  if (isSetUpButton || !bgbtn) return;
  isSetUpButton = true;
  const ui::Color pressed = KRCommonUtils::isUpperSDK() ? ui::Color::rgb255(199, 199, 199)
                                                        : ui::Color::rgb255(10, 96, 254);
  bgbtn->setBackgroundImage(utils::KRUIUtils::createImageWithColor(pressed), ui::ControlState::Highlighted);
}

}  // namespace parlix
