/*
 * Lays out one member row and fills it for whichever member it is given. The constructor creates
 * the four subviews once, for a fixed row width, and setMember then sets everything that differs
 * between members. Rows are reused, so each setMember call writes the tick, avatar, name and muted
 * mark again, and nothing from the previous member is left showing.
 */
#include "calls/conference/ConferenceMemberCell.h"

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace conference_member_cell {
constexpr ui::Color kMutedColor = ui::Color::hex(0xE5453A);
constexpr double kAvatarSide = 56;
constexpr double kCheckSide = 22;
constexpr int kAvatarSize = 140;
constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110";
}  // namespace conference_member_cell

ConferenceMemberCell::ConferenceMemberCell(double width)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  const double h = kRowHeight;
  checkImageView = std::make_shared<ui::ImageView>(ui::Rect(12, (h - conference_member_cell::kCheckSide) / 2, conference_member_cell::kCheckSide, conference_member_cell::kCheckSide));
  contentView()->addSubview(checkImageView);
  avatarView = std::make_shared<ui::ImageView>(ui::Rect(12, (h - conference_member_cell::kAvatarSide) / 2, conference_member_cell::kAvatarSide, conference_member_cell::kAvatarSide));
  avatarView->layer().cornerRadius = conference_member_cell::kAvatarSide / 2;
  avatarView->setClipsToBounds(true);
  contentView()->addSubview(avatarView);
  // The width of 10 is only provisional: setMember sizes the label once it knows where the avatar
  // ends.
  nameLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 10, h));
  nameLabel->setFont(ui::Font::systemFont(16));
  contentView()->addSubview(nameLabel);
  speakRightLabel = std::make_shared<ui::Label>(ui::Rect(width - 70, 0, 58, h));
  speakRightLabel->setFont(ui::Font::systemFont(14));
  speakRightLabel->setTextColor(conference_member_cell::kMutedColor);
  speakRightLabel->setTextAlignment(ui::TextAlignment::Right);
  speakRightLabel->setText(std::string(kMutedMark));
  contentView()->addSubview(speakRightLabel);
}

// A null user gives an empty uid, an empty name and the placeholder avatar.
void ConferenceMemberCell::setMember(const std::shared_ptr<KRUserInfo>& user, bool muted, std::optional<bool> ticked) {
  const std::string uid = user && user->uid ? *user->uid : std::string();
  // This tests whether a value is present, not the value itself: false still shows the box, with
  // the unticked image.
  checkImageView->setHidden(!ticked);
  if (ticked) checkImageView->setImage(ui::Image::named(*ticked ? kTicked : kUnticked));
  // With the tick, the avatar moves right of it.
  const double avatarX = ticked ? 12 + conference_member_cell::kCheckSide + 10 : 12;
  auto frame = avatarView->frame();
  avatarView->setFrame(ui::Rect(avatarX, frame.y(), frame.width(), frame.height()));
  const double nameX = avatarX + conference_member_cell::kAvatarSide + 12;
  // The name stops 4 points before the muted mark even when that mark is hidden. In a 375-point
  // row with a tick, the avatar starts at 44 and the name at 112, leaving 305 - 112 - 4 = 189
  // points; without a tick the name starts at 80 and gets 221.
  nameLabel->setFrame(ui::Rect(nameX, 0, speakRightLabel->frame().x() - nameX - 4, kRowHeight));
  nameLabel->setText(user && user->nickName() ? *user->nickName() : uid);
  KRImageLoader::shared().setImage(
      avatarView, KRUserInfo::getAvatarUrlWithUid(uid, user ? user->avatarId.value_or("") : "", conference_member_cell::kAvatarSize),
      ui::Image::named(conference_member_cell::kAvatarPlaceholder));
  speakRightLabel->setHidden(!muted);
}

}  // namespace parlix
