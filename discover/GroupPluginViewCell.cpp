#include "discover/GroupPluginViewCell.h"

#include <cmath>
#include <initializer_list>

#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRImageLoader.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace group_plugin_view_cell {

constexpr double kWidth = 320;
constexpr double kSepWidth = 330;
constexpr double kSepIndent = 22;
constexpr double kBannerHeight = 85;
constexpr double kPictureRowHeight = 68;
constexpr double kPlainRowHeight = 44;
constexpr double kGridRowHeight = 88;
constexpr int kGridColumns = 3;

std::shared_ptr<ui::Button> tapArea(const ui::Rect& frame) {
  auto button = std::make_shared<ui::Button>(frame);
  button->setBackgroundImage(ui::Image::withColor(ui::Color{0.78, 0.78, 0.78, 0.5}, {1, 1}),
                             ui::ControlState::Highlighted);
  return button;
}

void loadPicture(const std::shared_ptr<ui::ImageView>& view, const std::string& url) {
  // Plug-in pictures are named by the service; only web addresses are loaded.
  if (KRImageLoader::isWebAddress(url)) {
    KRImageLoader::shared().setImage(view, url, ui::Image::named("s_n_feed_img_small"));
  } else {
    KRImageLoader::shared().cancel(*view);
    view->setImage(ui::Image::named("s_n_feed_img_small"));
  }
}

std::string nameOf(const nlohmann::json& plugin) {
  std::string name = base::json::stringForKey(plugin, "display_name");
  return name.empty() ? base::json::stringForKey(plugin, "name") : name;
}

std::shared_ptr<GroupPluginViewCell> build() {
  auto cell = std::make_shared<GroupPluginViewCell>(std::string(GroupPluginViewCell::kInterfaceName));
  cell->setFrame(ui::Rect(0, 0, kWidth, kPlainRowHeight));
  cell->contentView()->setFrame(ui::Rect(0, 0, kWidth, kPlainRowHeight));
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

  cell->bannerContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, kPlainRowHeight));
  cell->bannerContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  content->addSubview(cell->bannerContainerView);

  // A banner is its picture; a tap on it opens the plug-in's page.
  cell->bannerButton = tapArea(ui::Rect(0, 0, kWidth, kBannerHeight));
  cell->bannerButton->addTarget(cell, report([](GroupPluginViewCellDelegate& d, GroupPluginViewCell& c) {
                                  d.groupPluginViewCellWithBannerAction(c);
                                }),
                                ui::ControlEvent::TouchUpInside);
  cell->bannerContainerView->addSubview(cell->bannerButton);
  cell->bannerPictureView = std::make_shared<ui::ImageView>(cell->bannerButton->bounds());
  cell->bannerPictureView->setContentMode(ui::ContentMode::ScaleAspectFill);
  cell->bannerPictureView->setClipsToBounds(true);
  cell->bannerPictureView->setUserInteractionEnabled(false);
  cell->bannerButton->insertSubview(cell->bannerPictureView, 0);

  // Any other row: icon, name and maybe a picture, all one tap area.
  cell->expandBannerButton = tapArea(cell->bannerContainerView->bounds());
  cell->expandBannerButton->addTarget(cell, report([](GroupPluginViewCellDelegate& d, GroupPluginViewCell& c) {
                                        d.groupPluginViewCellWithExpandBannerAction(c);
                                      }),
                                      ui::ControlEvent::TouchUpInside);
  cell->bannerContainerView->addSubview(cell->expandBannerButton);
  cell->iconView = std::make_shared<ui::ImageView>(ui::Rect(22, 10, 24, 24));
  cell->iconView->layer().cornerRadius = 4;
  cell->iconView->setClipsToBounds(true);
  cell->nameLabel = std::make_shared<ui::Label>(ui::Rect(56, 12, 180, 20));
  cell->nameLabel->setFont(ui::Font::systemFont(16));
  cell->nameLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  cell->pictureView = std::make_shared<ui::ImageView>(ui::Rect(220, 7, 54, 54));
  cell->pictureView->setContentMode(ui::ContentMode::ScaleAspectFill);
  cell->pictureView->setClipsToBounds(true);
  for (const auto& part :
       std::initializer_list<std::shared_ptr<ui::View>>{cell->iconView, cell->nameLabel, cell->pictureView}) {
    part->setUserInteractionEnabled(false);
    cell->expandBannerButton->addSubview(part);
  }

  cell->gridImageContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 0));
  content->addSubview(cell->gridImageContainerView);

  cell->topSep = ChatSettingCell::separatorLine(ui::Rect(0, 0, kSepWidth, 0.5));
  cell->botSep = ChatSettingCell::separatorLine(ui::Rect(0, kPlainRowHeight - 0.5, kSepWidth, 0.5));
  cell->botSep->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  content->addSubview(cell->topSep);
  content->addSubview(cell->botSep);
  cell->settingDisClosure = std::make_shared<ui::ImageView>(ui::Rect(290, 15.5, 9, 13));
  cell->settingDisClosure->setImage(ui::Image::named("s_n_setting_arrow"));
  content->addSubview(cell->settingDisClosure);
  return cell;
}

}  // namespace group_plugin_view_cell

GroupPluginViewCell::GroupPluginViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

GroupPluginViewCell::~GroupPluginViewCell() = default;

std::shared_ptr<GroupPluginViewCell> GroupPluginViewCell::loadFromInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (!registry.has(kInterfaceName)) registry.registerBuilder(std::string(kInterfaceName), group_plugin_view_cell::build);
  return ui::loadInterface<GroupPluginViewCell>(kInterfaceName);
}

