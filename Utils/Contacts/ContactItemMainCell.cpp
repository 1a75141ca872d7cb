/*
 * Builds the contact row whose name label shares its line with a confirmation mark, and works out
 * their widths at layout time. dequeue falls back to loadFromInterface, which registers a builder
 * under the cell's name before asking for an instance. showUser fills the views and switches the
 * mark, then requests layout, because layoutSubviews derives the name's width from whether the
 * mark is hidden.
 */
#include "Utils/Contacts/ContactItemMainCell.h"

#include <algorithm>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace contact_item_main_cell {
// Used both for the labels' starting x and for their widths in layoutSubviews, so the two stay in
// step.
constexpr double kNameLeft = 60;
constexpr double kMarkWidth = 40;
constexpr double kMarkGap = 6;
}  // namespace contact_item_main_cell

ContactItemMainCell::ContactItemMainCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kInterfaceName)) {
  auto content = contentView();
  avatarView = std::make_shared<ui::ImageView>(ui::Rect(10, 6, 40, 40));
  avatarView->layer().cornerRadius = 3;
  avatarView->setClipsToBounds(true);
  content->addSubview(avatarView);
  nameLabel = std::make_shared<ui::Label>(ui::Rect(contact_item_main_cell::kNameLeft, 7, 200, 20));
  nameLabel->setFont(ui::Font::boldSystemFont(15));
  nameLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  content->addSubview(nameLabel);
  discriptionLabel = std::make_shared<ui::Label>(ui::Rect(contact_item_main_cell::kNameLeft, 28, 220, 17));
  discriptionLabel->setFont(ui::Font::systemFont(12));
  discriptionLabel->setTextColor(ui::Color::rgb255(142, 142, 147));
  content->addSubview(discriptionLabel);
  // The x of 0 is a placeholder that layoutSubviews replaces; y and the size are kept from here.
  waitforConfirmImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 9, contact_item_main_cell::kMarkWidth, 16));
  waitforConfirmImageView->setImage(ui::Image::named(kWaitForConfirmImage));
  waitforConfirmImageView->setHidden(true);
  content->addSubview(waitforConfirmImageView);
}

void ContactItemMainCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Makes registration repeatable: each load calls this, and a builder already present under the
  // name is left in place.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] { return std::make_shared<ContactItemMainCell>(); });
}

std::shared_ptr<ContactItemMainCell> ContactItemMainCell::loadFromInterface() {
  // Has to come before the load, which looks the builder up by name.
  registerInterface();
  return ui::loadInterface<ContactItemMainCell>(kInterfaceName);
}

std::shared_ptr<ContactItemMainCell> ContactItemMainCell::dequeue(ui::TableView& table) {
  auto cell = std::dynamic_pointer_cast<ContactItemMainCell>(table.dequeueReusableCell(std::string(kInterfaceName)));
  return cell ? cell : loadFromInterface();
}

void ContactItemMainCell::showUser(KRUserInfo& user) {
  KRImageLoader::shared().setImage(avatarView, user.smallAvatarUrl().value_or(""),
                                   ui::Image::named(kAvatarPlaceholder));
  nameLabel->setText(user.nickName().value_or(""));
  discriptionLabel->setText(user.signature.value_or(""));
  // The mark shows while followMe is false. Setting it on every call matters because a reused cell
  // still has the previous user's state.
  waitforConfirmImageView->setHidden(user.followMe);
  setNeedsLayout();
}

void ContactItemMainCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  // Read after the base class has done its layout, and measured from the content view rather than
  // the whole cell. A larger trailingInset moves the mark and both text edges left.
  const double right = contentView()->bounds().width() - trailingInset;
  ui::Rect mark = waitforConfirmImageView->frame();
  // With a content width of 320 and an inset of 10, right is 310 and the mark starts at 270. The
  // name then ends at 264 and is 204 wide, or 250 wide when the mark is hidden.
  mark.origin.x = right - contact_item_main_cell::kMarkWidth;
  waitforConfirmImageView->setFrame(mark);
  // The name reaches the mark while it shows, else the content's edge.
  const double nameRight = waitforConfirmImageView->isHidden() ? right : mark.x() - contact_item_main_cell::kMarkGap;
  ui::Rect name = nameLabel->frame();
  // Clamped because a narrow cell or a large inset could otherwise give a negative width.
  name.size.width = std::max(0.0, nameRight - contact_item_main_cell::kNameLeft);
  nameLabel->setFrame(name);
  ui::Rect line = discriptionLabel->frame();
  // The signature sits below the mark, so it runs to the right edge whether or not the mark shows.
  line.size.width = std::max(0.0, right - contact_item_main_cell::kNameLeft);
  discriptionLabel->setFrame(line);
}

}  // namespace parlix
