/*
 * Assembles a settings row of fixed size from real views, for tests that drive a cell through
 * KRSettingCellInterface. Construction has two steps: the constructor leaves the view pointers
 * null and build() fills them, so cells must come from make() before any accessor or
 * setBShowSwitch is used. A new cell shows only its title, band and disclosure mark until a caller
 * reveals more.
 */
#include "Utils/Views/test/KRTestSettingCell.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace parlix::test {

KRTestSettingCell::KRTestSettingCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, "setting") {}

std::shared_ptr<KRTestSettingCell> KRTestSettingCell::make() {
  auto cell = std::make_shared<KRTestSettingCell>();
  cell->build();
  return cell;
}

void KRTestSettingCell::build() {
  setFrame(ui::Rect(0, 0, 320, 44));
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  auto content = contentView();
  container_ = std::make_shared<ui::View>(ui::Rect(0, 0, 340, 44));
  content->addSubview(container_);
  bg_ = std::make_shared<ui::View>(ui::Rect(10, 0, 300, 44));
  bg_->setBackgroundColor(ui::Color::whiteColor());
  container_->addSubview(bg_);
  label_ = std::make_shared<ui::Label>(ui::Rect(20, 12, 110, 20));
  label_->setFont(ui::Font::systemFont(15));
  container_->addSubview(label_);
  // The right-hand views share one area and end at or before x = 290, where the disclosure mark
  // starts: label 110 + 180 = 290, picture 254 + 32 = 286, switch 238 + 51 = 289.
  rightLabel_ = std::make_shared<ui::Label>(ui::Rect(110, 12, 180, 20));
  rightLabel_->setFont(ui::Font::systemFont(14));
  rightLabel_->setTextColor(ui::Color::gray());
  rightLabel_->setHidden(true);
  container_->addSubview(rightLabel_);
  avatar_ = std::make_shared<ui::ImageView>(ui::Rect(254, 6, 32, 32));
  avatar_->setHidden(true);
  container_->addSubview(avatar_);
  switch_ = std::make_shared<ui::Switch>();
  switch_->setFrame(ui::Rect(238, 7, 51, 31));
  switch_->setHidden(true);
  container_->addSubview(switch_);
  disclosure_ = std::make_shared<ui::Label>(ui::Rect(290, 12, 12, 20));
  std::static_pointer_cast<ui::Label>(disclosure_)->setText(">");
  container_->addSubview(disclosure_);
}

// Either value hides the right label and the picture, so a caller that wants one of them must
// unhide it after this call.
void KRTestSettingCell::setBShowSwitch(bool show) {
  showSwitch_ = show;
  rightLabel_->setHidden(true);
  avatar_->setHidden(true);
  switch_->setHidden(!show);
  disclosure_->setHidden(show);
}

}  // namespace parlix::test
