/*
 * Lays out one topic row: a rounded picture on the left, up to three lines of name on the right
 * and a thin line below. The views and their fixed frames are made once in the constructor;
 * setTheme only refills them, so a reused cell must have both picture and name set each time.
 */
#include "discover/ThemeViewCell.h"

#include "Engine/Model/KRThemeItem.h"
#include "Utils/Common/KRImageLoader.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace theme_view_cell {

// The topics' pictures are wide banners: the frame keeps their proportions.
constexpr ui::Rect kImageFrame{10, 18, 170, 69};
// Starts 10 after the picture's right edge (10 + 170 = 180) and ends at 310.
constexpr ui::Rect kTitleFrame{190, 10, 120, 85};
constexpr ui::Rect kLineFrame{10, ThemeViewCell::kRowHeight - 0.5, 310, 0.5};
constexpr ui::Color kLineColor = ui::Color::rgb255(217, 217, 217);

}  // namespace theme_view_cell

ThemeViewCell::ThemeViewCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  themeImage = std::make_shared<ui::ImageView>(theme_view_cell::kImageFrame);
  themeImage->setContentMode(ui::ContentMode::ScaleAspectFill);
  // Aspect fill can spill over the frame; clipping cuts that off and rounds the picture's corners.
  themeImage->setClipsToBounds(true);
  themeImage->layer().cornerRadius = 4;
  themeTitle = std::make_shared<ui::Label>(theme_view_cell::kTitleFrame);
  themeTitle->setFont(ui::Font::systemFont(15));
  themeTitle->setTextColor(ui::Color::rgb255(51, 51, 51));
  themeTitle->setNumberOfLines(3);
  auto line = std::make_shared<ui::View>(theme_view_cell::kLineFrame);
  line->setBackgroundColor(theme_view_cell::kLineColor);
  contentView()->addSubview(themeImage);
  contentView()->addSubview(themeTitle);
  contentView()->addSubview(line);
}

void ThemeViewCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Each list screen registers on loading, so later calls leave the first builder in place.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] { return std::make_shared<ThemeViewCell>(); });
}

void ThemeViewCell::setTheme(const KRThemeItem& theme) {
  const std::string picture = theme.themePic.value_or("");
  auto placeholder = ui::Image::named(kPlaceholder);
  if (KRImageLoader::isWebAddress(picture)) {
    KRImageLoader::shared().setImage(themeImage, picture, placeholder);
  } else {
    // Stops a load begun for the cell's former topic, which could otherwise replace the
    // placeholder.
    KRImageLoader::shared().cancel(*themeImage);
    themeImage->setImage(placeholder);
  }
  themeTitle->setText(theme.themeName.value_or(""));
}

}  // namespace parlix
