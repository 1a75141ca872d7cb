/*
 * Filters a fixed copy of the contacts while the user types and shows the hits in a table above a
 * dimmed mask. viewDidLoad creates the views and takes the copy, so it must have run before a
 * search, which uses both. Typing and the search button both end in doSearchAction, which rebuilds
 * results; the table methods read that vector, so a row number holds until the next search.
 * Cancelling is handed to the delegate, and a chosen row opens a profile on the stack found
 * through containerVc.
 */
#include "contacts/ContactsSearchViewController.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Contacts/ContactIndex.h"
#include "Utils/Contacts/ContactItemMainCell.h"
#include "data/KRContactsManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

void ContactsSearchViewController::viewDidLoad() {
  auto v = view();
  const ui::Rect b = v->bounds();
  // The order of adding is the stacking order: the mask lies at the back and shows while the table
  // is hidden, and the tip label goes in last so that the empty table can't cover it.
  searchMaskVew = std::make_shared<ui::View>(b);
  searchMaskVew->setBackgroundColor(ui::Color::black().withAlpha(0.4));
  searchMaskVew->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  v->addSubview(searchMaskVew);
  searchBar = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, b.width(), 44));
  searchBar->setPlaceholder("搜索");
  searchBar->setShowsCancelButton(true);
  searchBar->setDelegate(sharedAs<ContactsSearchViewController>());
  searchBar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  v->addSubview(searchBar);
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 44, b.width(), b.height() - 44));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(sharedAs<ContactsSearchViewController>());
  tableView->setDelegate(sharedAs<ContactsSearchViewController>());
  tableView->setHidden(true);
  v->addSubview(tableView);
  noResultTipLabel = std::make_shared<ui::Label>(ui::Rect(0, 100, b.width(), 24));
  noResultTipLabel->setText(std::string(kNoResultText));
  noResultTipLabel->setTextAlignment(ui::TextAlignment::Center);
  noResultTipLabel->setTextColor(ui::Color::whiteColor());
  noResultTipLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  noResultTipLabel->setHidden(true);
  v->addSubview(noResultTipLabel);
  ContactItemMainCell::registerInterface();
  // Sorted once here; the search walks this vector from front to back, so results come out in the
  // same order without sorting again.
  allContacts = ContactIndex::sortContacts(KRContactsManager::shareInstance().getContacts());
}

// Needs the views from viewDidLoad. With top 20 in a view 480 high, the bar moves to 20, the table
// to 64 with a height of 416, and the tip from 100 to 120. The tip moves relative to where it
// stands and a new cover is added per call, so call this once.
void ContactsSearchViewController::setTopInset(double top) {
  auto v = view();
  const ui::Rect b = v->bounds();
  auto cover = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), top));
  cover->setBackgroundColor(searchBar->backgroundColor());
  cover->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  v->addSubview(cover);
  searchBar->setFrame(ui::Rect(0, top, b.width(), 44));
  tableView->setFrame(ui::Rect(0, top + 44, b.width(), b.height() - top - 44));
  ui::Rect tip = noResultTipLabel->frame();
  tip.origin.y += top;
  noResultTipLabel->setFrame(tip);
}

bool ContactsSearchViewController::matches(KRUserInfo& user, std::string_view text) {
  if (ContactIndex::matches(user, text)) return true;
  // The steps below are for a contact with a mark; for others the shared rule has already decided.
  if (user.mark().value_or("").empty()) return false;
  const std::string own = user.realNickName().value_or("");
  // The pinyin is worked out at the first search that needs it and kept in the user object, which
  // is why the user is passed by non-const reference.
  if (!user.pinyinOfRealNickName) user.pinyinOfRealNickName = PinyinUtils::Unicode2Pinyin(own);
  if (base::text::containsCaseInsensitive(own, text)) return true;
  return KRCommonUtils::searchPinYin(*user.pinyinOfRealNickName, text);
}

void ContactsSearchViewController::doSearchAction() {
  const std::string text = base::text::trim(searchBar ? searchBar->text() : "");
  // Text of nothing but spaces is trimmed to empty and counts as no search. Table and tip are
  // hidden while results keeps its old rows; the next real search clears them.
  if (text.empty()) {
    tableView->setHidden(true);
    noResultTipLabel->setHidden(true);
    return;
  }
  tableView->setHidden(false);
  results.clear();
  for (const auto& user : allContacts)
    if (matches(*user, text)) results.push_back(user);
  noResultTipLabel->setHidden(!results.empty());
  tableView->reloadData();
}

void ContactsSearchViewController::textDidChange(ui::SearchBar& bar, const std::string& text) {
  doSearchAction();
  KRSearchBar::refocusWhenCleared(searchBar, text);
}

void ContactsSearchViewController::searchButtonClicked(ui::SearchBar&) { doSearchAction(); }

void ContactsSearchViewController::cancelButtonClicked(ui::SearchBar&) {
  // This hides the tip and no more: the text, the results and the overlay itself are left for the
  // delegate to deal with.
  if (noResultTipLabel) noResultTipLabel->setHidden(true);
  if (auto d = delagte.lock()) d->contactsSearchBarCancelButtonClicked();
}

int ContactsSearchViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(results.size()); }

double ContactsSearchViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

ui::TableViewCellPtr ContactsSearchViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = ContactItemMainCell::dequeue(table);
  cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
  // at() throws on a row past the end, so a change to results must be followed by reloadData
  // before the table asks for rows again.
  cell->showUser(*results.at(size_t(indexPath.row)));
  return cell;
}

void ContactsSearchViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || size_t(indexPath.row) >= results.size()) return;
  const auto& user = results[size_t(indexPath.row)];
  KRScreenFactories::ProfileArgs params;
  params.uid = user->uid;
  auto screen = KRScreenFactories::make(KRScreenFactories::kProfile, params);
  screen->setHidesBottomBarWhenPushed(true);
  auto host = containerVc.lock();
  // If the container is gone or has no navigation stack, no profile opens, but the row is still
  // deselected.
  if (auto nav = host ? KRTabBarViewController::navigationForTabRoot(*host) : nullptr) nav->pushViewController(screen, true);
  table.deselectRowAtIndexPath(indexPath, true);
}

void ContactsSearchViewController::scrollViewDidScroll(ui::ScrollView&) {
  if (searchBar) KRSearchBar::resignKeepingButtons(*searchBar);
}

}  // namespace parlix
