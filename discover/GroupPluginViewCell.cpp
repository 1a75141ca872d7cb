#include "discover/GroupPluginViewCell.h"

#include <cmath>
#include <utility>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRChatSetGridView.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace group_plugin_view_cell {

constexpr double kWidth = 320;
constexpr double kSepWidth = 330;
constexpr double kSepIndent = 15;
constexpr double kGridRowHeight = GroupPluginViewCell::kGridItemHeight + GroupPluginViewCell::kGridSpacing;
// A "normal" row: the title at the left, the icon and the introduction after it.
constexpr double kTitleX = 15;
constexpr double kIconX = 110;
constexpr double kIconSide = 48;
constexpr double kIntraGap = 14;
constexpr double kIntraWidthBesideIcon = 108;
constexpr double kIntraWidthAlone = 180;
constexpr double kDisclosureX = 296;
// A grid entry's picture, a disc.
constexpr double kEntryPictureSide = 50;
constexpr std::string_view kChatHref = "chat";

// A grid entry: the interface file's view kept for refilling.
class PluginGridCell : public ui::GridViewCell {
 public:
  PluginGridCell() : ui::GridViewCell(std::string(GroupPluginViewCell::kGridItemInterfaceName)) {}
  std::string className() const override { return "PluginGridCell"; }
  std::shared_ptr<KRChatSetGridView> content;
};

std::shared_ptr<KRChatSetGridView> loadGridItem() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (!registry.has(GroupPluginViewCell::kGridItemInterfaceName)) {
    registry.registerBuilder(std::string(GroupPluginViewCell::kGridItemInterfaceName), [] {
      auto item = std::make_shared<KRChatSetGridView>();
      const double w = GroupPluginViewCell::kGridItemWidth;
      item->setFrame(ui::Rect(0, 0, w, GroupPluginViewCell::kGridItemHeight));
      item->avatarImgView->setFrame(ui::Rect((w - kEntryPictureSide) / 2, 0, kEntryPictureSide, kEntryPictureSide));
      item->avatarImgView->layer().cornerRadius = kEntryPictureSide / 2;
      item->avatarImgView->setClipsToBounds(true);
      item->nameLabel->setFrame(ui::Rect(0, kEntryPictureSide + 4, w, 20));
      item->nameLabel->setTextColor(ui::Color::rgb255(102, 102, 102));
      const double pictureRight = (w + kEntryPictureSide) / 2;
      item->badgeView->setFrame(ui::Rect(pictureRight - 10, 0, 20, 20));
      item->badgeImageView->setFrame(
          ui::Rect(pictureRight - KRChatSetGridView::kDotSide, 2, KRChatSetGridView::kDotSide, KRChatSetGridView::kDotSide));
      item->addSubview(item->avatarImgView);
      item->addSubview(item->nameLabel);
      item->addSubview(item->badgeView);
      item->addSubview(item->badgeImageView);
      return item;
    });
  }
  return ui::loadInterface<KRChatSetGridView>(GroupPluginViewCell::kGridItemInterfaceName);
}

std::shared_ptr<ui::ImageView> plainPart(const ui::Rect& frame) {
  auto view = std::make_shared<ui::ImageView>(frame);
  view->setUserInteractionEnabled(false);
  return view;
}

std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, const ui::Color& color) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(ui::Font::systemFont(size));
  l->setTextColor(color);
  l->setBackgroundColor(ui::Color::clear());
  l->setUserInteractionEnabled(false);
  return l;
}

