#pragma once
// The row of one following in the contacts tab and its search: avatar,
// display name, signature, and a mark while the following does not follow
// back (the name then ends at the mark).

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

class KRUserInfo;
namespace ui {
class ImageView;
class Label;
}  // namespace ui

class ContactItemMainCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "ContactItemMainCell";
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kWaitForConfirmImage = "s_contact_wait_confirm";
  static constexpr double kRowHeight = 52;
  static constexpr double kIndexInset = 30;

  ContactItemMainCell();
  std::string className() const override { return "ContactItemMainCell"; }

  static void registerInterface();
  static std::shared_ptr<ContactItemMainCell> loadFromInterface();
  // Dequeued from the table by its name, else loaded.
  static std::shared_ptr<ContactItemMainCell> dequeue(ui::TableView& table);

  // Shows `user` as the tab and the search do.
  void showUser(KRUserInfo& user);

  std::shared_ptr<ui::ImageView> avatarView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> discriptionLabel;
  std::shared_ptr<ui::ImageView> waitforConfirmImageView;
  // Room kept free at the right edge (a table with a section index keeps more).
  double trailingInset = 10;

  void layoutSubviews() override;
};

}  // namespace parlix
