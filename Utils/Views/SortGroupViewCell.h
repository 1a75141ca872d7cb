#pragma once
// A row of group tiles that scrolls sideways: one category's groups, or one
// module of a topic page. Each tile shows the group's picture, its name and,
// outside the topic page, its introduction. A tap tells the delegate the
// tile's index and a record built from the tile's dictionary; the row opens
// nothing itself.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ui/GridView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

class KRGroupInfo;
class SortGroupViewCell;

class SortGroupViewCellDelegate {
 public:
  virtual ~SortGroupViewCellDelegate() = default;
  virtual void sortGroupCellImageClickWithCell(SortGroupViewCell& cell, int imageIndex,
                                               const std::shared_ptr<KRGroupInfo>& groupInfo) = 0;
};

class SortGroupViewCell : public ui::TableViewCell, public ui::GridViewDataSource, public ui::GridViewDelegate {
 public:
  static constexpr std::string_view kIdentifier = "SortGroupViewCell";
  static constexpr double kTileWidth = 92, kTileHeight = 115;
  static constexpr double kHeight = 136;
  // View tags inside a tile.
  static constexpr int kPictureTag = 201, kNameTag = 202, kIntroTag = 203;

  explicit SortGroupViewCell(std::string reuseIdentifier = std::string(kIdentifier));
  std::string className() const override { return "SortGroupViewCell"; }

  // The topic page's form: picture and name only.
  bool bTheme = false;
  void setBTheme(bool theme);
  // Group dictionaries in display order; reloads the strip.
  void setSortGroups(nlohmann::json groups);
  const nlohmann::json& sortGroups() const { return sortGroups_; }
  std::weak_ptr<SortGroupViewCellDelegate> delegate;
  void setDelegate(std::weak_ptr<SortGroupViewCellDelegate> d) { delegate = std::move(d); }

  std::shared_ptr<ui::GridView> imageGridView;

  // The record a tile stands for: built from element `index`, or null.
  std::shared_ptr<KRGroupInfo> groupAt(int index) const;

  int numberOfItemsInGridView(ui::GridView& grid) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override;
  bool gridViewCanDeleteItemAtIndex(ui::GridView&, int) override { return false; }
  void gridViewDidTapItemAtIndex(ui::GridView& grid, int index) override;
  // Tiles are never edited: a long press must not leave the strip deaf to taps.
  void gridViewDidBeginEditing(ui::GridView& grid) override { grid.setEditing(false); }

  void layoutSubviews() override;

 private:
  void wireStrip();
  nlohmann::json sortGroups_ = nlohmann::json::array();
  bool wired_ = false;
};

}  // namespace parlix