std::shared_ptr<GroupPluginViewCell> build() {
  auto cell = std::make_shared<GroupPluginViewCell>(std::string(GroupPluginViewCell::kInterfaceName));
  const double h = GroupPluginViewCell::kPlainRowHeight;
  cell->setFrame(ui::Rect(0, 0, kWidth, h));
  cell->contentView()->setFrame(ui::Rect(0, 0, kWidth, h));
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  auto content = cell->contentView();
  content->setBackgroundColor(ui::Color::whiteColor());
  std::weak_ptr<GroupPluginViewCell> weak = cell;
  auto report = [weak](void (*tell)(GroupPluginViewCellDelegate&, GroupPluginViewCell&)) {
    return [weak, tell](ui::Control&, const ui::ControlEventInfo&) {
      auto c = weak.lock();
      auto d = c ? c->delegate.lock() : nullptr;
      if (d) tell(*d, *c);
    };
  };

  // The banner container: a banner picture, or a title, icon and introduction.
  cell->bannerContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, h));
  content->addSubview(cell->bannerContainerView);
  cell->bannerBgButton = std::make_shared<ui::Button>(cell->bannerContainerView->bounds());
  cell->bannerBgButton->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  cell->bannerBgButton->addTarget(cell, report([](GroupPluginViewCellDelegate& d, GroupPluginViewCell& c) {
                                    d.groupPluginViewCellWithBannerAction(c);
                                  }),
                                  ui::ControlEvent::TouchUpInside);
  cell->bannerContainerView->addSubview(cell->bannerBgButton);
  cell->bannerImageView = plainPart(cell->bannerContainerView->bounds());
  cell->bannerImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  cell->bannerContainerView->addSubview(cell->bannerImageView);
  cell->titleLabel = label(ui::Rect(kTitleX, (h - 20) / 2, kIconX - kTitleX - 6, 20), 16, ui::Color::rgb255(51, 51, 51));
  cell->iconImageView = plainPart(ui::Rect(kIconX, 10, kIconSide, kIconSide));
  cell->iconImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  cell->iconImageView->layer().cornerRadius = 4;
  cell->iconImageView->setClipsToBounds(true);
  cell->intraLabel = label(ui::Rect(kIconX, (h - 18) / 2, kIntraWidthAlone, 18), 13, ui::Color::rgb255(142, 142, 147));
  cell->settingDisClosure = plainPart(ui::Rect(kDisclosureX, (h - 13) / 2, 9, 13));
  cell->settingDisClosure->setImage(ui::Image::named("s_n_setting_arrow"));
  for (const auto& part : {std::static_pointer_cast<ui::View>(cell->titleLabel),
                           std::static_pointer_cast<ui::View>(cell->iconImageView),
                           std::static_pointer_cast<ui::View>(cell->intraLabel),
                           std::static_pointer_cast<ui::View>(cell->settingDisClosure)})
    cell->bannerContainerView->addSubview(part);

  // The grid of built-in entries.
  cell->gridImageContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 0));
  cell->gridImageContainerView->setHidden(true);
  content->addSubview(cell->gridImageContainerView);
  auto grid = std::make_shared<ui::GridView>(ui::Rect(GroupPluginViewCell::kGridX, GroupPluginViewCell::kGridY, 0, 0));
  grid->setBackgroundColor(ui::Color::clear());
  grid->setLayout(ui::GridViewLayout::Vertical);
  grid->setItemSize({GroupPluginViewCell::kGridItemWidth, GroupPluginViewCell::kGridItemHeight});
  grid->setItemSpacing(GroupPluginViewCell::kGridSpacing);
  grid->setRowSpacing(GroupPluginViewCell::kGridSpacing);
  grid->setItemInsets({0, 0, 0, 0});
  grid->setShowsVerticalScrollIndicator(false);
  grid->setShowsHorizontalScrollIndicator(false);
  grid->setScrollsToTop(false);
  grid->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(cell));
  grid->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(cell));
  cell->imageGridView = grid;
  cell->gridImageContainerView->addSubview(grid);

  // The expand banner: built and wired, but no fill shows it.
  cell->expandContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, GroupPluginViewCell::kBannerHeight));
  cell->expandContainerView->setHidden(true);
  content->addSubview(cell->expandContainerView);
  cell->expandImageView = plainPart(cell->expandContainerView->bounds());
  cell->expandIconImageView = plainPart(ui::Rect(kTitleX, 18, kIconSide, kIconSide));
  cell->expandTitleLabel = label(ui::Rect(kTitleX + kIconSide + 10, 32, 200, 20), 16, ui::Color::rgb255(51, 51, 51));
  cell->expandBannerButton = std::make_shared<ui::Button>(cell->expandContainerView->bounds());
  cell->expandBannerButton->addTarget(cell, report([](GroupPluginViewCellDelegate& d, GroupPluginViewCell& c) {
                                        d.groupPluginViewCellWithExpandBannerAction(c);
                                      }),
                                      ui::ControlEvent::TouchUpInside);
  cell->expandContainerView->addSubview(cell->expandImageView);
  cell->expandContainerView->addSubview(cell->expandIconImageView);
  cell->expandContainerView->addSubview(cell->expandTitleLabel);
  cell->expandContainerView->addSubview(cell->expandBannerButton);

  cell->topSep = ChatSettingCell::separatorLine(ui::Rect(0, 0, kSepWidth, 0.5));
  cell->botSep = ChatSettingCell::separatorLine(ui::Rect(0, h - 0.5, kSepWidth, 0.5));
  cell->botSep->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  content->addSubview(cell->topSep);
  content->addSubview(cell->botSep);
  return cell;
}

