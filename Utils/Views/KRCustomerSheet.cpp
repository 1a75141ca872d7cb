/*
 * Builds a bottom sheet from two horizontally scrolling rows and a cancel button, and turns a tap
 * into a section and row for the delegate. load supplies the parts, the caller sets the flags and
 * operateArray, and setCustomerSheet then stacks what is wanted on a panel and attaches the sheet
 * to a window. Both rows go through layRow and addItem, which give each button the tag that
 * clickBtn later decodes. A tap, the cancel button and a touch above the panel all leave through
 * cancelActionSheet.
 */
#include "Utils/Views/KRCustomerSheet.h"

#include <algorithm>

#include "Utils/Views/KRSheetSlide.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace kr_customer_sheet {

// The interface file's rows: an item is 54 + 5 + 12 points high, centred
// with some air; the cancel button fits under the operation row within the
// panel's 180 points (100 + 10 + 44).
constexpr double kRowHeight = 100;
// The scroll area covers 14 to 94 of the 100-point row. An item ends at 71 inside it, so 9 points
// stay free below the label.
constexpr double kRowScrollY = 14;
constexpr double kRowScrollHeight = 80;
constexpr double kCancelWidth = 298;
constexpr double kCancelHeight = 44;

// One entry of the fixed share row. leftOut names the hide flag that removes it, and Never means
// that no flag does.
struct ShareTarget {
  std::string_view title;
  std::string_view icon;
  enum class LeftOut { Never, WithoutUnion, WithoutFriendCircle } leftOut;
};

// Table order is display order. Positions are counted after the hidden targets are dropped, so the
// group target is row 1 normally but row 0 when the union one is hidden.
constexpr ShareTarget kShareTargets[] = {
    {KRCustomerSheet::kUnionTitle, KRCustomerSheet::kUnionIcon, ShareTarget::LeftOut::WithoutUnion},
    {KRCustomerSheet::kGroupTitle, KRCustomerSheet::kGroupIcon, ShareTarget::LeftOut::Never},
    {KRCustomerSheet::kFriendTitle, KRCustomerSheet::kFriendIcon, ShareTarget::LeftOut::Never},
    {KRCustomerSheet::kFriendCircleTitle, KRCustomerSheet::kFriendCircleIcon,
     ShareTarget::LeftOut::WithoutFriendCircle},
    {KRCustomerSheet::kWeiboTitle, KRCustomerSheet::kWeiboIcon, ShareTarget::LeftOut::Never},
    {KRCustomerSheet::kRzFriendTitle, KRCustomerSheet::kRzFriendIcon, ShareTarget::LeftOut::Never},
    {KRCustomerSheet::kRzMomentsTitle, KRCustomerSheet::kRzMomentsIcon, ShareTarget::LeftOut::Never},
};

std::shared_ptr<ui::ScrollView> rowScroll() {
  auto scroll = std::make_shared<ui::ScrollView>(
      ui::Rect(0, kRowScrollY, KRCustomerSheet::kPanelWidth, kRowScrollHeight));
  scroll->setBackgroundColor(ui::Color::clear());
  scroll->setShowsVerticalScrollIndicator(false);
  return scroll;
}

std::shared_ptr<ui::View> rowView(const std::shared_ptr<ui::ScrollView>& scroll) {
  auto row = std::make_shared<ui::View>(ui::Rect(0, 0, KRCustomerSheet::kPanelWidth, kRowHeight));
  row->setBackgroundColor(ui::Color::clear());
  row->addSubview(scroll);
  return row;
}

}  // namespace kr_customer_sheet

