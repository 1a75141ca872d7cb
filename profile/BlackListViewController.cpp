/*
 * Lists the users someone has blocked and sends two kinds of request for them, a page fetch and
 * the removal of one user. Either request registers its reply block under a connect tag before it
 * is sent with that tag, and the block reaches the controller through a weak pointer. Pages are
 * appended to blackList, which the table reads through the data source methods, so a change to the
 * vector is followed by a reload or a row deletion. mNextCursor carries the position from one page
 * to the next. Both requests share progressHud, so starting one takes down the HUD of the other.
 */
#include "profile/BlackListViewController.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/ContactItemCell.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "Utils/KRTextFormat.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/View.h"

namespace parlix {
namespace black_list_view_controller {

constexpr ui::Color kBackground{0.9725, 0.9725, 0.9725, 1};
constexpr ui::Color kMoreTitle = ui::Color::rgb255(15, 157, 244);

}  // namespace black_list_view_controller

namespace blvc = black_list_view_controller;

void BlackListViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kEditButton), action(&BlackListViewController::editBlackList));
}

// The page is asked for last because its HUD is placed over the table, and showFooter returns
// early until the table and footer both exist.
void BlackListViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(blvc::kBackground);
  const ui::Rect b = root->bounds();
  blackListTable = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()), ui::TableViewStyle::Plain);
  blackListTable->setBackgroundColor(blvc::kBackground);
  blackListTable->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  // Index 0 puts the table behind any views the root already holds.
  root->insertSubview(blackListTable, 0);
  auto self = sharedAs<BlackListViewController>();
  blackListTable->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  blackListTable->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  setContentInsetForScrollView(blackListTable);
  // Must follow the inset call, since it reads the inset: with a top inset of 64 the offset
  // becomes -64, and the first row starts just below it.
  blackListTable->setContentOffset(ui::Point{0, -blackListTable->contentInset().top});

  loadNextPage = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kFooterHeight));
  loadNextButton = std::make_shared<ui::Button>(ui::Rect(0, 0, b.width(), kFooterHeight));
  loadNextButton->setTitle(std::string(kLoadMoreButton));
  loadNextButton->setTitleColor(blvc::kMoreTitle);
  // The controller owns the button and the button owns this action, so a strong capture would keep
  // both alive for good.
  std::weak_ptr<BlackListViewController> weak = self;
  loadNextButton->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->loadNextAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  loadNextPage->addSubview(loadNextButton);

  showFooter(false);
  // kNoMorePages doubles as the cursor of the first page: -1 is sent as it stands.
  loadPage(kNoMorePages);
}

// Runs as well when another screen is pushed on top, so the user comes back to a list that is not
// being edited.
void BlackListViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  setEditing(false, false);
}

void BlackListViewController::showFooter(bool show) {
  if (!loadNextPage || !blackListTable) return;
  loadNextPage->setHidden(!show);
  // A hidden footer would still keep its band below the rows.
  blackListTable->setTableFooterView(show ? loadNextPage : nullptr);
}

std::shared_ptr<ui::View> BlackListViewController::hudHost() {
  if (blackListTable) return blackListTable;
  return view();
}

// The pointer is cleared at once even if the HUD is still fading, so null means no HUD is being
// tracked, not that the screen is already clear.
void BlackListViewController::hideHud() {
  if (progressHud) progressHud->hide(true);
  progressHud = nullptr;
}

void BlackListViewController::loadPage(int64_t cursor) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Only one HUD is tracked; one still showing would lose its last handle when the pointer is
  // overwritten below.
  hideHud();
  progressHud = utils::KRUIUtils::showProcessHud(kLoadingHud, hudHost());
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<BlackListViewController> weak = sharedAs<BlackListViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHud();
        // The reply is dereferenced unchecked after this, so an empty one has to yield a message
        // here.
        if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          // List and cursor stay: the footer asks for the same page again.
          utils::KRUIUtils::showCommonTip(KRTextFormat::withText(kLoadFailedTip, *message), self->hudHost(), kTipSeconds);
          return;
        }
        self->showPage(*reply);
      },
      tag);
  base::Error error;
  if (!engine->getBlacklistWithCursor(cursor, kPageSize, tag, &error))
    PLX_LOG_WARN("black list page not asked: {}", error.description);
}

