#pragma once
// A plug-in row of the group home page, drawn from the plug-in record as the
// service sends it, by its "display_type": a banner picture ("banner"), a
// title with an icon and an introduction ("normal"), or a grid of built-in
// entries with unread badges ("local"). The cell reports taps to its
// delegate; what a tap opens is the page's business. Main thread.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ui/GridView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class KRChatSetGridView;
class KRConversationInfo;
class GroupPluginViewCell;

// Every operation is optional.
class GroupPluginViewCellDelegate {
 public:
  virtual ~GroupPluginViewCellDelegate() = default;
  // The banner's full-size button, in "banner" and "normal" rows.
  virtual void groupPluginViewCellWithBannerAction(GroupPluginViewCell& cell) {}
  virtual void groupPluginViewCellWithExpandBannerAction(GroupPluginViewCell& cell) {}
  // The entry at `itemIndex` of "display_content"."pics".
  virtual void groupPluginViewCellWithGridView(GroupPluginViewCell& cell, int itemIndex) {}
};

class GroupPluginViewCell : public ui::TableViewCell, public ui::GridViewDataSource, public ui::GridViewDelegate {
 public:
  static constexpr std::string_view kInterfaceName = "GroupPluginViewCell";
  // The interface file of one grid entry: a `KRChatSetGridView` with all its parts.
  static constexpr std::string_view kGridItemInterfaceName = "KRPluginGridView";
  static constexpr std::string_view kBannerPlaceholder = "plugin_item_icon_default_bg";
  static constexpr std::string_view kIconPlaceholder = "plugin_item_icon_default";
  // The gap the page keeps above plug-in rows, included in the height.
  static constexpr double kGap = 19;
  static constexpr double kBannerHeight = 85;
  static constexpr double kIconRowHeight = 68;
  static constexpr double kPlainRowHeight = 44;
  // The grid: entries of 90 x 74, 14 apart, three to a row.
  static constexpr double kGridItemWidth = 90;
  static constexpr double kGridItemHeight = 74;
  static constexpr double kGridSpacing = 14;
  static constexpr double kGridX = 11;
  static constexpr double kGridY = 17;
  static constexpr double kGridMaxWidth = 312;
  static constexpr int kGridColumns = 3;

  explicit GroupPluginViewCell(std::string reuseIdentifier);
  ~GroupPluginViewCell() override;
  std::string className() const override { return "GroupPluginViewCell"; }

  static std::shared_ptr<GroupPluginViewCell> loadFromInterface();

  // 19 plus the content: "banner" 85; "normal" 68 with a "display_content"
  // "pic", else 44; "local" 88 per started row of three "pics" plus 20
  // (20 for none); nothing for any other kind.
  static double getHeightWithGroupPluginCell(const nlohmann::json& plugin);

  void setPluginInfo(const nlohmann::json& plugin);
  const nlohmann::json& pluginInfo() const { return pluginInfo_; }
  // -1 the only row, 0 the first, 1 a middle one, 2 the last; anything else
  // leaves the top separator and hides the bottom one.
  void resetSepBg(int position);

  std::weak_ptr<GroupPluginViewCellDelegate> delegate;

  // Outlets.
  std::shared_ptr<ui::View> bannerContainerView;
  std::shared_ptr<ui::Button> bannerBgButton;
  std::shared_ptr<ui::ImageView> bannerImageView;
  std::shared_ptr<ui::ImageView> iconImageView;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> intraLabel;
  std::shared_ptr<ui::ImageView> settingDisClosure;
  std::shared_ptr<ui::View> gridImageContainerView;
  std::shared_ptr<ui::GridView> imageGridView;
  std::shared_ptr<ui::View> expandContainerView;
  std::shared_ptr<ui::ImageView> expandImageView;
  std::shared_ptr<ui::ImageView> expandIconImageView;
  std::shared_ptr<ui::Label> expandTitleLabel;
  std::shared_ptr<ui::Button> expandBannerButton;
  std::shared_ptr<ui::ImageView> topSep;
  std::shared_ptr<ui::ImageView> botSep;

  // ---- The grid ----
  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) override;

 private:
  // The icon, title, introduction and disclosure mark of a "normal" row.
  void setRowPartsHidden(bool hidden);
  void fillNormalRow(const nlohmann::json& content);
  void layoutGrid(size_t count);
  // The badge or dot of a "chat" entry, from its group conversation.
  void showChatBadge(const nlohmann::json& entry, KRChatSetGridView& item);

  nlohmann::json pluginInfo_;
  nlohmann::json pics_ = nlohmann::json::array();
  std::shared_ptr<KRConversationInfo> conversation_;
  // The banner picture's running download, 0 for none.
  uint64_t bannerDownload_ = 0;
};

}  // namespace parlix
