#pragma once
// One applicant of the host's meal invitation: avatar, name, when he applied,
// the invitation's topic and his message; while he waits, a "同意" button;
// once agreed, his phone number after the message and a disabled "已同意". Made from
// the interface "RubMealManageViewCell" and reused under that identifier.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRExpressionLabel;
class KRRubMealInfo;

class RubMealManageViewCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "RubMealManageViewCell";
  static constexpr std::string_view kReuseIdentifier = "RubMealManageViewCell";
  static constexpr double kHeight = 80;
  // Where the separator starts; the last row's spans the whole width.
  static constexpr double kSepLineInset = 11;
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x";
  static constexpr std::string_view kAgree = "同意";
  static constexpr std::string_view kAgreed = "已同意";
  static constexpr ui::Color kMessageColor = ui::Color::rgb255(104, 104, 104);
  static constexpr ui::Color kPhoneColor = ui::Color::rgb255(15, 157, 244);

  RubMealManageViewCell();
  std::string className() const override { return "RubMealManageViewCell"; }

  static std::shared_ptr<RubMealManageViewCell> make();
  static void registerInterface();

  // Fills the row from the applicant; a type other than waiting or agreed
  // leaves the message and the button as they were.
  void setJoinUserInfo(const std::shared_ptr<KRRubMealInfo>& applicant);
  const std::shared_ptr<KRRubMealInfo>& joinUserInfo() const { return joinUserInfo_; }
  // The separator from kSepLineInset, or from 0 on the last row.
  void setLastRow(bool last);

  void layoutSubviews() override;

  std::shared_ptr<ui::Button> avatarButton;
  // The avatar's picture, inside avatarButton.
  std::shared_ptr<ui::ImageView> avatarImgView;
  std::shared_ptr<ui::Label> userNameLabel;
  std::shared_ptr<KRExpressionLabel> titleLabel;
  std::shared_ptr<ui::Label> postscriptLabel;
  // The agreed applicant's number, on the message's line after it.
  std::shared_ptr<ui::Label> telephoneLabel;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::Button> actionButton;
  std::shared_ptr<ui::View> sepLine;

 private:
  void build();

  std::shared_ptr<KRRubMealInfo> joinUserInfo_;
  bool lastRow_ = false;
};

}  // namespace parlix
