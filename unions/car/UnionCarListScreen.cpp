/*
 * Lays a screen out as one plain table under the title bar, with an optional notice in the table's
 * footer, and acts as that table's data source and delegate. Row texts are asked for through
 * rowTexts whenever a cell is needed, and taps are passed on to rowTapped. The table and the
 * notice label are created when the view loads, so a notice set before that is dropped.
 */
#include "unions/car/UnionCarListScreen.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "unions/car/UnionCarCell.h"

namespace parlix {

namespace union_car_list_screen {
constexpr double kNoticeX = 15;
constexpr double kNoticeTop = 10;
}  // namespace union_car_list_screen

void UnionCarListScreen::initNormalTitleNavBarSubviews() { setTitle(std::string(screenTitle())); }

void UnionCarListScreen::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  const ui::Color background = ui::Color::rgb255(240, 240, 240);
  root->setBackgroundColor(background);
  const ui::Rect b = root->bounds();
  // Without a title bar the table starts at the top of the view. With a bar ending at 64 in a view
  // 480 high, it gets the remaining 416.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(background);
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  // The same object fills both table roles. Getting a shared pointer to itself requires that the
  // screen is already owned by one.
  auto self = sharedAs<UnionCarListScreen>();
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  if (showsNotice()) {
    // The margin is taken off both sides, so a view 320 wide gives a label of 290. The height of
    // 20 is only a start; setNotice measures the real one.
    noticeLabel = std::make_shared<ui::Label>(
        ui::Rect(union_car_list_screen::kNoticeX, union_car_list_screen::kNoticeTop,
                 b.width() - 2 * union_car_list_screen::kNoticeX, 20));
    // Zero lifts the line limit, so a long notice can wrap and setNotice can measure its full
    // height.
    noticeLabel->setNumberOfLines(0);
    noticeLabel->setFont(ui::Font::systemFont(13));
    noticeLabel->setTextColor(ui::Color::rgb255(128, 128, 128));
    noticeLabel->setBackgroundColor(ui::Color::clear());
    auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 60));
    footer->setBackgroundColor(ui::Color::clear());
    footer->addSubview(noticeLabel);
    tableView->setTableFooterView(footer);
  } else {
    tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  }
  root->addSubview(tableView);
}

void UnionCarListScreen::setNotice(const std::string& text) {
  // Screens whose showsNotice() is false have no label, so the call does nothing for them.
  if (!noticeLabel) return;
  noticeLabel->setText(text);
  ui::Rect frame = noticeLabel->frame();
  // The width stays fixed and only the height follows the text.
  frame.size.height = noticeLabel->sizeThatFits({frame.width(), 1000}).height;
  noticeLabel->setFrame(frame);
  // The footer grows with the notice; the rows stay as they are (a tap may be under way).
  if (auto footer = noticeLabel->superview(); footer && tableView) {
    ui::Rect box = footer->frame();
    // Leaves 10 under the text to match the 10 above it: a notice 32 high ends at 42 and makes the
    // footer 52.
    box.size.height = frame.maxY() + 10;
    footer->setFrame(box);
    // The footer is handed over again so that the table takes in its new height without reloading
    // the rows.
    tableView->setTableFooterView(footer);
  }
}

ui::TableViewCellPtr UnionCarListScreen::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                        const ui::IndexPath& path) {
  // One list serves both the text and the count, so the full-width bottom line falls on the last
  // text. A row outside the list gets an empty text instead of reading past the end.
  const auto texts = rowTexts();
  const int row = path.row;
  return UnionCarCell::forRow(table, UnionCarCell::kIdentifier,
                              row >= 0 && row < int(texts.size()) ? texts[row] : std::string_view(), row,
                              int(texts.size()));
}

double UnionCarListScreen::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return UnionCarCell::kRowHeight;
}

double UnionCarListScreen::tableViewHeightForHeaderInSection(ui::TableView&, int) {
  return UnionCarCell::kHeaderHeight;
}

ui::ViewPtr UnionCarListScreen::tableViewViewForHeaderInSection(ui::TableView& table, int) {
  // The clear header lets the table's grey show as a gap above the first row. Its height is the
  // one tableViewHeightForHeaderInSection reports, and the two must stay equal.
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), UnionCarCell::kHeaderHeight));
  header->setBackgroundColor(ui::Color::clear());
  return header;
}

void UnionCarListScreen::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  // The row may close this screen's table; keep it while the tap finishes.
  auto keep = shared_from_this();
  rowTapped(path.row);
  // The highlight is cleared even when the tap has opened another screen, so the row is not still
  // selected on return.
  table.deselectRowAtIndexPath(path, true);
}

void UnionCarListScreen::push(const std::shared_ptr<ui::ViewController>& screen) {
  // Outside a navigation controller, or given a null screen, this does nothing.
  if (auto nav = navigationController(); nav && screen) nav->pushViewController(screen, true);
}

}  // namespace parlix
