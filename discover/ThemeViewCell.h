#pragma once
// A row of the past topics: the topic's picture with its name beside it.

#include <memory>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRThemeItem;

class ThemeViewCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "ThemeViewCell";
  static constexpr std::string_view kInterfaceName = "ThemeViewCell";
  static constexpr std::string_view kPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr double kRowHeight = 105;

  ThemeViewCell();
  // The interface file the rows are built from.
  static void registerInterface();
  std::string className() const override { return "ThemeViewCell"; }

  // Shows the topic's picture (loading from its address) and name; an empty
  // topic shows the placeholder and no name.
  void setTheme(const KRThemeItem& theme);

  std::shared_ptr<ui::Label> themeTitle;
  std::shared_ptr<ui::ImageView> themeImage;
};

}  // namespace parlix
