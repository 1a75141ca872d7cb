/*
 * Shows shared-meal posts in two lists, the nearby ones under a filter bar and the user's own,
 * with a two-part switch in the title bar choosing between them. Each list tries a stored reply
 * first, then a live first page replaces its rows and further pages are appended by cursor. The
 * nearby request waits for a position, so it is the location callback that first starts it.
 * Replies come back through weak pointers and count only while the screen is still in a navigation
 * controller; nearby replies are also matched to a refresh counter. A notice bar below the filters
 * follows the message manager, and its height moves the nearby list.
 */
#include "meals/RubMealMainViewController.h"
#include "meals/RubMealPhoneBinding.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Views/FeedChooseButton.h"
#include "data/KRMsgManager.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealViewCell.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace rub_meal_main_view_controller {
constexpr ui::Color kGreyTitle = ui::Color::rgb255(132, 132, 132);
constexpr ui::Color kSplitLine = ui::Color::rgb255(233, 233, 233);
constexpr ui::Color kFilterText = ui::Color::rgb255(80, 80, 80);
constexpr ui::Color kTipText = ui::Color::rgb255(136, 136, 136);
// The head is laid out for this fixed width rather than for the root view's bounds.
constexpr double kWidth = 320;

// The rows of a list reply.
RubMealMainViewController::FeedList feedsOf(const nlohmann::json& result) {
  RubMealMainViewController::FeedList rows;
  for (const auto& entry : base::json::arrayForKey(result, "CengfanActivity")) {
    // Each reply makes new objects, so one feed can be held as two separate objects, one per list.
    // That is why later changes are matched by feedId and not by pointer.
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic(entry);
    rows.push_back(std::move(feed));
  }
  return rows;
}
}  // namespace rub_meal_main_view_controller

namespace rmmvc = rub_meal_main_view_controller;

RubMealMainViewController::RubMealMainViewController() = default;

// Registration happens only when viewDidLoad finds location services on, so without it there is
// nothing to undo. A manager that no longer exists is skipped.
RubMealMainViewController::~RubMealMainViewController() {
  if (!listening_) return;
  if (auto manager = KRMsgManager::existingInstance()) manager->removeMessageListener(this);
}

// The screen has to be owned by a shared pointer, because its callbacks take weak pointers from
// sharedAs.
std::shared_ptr<RubMealMainViewController> RubMealMainViewController::make() {
  return std::make_shared<RubMealMainViewController>();
}

// For uid "42" the key is the name followed by "_42", which keeps the filter choices of two
// accounts on one device apart.
std::string RubMealMainViewController::filterKey(std::string_view name, const std::string& uid) {
  return std::string(name) + "_" + uid;
}

// When the switch could not be loaded there are no buttons to ask, and the nearby list counts as
// the selected one.
bool RubMealMainViewController::isNearbySelected() const {
  return !allCengfanButton || allCengfanButton->isSelected();
}

// A reply may arrive after the screen was popped but before it is destroyed. Such a screen has no
// navigation controller any more, so the reply is dropped as if the object were gone.
template <class T>
std::shared_ptr<T> RubMealMainViewController::alive(const std::weak_ptr<T>& weak) {
  auto self = weak.lock();
  return self && self->navigationController() ? self : nullptr;
}

// Prefers the navigation controller that holds the tab bar controller, and falls back to the
// screen's own when any link on the way there is null.
std::shared_ptr<ui::NavigationController> RubMealMainViewController::rootNavigation() const {
  auto* app = KRAppDelegateInterface::shared();
  auto tabs = app ? app->mainTabViewController() : nullptr;
  if (auto nav = tabs ? tabs->navigationController() : nullptr) return nav;
  return navigationController();
}

void RubMealMainViewController::push(const ui::ViewControllerPtr& screen) {
  if (auto nav = rootNavigation(); nav && screen) nav->pushViewController(screen, true);
}

// ---- Set-up ----------------------------------------------------------------------------------------------

void RubMealMainViewController::initNormalTitleNavBarSubviews() {
  setRightButtonWithTitle(std::string(kPublishTitle), action(&RubMealMainViewController::rubMealAction));
  FeedChooseButton::registerInterfaces();
  feedChooseButton = std::dynamic_pointer_cast<FeedChooseButton>(
      utils::KRUIUtils::loadViewFromNibNamed(FeedChooseButton::kGroupInterfaceName));
  // The publish button is already set at this point, so without the switch the screen still works
  // as a nearby list. The switch's two button members then stay unset, which is why later code
  // checks them.
  if (!feedChooseButton || !titleNavBar) return;
  feedChooseButton->setCenter({160, isSystem7OrLater() ? 44.0 : 24.0});
  titleNavBar->addSubview(feedChooseButton);
  // The shared control calls its halves friends and group; here they stand for the nearby and the
  // own list.
  allCengfanButton = feedChooseButton->friendsFeedButton();
  myCengfanButton = feedChooseButton->groupFeedButton();
  allCengfanButton->setTitle(std::string(kNearbyTitle));
  myCengfanButton->setTitle(std::string(kMineTitle));
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  // The control is a member of this screen, so a strong capture in its handlers would keep both
  // alive for good. The flag passed in is ignored, as each handler already knows its half.
  feedChooseButton->friendsFeedButtonClick(
      [weak](bool) {
        if (auto s = weak.lock()) s->cengfanTypeAction(true);
      },
      [weak](bool) {
        if (auto s = weak.lock()) s->cengfanTypeAction(false);
      });
  paintSwitch(true);
  allCengfanButton->setSelected(true);
  myCengfanButton->setSelected(false);
}

