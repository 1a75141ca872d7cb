/*
 * Runs a search overlay that slides over a host screen's table and gives the table back as it was.
 * build must come first, since it creates the views the other methods use; a tap on the header's
 * bar then leads to open, which moves focus to the overlay's own bar. Typing there goes through
 * doSearchAction to the owner's search callback and a reload of the result table. close animates
 * back and reports through didClose. Host and main table are held weakly, and open and close do
 * nothing once either is gone.
 */
#include "Utils/Contacts/FriendsSearchOverlay.h"

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "Utils/KRSearchBar.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix {

FriendsSearchOverlay::FriendsSearchOverlay(std::weak_ptr<KRBaseSuperViewController> host,
                                           std::function<void(const std::string&)> search)
    : host_(std::move(host)), search_(std::move(search)) {}

void FriendsSearchOverlay::build(const std::shared_ptr<ui::TableView>& mainTable,
                                 std::weak_ptr<ui::TableViewDataSource> dataSource,
                                 std::weak_ptr<ui::TableViewDelegate> delegate, const std::string& rowTitle,
                                 std::function<void()> rowAction) {
  mainTable_ = mainTable;
  const double width = mainTable->bounds().width();
  // Needs the overlay to be owned by a shared_ptr already, so build cannot be called from the
  // constructor.
  auto self = shared_from_this();

  // The header is 44 + 48 = 92 high with the row and 44 without it. The row's views are created in
  // both cases, so headRow and headLabel are valid after build even when the row is not added.
  const double rowHeight = hasHeadRow ? kHeadRowHeight : 0;
  headView = std::make_shared<ui::View>(ui::Rect(0, 0, width, 44 + rowHeight));
  headView->setBackgroundColor(ui::Color::whiteColor());
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, width, 44));
  searchBar->setPlaceholder("搜索");
  searchBar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  searchBar->setDelegate(self);
  headView->addSubview(searchBar);
  headRow = std::make_shared<ui::Button>(ui::Rect(0, 44, width, kHeadRowHeight));
  headLabel = std::make_shared<ui::Label>(ui::Rect(15, 0, width - 45, kHeadRowHeight));
  headLabel->setText(rowTitle);
  headLabel->setFont(ui::Font::systemFont(16));
  headLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  headRow->addSubview(headLabel);
  headRow->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  // Without an action the row only labels the list below it.
  if (rowAction) {
    headRow->addAction(std::move(rowAction), ui::ControlEvent::TouchUpInside);
    auto arrow = std::make_shared<ui::ImageView>(ui::Rect(width - 23, (kHeadRowHeight - 12) / 2, 7, 12));
    arrow->setImage(ui::Image::named("s_n_card_arrow@2x.png"));
    arrow->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    headRow->addSubview(arrow);
  } else {
    headRow->setUserInteractionEnabled(false);
  }
  auto line = std::make_shared<ui::ImageView>(ui::Rect(0, kHeadRowHeight - 1, width, 1));
  line->setImage(ui::Image::named("s_n_set_line"));
  line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  headRow->addSubview(line);
  if (rowHeight > 0) headView->addSubview(headRow);

  searchContainerView = std::make_shared<ui::View>(mainTable->frame());
  searchMaskVew = std::make_shared<ui::Button>(ui::Rect(0, 44, width, mainTable->frame().height() - 44));
  searchMaskVew->setBackgroundColor(ui::Color::black());
  searchMaskVew->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // The overlay owns the mask button and the button owns this action, so a strong capture would
  // form a cycle that keeps both alive.
  std::weak_ptr<FriendsSearchOverlay> weak = self;
  std::static_pointer_cast<ui::Button>(searchMaskVew)->addAction(
      [weak] {
        if (auto s = weak.lock()) s->cancleSearch();
      },
      ui::ControlEvent::TouchUpInside);
  searchContainerView->addSubview(searchMaskVew);
  searchTableView = std::make_shared<ui::TableView>(ui::Rect(0, 44, width, mainTable->frame().height() - 44));
  searchTableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  searchTableView->setDataSource(std::move(dataSource));
  searchTableView->setDelegate(std::move(delegate));
  searchTableView->setHidden(true);
  // Clear of the status bar from iOS 7 on.
  const double statusBar = utils::KRUIUtils::getDelYPos();
  searchTableView->setContentInset({statusBar, 0, 0, 0});
  searchTableView->setScrollIndicatorInsets({statusBar, 0, 0, 0});
  // Added after the mask so that the results cover it; the mask receives taps while the results
  // are hidden.
  searchContainerView->addSubview(searchTableView);
  searchBar2 = std::make_shared<KRSearchBar>(ui::Rect(0, 0, width, 44));
  searchBar2->setPlaceholder("搜索");
  searchBar2->cancelButtonTitle = "取消";
  searchBar2->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  searchBar2->setDelegate(self);
  searchContainerView->addSubview(searchBar2);
}

