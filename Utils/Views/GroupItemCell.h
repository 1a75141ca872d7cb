#pragma once
// A plain group row: the group's picture on the left, its name, and the
// lists' marks around it. setGroupInfo only loads the picture (a placeholder
// by the group's kind until it arrives); a list fills the name and marks
// with showNameAndMarks and decides on the separator line, so lists that
// show something else in the row (a description) keep their own layout.

#include <memory>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class GroupItemCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "GroupItemCell";
  static constexpr std::string_view kPrivateIcon = "s_n_group_privite_mark_icon";
  static constexpr std::string_view kManagerIcon = "s_n_group_manager";
  static constexpr std::string_view kOwnerIcon = "s_n_group_owner";
  static constexpr double kHeight = 52;
  static constexpr double kNameFontSize = 15;
  // Between the private mark and the name.
  static constexpr double kMarkGap = 4;

  explicit GroupItemCell(std::string reuseIdentifier = std::string(kIdentifier));
  std::string className() const override { return "GroupItemCell"; }

  // The role mark of a group's role (administrator, owner); none for others.
  static std::string_view roleIconFor(int32_t role);

  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }
  // Keeps the group and loads its small picture.
  void setGroupInfo(std::shared_ptr<KRGroupInfo> group);
  // The name, the private mark in front of it (a private group) and the
  // role mark at the right edge, the name ending where that mark starts.
  void showNameAndMarks(const KRGroupInfo& group);
  // The line under the row; a list hides it on the last row of a section.
  void setShowsSeparator(bool shows);

  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::ImageView> avatarView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> discriptionLabel;
  std::shared_ptr<ui::ImageView> privateIconImageView;
  std::shared_ptr<ui::ImageView> roleImageView;
  std::shared_ptr<ui::ImageView> separatorLineImageView;

 private:
  std::shared_ptr<KRGroupInfo> groupInfo_;
};

}  // namespace parlix