// Appends and never clears, so each page may be shown only once. With 73 blocked users the first
// reply adds 50 and the second adds 23.
void BlackListViewController::showPage(const nlohmann::json& reply) {
  const nlohmann::json result = base::json::dictForKey(reply, "result");
  // Without a cursor there is nothing further to ask for.
  mNextCursor = base::json::int64ForKey(result, "nextCursor", kNoMorePages);
  for (const auto& entry : base::json::arrayForKey(result, "users")) {
    // A malformed entry is dropped alone; the rest of the page is still listed.
    if (!entry.is_object()) continue;
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(entry);
    blackList.push_back(std::move(user));
  }
  // Counts the whole list, not the page: 49 users give no footer and 50 do. The cursor plays no
  // part, so the footer stays after the last page and then only brings up the tip.
  showFooter(blackList.size() > kFooterAfter);
  if (blackListTable) blackListTable->reloadData();
  if (mNextCursor == kNoMorePages) utils::KRUIUtils::showCommonTip(kAllLoadedTip, hudHost(), kTipSeconds);
}

void BlackListViewController::loadNextAction(ui::Control*) {
  // Sending -1 would fetch the first page again and append users already listed.
  if (mNextCursor == kNoMorePages) {
    utils::KRUIUtils::showCommonTip(kAllLoadedTip, hudHost(), kTipSeconds);
    return;
  }
  loadPage(mNextCursor);
}

void BlackListViewController::editBlackList(ui::Control*) { setEditing(!isEditing(), true); }

// The one place where the base state, the table and the button title change together; both the
// button and viewWillDisappear come through here.
void BlackListViewController::setEditing(bool editing, bool animated) {
  KRSuperViewController::setEditing(editing, animated);
  if (blackListTable) blackListTable->setEditing(editing, animated);
  if (titleNavBarRightBtn) titleNavBarRightBtn->setTitle(std::string(editing ? kDoneButton : kEditButton));
}

ui::TableViewCellPtr BlackListViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                            const ui::IndexPath& indexPath) {
  auto cell = ContactItemCell::dequeue(table);
  // A row outside the list gets its cell back unfilled.
  if (indexPath.row >= 0 && size_t(indexPath.row) < blackList.size())
    cell->setVauleByUserInfo(blackList[size_t(indexPath.row)]);
  return cell;
}

double BlackListViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return ContactItemCell::kRowHeight;
}

void BlackListViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
}

void BlackListViewController::tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                         const ui::IndexPath& indexPath) {
  if (style != ui::TableViewCellEditingStyle::Delete) return;
  if (indexPath.row < 0 || size_t(indexPath.row) >= blackList.size()) return;
  removeUser(blackList[size_t(indexPath.row)]);
}

void BlackListViewController::removeUser(const std::shared_ptr<KRUserInfo>& user) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !user || !user->uid) return;
  hideHud();
  progressHud = utils::KRUIUtils::showProcessHud(kRemovingHud, hudHost());
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<BlackListViewController> weak = sharedAs<BlackListViewController>();
  // The list owns the user; a pending reply does not keep one alive that the list has dropped.
  std::weak_ptr<KRUserInfo> weakUser = user;
  engine->addOnAppServiceBlock(
      [weak, weakUser](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self) return;
        // A refusal only takes down the HUD: the row stays and the message is not shown.
        if (KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          self->hideHud();
          return;
        }
        // Found again by identity: the row may have moved while the answer was out.
        auto user = weakUser.lock();
        auto at = std::find(self->blackList.begin(), self->blackList.end(), user);
        if (user && at != self->blackList.end()) {
          const int row = int(at - self->blackList.begin());
          // The vector shrinks before the table is told, so the row count it reads back already
          // fits the deletion. The row number is taken earlier because erase invalidates the
          // iterator.
          self->blackList.erase(at);
          if (self->blackListTable)
            self->blackListTable->deleteRowsAtIndexPaths({ui::IndexPath{0, row}}, ui::TableViewRowAnimation::Fade);
        }
        self->hideHud();
      },
      tag);
  base::Error error;
  if (!engine->delBlacklistWithUid(*user->uid, tag, &error))
    PLX_LOG_WARN("black list removal not sent: {}", error.description);
}

}  // namespace parlix
