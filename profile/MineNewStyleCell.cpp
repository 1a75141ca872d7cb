/*
 * Lays out the tall profile row once, in fixed coordinates for a width of 320; texts and picture
 * are filled in later through the public fields.
 */
#include "profile/MineNewStyleCell.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace parlix {

MineNewStyleCell::MineNewStyleCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  setFrame(ui::Rect(0, 0, 320, kHeight));
  setBackgroundColor(ui::Color::whiteColor());
  setClipsToBounds(true);
  auto content = contentView();
  // Equal margins above and below: 9.5 + 60 + 9.5 = 79, which is kHeight.
  avatarImg = std::make_shared<ui::ImageView>(ui::Rect(15, 9.5, 60, 60));
  avatarImg->setContentMode(ui::ContentMode::ScaleAspectFill);
  avatarImg->layer().cornerRadius = 6;
  // Aspect fill can spill over the frame, so clipping is what trims the picture to the square and
  // its rounded corners.
  avatarImg->setClipsToBounds(true);
  content->addSubview(avatarImg);
  namelabel = std::make_shared<ui::Label>(ui::Rect(88, 18, 200, 22));
  namelabel->setFont(ui::Font::boldSystemFont(17));
  content->addSubview(namelabel);
  uidlabel = std::make_shared<ui::Label>(ui::Rect(88, 44, 200, 18));
  uidlabel->setFont(ui::Font::systemFont(13));
  uidlabel->setTextColor(ui::Color::gray());
  content->addSubview(uidlabel);
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(290, 32.5, 9, 14));
  arrow->setImage(ui::Image::named("s_n_setting_arrow"));
  content->addSubview(arrow);
}

}  // namespace parlix