void KRCustomerSheet::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    namespace ks = kr_customer_sheet;
    auto sheet = std::make_shared<KRCustomerSheet>();
    // A provisional frame, since setCustomerSheet replaces it with the screen's bounds.
    sheet->setFrame(ui::Rect(0, 0, kPanelWidth, 568));
    sheet->sheetShareScrollOP = ks::rowScroll();
    sheet->sheetShareView = ks::rowView(sheet->sheetShareScrollOP);
    sheet->sheetScrollOP = ks::rowScroll();
    sheet->sheetOperateView = ks::rowView(sheet->sheetScrollOP);
    auto indicator = std::make_shared<ui::ActivityIndicator>();
    indicator->setFrame(ui::Rect((kPanelWidth - 20) / 2, (ks::kRowHeight - 20) / 2, 20, 20));
    indicator->setHidesWhenStopped(true);
    // The sheet holds the indicator weakly, so the row has to own it. It sits beside the scroll
    // view rather than inside it, which lets it survive reloadOperateView emptying the scroll
    // view.
    sheet->sheetOperateView->addSubview(indicator);
    sheet->loadIndicator = indicator;
    sheet->sheetCancelBtn = std::make_shared<ui::Button>(ui::Rect(0, 0, ks::kCancelWidth, ks::kCancelHeight));
    sheet->sheetCancelBtn->setTitle(std::string(kCancelTitle));
    sheet->sheetCancelBtn->setTitleColor(ui::Color::rgb255(kLabelGrey, kLabelGrey, kLabelGrey));
    return sheet;
  });
}

std::shared_ptr<KRCustomerSheet> KRCustomerSheet::load() {
  registerInterface();
  return ui::loadInterface<KRCustomerSheet>(kInterfaceName);
}

bool KRCustomerSheet::showShareRzIcon() {
  auto& sdk = social::RuZoduSDK::shared();
  return sdk.isAppInstalled() && sdk.isAppSupportApi();
}

// Needs the outlets from load and a sheet owned by a shared pointer, because sharedAs is used for
// the callbacks and the slide. Heights are settled from top to bottom before the panel is placed
// below the screen.
void KRCustomerSheet::setCustomerSheet() {
  namespace ks = kr_customer_sheet;
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  setFrame(screen);
  panel_ = std::make_shared<ui::View>(ui::Rect(0, 0, kPanelWidth, kPanelHeight));
  panel_->setBackgroundColor(ui::Color::rgb255(kPanelGrey, kPanelGrey, kPanelGrey));
  panel_->setOpaque(true);

  if (sheetCancelBtn) {
    if (auto image = ui::Image::named(kCancelImage)) {
      sheetCancelBtn->setBackgroundImage(image->stretchableImage(kCancelCap, kCancelCap), ui::ControlState::Normal);
    }
    if (auto image = ui::Image::named(kCancelHoverImage)) {
      sheetCancelBtn->setBackgroundImage(image->stretchableImage(kCancelCap, kCancelCap),
                                         ui::ControlState::Highlighted);
    }
  }

  double shareHeight = 0;
  // With the share row the panel grows from 180 to 280 points. Without it shareHeight stays 0 and
  // the operation row moves to the top.
  if (bShowShareSection && sheetShareView && sheetShareScrollOP) {
    shareToItemArray = nlohmann::json::array();
    for (const auto& target : ks::kShareTargets) {
      if (target.leftOut == ks::ShareTarget::LeftOut::WithoutUnion && bHideShareToUnion) continue;
      if (target.leftOut == ks::ShareTarget::LeftOut::WithoutFriendCircle && bHideShareToFriendCircle) continue;
      shareToItemArray.push_back({{kOpKey, target.title}, {kIconKey, target.icon}});
    }
    panel_->addSubview(sheetShareView);
    shareHeight = sheetShareView->frame().height();
    panel_->setFrame(ui::Rect(0, 0, kPanelWidth, shareHeight + kPanelHeight));
    layRow(*sheetShareScrollOP, shareToItemArray, kShareTagBase);
  }

  // Running top edge for the cancel button. With both rows it reaches 200, so the button covers
  // 210 to 254 of the 280-point panel; with neither row it starts at 10.
  double next = shareHeight;
  // The operation row joins the panel only here, and only when there are items. A later
  // reloadOperateView refills the scroll view but does not attach the row.
  if (operateArray.is_array() && !operateArray.empty() && sheetOperateView && sheetScrollOP) {
    const ui::Rect f = sheetOperateView->frame();
    sheetOperateView->setFrame(ui::Rect(f.x(), shareHeight, f.width(), f.height()));
    panel_->addSubview(sheetOperateView);
    setOperateView();
    next += f.height();
  }

  if (sheetCancelBtn) {
    const ui::Rect f = sheetCancelBtn->frame();
    sheetCancelBtn->setFrame(ui::Rect(kCancelX, next + kCancelGap, f.width(), f.height()));
    panel_->addSubview(sheetCancelBtn);
    // The sheet owns the button and the button keeps this action, so a strong pointer here would
    // form a cycle and the sheet would never be freed.
    std::weak_ptr<KRCustomerSheet> weak = sharedAs<KRCustomerSheet>();
    sheetCancelBtn->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) self->cancelActionSheet(&sender);
        },
        ui::ControlEvent::TouchUpInside);
  }

  const double panelHeight = panel_->frame().height();
  // The panel starts with its top on the screen's bottom edge, fully out of view, which is where
  // the slide begins.
  panel_->setFrame(ui::Rect(0, screen.height(), kPanelWidth, panelHeight));
  addSubview(panel_);
  setBackgroundColor(ui::Color::clear());

  auto self = sharedAs<KRCustomerSheet>();
  sheet_slide::slideIn(self, panel_, kAnimationDuration);
  // The application's main window: the lowest of the normal ones, else the key one.
  std::shared_ptr<ui::Window> window;
  for (const auto& w : ui::Application::shared().windows()) {
    // The strict comparison keeps the first window among those of equal level. The key window is
    // asked for only when the list gave none.
    if (!window || w->windowLevel() < window->windowLevel()) window = w;
  }
  if (!window) window = ui::Application::shared().keyWindow();
  if (window) window->addSubview(self);
}