// Changes only the look. The selected state is set separately by the callers, and isNearbySelected
// reads that state, so the two have to be changed together.
void RubMealMainViewController::paintSwitch(bool nearby) {
  if (!allCengfanButton || !myCengfanButton) return;
  allCengfanButton->setBackgroundImage(
      ui::Image::named(nearby ? FeedChooseButton::kLeftSelectedSegment : FeedChooseButton::kLeftNormalSegment));
  myCengfanButton->setBackgroundImage(
      ui::Image::named(nearby ? FeedChooseButton::kRightNormalSegment : FeedChooseButton::kRightSelectedSegment));
  allCengfanButton->setTitleColor(nearby ? ui::Color::whiteColor() : rmmvc::kGreyTitle);
  myCengfanButton->setTitleColor(nearby ? rmmvc::kGreyTitle : ui::Color::whiteColor());
}

// The order matters: the views come first, then the filters that write into them, then the
// location check that decides whether loading starts at all.
void RubMealMainViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  RubMealViewCell::registerInterface();
  buildViews();
  initStatusActionSheetButtonIndex();
  locationOpen_ = KRLocationServiceUtil::isLocationServiceOpen();
  // This ends the set-up early: no listener, no footers, and with locationOpen_ false the nearby
  // requests return at once. Later code therefore checks the footers for null.
  if (!locationOpen_) return showLocationOff();

  if (allCengfanButton) allCengfanButton->setSelected(true);
  if (myCengfanButton) myCengfanButton->setSelected(false);
  myTableView->setHidden(true);
  myCengfanEmptyTipView->setHidden(true);
  KRMsgManager::shareInstance().addMessageListener(
      std::static_pointer_cast<KRMessageListener>(sharedAs<RubMealMainViewController>()));
  listening_ = true;
  // The stored page is tried first because the live one has to wait for a position, which
  // getLocationRefreshTypeFeed asks for below.
  getCacheRubMealFeeds();
  updateMessageBar(nullptr);
  getLocationRefreshTypeFeed();
  refreshUI();

  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  feedFooter = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreRubMealFeeds();
  });
  myFeedFooter = ui::InfiniteScrollView::attach(myTableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreMyRubMeal();
  });
  // Both footers stay hidden until a first page reports a cursor for more.
  feedFooter->setShown(false);
  myFeedFooter->setShown(false);
}

// Creates the views and their stacking order, with the title bar brought to the front at the end.
// The head view is built here but joins the screen only in refreshUI.
void RubMealMainViewController::buildViews() {
  auto root = view();
  auto self = sharedAs<RubMealMainViewController>();
  const ui::Rect b = root->bounds();
  auto makeTable = [&] {
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()));
    table->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    table->setBackgroundColor(ui::Color::clear());
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    table->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 0)));
    root->addSubview(table);
    return table;
  };
  tableView = makeTable();
  // Pulled also while empty: that is how a list without a position asks again.
  tableView->setAlwaysBounceVertical(true);
  myTableView = makeTable();
  setContentInsetForScrollView(myTableView);
  buildHeadView();

  myCengfanEmptyTipView = std::make_shared<ui::View>(ui::Rect(0, 0, 240, 60));
  // Lets touches on the tip through to the own list beneath it.
  myCengfanEmptyTipView->setUserInteractionEnabled(false);
  auto tip = std::make_shared<ui::Label>(ui::Rect(0, 0, 240, 60));
  tip->setText(std::string(kEmptyTip));
  tip->setFont(ui::Font::systemFont(15));
  tip->setTextColor(rmmvc::kTipText);
  tip->setTextAlignment(ui::TextAlignment::Center);
  tip->setBackgroundColor(ui::Color::clear());
  myCengfanEmptyTipView->addSubview(tip);
  myCengfanEmptyTipView->setHidden(true);
  root->addSubview(myCengfanEmptyTipView);

  // Not yet on the screen: showLocationView adds it, and a position fix takes it off again.
  locationServiceClosedView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 100));
  locationErrorLabel = std::make_shared<ui::Label>(ui::Rect(20, 0, b.width() - 40, 100));
  locationErrorLabel->setNumberOfLines(0);
  locationErrorLabel->setFont(ui::Font::systemFont(14));
  locationErrorLabel->setTextColor(rmmvc::kTipText);
  locationErrorLabel->setTextAlignment(ui::TextAlignment::Center);
  locationErrorLabel->setBackgroundColor(ui::Color::clear());
  locationServiceClosedView->addSubview(locationErrorLabel);
  // Over the list: a pull there still reaches the list.
  locationServiceClosedView->setUserInteractionEnabled(false);
  if (titleNavBar) root->bringSubviewToFront(titleNavBar);
}

// Fills one third of the head; index 1 runs from about 106.7 to 213.3. Label and arrow are
// siblings lying over the button with touches switched off, so a tap on them still reaches it.
// Their x position is provisional until resetActionLayoutFrameWithLabel runs. The head view must
// already exist.
void RubMealMainViewController::buildFilter(int index, std::shared_ptr<ui::Button>& button,
                                            std::shared_ptr<ui::Label>& label, std::shared_ptr<ui::ImageView>& arrow,
                                            std::string_view initial) {
  const double w = rmmvc::kWidth / 3;
  button = std::make_shared<ui::Button>(ui::Rect(w * index, 0, w, kFilterBarHeight));
  headView->addSubview(button);
  label = std::make_shared<ui::Label>(ui::Rect(0, 12, kFilterLabelMaxWidth, 20));
  label->setFont(ui::Font::systemFont(14));
  label->setTextColor(rmmvc::kFilterText);
  label->setBackgroundColor(ui::Color::clear());
  label->setText(std::string(initial));
  label->setUserInteractionEnabled(false);
  headView->addSubview(label);
  arrow = std::make_shared<ui::ImageView>(ui::Rect(0, 19, 9, 6));
  arrow->setImage(ui::Image::named(kFilterArrowPicture));
  arrow->setUserInteractionEnabled(false);
  headView->addSubview(arrow);
}

