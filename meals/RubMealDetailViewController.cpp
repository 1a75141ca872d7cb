/*
 * Builds and runs the detail screen of one meal invitation. The outlets are made first, then
 * viewDidLoad wires the taps, takes a working copy of the feed record, draws the header from it
 * and asks the engine for the invitation and its applicants. Stored replies and live replies pass
 * through the same respond methods, which update feedInfo, meal_ or feedLikes and then call
 * refeshHeaderView. Callbacks hold the screen weakly, so a reply that arrives after it has gone is
 * dropped. The isRubMeal flag switches to the just-published form, with a cancel button and no
 * bottom bar.
 */
#include "meals/RubMealDetailViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/PictureGridCell.h"
#include "Utils/Views/ViewBuilders.h"
#include "meals/RubMealDetailViewControllerDelegate.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace parlix {
namespace rub_meal_detail_view_controller {
using views::button;
using views::label;

// The layout is fixed at 320 points wide; only the height follows the screen. With a height of 568
// the table gets 568 - 50 = 518 points and the bottom bar starts at y = 518, so the two meet
// without overlapping.
constexpr double kWidth = 320;
constexpr double kBarHeight = 50;
// Reuse identifier of the applicant cells: the dequeue and the creation of a cell must use the
// same one, or no cell is ever reused.
constexpr const char* kAvatarItem = "avatar";
constexpr ui::Color kInk = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kTip = ui::Color::rgb255(140, 140, 140);
constexpr ui::Color kLine = ui::Color::rgb255(230, 230, 230);

// Aspect fill scales a picture until it covers the frame, so one with other proportions spills
// over the edges; clipping to bounds cuts that part off.
std::shared_ptr<ui::ImageView> imageView(const ui::Rect& frame) {
  auto v = std::make_shared<ui::ImageView>(frame);
  v->setContentMode(ui::ContentMode::ScaleAspectFill);
  v->setClipsToBounds(true);
  return v;
}

// The screen's interface: every outlet in its place; the header lays the
// parts out again on every refresh.
void buildOutlets(RubMealDetailViewController& s) {
  const double height = ui::Screen::mainScreen().bounds().height();
  s.rootView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, height));
  s.rootView->setBackgroundColor(ui::Color::whiteColor());
  s.tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, kWidth, height - kBarHeight), ui::TableViewStyle::Plain);
  s.tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  s.rootView->addSubview(s.tableView);

  s.headerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 300));
  s.headerView->setBackgroundColor(ui::Color::clear());
  s.rubMealContentView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 260));
  s.rubMealContentView->setBackgroundColor(ui::Color::whiteColor());
  s.headerView->addSubview(s.rubMealContentView);
  auto& c = s.rubMealContentView;

  // Host row.
  s.userAvatarImageView = imageView(ui::Rect(10, 10, 50, 50));
  c->addSubview(s.userAvatarImageView);
  // Same frame as the avatar picture and added after it, so it lies on top and receives the tap.
  // The place button further down covers its label in the same way.
  s.userAvatarButton = button(ui::Rect(10, 10, 50, 50));
  c->addSubview(s.userAvatarButton);
  s.userNameLabel = label(ui::Rect(70, 12, 150, 18), 15, kInk, true);
  c->addSubview(s.userNameLabel);
  s.genderImageView = std::make_shared<ui::ImageView>(ui::Rect(70, 38, 14, 14));
  c->addSubview(s.genderImageView);
  s.ageLabel = label(ui::Rect(87, 37, 24, 16), 12, kTip);
  c->addSubview(s.ageLabel);
  s.constellationLabel = label(ui::Rect(112, 37, 60, 16), 12, kTip);
  c->addSubview(s.constellationLabel);
  s.creditImageView = std::make_shared<ui::ImageView>(ui::Rect(250, 12, 60, 18));
  c->addSubview(s.creditImageView);
  s.creditLabel = label(ui::Rect(254, 12, 52, 18), 12, ui::Color::rgb255(255, 173, 14));
  c->addSubview(s.creditLabel);
  s.applyStateImgView = std::make_shared<ui::ImageView>(ui::Rect(262, 36, 48, 18));
  c->addSubview(s.applyStateImgView);

  // Topic with its badge.
  s.badgeImageView = std::make_shared<ui::ImageView>(ui::Rect(10, 72, 32, 18));
  c->addSubview(s.badgeImageView);
  s.badgeLabel = label(ui::Rect(10, 72, 32, 18), 10, ui::Color::whiteColor());
  s.badgeLabel->setTextAlignment(ui::TextAlignment::Center);
  c->addSubview(s.badgeLabel);
  s.titleTopicLabel = label(ui::Rect(45, 70, 215, 22), 17, kInk, true);
  c->addSubview(s.titleTopicLabel);

  // Time, place, gender and counts.
  s.timeLabel = label(ui::Rect(10, 100, 150, 18), 13, kInk);
  c->addSubview(s.timeLabel);
  s.stateLabel = label(ui::Rect(160, 100, 80, 18), 13, ui::Color::rgb255(156, 156, 156));
  c->addSubview(s.stateLabel);
  s.placeLabel = label(ui::Rect(10, 122, 280, 18), 13, kInk);
  s.placeLabel->setNumberOfLines(0);
  c->addSubview(s.placeLabel);
  s.placeButton = button(ui::Rect(10, 122, 294, 18));
  c->addSubview(s.placeButton);
  s.distanceView = label(ui::Rect(250, 100, 60, 18), 12, kTip);
  c->addSubview(s.distanceView);
  s.goalLabel = label(ui::Rect(10, 144, 100, 18), 13, kInk);
  c->addSubview(s.goalLabel);
  s.countsLabel = label(ui::Rect(150, 144, 160, 18), 12, kTip);
  s.countsLabel->setTextAlignment(ui::TextAlignment::Right);
  c->addSubview(s.countsLabel);

  // Tags and postscript.
  s.tagsView = std::make_shared<ui::View>(ui::Rect(10, 168, 300, 24));
  s.tagsView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  // Inset within tagsView: 300 - 2 * 6 = 288 wide and 24 - 2 * 3 = 18 high. A change to the size
  // of one view needs the matching change in the other.
  s.tagsLabel = label(ui::Rect(6, 3, 288, 18), 12, kTip);
  // Zero lines means no limit, so a long text wraps rather than being cut once the label is given
  // more height.
  s.tagsLabel->setNumberOfLines(0);
  s.tagsView->addSubview(s.tagsLabel);
  c->addSubview(s.tagsView);
  s.extraDescView = std::make_shared<ui::View>(ui::Rect(10, 198, 300, 24));
  s.extraDescLabel = label(ui::Rect(0, 3, 300, 18), 13, kInk);
  s.extraDescLabel->setNumberOfLines(0);
  s.extraDescView->addSubview(s.extraDescLabel);
  c->addSubview(s.extraDescView);
  s.invitedGroupButton = button(ui::Rect(10, 226, 300, 24));
  s.invitedGroupButton->setTitleColor(ui::Color::rgb255(62, 89, 133));
  s.invitedGroupButton->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
  // Starts hidden because an invitation need not name a group; getInvitedGroupId can come back
  // empty.
  s.invitedGroupButton->setHidden(true);
  c->addSubview(s.invitedGroupButton);

  // Applicants.
  s.applicantAreaView = std::make_shared<ui::View>(ui::Rect(0, 260, kWidth, 100));
  s.applicantAreaView->setBackgroundColor(ui::Color::whiteColor());
  auto line = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 0.5));
  line->setBackgroundColor(kLine);
  s.applicantAreaView->addSubview(line);
  s.applicantTipLabel = label(ui::Rect(10, 8, 200, 18), 13, kTip);
  s.applicantAreaView->addSubview(s.applicantTipLabel);
  s.applicantTipButton = button(ui::Rect(0, 0, kWidth, 30));
  s.applicantAreaView->addSubview(s.applicantTipButton);
  s.likesAvatarGridView = std::make_shared<ui::GridView>(ui::Rect(10, 32, 238, 28));
  s.applicantAreaView->addSubview(s.likesAvatarGridView);
  s.rubMealJoinView = std::make_shared<ui::View>(ui::Rect(10, 66, 300, 25));
  // Takes the bounds, not the frame: the button lives inside rubMealJoinView, and the frame's
  // origin of (10, 66) would shift it a second time.
  s.rubMealJoinButton = button(s.rubMealJoinView->bounds());
  s.rubMealJoinButton->setTitle(std::string(RubMealDetailViewController::kManageTitle));
  s.rubMealJoinButton->setTitleColor(ui::Color::rgb255(62, 89, 133));
  s.rubMealJoinView->addSubview(s.rubMealJoinButton);
  s.applicantAreaView->addSubview(s.rubMealJoinView);
  s.commentTipLabel = label(ui::Rect(10, 70, 200, 18), 13, kTip);
  s.applicantAreaView->addSubview(s.commentTipLabel);
  s.headerView->addSubview(s.applicantAreaView);

  // Sharing after publishing; its buttons are set up with the sharing code.
  s.rubMealShareView = std::make_shared<ui::View>(ui::Rect(0, 260, kWidth, 90));
  s.headerView->addSubview(s.rubMealShareView);

  // Bottom bar.
  s.bottomBar = std::make_shared<ui::View>(ui::Rect(0, height - kBarHeight, kWidth, kBarHeight));
  s.bottomButton = button(ui::Rect(10, 7, 230, 36));
  s.bottomButton->setTitleColor(ui::Color::whiteColor());
  // The disabled state gets its own white title, so the wording stays white when the button can't
  // be pressed.
  s.bottomButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Disabled);
  s.bottomBar->addSubview(s.bottomButton);
  s.commentButton = button(ui::Rect(248, 7, 62, 36));
  s.commentButton->setTitle("评论");
  s.commentButton->setTitleColor(ui::Color::whiteColor());
  s.bottomBar->addSubview(s.commentButton);
  s.rootView->addSubview(s.bottomBar);
}

}  // namespace rub_meal_detail_view_controller