double GroupPluginViewCell::getHeightWithGroupPluginCell(const nlohmann::json& plugin) {
  const std::string type = base::json::stringForKey(plugin, "display_type");
  const nlohmann::json content = base::json::dictForKey(plugin, "display_content");
  if (type == "banner") return kGap + group_plugin_view_cell::kBannerHeight;
  if (type == "normal")
    return kGap + (base::json::stringForKey(content, "pic").empty() ? group_plugin_view_cell::kPlainRowHeight : group_plugin_view_cell::kPictureRowHeight);
  if (type == "local") {
    const auto pics = base::json::arrayForKey(content, "pics");
    const double rows = std::ceil(double(pics.size()) / group_plugin_view_cell::kGridColumns);
    return kGap + group_plugin_view_cell::kGridRowHeight * rows - 14 + 34;
  }
  return 0;
}

void GroupPluginViewCell::setPluginInfo(const nlohmann::json& plugin) {
  pluginInfo_ = plugin;
  const std::string type = base::json::stringForKey(plugin, "display_type");
  const nlohmann::json content = base::json::dictForKey(plugin, "display_content");
  const double height = getHeightWithGroupPluginCell(plugin) - kGap;
  const std::string pic = base::json::stringForKey(content, "pic");
  const bool banner = type == "banner";
  const bool local = type == "local";
  bannerButton->setHidden(!banner);
  expandBannerButton->setHidden(banner);
  // A grid row's name is a caption: only its pictures take taps.
  expandBannerButton->setUserInteractionEnabled(!local);
  gridImageContainerView->setHidden(!local);
  iconView->setHidden(local);
  settingDisClosure->setHidden(banner);
  if (banner) {
    group_plugin_view_cell::loadPicture(bannerPictureView, pic);
  } else if (!local) {
    expandBannerButton->setFrame(ui::Rect(0, 0, group_plugin_view_cell::kWidth, height));
    const double top = (height - 24) / 2;
    iconView->setFrame(ui::Rect(22, top, 24, 24));
    group_plugin_view_cell::loadPicture(iconView, base::json::stringForKey(plugin, "icon"));
    nameLabel->setFrame(ui::Rect(56, (height - 20) / 2, pic.empty() ? 220 : 150, 20));
    nameLabel->setText(group_plugin_view_cell::nameOf(plugin));
    pictureView->setHidden(pic.empty());
    if (!pic.empty()) group_plugin_view_cell::loadPicture(pictureView, pic);
  } else {
    expandBannerButton->setFrame(ui::Rect(0, 0, group_plugin_view_cell::kWidth, 34));
    pictureView->setHidden(true);
    nameLabel->setFrame(ui::Rect(22, 8, 220, 20));
    nameLabel->setText(group_plugin_view_cell::nameOf(plugin));
    layoutGrid(base::json::arrayForKey(content, "pics"));
  }
  settingDisClosure->setFrame(ui::Rect(290, (height - 13) / 2, 9, 13));
}

void GroupPluginViewCell::layoutGrid(const nlohmann::json& pics) {
  for (const auto& item : gridItems_) item->removeFromSuperview();
  gridItems_.clear();
  const auto old = gridImageContainerView->subviews();
  for (const auto& v : old) v->removeFromSuperview();
  const double cellWidth = (group_plugin_view_cell::kWidth - 22 * 2) / group_plugin_view_cell::kGridColumns;
  const size_t rows = (pics.size() + group_plugin_view_cell::kGridColumns - 1) / group_plugin_view_cell::kGridColumns;
  gridImageContainerView->setFrame(ui::Rect(0, 34, group_plugin_view_cell::kWidth, group_plugin_view_cell::kGridRowHeight * double(rows) - 14));
  std::weak_ptr<GroupPluginViewCell> weak = sharedAs<GroupPluginViewCell>();
  for (size_t i = 0; i < pics.size(); ++i) {
    const ui::Rect frame(22 + double(i % group_plugin_view_cell::kGridColumns) * cellWidth, double(i / group_plugin_view_cell::kGridColumns) * group_plugin_view_cell::kGridRowHeight,
                         cellWidth - 8, group_plugin_view_cell::kGridRowHeight - 14);
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(frame.x(), frame.y(), frame.width(), frame.height()));
    picture->setContentMode(ui::ContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    group_plugin_view_cell::loadPicture(picture, base::json::stringForKey(pics[i], "pic"));
    gridImageContainerView->addSubview(picture);
    auto button = group_plugin_view_cell::tapArea(frame);
    const int index = int(i);
    button->addTarget(
        sharedAs<GroupPluginViewCell>(),
        [weak, index](ui::Control&, const ui::ControlEventInfo&) {
          auto c = weak.lock();
          auto d = c ? c->delegate.lock() : nullptr;
          if (d) d->groupPluginViewCellWithGridView(*c, index);
        },
        ui::ControlEvent::TouchUpInside);
    gridImageContainerView->addSubview(button);
    gridItems_.push_back(button);
  }
}

void GroupPluginViewCell::resetSepBg(int position) {
  const ui::Rect top = topSep->frame();
  const bool indented = position == 1 || position == 2;
  topSep->setFrame(ui::Rect(indented ? group_plugin_view_cell::kSepIndent : 0, top.y(), group_plugin_view_cell::kSepWidth - (indented ? group_plugin_view_cell::kSepIndent : 0), top.height()));
  topSep->setHidden(false);
  botSep->setHidden(!(position == 2 || position == -1));
}

}  // namespace parlix
