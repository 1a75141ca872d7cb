/*
 * Searches users by phone number or account number and lists the matches in a table that loads
 * further pages as it is scrolled. Typing stores the trimmed text, and the search button starts
 * beginSearchData, which replaces the list and the cursor with the first page. Scrolling to the
 * end calls loadMoreData, which asks for the page the cursor names and appends it. Both pass their
 * replies through readPage, and a failed reply leaves list and cursor as they were. The view must
 * be loaded before a search begins, because spinner and results go into the table.
 */
#include "contacts/SearchFriendsResultViewController.h"

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRSearchBar.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/PhoneNumber.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace search_friends_result_view_controller {

// The tags find the two subviews again in a reused cell, so they must differ from each other.
constexpr int kAvatarTag = 1;
constexpr int kNameTag = 2;

}  // namespace search_friends_result_view_controller

// The uid must match exactly, while the phone goes through sameNumber and not a plain text
// comparison. Without an engine or a signed-in user the answer is false, and the search is not
// held back.
bool SearchFriendsResultViewController::isOwnAccount(const std::string& text) {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto me = engine ? engine->userInfo() : nullptr;
  if (!me) return false;
  if (me->uid && *me->uid == text) return true;
  return me->phone && base::phone::sameNumber(*me->phone, text);
}

// May be called before the view exists: the text is then only kept, and viewDidLoad puts it into
// the field. Later calls touch the field only when its text differs.
void SearchFriendsResultViewController::setSearchText(std::string text) {
  searchText_ = std::move(text);
  if (searchView && searchView->text() != searchText_) searchView->setText(searchText_);
}

void SearchFriendsResultViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<SearchFriendsResultViewController>();
  auto root = view();
  const ui::Rect b = root->bounds();
  // Without a title bar the field starts at 0. With one of height 64 in a view 568 high, the field
  // covers 64 to 108 and the table gets the remaining 460.
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  searchView = std::make_shared<KRSearchBar>(ui::Rect(0, top, b.width(), 44));
  searchView->setPlaceholder("手机号或Fenro号");
  searchView->setShowsCancelButton(true);
  // Filled in before the delegate is attached, so presetting the text is not reported as typing.
  searchView->setText(searchText_);
  searchView->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  root->addSubview(searchView);
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top + 44, b.width(), b.height() - top - 44));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  root->addSubview(tableView);
  // The scroll view's callback holds the screen weakly. A strong pointer would form a cycle
  // through loadMore, and the screen would never be freed.
  std::weak_ptr<SearchFriendsResultViewController> weak = self;
  loadMore = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreData();
  });
}

void SearchFriendsResultViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  if (searchView) searchView->becomeFirstResponder();
}

// Appends the users of one reply to the given list and sets the cursor for the next page. On a
// transport or service error it returns false and touches neither, so callers can drop the reply
// without cleaning up.
bool SearchFriendsResultViewController::readPage(const std::optional<nlohmann::json>& reply,
                                                 const std::optional<base::Error>& error, std::vector<UserPtr>& users,
                                                 int64_t& cursor) {
  if (error || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return false;
  // The users sit two levels deep: the outer "result" is an object holding the inner "result"
  // array and "nextCursor".
  const nlohmann::json result = reply ? reply->value("result", nlohmann::json()) : nlohmann::json();
  for (const auto& dict : base::json::arrayForKey(result, "result")) {
    // An entry that is not an object is skipped, and the rest of the page is still used.
    if (!dict.is_object()) continue;
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(dict);
    users.push_back(user);
  }
  // A reply without a cursor counts as the last page, since -1 stands for no further page.
  cursor = base::json::int64ForKey(result, "nextCursor", -1);
  return true;
}

// Only -1 hides the loader here. A cursor of 0 leaves it in place until loadMoreData runs, which
// then hides it.
void SearchFriendsResultViewController::showLoadMore() {
  if (loadMore) loadMore->setShown(nextCursor != -1);
}

// Asks for page 1 after turning away an empty text and the user's own number, each with its own
// alert and without a request.
void SearchFriendsResultViewController::beginSearchData() {
  if (searchText_.empty()) {
    utils::KRUIUtils::showAlertWithMsg(kEmptyText);
    return;
  }
  if (isOwnAccount(searchText_)) {
    utils::KRUIUtils::showAlertWithMsg(kSelfText);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  progressHud = utils::KRUIUtils::showProcessHud(kSearchingText, tableView);
  // The tag ties the request to the block registered under it below, so both must use the same
  // one.
  const int32_t tag = engine->getConnectTag();
  (void)engine->searchDataWithType("user", searchText_, 1, kPageSize, std::nullopt, tag);
  std::weak_ptr<SearchFriendsResultViewController> weak = sharedAs<SearchFriendsResultViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        std::vector<UserPtr> users;
        int64_t cursor = -1;
        const bool ok = readPage(reply, error, users, cursor);
        // Hidden before the result is looked at, so the spinner also goes away when the search
        // failed.
        if (s->progressHud) s->progressHud->hide(true);
        if (!ok) return;
        // A new search replaces the rows, whereas loadMoreData adds to them.
        s->usersInfo = std::move(users);
        s->nextCursor = cursor;
        s->showLoadMore();
        s->tableView->reloadData();
        // Reached only after a successful reply, so "not found" is not shown for a failed request.
        if (s->usersInfo.empty()) {
          KRAlertView::make("", std::string(kNotFoundText), "确定")->show();
        }
      },
      tag);
}

