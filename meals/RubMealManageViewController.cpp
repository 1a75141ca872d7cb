/*
 * Shows the applicants of one meal invitation and sends the host's agreement to them. viewDidLoad
 * builds the views and then asks for the first page twice, once from the store and once live.
 * Replies end in joinUsers, which the table methods read, and a live reply also sets nextCursor,
 * which drives the footer. Agreeing puts the applicant's uid in agreeing_, and the reply takes it
 * out, changes the row objects in place and reloads the table.
 */
#include "meals/RubMealManageViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "meals/RubMealManageViewCell.h"
#include "platform/base/Json.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace rub_meal_manage_view_controller {

constexpr ui::Color kTipText = ui::Color::rgb255(136, 136, 136);
constexpr double kEmptyTipHeight = 120;

// The applicants of a list reply, in the service's order.
RubMealManageViewController::ApplicantList applicantsOf(const nlohmann::json& reply) {
  RubMealManageViewController::ApplicantList rows;
  const nlohmann::json result = base::json::dictForKey(reply, "result");
  for (const auto& entry : base::json::arrayForKey(result, "users")) {
    // Entries that are not objects are skipped, so a page can give fewer rows than the service
    // sent entries.
    if (!entry.is_object()) continue;
    auto applicant = std::make_shared<KRRubMealInfo>();
    applicant->setRubMealJoinUsersInfoByDic(entry);
    rows.push_back(std::move(applicant));
  }
  return rows;
}

int64_t cursorOf(const nlohmann::json& reply) {
  // A reply without a cursor counts as the last page: -1 hides the footer.
  return base::json::int64ForKey(base::json::dictForKey(reply, "result"), "nextCursor", -1);
}

// A missing applicant, user or uid gives an empty string, which the agreeing code takes as nobody:
// it neither sends for it nor matches it in agreeing_.
std::string uidOf(const RubMealManageViewController::ApplicantPtr& applicant) {
  return applicant && applicant->userInfo ? applicant->userInfo->uid.value_or("") : std::string();
}

}  // namespace rub_meal_manage_view_controller

namespace rmmvctl = rub_meal_manage_view_controller;

RubMealManageViewController::RubMealManageViewController() = default;

std::shared_ptr<RubMealManageViewController> RubMealManageViewController::make(
    const KRScreenFactories::RubMealManageArgs& args) {
  auto screen = std::make_shared<RubMealManageViewController>();
  // The feed must be set before the view loads, since viewDidLoad reads the topic from its text
  // and the first requests use its feedId.
  screen->setFeedInfo(args.feedInfo);
  return screen;
}

std::shared_ptr<RubMealManageViewController> RubMealManageViewController::alive(
    const std::weak_ptr<RubMealManageViewController>& weak) {
  // Holding the object is not enough: a popped screen may still be kept alive elsewhere, so it
  // must also have a navigation controller.
  auto self = weak.lock();
  return self && self->navigationController() ? self : nullptr;
}

// ---- Set-up -------------------------------------------------------------------------------------------

void RubMealManageViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  RubMealManageViewCell::registerInterface();
  // This object serves only to parse the feed's text; the topic is all that is kept. Without a
  // feed or text the topic is empty.
  KRRubMealInfo meal;
  if (feedInfo && feedInfo->text) meal.setRubMealInfoByText(*feedInfo->text);
  rubMealNameText = meal.topic.value_or("");
  buildViews();
  // Loading comes after buildViews because the footer is attached to tableView.
  loadRubMealFeedJoinUsers();
}

void RubMealManageViewController::buildViews() {
  auto root = view();
  auto self = sharedAs<RubMealManageViewController>();
  const ui::Rect b = root->bounds();
  root->setBackgroundColor(kBackgroundColor);
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::clear());
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 0)));
  root->addSubview(tableView);
  setContentInsetForScrollView(tableView);

  // The tip is made here but not added to the view; refreshUI adds it the first time the list
  // turns out empty.
  myCengfanEmptyTipView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), rmmvctl::kEmptyTipHeight));
  myCengfanEmptyTipView->setUserInteractionEnabled(false);
  myCengfanEmptyTipView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  auto tip = std::make_shared<ui::Label>(ui::Rect(20, 0, b.width() - 40, rmmvctl::kEmptyTipHeight));
  tip->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  tip->setText(std::string(kEmptyTip));
  tip->setFont(ui::Font::systemFont(15));
  tip->setTextColor(rmmvctl::kTipText);
  tip->setTextAlignment(ui::TextAlignment::Center);
  tip->setBackgroundColor(ui::Color::clear());
  myCengfanEmptyTipView->addSubview(tip);
  myCengfanEmptyTipView->setHidden(true);
  // The table covers the whole view from y 0, so the title bar has to be brought back above it.
  if (titleNavBar) root->bringSubviewToFront(titleNavBar);
}

