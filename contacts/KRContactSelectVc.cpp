/*
 * Lets the user choose contacts, or groups, and hands the choice to a delegate. refreshAllContacts
 * filters the shared manager's followings into candidates, which feed both the sectioned main
 * table and the flat search table laid over it. Row taps, check buttons and taps on chosen avatars
 * all lead to handleSelectAt, which changes selectedContacts. With bMultiSelect off it reports at
 * once; otherwise the bottom button reports. One object serves both tables, so callbacks whose
 * answer differs compare the table's address. Users in alreadyAddUser are not listed but still use
 * up places of maxCount.
 */
#include "contacts/KRContactSelectVc.h"

#include <algorithm>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Contacts/ContactIndex.h"
#include "contacts/ContactSectionHeader.h"
#include "Utils/Contacts/SelectContactCell.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

namespace kr_contact_select_vc {

constexpr double kLimitTipSeconds = 1;

// Puts a in place of the first %d and b in place of the next one. The second search starts over
// from the beginning, which works because the inserted number can't contain %d itself. For example
// "%d/%d" with 2 and 7 gives "2/7"; with a single %d, b goes unused.
std::string format2(std::string_view format, long a, long b) {
  std::string text(format);
  if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(a));
  if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(b));
  return text;
}

}  // namespace kr_contact_select_vc

// Works before and after loading: the text is kept for viewDidLoad, and an existing label is
// updated at once. Passing no text leaves a label that is already built as it is.
void KRContactSelectVc::setSelectGroupLabelText(std::optional<std::string> text) {
  selectGroupLabelText_ = std::move(text);
  if (selectGroupLabel && selectGroupLabelText_) selectGroupLabel->setText(*selectGroupLabelText_);
}

void KRContactSelectVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kDefaultTitle));
  if (titleText) setTitle(*titleText);
}

void KRContactSelectVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<KRContactSelectVc>();
  auto root = view();
  const ui::Rect bounds = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  // The layout takes bMultiSelect and bShowSelectGroupView as they stand now, so set them before
  // the view loads. A later change of bMultiSelect would alter how taps behave but not bring up
  // the bottom bar.
  const double bottom = bMultiSelect ? kBottomHeight : 0;

  contactTable = std::make_shared<ui::TableView>(ui::Rect(0, top, bounds.width(), bounds.height() - top - bottom));
  contactTable->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  contactTable->setDataSource(self);
  contactTable->setDelegate(self);
  contactTable->setSectionIndexColor(ui::Color::rgb255(102, 102, 102));
  root->addSubview(contactTable);

  const bool groupRow = bShowSelectGroupView;
  // 44 for the search bar plus 54 for the group row, 98 together; without the row the header is
  // just the search bar.
  headerContainer = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), groupRow ? 44 + 54 : 44));
  headerContainer->setBackgroundColor(ui::Color::whiteColor());
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, bounds.width(), 44));
  searchBar->setIsHavIndex(true);
  searchBar->setPlaceholder("搜索");
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  headerContainer->addSubview(searchBar);
  if (groupRow) {
    selectGroupView = std::make_shared<ui::Button>(ui::Rect(0, 44, bounds.width(), 54));
    auto icon = std::make_shared<ui::ImageView>(ui::Rect(12, 7, 40, 40));
    icon->setImage(ui::Image::named(kGroupRowIcon));
    // The icon and the label ignore touches so that a tap on them reaches the button underneath.
    icon->setUserInteractionEnabled(false);
    selectGroupView->addSubview(icon);
    selectGroupLabel = std::make_shared<ui::Label>(ui::Rect(62, 0, 200, 54));
    selectGroupLabel->setText(selectGroupLabelText_.value_or(std::string(kSelectGroupText)));
    selectGroupLabel->setFont(ui::Font::systemFont(15));
    selectGroupLabel->setUserInteractionEnabled(false);
    selectGroupView->addSubview(selectGroupLabel);
    // The button is owned by this object, so a strong pointer in its action would form a cycle and
    // neither would be freed.
    std::weak_ptr<KRContactSelectVc> weak = self;
    selectGroupView->addAction([weak] {
      if (auto s = weak.lock()) s->selectGroup();
    }, ui::ControlEvent::TouchUpInside);
    headerContainer->addSubview(selectGroupView);
  }
  contactTable->setTableHeaderView(headerContainer);

  // Starts 44 below the main table's top, leaving the search bar visible while the results cover
  // the group row and the contacts. It stays hidden until there is text to search for.
  searchTable = std::make_shared<ui::TableView>(ui::Rect(0, top + 44, bounds.width(), bounds.height() - top - 44 - bottom));
  searchTable->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  searchTable->setDataSource(self);
  searchTable->setDelegate(self);
  searchTable->setHidden(true);
  root->addSubview(searchTable);

  // Built in single mode too and merely hidden, so the button and the grid exist in both modes.
  bottomView = std::make_shared<ui::View>(ui::Rect(0, bounds.height() - kBottomHeight, bounds.width(), kBottomHeight));
  bottomView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
  bottomView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  bottomGrid = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, bounds.width() - 100, kBottomHeight));
  bottomGrid->setBackgroundColor(ui::Color::clear());
  bottomGrid->setShowsHorizontalScrollIndicator(false);
  bottomGrid->setShowsVerticalScrollIndicator(false);
  bottomView->addSubview(bottomGrid);
  bottomAddBtn = std::make_shared<ui::Button>(ui::Rect(bounds.width() - 95, 7, 88, 34));
  bottomAddBtn->setBackgroundImage(ui::Image::named(kConfirmImage)->stretchableImage(5, 5));
  bottomAddBtn->setBackgroundImage(ui::Image::named(kConfirmImageHover)->stretchableImage(5, 5),
                                   ui::ControlState::Highlighted);
  bottomAddBtn->setTitleColor(ui::Color::whiteColor());
  bottomAddBtn->titleLabel()->setFont(ui::Font::boldSystemFont(14));
  std::weak_ptr<KRContactSelectVc> weak = self;
  bottomAddBtn->addAction([weak] {
    if (auto s = weak.lock()) s->handlePickContacts();
  }, ui::ControlEvent::TouchUpInside);
  bottomView->addSubview(bottomAddBtn);
  bottomView->setHidden(!bMultiSelect);
  root->addSubview(bottomView);
  // The tables were added after the title bar and would otherwise lie above it. The check is
  // needed because the bar may have another parent, or none.
  if (titleNavBar && titleNavBar->superview() == root) root->bringSubviewToFront(titleNavBar);

  // Comes last, as it reloads the table created above. The button's title follows, since it counts
  // the selection that the refresh has just cleared.
  refreshAllContacts();
  updateBottomBtn(true);
}

// ---- Candidates ---------------------------------------------------------------------------------

void KRContactSelectVc::refreshAllContacts() {
  auto& manager = KRContactsManager::shareInstance();
  const auto& followings = manager.getContacts();
  candidates.clear();
  // Sorted before filtering, so candidates, and with it the search results, keep the sorted order.
  for (const auto& user : ContactIndex::sortContacts(followings)) {
    const std::string uid = user->uid.value_or("");
    // Compared by uid, not by pointer, because the caller's list may hold other objects for the
    // same people. A missing uid counts as an empty string.
    const bool added = std::any_of(alreadyAddUser.begin(), alreadyAddUser.end(),
                                   [&](const UserPtr& a) { return a && a->uid.value_or("") == uid; });
    if (added) continue;
    if (bFilteFollowMe && !user->followMe) continue;
    candidates.push_back(user);
  }
  // A rebuild drops the ticks and the search results, so callers update the bottom button
  // afterwards.
  selectedContacts.clear();
  filterContacts.clear();
  newSortAllContacts();
  // Followings not loaded yet: rebuild once from the first late load.
  if (followings.empty() && !listening_) {
    // The flag prevents a second registration when the list is refreshed again while the
    // followings are still empty.
    listening_ = true;
    manager.addContactListener(sharedAs<KRContactSelectVc>());
  }
}

