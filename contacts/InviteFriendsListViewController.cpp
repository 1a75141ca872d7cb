/*
 * Runs a searchable pick list whose ticked people are mirrored in a horizontal strip under the
 * table. The full sorted list feeds a filtered copy that the table shows, and both share the same
 * person objects, so a tick lives on the object and outlasts any filtering. Ticking a row appends
 * to the selection and the strip, while unticking from either side goes through one shared path.
 * Each change updates the selection before the strip is told, since the strip reads its item count
 * and contents from it. The button's title and enabled state follow the size of the selection.
 */
#include "contacts/InviteFriendsListViewController.h"

#include <algorithm>

#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "contacts/AvatarGridViewCellContent.h"
#include "Utils/Contacts/ContactIndex.h"
#include "data/PbUserInfo.h"
#include "data/WbUserInfo.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace parlix {

namespace invite_friends_list_view_controller {
// Used both to dequeue and to create strip cells; the two must match or no cell is ever reused.
constexpr std::string_view kStripItemId = "AvatarGridViewCell";
}  // namespace invite_friends_list_view_controller

// Nulls go first because the loop and the comparison below dereference every entry. The sort is
// stable, so people whose pinyin compares equal keep their incoming order. The table is not
// reloaded here.
template <class Person>
void InviteFriendsListViewController<Person>::setPeople(std::vector<PersonPtr> people) {
  std::erase(people, nullptr);
  for (const auto& p : people) p->selected = false;
  std::stable_sort(people.begin(), people.end(),
                   [](const PersonPtr& a, const PersonPtr& b) { return a->compareByPinyinOfName(*b) < 0; });
  people_ = std::move(people);
  searchedItems = people_;
}

template <class Person>
void InviteFriendsListViewController<Person>::initNormalTitleNavBarSubviews() {
  this->setTitle(std::string(screenTitle()));
  this->setLeftButtonWithTitle("取消", this->action(&InviteFriendsListViewController::cancelAction));
}

template <class Person>
void InviteFriendsListViewController<Person>::cancelAction(ui::Control*) {
  this->dismissViewController(true);
}

// Stacks search bar, table and strip from the bottom edge of the navigation bar, or from 0 without
// one. The closing selectionChanged needs the button to exist and gives it its first state,
// disabled with "邀请(0)".
template <class Person>
void InviteFriendsListViewController<Person>::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = this->template sharedAs<InviteFriendsListViewController>();
  auto root = this->view();
  const ui::Rect b = root->bounds();
  const double top = this->titleNavBar ? this->titleNavBar->frame().maxY() : 0;

  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, top, b.width(), 44));
  searchBar->setPlaceholder("搜索");
  searchBar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  searchBar->setDelegate(self);
  root->addSubview(searchBar);
  // The table takes what the 44 high search bar and the 61 high strip leave: in a view 568 high
  // with top at 64 that is 568 - 64 - 44 - 61 = 399.
  tableView =
      std::make_shared<ui::TableView>(ui::Rect(0, top + 44, b.width(), b.height() - top - 44 - kStripHeight));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  root->addSubview(tableView);

  auto bottom = std::make_shared<ui::View>(ui::Rect(0, b.height() - kStripHeight, b.width(), kStripHeight));
  bottom->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  bottom->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
  root->addSubview(bottom);
  const double buttonWidth = 80;
  // In a 320 wide view the strip gets 320 - 80 - 10 = 230 and the button starts at 320 - 80 - 8 =
  // 232, so they never overlap.
  gridView = std::make_shared<ui::GridView>(ui::Rect(0, 0, b.width() - buttonWidth - 10, kStripHeight));
  gridView->setLayout(ui::GridViewLayout::Horizontal);
  gridView->setItemSize({kItemSize, kItemSize});
  gridView->setItemSpacing(3);
  gridView->setItemInsets({3, 3, 0, 3});
  gridView->setBackgroundColor(ui::Color::clear());
  gridView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  gridView->setDataSource(self);
  gridView->setDelegate(self);
  bottom->addSubview(gridView);
  inviteBtn = std::make_shared<ui::Button>(
      ui::Rect(b.width() - buttonWidth - 8, (kStripHeight - 34) / 2, buttonWidth, 34));
  inviteBtn->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  utils::KRUIUtils::commonConfigtActionBtn(inviteBtn);
  // The screen owns the button and the button keeps this action, so a strong pointer here would
  // form a cycle and the screen would not be freed.
  std::weak_ptr<InviteFriendsListViewController> weak = self;
  inviteBtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->inviteAction();
      },
      ui::ControlEvent::TouchUpInside);
  bottom->addSubview(inviteBtn);
  selectionChanged();
  gridView->reloadData();
}

// Touches the button, so it may run only once viewDidLoad has created it.
template <class Person>
void InviteFriendsListViewController<Person>::selectionChanged() {
  inviteBtn->setEnabled(!selectedItems.empty());
  inviteBtn->setTitle("邀请(" + std::to_string(selectedItems.size()) + ")");
}