namespace rmdvc = rub_meal_detail_view_controller;

// ---- Making ------------------------------------------------------------------------------------

RubMealDetailViewController::RubMealDetailViewController() = default;

// Detaches the table from this screen before the members go, as the table can outlive the screen
// if something else still holds it.
RubMealDetailViewController::~RubMealDetailViewController() {
  if (tableView) {
    tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>());
    tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>());
  }
}

// Registers the builder under kInterfaceName once; later calls find the name and return. The
// builder hands out a screen whose outlets are already in place, and make calls this before it
// loads the interface.
void RubMealDetailViewController::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto s = std::make_shared<RubMealDetailViewController>();
    rmdvc::buildOutlets(*s);
    return s;
  });
}

// Creates the screen and copies the arguments in before the view loads, which matters because
// viewDidLoad and the navigation bar read feedInfo and isRubMeal. If the registry yields nothing,
// a bare screen is made and loadView builds its outlets later.
std::shared_ptr<RubMealDetailViewController> RubMealDetailViewController::make(
    const KRScreenFactories::RubMealDetailArgs& args) {
  registerInterface();
  auto screen = ui::loadInterface<RubMealDetailViewController>(kInterfaceName);
  if (!screen) screen = std::make_shared<RubMealDetailViewController>();
  screen->args = args;
  // Still the opener's own record at this point; viewDidLoad replaces it with a copy.
  screen->feedInfo = args.feedInfo;
  screen->isRubMeal = args.isRubMeal;
  return screen;
}