// Being in a view hierarchy is the open state itself, with no separate flag. Before build the
// container is null and this is false, which also protects showsResults from a null result table.
bool FriendsSearchOverlay::isOpen() const { return searchContainerView && searchContainerView->superview(); }

bool FriendsSearchOverlay::showsResults() const { return isOpen() && !searchTableView->isHidden(); }

void FriendsSearchOverlay::open() {
  auto host = host_.lock();
  auto table = mainTable_.lock();
  if (!host || !table || isOpen()) return;
  auto root = host->view();
  ui::Rect start = table->frame();
  // Starts at the table's top inset, below the title bar's space, and the animation then slides it
  // up to getDelYPos().
  start.origin.y = table->contentInset().top;
  searchContainerView->setFrame(start);
  searchTableView->setHidden(true);
  root->addSubview(searchContainerView);
  searchBar2->setText("");
  searchBar2->becomeFirstResponder();
  searchBar2->setShowsCancelButton(true, true);
  searchMaskVew->setAlpha(0);
  // Saved before the animation block overwrites them; close puts these values back.
  savedInset_ = table->contentInset();
  savedIndicatorInset_ = table->scrollIndicatorInsets();
  const double top = utils::KRUIUtils::getDelYPos();
  // Copied into locals so that the animation block holds its own references and does not depend on
  // this object.
  auto bar = host->titleNavBar;
  const bool fade = fadesTitleBar;
  auto container = searchContainerView;
  auto mask = searchMaskVew;
  ui::View::animate(kDuration, [=] {
    if (bar) {
      ui::Rect f = bar->frame();
      // Moves the bar up by its own height, so a 64-high bar goes to y = -64, just above the
      // screen.
      f.origin.y = -f.height();
      bar->setFrame(f);
      if (fade) bar->setAlpha(0);
    }
    table->setContentInset({top, 0, 0, 0});
    table->setScrollIndicatorInsets({top, 0, 0, 0});
    container->setFrame(ui::Rect(0, top, root->bounds().width(), root->bounds().height()));
    mask->setAlpha(kMaskAlpha);
  });
}

