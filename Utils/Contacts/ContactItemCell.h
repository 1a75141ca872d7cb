/*
 * Declares a table cell that remembers the user it was last given, so that code holding the cell
 * can ask for that user through userInfo(). The pointer is shared, which keeps the user alive as
 * long as the cell refers to it.
 */
#pragma once
// The row the table sources fill with one user: avatar, nickname, signature.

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

class ContactItemCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "ContactItemCell";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  // Fits the avatar: 5 above, 40 high and 5 below.
  static constexpr double kRowHeight = 50;

  ContactItemCell();
  std::string className() const override { return "ContactItemCell"; }
  static std::shared_ptr<ContactItemCell> dequeue(ui::TableView& table);

  void setVauleByUserInfo(const std::shared_ptr<KRUserInfo>& user);
  const std::shared_ptr<KRUserInfo>& userInfo() const { return user_; }

  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::Label> nickNameLabel;
  std::shared_ptr<ui::Label> signatureLabel;

 private:
  std::shared_ptr<KRUserInfo> user_;
};

}  // namespace parlix
