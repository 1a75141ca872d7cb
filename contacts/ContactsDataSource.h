#pragma once
// Table sources that fill a plain table with users and filter them by a
// search text: the followings (sorted by pinyin) and the fans, paged from
// the service in its order. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Error.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRUserInfo;
class KorvaleEngine;
namespace ui {
class InfiniteScrollView;
class PullToRefreshView;
}  // namespace ui

class ContactsDataSourceBase;

class ContactsDataSourceDelegate {
 public:
  virtual ~ContactsDataSourceDelegate() = default;
  virtual void didSelectUser(const std::shared_ptr<KRUserInfo>& user, ContactsDataSourceBase& source) = 0;
  // Optional: held as a function so "not implemented" is not "called".
  std::function<void(ui::TableView&)> scrollViewBeginDragging;
};

class ContactsDataSourceBase : public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public std::enable_shared_from_this<ContactsDataSourceBase> {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;

  // Makes the source the table's data source and delegate.
  template <class T>
  static std::shared_ptr<T> initWithTableView(const std::shared_ptr<ui::TableView>& table) {
    auto source = std::shared_ptr<T>(new T(table));
    table->setDataSource(source);
    table->setDelegate(source);
    source->didAttach();
    return source;
  }
  virtual ~ContactsDataSourceBase() = default;

  std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
  const std::vector<UserPtr>& allContacts() const { return allContacts_; }
  void setAllContacts(std::vector<UserPtr> users) { allContacts_ = std::move(users); }
  const std::vector<UserPtr>& filterContacts() const { return filterContacts_; }
  const std::optional<std::string>& searchText() const { return searchText_; }
  std::weak_ptr<ContactsDataSourceDelegate> delegate;

  // The followings sort by pinyin; the current search applies again.
  virtual void setContacts(const std::vector<UserPtr>& users);
  void setSearchText(std::optional<std::string> text);

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

 protected:
  explicit ContactsDataSourceBase(const std::shared_ptr<ui::TableView>& table) : tableView_(table) {}
  virtual void didAttach() {}
  void applySearch();

  std::weak_ptr<ui::TableView> tableView_;
  std::vector<UserPtr> allContacts_;
  std::vector<UserPtr> filterContacts_;
  std::optional<std::string> searchText_;
};

class ContactDataSource : public ContactsDataSourceBase {
 protected:
  using ContactsDataSourceBase::ContactsDataSourceBase;
  friend class ContactsDataSourceBase;
};

class FansDataSource : public ContactsDataSourceBase {
 public:
  static constexpr int32_t kPageSize = 50;

  // Fans keep the service's order.
  void setContacts(const std::vector<UserPtr>& users) override;
  // Appends one reply page; a failed or unreadable reply changes nothing.
  void doForRespondWithData(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error);
  // The first page again, from the start.
  void refresh();
  void loadNextPage();

  // The next page's cursor as the service gave it; -1 at the end.
  int64_t nextCursor = -1;
  std::shared_ptr<ui::PullToRefreshView> pullToRefresh;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;

 protected:
  using ContactsDataSourceBase::ContactsDataSourceBase;
  friend class ContactsDataSourceBase;
  void didAttach() override;
};

}  // namespace parlix