void KRContactSelectVc::contactsManagerReset(const std::vector<UserPtr>&) {
  if (!listening_) return;
  // The flag and the registration are cleared before the refresh, because the refresh registers
  // again if the followings are still empty. Done the other way round, that new registration would
  // be lost.
  listening_ = false;
  KRContactsManager::shareInstance().removeContactListener(sharedAs<KRContactSelectVc>());
  refreshAllContacts();
  updateBottomBtn(true);
}

void KRContactSelectVc::newSortAllContacts() {
  // Keys and sections run in parallel: allIndexKeys[i] is the heading of indexAllContacts[i].
  // Replace both together, then reload, or headings and rows would no longer match.
  ContactIndex index = ContactIndex::make(candidates);
  allIndexKeys = std::move(index.keys);
  indexAllContacts = std::move(index.sections);
  if (contactTable) contactTable->reloadData();
}

// ---- Choosing -----------------------------------------------------------------------------------

KRContactSelectVc::UserPtr KRContactSelectVc::contactAt(const ui::IndexPath& indexPath, bool inResults) const {
  // The results are a flat list, so the section is ignored for them. An index outside either list
  // gives null instead of throwing, and callers check for that.
  if (inResults) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= filterContacts.size()) return nullptr;
    return filterContacts[size_t(indexPath.row)];
  }
  if (indexPath.section < 0 || size_t(indexPath.section) >= indexAllContacts.size()) return nullptr;
  const auto& list = indexAllContacts[size_t(indexPath.section)];
  if (indexPath.row < 0 || size_t(indexPath.row) >= list.size()) return nullptr;
  return list[size_t(indexPath.row)];
}

// Matches by uid, so a contact still shows as chosen when the list holds a different object for
// the same person.
bool KRContactSelectVc::isChosen(const KRUserInfo& user) const {
  const std::string uid = user.uid.value_or("");
  return std::any_of(selectedContacts.begin(), selectedContacts.end(),
                     [&](const UserPtr& u) { return u->uid.value_or("") == uid; });
}

void KRContactSelectVc::handleSelectAt(const ui::IndexPath& indexPath, bool inResults) {
  auto user = contactAt(indexPath, inResults);
  if (!user) return;
  const std::string uid = user->uid.value_or("");
  auto it = std::find_if(selectedContacts.begin(), selectedContacts.end(),
                         [&](const UserPtr& u) { return u->uid.value_or("") == uid; });
  if (it == selectedContacts.end()) {
    // The limit covers earlier members as well: with maxCount 10 and 3 already added, the eighth
    // choice fails, since 7 + 3 >= 10. The tip is shown and the selection stays as it was.
    // Unticking takes the other branch and is never held back by the limit.
    if (long(selectedContacts.size() + alreadyAddUser.size()) >= maxCount) {
      utils::KRUIUtils::showCommonTip(kLimitText, view(), kr_contact_select_vc::kLimitTipSeconds);
      return;
    }
    if (!bMultiSelect) selectedContacts.clear();
    selectedContacts.push_back(user);
  } else {
    selectedContacts.erase(it);
  }
  // Redraws the check marks; the results table needs it only while it is visible.
  contactTable->reloadData();
  if (searchTable && !searchTable->isHidden()) searchTable->reloadData();
  if (bMultiSelect) {
    updateBottomBtn(true);
    return;
  }
  // Single mode has no confirm step: the tapped user is reported straight away, taken from the tap
  // and not from selectedContacts.
  report({{user, nullptr, nullptr}});
}