void setHeight(ui::View& view, double height) {
  const ui::Rect f = view.frame();
  view.setFrame(ui::Rect(f.x(), f.y(), f.width(), height));
}

}  // namespace group_plugin_view_cell

GroupPluginViewCell::GroupPluginViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

GroupPluginViewCell::~GroupPluginViewCell() {
  if (bannerDownload_) KRImageLoader::shared().cancelDownload(bannerDownload_);
}

std::shared_ptr<GroupPluginViewCell> GroupPluginViewCell::loadFromInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (!registry.has(kInterfaceName)) registry.registerBuilder(std::string(kInterfaceName), group_plugin_view_cell::build);
  return ui::loadInterface<GroupPluginViewCell>(kInterfaceName);
}

double GroupPluginViewCell::getHeightWithGroupPluginCell(const nlohmann::json& plugin) {
  const std::string type = base::json::stringForKey(plugin, "display_type");
  const nlohmann::json content = base::json::dictForKey(plugin, "display_content");
  if (type == "banner") return kGap + kBannerHeight;
  if (type == "normal") return kGap + (base::json::stringForKey(content, "pic").empty() ? kPlainRowHeight : kIconRowHeight);
  if (type == "local") {
    const size_t n = base::json::arrayForKey(content, "pics").size();
    const double rows = std::ceil(double(n) / kGridColumns);
    return kGap + group_plugin_view_cell::kGridRowHeight * rows + 20;
  }
  return kGap;
}

