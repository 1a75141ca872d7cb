#pragma once
// What the settings screens of this folder share: their grouped table under
// the title bar, and settings cells whose background tap and switch reach
// the screen as the row's index path and the switch.

#include <functional>
#include <memory>

#include "platform/ui/TableView.h"

namespace parlix {
namespace ui {
class Switch;
}

class ChatSettingCell;
class KRBaseSuperViewController;

namespace profile_settings_rows {

// A grouped table filling the screen's view, fitted as settings tables are,
// its first row just below the title bar.
std::shared_ptr<ui::TableView> makeTable(KRBaseSuperViewController& screen,
                                         const std::shared_ptr<ui::TableViewDataSource>& dataSource,
                                         const std::shared_ptr<ui::TableViewDelegate>& delegate, double rowHeight);
// The same with `screen` as the data source and delegate.
template <class Screen>
std::shared_ptr<ui::TableView> makeTable(Screen& screen, double rowHeight) {
  auto self = screen.template sharedAs<Screen>();
  return makeTable(screen, std::static_pointer_cast<ui::TableViewDataSource>(self),
                   std::static_pointer_cast<ui::TableViewDelegate>(self), rowHeight);
}

// A reused or new settings cell; a new one tells `rowTapped` the row of a tap
// on its background and `switched` (may be empty) its switch's touch-ups.
// Both are held by the cell: they capture the screen weakly.
std::shared_ptr<ChatSettingCell> cell(ui::TableView& table, std::function<void(const ui::IndexPath&)> rowTapped,
                                      std::function<void(ui::Switch&)> switched = nullptr);

}  // namespace profile_settings_rows
}  // namespace parlix