// Looks the user up again in the current lists, because the row may have moved since the check
// button was set up. The match is by pointer, and a user who is no longer listed is ignored.
void KRContactSelectVc::toggleUser(const UserPtr& user, bool inResults) {
  if (!user) return;
  if (inResults) {
    auto it = std::find(filterContacts.begin(), filterContacts.end(), user);
    if (it != filterContacts.end()) handleSelectAt(ui::IndexPath{0, int(it - filterContacts.begin())}, true);
    return;
  }
  for (size_t sec = 0; sec < indexAllContacts.size(); ++sec) {
    const auto& rows = indexAllContacts[sec];
    auto it = std::find(rows.begin(), rows.end(), user);
    if (it != rows.end()) return handleSelectAt(ui::IndexPath{int(sec), int(it - rows.begin())}, false);
  }
}

void KRContactSelectVc::gridItemTapped(size_t index) {
  // The index dates from the last rebuild of the grid, so it is checked against the present
  // selection.
  if (index >= selectedContacts.size()) return;
  auto user = selectedContacts[index];
  // The contact's key leads straight to its section, so just that section is scanned. As the user
  // is already chosen, handleSelectAt then removes it.
  const std::string key = ContactIndex::keyOf(*user);
  auto keyIt = std::find(allIndexKeys.begin(), allIndexKeys.end(), key);
  if (keyIt == allIndexKeys.end()) return;
  const int section = int(keyIt - allIndexKeys.begin());
  const auto& list = indexAllContacts[size_t(section)];
  auto rowIt = std::find(list.begin(), list.end(), user);
  // A contact not in the list stays chosen.
  if (rowIt == list.end()) return;
  handleSelectAt(ui::IndexPath{section, int(rowIt - list.begin())}, false);
}

void KRContactSelectVc::updateBottomBtn(bool reloadGrid) {
  if (!bottomAddBtn) return;
  // Shows the chosen count and the places open to this screen: with maxCount 10, 3 already added
  // and 2 chosen, the numbers are 2 and 7. The second doesn't shrink as contacts are ticked.
  bottomAddBtn->setTitle(kr_contact_select_vc::format2(kConfirmFormat, long(selectedContacts.size()),
                                 long(maxCount) - long(alreadyAddUser.size())));
  if (reloadGrid) rebuildGrid();
}

void KRContactSelectVc::rebuildGrid() {
  if (!bottomGrid) return;
  // Walks over a copy, since removing a view changes the list of subviews during the loop.
  for (auto& v : std::vector<ui::ViewPtr>(bottomGrid->subviews())) v->removeFromSuperview();
  std::weak_ptr<KRContactSelectVc> weak = sharedAs<KRContactSelectVc>();
  double x = 5;
  for (size_t i = 0; i < selectedContacts.size(); ++i) {
    auto item = std::make_shared<ui::Button>(ui::Rect(x, 6, kGridItemSize, kGridItemSize));
    auto avatar = std::make_shared<KRRoundImageView>(item->bounds());
    avatar->setUserInteractionEnabled(false);
    item->addSubview(avatar);
    KRImageLoader::shared().setImage(avatar->imageView(), selectedContacts[i]->smallAvatarUrl().value_or(""),
                                     ui::Image::named(kAvatarPlaceholder));
    // The action remembers a position, not a user, so it is right only until the selection
    // changes. Any change to selectedContacts in multi mode therefore has to be followed by a
    // rebuild.
    item->addAction([weak, i] {
      if (auto s = weak.lock()) s->gridItemTapped(i);
    }, ui::ControlEvent::TouchUpInside);
    bottomGrid->addSubview(item);
    x += kGridItemSize + kGridSpacing;
  }
  bottomGrid->setContentSize({x, kBottomHeight});
  // Keep the last chosen in sight.
  if (selectedContacts.size() >= 2) {
    // Scrolls to the right end: content 300 wide in a strip of 220 moves to 80. When the content
    // is narrower than the strip the difference is negative, and max keeps the offset at 0.
    const double end = std::max(0.0, x - bottomGrid->bounds().width());
    bottomGrid->setContentOffset({end, 0}, true);
  }
}