void RubMealDetailViewController::loadView() {
  // A screen from the registered builder already has a rootView. Building again would replace
  // every outlet, so this runs just for the bare fallback from make.
  if (!rootView) rmdvc::buildOutlets(*this);
  setView(rootView);
}

// ---- Setting up ----------------------------------------------------------------------------------

void RubMealDetailViewController::initNormalTitleNavBarSubviews() {
  if (isRubMeal) {
    setTitle(std::string(kShareTitle));
    // The closure is kept by a button that belongs to this screen. A strong pointer in it would
    // form a cycle and keep the screen alive for good.
    setLeftButtonWithTitle(std::string(kCancelTitle), [weak = std::weak_ptr<RubMealDetailViewController>(sharedAs<RubMealDetailViewController>())](ui::Control&) {
      if (auto s = weak.lock()) s->shareBackAction();
    });
    // Leaves before moreButton is set, so in the just-published form it stays null here; that is
    // why its other uses test it first.
    return;
  }
  setTitle(std::string(kTitle));
  setRightButtonWithImageName(std::string(kMoreImage), [weak = std::weak_ptr<RubMealDetailViewController>(sharedAs<RubMealDetailViewController>())](ui::Control&) {
    if (auto s = weak.lock()) s->moreAction();
  });
  moreButton = titleNavBarRightBtn;
  if (moreButton) moreButton->setImage(ui::Image::named(kMoreImageHover), ui::ControlState::Highlighted);
}

