/*
 * Builds a settings table and supplies its cells. makeTable registers the cell interfaces before
 * the table gets its data source, so they are in place when rows are asked for. A tap on a cell
 * runs through its background button to the table, which looks up the row the cell holds at that
 * moment, and from there to the screen's callback.
 */
#include "profile/KRSettingsRows.h"

#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Switch.h"

namespace parlix::profile_settings_rows {

constexpr ui::Color kBackground{0.9725, 0.9725, 0.9725, 1};

std::shared_ptr<ui::TableView> makeTable(KRBaseSuperViewController& screen,
                                         const std::shared_ptr<ui::TableViewDataSource>& dataSource,
                                         const std::shared_ptr<ui::TableViewDelegate>& delegate, double rowHeight) {
  ChatSettingCell::registerInterfaces();
  auto root = screen.view();
  root->setBackgroundColor(kBackground);
  const ui::Rect b = root->bounds();
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()), ui::TableViewStyle::Grouped);
  table->setBackgroundColor(kBackground);
  table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  // Index 0 puts the table behind the views already on the screen, so a title bar added earlier
  // stays visible.
  root->insertSubview(table, 0);
  utils::KRUIUtils::sizeContentFrame(table);
  table->setDataSource(dataSource);
  table->setDelegate(delegate);
  table->setRowHeight(rowHeight);
  // Must come before the offset below, which reads the inset: a top inset of 64 gives an offset of
  // -64.
  screen.setContentInsetForScrollView(table);
  // The first row starts below the title bar, not under it.
  table->setContentOffset(ui::Point{0, -table->contentInset().top});
  return table;
}

std::shared_ptr<ChatSettingCell> cell(ui::TableView& table, std::function<void(const ui::IndexPath&)> rowTapped,
                                      std::function<void(ui::Switch&)> switched) {
  auto reused =
      std::dynamic_pointer_cast<ChatSettingCell>(table.dequeueReusableCell(std::string(ChatSettingCell::kReuseIdentifier)));
  // A reused cell keeps the callbacks it was made with and drops the ones passed now, so callbacks
  // must not depend on one particular row.
  if (reused) return reused;
  auto made = ChatSettingCell::loadFromInterface();
  // The cell's own button stores the action; a strong pointer here would make the cell keep itself
  // alive.
  std::weak_ptr<ChatSettingCell> weakCell = made;
  std::weak_ptr<ui::TableView> weakTable = table.sharedAs<ui::TableView>();
  made->SettingBg->addAction(
      [weakCell, weakTable, rowTapped = std::move(rowTapped)] {
        auto c = weakCell.lock();
        auto t = weakTable.lock();
        if (!c || !t) return;
        if (auto path = t->indexPathForCell(*c)) rowTapped(*path);
      },
      ui::ControlEvent::TouchUpInside);
  if (switched) {
    std::weak_ptr<ui::Switch> weakSwitch = made->settingSwitch;
    made->settingSwitch->addAction(
        [weakSwitch, switched = std::move(switched)] {
          if (auto toggle = weakSwitch.lock()) switched(*toggle);
        },
        ui::ControlEvent::TouchUpInside);
  }
  return made;
}

}  // namespace parlix::profile_settings_rows