// Turns a member method into a tap handler. The method receives the button itself as sender, which
// is what the filter code compares by pointer.
void RubMealMainViewController::wire(ui::Button& button, void (RubMealMainViewController::*method)(ui::Control*)) {
  button.addTarget(
      self(), [run = action(method)](ui::Control& sender, const ui::ControlEventInfo&) { run(sender); },
      ui::ControlEvent::TouchUpInside);
}

void RubMealMainViewController::buildHeadView() {
  headView = std::make_shared<ui::View>(ui::Rect(0, 0, rmmvc::kWidth, kFilterBarHeight));
  buildFilter(0, sexButton, sexLabel, sexImageViewArrow, kGenderRows[0]);
  buildFilter(1, typeButton, typeLabel, typeImageViewArrow, kTypeRows[0]);
  buildFilter(2, timeButton, timeLabel, timeImageViewArrow, kTimeRows[0]);
  wire(*sexButton, &RubMealMainViewController::sexAction);
  wire(*typeButton, &RubMealMainViewController::typeAction);
  wire(*timeButton, &RubMealMainViewController::timeAction);

  // This line stays under the filters. The other one starts at the same place but has a flexible
  // top margin, so it follows the head's lower edge when the notice bar opens.
  splitLineTop = std::make_shared<ui::View>(ui::Rect(0, kFilterBarHeight - 0.5, rmmvc::kWidth, 0.5));
  headView->addSubview(splitLineTop);
  splitLineBottom = std::make_shared<ui::View>(ui::Rect(0, kFilterBarHeight - 0.5, rmmvc::kWidth, 0.5));
  splitLineBottom->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);

  const double barHeight = kHeadWithBarHeight - kFilterBarHeight;
  messageContainerView = std::make_shared<ui::View>(ui::Rect(0, kFilterBarHeight, rmmvc::kWidth, barHeight));
  messageContainerView->setHidden(true);
  // Centred in the head, as 85 + 150 + 85 = 320. The picture and label inside it take no touches,
  // so the whole area acts as one button.
  messageButton = std::make_shared<ui::Button>(ui::Rect(85, 12, 150, 38));
  wire(*messageButton, &RubMealMainViewController::messageAction);
  messageContainerView->addSubview(messageButton);
  messageHeadImageView = std::make_shared<ui::ImageView>(ui::Rect(6, 5, 28, 28));
  messageHeadImageView->setUserInteractionEnabled(false);
  messageButton->addSubview(messageHeadImageView);
  messageTipLabel = std::make_shared<ui::Label>(ui::Rect(40, 5, 104, 28));
  messageTipLabel->setFont(ui::Font::systemFont(14));
  messageTipLabel->setTextColor(rmmvc::kFilterText);
  messageTipLabel->setTextAlignment(ui::TextAlignment::Center);
  messageTipLabel->setBackgroundColor(ui::Color::clear());
  messageTipLabel->setUserInteractionEnabled(false);
  messageButton->addSubview(messageTipLabel);
  headView->addSubview(messageContainerView);
  // Added after the notice bar so that the line is drawn over the bar's lower edge.
  headView->addSubview(splitLineBottom);
}

// Run at set-up and again after each change of the head's height: it places the head under the
// title bar and fits the lists' insets to it.
void RubMealMainViewController::refreshUI() {
  if (!headView || !tableView || !myTableView) return;
  splitLineTop->setBackgroundColor(rmmvc::kSplitLine);
  splitLineBottom->setBackgroundColor(rmmvc::kSplitLine);
  headView->setBackgroundColor(kBackgroundColor);
  ui::Rect frame = headView->frame();
  frame.origin.y = titleNavBar ? titleNavBar->frame().height() : 0;
  headView->setFrame(frame);
  auto root = view();
  // Behind everything, then just above the nearby list: the title bar stays on top.
  root->insertSubview(headView, 0);
  root->insertSubviewAbove(headView, tableView);
  // A list resting at its top stays there when the head grows or shrinks, so
  // the notice bar never covers the first row.
  const double oldTop = tableView->contentInset().top;
  // Has to be worked out before the inset changes. With an inset of 100, a list at offset -100
  // rests at its top; if the head now ends at 160, it moves to -160. A list scrolled to -40 keeps
  // its offset.
  const bool atTop = tableView->contentOffset().y <= -oldTop;
  setContentInsetForScrollView(tableView, ui::EdgeInsets{frame.maxY(), 0, 0, 0});
  if (atTop && oldTop != frame.maxY()) tableView->setContentOffset({0, -frame.maxY()});
  // The own list is shown without the head, so its rows start where the head would, right below
  // the title bar.
  setContentInsetForScrollView(myTableView, ui::EdgeInsets{frame.minY(), 0, 0, 0});
  // Centred once only; later calls, such as those for the notice bar, leave the tip where it is.
  if (!emptyTipPlaced_) {
    emptyTipPlaced_ = true;
    myCengfanEmptyTipView->setCenter(root->bounds().center());
  }
}

