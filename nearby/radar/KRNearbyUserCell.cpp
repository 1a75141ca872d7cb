/*
 * Draws one grid cell from a message item and wipes it again for reuse. make builds the fixed
 * subviews once; after that setMsgCell repaints name, avatar, border and badge from the item and
 * either pops the content in or shows it at rest. setUserInfoDic without a dictionary undoes that
 * painting. The pop changes viewContainer and not the cell itself, so the cell's own frame stays
 * as it was set.
 */
#include "nearby/radar/KRNearbyUserCell.h"

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRMediaPlayer.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_nearby_user_cell {

constexpr ui::Color kGroupBorder = ui::Color::rgb255(128, 234, 231);
constexpr double kContainerHeight = 95;
constexpr double kBadgeSide = 22;

// Replaces the first "%@" only: "(群)%@" with "Tea" gives "(群)Tea". A format without the mark comes
// back unchanged.
std::string replaceFormat(std::string_view format, const std::string& value) {
  std::string out(format);
  const auto at = out.find("%@");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace kr_nearby_user_cell

std::shared_ptr<KRNearbyUserCell> KRNearbyUserCell::make() {
  auto cell = std::shared_ptr<KRNearbyUserCell>(new KRNearbyUserCell());
  // The subviews exist only after build; setMsgCell uses them without a null check.
  cell->build();
  return cell;
}

KRNearbyUserCell::KRNearbyUserCell() : ui::GridViewCell(std::string(kReuseIdentifier)) {}

void KRNearbyUserCell::build() {
  using namespace kr_nearby_user_cell;
  setFrame(ui::Rect(0, 0, kWidth, kHeight));
  setBackgroundColor(ui::Color::clear());
  viewContainer = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, kContainerHeight));
  viewContainer->setBackgroundColor(ui::Color::clear());
  addSubview(viewContainer);

  // (96 - 64) / 2 = 16, so the avatar spans x 16 to 80 and y 4 to 68. The badge then starts at 80
  // - 22 + 4 = 62 and reaches 4 past the avatar; the name starts at 68 + 6 = 74 and ends at 92,
  // inside the container's 95.
  avatarImageView = std::make_shared<ui::ImageView>(ui::Rect((kWidth - kAvatarSide) / 2, 4, kAvatarSide, kAvatarSide));
  avatarImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  viewContainer->addSubview(avatarImageView);

  // The badge sits on the avatar's upper right edge.
  actionButton = std::make_shared<ui::Button>(
      ui::Rect(avatarImageView->frame().maxX() - kBadgeSide + 4, 0, kBadgeSide, kBadgeSide));
  actionButton->setUserInteractionEnabled(false);
  actionButton->setHidden(true);
  viewContainer->addSubview(actionButton);

  nameLabel = std::make_shared<ui::Label>(ui::Rect(2, avatarImageView->frame().maxY() + 6, kWidth - 4, 18));
  nameLabel->setFont(ui::Font::systemFont(13));
  nameLabel->setTextColor(ui::Color::whiteColor());
  nameLabel->setTextAlignment(ui::TextAlignment::Center);
  nameLabel->setBackgroundColor(ui::Color::clear());
  viewContainer->addSubview(nameLabel);
}

std::string KRNearbyUserCell::nameFor(const KRMsgItemInfo& msg) {
  const std::string desc = msg.srcDes().value_or("");
  const bool group = KRMsgItemInfo::roleTypeOf(msg.srcDic()).value_or("") == "group";
  return group ? kr_nearby_user_cell::replaceFormat(kGroupNameFormat, desc) : desc;
}

void KRNearbyUserCell::setMsgCell(const std::shared_ptr<KRMsgItemInfo>& msg) {
  msgCell_ = msg;
  if (!msg) return;
  const nlohmann::json source = msg->srcDic();
  const bool group = KRMsgItemInfo::roleTypeOf(source).value_or("") == "group";
  nameLabel->setText(nameFor(*msg));

  auto placeholder = ui::Image::named(KRMsgItemInfo::defaultAvatar(source));
  const std::string avatar = msg->srcAvatar().value_or("");
  if (avatar.empty()) {
    // Stops a load begun for an earlier item, which could otherwise put its picture over the
    // placeholder.
    KRImageLoader::shared().cancel(*avatarImageView);
    avatarImageView->setImage(placeholder);
  } else {
    KRImageLoader::shared().setImage(avatarImageView, avatar, placeholder);
  }
  // Half of 64 gives a radius of 32, a full circle once clipped. The border width is set each time
  // because setUserInfoDic puts it to 0.
  avatarImageView->layer().cornerRadius = avatarImageView->frame().width() / 2;
  avatarImageView->setClipsToBounds(true);
  avatarImageView->layer().borderWidth = 1;
  avatarImageView->layer().borderColor = group ? kr_nearby_user_cell::kGroupBorder : ui::Color::whiteColor();

  switch (msg->action_status) {
    // 2 and 3 share a badge: the filler while the item is operating, the checked one afterwards.
    case 2:
    case 3:
      actionButton->setImage(ui::Image::named(msg->operating ? kFillerBadge : kCheckedBadge));
      actionButton->setHidden(false);
      break;
    case 1:
      actionButton->setImage(ui::Image::named(kHiBadge));
      actionButton->setHidden(false);
      break;
    case 0:
      actionButton->setImage(nullptr);
      actionButton->setHidden(true);
      break;
    default:
      break;
  }

  // The start state, invisible at half size, is set outside the animation block so that the block
  // has something to animate from. The flag is only read here, so setting the same item again with
  // it still on replays the pop.
  if (msg->animate) {
    KRMediaPlayer::shareInstance().playShowUserSound();
    viewContainer->setAlpha(0);
    viewContainer->setTransform(ui::Transform::scale(0.5, 0.5));
    std::weak_ptr<ui::View> container = viewContainer;
    ui::View::animate(kPopDuration, [container] {
      if (auto c = container.lock()) {
        c->setAlpha(1);
        c->setTransform(ui::Transform::identity());
      }
    });
  } else {
    // Puts back full size and opacity, which an earlier pop on this cell may have changed.
    viewContainer->setTransform(ui::Transform::identity());
    viewContainer->setAlpha(1);
  }
}

void KRNearbyUserCell::setUserInfoDic(const std::optional<nlohmann::json>& dic, bool) {
  userInfoDic = dic;
  // A dictionary is just stored; what the cell shows comes from setMsgCell.
  if (dic) return;
  msgCell_.reset();
  KRImageLoader::shared().cancel(*avatarImageView);
  avatarImageView->setImage(nullptr);
  avatarImageView->layer().borderWidth = 0;
  nameLabel->setText("");
  actionButton->setImage(nullptr);
  actionButton->setHidden(true);
}

}  // namespace parlix