// Fills a row from left to right and then sizes its content. It adds to whatever the scroll view
// already holds, so a row being laid again must be emptied first.
void KRCustomerSheet::layRow(ui::ScrollView& row, const nlohmann::json& items, int tagBase) {
  double contentWidth = 0;
  const int count = int(items.size());
  const int shown = std::min(count, kMaxItemsPerRow);
  if (count > kMaxItemsPerRow) {
    PLX_LOG_WARN("sheet row {} has {} items, showing the first {}", tagBase / 10, count, kMaxItemsPerRow);
  }
  // contentWidth is overwritten by each item and ends as the last label's right edge: seven items
  // give 11 + 72 * 6 - 10 + 74 = 507. An empty row leaves it at 0.
  for (int i = 0; i < shown; ++i) addItem(row, i, tagBase, contentWidth, items[size_t(i)]);
  row.setContentSize({contentWidth, row.frame().height()});
  // Four items are 291 points wide and fit the 320-point panel, while five need 363.
  const bool scrolls = shown >= kScrollingItemCount;
  row.setScrollEnabled(scrolls);
  row.setShowsHorizontalScrollIndicator(scrolls);
}

void KRCustomerSheet::setOperateView() {
  if (!sheetScrollOP) return;
  layRow(*sheetScrollOP, operateArray.is_array() ? operateArray : nlohmann::json::array(), kOperateTagBase);
}

void KRCustomerSheet::reloadOperateView() {
  if (!sheetScrollOP) return;
  // Iterates over a copy because removing a view changes its parent's list of subviews.
  for (const auto& sub : std::vector<ui::ViewPtr>(sheetScrollOP->subviews())) sub->removeFromSuperview();
  setOperateView();
}