void GroupPluginViewCell::setPluginInfo(const nlohmann::json& plugin) {
  pluginInfo_ = plugin;
  const std::string type = base::json::stringForKey(plugin, "display_type");
  const nlohmann::json content = base::json::dictForKey(plugin, "display_content");
  gridImageContainerView->setHidden(true);
  expandContainerView->setHidden(true);
  bannerContainerView->setHidden(false);
  bannerBgButton->layer().cornerRadius = 5;
  bannerBgButton->setClipsToBounds(true);
  if (bannerDownload_) KRImageLoader::shared().cancelDownload(std::exchange(bannerDownload_, 0));

  if (type == "banner") {
    group_plugin_view_cell::setHeight(*bannerContainerView, kBannerHeight);
    setRowPartsHidden(true);
    KRImageLoader::shared().cancel(*iconImageView);
    std::string address = base::json::stringForKey(plugin, "banner");
    if (address.empty()) address = base::json::stringForKey(plugin, "display_banner");
    bannerBgButton->setBackgroundColor(ui::Color::clear());
    bannerBgButton->setBackgroundImage(ui::Image::named(kBannerPlaceholder));
    // Addresses come from the service: only web ones are loaded.
    if (KRImageLoader::isWebAddress(address)) {
      std::weak_ptr<GroupPluginViewCell> weak = sharedAs<GroupPluginViewCell>();
      bannerDownload_ = KRImageLoader::shared().downloadImage(
          address, nullptr, [weak](std::shared_ptr<ui::Image> image, std::optional<base::Error>) {
            auto self = weak.lock();
            if (!self) return;
            self->bannerDownload_ = 0;
            if (image) self->bannerBgButton->setBackgroundImage(image);
          });
    }
  } else if (type == "normal") {
    fillNormalRow(content);
  }

  if (type == "local") {
    gridImageContainerView->setHidden(false);
    bannerContainerView->setHidden(true);
    pics_ = base::json::arrayForKey(content, "pics");
    layoutGrid(pics_.size());
    imageGridView->reloadData();
  } else {
    pics_ = nlohmann::json::array();
  }
}

void GroupPluginViewCell::setRowPartsHidden(bool hidden) {
  for (const auto& part : {std::static_pointer_cast<ui::View>(iconImageView), std::static_pointer_cast<ui::View>(titleLabel),
                           std::static_pointer_cast<ui::View>(intraLabel),
                           std::static_pointer_cast<ui::View>(settingDisClosure)})
    part->setHidden(hidden);
}

void GroupPluginViewCell::fillNormalRow(const nlohmann::json& content) {
  const std::string pic = base::json::stringForKey(content, "pic");
  const bool withIcon = !pic.empty();
  const double height = withIcon ? kIconRowHeight : kPlainRowHeight;
  group_plugin_view_cell::setHeight(*bannerContainerView, height);
  setRowPartsHidden(false);
  titleLabel->setText(base::json::stringForKey(content, "text"));
  const ui::Rect title = titleLabel->frame();
  titleLabel->setFrame(ui::Rect(title.x(), (height - title.height()) / 2, title.width(), title.height()));
  intraLabel->setText(base::json::stringForKey(content, "pic_text"));
  const double lineHeight = 18;
  if (withIcon) {
    const ui::Rect icon(group_plugin_view_cell::kIconX, (height - group_plugin_view_cell::kIconSide) / 2,
                        group_plugin_view_cell::kIconSide, group_plugin_view_cell::kIconSide);
    iconImageView->setFrame(icon);
    intraLabel->setNumberOfLines(2);
    intraLabel->setFrame(ui::Rect(icon.maxX() + group_plugin_view_cell::kIntraGap, (height - 2 * lineHeight) / 2,
                                  group_plugin_view_cell::kIntraWidthBesideIcon, 2 * lineHeight));
    if (KRImageLoader::isWebAddress(pic)) {
      KRImageLoader::shared().setImage(iconImageView, pic, ui::Image::named(kIconPlaceholder));
    } else {
      KRImageLoader::shared().cancel(*iconImageView);
      iconImageView->setImage(ui::Image::named(kIconPlaceholder));
    }
  } else {
    iconImageView->setHidden(true);
    KRImageLoader::shared().cancel(*iconImageView);
    intraLabel->setNumberOfLines(1);
    intraLabel->setFrame(ui::Rect(iconImageView->frame().x(), (height - lineHeight) / 2,
                                  group_plugin_view_cell::kIntraWidthAlone, lineHeight));
  }
  bannerBgButton->setBackgroundImage(nullptr);
  bannerBgButton->setBackgroundColor(ui::Color::whiteColor());
}