void KRContactSelectVc::report(const std::vector<KRContactSelectDelegate::SelectedContact>& entries) {
  // The delegate is held weakly; once it is gone a choice is dropped silently.
  if (auto d = delegate.lock()) d->contactSelectVc(*this, entries);
}

void KRContactSelectVc::handlePickContacts() {
  std::vector<KRContactSelectDelegate::SelectedContact> entries;
  // Keeps the order of ticking. With nothing ticked the delegate still gets a call, with an empty
  // list.
  for (const auto& u : selectedContacts) entries.push_back({u, nullptr, nullptr});
  report(entries);
}

void KRContactSelectVc::backAction(ui::Control* sender) {
  // The delegate hears of the cancel first, while the screen is still in place. Without a
  // navigation controller nothing is closed here, which leaves that to the delegate.
  if (auto d = delegate.lock()) d->contactSelectDidCancel(*this);
  if (navigationController()) KRSuperViewController::backAction(sender);
}

// ---- Groups -------------------------------------------------------------------------------------

void KRContactSelectVc::selectGroup() {
  KRScreenFactories::GroupSelectArgs params;
  params.bContainPersonSelectCell = false;
  params.bContainTempGroup = true;
  params.showRecentlyGroupCount = 3;
  params.isForward = true;
  // This object is also the group screen's delegate, so the answer arrives in groupSelectVc or
  // groupSelectDidCancel.
  params.delegate = std::static_pointer_cast<KRGroupSelectDelegate>(sharedAs<KRContactSelectVc>());
  presentViewController(KRScreenFactories::make(KRScreenFactories::kGroupSelect, params), true);
}

void KRContactSelectVc::groupSelectVc(
    ui::ViewController&, const std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>& choice) {
  std::weak_ptr<KRContactSelectVc> weak = sharedAs<KRContactSelectVc>();
  // "No group" leaves no group chosen.
  auto groups = choice.value_or(std::vector<KRContactSelectDelegate::SelectedContact>());
  // The report waits until the dismissal has finished, so the delegate can present or close
  // screens without running into it. The groups are captured by value because choice is a
  // reference that may be gone by then.
  dismissViewController(true, [weak, groups] {
    auto s = weak.lock();
    if (!s) return;
    s->selectedGroups = groups;
    s->report(s->selectedGroups);
  });
}

void KRContactSelectVc::groupSelectDidCancel(ui::ViewController&) { dismissViewController(true); }

// ---- Search -------------------------------------------------------------------------------------

void KRContactSelectVc::textDidBeginEditing(ui::SearchBar& bar) {
  searching_ = true;
  bar.setShowsCancelButton(true);
  filterContacts.clear();
  searchTable->reloadData();
}

void KRContactSelectVc::textDidChange(ui::SearchBar&, const std::string& text) {
  filterContacts.clear();
  // Blanks around the text are cut off, so a text of nothing but spaces counts as empty and brings
  // the main list back.
  const std::string needle = base::text::trim(text);
  if (!needle.empty()) {
    // Searches candidates, not the manager's list, so users already added or filtered out can't
    // turn up in the results.
    for (const auto& user : candidates)
      if (ContactIndex::matches(*user, needle)) filterContacts.push_back(user);
  }
  searchTable->setHidden(needle.empty());
  searchTable->reloadData();
}

// The results already follow each change of text, so the button has nothing left to compute.
void KRContactSelectVc::searchButtonClicked(ui::SearchBar&) { searchTable->reloadData(); }

void KRContactSelectVc::cancelButtonClicked(ui::SearchBar&) { endSearch(); }

void KRContactSelectVc::endSearch() {
  searching_ = false;
  if (searchBar) {
    searchBar->setText("");
    searchBar->setShowsCancelButton(false);
    searchBar->resignFirstResponder();
  }
  // Clears the results and hides the table itself, so the outcome doesn't depend on whether
  // setText above calls textDidChange.
  filterContacts.clear();
  searchTable->setHidden(true);
  contactTable->reloadData();
}

