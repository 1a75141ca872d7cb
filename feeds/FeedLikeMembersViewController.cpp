/*
 * Runs a paged list of users in one of two modes, likers or applicants, chosen by the feed's flag.
 * viewDidLoad starts a cached read and a live request for the first page, and loadMorePage
 * continues from the cursor the last handled page left. Replies pass through takeRows, which fills
 * the vector of the current mode, and the table's callbacks read that same vector, so each change
 * of rows is followed by a reload. Reply handlers hold the controller weakly and do nothing once
 * it is gone.
 */
#include "feeds/FeedLikeMembersViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "feeds/FeedLikeCell.h"
#include "platform/base/Json.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace feed_like_members_view_controller {
// The reply's "result", which may come as JSON text.
nlohmann::json resultOf(const nlohmann::json& reply) { return base::json::dictForKey(reply, "result"); }
}  // namespace feed_like_members_view_controller

// Worked out from feedInfo on each call, not stored, and the request, the reply's keys and the row
// vector all depend on it. The feed must therefore keep its kind while the screen is in use. A
// null feedInfo counts as like mode.
bool FeedLikeMembersViewController::isRubMealFeed() const {
  return feedInfo && feedInfo->fflag == KRFeedInfo::kFlagRubMeal;
}

void FeedLikeMembersViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(isRubMealFeed() ? kApplicantsTitle : kLikesTitle));
}

void FeedLikeMembersViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<FeedLikeMembersViewController>();
  // The load-more handler belongs to an object this controller owns, so a strong capture there
  // could keep the controller alive through itself.
  std::weak_ptr<FeedLikeMembersViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  // The table takes what the title bar leaves: with a bar 44 high in a view 480 high it starts at
  // 44 and is 436 high. Without a bar it fills the view.
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 0)));
  root->addSubview(tableView);

  // Started before the live request so stored rows can show while that one is under way. Both
  // pages replace the list, so whichever is handled last decides the rows.
  readCachedFirstPage();
  refreshFirstPage();
  loadMore = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMorePage();
  });
}

void FeedLikeMembersViewController::viewDidUnload() {
  KRSuperViewController::viewDidUnload();
  // Replies may still arrive after this, which is why their handlers test loadMore and tableView
  // before using them. The rows and the cursor are kept.
  if (loadMore) loadMore->detach();
  loadMore.reset();
  tableView.reset();
}

// ---- Pages ---------------------------------------------------------------------------------

bool FeedLikeMembersViewController::sendPage(int64_t cursor,
                                             std::function<void(const std::optional<nlohmann::json>&)> done) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // On this path done is not called, so a caller that is showing a wait has to end it from the
  // false result, as loadMorePage does.
  if (!engine || !feedInfo) return false;
  const std::string feedId = feedInfo->feedId.value_or("");
  if (isRubMealFeed()) {
    sendEngineRequest(
        *engine, std::move(done),
        [&](int32_t tag, base::Error* error) {
          return engine->rubMealFeedJoinUsersWithFeedId(feedId, cursor, kPageCount, tag, error);
        },
        "meal applicants");
  } else {
    sendEngineRequest(
        *engine, std::move(done),
        [&](int32_t tag, base::Error* error) {
          return engine->feedLikeTimeLineWithFeedId(feedId, cursor, kPageCount, std::nullopt, tag, error);
        },
        "feed likes");
  }
  return true;
}

void FeedLikeMembersViewController::readCachedFirstPage() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  const std::string feedId = feedInfo->feedId.value_or("");
  const bool applicants = isRubMealFeed();
  std::weak_ptr<FeedLikeMembersViewController> weak = sharedAs<FeedLikeMembersViewController>();
  // Builds the same first-page call as sendPage, with the same cursor and page size, but hands it
  // to the reader of stored replies.
  readStoredEngineReply(
      *engine,
      [&](int32_t tag, base::Error* error) {
        return applicants ? engine->rubMealFeedJoinUsersWithFeedId(feedId, kFirstPage, kPageCount, tag, error)
                          : engine->feedLikeTimeLineWithFeedId(feedId, kFirstPage, kPageCount, std::nullopt, tag,
                                                               error);
      },
      [weak, applicants](const KREngineReply& stored) {
        auto self = weak.lock();
        // Nothing stored ends here, so a cache miss neither clears the rows nor reaches the error
        // message in doRefreshLikeRespond.
        if (!self || !stored) return;
        if (!applicants) return self->doRefreshLikeRespond(stored);
        // A stored applicants page only fills the rows; the live one sets the cursor.
        self->takeRows(feed_like_members_view_controller::resultOf(*stored), false);
        if (self->tableView) self->tableView->reloadData();
      });
}

void FeedLikeMembersViewController::refreshFirstPage() {
  std::weak_ptr<FeedLikeMembersViewController> weak = sharedAs<FeedLikeMembersViewController>();
  const bool applicants = isRubMealFeed();
  // The applicants' reply stops it, whatever it holds.
  if (applicants && loadingIndicator) loadingIndicator->startAnimating();
  sendPage(kFirstPage, [weak, applicants](const KREngineReply& reply) {
    auto self = weak.lock();
    if (!self) return;
    if (!applicants) return self->doRefreshLikeRespond(reply);
    if (self->loadingIndicator) self->loadingIndicator->stopAnimating();
    if (!isGoodReply(reply)) return;
    const nlohmann::json result = feed_like_members_view_controller::resultOf(*reply);
    // The rows are changed before the reload because the table takes its row count and cells
    // straight from the vector.
    self->takeRows(result, false);
    self->setNextCursor(result);
    if (self->tableView) self->tableView->reloadData();
  });
}