void GroupPluginViewCell::layoutGrid(size_t count) {
  const double n = double(count);
  double width = n * (kGridItemWidth + kGridSpacing);
  if (width > kGridMaxWidth - kGridSpacing) width = kGridMaxWidth;
  const double height = group_plugin_view_cell::kGridRowHeight * std::ceil(n / kGridColumns) - kGridSpacing;
  // No entries: the grid takes no room; its container still ends where the
  // row does (17 below the grid's nominal bottom).
  imageGridView->setFrame(ui::Rect(kGridX, kGridY, width, std::max(0.0, height)));
  const ui::Rect box = gridImageContainerView->frame();
  gridImageContainerView->setFrame(ui::Rect(box.x(), box.y(), box.width(), kGridY + height + kGridY));
}

// ---- The grid ----

int GroupPluginViewCell::numberOfItemsInGridView(ui::GridView&) { return int(pics_.size()); }

ui::GridViewCellPtr GroupPluginViewCell::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto cell = std::dynamic_pointer_cast<group_plugin_view_cell::PluginGridCell>(
      grid.dequeueReusableCell(std::string(kGridItemInterfaceName)));
  if (!cell) {
    cell = std::make_shared<group_plugin_view_cell::PluginGridCell>();
    cell->setFrame(ui::Rect(0, 0, kGridItemWidth, kGridItemHeight));
    cell->content = group_plugin_view_cell::loadGridItem();
    cell->addSubview(cell->content);
  }
  if (index < 0 || size_t(index) >= pics_.size() || !cell->content) return cell;
  const nlohmann::json& entry = pics_[size_t(index)];
  KRChatSetGridView& item = *cell->content;
  if (auto picture = item.avatarImgView->imageView()) {
    KRImageLoader::shared().cancel(*picture);
    const std::string name = base::json::stringForKey(entry, "pic");
    picture->setImage(name.empty() ? nullptr : ui::Image::named(name));
  }
  item.nameLabel->setText(base::json::stringForKey(entry, "text"));
  showChatBadge(entry, item);
  return cell;
}

void GroupPluginViewCell::showChatBadge(const nlohmann::json& entry, KRChatSetGridView& item) {
  const std::string groupId = base::json::stringForKey(entry, "groupId");
  int unread = 0;
  int32_t mode = KRConversationInfo::kNotifyRemind;
  if (base::json::stringForKey(entry, "href") == group_plugin_view_cell::kChatHref && !groupId.empty()) {
    const std::string peer = KRCommonUtils::GroupChatIdFromGroupId(groupId);
    // Kept once found, but only for the group it belongs to.
    if (!conversation_ || conversation_->peerId != peer)
      conversation_ = KRMsgManager::shareInstance().getConversationByUserId(peer);
    if (conversation_) {
      unread = conversation_->unreadedNum;
      mode = conversation_->msgNotifyType();
    }
  }
  // Any entry without unread chat messages shows neither: a reused item
  // must not keep the badge of the entry it showed before.
  const bool any = unread > 0;
  const bool shielded = mode == KRConversationInfo::kNotifyShielded;
  item.badgeView->setHidden(!any || shielded);
  item.badgeImageView->setHidden(!any || !shielded);
  if (any && !shielded) item.badgeView->setUnreadNum(unread);
}

void GroupPluginViewCell::gridViewDidTapItemAtIndex(ui::GridView&, int index) {
  if (auto d = delegate.lock()) d->groupPluginViewCellWithGridView(*this, index);
}

void GroupPluginViewCell::resetSepBg(int position) {
  const ui::Rect top = topSep->frame();
  switch (position) {
    case -1:
    case 0:
      topSep->setFrame(ui::Rect(0, top.y(), group_plugin_view_cell::kSepWidth, top.height()));
      break;
    case 1:
    case 2:
      topSep->setFrame(ui::Rect(group_plugin_view_cell::kSepIndent, top.y(),
                                group_plugin_view_cell::kSepWidth - group_plugin_view_cell::kSepIndent, top.height()));
      break;
    default:
      break;
  }
  topSep->setHidden(false);
  botSep->setHidden(!(position == -1 || position == 2));
}

}  // namespace parlix