void RubMealManageViewController::refreshUI() {
  if (!myCengfanEmptyTipView) return;
  // A list that has not arrived is not an empty one: the tip stays hidden while joinUsers has no
  // value, also when the first load failed.
  const bool empty = joinUsers && joinUsers->empty();
  if (!empty) {
    myCengfanEmptyTipView->setHidden(true);
    return;
  }
  ui::Rect frame = myCengfanEmptyTipView->frame();
  // The position is taken again each time, from the title bar's frame at that moment.
  frame.origin.y = titleNavBar ? titleNavBar->frame().maxY() : 0;
  myCengfanEmptyTipView->setFrame(frame);
  if (!myCengfanEmptyTipView->superview()) view()->addSubview(myCengfanEmptyTipView);
  myCengfanEmptyTipView->setHidden(false);
}

// ---- Loading ------------------------------------------------------------------------------------------

bool RubMealManageViewController::sendJoinUsers(int64_t cursor, int32_t tag, base::Error* error) {
  // As an argument, a cursor of -1 asks for the first page, whereas in nextCursor the same -1
  // means that no page is left. loadMoreRubMealJoinUsers must therefore never pass nextCursor on
  // unchecked: at the end of the list it would fetch the first page again and append it.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return false;
  return engine->rubMealFeedJoinUsersWithFeedId(feedInfo ? feedInfo->feedId : std::nullopt, cursor, kPageSize, tag,
                                                error);
}

void RubMealManageViewController::loadRubMealFeedJoinUsers() {
  getCacheRubMealJoinUsers();
  refreshRubMealJoinUsers();
  // The footer's block holds the screen weakly, so the footer does not keep its own screen alive.
  std::weak_ptr<RubMealManageViewController> weak = sharedAs<RubMealManageViewController>();
  joinUsersFooter = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreRubMealJoinUsers();
  });
  // Shown once a live page says there is more.
  joinUsersFooter->setShown(false);
}

void RubMealManageViewController::getCacheRubMealJoinUsers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<RubMealManageViewController> weak = sharedAs<RubMealManageViewController>();
  readStoredEngineReply(
      *engine, [this](int32_t tag, base::Error* error) { return sendJoinUsers(-1, tag, error); },
      [weak](const KREngineReply& reply) {
        auto s = alive(weak);
        // The live page is newer: a stored one would turn agreed rows back to waiting.
        if (!s || !reply || s->liveTaken_) return;
        // Only the rows are taken. nextCursor and the footer stay as they are, so a stored page
        // never starts paging: the cursor for the next page comes from a live reply.
        s->joinUsers = rmmvctl::applicantsOf(*reply);
        s->refreshUI();
        if (s->tableView) s->tableView->reloadData();
      });
}

void RubMealManageViewController::refreshRubMealJoinUsers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  if (loadingIndicator) loadingIndicator->startAnimating();
  std::weak_ptr<RubMealManageViewController> weak = sharedAs<RubMealManageViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto s = alive(weak);
        if (!s) return;
        // The indicator stops for a failed reply as well as a good one.
        if (s->loadingIndicator) s->loadingIndicator->stopAnimating();
        // A failure keeps what is shown, stored rows included.
        if (isGoodReply(reply)) s->takeFirstPage(*reply);
      },
      [this](int32_t tag, base::Error* error) { return sendJoinUsers(-1, tag, error); }, "meal applicants");
}

void RubMealManageViewController::takeFirstPage(const nlohmann::json& reply) {
  liveTaken_ = true;
  // The list is replaced by newly made applicants, so a pointer held by a running agreement may no
  // longer be in it. takeAgreement looks rows up by uid for that reason.
  joinUsers = rmmvctl::applicantsOf(reply);
  nextCursor = rmmvctl::cursorOf(reply);
  if (joinUsersFooter) joinUsersFooter->setShown(nextCursor != -1);
  refreshUI();
  if (tableView) tableView->reloadData();
}