// Handles both the stored and the live first page in like mode. A bad reply returns before
// takeRows, so the rows and the cursor stay as they were.
void FeedLikeMembersViewController::doRefreshLikeRespond(const std::optional<nlohmann::json>& reply) {
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  const nlohmann::json result = feed_like_members_view_controller::resultOf(*reply);
  takeRows(result, false);
  setNextCursor(result);
  if (tableView) tableView->reloadData();
}

// Touches only the current mode's vector and leaves the reload to the caller. With 30 rows held, a
// page of 30 makes 60 when appended and 30 when it replaces; an empty page appended changes
// nothing, while one that replaces empties the list. Entries are not compared with rows already
// held, so a repeated user gets another row.
void FeedLikeMembersViewController::takeRows(const nlohmann::json& result, bool append) {
  if (isRubMealFeed()) {
    if (!append) applicants.clear();
    for (const auto& entry : base::json::arrayForKey(result, "users")) {
      auto applicant = std::make_shared<KRRubMealInfo>();
      applicant->setRubMealJoinUsersInfoByDic(entry);
      applicants.push_back(std::move(applicant));
    }
    return;
  }
  if (!append) likes.clear();
  for (const auto& entry : base::json::arrayForKey(result, "likes")) {
    auto like = std::make_shared<KRFeedLikeInfo>();
    like->setLikeInfoByDic(entry);
    likes.push_back(std::move(like));
  }
}

void FeedLikeMembersViewController::setNextCursor(const nlohmann::json& result) {
  // The two services spell the key differently. A reply without it gives 0, which differs from
  // kNoMore and so leaves the loader shown; the next pull then ends in loadMorePage, which hides
  // it without a request.
  nextCursor = base::json::int64ForKey(result, isRubMealFeed() ? "nextCursor" : "next_cursor", 0);
  if (loadMore) loadMore->setShown(nextCursor != kNoMore);
}

void FeedLikeMembersViewController::loadMorePage() {
  if (!loadMore) return;
  // kNoMore must not reach sendPage: it has the same value as kFirstPage, -1, so the request would
  // fetch the first page again and append it to the list.
  if (nextCursor == kNoMore || nextCursor == 0) {
    loadMore->stopLoading();
    loadMore->setShown(false);
    return;
  }
  std::weak_ptr<FeedLikeMembersViewController> weak = sharedAs<FeedLikeMembersViewController>();
  const bool sent = sendPage(nextCursor, [weak](const KREngineReply& reply) {
    auto self = weak.lock();
    if (!self) return;
    if (self->loadMore) self->loadMore->stopLoading();
    // A failed page leaves nextCursor alone, so the next pull asks for the same page again.
    if (!isGoodReply(reply)) {
      utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
      return;
    }
    const nlohmann::json result = feed_like_members_view_controller::resultOf(*reply);
    self->takeRows(result, true);
    self->setNextCursor(result);
    if (self->tableView) self->tableView->reloadData();
  });
  // No reply will come for a request that was not made, so the loading state is ended here instead
  // of in the handler.
  if (!sent) loadMore->stopLoading();
}

// ---- The list ------------------------------------------------------------------------------

std::shared_ptr<KRUserInfo> FeedLikeMembersViewController::userAtRow(int row) const {
  // Rows outside the list give null instead of reading past the vector: with 30 rows, 0 to 29 are
  // looked up and 30 is not. An entry that is null or has no user gives null as well.
  if (row < 0) return nullptr;
  const size_t i = size_t(row);
  if (isRubMealFeed()) return i < applicants.size() && applicants[i] ? applicants[i]->userInfo : nullptr;
  return i < likes.size() && likes[i] ? likes[i]->userInfo : nullptr;
}

int FeedLikeMembersViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(isRubMealFeed() ? applicants.size() : likes.size());
}

ui::TableViewCellPtr FeedLikeMembersViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                   const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<FeedLikeCell>(
      table.dequeueReusableCell(std::string(FeedLikeCell::kReuseIdentifier)));
  // The cast gives null both when the table has no cell to reuse and when the cell is of another
  // class; either way a new one is made.
  if (!cell) cell = FeedLikeCell::make();
  cell->setUserInfo(userAtRow(indexPath.row));
  return cell;
}

void FeedLikeMembersViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& indexPath) {
  auto user = userAtRow(indexPath.row);
  // Only like mode has this fallback, because a like carries a user id of its own here. The
  // profile then gets a user with nothing but uid filled in by this code; an applicant without a
  // user opens nothing.
  if (!user && !isRubMealFeed()) {
    // A like without its user still names the user by id.
    const size_t i = size_t(indexPath.row);
    if (indexPath.row >= 0 && i < likes.size() && likes[i]) {
      user = std::make_shared<KRUserInfo>();
      user->uid = likes[i]->userId;
    }
  }
  if (!user) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = user;
  std::shared_ptr<KRGroupInfo> group = feedInfo ? feedInfo->groupInfo() : nullptr;
  // A group whose cat2 is 1 gives "uni_group"; any other value, or no group at all, gives "group".
  // Without a group sourceValue is left unset.
  args.sourceType = std::string(group && group->cat2 == 1 ? kSourceUnion : kSourceGroup);
  if (group) args.sourceValue = group->groupId();
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, args), true);
  table.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace parlix
