/*
 * Builds the search row in code: the constructor places the views for a 320-point width, and their
 * autoresizing masks adapt them to other widths. A builder for the row goes into the shared
 * interface registry, and loading registers it first, so callers need no set-up step.
 */
#include "chat/FindChatMsgCell.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

FindChatMsgCell::FindChatMsgCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame({0, 0, kWidth, 63});
  auto content = contentView();
  // Sized before any subview is added; resizing it afterwards would stretch or shift the views
  // through their masks.
  content->setFrame(bounds());
  avatarImageView = std::make_shared<ui::ImageView>(ui::Rect(10, 10, 40, 40));
  content->addSubview(avatarImageView);
  nickNameLabel = std::make_shared<ui::Label>(ui::Rect(60, 8, 150, 18));
  nickNameLabel->setFont(ui::Font::systemFont(14));
  nickNameLabel->setTextColor(ui::Color::rgb255(60, 60, 60));
  nickNameLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(nickNameLabel);
  // Spans x 210 to 310, starting where the name label ends. On a wider table the name grows by as
  // much as the time moves right, so they do not overlap.
  timeLabel = std::make_shared<ui::Label>(ui::Rect(kWidth - 110, 8, 100, 18));
  timeLabel->setFont(ui::Font::systemFont(12));
  timeLabel->setTextColor(ui::Color::rgb255(150, 150, 150));
  timeLabel->setTextAlignment(ui::TextAlignment::Right);
  timeLabel->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  content->addSubview(timeLabel);
  // Text width is the table's less 120, as the row heights are measured.
  chatMsgLabel = std::make_shared<ui::Label>(ui::Rect(60, kTextTop, kWidth - 120, 25));
  chatMsgLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(chatMsgLabel);
  bottomLineImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 62.5, kWidth, 0.5));
  bottomLineImageView->setBackgroundColor(ui::Color::rgb255(220, 220, 220));
  bottomLineImageView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(bottomLineImageView);
}

void FindChatMsgCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Repeated calls keep the first builder.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] { return std::make_shared<FindChatMsgCell>(); });
}

std::shared_ptr<FindChatMsgCell> FindChatMsgCell::loadFromInterface() {
  registerInterface();
  return ui::loadInterface<FindChatMsgCell>(kInterfaceName);
}

}  // namespace parlix
