#pragma once
// A plug-in row of the group home page: a banner picture that opens the
// plug-in's page, a normal row (icon, name and maybe a picture) whose tap
// follows the plug-in's link, or a grid of pictures three to a row, each
// with its own link. The cell reports taps to its delegate; what a tap
// opens is the page's business.

#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class GroupPluginViewCell;

class GroupPluginViewCellDelegate {
 public:
  virtual ~GroupPluginViewCellDelegate() = default;
  virtual void groupPluginViewCellWithBannerAction(GroupPluginViewCell& cell) {}
  virtual void groupPluginViewCellWithExpandBannerAction(GroupPluginViewCell& cell) {}
  virtual void groupPluginViewCellWithGridView(GroupPluginViewCell& cell, int itemIndex) {}
};

class GroupPluginViewCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "GroupPluginViewCell";
  // The gap the page keeps between plug-in rows, included in the height.
  static constexpr double kGap = 19;

  explicit GroupPluginViewCell(std::string reuseIdentifier);
  ~GroupPluginViewCell() override;
  std::string className() const override { return "GroupPluginViewCell"; }

  static std::shared_ptr<GroupPluginViewCell> loadFromInterface();

  // 19 plus: 85 for a banner; 68 for a normal row with a picture, else 44;
  // for a local grid 88 per started row of three pictures, minus 14, plus 34;
  // 0 for any other kind.
  static double getHeightWithGroupPluginCell(const nlohmann::json& plugin);

  void setPluginInfo(const nlohmann::json& plugin);
  const nlohmann::json& pluginInfo() const { return pluginInfo_; }
  // 0 first, 1 middle, 2 last, -1 alone.
  void resetSepBg(int position);

  std::weak_ptr<GroupPluginViewCellDelegate> delegate;

  // Outlets.
  std::shared_ptr<ui::View> bannerContainerView;
  std::shared_ptr<ui::Button> bannerButton;
  std::shared_ptr<ui::ImageView> bannerPictureView;
  std::shared_ptr<ui::Button> expandBannerButton;
  std::shared_ptr<ui::View> gridImageContainerView;
  std::shared_ptr<ui::ImageView> settingDisClosure;
  std::shared_ptr<ui::ImageView> iconView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::ImageView> pictureView;
  std::shared_ptr<ui::ImageView> topSep;
  std::shared_ptr<ui::ImageView> botSep;

 private:
  void layoutGrid(const nlohmann::json& pics);

  nlohmann::json pluginInfo_;
  std::vector<std::shared_ptr<ui::Button>> gridItems_;
};

}  // namespace parlix