// The order matters. The outlets are wired first, then feedInfo is replaced by the working copy
// and parsed, the header is drawn from what the opener knew, and last come the engine reads, whose
// replies write into that copy.
void RubMealDetailViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  if (!headerView) return;
  auto self = sharedAs<RubMealDetailViewController>();
  std::weak_ptr<RubMealDetailViewController> weak = self;

  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  auto& grid = *likesAvatarGridView;
  grid.setBackgroundColor(ui::Color::clear());
  grid.setItemInsets({});
  grid.setLayout(ui::GridViewLayout::Vertical);
  grid.setShowsVerticalScrollIndicator(false);
  grid.setShowsHorizontalScrollIndicator(false);
  grid.setScrollsToTop(false);
  // The grid sits inside the table's header; with its own scrolling off, a drag over the avatars
  // is left to the table.
  grid.setScrollEnabled(false);
  grid.setItemSpacing(kAvatarSpacing);
  grid.setRowSpacing(kAvatarSpacing);
  grid.setItemSize({kAvatarSide, kAvatarSide});
  grid.setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  grid.setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));

  // Turns a member function into an action that locks the screen at the moment of the tap and does
  // nothing if it's gone.
  auto on = [weak](void (RubMealDetailViewController::*method)()) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    };
  };
  userAvatarButton->addAction(on(&RubMealDetailViewController::userAvatarTapAction), ui::ControlEvent::TouchUpInside);
  placeButton->addAction(on(&RubMealDetailViewController::geoClickAction), ui::ControlEvent::TouchUpInside);
  invitedGroupButton->addAction(on(&RubMealDetailViewController::showGroupTimeLine), ui::ControlEvent::TouchUpInside);
  rubMealJoinButton->addAction(on(&RubMealDetailViewController::rubMealLikesTapAction),
                               ui::ControlEvent::TouchUpInside);
  applicantTipButton->addAction(on(&RubMealDetailViewController::likesTapAction), ui::ControlEvent::TouchUpInside);
  bottomButton->addAction(on(&RubMealDetailViewController::joinRubMeal), ui::ControlEvent::TouchUpInside);
  commentButton->addAction(on(&RubMealDetailViewController::commentAction), ui::ControlEvent::TouchUpInside);
  setUpSharePanel();

  setContentInsetForScrollView(tableView);
  if (isRubMeal) {
    // Just published: no bar; the table takes the whole view.
    bottomBar->removeFromSuperview();
    tableView->setFrame(view()->bounds());
  }
  startLocation();

  // The working copy; the opener's record never changes.
  auto copy = std::make_shared<KRFeedInfo>();
  if (feedInfo) {
    // The id is set here as well as after the parse, so the copy has it even when the record's
    // JSON can't be read as an object.
    copy->feedId = feedInfo->feedId;
    if (auto dict = base::json::parse(feedInfo->jsonString()); dict && dict->is_object()) {
      copy->setFeedInfoByDic(*dict);
      // Set again because setFeedInfoByDic works on the whole record and may touch the id; the
      // engine reads below must use the id the screen was opened with.
      copy->feedId = feedInfo->feedId;
    }
    // Carried over by hand, so the copy takes the opener's value whatever the JSON holds.
    copy->isTop = feedInfo->isTop;
  }
  feedInfo = copy;
  // Must run after the copy is in place and before the header is drawn, since it fills meal_,
  // hasInvitation_ and commentCount from feedInfo.
  parseInvitation();
  refeshHeaderView();

  readInvitation();
  readApplicants();
  setUpComments();

  if (moreButton) {
    moreButton->setHidden(!navigationController());
    // Stays disabled until respondForRubMealFeedShow gets a good reply, stored or live.
    moreButton->setEnabled(false);
  }
}

void RubMealDetailViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  if (auto v = view()) v->setBackgroundColor(ui::Color::whiteColor());
}

