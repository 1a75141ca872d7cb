/*
 * Runs the signed-in user's own tab: a table with a profile row on top and, below it, rows taken
 * from a static list, plus an overlay asking for an avatar. Both drawing and navigation read the
 * user afresh from the engine, so a change notification just reloads the table. Table section 0 is
 * the profile row, and section n maps to entry n - 1 of the list. The overlay's state lives in
 * KRUserGuideConfig; its tap handlers first store that it was seen and then call
 * refreshNewGuideView, which decides between showing and fading.
 */
#include "profile/MineTabViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRUserGuideConfig.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "profile/MineItemCell.h"
#include "profile/KRSettingViewController.h"
#include "profile/MineNewStyleCell.h"

namespace parlix {

namespace mine_tab_view_controller {

// Null both when there is no engine and when the engine has no user, so callers need a single
// check.
std::shared_ptr<KRUserInfo> me() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->userInfo() : nullptr;
}

}  // namespace mine_tab_view_controller

// The outer index is the table section minus 1, and the inner index is the row. The list is built
// on the first call and kept for the life of the program, so references into it stay valid. Adding
// or moving an entry changes the row counts, drawing and navigation together, since all three read
// this list.
const std::vector<std::vector<MineTabViewController::Item>>& MineTabViewController::items() {
  static const std::vector<std::vector<Item>> rows = {
      {{"我的相册", "1.6_img_me_my_ablum@2x.png", 0, "my_photo", Target::Album},
       {"我的群动态", "1.6_img_me_mygroup_msg@2x.png", 1, "my_groupfeed", Target::GroupFeeds}},
      {{"我的活动", "1.8_activity_my_icon@2x.png", 1, "my_activity", Target::Activities}},
      {{"我的Fenro币", "myIcon_fenrobi@2x.png", 0, "", Target::Currency},
       {"我的礼物", "myIcon_gify@2x.png", 1, "", Target::Gifts}},
      {{"设置", "1.6_img_me_my_setting@2x.png", 1, "my_setting", Target::Settings}},
  };
  return rows;
}

void MineTabViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto self = sharedAs<MineTabViewController>();
  auto root = view();
  root->setBackgroundColor(kBackgroundColor);
  // The table starts at the title bar's lower edge and gives up the same height, so its bottom
  // still meets the view's. With no title bar it takes the whole view.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const ui::Rect b = root->bounds();
  tableview = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableview->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableview->setBackgroundColor(ui::Color::clear());
  tableview->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableview->setDataSource(self);
  tableview->setDelegate(self);
  root->addSubview(tableview);

  refreshNewGuideView(false);
  // The callback is kept in observations_, a member of this screen, so a strong pointer here would
  // form a cycle and the screen would never be freed.
  std::weak_ptr<MineTabViewController> weak = self;
  auto& center = base::NotificationCenter::defaultCenter();
  observations_.emplace_back(center, center.addObserver(this, std::string(KorvaleEngineCore::kUserInfoChangedNotification),
                                                        nullptr, [weak](const base::Notification&) {
                                                          if (auto s = weak.lock()) s->handleUserInfoChanged();
                                                        }));
  KRCommonUtils::recordEvent("my", nlohmann::json());
}

void MineTabViewController::viewDidAppear(bool animated) {
  SuperMainViewController::viewDidAppear(animated);
  // The tab may load before its stack is in the window: the guide stays on top.
  if (guideView && guideView->superview()) guideView->superview()->bringSubviewToFront(guideView);
}

// The reload asks for the cells again, and they read the new user then; nothing from the old
// record is cached here.
void MineTabViewController::handleUserInfoChanged() {
  if (tableview) tableview->reloadData();
}

// ---- Table ----------------------------------------------------------------------------------

int MineTabViewController::numberOfSectionsInTableView(ui::TableView&) { return int(items().size()) + 1; }

// Section 1 gives the size of items()[0], which is 2 rows; section 5 gives items()[4], 1 row. A
// section outside the list has no rows, and the check for a positive section runs before the
// unsigned cast.
int MineTabViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  if (section == 0) return 1;
  return section > 0 && size_t(section) <= items().size() ? int(items()[size_t(section - 1)].size()) : 0;
}

double MineTabViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  return indexPath.section == 0 ? kHeaderRowHeight : kRowHeight;
}

double MineTabViewController::tableViewHeightForHeaderInSection(ui::TableView&, int section) {
  return section == 0 ? 14 : 19;
}