// Both lists are hidden and the reason is shown in their place. Cancelling the alert leaves the
// screen, while confirming it just closes the alert.
void RubMealMainViewController::showLocationOff() {
  tableView->setHidden(true);
  myTableView->setHidden(true);
  // The filters stay: a choice is kept for when the list can load.
  refreshUI();
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  KRAlertView::make(std::string(kLocationOffTitle), std::string(kLocationOffMessage), std::string(kCancel),
                    [weak] {
                      auto s = weak.lock();
                      auto nav = s ? s->navigationController() : nullptr;
                      if (nav) nav->popViewController(true);
                    },
                    std::string(kOk), nullptr)
      ->show();
  showLocationView(utils::KRUIUtils::documentOfLocationDenied());
}

// Puts the text below the title bar, hidden while the own list is showing; cengfanTypeAction
// reveals it on the way back. The flag set at the end makes refreshNearby ask for a position
// instead of sending a request.
void RubMealMainViewController::showLocationView(const std::string& text) {
  locationErrorLabel->setText(text);
  ui::Rect frame = locationServiceClosedView->frame();
  frame.origin.y = (titleNavBar ? titleNavBar->frame().height() : 0) + kLocationViewGap;
  locationServiceClosedView->setFrame(frame);
  locationServiceClosedView->setHidden(!isNearbySelected());
  view()->addSubview(locationServiceClosedView);
  locationViewShown_ = true;
}

// ---- Location ----------------------------------------------------------------------------------------------

void RubMealMainViewController::getLocationRefreshTypeFeed() {
  if (!KRLocationServiceUtil::isLocationServiceOpen()) {
    // Ends without a request and without touching the text on screen; the rows simply get a zero
    // position from here on.
    latitude = longitude = 0;
    return;
  }
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  // Takes two handlers, the first for a failed fix and the second for a position. Only the second
  // can lead to a list request.
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      [weak](const std::optional<std::string>& text) {
        auto s = weak.lock();
        if (!s) return;
        s->latitude = s->longitude = 0;
        // Not a blank list: it says why, and pulling it asks for a fix again.
        s->showLocationView(text && !text->empty() ? *text : utils::KRUIUtils::documentOfLocationDenied());
      },
      [weak](const geo::Location& fix) {
        auto s = weak.lock();
        if (!s) return;
        // The text and its flag go before the refresh, so that the next pull asks for the list
        // directly and not for another fix.
        s->locationServiceClosedView->removeFromSuperview();
        s->locationViewShown_ = false;
        s->latitude = fix.coordinate.latitude;
        s->longitude = fix.coordinate.longitude;
        // The service's mark for "no valid position": kept, but not asked with.
        if (fix.coordinate.latitude == -180 && fix.coordinate.longitude == -180) return;
        s->refreshRubMealFeeds();
      });
}

// ---- The nearby list ---------------------------------------------------------------------------------------

void RubMealMainViewController::refreshNearby() {
  // Without a position the list is asked for once a fix comes.
  if (locationViewShown_) getLocationRefreshTypeFeed();
  else refreshRubMealFeeds();
}

// Stored reads, refreshes and further pages share this call, so all of them carry the same user,
// position and filter values as they stand when it runs. Pages count from 1, and a later page
// number is the nextCursor of the reply before it. False means there was no engine, or its own
// result was false.
bool RubMealMainViewController::sendNearby(int32_t page, int32_t tag) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return false;
  base::Error error;
  return engine->feedRubMealsWithFilterUserId(engine->uid(), float(latitude), float(longitude), -1, genderCondition,
                                              typeCondition, timeCondition, 0, page, kPageSize, 0, tag, &error);
}

void RubMealMainViewController::getCacheRubMealFeeds() {
  if (!locationOpen_) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  readStoredEngineReply(
      *engine, [this](int32_t tag, base::Error*) { return sendNearby(1, tag); },
      [weak](const KREngineReply& reply) {
        // Having nothing stored is normal. Passed on, the empty reply would bring up the
        // load-failed tip in takeNearbyFirstPage.
        if (!reply) return;
        auto s = alive(weak);
        // A live page already shown is newer than anything stored.
        if (s && !s->nearbyLiveTaken_) s->takeNearbyFirstPage(reply, false);
      });
}

void RubMealMainViewController::refreshRubMealFeeds() {
  if (!locationOpen_) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  if (loadingIndicator) loadingIndicator->startAnimating();
  // Each refresh takes the next number. If the user changes a filter while request 5 is out, the
  // counter becomes 6 and the reply to 5 is ignored, whichever arrives first.
  const uint64_t generation = ++nearbyGeneration_;
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  sendEngineRequest(
      *engine,
      [weak, generation](const KREngineReply& reply) {
        auto s = alive(weak);
        // A later refresh is under way: its reply, not this one, holds the current filters.
        if (!s || s->nearbyGeneration_ != generation) return;
        // Once set it stays set. A failed refresh does not set it, so a stored page arriving later
        // may still fill the list.
        s->nearbyLiveTaken_ = s->nearbyLiveTaken_ || isGoodReply(reply);
        s->takeNearbyFirstPage(reply, true);
      },
      [this](int32_t tag, base::Error*) { return sendNearby(1, tag); }, "meals nearby");
}