void RubMealManageViewController::loadMoreRubMealJoinUsers() {
  if (!joinUsersFooter) return;
  // Both values mean there is nothing to ask for: -1 after the last page, 0 while no live page has
  // given a cursor. The footer is stopped and hidden in either case.
  if (nextCursor == -1 || nextCursor == 0) {
    joinUsersFooter->stopLoading();
    joinUsersFooter->setShown(false);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  // The footer stops but stays shown, so the next scroll to the end can try again.
  if (!engine) return joinUsersFooter->stopLoading();
  std::weak_ptr<RubMealManageViewController> weak = sharedAs<RubMealManageViewController>();
  // The cursor is copied so that the request carries the value checked above, whatever happens to
  // nextCursor later.
  const int64_t cursor = nextCursor;
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = alive(weak)) s->takePage(reply);
      },
      [this, cursor](int32_t tag, base::Error* error) { return sendJoinUsers(cursor, tag, error); },
      "meal applicants page");
}

// A failed page keeps the rows and the cursor: the next scroll to the end asks again.
void RubMealManageViewController::takePage(const std::optional<nlohmann::json>& reply) {
  // Stopping comes before the check of the reply, or a failed page would leave the footer loading.
  if (joinUsersFooter) joinUsersFooter->stopLoading();
  if (!isGoodReply(reply)) return utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
  if (!joinUsers) joinUsers.emplace();
  // A later page is added after the rows already there: 20 rows and a page of 5 make 25. The
  // cursor moves on only after that, together with the rows.
  for (auto& applicant : rmmvctl::applicantsOf(*reply)) joinUsers->push_back(std::move(applicant));
  nextCursor = rmmvctl::cursorOf(*reply);
  if (joinUsersFooter) joinUsersFooter->setShown(nextCursor != -1);
  if (tableView) tableView->reloadData();
}

// ---- Agreeing -----------------------------------------------------------------------------------------

bool RubMealManageViewController::isAgreeing(const ApplicantPtr& applicant) const {
  const std::string uid = rmmvctl::uidOf(applicant);
  // The test for an empty uid keeps applicants without one from being taken for each other.
  return !uid.empty() && agreeing_.count(uid) > 0;
}

void RubMealManageViewController::handleActionTap(ui::Control* sender) {
  if (!sender || !tableView) return;
  // The row is looked up at the tap, not remembered when the cell was made, because a reused cell
  // serves other rows later. Rows are 80 high and the button's centre is 38 + 14 = 52 down the
  // cell, so in row 3 the point is at 3 * 80 + 52 = 292, inside that row's 240 to 320.
  const ui::Point at = sender->convertPoint(sender->bounds().center(), tableView.get());
  if (auto indexPath = tableView->indexPathForRowAtPoint(at)) handleDealAction(*indexPath);
}

void RubMealManageViewController::handleDealAction(const ui::IndexPath& indexPath) {
  // The table's index is checked against the current list before use; an index outside it does
  // nothing.
  if (!joinUsers || indexPath.row < 0 || size_t(indexPath.row) >= joinUsers->size()) return;
  handleDealActionDict((*joinUsers)[size_t(indexPath.row)], indexPath);
}