void KRCustomerSheet::addItem(ui::ScrollView& row, int index, int tagBase, double& contentWidth,
                              const nlohmann::json& params) {
  // addItem is public, so it checks the index itself even though layRow has already capped it.
  // Index 10 in the share row would get tag 20 and read as the first operation.
  if (index < 0 || index >= kMaxItemsPerRow) {
    PLX_LOG_WARN("sheet item {} left out: a row holds {}", index, kMaxItemsPerRow);
    return;
  }
  auto button = std::make_shared<ui::Button>(ui::Rect(kItemStartX + kItemStep * index, 0, kIconSide, kIconSide));
  button->setTag(tagBase + index);
  button->setImage(ui::Image::named(base::json::stringForKey(params, kIconKey)), ui::ControlState::Normal);
  if (params.contains(kIconHighLightKey)) {
    button->setImage(ui::Image::named(base::json::stringForKey(params, kIconHighLightKey)), ui::ControlState::Highlighted);
  }
  const bool disabled = base::json::boolForKey(params, kDisabledKey);
  if (disabled) button->setEnabled(false);
  const int grey = disabled ? kDisabledLabelGrey : kLabelGrey;

  const ui::Rect b = button->frame();
  // The label is 10 points wider than the icon on both sides, which centres the text under it. At
  // a 72-point step neighbouring labels overlap by 2 points.
  auto label = std::make_shared<ui::Label>(ui::Rect(b.x() - 10, b.maxY() + 5, kLabelWidth, kLabelHeight));
  label->setText(base::json::stringForKey(params, kOpKey));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clear());
  label->setFont(ui::Font::systemFont(12));
  label->setTextColor(ui::Color::rgb255(grey, grey, grey));
  label->setShadowOffset({0, -1});
  label->setUserInteractionEnabled(false);

  std::weak_ptr<KRCustomerSheet> weak = sharedAs<KRCustomerSheet>();
  button->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->clickBtn(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  row.addSubview(button);
  row.addSubview(label);
  contentWidth = label->frame().maxX();
}

void KRCustomerSheet::clickBtn(ui::View* sender) {
  if (!sender) return;
  // Holds the sheet until the end of the call, since closing it or the delegate's own code may
  // drop the last other reference.
  auto keep = sharedAs<KRCustomerSheet>();
  cancelActionSheet(sender);
  const int tag = sender->tag();
  // Tag 23 becomes section 2, row 3.
  const ui::IndexPath path(tag / 10, tag % 10);
  auto delegate = sheetDelg.lock();
  // Cleared before the delegate is called, so a second tap, even one arriving from inside the
  // callback, finds no one to tell.
  sheetDelg.reset();
  if (!delegate) return;
  std::optional<std::string> action;
  // operateArray may have been replaced since the row was laid out, so the row is checked against
  // its present size. A row past the end, or an action that is not a string, is still reported,
  // with no action.
  if (path.section == kOperateSection && operateArray.is_array() && size_t(path.row) < operateArray.size()) {
    const auto* value = base::json::find(operateArray[size_t(path.row)], kActionKey);
    if (value && value->is_string()) action = value->get<std::string>();
  }
  delegate->customerSheetClickAt(path, action);
}

void KRCustomerSheet::cancelActionSheet(ui::View*) {
  // Without a panel setCustomerSheet has not run, so there is nothing to slide and the sheet just
  // leaves its parent.
  if (!panel_) {
    removeFromSuperview();
    return;
  }
  sheet_slide::slideOut(sharedAs<KRCustomerSheet>(), panel_, kAnimationDuration);
}

void KRCustomerSheet::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
  if (touches.empty() || !touches.front() || !panel_) return;
  const ui::Point at = touches.front()->locationInView(this);
  // Compares with the panel's resting top, worked out from the heights: a 280-point panel on a
  // 568-point screen closes for touches above 288. The panel's place in mid-slide does not matter.
  if (at.y < ui::Screen::mainScreen().bounds().height() - panel_->frame().height()) cancelActionSheet(nullptr);
}

}  // namespace parlix