// Serves both the stored and the live first page; the flag tells them apart where the footer is
// concerned.
void RubMealMainViewController::takeNearbyFirstPage(const std::optional<nlohmann::json>& reply, bool live) {
  if (loadingIndicator) loadingIndicator->stopAnimating();
  // Here and on the next line a failure returns before anything is replaced, so the rows and
  // cursor already shown remain.
  if (!reply) return utils::KRUIUtils::showWarningTip(kLoadFailed, view());
  if (!isGoodReply(reply)) return utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  // The table's top inset equals the head's lower edge, so this offset puts the first row directly
  // beneath the head.
  if (tableView && headView)
    tableView->setContentOffset({0, -headView->frame().maxY()}, false);
  feedInfos = rmmvc::feedsOf(result);
  // -1 marks the end of the list, and a reply without a cursor is read the same way.
  nextCursor = base::json::int64ForKey(result, "nextCursor", -1);
  if (feedFooter) {
    // A page asked for under the earlier list is dropped: the footer is free again.
    if (live) feedFooter->stopLoading();
    feedFooter->setShown(nextCursor != -1);
  }
  if (tableView) tableView->reloadData();
  // Goes by the reply's own count, where a missing one counts as zero. The label texts are put
  // into the message in turn, gender, payer, time, so the format has to expect them in that order.
  if (base::json::int64ForKey(result, "count", 0) == 0) {
    std::string message(kNothingFormat);
    for (const auto& label : {sexLabel, typeLabel, timeLabel})
      message = KRTextFormat::withText(message, label ? label->text() : std::string());
    utils::KRUIUtils::showAlertWithMsg(message, std::string(kNothingTitle));
  }
}

void RubMealMainViewController::loadMoreRubMealFeeds() {
  if (!feedFooter) return;
  // Both values mean there is nothing to ask for; the footer is released and hidden until a first
  // page brings a usable cursor.
  if (nextCursor == -1 || nextCursor == 0) {
    feedFooter->stopLoading();
    feedFooter->setShown(false);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return feedFooter->stopLoading();
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  // Reads the counter without raising it. If a refresh starts before this page arrives, the
  // numbers differ and the page is dropped rather than appended to rows of other filters.
  const uint64_t generation = nearbyGeneration_;
  const auto page = int32_t(nextCursor);
  sendEngineRequest(
      *engine,
      [weak, generation](const KREngineReply& reply) {
        auto s = alive(weak);
        if (!s || s->nearbyGeneration_ != generation) return;
        s->takeNearbyPage(reply);
      },
      [this, page](int32_t tag, base::Error*) { return sendNearby(page, tag); }, "meals nearby page");
}

void RubMealMainViewController::takeNearbyPage(const std::optional<nlohmann::json>& reply) {
  appendPage(reply, feedInfos, nextCursor, feedFooter, tableView);
}

// A next page of either list: appended, its cursor kept, the footer shown
// while there is more. A failure leaves rows and cursor for a retry.
void RubMealMainViewController::appendPage(const std::optional<nlohmann::json>& reply, std::optional<FeedList>& rows,
                                           int64_t& cursor, const std::shared_ptr<ui::InfiniteScrollView>& footer,
                                           const std::shared_ptr<ui::TableView>& table) {
  // Done before looking at the result, so that after a failure the footer can be pulled again for
  // the same cursor.
  if (footer) footer->stopLoading();
  if (!isGoodReply(reply)) return utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  // Covers a page that arrives while no first page is held: the list is created and then filled.
  if (!rows) rows.emplace();
  for (auto& feed : rmmvc::feedsOf(result)) rows->push_back(std::move(feed));
  cursor = base::json::int64ForKey(result, "nextCursor", -1);
  if (footer) footer->setShown(cursor != -1);
  if (table) table->reloadData();
}

// ---- The own list ------------------------------------------------------------------------------------------

void RubMealMainViewController::getMyCacheRubMeal() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  // Cursor -1 asks for the first page. The sending lambda captures the local engine by reference
  // and is therefore valid only until this method returns.
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error* error) { return engine->feedRubMealsWithUserCursor(-1, kPageSize, tag, error); },
      [weak](const KREngineReply& reply) {
        if (!reply) return;
        if (auto s = alive(weak)) s->takeMyFirstPage(reply, false);
      });
}

// Called on the first switch to the own list, on a pull, and after a publish, delete or comment.
// There is no counter as for nearby, since this request has no filters that could change under it.
void RubMealMainViewController::refreshMyRubMeal() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  if (loadingIndicator) loadingIndicator->startAnimating();
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = alive(weak)) s->takeMyFirstPage(reply, true);
      },
      [&](int32_t tag, base::Error* error) { return engine->feedRubMealsWithUserCursor(-1, kPageSize, tag, error); },
      "own meals");
}

void RubMealMainViewController::takeMyFirstPage(const std::optional<nlohmann::json>& reply, bool live) {
  // The stored page leaves the indicator running, because the live request behind it is still
  // expected to stop it.
  if (live && loadingIndicator) loadingIndicator->stopAnimating();
  if (!reply) return utils::KRUIUtils::showWarningTip(kLoadFailed, view());
  if (!isGoodReply(reply)) return utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  myFeedInfos = rmmvc::feedsOf(result);
  myNextCursor = base::json::int64ForKey(result, "nextCursor", -1);
  if (myFeedFooter) myFeedFooter->setShown(myNextCursor != -1);
  if (myTableView) myTableView->reloadData();
  // A stored empty page does not raise the tip from here, since the live reply may still bring
  // rows.
  if (live) refreshTipView();
}