void FriendsSearchOverlay::close() {
  auto host = host_.lock();
  auto table = mainTable_.lock();
  if (!host || !table || !isOpen()) return;
  searchBar2->resignFirstResponder();
  searchBar2->setShowsCancelButton(false, true);
  auto bar = host->titleNavBar;
  const bool fade = fadesTitleBar;
  auto container = searchContainerView;
  auto mask = searchMaskVew;
  auto results = searchTableView;
  // Copies, for the same reason as in open: the block can run without touching this object's
  // members.
  const ui::EdgeInsets inset = savedInset_, indicatorInset = savedIndicatorInset_;
  ui::View::animate(
      kDuration,
      [=] {
        const double barHeight = bar ? bar->frame().height() : 0;
        if (bar) {
          bar->setFrame(ui::Rect(0, 0, bar->frame().width(), barHeight));
          if (fade) bar->setAlpha(1);
        }
        ui::Rect f = container->frame();
        f.origin.y = barHeight;
        container->setFrame(f);
        mask->setAlpha(0);
        table->setContentInset(inset);
        table->setScrollIndicatorInsets(indicatorInset);
        // An offset of minus the top inset is the scroll position of the very top, so the header
        // is in view again after closing.
        table->setContentOffset({0, -inset.top});
      },
      [container, results, weak = weak_from_this()](bool) {
        // The container stays attached until this point, so isOpen() remains true during the
        // closing animation and open() returns early. Removing it before the callback means
        // didClose already sees a closed overlay. The views are captured strongly, so this cleanup
        // works even if the overlay itself has been destroyed.
        container->removeFromSuperview();
        results->setHidden(false);
        if (auto self = weak.lock(); self && self->didClose) self->didClose();
      });
}

void FriendsSearchOverlay::cancleSearch() {
  if (searchTableView->isHidden()) close();
}

void FriendsSearchOverlay::doSearchAction() {
  // Text of nothing but whitespace counts as empty: the results are hidden, the mask is uncovered
  // and the callback is not run.
  const std::string text = base::text::trim(searchBar2->text());
  if (text.empty()) {
    searchTableView->setHidden(true);
    return;
  }
  searchTableView->setHidden(false);
  // Runs before the reload, so that the data source already holds the new matches when the table
  // asks for rows.
  if (search_) search_(text);
  searchTableView->reloadData();
}

int FriendsSearchOverlay::jumpToIndexTitle(const std::string& title, const ContactIndex::RowIndex& index) {
  auto table = mainTable_.lock();
  if (!table) return -1;
  if (title == ContactIndex::kIndexSearch) {
    table->setContentOffset({0, -table->contentInset().top}, false);
  } else if (auto it = index.rows.find(title); it != index.rows.end()) {
    // Section 0 because RowIndex numbers the rows of a single section. With rows A at 0 and C at
    // 3, "C" scrolls to row 3, and a title not in the map scrolls nowhere.
    table->scrollToRowAtIndexPath(ui::IndexPath{0, it->second}, ui::TableViewScrollPosition::Top, false);
  }
  return -1;
}

void FriendsSearchOverlay::scrollViewWillBeginDragging() { KRSearchBar::resignKeepingButtons(*searchBar2); }

bool FriendsSearchOverlay::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  // Both bars share this delegate, so they are told apart by address. Refusing the edit on the
  // header's bar leaves the focus to searchBar2, which open() makes first responder.
  if (&bar != searchBar.get()) return true;
  open();
  return false;
}

void FriendsSearchOverlay::showResultsOrMask(bool typed, ui::View& mask, ui::TableView& results,
                                             ui::View* noResultTip) {
  if (typed) {
    mask.setAlpha(0);
    results.setHidden(false);
  } else {
    // The tip is hidden here but not shown in the branch above, so a caller that wants it after a
    // fruitless search has to show it itself. Null means the screen has no tip.
    if (noResultTip) noResultTip->setHidden(true);
    results.setHidden(true);
    mask.setAlpha(kMaskAlpha);
  }
}

void FriendsSearchOverlay::textDidChange(ui::SearchBar& bar, const std::string& text) {
  // Changes in the header's bar are ignored; the searched text comes from searchBar2 alone.
  if (&bar != searchBar2.get()) return;
  doSearchAction();
  KRSearchBar::refocusWhenCleared(searchBar2, text);
}

void FriendsSearchOverlay::searchButtonClicked(ui::SearchBar& bar) {
  if (&bar == searchBar2.get()) doSearchAction();
}

void FriendsSearchOverlay::cancelButtonClicked(ui::SearchBar& bar) {
  // Closes even while results show, unlike a tap on the mask, which goes through cancleSearch.
  if (&bar == searchBar2.get()) close();
}

}  // namespace parlix