void RubMealDetailViewController::backAction(ui::Control* sender) { KRSuperViewController::backAction(sender); }

// Calls the base class directly, so anything later added to this class's backAction won't run for
// the cancel button.
void RubMealDetailViewController::shareBackAction() { KRSuperViewController::backAction(nullptr); }

// Asks for the position once. Latitude and longitude both at 0 stand for no position: that is the
// value before the answer, after a failure, and when location services are off.
void RubMealDetailViewController::startLocation() {
  userLatitude = userLongitude = 0;
  if (!KRLocationServiceUtil::isLocationServiceOpen()) return;
  std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      [weak](const std::optional<std::string>&) {
        if (auto s = weak.lock()) s->userLatitude = s->userLongitude = 0;
      },
      [weak](const geo::Location& location) {
        auto s = weak.lock();
        if (!s) return;
        s->userLatitude = location.coordinate.latitude;
        s->userLongitude = location.coordinate.longitude;
        // The header is redrawn unless both values are -180. A pair such as (31, -180) still
        // redraws; (-180, -180) is stored but doesn't.
        if (s->userLatitude != -180 || s->userLongitude != -180) s->refeshHeaderView();
      });
}

// ---- Roles ---------------------------------------------------------------------------------------

namespace rub_meal_detail_view_controller {
// Prefers the uid in the user record and falls back to the engine's own when that record or its
// uid is absent. Without an engine the result is empty, which callers must read as nobody signed
// in.
std::string signedInUid() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return {};
  if (auto me = engine->userInfo(); me && me->uid) return *me->uid;
  return engine->uid();
}
}  // namespace rub_meal_detail_view_controller

bool RubMealDetailViewController::isFeedOwner() const {
  if (!feedInfo || !feedInfo->userId) return false;
  const std::string me = rmdvc::signedInUid();
  // The empty test keeps a record with an empty userId from counting as one's own while nobody is
  // signed in.
  return !me.empty() && *feedInfo->userId == me;
}

// isLiked doubles as the mark for having applied. The owner is ruled out first, so an owner whose
// record has isLiked set isn't an applicant.
bool RubMealDetailViewController::isApplicant() const { return feedInfo && !isFeedOwner() && feedInfo->isLiked; }

// Reads one entry of props as text. A string comes back as it is and an integer is written out, so
// 42 gives "42". A missing key, an empty string, or another type such as 4.5, true or null gives
// nullopt, so callers need a single test.
std::optional<std::string> RubMealDetailViewController::propText(const char* key) const {
  if (!feedInfo || !feedInfo->props.is_object()) return std::nullopt;
  auto it = feedInfo->props.find(key);
  if (it == feedInfo->props.end()) return std::nullopt;
  std::string text;
  if (it->is_string()) text = it->get<std::string>();
  else if (it->is_number_integer()) text = std::to_string(it->get<int64_t>());
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> RubMealDetailViewController::getInvitedGroupId() const { return propText("invitedGroupId"); }

std::optional<std::string> RubMealDetailViewController::getInvitedGroupName() const {
  return propText("invitedGroupName");
}

// The delegate is held weakly, so this can return null and the result has to be checked on each
// use.
std::shared_ptr<RubMealDetailViewControllerDelegate> RubMealDetailViewController::detailDelegate() const {
  return delegate_.lock();
}

// ---- The invitation and its applicants --------------------------------------------------------------

void RubMealDetailViewController::readInvitation() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
  const auto feedId = feedInfo->feedId;
  // Captures the locals by reference, so it may only be called while this function is still
  // running.
  auto send = [&](int32_t tag, base::Error* error) { return engine->rubMealFeedShowWithFeedId(feedId, tag, error); };
  readStoredEngineReply(*engine, send, [weak](const KREngineReply& stored) {
    auto s = weak.lock();
    // A missing stored reply is skipped here; passing it on would be taken as a failure and bring
    // up the error message.
    if (s && stored) s->respondForRubMealFeedShow(stored);
  });
  loadStarted();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s) return;
        // Ends the load before the reply is judged, so the indicator is released on failure too.
        s->loadEnded();
        s->respondForRubMealFeedShow(reply);
      },
      send, "meal show");
}