void RubMealMainViewController::loadMoreMyRubMeal() {
  if (!myFeedFooter) return;
  // This check must precede the request: -1 sent as a cursor would fetch the first page again, and
  // its rows would be appended a second time.
  if (myNextCursor == -1 || myNextCursor == 0) {
    myFeedFooter->stopLoading();
    myFeedFooter->setShown(false);
    return;
  }
  // A first-page refresh under way: its reply decides the next page.
  if (loadingIndicator && loadingIndicator->isAnimating()) return myFeedFooter->stopLoading();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return myFeedFooter->stopLoading();
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  const int64_t cursor = myNextCursor;
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = alive(weak)) s->takeMyPage(reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->feedRubMealsWithUserCursor(cursor, kPageSize, tag, error); },
      "own meals page");
}

void RubMealMainViewController::takeMyPage(const std::optional<nlohmann::json>& reply) {
  appendPage(reply, myFeedInfos, myNextCursor, myFeedFooter, myTableView);
}

void RubMealMainViewController::refreshTipView() {
  if (!myCengfanEmptyTipView) return;
  // A list without a value has not been loaded yet, which is different from an empty one. The tip
  // needs a loaded, empty list that is also the one on screen.
  const bool empty = myFeedInfos && myFeedInfos->empty() && !isNearbySelected();
  myCengfanEmptyTipView->setHidden(!empty);
  if (empty) view()->bringSubviewToFront(myCengfanEmptyTipView);
}

// ---- Switching ---------------------------------------------------------------------------------------------

void RubMealMainViewController::cengfanTypeAction(bool nearby) {
  if (!allCengfanButton || !myCengfanButton) return;
  // A tap on the half already selected ends here and does not reload; pulling the list is the way
  // to do that.
  if (nearby == isNearbySelected()) return;
  paintSwitch(nearby);
  // The state is set before anything is shown or loaded, because showLocationView and
  // refreshTipView ask isNearbySelected.
  allCengfanButton->setSelected(nearby);
  myCengfanButton->setSelected(!nearby);
  if (titleNavBarRightBtn) titleNavBarRightBtn->setTitle(std::string(nearby ? kPublishTitle : kMessagesTitle));
  if (nearby) {
    headView->setHidden(false);
    tableView->setHidden(false);
    myTableView->setHidden(true);
    myCengfanEmptyTipView->setHidden(true);
    // Loads only on a visit without rows; otherwise the rows held from before are shown as they
    // are. The own list follows the same rule further down.
    if (!feedInfos) {
      getCacheRubMealFeeds();
      refreshNearby();
    }
    // The location text belongs to the nearby list alone, so it is hidden with that list and comes
    // back here if still in force.
    if (locationViewShown_) locationServiceClosedView->setHidden(false);
    return;
  }
  headView->setHidden(true);
  tableView->setHidden(true);
  myTableView->setHidden(false);
  locationServiceClosedView->setHidden(true);
  if (!myFeedInfos) {
    getMyCacheRubMeal();
    refreshMyRubMeal();
  }
  refreshTipView();
}

// ---- Title bar: publishing and notices -------------------------------------------------------------------

void RubMealMainViewController::rubMealAction(ui::Control* sender) {
  // One title button does two jobs: it publishes in the nearby list and opens the notices in the
  // own list, in step with the title that cengfanTypeAction gives it.
  if (isNearbySelected()) return publishFeedActon(sender);
  KRScreenFactories::SysNotifyArgs args;
  args.uid = std::string(kNoticePeer);
  auto screen = KRScreenFactories::make(KRScreenFactories::kSysNotify, args);
  screen->setHidesBottomBarWhenPushed(true);
  push(screen);
}

bool RubMealMainViewController::isBindPhone() const { return rub_meal_phone::hasBoundPhone(); }

void RubMealMainViewController::publishFeedActon(ui::Control*) {
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  // Without a bound phone the publish screen is not opened. The callback only pushes the binding
  // screen and does not lead on to publishing.
  if (!isBindPhone()) {
    rub_meal_phone::askToBind(true, [weak](const ui::ViewControllerPtr& bind) {
      if (auto s = weak.lock()) s->push(bind);
    });
    return;
  }
  KRScreenFactories::RubMealPublicArgs args;
  // Reloads the own list even while the nearby one is shown; the nearby list is left as it is. If
  // the screen is gone by then, nothing happens.
  args.publicFinished = [weak] {
    if (auto s = weak.lock()) s->refreshMyRubMeal();
  };
  push(KRScreenFactories::make(KRScreenFactories::kRubMealPublic, args));
}

void RubMealMainViewController::messageAction(ui::Control*) {
  KRScreenFactories::SysNotifyArgs args;
  args.uid = std::string(kNoticePeer);
  push(KRScreenFactories::make(KRScreenFactories::kSysNotify, args));
}

// ---- The message bar ---------------------------------------------------------------------------------------

void RubMealMainViewController::refreshHeadView(bool show, const std::shared_ptr<KRConversationInfo>& conversation) {
  // Sets the notice bar's content and the head's height. It must wait until buildHeadView has made
  // the views, which are used below without further checks.
  if (!headView) return;
  ui::Rect frame = headView->frame();
  if (show) {
    if (auto background = ui::Image::named(kMessageBarPicture))
      messageButton->setBackgroundImage(background->stretchableImage(20, 20));
    messageHeadImageView->layer().cornerRadius = 2;
    messageHeadImageView->setClipsToBounds(true);
    auto latest = conversation ? conversation->latestMsg() : nullptr;
    // With no latest message, or one without an avatar, the address is empty; the placeholder is
    // passed along in either case.
    KRImageLoader::shared().setImage(messageHeadImageView, latest ? latest->srcAvatar().value_or("") : std::string(),
                                     ui::Image::named(kAvatarPlaceholder));
    messageTipLabel->setText(
        KRTextFormat::withNumbers(kNewMessagesFormat, {conversation ? conversation->unreadedNum : 0}));
    frame.size.height = kHeadWithBarHeight;
  } else {
    frame.size.height = kFilterBarHeight;
  }
  headView->setFrame(frame);
  messageContainerView->setHidden(!show);
  // Has to follow the new frame, since refreshUI reads the head's lower edge to set the nearby
  // list's inset.
  refreshUI();
}

