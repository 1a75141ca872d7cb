#pragma once
// The header and the search of the friend-finding lists (phone book, Weibo):
// a header holding a search bar that never takes input and a row that opens
// the invitation screen; the bar opens an overlay over the list with its own
// bar, a dimmed mask and a result table. The owning screen fills the result
// table (it is that table's data source) and says what a text finds. Main
// thread.

#include <functional>
#include <memory>
#include <string>

#include "Utils/Contacts/ContactIndex.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/SearchBar.h"

namespace parlix {

class KRBaseSuperViewController;
class KRSearchBar;
namespace ui {
class Button;
class Label;
class ScrollView;
class TableView;
class TableViewDataSource;
class TableViewDelegate;
class View;
}  // namespace ui

class FriendsSearchOverlay : public ui::SearchBarDelegate, public std::enable_shared_from_this<FriendsSearchOverlay> {
 public:
  static constexpr double kHeadRowHeight = 48;
  static constexpr double kDuration = 0.3;
  static constexpr double kMaskAlpha = 0.5;
  // A screen's own search area as typing changes it: the results over a
  // clear mask once something is typed, else the dimmed mask alone.
  static void showResultsOrMask(bool typed, ui::View& mask, ui::TableView& results, ui::View* noResultTip);

  // `search` gets the trimmed, non-empty text and rebuilds the owner's results.
  FriendsSearchOverlay(std::weak_ptr<KRBaseSuperViewController> host, std::function<void(const std::string&)> search);

  // Builds the header (the owner makes it the main table's header) and the
  // overlay's views; `rowTitle` and `rowAction` make the invitation row (a
  // plain label row when `rowAction` is empty).
  void build(const std::shared_ptr<ui::TableView>& mainTable, std::weak_ptr<ui::TableViewDataSource> dataSource,
             std::weak_ptr<ui::TableViewDelegate> delegate, const std::string& rowTitle,
             std::function<void()> rowAction);

  // The phone-book list also fades its title bar while the overlay moves.
  bool fadesTitleBar = false;
  // Set before `build`: a header of the search bar alone, without the row.
  bool hasHeadRow = true;
  // Told once the closing animation has ended and the overlay is gone.
  std::function<void()> didClose;

  std::shared_ptr<ui::View> headView;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::Button> headRow;
  std::shared_ptr<ui::Label> headLabel;
  std::shared_ptr<ui::View> searchContainerView;
  std::shared_ptr<ui::View> searchMaskVew;
  std::shared_ptr<ui::TableView> searchTableView;
  std::shared_ptr<KRSearchBar> searchBar2;

  bool isOpen() const;
  // The results are on screen (a text was entered).
  bool showsResults() const;
  void open();
  void close();
  // A tap on the mask closes, but only while no results show.
  void cancleSearch();
  void doSearchAction();
  // Dragging either table: the keyboard goes, Cancel stays usable.
  void scrollViewWillBeginDragging();

  // A tap on the index of the main table: the search symbol brings the
  // header's bar into view, a letter puts its first row at the top; no
  // section is chosen (-1).
  int jumpToIndexTitle(const std::string& title, const ContactIndex::RowIndex& index);

  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

 private:
  std::weak_ptr<KRBaseSuperViewController> host_;
  std::weak_ptr<ui::TableView> mainTable_;
  std::function<void(const std::string&)> search_;
  // The main table's insets before the overlay opened.
  ui::EdgeInsets savedInset_;
  ui::EdgeInsets savedIndicatorInset_;
};

}  // namespace parlix