template <class Person>
void InviteFriendsListViewController<Person>::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || size_t(indexPath.row) >= searchedItems.size()) return;
  PersonPtr person = searchedItems[size_t(indexPath.row)];
  person->selected = !person->selected;
  // Reloaded after the flag has flipped, so that the row is rebuilt from the new state.
  table.reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::None);
  if (!person->selected) {
    untick(person);
    return;
  }
  selectedItems.push_back(person);
  // The person is already in the selection, so the new item sits just before the add-more item.
  // With two ticked the strip has 3 items; a third goes in at index 2 and add-more moves to 3.
  gridView->insertItemAtIndex(int(selectedItems.size()) - 1, true);
  // The strip pages: the page of the newest tick comes into sight.
  gridView->scrollToItemAtIndex(int(selectedItems.size()) - 1, true);
  selectionChanged();
}

// Shared by the table and the strip. A person who is not in the selection only has the flag
// cleared and the button refreshed.
template <class Person>
void InviteFriendsListViewController<Person>::untick(const PersonPtr& person) {
  person->selected = false;
  auto it = std::find(selectedItems.begin(), selectedItems.end(), person);
  if (it != selectedItems.end()) {
    // The position is taken before the erase, which invalidates the iterator. On a strip tap
    // `person` refers to an element of this very vector, so it must not be used after the erase.
    const int at = int(it - selectedItems.begin());
    selectedItems.erase(it);
    gridView->removeItemAtIndex(at, true);
  }
  selectionChanged();
}

template <class Person>
void InviteFriendsListViewController<Person>::gridViewDidTapItemAtIndex(ui::GridView&, int index) {
  // The trailing add-more item does nothing.
  if (index < 0 || size_t(index) >= selectedItems.size()) return;
  untick(selectedItems[size_t(index)]);
  // The whole table is reloaded because the strip index says nothing about the row, and the
  // current search may hide that person altogether.
  tableView->reloadData();
}

// Refilters from the full list on each change, so shortening the text brings people back in pinyin
// order. Text of blanks only trims to an empty needle and lists everyone. The selection is not
// touched.
template <class Person>
void InviteFriendsListViewController<Person>::textDidChange(ui::SearchBar&, const std::string& text) {
  const std::string needle = base::text::trim(text);
  searchedItems.clear();
  for (const auto& p : people_)
    if (needle.empty() || ContactIndex::matchesName(p->name().value_or(""), p->pinyinOfName().value_or(""), needle))
      searchedItems.push_back(p);
  tableView->reloadData();
  KRSearchBar::refocusWhenCleared(searchBar, text);
}

template <class Person>
void InviteFriendsListViewController<Person>::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  // The address is compared so that dragging any other scroll view leaves the search bar alone.
  if (&scrollView == tableView.get()) KRSearchBar::resignKeepingButtons(*searchBar);
}

template <class Person>
int InviteFriendsListViewController<Person>::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(searchedItems.size());
}

template <class Person>
double InviteFriendsListViewController<Person>::tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                                                const ui::IndexPath&) {
  return rowHeight();
}

// The extra one is the add-more item, so with nobody ticked the strip still has one item.
template <class Person>
int InviteFriendsListViewController<Person>::numberOfItemsInGridView(ui::GridView&) {
  return int(selectedItems.size()) + 1;
}

// Removal goes through a tap and untick, which keeps the flag, the selection and the button in
// step.
template <class Person>
bool InviteFriendsListViewController<Person>::gridViewCanDeleteItemAtIndex(ui::GridView&, int) {
  return false;
}

template <class Person>
ui::GridViewCellPtr InviteFriendsListViewController<Person>::gridViewCellForItemAtIndex(ui::GridView& grid,
                                                                                      int index) {
  auto cell = grid.dequeueReusableCell(std::string(invite_friends_list_view_controller::kStripItemId));
  std::shared_ptr<AvatarGridViewCellContent> content;
  std::shared_ptr<ui::ImageView> badge;
  if (cell) {
    content = std::dynamic_pointer_cast<AvatarGridViewCellContent>(cell->viewWithTag(kStripContentTag));
    badge = std::dynamic_pointer_cast<ui::ImageView>(cell->viewWithTag(kStripBadgeTag));
  }
  // True for a fresh cell as well as for a dequeued one lacking either tagged view; both cases
  // build the whole cell anew.
  if (!content || !badge) {
    cell = std::make_shared<ui::GridViewCell>(std::string(invite_friends_list_view_controller::kStripItemId));
    cell->setFrame(ui::Rect(0, 0, kItemSize, kItemSize));
    content = AvatarGridViewCellContent::make();
    content->setTag(kStripContentTag);
    cell->addSubview(content);
    badge = std::make_shared<ui::ImageView>(ui::Rect(-4, -4, 16, 16));
    badge->setImage(ui::Image::named("close_x.png"));
    badge->setTag(kStripBadgeTag);
    cell->addSubview(badge);
  }
  // An index equal to the selection's size is the add-more item, which is filled with null and has
  // no badge. The badge is set both ways because a reused cell may come from the other kind.
  const bool person = index >= 0 && size_t(index) < selectedItems.size();
  fillStripItem(*content, person ? selectedItems[size_t(index)] : nullptr);
  badge->setHidden(!person);
  return cell;
}

// The member definitions live in this source file, so other sources can link only against the
// types instantiated here; a further Person type needs its own line.
template class InviteFriendsListViewController<PbUserInfo>;
template class InviteFriendsListViewController<WbUserInfo>;

}  // namespace parlix