// Counts the running loads so that two of them share one indicator. With the invitation and the
// applicants both under way the count goes 0, 1, 2; the first reply brings it to 1 and the
// indicator keeps turning, the second to 0 and it stops. Each call needs one loadEnded.
void RubMealDetailViewController::loadStarted() {
  if (loadsRunning_++ == 0 && loadingIndicator) loadingIndicator->startAnimating();
}

void RubMealDetailViewController::loadEnded() {
  // The test for a positive count keeps an extra call from pushing it below zero, after which the
  // next loadStarted wouldn't start the indicator.
  if (loadsRunning_ > 0 && --loadsRunning_ == 0 && loadingIndicator) loadingIndicator->stopAnimating();
}

// Follows the same two passes as readInvitation, with at most likesMaxCount asked for, and shares
// its load counter.
void RubMealDetailViewController::readApplicants() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
  const auto feedId = feedInfo->feedId;
  const int32_t count = likesMaxCount;
  auto send = [&](int32_t tag, base::Error* error) {
    return engine->rubMealFeedJoinUsersWithFeedId(feedId, -1, count, tag, error);
  };
  readStoredEngineReply(*engine, send, [weak](const KREngineReply& stored) {
    auto s = weak.lock();
    if (s && stored) s->respondForJoinUsers(stored);
  });
  loadStarted();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s) return;
        s->loadEnded();
        s->respondForJoinUsers(reply);
      },
      send, "meal applicants");
}

// Takes both stored and live replies. A failure shows a message and leaves the record as it was; a
// good reply is merged into the working copy, parsed again and drawn. feedInfo is used without a
// null test because readInvitation, which leads here, returns early when there is none.
void RubMealDetailViewController::respondForRubMealFeedShow(const std::optional<nlohmann::json>& reply) {
  if (!isGoodReply(reply)) {
    auto nav = navigationController();
    // The message goes on the navigation controller's view when there is one, so it isn't tied to
    // this screen's own view.
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, nav ? nav->view() : view(), nullptr);
    // A reply without an error code counts as 0.
    const int code = base::json::toInt(KorvaleEngineCore::getErrorCodeWithReponseDic(reply).value_or("0"), 0);
    // For these three codes the screen closes itself; after other errors it stays open with what
    // it already shows.
    if (code == kDeletedCode || code == kMissingCode || code == kClosedCode) {
      std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
      // Waits as long as the message is displayed, so it can be read before the screen goes. If
      // the user has left by then and the screen is gone, the weak pointer makes this a no-op.
      base::mainQueue().after(utils::KRUIUtils::errorMsgShowDelayTime(), [weak] {
        if (auto s = weak.lock()) s->backAction(nullptr);
      });
    }
    return;
  }
  if (moreButton) moreButton->setEnabled(true);
  const auto knownId = feedInfo->feedId;
  feedInfo->setFeedInfoByDic(base::json::dictForKey(*reply, "result"));
  // If the merge leaves the record without an id, the known one is put back, because later
  // requests are built from it.
  if (!feedInfo->feedId) feedInfo->feedId = knownId;
  parseInvitation();
  refeshHeaderView();
}

// The invitation travels as JSON inside the feed's text. This rebuilds meal_ from that text, so it
// must run after every change to feedInfo; otherwise meal_ and commentCount lag behind the record.
// meal_ is non-null afterwards even when the text is no invitation.
void RubMealDetailViewController::parseInvitation() {
  meal_ = std::make_shared<KRRubMealInfo>();
  const std::string text = feedInfo ? feedInfo->text.value_or("") : std::string();
  meal_->setRubMealInfoByText(text);
  auto parsed = base::json::parse(text);
  // Parsed a second time just to learn whether the text is a JSON object: "{}" counts as an
  // invitation, while plain words or a JSON array don't.
  hasInvitation_ = parsed && parsed->is_object();
  commentCount = meal_->commentCount;
}

// Replaces the applicant list as a whole rather than adding to it, so the live reply doesn't
// repeat the people from the stored one. A good reply with no "users" array empties the list.
void RubMealDetailViewController::respondForJoinUsers(const std::optional<nlohmann::json>& reply) {
  if (!isGoodReply(reply)) return;  // the avatars shown stay
  const auto& result = base::json::dictForKey(*reply, "result");
  std::vector<std::shared_ptr<KRRubMealInfo>> applicants;
  if (auto it = result.find("users"); it != result.end() && it->is_array()) {
    for (const auto& entry : *it) {
      auto applicant = std::make_shared<KRRubMealInfo>();
      applicant->setRubMealJoinUsersInfoByDic(entry);
      applicants.push_back(std::move(applicant));
    }
  }
  // Swapped in complete and before the refresh, since the grid takes its count and its cells from
  // feedLikes.
  feedLikes = std::move(applicants);
  refeshHeaderView();
}

