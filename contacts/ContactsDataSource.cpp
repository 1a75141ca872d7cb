/*
 * Feeds contact tables from two lists: the full one and the part that matches the search text. A
 * new list or a new text goes through applySearch(), which rebuilds the filtered list and reloads
 * the table, so rows are indexes into the filtered list only. The fans' source loads its list page
 * by page: each reply is matched to its request by tag, appended, and its cursor decides whether
 * more can be loaded.
 */
#include "contacts/ContactsDataSource.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Contacts/ContactIndex.h"
#include "Utils/Contacts/ContactItemCell.h"
#include "data/KRContactsManager.h"
#include "platform/base/Json.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

// ---- Base ---------------------------------------------------------------------------------------

void ContactsDataSourceBase::setContacts(const std::vector<UserPtr>& users) {
  allContacts_ = ContactIndex::sortContacts(users);
  applySearch();
}

void ContactsDataSourceBase::setSearchText(std::optional<std::string> text) {
  // Only the text changes; the sorted list is kept, so clearing the search brings everybody back
  // without sorting again.
  searchText_ = std::move(text);
  applySearch();
}

void ContactsDataSourceBase::applySearch() {
  filterContacts_.clear();
  // No text and an empty text mean the same: everybody matches. The filtered list keeps the order
  // of the full one.
  const std::string text = searchText_.value_or("");
  for (const auto& user : allContacts_)
    if (text.empty() || ContactIndex::matches(*user, text)) filterContacts_.push_back(user);
  if (auto table = tableView()) table->reloadData();
}

int ContactsDataSourceBase::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(filterContacts_.size());
}

ui::TableViewCellPtr ContactsDataSourceBase::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                            const ui::IndexPath& indexPath) {
  auto cell = ContactItemCell::dequeue(table);
  // A row outside the filtered list still gets a cell, just without a user set on it.
  if (indexPath.row >= 0 && size_t(indexPath.row) < filterContacts_.size())
    cell->setVauleByUserInfo(filterContacts_[size_t(indexPath.row)]);
  return cell;
}

double ContactsDataSourceBase::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return ContactItemCell::kRowHeight;
}

void ContactsDataSourceBase::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  auto d = delegate.lock();
  if (d && indexPath.row >= 0 && size_t(indexPath.row) < filterContacts_.size()) {
    d->didSelectUser(filterContacts_[size_t(indexPath.row)], *this);
  }
  // The row is deselected even when no delegate took the selection.
  table.deselectRowAtIndexPath(indexPath, true);
}

void ContactsDataSourceBase::scrollViewWillBeginDragging(ui::ScrollView&) {
  auto d = delegate.lock();
  auto table = tableView();
  if (d && table && d->scrollViewBeginDragging) d->scrollViewBeginDragging(*table);
}

// ---- Fans ---------------------------------------------------------------------------------------

void FansDataSource::setContacts(const std::vector<UserPtr>& users) {
  // Fans stay in the order the service sent them. Sorting as the base does would mix each further
  // page into the rows already shown.
  allContacts_ = users;
  applySearch();
}

void FansDataSource::didAttach() {
  auto table = tableView();
  if (!table) return;
  // The source owns the refresh view and that view keeps the callback, so a strong pointer in it
  // would keep both alive for good.
  std::weak_ptr<FansDataSource> weak = std::static_pointer_cast<FansDataSource>(shared_from_this());
  pullToRefresh = ui::PullToRefreshView::attach(table, [weak] {
    if (auto s = weak.lock()) s->refresh();
  });
  // Attaching loads nothing by itself; this starts the first page.
  pullToRefresh->triggerRefresh();
}

void FansDataSource::refresh() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The tag ties the reply block to this request, so the same one goes to both calls.
  const int32_t tag = engine->getConnectTag();
  (void)engine->getFansWithCursor(-1, kPageSize, tag, nullptr);
  std::weak_ptr<FansDataSource> weak = std::static_pointer_cast<FansDataSource>(shared_from_this());
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        if (auto table = s->tableView()) table->setBackgroundColor(ui::Color::clear());
        if (s->pullToRefresh) s->pullToRefresh->stopLoading();
        // doForRespondWithData() appends to this list, so it is emptied first; otherwise each
        // refresh would list the first page again.
        s->allContacts_.clear();
        s->doForRespondWithData(reply, error);
        // Saved after the reply has been taken in. Further pages are not saved, so the stored fans
        // are those of the last refresh.
        KRContactsManager::shareInstance().saveFans(s->allContacts_);
      },
      tag);
}

void FansDataSource::loadNextPage() {
  // The load-more stays loading until the reply: a drag meanwhile would ask
  // for the same page again and list its fans twice.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) {
    // Without an engine no reply will come to end the loading, so it is ended here.
    if (loadMore) loadMore->stopLoading();
    return;
  }
  const int32_t tag = engine->getConnectTag();
  (void)engine->getFansWithCursor(nextCursor, kPageSize, tag, nullptr);
  std::weak_ptr<FansDataSource> weak = std::static_pointer_cast<FansDataSource>(shared_from_this());
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        if (s->loadMore) s->loadMore->stopLoading();
        s->doForRespondWithData(reply, error);
      },
      tag);
}

void FansDataSource::doForRespondWithData(const std::optional<nlohmann::json>& reply,
                                          const std::optional<base::Error>& error) {
  // On a failure the cursor is left alone, so the next attempt asks for the same page.
  // applySearch() still reloads the table, which a refresh has just emptied.
  if (error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
    applySearch();
    return;
  }
  const nlohmann::json result = reply->value("result", nlohmann::json());
  std::vector<UserPtr> users = allContacts_;
  for (const auto& dict : base::json::arrayForKey(result, "users")) {
    if (!dict.is_object()) continue;
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(dict);
    users.push_back(user);
  }
  setContacts(users);
  // A missing cursor counts as -1, the end of the list.
  nextCursor = base::json::int64ForKey(result, "nextCursor", -1);
  auto table = tableView();
  // At the end the load-more is hidden but kept. It is first attached once at least kPageSize fans
  // are listed and more remain, and a later refresh that finds further pages shows it again.
  if (nextCursor == -1) {
    if (loadMore) loadMore->setShown(false);
  } else if (!loadMore && table && allContacts_.size() >= size_t(kPageSize)) {
    std::weak_ptr<FansDataSource> weak = std::static_pointer_cast<FansDataSource>(shared_from_this());
    loadMore = ui::InfiniteScrollView::attach(table, [weak] {
      if (auto s = weak.lock()) s->loadNextPage();
    });
  } else if (loadMore) {
    loadMore->setShown(true);
  }
}

}  // namespace parlix