// ---- Tables -------------------------------------------------------------------------------------

int KRContactSelectVc::numberOfSectionsInTableView(ui::TableView& table) {
  if (&table == searchTable.get()) return 1;
  // Reports one section even when there are no contacts. The row count for it is then 0 and its
  // heading empty, because both callbacks check the section against the real lists.
  return std::max(1, int(indexAllContacts.size()));
}

int KRContactSelectVc::tableViewNumberOfRowsInSection(ui::TableView& table, int section) {
  if (&table == searchTable.get()) return int(filterContacts.size());
  if (section < 0 || size_t(section) >= indexAllContacts.size()) return 0;
  return int(indexAllContacts[size_t(section)].size());
}

ui::TableViewCellPtr KRContactSelectVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& indexPath) {
  const bool inResults = &table == searchTable.get();
  auto cell = SelectContactCell::dequeue(table);
  cell->inSearchResults = inResults;
  auto user = contactAt(indexPath, inResults);
  // An index that no longer fits the data yields a cell without a user instead of a crash.
  if (!user) return cell;
  cell->contactName->setText(user->nickName().value_or(""));
  KRImageLoader::shared().setImage(cell->roundAvatar->imageView(), user->smallAvatarUrl().value_or(""),
                                   ui::Image::named(kAvatarPlaceholder));
  cell->setChosen(isChosen(*user));
  // The check button toggles without ending a search.
  std::weak_ptr<KRContactSelectVc> weak = sharedAs<KRContactSelectVc>();
  // A reused cell still carries the action of the row it served before. Left in place, one tap
  // would toggle that earlier user as well.
  cell->selectBtn->removeTarget({});
  // Captures the user and not the index path, which could point at someone else after a reload.
  cell->selectBtn->addAction([weak, user, inResults] {
    if (auto s = weak.lock()) s->toggleUser(user, inResults);
  }, ui::ControlEvent::TouchUpInside);
  return cell;
}

double KRContactSelectVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return SelectContactCell::kRowHeight;
}

double KRContactSelectVc::tableViewHeightForHeaderInSection(ui::TableView&, int) {
  return kContactSectionHeaderHeight;
}

ui::ViewPtr KRContactSelectVc::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  if (&table == searchTable.get()) {
    return makeContactSectionHeader(kr_contact_select_vc::format2(kResultsFormat, long(filterContacts.size()), 0));
  }
  const std::string key = section >= 0 && size_t(section) < allIndexKeys.size() ? allIndexKeys[size_t(section)] : "";
  return makeContactSectionHeader(key);
}

std::vector<std::string> KRContactSelectVc::sectionIndexTitlesForTableView(ui::TableView& table) {
  if (&table == searchTable.get()) return {};
  // The search entry goes in front of the keys, which shifts the titles by one against the
  // sections.
  std::vector<std::string> titles{std::string(ContactIndex::kIndexSearch)};
  titles.insert(titles.end(), allIndexKeys.begin(), allIndexKeys.end());
  return titles;
}

int KRContactSelectVc::tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title,
                                                            int index) {
  if (title == ContactIndex::kIndexSearch) {
    // Goes to the very top, where the search bar sits in the table header. With a top inset of 20
    // that is offset -20, as 0 would leave the header's upper part under the inset.
    table.setContentOffset({0, -table.contentInset().top}, false);
    return -1;
  }
  // Undoes the shift caused by the search entry: title 1 is section 0 and title 3 is section 2.
  return index - 1;
}

void KRContactSelectVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, false);
  if (&table == searchTable.get()) {
    // Must be read before endSearch, which empties filterContacts; afterwards the same index would
    // find nobody.
    auto user = contactAt(indexPath, true);
    // A row tap ends the search first; choose it in the main list.
    endSearch();
    return toggleUser(user, false);
  }
  handleSelectAt(indexPath, false);
}

}  // namespace parlix