// The clear view leaves the screen's background visible in the gaps between sections; the gap's
// height comes from the method above.
ui::ViewPtr MineTabViewController::tableViewViewForHeaderInSection(ui::TableView&, int) {
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 14));
  header->setBackgroundColor(ui::Color::clear());
  return header;
}

ui::TableViewCellPtr MineTabViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                           const ui::IndexPath& indexPath) {
  if (indexPath.section == 0) {
    auto cell = std::dynamic_pointer_cast<MineNewStyleCell>(
        table.dequeueReusableCell(std::string(MineNewStyleCell::kReuseIdentifier)));
    if (!cell) cell = std::make_shared<MineNewStyleCell>();
    auto user = mine_tab_view_controller::me();
    cell->namelabel->setText(user ? user->nickName().value_or("") : "");
    // A missing user or uid leaves the prefix with nothing after it.
    cell->uidlabel->setText("Fenro号: " + (user ? user->uid.value_or("") : std::string()));
    const auto placeholder = ui::Image::named(std::string(kAvatarPlaceholder));
    // The else branch matters for reused cells: without it, a user who has no avatar would keep
    // the picture set for an earlier one.
    if (auto url = user ? user->smallAvatarUrl() : std::nullopt)
      KRImageLoader::shared().setImage(cell->avatarImg, *url, placeholder);
    else
      cell->avatarImg->setImage(placeholder);
    return cell;
  }
  const auto& section = items().at(size_t(indexPath.section - 1));
  const Item& item = section.at(size_t(indexPath.row));
  auto cell =
      std::dynamic_pointer_cast<MineItemCell>(table.dequeueReusableCell(std::string(MineItemCell::kReuseIdentifier)));
  if (!cell) cell = std::make_shared<MineItemCell>();
  cell->titleLabel->setText(std::string(item.title));
  cell->avatarImg->setImage(ui::Image::named(std::string(item.icon)));
  // The line above belongs to the first row of a section. It is set for each row drawn, since a
  // reused cell may come from another position.
  cell->topline->setHidden(indexPath.row != 0);
  cell->setbottomLineWithType(item.bottomLine);
  return cell;
}

// Deselects even when openRow finds nothing to open, so the row doesn't stay highlighted after
// coming back.
void MineTabViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  openRow(indexPath);
  table.deselectRowAtIndexPath(indexPath, true);
}

// Pushes the screen for a row and then records its event. Without a navigation controller it does
// neither.
void MineTabViewController::openRow(const ui::IndexPath& indexPath) {
  auto nav = navigationController();
  if (!nav) return;
  using F = KRScreenFactories;
  auto user = mine_tab_view_controller::me();
  if (indexPath.section == 0) {
    nav->pushViewController(F::make(F::kEditProfile), true);
    KRCommonUtils::recordEvent("my_profile", nlohmann::json());
    return;
  }
  // The casts make a negative index very large, so these two checks reject it along with indexes
  // past the end. With 5 sections in the list, section 5 passes and section 6 returns.
  if (size_t(indexPath.section) > items().size()) return;
  const auto& section = items()[size_t(indexPath.section - 1)];
  if (size_t(indexPath.row) >= section.size()) return;
  const Item& item = section[size_t(indexPath.row)];
  switch (item.target) {
    case Target::Album: nav->pushViewController(F::make(F::kPersonDynamic, {.userInfo = user}), true); break;
    case Target::GroupFeeds:
      // Group statuses and activities share one screen: this row passes acType 0, while the
      // activities row leaves acType out and sets bChoose.
      nav->pushViewController(F::make(F::kMineTimeLine, {.acType = 0, .userInfo = user}), true);
      break;
    case Target::Activities:
      nav->pushViewController(F::make(F::kMineTimeLine, {.userInfo = user, .bChoose = true}), true);
      break;
    case Target::Currency: nav->pushViewController(F::make(F::kMyCurrency, {.userInfo = user}), true); break;
    case Target::Gifts: nav->pushViewController(F::make(F::kMyGift, {.userInfo = user}), true); break;
    case Target::Settings: openSettings(); break;
  }
  // Currency and gifts have an empty event, so opening them records nothing.
  if (!item.event.empty()) KRCommonUtils::recordEvent(item.event, nlohmann::json());
}

