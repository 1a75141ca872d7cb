/*
 * Shows groups as a sideways-scrolling strip of tiles inside one table row. setSortGroups stores
 * the JSON and reloads the strip, which asks this cell for the count and the tiles; a tap comes
 * back as an index, is turned into a group and goes to the cell's delegate. Groups are not kept as
 * objects: groupAt builds a new one from the JSON on each call. The strip is wired to the cell
 * late, at the first layout or the first setSortGroups, whichever comes first.
 */
#include "Utils/Views/SortGroupViewCell.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Groups/NewGroupCell.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace sort_group_view_cell {
constexpr double kWidth = 320;
constexpr double kPictureSide = 75;
constexpr const char* kTileIdentifier = "SortGroupTile";

// A tile built once and refilled on reuse.
class Tile : public ui::GridViewCell {
 public:
  Tile() : ui::GridViewCell(kTileIdentifier) {}
  // Subviews are added once the tile is owned.
  static std::shared_ptr<Tile> make() {
    auto tile = std::make_shared<Tile>();
    tile->build();
    return tile;
  }
  void build() {
    setBackgroundColor(ui::Color::clear());
    picture = std::make_shared<ui::ImageView>(ui::Rect(11, 0, kPictureSide, kPictureSide));
    picture->setContentMode(ui::ContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    picture->layer().cornerRadius = 3;
    // The tags let the parts be found by code outside this file, where Tile is not declared.
    picture->setTag(SortGroupViewCell::kPictureTag);
    addSubview(picture);
    name = std::make_shared<ui::Label>(ui::Rect(12, 78, kPictureSide, 21));
    name->setBackgroundColor(ui::Color::clear());
    name->setTextColor(ui::Color::black());
    name->setFont(ui::Font::systemFont(13));
    name->setTag(SortGroupViewCell::kNameTag);
    addSubview(name);
    intro = std::make_shared<ui::Label>(ui::Rect(12, 99, kPictureSide, 20));
    intro->setBackgroundColor(ui::Color::clear());
    intro->setTextColor(ui::Color::rgb255(128, 128, 128));
    intro->setFont(ui::Font::systemFont(12));
    intro->setTag(SortGroupViewCell::kIntroTag);
    addSubview(intro);
  }
  std::string className() const override { return "SortGroupTile"; }

  std::shared_ptr<ui::ImageView> picture;
  std::shared_ptr<ui::Label> name;
  std::shared_ptr<ui::Label> intro;
};
}  // namespace sort_group_view_cell

// The strip is centred by leaving half the spare height above it. Its data source and delegate are
// not set here, because no shared pointer to the cell exists during construction.
SortGroupViewCell::SortGroupViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, sort_group_view_cell::kWidth, kHeight));
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  imageGridView = std::make_shared<ui::GridView>(
      ui::Rect(0, (kHeight - kTileHeight) / 2, sort_group_view_cell::kWidth, kTileHeight));
  imageGridView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  imageGridView->setBackgroundColor(ui::Color::clear());
  imageGridView->setLayout(ui::GridViewLayout::Horizontal);
  imageGridView->setItemSize(ui::Size{kTileWidth, kTileHeight});
  imageGridView->setItemSpacing(0);
  imageGridView->setRowSpacing(0);
  imageGridView->setItemInsets(ui::EdgeInsets{});
  imageGridView->setShowsHorizontalScrollIndicator(false);
  imageGridView->setShowsVerticalScrollIndicator(false);
  imageGridView->setScrollsToTop(false);
  contentView()->addSubview(imageGridView);
}

// Needs the cell to be owned by a shared pointer already. The flag makes later calls do nothing,
// so both callers can call it freely.
void SortGroupViewCell::wireStrip() {
  if (wired_) return;
  wired_ = true;
  auto self = sharedAs<SortGroupViewCell>();
  imageGridView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  imageGridView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
}

void SortGroupViewCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  wireStrip();
}

void SortGroupViewCell::setBTheme(bool theme) {
  if (bTheme == theme) return;
  bTheme = theme;
  // An unwired strip has no data source to ask; the theme is read when its tiles are filled later.
  if (wired_) imageGridView->reloadData();
}

void SortGroupViewCell::setSortGroups(nlohmann::json groups) {
  // Anything but an array becomes an empty one. Otherwise a JSON object with three members would
  // count as three items.
  sortGroups_ = groups.is_array() ? std::move(groups) : nlohmann::json::array();
  wireStrip();
  // A reused row would otherwise open scrolled to where its previous groups were left.
  imageGridView->setContentOffset({0, 0});
  imageGridView->reloadData();
}

std::shared_ptr<KRGroupInfo> SortGroupViewCell::groupAt(int index) const {
  // Entries that are not objects still count as items: they get a tile with the default
  // placeholder and no text, and taps on them are dropped.
  if (index < 0 || size_t(index) >= sortGroups_.size() || !sortGroups_[size_t(index)].is_object()) return nullptr;
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(sortGroups_[size_t(index)]);
  return group;
}

int SortGroupViewCell::numberOfItemsInGridView(ui::GridView&) { return int(sortGroups_.size()); }

ui::GridViewCellPtr SortGroupViewCell::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto tile = std::dynamic_pointer_cast<sort_group_view_cell::Tile>(
      grid.dequeueReusableCell(sort_group_view_cell::kTileIdentifier));
  // The cast gives null when there is no tile to reuse, so a new one is built.
  if (!tile) tile = sort_group_view_cell::Tile::make();
  auto group = groupAt(index);
  auto placeholder = ui::Image::named(group ? NewGroupCell::placeholderFor(*group) : NewGroupCell::kPlaceholder);
  const std::string avatar = group ? group->smallAvatarUrl().value_or("") : std::string();
  if (avatar.empty()) {
    // A reused tile may still be waiting for its previous group's picture, which could otherwise
    // arrive later and replace the placeholder.
    KRImageLoader::shared().cancel(*tile->picture);
    tile->picture->setImage(placeholder);
  } else {
    KRImageLoader::shared().setImage(tile->picture, avatar, placeholder);
  }
  tile->name->setText(group ? group->name().value_or("") : std::string());
  // Visibility and text are both set on every fill, since a reused tile keeps what its last group
  // left. With bTheme on, the intro is hidden and emptied.
  tile->intro->setHidden(bTheme);
  tile->intro->setText(group && !bTheme ? group->intra().value_or("") : std::string());
  return tile;
}

void SortGroupViewCell::gridViewDidTapItemAtIndex(ui::GridView&, int index) {
  auto group = groupAt(index);
  if (!group) return;
  // The delegate is held weakly, so a tap after it has gone does nothing.
  if (auto d = delegate.lock()) d->sortGroupCellImageClickWithCell(*this, index, group);
}

}  // namespace parlix