// A null conversation means "look it up", as at set-up. The bar shows from one unread message on;
// with none, or with no conversation found, it closes.
void RubMealMainViewController::updateMessageBar(const ConversationPtr& given) {
  auto conversation = given;
  if (!conversation) {
    if (auto manager = KRMsgManager::existingInstance())
      conversation = manager->getConversationByUserId(std::string(kNoticePeer));
  }
  refreshHeadView(conversation && conversation->unreadedNum >= 1, conversation);
}

// News about another peer is ignored. A null conversation is let through and makes
// updateMessageBar look up the notice conversation itself. The next two listeners follow the same
// rule.
void RubMealMainViewController::msgsAdded(const std::vector<MsgPtr>&, const ConversationPtr& conversation) {
  if (conversation && conversation->peerId != kNoticePeer) return;
  updateMessageBar(conversation);
}

void RubMealMainViewController::msgsDeleted(const std::vector<std::string>&, const ConversationPtr& conversation) {
  if (conversation && conversation->peerId != kNoticePeer) return;
  updateMessageBar(conversation);
}

void RubMealMainViewController::conversationUnreadedNumChange(const ConversationPtr& conversation) {
  if (conversation && conversation->peerId != kNoticePeer) return;
  updateMessageBar(conversation);
}

// No conversation is left to look up, so the bar is closed directly.
void RubMealMainViewController::conversationsClear() { refreshHeadView(false, nullptr); }

// ---- Rows --------------------------------------------------------------------------------------------------

RubMealMainViewController::FeedList* RubMealMainViewController::listOf(const ui::TableView* table) {
  // The pointer leads into the member list itself and holds only until that list is reset. Null
  // means the list was not loaded or the table is neither of the two, and callers treat both as no
  // rows.
  if (table && table == tableView.get()) return feedInfos ? &*feedInfos : nullptr;
  if (table && table == myTableView.get()) return myFeedInfos ? &*myFeedInfos : nullptr;
  return nullptr;
}

std::shared_ptr<ui::TableView> RubMealMainViewController::shownTable() const {
  return isNearbySelected() ? tableView : myTableView;
}

int RubMealMainViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  auto* list = listOf(&table);
  return list ? int(list->size()) : 0;
}

ui::TableViewCellPtr RubMealMainViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<RubMealViewCell>(
      table.dequeueReusableCell(std::string(RubMealViewCell::kReuseIdentifier)));
  // The button handlers are attached only when a cell is created, so a reused cell does not
  // collect a second set. They carry no row number; feedOfButton finds the row at the time of the
  // tap.
  if (!cell) {
    cell = RubMealViewCell::make();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
    if (cell->avatarButton)
      cell->avatarButton->addTarget(
          weak, [weak](ui::Control& c, const ui::ControlEventInfo&) {
            if (auto s = weak.lock()) s->avatarAction(&c);
          },
          ui::ControlEvent::TouchUpInside);
    if (cell->egoButton)
      cell->egoButton->addTarget(
          weak, [weak](ui::Control& c, const ui::ControlEventInfo&) {
            if (auto s = weak.lock()) s->addressAction(&c);
          },
          ui::ControlEvent::TouchUpInside);
  }
  auto* list = listOf(&table);
  const size_t row = size_t(indexPath.row);
  // Uses the position known now. Cells already on screen receive a newer one when the table asks
  // for them again.
  cell->setUserCurrentLocation(latitude, longitude);
  if (list && row < list->size()) cell->setFeedInfo((*list)[row]);
  return cell;
}

double RubMealMainViewController::tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                                  const ui::IndexPath& indexPath) {
  auto* list = listOf(&table);
  // A negative row turns into a huge unsigned number, so the single upper check below catches it
  // too.
  const size_t row = size_t(indexPath.row);
  if (!list || row >= list->size()) return RubMealViewCell::kHeight;
  return RubMealViewCell::heightOfCellForFeedInfo((*list)[row]);
}

// Finds the feed by place: the button's centre is converted into the table's coordinates and the
// table names the row there. With rows 100 high, a button centred 50 down in its cell lands at y
// 250 in row 2. This stays right after rows were removed above it.
RubMealMainViewController::FeedPtr RubMealMainViewController::feedOfButton(ui::Control* sender) {
  auto table = shownTable();
  if (!sender || !table) return nullptr;
  const ui::Point at = sender->convertPoint(sender->bounds().center(), table.get());
  auto indexPath = table->indexPathForRowAtPoint(at);
  auto* list = listOf(table.get());
  if (!indexPath || !list || indexPath->row < 0 || size_t(indexPath->row) >= list->size()) return nullptr;
  return (*list)[size_t(indexPath->row)];
}

void RubMealMainViewController::avatarAction(ui::Control* sender) {
  auto feed = feedOfButton(sender);
  // Without a user id no profile can be opened, and the tap does nothing.
  if (!feed || !feed->userInfo || !feed->userInfo->uid || feed->userInfo->uid->empty()) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = feed->userInfo;
  push(KRScreenFactories::make(KRScreenFactories::kProfile, args));
}

