#pragma once
// One row of the chat-history search: the sender's avatar and name, the
// time, and the message text (the search screen puts an expression label in
// place of chatMsgLabel). Loaded from the interface "FindChatMsgCell"; no
// behaviour of its own.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class FindChatMsgCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "FindChatMsgCell";
  // The row as the interface lays it out for a 320-point table.
  static constexpr double kWidth = 320;
  static constexpr double kTextTop = 30;

  explicit FindChatMsgCell(std::string reuseIdentifier = std::string(kInterfaceName));
  std::string className() const override { return "FindChatMsgCell"; }

  static void registerInterface();
  static std::shared_ptr<FindChatMsgCell> loadFromInterface();

  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::Label> nickNameLabel;
  std::shared_ptr<ui::Label> chatMsgLabel;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::ImageView> bottomLineImageView;
};

}  // namespace parlix