// ---- Taps ------------------------------------------------------------------------------------------

void RubMealDetailViewController::pushScreen(const ui::ViewControllerPtr& screen) {
  auto nav = navigationController();
  if (nav && screen) nav->pushViewController(screen, true);
}

void RubMealDetailViewController::userAvatarTapAction() {
  // The profile is opened by user, so a tap does nothing until the record holds a non-empty uid.
  if (!feedInfo || !feedInfo->userInfo || !feedInfo->userInfo->uid || feedInfo->userInfo->uid->empty()) return;
  KRScreenFactories::ProfileArgs profile;
  profile.userInfo = feedInfo->userInfo;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kProfile, std::move(profile)));
}

void RubMealDetailViewController::geoClickAction() {
  // The address decides whether the map opens; the coordinates are passed on as they are, without
  // a check of their own.
  if (!feedInfo || !feedInfo->address || feedInfo->address->empty()) return;
  KRScreenFactories::MapChooseArgs map;
  map.latitude = feedInfo->latitude;
  map.longitude = feedInfo->longitude;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kMapChoose, std::move(map)));
}

void RubMealDetailViewController::showGroupTimeLine() {
  auto gid = getInvitedGroupId();
  if (!gid) return;
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId(*gid);
  // The id is required but the name isn't: a group without a name still opens.
  if (auto name = getInvitedGroupName()) group->setName(*name);
  KRScreenFactories::GroupHomeArgs home;
  home.groupInfo = group;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kGroupHome, std::move(home)));
}

void RubMealDetailViewController::rubMealLikesTapAction() {
  // Managing applicants is for the owner alone, so the role is checked at the tap itself, whatever
  // the header shows.
  if (!isFeedOwner()) return;
  KRScreenFactories::RubMealManageArgs manage;
  manage.feedInfo = feedInfo;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kRubMealManage, std::move(manage)));
}

// Reached from the tip button, an avatar or the empty part of the grid. The tip button can still
// be tapped while the grid is hidden, and the test stops that from opening the member list.
void RubMealDetailViewController::likesTapAction() {
  if (!feedInfo || likesAvatarGridView->isHidden()) return;
  KRScreenFactories::FeedLikeMembersArgs members;
  members.feedInfo = feedInfo;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kFeedLikeMembers, std::move(members)));
}

// ---- Table and grid ------------------------------------------------------------------------------

int RubMealDetailViewController::numberOfItemsInGridView(ui::GridView&) { return int(feedLikes.size()); }

// Reuses a cell if one of the right type is waiting, else makes one. An index out of range or an
// applicant without a user still yields a cell, showing the placeholder.
ui::GridViewCellPtr RubMealDetailViewController::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto item = std::dynamic_pointer_cast<PictureGridCell>(grid.dequeueReusableCell(rmdvc::kAvatarItem));
  if (!item) item = PictureGridCell::make(rmdvc::kAvatarItem, {kAvatarSide, kAvatarSide});
  std::shared_ptr<KRUserInfo> user;
  if (index >= 0 && size_t(index) < feedLikes.size() && feedLikes[size_t(index)])
    user = feedLikes[size_t(index)]->userInfo;
  // Called even when there is no user, with an empty address, because a reused cell still carries
  // the previous person's picture.
  KRImageLoader::shared().setImage(item->picture, user ? user->smallAvatarUrl().value_or("") : "",
                                   ui::Image::named(kAvatarPlaceholder));
  return item;
}

// The index is ignored: a tap on any avatar opens the whole member list, not that person's
// profile.
void RubMealDetailViewController::gridViewDidTapItemAtIndex(ui::GridView&, int) { likesTapAction(); }

void RubMealDetailViewController::gridViewDidTapOnEmptySpace(ui::GridView&) { likesTapAction(); }

}  // namespace parlix