void RubMealMainViewController::addressAction(ui::Control* sender) {
  auto feed = feedOfButton(sender);
  // The address decides whether the map opens; a feed without one gets no map, even if it has
  // coordinates.
  if (!feed || !feed->address || feed->address->empty()) return;
  KRScreenFactories::MapChooseArgs args;
  args.latitude = feed->latitude;
  args.longitude = feed->longitude;
  push(KRScreenFactories::make(KRScreenFactories::kMapChoose, args));
}

void RubMealMainViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                const ui::IndexPath& indexPath) {
  auto* list = listOf(&table);
  const size_t row = size_t(indexPath.row);
  if (list && indexPath.row >= 0 && row < list->size()) {
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = (*list)[row];
    auto detail = RubMealDetailViewController::make(args);
    // As delegate this screen hears of deletions, comments and joins made in the detail, through
    // the methods further down.
    detail->setDelegate(
        std::static_pointer_cast<RubMealDetailViewControllerDelegate>(sharedAs<RubMealMainViewController>()));
    push(detail);
  }
  // Runs for a row that no longer exists as well, so the highlight does not stick.
  table.deselectRowAtIndexPath(indexPath, true);
}

// ---- The detail's news ---------------------------------------------------------------------------------------

namespace rub_meal_main_view_controller {
// The first row holding the feed of `feed`'s id.
std::optional<size_t> rowOf(const std::optional<RubMealMainViewController::FeedList>& list,
                            const RubMealMainViewController::FeedPtr& feed) {
  // A feed without an id matches nothing, so two feeds that both lack one are not taken for the
  // same.
  if (!list || !feed || !feed->feedId) return std::nullopt;
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i] && (*list)[i]->feedId == feed->feedId) return i;
  return std::nullopt;
}
}  // namespace rub_meal_main_view_controller

void RubMealMainViewController::rubMealDetailViewControllerDeleteFeed(ui::ViewController*, const FeedPtr& feed) {
  // Returns to this screen first, then removes the feed from each list that holds it, since one
  // post can be in both.
  if (auto nav = rootNavigation()) nav->popToViewController(self(), true);
  if (auto row = rmmvc::rowOf(feedInfos, feed)) {
    feedInfos->erase(feedInfos->begin() + long(*row));
    if (tableView) tableView->reloadData();
  }
  if (auto row = rmmvc::rowOf(myFeedInfos, feed)) {
    myFeedInfos->erase(myFeedInfos->begin() + long(*row));
    if (myTableView) myTableView->reloadData();
  }
  // An own list emptied by the removal may still have more rows on the service, so the first page
  // is asked for again. Its reply also decides whether the empty tip appears.
  if (myFeedInfos && myFeedInfos->empty()) refreshMyRubMeal();
}

void RubMealMainViewController::feedDetailViewControllerChangedFeedComment(
    ui::ViewController*, const FeedPtr& feed, const std::shared_ptr<KRFeedCommentInfo>&, bool) {
  // Reloads the first page of each list that holds the feed, rather than patching the row. Further
  // pages loaded before are replaced along with it once the reply is good.
  if (rmmvc::rowOf(feedInfos, feed)) refreshRubMealFeeds();
  if (rmmvc::rowOf(myFeedInfos, feed)) refreshMyRubMeal();
}

void RubMealMainViewController::feedDetailViewControllerChangedFeedJoin(ui::ViewController*, const FeedPtr& feed,
                                                                       const std::shared_ptr<KRRubMealInfo>&, bool) {
  // Here the row is patched in place: the count is copied over and that one row redrawn, so loaded
  // pages and the scroll position survive. A list without the feed is left alone.
  auto update = [&](std::optional<FeedList>& list, const std::shared_ptr<ui::TableView>& table) {
    auto row = rmmvc::rowOf(list, feed);
    if (!row) return;
    (*list)[*row]->likeCount = feed->likeCount;
    if (table) table->reloadRowsAtIndexPaths({ui::IndexPath{0, int(*row)}}, ui::TableViewRowAnimation::None);
  };
  update(feedInfos, tableView);
  update(myFeedInfos, myTableView);
}

// ---- Pull to refresh ---------------------------------------------------------------------------------------

void RubMealMainViewController::refreshSelected() {
  if (isNearbySelected()) refreshNearby();
  else refreshMyRubMeal();
}

// A pull works in two steps: a position beyond the threshold with the finger off arms
// readyForRefresh, and the next one beyond it starts the refresh. With an inset of 100 the offset
// must lie below -(100 + kPullDistance).
void RubMealMainViewController::pullStep(ui::ScrollView& scrollView, bool dragging) {
  if (&scrollView != tableView.get() && &scrollView != myTableView.get()) return;
  // While a first page is loading nothing is armed or started, so repeated pulls do not pile up
  // requests.
  if (loadingIndicator && loadingIndicator->isAnimating()) return;
  const bool beyond = -scrollView.contentOffset().y > scrollView.contentInset().top + kPullDistance;
  if (readyForRefresh && beyond) {
    // Cleared before the request goes out, so a further refresh has to be armed anew.
    readyForRefresh = false;
    refreshSelected();
  } else if (!readyForRefresh && beyond && !dragging) {
    readyForRefresh = true;
  }
}

void RubMealMainViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  // Passes the real drag state on, so scrolling with the finger down cannot arm a refresh.
  pullStep(scrollView, scrollView.isDragging());
}

void RubMealMainViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
  // Letting go beyond the threshold is the released position and the first
  // position of the way back at once: the bounce here ends in a single step.
  pullStep(scrollView, false);
  // The first call arms and this one starts the request. If the list is let go short of the
  // threshold, neither call does anything.
  pullStep(scrollView, false);
}

}  // namespace parlix