void SearchFriendsResultViewController::loadMoreData() {
  // 0 and -1 both mean nothing further to ask for.
  if (nextCursor == -1 || nextCursor == 0) {
    if (loadMore) {
      // The loader is already spinning when it calls this method, so leaving early has to stop it
      // as well.
      loadMore->stopLoading();
      loadMore->setShown(false);
    }
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The engine sends the page as a 32-bit number: a cursor beyond that is
  // not wrapped into another page, paging stops instead.
  if (nextCursor > INT32_MAX || nextCursor < INT32_MIN) {
    if (loadMore) {
      loadMore->stopLoading();
      loadMore->setShown(false);
    }
    return;
  }
  // From here on the cursor is at most 2147483647 and fits the 32-bit page number of the request
  // below.
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<SearchFriendsResultViewController> weak = sharedAs<SearchFriendsResultViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // Stopped before the reply is read, so a failed page ends the spinner too. The cursor then
        // stays unchanged, and the next scroll asks for the same page again.
        if (s->loadMore) s->loadMore->stopLoading();
        std::vector<UserPtr> users;
        int64_t cursor = -1;
        if (!readPage(reply, error, users, cursor)) return;
        s->usersInfo.insert(s->usersInfo.end(), users.begin(), users.end());
        s->nextCursor = cursor;
        s->showLoadMore();
        s->tableView->reloadData();
      },
      tag);
  (void)engine->searchDataWithType("user", searchText_, int32_t(nextCursor), kPageSize, std::nullopt, tag);
}

// ---- Search field -------------------------------------------------------------------------------

void SearchFriendsResultViewController::textDidChange(ui::SearchBar& bar, const std::string& text) {
  // " 123 " is searched as "123", and a text of nothing but spaces becomes empty and gets the
  // empty-text alert. The field itself keeps what was typed.
  searchText_ = base::text::trim(text);
  KRSearchBar::refocusWhenCleared(searchView, text);
}

// Takes no text from the bar, because textDidChange has already stored the trimmed form.
void SearchFriendsResultViewController::searchButtonClicked(ui::SearchBar&) { beginSearchData(); }

void SearchFriendsResultViewController::cancelButtonClicked(ui::SearchBar&) { backAction(nullptr); }

// ---- Table --------------------------------------------------------------------------------------

int SearchFriendsResultViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(usersInfo.size());
}

double SearchFriendsResultViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

// Subviews are created once for a new cell and found by tag after that. Avatar and name are both
// set on each call, so a reused cell keeps nothing of its former row.
ui::TableViewCellPtr SearchFriendsResultViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCell("Cell");
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    auto avatar = std::make_shared<ui::ImageView>(ui::Rect(11, 7, 48, 48));
    avatar->layer().cornerRadius = 3;
    avatar->setClipsToBounds(true);
    avatar->setTag(search_friends_result_view_controller::kAvatarTag);
    cell->contentView()->addSubview(avatar);
    // The 90 is the left edge of 70 plus a margin of 20: a width of 320 leaves 230. Below 90 the
    // width is held at 0 and does not turn negative.
    auto name = std::make_shared<ui::Label>(
        ui::Rect(70, 15, std::max(0.0, cell->contentView()->bounds().width() - 90), 30));
    name->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    name->setFont(ui::Font::boldSystemFont(14));
    name->setTextColor(ui::Color::black().withAlpha(0.9));
    name->setBackgroundColor(ui::Color::clear());
    name->setTag(search_friends_result_view_controller::kNameTag);
    cell->contentView()->addSubview(name);
  }
  const auto& user = usersInfo.at(size_t(indexPath.row));
  if (auto avatar = std::dynamic_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(search_friends_result_view_controller::kAvatarTag)))
    KRImageLoader::shared().setImage(avatar, user->smallAvatarUrl().value_or(""), ui::Image::named(kAvatarPlaceholder));
  if (auto name = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(search_friends_result_view_controller::kNameTag)))
    name->setText(user->nickName().value_or(""));
  return cell;
}

void SearchFriendsResultViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                         const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // Guards against an index that no longer fits, as a new search may have replaced the list with a
  // shorter one.
  if (indexPath.row < 0 || size_t(indexPath.row) >= usersInfo.size()) return;
  KRScreenFactories::ProfileArgs params;
  params.uid = usersInfo[size_t(indexPath.row)]->uid;
  params.sourceType = std::string(kSourceType);
  if (auto nav = navigationController()) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, params), true);
}

// Dragging the results puts the keyboard away, so it does not cover the rows.
void SearchFriendsResultViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (searchView) searchView->resignFirstResponder();
}

}  // namespace parlix