void MineTabViewController::openSettings() {
  if (auto nav = navigationController())
    nav->pushViewController(std::make_shared<KRSettingViewController>(), true);
}

// ---- The guide ------------------------------------------------------------------------------

void MineTabViewController::buildGuide() {
  // Built at most once per screen. Later calls keep the same views, which refreshNewGuideView adds
  // to the window.
  if (guideView) return;
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  guideView = std::make_shared<ui::View>(screen);
  // The dimmed background is the picture a tap on which ends the guide.
  guidebgImageView = std::make_shared<ui::ImageView>(screen);
  guidebgImageView->setBackgroundColor(ui::Color::rgb255(0, 0, 0, 0.6));
  // The tap recognizer that dismisses the guide is attached to this view, so it has to receive
  // touches.
  guidebgImageView->setUserInteractionEnabled(true);
  guideView->addSubview(guidebgImageView);
  auto hint = std::make_shared<ui::Label>(ui::Rect(20, 170, screen.width() - 40, 30));
  hint->setText(std::string(kGuideText));
  hint->setTextColor(ui::Color::whiteColor());
  hint->setFont(ui::Font::systemFont(16));
  hint->setTextAlignment(ui::TextAlignment::Center);
  guideView->addSubview(hint);
  // Centred horizontally: on a screen 320 wide, x is (320 - 160) / 2 = 80.
  auto button = std::make_shared<ui::Button>(ui::Rect((screen.width() - 160) / 2, 220, 160, 40));
  button->setTitle(std::string(kGuideButtonTitle), ui::ControlState::Normal);
  button->setBackgroundColor(ui::Color::rgb255(76, 175, 80));
  // The button hangs below guideView, which this screen owns, so the action must not own the
  // screen in turn.
  std::weak_ptr<MineTabViewController> weak = sharedAs<MineTabViewController>();
  button->addAction(
      [weak] {
        if (auto s = weak.lock()) s->newGuideAction();
      },
      ui::ControlEvent::TouchUpInside);
  guideView->addSubview(button);
}

// Both conditions are read anew on each call, so the same method shows the guide on loading and
// removes it after a tap. Having an avatar or having seen the guide is enough to take the fading
// path.
void MineTabViewController::refreshNewGuideView(bool openProfile) {
  auto user = mine_tab_view_controller::me();
  const bool noAvatar = !user || !user->smallAvatarUrl();
  if (KRUserGuideConfig::newPeopleGuideShowForVcType(kGuideKey) && noAvatar) {
    buildGuide();
    auto window = ui::Application::shared().keyWindow();
    // Without a key window the views stay built but unattached, and a later call can still add
    // them.
    if (!window) return;
    window->addSubview(guideView);
    std::weak_ptr<MineTabViewController> weak = sharedAs<MineTabViewController>();
    guidebgImageView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
      if (auto s = weak.lock()) s->gestureRecognizer();
    }));
    return;
  }
  // The guide was never built on this screen, so there is nothing to fade and openProfile has no
  // effect.
  if (!guideView) return;
  // The animation holds the guide strongly so that it can fade and leave the window even if the
  // screen is gone by then; the screen is held weakly, and the profile page is skipped once it has
  // been freed.
  auto guide = guideView;
  std::weak_ptr<MineTabViewController> weak = sharedAs<MineTabViewController>();
  ui::View::animate(
      kGuideFadeSeconds, [guide] { guide->setAlpha(0); },
      [guide, weak, openProfile](bool) {
        // Removal comes first and doesn't depend on the screen. guideView stays set afterwards,
        // which is why viewDidAppear also checks for a superview.
        guide->removeFromSuperview();
        auto s = weak.lock();
        if (!s || !openProfile) return;
        if (auto nav = s->navigationController())
          nav->pushViewController(
              KRScreenFactories::make(KRScreenFactories::kProfile, {.userInfo = mine_tab_view_controller::me()}), true);
      });
}

// The flag must be stored before refreshing, because the refresh reads it: in the other order, a
// user without an avatar would get the guide added again instead of faded.
void MineTabViewController::gestureRecognizer() {
  KRUserGuideConfig::setNewGuideShowYES(kGuideKey);
  refreshNewGuideView(false);
}

// Same order as for the background tap, but true makes the end of the fade open the profile page.
void MineTabViewController::newGuideAction() {
  KRUserGuideConfig::setNewGuideShowYES(kGuideKey);
  refreshNewGuideView(true);
}

}  // namespace parlix
