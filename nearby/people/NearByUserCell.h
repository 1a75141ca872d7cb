#pragma once
// One row of the people nearby list: avatar, name, a badge with gender and
// age right after the name, the signature and the distance. The whole row is
// a button whose tap the list turns into a selection. Made from the
// interface "NearByUserCell" and reused under that identifier.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRUserInfo;

class NearByUserCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "NearByUserCell";
  static constexpr std::string_view kReuseIdentifier = "NearByUserCell";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kMenPicture = "s_n_homepage_bg_men@2x.png";
  static constexpr std::string_view kWomenPicture = "s_n_homepage_bg_women@2x.png";
  static constexpr double kHeight = 87;
  static constexpr double kNameMaxWidth = 116;
  static constexpr double kBadgeGap = 10;
  static constexpr double kSeparatorInset = 11;
  static constexpr double kAgeMinimumFontSize = 9;

  NearByUserCell();
  std::string className() const override { return "NearByUserCell"; }

  static std::shared_ptr<NearByUserCell> make();
  static void registerInterface();

  // The row for `user`; `isLast` gives the separator the whole width.
  void setUser(const std::shared_ptr<KRUserInfo>& user, bool isLast);

  // Empty for an age below 0 or of 100 and more.
  static std::string ageText(int age);
  // Metres: nullopt hides the label (a negative distance).
  static std::optional<std::string> distanceText(double metres);

  void layoutSubviews() override;

  std::shared_ptr<ui::Button> bgbtn;
  std::shared_ptr<ui::ImageView> avatarImg;
  std::shared_ptr<ui::Label> namelabel;
  std::shared_ptr<ui::Label> agelabel;
  std::shared_ptr<ui::Label> signaturelabel;
  std::shared_ptr<ui::Label> distancelabel;
  std::shared_ptr<ui::ImageView> genderImageView;
  std::shared_ptr<ui::View> genderAgeView;
  std::shared_ptr<ui::View> sepline;
  bool isSetUpButton = false;
};

}  // namespace parlix
