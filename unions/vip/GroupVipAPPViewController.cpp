/*
 * Shows a fixed grid of three items and, on a tap, pushes the screen behind the first or third.
 * Loading the view builds the grid and makes this object its data source and delegate, so counts,
 * cells and taps all come back here. The current group is just stored when the container refreshes
 * it and is read at the moment of a tap. A push needs a navigation controller, taken from the
 * owner first and from the screen itself otherwise; without either, a tap does nothing.
 */
#include "unions/vip/GroupVipAPPViewController.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRChatSetGridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace group_vip_app_view_controller {
constexpr std::string_view kCellIdentifier = "GroupVipAPPCell";

class AppCell : public ui::GridViewCell {
 public:
  AppCell() : ui::GridViewCell(std::string(kCellIdentifier)) {}
  std::string className() const override { return "GroupVipAPPCell"; }
  std::shared_ptr<KRChatSetGridView> content;
};
}  // namespace group_vip_app_view_controller

namespace gva = group_vip_app_view_controller;

std::shared_ptr<GroupVipAPPViewController> GroupVipAPPViewController::make() {
  return std::shared_ptr<GroupVipAPPViewController>(new GroupVipAPPViewController());
}

// The empty override means the base class's version of this step does not run for this screen.
void GroupVipAPPViewController::initNormalTitleNavBarSubviews() {}

std::shared_ptr<ui::NavigationController> GroupVipAPPViewController::pushingNavigationController() const {
  // The owner is held weakly, so it may be gone by now; lock() then gives null and the screen's
  // own stack is used.
  if (auto owner = ownerViewController.lock(); owner && owner->navigationController())
    return owner->navigationController();
  return navigationController();
}

void GroupVipAPPViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<GroupVipAPPViewController>();
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  // Without a title bar the grid starts at the very top and takes the full height.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  setGridview = std::make_shared<ui::GridView>(ui::Rect(0, top, b.width(), b.height() - top));
  setGridview->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setGridview->setItemSize(ui::Size{KRChatSetGridView::kWidth, KRChatSetGridView::kHeight});
  setGridview->setItemSpacing(kItemSpacing);
  setGridview->setRowSpacing(kItemSpacing);
  // The right inset is half of what the row leaves over: at a width of 320 it is (320 - 302) / 2 =
  // 9. It is worked out once, from the bounds at load.
  setGridview->setItemInsets(ui::EdgeInsets{kInsetTop, kInsetLeft, kInsetBottom, (b.width() - kRowWidth) / 2});
  setGridview->setScrollEnabled(false);
  setGridview->setShowsVerticalScrollIndicator(false);
  setGridview->setShowsHorizontalScrollIndicator(false);
  setGridview->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  setGridview->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  root->addSubview(setGridview);
}

void GroupVipAPPViewController::switchViewToShow(bool shown) {
  // There is no grid before the view has loaded, and the call is then dropped rather than
  // remembered.
  if (setGridview) setGridview->setScrollsToTop(shown);
}

void GroupVipAPPViewController::refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) { curGroupInfo = group; }

int GroupVipAPPViewController::numberOfItemsInGridView(ui::GridView&) { return kItemCount; }

ui::GridViewCellPtr GroupVipAPPViewController::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  // The cast gives null both when there is no cell to reuse and when the reused cell is of another
  // type; either way a new one is built.
  auto cell = std::dynamic_pointer_cast<gva::AppCell>(grid.dequeueReusableCell(std::string(gva::kCellIdentifier)));
  if (!cell) {
    cell = std::make_shared<gva::AppCell>();
    cell->setFrame(ui::Rect(0, 0, KRChatSetGridView::kWidth, KRChatSetGridView::kHeight));
    cell->content = KRChatSetGridView::load();
    // If the content does not load, the cell is still returned, only empty. Colour and corner
    // radius are set here once, because they are the same for every item.
    if (cell->content) {
      if (auto icon = cell->content->avatarImgView->imageView()) icon->layer().cornerRadius = kIconCornerRadius;
      cell->content->nameLabel->setTextColor(ui::Color::darkGray());
      cell->addSubview(cell->content);
    }
  }
  // The range check guards the icon and name arrays, so kItemCount must stay equal to their
  // lengths. Both values are set on each call, since a reused cell still carries those of its
  // previous item.
  if (cell->content && index >= 0 && index < kItemCount) {
    if (auto icon = cell->content->avatarImgView->imageView()) icon->setImage(ui::Image::named(kItemIcons[index]));
    cell->content->nameLabel->setText(std::string(kItemNames[index]));
  }
  return cell;
}

void GroupVipAPPViewController::gridViewDidTapItemAtIndex(ui::GridView&, int index) {
  auto nav = pushingNavigationController();
  if (!nav) return;
  // The index is the position in kItemNames, so reordering the names means changing these branches
  // too.
  if (index == 0) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = curGroupInfo;
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupVIP, args), true);
  } else if (index == 2) {
    KRScreenFactories::MineTimeLineArgs args;
    args.acType = kGroupActivities;
    args.groupInfo = curGroupInfo;
    args.userInfo = KorvaleEngine::shareInstance().userInfo();
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args), true);
  }
  // "活动" has no action yet.
}

}  // namespace parlix