void RubMealManageViewController::handleDealActionDict(const ApplicantPtr& applicant, const ui::IndexPath& indexPath) {
  const std::string uid = rmmvctl::uidOf(applicant);
  // Only a waiting applicant with a uid can be agreed to, and a second tap while the first request
  // runs is ignored here.
  if (uid.empty() || applicant->type != KRRubMealInfo::kApplied || isAgreeing(applicant)) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The uid goes in before the request is sent. If it went in afterwards, a reply arriving during
  // the send would find nothing to erase and the uid would then stay, with the button disabled for
  // good.
  agreeing_.insert(uid);
  // The button is disabled directly, without a reload. If the row has no cell at the moment,
  // tableViewCellForRowAtIndexPath does it from agreeing_ when the row is next built.
  if (auto cell = std::dynamic_pointer_cast<RubMealManageViewCell>(tableView->cellForRowAtIndexPath(indexPath)))
    cell->actionButton->setEnabled(false);
  std::weak_ptr<RubMealManageViewController> weak = sharedAs<RubMealManageViewController>();
  const auto feedId = feedInfo ? feedInfo->feedId : std::nullopt;
  // The sending block refers to this method's locals, so it is valid only until the method
  // returns. The reply block outlives it and therefore holds its own copies. It locks the screen
  // without alive(), so the rows and agreeing_ are brought up to date even when the screen has
  // left its stack.
  sendEngineRequest(
      *engine,
      [weak, applicant](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->takeAgreement(applicant, reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->agreeJoinRubMealWithUserId(uid, feedId, tag, error); },
      "meal agreement");
}

void RubMealManageViewController::takeAgreement(const ApplicantPtr& applicant, const std::optional<nlohmann::json>& reply) {
  const std::string uid = rmmvctl::uidOf(applicant);
  // Erased on success and failure alike, and before the reloads below, which rebuild the buttons
  // from agreeing_.
  agreeing_.erase(uid);
  // On an error the applicant's type is still waiting, so the reload gives his row an enabled
  // button again. The alert is shown only while the screen is on a stack. The code after this
  // branch reads *reply, so it relies on a missing reply having produced a message here.
  if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
    if (tableView) tableView->reloadData();
    if (navigationController()) utils::KRUIUtils::showAlertWithMsg(*message);
    return;
  }
  const std::string telephone =
      base::json::stringForKey(base::json::dictForKey(*reply, "result"), "telephone");
  // Only a waiting row changes, so a second call for the same object does nothing, and a row that
  // a newer list already shows as agreed keeps its own number.
  auto accept = [&](const ApplicantPtr& row) {
    if (!row || row->type != KRRubMealInfo::kApplied) return;
    row->type = KRRubMealInfo::kAccepted;
    row->telephone = telephone;
  };
  // The applicant from the request is usually also in joinUsers; the loop below then meets the
  // same object and leaves it alone. The loop runs through the whole list and does not stop at the
  // first match.
  accept(applicant);
  // The list may have been replaced while the request ran: its row for the same person too.
  if (joinUsers)
    for (const auto& row : *joinUsers)
      if (rmmvctl::uidOf(row) == uid) accept(row);
  if (tableView) tableView->reloadData();
}

// ---- Table --------------------------------------------------------------------------------------------

int RubMealManageViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return joinUsers ? int(joinUsers->size()) : 0;
}

ui::TableViewCellPtr RubMealManageViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<RubMealManageViewCell>(
      table.dequeueReusableCell(std::string(RubMealManageViewCell::kReuseIdentifier)));
  if (!cell) {
    cell = RubMealManageViewCell::make();
    std::weak_ptr<RubMealManageViewController> weak = sharedAs<RubMealManageViewController>();
    // The target is added once, when the cell is made. Adding it at each reuse would run the
    // handler several times for one tap.
    cell->actionButton->addTarget(
        weak, [weak](ui::Control& c, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) s->handleActionTap(&c);
        },
        ui::ControlEvent::TouchUpInside);
  }
  const size_t row = size_t(indexPath.row);
  // An index outside the list gives a null applicant, which setJoinUserInfo shows as a blank row;
  // a negative one becomes a huge size_t and fails the same test.
  const ApplicantPtr applicant = joinUsers && row < joinUsers->size() ? (*joinUsers)[row] : nullptr;
  cell->setJoinUserInfo(applicant);
  cell->titleLabel->setText(rubMealNameText);
  // In a list of 20, row 19 is the last one. When another page is added, the reload gives that row
  // its inset separator back.
  cell->setLastRow(joinUsers && row + 1 == joinUsers->size());
  // This must follow setJoinUserInfo, which enables the button of every waiting applicant.
  if (isAgreeing(applicant)) cell->actionButton->setEnabled(false);
  return cell;
}

double RubMealManageViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  // The cell lays out its views for this same height, so the two must stay one constant.
  return RubMealManageViewCell::kHeight;
}

void RubMealManageViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                  const ui::IndexPath& indexPath) {
  const size_t row = size_t(indexPath.row);
  // A row without a user has no profile to open; it is only deselected.
  if (joinUsers && indexPath.row >= 0 && row < joinUsers->size() && (*joinUsers)[row]->userInfo) {
    KRScreenFactories::ProfileArgs args;
    args.userInfo = (*joinUsers)[row]->userInfo;
    if (auto nav = navigationController()) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, args), true);
  }
  // Deselecting happens in every case, or the row would stay highlighted when the host comes back
  // from the profile.
  table.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace parlix
