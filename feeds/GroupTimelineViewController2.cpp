// The group timeline's screen: its interface, the two lists with their
// cached and live first pages and paging, the tip views over an empty or
// closed list, the role, the embedding in the group container and the
// reactions to scrolling.

#include "feeds/GroupTimelineViewController2.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRHostedScreen.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/KRUserActionPathManager.h"
#include "Utils/Views/FeedChooseButton.h"
#include "Utils/Views/ViewBuilders.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace group_timeline_view_controller {
using views::button;
using views::label;
using views::setY;
using views::setHeight;

using Json = nlohmann::json;
using Timeline = GroupTimelineViewController2;

constexpr double kWidth = 320;
// Height of the white band at the lower end of the header. The cover button ends where it begins,
// so both are laid out from this one value.
constexpr double kEdgeHeight = 50;
constexpr double kOwnerHeadSide = 60;
constexpr ui::Color kGrey = ui::Color::rgb255(132, 132, 132);
constexpr ui::Color kInk = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kPaper = ui::Color::rgb255(244, 244, 244);
// What the interface file's views say (left to the interface).
constexpr std::string_view kFooterText = "加入群组后可查看更多动态";
constexpr std::string_view kVipTipText = "加入VIP群组后才能查看动态";
constexpr std::string_view kChatEntryTitle = "群聊";
constexpr std::string_view kPublishButtonTitle = "发布";
// The order must match the entries array in buildOutlets, which pairs titles and buttons by index.
// Moving a title alone would put it on a button with another action.
constexpr std::string_view kPanelTitles[] = {"拍照", "相册", "文字", "活动", "公告"};

std::shared_ptr<ui::TableView> table(const ui::Rect& frame) {
  auto t = std::make_shared<ui::TableView>(frame, ui::TableViewStyle::Plain);
  // The tables are see-through so that the group picture, which lies behind them in the container,
  // can be seen through the header's clear area.
  t->setBackgroundColor(ui::Color::clear());
  t->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  return t;
}

std::shared_ptr<ui::View> footer(std::string_view text) {
  auto v = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 60));
  v->setBackgroundColor(ui::Color::whiteColor());
  auto l = label(ui::Rect(0, 0, kWidth, 60), 13, kGrey);
  l->setText(std::string(text));
  l->setTextAlignment(ui::TextAlignment::Center);
  v->addSubview(l);
  return v;
}

// A view counts as shown once it has a superview. feedsTypeSwitch uses this to learn whether the
// visitors' footer is in place.
bool inHierarchy(const std::shared_ptr<ui::View>& v) { return v && v->superview(); }

void removeFromSuperview(const std::shared_ptr<ui::View>& v) {
  if (v && v->superview()) v->removeFromSuperview();
}

// Null when there is no engine; the methods that send requests check for it and then do nothing.
KorvaleEngine* engine() { return KorvaleEngine::shareInstancePtr().get(); }

// The client this screen belongs to: the engine's SDK context, else the application's.
SdkContext& clientContext() {
  auto e = KorvaleEngine::shareInstancePtr();
  if (e && e->ruZoduInstance()) return e->ruZoduInstance()->context();
  return *SdkContext::shareInstance();
}

// The page's feeds, each read into a new record, in the service's order;
// none for a page that carries no list (it changes nothing on screen).
std::optional<GroupTimelineViewController2::FeedList> feedsOf(const Json& reply) {
  // Two outcomes have to be kept apart. An empty array gives an empty list, which clears the table
  // and can bring up a tip; a missing or unreadable group_statuses gives nullopt, and the callers
  // then leave list and cursor alone.
  GroupTimelineViewController2::FeedList out;
  const auto* result = base::json::find(reply, "result");
  const auto* statuses = result ? base::json::find(*result, "group_statuses") : nullptr;
  if (!statuses || !statuses->is_array()) return std::nullopt;
  for (const auto& dict : *statuses) {
    // One entry that is not an object is skipped, so it does not cost the rest of the page.
    if (!dict.is_object()) continue;
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic(dict);
    out.push_back(std::move(feed));
  }
  return out;
}

// A reply without next_cursor yields 0. loadMoreFeeds treats 0 like the end of the list, since
// there is nothing to continue from.
int64_t cursorOf(const Json& reply) {
  const auto* result = base::json::find(reply, "result");
  return result ? base::json::int64ForKey(*result, "next_cursor", 0) : 0;
}

// Builds the whole view tree with fixed coordinates for a width of 320. The order in which
// subviews are added is their order from back to front: picture, tables, and within the header the
// buttons over the images. Header, footers, tips and publishing panel are made here but not
// attached; they are put in place later, when the state of the list and the group calls for them.
void buildOutlets(Timeline& s) {
  const double height = ui::Screen::mainScreen().bounds().height();
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, height));
  root->setBackgroundColor(ui::Color::whiteColor());
  s.rootView = root;

  s.containerView = std::make_shared<ui::View>(root->bounds());
  // Clipping matters because the picture is a 320 square that starts at -58.5: at rest its upper
  // 58.5 points are cut off and it reaches down to 261.5.
  s.containerView->setClipsToBounds(true);
  s.containerView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  root->addSubview(s.containerView);

  // The group picture lies behind the tables and follows their offset.
  s.bkImageView = std::make_shared<ui::ImageView>(ui::Rect(0, -58.5, kWidth, kWidth));
  s.bkImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  s.bkImageView->setClipsToBounds(true);
  s.containerView->addSubview(s.bkImageView);
  s.bkMaskImageView = std::make_shared<ui::ImageView>(s.bkImageView->bounds());
  s.bkMaskImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  s.bkImageView->addSubview(s.bkMaskImageView);

  s.feedTableView = table(root->bounds());
  s.essenceTableView = table(root->bounds());
  s.essenceTableView->setHidden(true);
  s.containerView->addSubview(s.feedTableView);
  s.containerView->addSubview(s.essenceTableView);
  // tableView stands for the table on screen. feedsTypeSwitch moves it together with the hidden
  // states, so other methods can use it without asking for the type.
  s.tableView = s.feedTableView;

  // Header: the picture area is see-through; the edge band carries the entries.
  s.headView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, Timeline::kTabHeadHeight));
  s.headView->setBackgroundColor(ui::Color::clear());
  // Covers the clear part of the header, so a tap on the picture behind the table still reaches an
  // action.
  s.groupCoverBtn = button(ui::Rect(0, 0, kWidth, Timeline::kTabHeadHeight - kEdgeHeight));
  s.headView->addSubview(s.groupCoverBtn);
  s.headEdgeview = std::make_shared<ui::View>(
      ui::Rect(0, Timeline::kTabHeadHeight - kEdgeHeight, kWidth, kEdgeHeight));
  s.headEdgeview->setBackgroundColor(ui::Color::whiteColor());
  s.headView->addSubview(s.headEdgeview);
  s.ownerHeadImageView = std::make_shared<ui::ImageView>(ui::Rect(10, 0, kOwnerHeadSide, kOwnerHeadSide));
  s.ownerHeadImageView->setClipsToBounds(true);
  s.ownerHeadImageView->layer().cornerRadius = 4;
  s.ownerHeadImageView->setImage(ui::Image::named(Timeline::kOwnerHeadPlaceholder));
  s.headView->addSubview(s.ownerHeadImageView);
  // Lies exactly over the owner's picture and is added after it, so the tap lands on the button.
  s.ownerHeadButton = button(s.ownerHeadImageView->frame());
  s.headView->addSubview(s.ownerHeadButton);
  s.membersLabel = label(ui::Rect(78, 0, 90, 18), 13, kInk);
  s.headView->addSubview(s.membersLabel);
  s.membersButton = button(ui::Rect(78, 0, 90, 24));
  s.headView->addSubview(s.membersButton);
  s.groupChatButton = button(ui::Rect(78, 0, 60, 24));
  s.groupChatButton->setTitle(std::string(kChatEntryTitle), ui::ControlState::Normal);
  s.groupChatButton->setTitleColor(ui::Color::rgb255(62, 89, 133), ui::ControlState::Normal);
  s.groupChatButton->titleLabel()->setFont(ui::Font::systemFont(13));
  s.headView->addSubview(s.groupChatButton);
  s.addMembersBtn = button(ui::Rect(172, 0, 70, 30));
  s.shareGroupBtn = button(ui::Rect(246, 0, 70, 30));
  for (const auto& b : {s.addMembersBtn, s.shareGroupBtn}) {
    b->titleLabel()->setFont(ui::Font::systemFont(12));
    b->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    s.headView->addSubview(b);
  }

  s.footerView = footer(kFooterText);
  // Each table gets a footer of its own, because one view can sit in only one superview.
  s.essenceFooterView = footer(kFooterText);

  s.noFeedNotifyView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 161));
  s.noFeedNotifyView->setBackgroundColor(ui::Color::clear());
  s.noFeedNotifyImageView = std::make_shared<ui::ImageView>(ui::Rect(23, 14, 275, 147));
  s.noFeedNotifyView->addSubview(s.noFeedNotifyImageView);
  s.privateLoserTipView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 230));
  s.privateLoserTipView->setBackgroundColor(ui::Color::whiteColor());
  s.privateLoserTipImageView = std::make_shared<ui::ImageView>(ui::Rect(20, 15, 280, 200));
  s.privateLoserTipView->addSubview(s.privateLoserTipImageView);
  s.vipGroupVisitorTipView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 120));
  s.vipGroupVisitorTipView->setBackgroundColor(ui::Color::whiteColor());
  auto vip = label(ui::Rect(0, 40, kWidth, 40), 14, kGrey);
  vip->setText(std::string(kVipTipText));
  vip->setTextAlignment(ui::TextAlignment::Center);
  s.vipGroupVisitorTipView->addSubview(vip);

  // Publishing panel (placed at set-up) and its floating button.
  s.publishFeedNewView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, Timeline::kPanelHeight));
  s.publishFeedNewView->setBackgroundColor(ui::Color::whiteColor());
  s.publishFeedbgImageView = std::make_shared<ui::ImageView>(s.publishFeedNewView->bounds());
  s.publishFeedbgImageView->setBackgroundColor(kPaper);
  s.publishFeedNewView->addSubview(s.publishFeedbgImageView);
  s.publishFeedTopBgImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kWidth, 1));
  s.publishFeedTopBgImageView->setBackgroundColor(ui::Color::rgb255(217, 217, 217));
  s.publishFeedNewView->addSubview(s.publishFeedTopBgImageView);
  // Pointers to the members, so that the loop can both build a button and store it in its outlet.
  // Adding an entry means changing this array, kPanelTitles and the loop's count of 5 together.
  std::shared_ptr<ui::Button>* entries[] = {&s.publishCameraButton, &s.publishAlbumButton, &s.publishTextButton,
                                            &s.publishActivityButton, &s.publishAnnouncementButton};
  for (size_t i = 0; i < 5; ++i) {
    // Five buttons of 60 with a gap of 3, starting at 4: they stand at 4, 67, 130, 193 and 256.
    // The last ends at 316, which leaves 4 on the right as on the left. The corner radius of 30
    // makes them round.
    auto b = button(ui::Rect(4 + 63.0 * double(i), 22, 60, 60));
    b->setTitle(std::string(kPanelTitles[i]), ui::ControlState::Normal);
    b->setTitleColor(kInk, ui::ControlState::Normal);
    b->setBackgroundColor(ui::Color::whiteColor());
    b->layer().cornerRadius = 30;
    b->titleLabel()->setFont(ui::Font::systemFont(14));
    s.publishFeedNewView->addSubview(b);
    *entries[i] = b;
  }
  // The managers' notice: a dark tip standing over the publish button.
  s.notifyButton = button(ui::Rect(0, 0, 170, 28));
  s.notifyButton->setBackgroundColor(ui::Color::white(0, 0.7));
  s.notifyButton->layer().cornerRadius = 14;
  s.notifyButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
  s.notifyButton->titleLabel()->setFont(ui::Font::systemFont(13));
  // Notice and button are one and the same view under two names, so hiding or moving one does the
  // same to the other.
  s.notifyView = s.notifyButton;
  s.publicFeedBtn = button(ui::Rect(250, 0, 60, Timeline::kPublishButtonLift));
  s.publicFeedBtn->setTitle(std::string(kPublishButtonTitle), ui::ControlState::Normal);
  s.publicFeedBtn->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
  s.publicFeedBtn->titleLabel()->setFont(ui::Font::boldSystemFont(14));
  // Without the picture the button simply has no background. The caps of 5 keep its corners from
  // being stretched.
  if (auto bg = ui::Image::named(Timeline::kActionBackground)) s.publicFeedBtn->setBackgroundImage(bg->stretchableImage(5, 5), ui::ControlState::Normal);
}

}  // namespace group_timeline_view_controller

namespace gtvc = group_timeline_view_controller;

// ---- Making --------------------------------------------------------------------------------------

std::shared_ptr<GroupTimelineViewController2> GroupTimelineViewController2::init() {
  // Registration has to come before loading, as loadInterface finds the builder by name. Should
  // loading still give nothing, a bare screen is made, and loadView builds its outlets when the
  // view is first needed.
  registerInterface();
  auto screen = ui::loadInterface<GroupTimelineViewController2>(kInterfaceName);
  if (!screen) screen = std::make_shared<GroupTimelineViewController2>();
  // A timeline opened anywhere ends the group-creation path.
  KRUserActionPathManager::shareInstance().setCreateGroupActionPath(false);
  return screen;
}

void GroupTimelineViewController2::registerInterface() {
  // Stands before the early return, so the chooser's interfaces are registered even if this
  // screen's own name is already known.
  FeedChooseButton::registerInterfaces();
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto s = std::make_shared<GroupTimelineViewController2>();
    gtvc::buildOutlets(*s);
    return s;
  });
}

GroupTimelineViewController2::~GroupTimelineViewController2() {
  // The listeners are held weakly; the managers drop expired ones.
  if (feedTableView) {
    // A table may be held by someone else and outlive the screen, so it must let go of its data
    // source and delegate first. The outlets are null for a screen whose interface was not built.
    feedTableView->setDataSource({});
    feedTableView->setDelegate({});
  }
  if (essenceTableView) {
    essenceTableView->setDataSource({});
    essenceTableView->setDelegate({});
  }
}

// A screen made without its interface builds the same outlets here.
void GroupTimelineViewController2::loadView() {
  // rootView tells whether the outlets exist. A screen from the registered builder already has
  // them, and building again would replace views that are in use.
  if (!rootView) gtvc::buildOutlets(*this);
  setView(rootView);
}

// The last offset lives in the client's context and not in the screen, so timelines of the same
// client share it. A y of 0 means that no scrolling is under way; scrollViewDidScroll relies on
// this.
ui::Point GroupTimelineViewController2::lastScrollOffset() {
  auto& c = gtvc::clientContext();
  return {c.timelineLastScrollOffsetX, c.timelineLastScrollOffsetY};
}

void GroupTimelineViewController2::setLastScrollOffset(ui::Point offset) {
  auto& c = gtvc::clientContext();
  c.timelineLastScrollOffsetX = offset.x;
  c.timelineLastScrollOffsetY = offset.y;
}

// ---- Setting up ------------------------------------------------------------------------------------

void GroupTimelineViewController2::initNormalTitleNavBarSubviews() {
  // An embedded timeline has no list chooser and no info button of its own, so it stays on the
  // main list unless told otherwise.
  if (timeLineType != kStandAlone) return;
  setRightButtonWithTitle(std::string(isUnionGroup() ? kUnionInfoTitle : kGroupInfoTitle),
                          action(&GroupTimelineViewController2::rightButtonAction));
  feedChooseButton = std::dynamic_pointer_cast<FeedChooseButton>(
      utils::KRUIUtils::loadViewFromNibNamed(FeedChooseButton::kGroupInterfaceName));
  if (!feedChooseButton || !titleNavBar) return;
  // The bar includes the status bar on system 7 and later, which puts the centre 20 points lower.
  feedChooseButton->setCenter({160, isSystem7OrLater() ? 44.0 : 24.0});
  titleNavBar->addSubview(feedChooseButton);
  // The chooser belongs to the screen and keeps these handlers. A strong reference inside them
  // would hold the screen in a cycle.
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  auto paint = [weak](bool left) {
    auto s = weak.lock();
    if (!s || !s->feedChooseButton) return;
    auto l = s->feedChooseButton->friendsFeedButton();
    auto r = s->feedChooseButton->groupFeedButton();
    l->setBackgroundImage(ui::Image::named(left ? "segmented_l_choose_selected" : "segmented_l_choose_nomarl"),
                          ui::ControlState::Normal);
    r->setBackgroundImage(ui::Image::named(left ? "segmented_r_choose_nomarl" : "segmented_r_choose_selected"),
                          ui::ControlState::Normal);
    l->setTitleColor(left ? ui::Color::whiteColor() : gtvc::kGrey, ui::ControlState::Normal);
    r->setTitleColor(left ? gtvc::kGrey : ui::Color::whiteColor(), ui::ControlState::Normal);
  };
  feedChooseButton->friendsFeedButtonClick(
      [weak, paint](bool) {
        auto s = weak.lock();
        if (!s) return;
        paint(true);
        // The cached page is asked for only while the list has not been loaded. Once it has, even
        // if it is empty, going back to it just shows what is there, without a request.
        s->feedsTypeSwitch(kFeedList, !s->feedInfos, false);
      },
      [weak, paint](bool) {
        auto s = weak.lock();
        if (!s) return;
        paint(false);
        s->feedsTypeSwitch(kEssenceList, !s->essenceFeedInfos, false);
      });
  // Sets the colours of the starting state only; loading the first list is left to viewDidLoad.
  paint(true);
}

void GroupTimelineViewController2::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // Everything below works on outlets, so without them the set-up stops here.
  if (!containerView) return;
  auto self = me<GroupTimelineViewController2>();
  std::weak_ptr<GroupTimelineViewController2> weak = self;
  observeNotifications();

  comments->setUp();

  const double barHeight = titleNavBar ? titleNavBar->frame().height() : 0;
  // Both tables share this screen as data source and delegate. The callbacks get the table as an
  // argument, and customFeedInfos finds the list that belongs to it.
  for (const auto& t : {feedTableView, essenceTableView}) {
    t->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    t->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    setContentInsetForScrollView(t, ui::EdgeInsets{barHeight, 0, 0, 0});
  }
  feedControl = ui::PullToRefreshView::attach(feedTableView, [weak] {
    if (auto s = weak.lock()) s->feedBeginPull();
  });
  essenceControl = ui::PullToRefreshView::attach(essenceTableView, [weak] {
    if (auto s = weak.lock()) s->essenceBeginPull();
  });
  view()->setBackgroundColor(ui::Color::whiteColor());

  // Turns an action method into a callback that holds the screen weakly. The sender is passed as
  // null, so the methods wired up here cannot rely on it.
  auto on = [weak](void (GroupTimelineViewController2::*method)(ui::Control*)) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)(nullptr);
    };
  };
  ownerHeadButton->addAction(on(&GroupTimelineViewController2::ownerHeadAction), ui::ControlEvent::TouchUpInside);
  groupChatButton->addAction(on(&GroupTimelineViewController2::groupChatAction), ui::ControlEvent::TouchUpInside);
  membersButton->addAction(on(&GroupTimelineViewController2::membersClickAction), ui::ControlEvent::TouchUpInside);
  addMembersBtn->addAction(on(&GroupTimelineViewController2::addMemberAction), ui::ControlEvent::TouchUpInside);
  shareGroupBtn->addAction(on(&GroupTimelineViewController2::shareGroupAction), ui::ControlEvent::TouchUpInside);
  groupCoverBtn->addAction(on(&GroupTimelineViewController2::setGroupImageAction), ui::ControlEvent::TouchUpInside);
  publicFeedBtn->addAction(on(&GroupTimelineViewController2::publishFeedActon), ui::ControlEvent::TouchUpInside);
  if (notifyButton)
    notifyButton->addAction(
        [weak] {
          // With the panel already open the notice does nothing, so a second tap does not run the
          // publish action again.
          if (auto s = weak.lock(); s && !s->isPublishViewShown()) s->publishFeedActon(nullptr);
        },
        ui::ControlEvent::TouchUpInside);
  publishCameraButton->addAction(on(&GroupTimelineViewController2::publishFeedFromCameraAction),
                                 ui::ControlEvent::TouchUpInside);
  publishAlbumButton->addAction(on(&GroupTimelineViewController2::pulishFeedFromLibraryAction),
                                ui::ControlEvent::TouchUpInside);
  publishTextButton->addAction(on(&GroupTimelineViewController2::publishTextAction), ui::ControlEvent::TouchUpInside);
  publishActivityButton->addAction(on(&GroupTimelineViewController2::publishActivityAction),
                                   ui::ControlEvent::TouchUpInside);
  publishAnnouncementButton->addAction(on(&GroupTimelineViewController2::publishAnnouncementAction),
                                       ui::ControlEvent::TouchUpInside);

  // Run once before the first page, to give the header its content, and again below when the
  // publishing views have been added, so that they get the right visibility.
  refreshGroupInfoShow();
  if (feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(true);
  // Asks for the cached page first and then for the live one. The insets and tips follow when a
  // page arrives.
  feedsTypeSwitch(kFeedList, true, false);

  // Paging keeps the group of this moment.
  pagingGroupId_ = groupInfo && groupInfo->groupId() ? *groupInfo->groupId() : std::string();
  feedInfiniteScroll = ui::InfiniteScrollView::attach(feedTableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreFeeds(kFeedList);
  });
  // The switch above has already decided whether paging is shown, but there was no footer to apply
  // it to. Only the flag was recorded, and it is passed on to the new footer here.
  setShowsInfiniteScrolling(*feedTableView, showsInfiniteScrolling(*feedTableView));
  if (timeLineType == kStandAlone) {
    essenceInfiniteScroll = ui::InfiniteScrollView::attach(essenceTableView, [weak] {
      if (auto s = weak.lock()) s->loadMoreFeeds(kEssenceList);
    });
    setShowsInfiniteScrolling(*essenceTableView, showsInfiniteScrolling(*essenceTableView));
  }

  refreshMyRole();
  // Listeners are added late, after the tables and footers are in place, so a callback that
  // refreshes the screen finds its views.
  if (auto groups = KRGroupsManager::shareInstancePtr())
    groups->addListener(std::static_pointer_cast<KRGroupsManagerListener>(self));
  if (auto msgs = KRMsgManager::shareInstancePtr())
    msgs->addMessageListener(std::static_pointer_cast<KRMessageListener>(self));

  addPublishFeedView();
  refreshGroupInfoShow();

  // Inside a container the bar is the container's business. The content moves to the top and takes
  // the full height, and the own bar leaves the view but stays alive, because its height is still
  // read for the insets.
  if (!ownerViewController.expired()) {
    ui::Rect f = containerView->frame();
    containerView->setFrame(ui::Rect(f.x(), 0, f.width(), view()->bounds().height()));
    if (titleNavBar) titleNavBar->removeFromSuperview();
    setContentInsetForScrollView(tableView);
  }
}

void GroupTimelineViewController2::observeNotifications() {
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  // any_cast matches the exact type. The poster has to put a FeedPtr into the notification; a
  // pointer to a derived or const feed would give null, and the event would be ignored.
  auto feedOf = [](const base::Notification& n) -> FeedPtr {
    const auto* feed = std::any_cast<FeedPtr>(&n.object);
    return feed ? *feed : nullptr;
  };
  // Ties an observation to the screen: the handle is kept in observations_, and the callback locks
  // a weak pointer first, so a notification that arrives while the screen is going away does
  // nothing.
  auto observe = [&](std::string_view name, std::function<void(GroupTimelineViewController2&, const base::Notification&)> f) {
    observations_.emplace_back(center, center.addObserver(this, std::string(name), nullptr,
                                                           [weak, f](const base::Notification& n) {
                                                             if (auto s = weak.lock()) f(*s, n);
                                                           }));
  };
  observe(GroupContainer::kShowPublishViewNotification, [](GroupTimelineViewController2& s, const base::Notification& n) {
    // Anything but a boolean true counts as hide.
    s.setPublicViewShow(n.userInfo.is_boolean() && n.userInfo.get<bool>());
  });
  observe(KRFeedPulishManager::kFeedStartNotification, [feedOf](GroupTimelineViewController2& s, const base::Notification& n) {
    if (auto feed = feedOf(n)) s.handleStartPublicFeed(feed);
  });
  observe(KRFeedPulishManager::kFeedFinishNotification, [feedOf](GroupTimelineViewController2& s, const base::Notification& n) {
    if (auto feed = feedOf(n)) s.handleFinishPublicFeed(feed);
  });
  observe(KRFeedPulishManager::kFeedFailedNotification, [feedOf](GroupTimelineViewController2& s, const base::Notification& n) {
    // The error text is optional. A missing or non-text value becomes an empty string, and the
    // failure is still handled.
    const auto* error = n.userInfo.is_object() ? base::json::find(n.userInfo, KRFeedPulishManager::kFeedFailedErrorKey) : nullptr;
    if (auto feed = feedOf(n)) s.handleFailedPublicFeed(feed, error && error->is_string() ? error->get<std::string>() : "");
  });
  observe(KRFeedPulishManager::kFeedAnimationFinishNotification,
          [](GroupTimelineViewController2& s, const base::Notification&) { s.tmpAnimationFinishPublicFeed(); });
}

// ---- Overridden screen operations ------------------------------------------------------------------

std::shared_ptr<ui::NavigationController> GroupTimelineViewController2::timelineNavigationController() const {
  // An embedded screen pushes through its container's navigation; its own is the fallback. A null
  // result means the screen belongs to no navigation at all, which viewDidDisappear takes as the
  // sign that it has been left.
  if (auto owner = ownerViewController.lock()) {
    if (auto nav = owner->navigationController()) return nav;
  }
  return navigationController();
}

void GroupTimelineViewController2::backAction(ui::Control* sender) {
  // After creating a group, going back leads to the first tab and not through the screens of the
  // creation path. If there is no application object or tab bar, the ordinary way back is taken.
  if (isCreatGroupGoIn) {
    if (auto* app = KRAppDelegateInterface::shared()) {
      if (auto tabs = app->mainTabViewController(); tabs && tabs->tabBar()) {
        tabs->tabBar()->selectIndex(0);
        return;
      }
    }
  }
  KRSuperViewController::backAction(sender);
}

std::string GroupTimelineViewController2::conversationGroupId() const {
  return groupInfo && groupInfo->groupId() ? *groupInfo->groupId() : std::string();
}

void GroupTimelineViewController2::refreshBadgeView() {
  if (auto container = std::dynamic_pointer_cast<GroupContainer>(ownerViewController.lock()))
    container->refreshBadgeView();
}

// ---- The list of a table -----------------------------------------------------------------------------

std::optional<GroupTimelineViewController2::FeedList>* GroupTimelineViewController2::customFeedInfos(
    const ui::TableView* table) {
  // A given table decides alone, and a table that is neither of the two has no list; without a
  // table the type on screen decides. The result has three levels: a null pointer for no such
  // list, an empty optional for a list not loaded yet, and a filled one that may hold zero feeds.
  // Callers must check them in that order.
  if (table) {
    if (table == feedTableView.get()) return &feedInfos;
    if (table == essenceTableView.get()) return &essenceFeedInfos;
    return nullptr;
  }
  if (feedType == kFeedList) return &feedInfos;
  if (feedType == kEssenceList) return &essenceFeedInfos;
  return nullptr;
}

std::shared_ptr<ui::TableView> GroupTimelineViewController2::tableOf(int type) const {
  return type == kEssenceList ? essenceTableView : feedTableView;
}

int GroupTimelineViewController2::typeOf(const ui::TableView& table) const {
  return &table == essenceTableView.get() ? kEssenceList : kFeedList;
}

bool GroupTimelineViewController2::isExistWithGroup() const {
  if (!groupInfo || !groupInfo->groupId()) return false;
  auto groups = KRGroupsManager::shareInstancePtr();
  // Membership means that the groups manager knows the id. The role plays no part, so this answer
  // is there before the role reply comes in.
  return groups && groups->getGroupInfoByGid(*groupInfo->groupId()) != nullptr;
}

bool GroupTimelineViewController2::isUnionGroup() const { return groupInfo && groupInfo->cat2 == 1; }
bool GroupTimelineViewController2::isVIPGroup() const { return groupInfo && groupInfo->needPay == 1; }

bool GroupTimelineViewController2::isFeedVisible() const {
  if (!groupInfo) return false;
  const int64_t read = groupInfo->groupSetting.is_object()
                           ? base::json::int64ForKey(groupInfo->groupSetting, KRGroupInfo::kStatusReadRole, 0)
                           : 0;
  // Compared unsigned, as the levels are.
  return uint64_t(int64_t(groupInfo->role())) >= uint64_t(read) && groupInfo->cat1() == 2;
}

bool GroupTimelineViewController2::isEssence(const KRFeedInfo& feed) {
  return feed.props.is_object() && base::json::intForKey(feed.props, "group_status_type") == 1;
}

bool GroupTimelineViewController2::showsInfiniteScrolling(const ui::TableView& table) const {
  return typeOf(table) == kEssenceList ? essencePagingShown_ : feedPagingShown_;
}

// The wish is recorded even when the footer has not been attached yet; viewDidLoad applies it
// after attaching.
void GroupTimelineViewController2::setShowsInfiniteScrolling(const ui::TableView& table, bool shown) {
  const bool essence = typeOf(table) == kEssenceList;
  (essence ? essencePagingShown_ : feedPagingShown_) = shown;
  if (auto footer = essence ? essenceInfiniteScroll : feedInfiniteScroll) footer->setShown(shown);
}

// ---- Switching lists -------------------------------------------------------------------------------

void GroupTimelineViewController2::feedsTypeSwitch(int type, bool needCacheFeeds, bool needRefreshFeeds) {
  if (bgMarkButtonView && !bgMarkButtonView->isHidden()) bgMarkBtnClicked(nullptr);
  // For a member the publishing views go with the main list. For a visitor they are left alone
  // here, since refreshGroupInfoShow sets them.
  if (isExistWithGroup()) setPublishViewsHidden(type == kEssenceList);
  if (type == kFeedList || type == kEssenceList) {
    const bool essence = type == kEssenceList;
    auto shown = essence ? essenceTableView : feedTableView;
    auto other = essence ? feedTableView : essenceTableView;
    shown->setDecelerationRate(1.0);
    // A glide still running in the table being left should not carry on once that table is hidden;
    // the shown table gets its normal rate back.
    other->setDecelerationRate(0.0);
    other->setHidden(true);
    shown->setHidden(false);
    tableView = shown;
    // The header follows the table on screen; the hidden table lets go of it
    // first, or it would still count it as its own while the other shows it.
    if (headView && shown->tableHeaderView() != headView) {
      if (other->tableHeaderView() == headView) other->setTableHeaderView(nullptr);
      shown->setTableHeaderView(headView);
    }
    setShowsInfiniteScrolling(*shown, (essence ? essenceNextCursor : nextCursor) != kNoMorePages);
    // Has to follow the line above: for a visitor who has reached the limit the footer text takes
    // the place of paging, even though the cursor would allow more pages.
    if (gtvc::inHierarchy(essence ? essenceFooterView : footerView)) setShowsInfiniteScrolling(*shown, false);
    // Set before the pages are asked for, because firstPageRespond and the tips look up the
    // current list by this type.
    feedType = type;
    // Cached and live page both end in firstPageRespond, so the live one replaces the cached one.
    // The early return skips tips and insets, which are redone there when a page arrives.
    if (needCacheFeeds) {
      readCachedPage(type);
      refreshPage(type);
      return;
    }
    if (needRefreshFeeds) refreshPage(type);
  }
  checkAndShowNoFeedNotifyView();
  refreshTableViewContentInset();
}

// ---- First pages ---------------------------------------------------------------------------------------

void GroupTimelineViewController2::getCacheFeeds() { readCachedPage(kFeedList); }
void GroupTimelineViewController2::refreshFeeds() { refreshPage(kFeedList); }
void GroupTimelineViewController2::getCacheEssenceFeeds() { readCachedPage(kEssenceList); }
void GroupTimelineViewController2::refreshEssenceFeeds() { refreshPage(kEssenceList); }

void GroupTimelineViewController2::readCachedPage(int type) {
  auto* e = gtvc::engine();
  if (!e || !groupInfo) return;
  const auto gid = groupInfo->groupId();
  const int32_t count = FeedTimelineCell2::shownCount();
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  // Asks with the same cursor, counts and page size as refreshPage; keep the two calls in step. A
  // missing stored reply is passed over in silence, as the live request is the one that reports
  // failures.
  readStoredEngineReply(
      *e,
      [&](int32_t tag, base::Error* error) {
        return type == kEssenceList
                   ? e->feedEssenceTimelineWithGroupId(gid, count, count, kFirstPageCursor, kPageCount, tag, error)
                   : e->feedTimelineWithGroupId(gid, 0, count, count, kFirstPageCursor, kPageCount, std::nullopt, tag,
                                                error);
      },
      [weak, type](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s || !reply) return;
        s->firstPageRespond(type, reply);
      });
}

void GroupTimelineViewController2::refreshPage(int type) {
  auto* e = gtvc::engine();
  if (!e || !groupInfo) return;
  const auto gid = groupInfo->groupId();
  const int32_t count = FeedTimelineCell2::shownCount();
  // The block is registered under its tag before the request goes out, so a quick reply already
  // finds it.
  const int32_t tag = e->getConnectTag();
  // Held strongly: the pull-to-refresh control is ended whatever happens.
  auto self = me<GroupTimelineViewController2>();
  e->addOnAppServiceBlock(
      [self, type](int32_t, const KREngineReply& reply, const std::optional<base::Error>& error) {
        auto control = type == kEssenceList ? self->essenceControl : self->feedControl;
        // The control is ended only if it is loading: a refresh that did not start from a pull
        // leaves it alone.
        if (control && control->isLoading()) control->stopLoading(std::string(error ? "刷新失败" : "刷新成功"));
        self->firstPageRespond(type, reply);
      },
      tag);
  base::Error error;
  const bool sent =
      type == kEssenceList
          ? e->feedEssenceTimelineWithGroupId(gid, count, count, kFirstPageCursor, kPageCount, tag, &error)
          : e->feedTimelineWithGroupId(gid, 0, count, count, kFirstPageCursor, kPageCount, std::nullopt, tag, &error);
  if (!sent) PLX_LOG_WARN("group timeline page not sent: {}", error.description);
}

void GroupTimelineViewController2::doRefreshFeedsRespond(const std::optional<nlohmann::json>& reply) {
  firstPageRespond(kFeedList, reply);
}

void GroupTimelineViewController2::doRefreshEssenceFeedsRespond(const std::optional<nlohmann::json>& reply) {
  firstPageRespond(kEssenceList, reply);
}

void GroupTimelineViewController2::firstPageRespond(int type, const std::optional<nlohmann::json>& reply) {
  // No reply at all and a refused one are told apart only in the message. Both return before the
  // list is touched, so the feeds on screen outlast a failed refresh.
  if (!reply) {
    utils::KRUIUtils::showWarningTip(kLoadFailedText, view(), kWarningHUDDuration);
    return;
  }
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  const bool essence = type == kEssenceList;
  auto page = gtvc::feedsOf(*reply);
  if (!page) return;
  // Counts accepted first pages for each list. loadMoreFeeds remembers the number when it sends
  // and can tell from it that its list has been replaced.
  ++(essence ? essenceFirstPages : feedFirstPages);
  auto& list = essence ? essenceFeedInfos : feedInfos;
  list = std::move(*page);
  if (!essence) {
    // Feeds still waiting in the publishing queue come back with every first page.
    if (auto queue = KRFeedPulishManager::shareInstancePtr(); queue && groupInfo) {
      // The list was just replaced by the service's page, which does not know feeds that are still
      // being sent. Without this step they would vanish from the screen at every refresh. The
      // essence list takes no such feeds.
      for (const auto& waiting : queue->getPublishingFeedsBygId(groupInfo->groupId())) mockInsertFeed(waiting);
    }
  }
  auto& cursor = essence ? essenceNextCursor : nextCursor;
  cursor = gtvc::cursorOf(*reply);
  auto t = tableOf(type);
  // Paging is set by the cursor first. refreshGroupInfoShow comes after it because it counts the
  // new list and, for a visitor, may put the footer in place of paging.
  setShowsInfiniteScrolling(*t, cursor != kNoMorePages);
  refreshGroupInfoShow();
  t->reloadData();
  checkAndShowNoFeedNotifyView();
}

// ---- Paging -----------------------------------------------------------------------------------------------

void GroupTimelineViewController2::loadMoreFeeds(int type) {
  const bool essence = type == kEssenceList;
  auto footer = essence ? essenceInfiniteScroll : feedInfiniteScroll;
  const int64_t cursor = essence ? essenceNextCursor : nextCursor;
  auto t = tableOf(type);
  // 0 means that no first page has brought a cursor yet, or that the last reply had none. The
  // running indicator is stopped as well, or it would go on turning with no request behind it.
  if (cursor == kNoMorePages || cursor == 0) {
    if (footer) footer->stopLoading();
    setShowsInfiniteScrolling(*t, false);
    return;
  }
  auto* e = gtvc::engine();
  if (!e) return;
  const int32_t count = FeedTimelineCell2::shownCount();
  const std::string gid = pagingGroupId_;
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  // Example: the page is sent at 2, and a pull brings a new first page that makes it 3. When the
  // old reply arrives, 2 no longer equals 3 and it is dropped, as appending it would mix two
  // readings of the list.
  const uint64_t firstPage = type == kEssenceList ? essenceFirstPages : feedFirstPages;
  sendEngineRequest(
      *e,
      [weak, type, firstPage](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s) return;
        const bool essence = type == kEssenceList;
        // Comes before the checks, so the footer stops for a dropped, refused or unreadable page
        // too.
        if (auto footer = essence ? s->essenceInfiniteScroll : s->feedInfiniteScroll) footer->stopLoading();
        // A newer first page replaced the list this page continued.
        if (firstPage != (essence ? s->essenceFirstPages : s->feedFirstPages)) return;
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
          return;
        }
        auto page = gtvc::feedsOf(*reply);
        if (!page) return;
        auto& list = essence ? s->essenceFeedInfos : s->feedInfos;
        if (!list) list.emplace();
        // An ordinary record already listed is not listed twice (a pinned copy may stand beside it).
        for (auto& feed : *page) {
          // New feeds push older ones down, so a page may bring a feed that is already listed.
          // With {7*, 1, 7} a page of 7 and 8 adds only 8; with {7*, 1} it adds both, because the
          // pinned copy does not count. A feed without an id cannot be compared and is added.
          const bool listed = feed->feedId && std::any_of(list->begin(), list->end(), [&](const FeedPtr& f) {
                                return !f->isTop && f->feedId == feed->feedId;
                              });
          if (!listed) list->push_back(std::move(feed));
        }
        auto& cursor = essence ? s->essenceNextCursor : s->nextCursor;
        // Moves on only after a page was taken over. After a failed request the old cursor stays,
        // and the next attempt asks for the same page.
        cursor = gtvc::cursorOf(*reply);
        auto t = s->tableOf(type);
        s->setShowsInfiniteScrolling(*t, cursor != kNoMorePages);
        t->reloadData();
        s->refreshTableViewContentInset();
      },
      [&](int32_t tag, base::Error* error) {
        return essence ? e->feedEssenceTimelineWithGroupId(gid, count, count, cursor, kPageCount, tag, error)
                       : e->feedTimelineWithGroupId(gid, 0, count, count, cursor, kPageCount, std::nullopt, tag,
                                                    error);
      },
      "group timeline page");
}

void GroupTimelineViewController2::feedBeginPull() {
  // The control can start loading without a finger on the table. isScrollViewDrag is set when a
  // drag begins and used up here, so one drag leads to one refresh at the most.
  if (!isScrollViewDrag) {
    // Nobody pulled: close the band without asking.
    if (feedControl && feedControl->isLoading()) feedControl->stopLoading();
    return;
  }
  isScrollViewDrag = false;
  refreshFeeds();
}

void GroupTimelineViewController2::essenceBeginPull() {
  // The same rule for the essence table. Both tables share the one flag, as a drag can only happen
  // on the table that is shown.
  if (!isScrollViewDrag) {
    if (essenceControl && essenceControl->isLoading()) essenceControl->stopLoading();
    return;
  }
  isScrollViewDrag = false;
  refreshEssenceFeeds();
}

// ---- Insets, tips and the group display ------------------------------------------------------------------

void GroupTimelineViewController2::refreshTableViewContentInset() {
  // In the tab the bar is taken out of the view but keeps its height.
  const double h = titleNavBar ? titleNavBar->frame().height() : 0;
  // The infinite-scroll footer keeps its own room at the bottom.
  for (const auto& t : {feedTableView, essenceTableView}) {
    if (!t) continue;
    ui::View::animate(kInsetAnimation, [t, h] {
      // The current inset is read and only top, left and right are changed; the bottom belongs to
      // the paging footer. A fresh inset with a bottom of 0 would take its room away.
      ui::EdgeInsets in = t->contentInset();
      in.top = h;
      in.left = 0;
      in.right = 0;
      t->setContentInset(in);
    });
    t->setScrollIndicatorInsets(ui::EdgeInsets{h, 0, 0, 0});
  }
}

void GroupTimelineViewController2::checkAndShowNoFeedNotifyView() {
  auto* list = customFeedInfos(nullptr);
  // A list that was not loaded yet is neither empty nor filled here, so the notice stays as it is
  // until a page arrives.
  const bool hasList = list && *list;
  const bool empty = hasList && (*list)->empty();
  const double headHeight = headView ? headView->bounds().height() : 0;
  if (noFeedNotifyView) {
    // The essence list gets the notice whenever it is empty. The main list gets it only if the
    // feeds are not open to this user according to isFeedVisible.
    if (empty && (feedType == kEssenceList || !isFeedVisible())) {
      // Both tips sit under the header: the group's header stays in sight
      // and in reach over an empty list of either kind.
      noFeedNotifyImageView->setFrame(ui::Rect(23, 14, 275, 147));
      noFeedNotifyImageView->setImage(ui::Image::named(feedType == kFeedList ? kNoFeedPicture : kNoEssencePicture));
      ui::Rect f = noFeedNotifyView->frame();
      noFeedNotifyView->setFrame(ui::Rect(f.x(), headHeight, f.width(), 161));
      // Taken out and added again, so the notice moves to the table now on screen and lies on top
      // of its content.
      gtvc::removeFromSuperview(noFeedNotifyView);
      tableView->addSubview(noFeedNotifyView);
    } else if (hasList && !empty) {
      gtvc::removeFromSuperview(noFeedNotifyView);
    }
  }
  const bool member = isExistWithGroup();
  if (privateLoserTipView) {
    // The role reply is awaited first, so the closed-group tip does not appear before the service
    // has answered. The three tips exclude one another: each later block removes the earlier ones
    // before it shows its own, which gives the VIP tip the last word.
    if (isGetRole && !member && groupInfo && groupInfo->cat1() == 1) {
      gtvc::removeFromSuperview(noFeedNotifyView);
      gtvc::setY(*privateLoserTipView, headHeight);
      privateLoserTipImageView->setImage(
          ui::Image::named(isUnionGroup() ? kUnionPrivateTipPicture : kGroupPrivateTipPicture));
      gtvc::removeFromSuperview(privateLoserTipView);
      tableView->addSubview(privateLoserTipView);
    } else {
      gtvc::removeFromSuperview(privateLoserTipView);
    }
  }
  if (vipGroupVisitorTipView) {
    if (isVIPGroup() && empty && !member) {
      gtvc::removeFromSuperview(noFeedNotifyView);
      gtvc::removeFromSuperview(privateLoserTipView);
      // On a view lower than 500 the tip moves up by 20 to fit: under a header of 200 it starts at
      // 180.
      gtvc::setY(*vipGroupVisitorTipView, view()->frame().height() < 500 ? headHeight - 20 : headHeight);
      gtvc::removeFromSuperview(vipGroupVisitorTipView);
      tableView->addSubview(vipGroupVisitorTipView);
      return;
    }
    gtvc::removeFromSuperview(vipGroupVisitorTipView);
  }
}

void GroupTimelineViewController2::refreshGroupInfoShow() {
  if (!containerView) return;
  // The header comes first, because the tips below it are placed by its height.
  refreshGroupheadView();
  checkAndShowNoFeedNotifyView();
  refreshGroupheadContent();
  const bool standAlone = timeLineType == kStandAlone;
  const bool hasMenu = groupInfo && groupInfo->menuArray.is_array() && !groupInfo->menuArray.empty();
  // Stretches the shown table down to the container's lower edge: in a container of 504, a table
  // starting at y = 0 becomes 504 high.
  auto fitTable = [this] {
    if (tableView && containerView) gtvc::setHeight(*tableView, containerView->bounds().height() - tableView->frame().y());
  };
  if (isExistWithGroup()) {
    for (const auto& t : {feedTableView, essenceTableView}) {
      // Paging off together with a table footer is the state the visitors' branch leaves behind.
      // Once the user has joined, both are undone; a member's list that simply has no more pages
      // carries no footer and is not touched.
      if (t && !showsInfiniteScrolling(*t) && t->tableFooterView()) {
        setShowsInfiniteScrolling(*t, true);
        t->setTableFooterView(nullptr);
      }
    }
    refreshBadgeView();
    if (standAlone && feedType == kFeedList) setPublishViewsHidden(false);
    // A group with a menu keeps the publishing views for administrators and the owner. myRole
    // comes with the reply to refreshMyRole, which runs this method again, so the views can change
    // once the role is known.
    if (hasMenu && myRole != KRGroupInfo::kRoleAdministrator && myRole != KRGroupInfo::kRoleOwner) {
      setPublishViewsHidden(true);
    } else {
      fitTable();
    }
  } else {
    if (auto* list = customFeedInfos(nullptr); list && tableView) {
      const size_t n = *list ? (*list)->size() : 0;
      // A visitor may page until kVisitorFeedLimit feeds are listed. If the limit were 20, 19
      // feeds would still page and 20 would show the text about joining. Paging is turned on here
      // without a look at the cursor; loadMoreFeeds turns it off when there is nothing to continue
      // from.
      if (n < kVisitorFeedLimit) {
        setShowsInfiniteScrolling(*tableView, true);
        tableView->setTableFooterView(nullptr);
      } else {
        setShowsInfiniteScrolling(*tableView, false);
        tableView->setTableFooterView(feedType == kEssenceList ? essenceFooterView : footerView);
      }
    }
    if (standAlone) setPublishViewsHidden(true);
    if (hasMenu) {
      setPublishViewsHidden(true);
    } else {
      fitTable();
    }
  }
  refreshTableViewContentInset();
  refreshNotifyView();
  // The title is refreshed only in the container with exactly this class name; the cast then makes
  // sure that it really offers the operation.
  if (auto owner = ownerViewController.lock(); owner && owner->className() == "KRGroupMainViewController") {
    if (auto container = std::dynamic_pointer_cast<GroupContainer>(owner)) container->refreshTitle();
  }
}

void GroupTimelineViewController2::refreshMyRole() {
  auto* e = gtvc::engine();
  if (!e || !groupInfo || !groupInfo->groupId()) return;
  const std::string gid = *groupInfo->groupId();
  const std::string uid = e->uid();
  // Held strongly, so the screen lives at least until the reply has been handled.
  auto self = me<GroupTimelineViewController2>();
  sendEngineRequest(
      *e,
      [self](const KREngineReply& reply) {
        if (!isGoodReply(reply)) return;
        const auto* result = base::json::find(*reply, "result");
        // A good reply without a result sets the role to 0, while a refused one returns above and
        // leaves the earlier role in force.
        self->myRole = result ? int32_t(base::json::intForKey(*result, "role")) : 0;
        // Set before the display is refreshed, since the closed-group tip waits for it.
        self->isGetRole = true;
        self->refreshGroupInfoShow();
      },
      [&](int32_t tag, base::Error* error) { return e->groupuserShowRoleWithGroupId(gid, uid, tag, error); },
      "role request");
}

// ---- Embedding ----------------------------------------------------------------------------------------------

void GroupTimelineViewController2::switchViewToShow(bool shown) {
  hideNotifyView();
  // While another view is shown, this table should not react to the scroll-to-top gesture.
  if (tableView) tableView->setScrollsToTop(shown);
  if (!shown) closeKeyboardOrExpressView();
}

void GroupTimelineViewController2::refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) {
  // The group has to be replaced first, as the display, the members and the role request all read
  // it. The lists are not asked for again here.
  groupInfo = group;
  refreshGroupInfoShow();
  // Cleared even when there is no new group, so the former group's members do not linger.
  membersArray.clear();
  if (group)
    for (const auto& m : group->recentMembers()) membersArray.push_back(m);
  refreshMyRole();
}

void GroupTimelineViewController2::resizeViewContainerFrame() {
  if (!isViewLoaded()) return;
  // Keeps the greatest height seen, so repeated calls do not shrink the view step by step. With
  // 504 and a reduction of 44 the first call gives 460; the second takes the maximum of 504 and
  // 460 and gives 460 again.
  originalContainerViewHeight = std::max(originalContainerViewHeight, view()->frame().height());
  gtvc::setHeight(*view(), originalContainerViewHeight - delHeightFromParent);
  removeExpressViewAndToolbarView(false);
  if (delHeightFromParent != 0) setPublishViewsHidden(true);
}

void GroupTimelineViewController2::setSubViewTableViewDelHeight(double height) {
  const double old = delHeightFromParent;
  // Stored before resizeViewContainerFrame runs, which subtracts it. The old value is kept aside,
  // because the way back needs it to move the content.
  delHeightFromParent = height;
  if (height > 0) {
    setPublishViewsHidden(true);
    resizeViewContainerFrame();
  } else {
    setPublishViewsHidden(false);
    if (tableView) {
      ui::Point o = tableView->contentOffset();
      // Gives back the height that was taken away before: with an old value of 44, an offset of
      // 144 returns to 100.
      tableView->setContentOffset({o.x, o.y - old});
    }
  }
}

// ---- Appearance --------------------------------------------------------------------------------------------------

void GroupTimelineViewController2::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // The size is settled first, because refreshGroupInfoShow fits the table to the container's
  // height.
  resizeViewContainerFrame();
  refreshBadgeView();
  refreshGroupInfoShow();
  // With the chat lying over the timeline, the appearance is passed on to it. Only without it is
  // bViewDisappear cleared, which lets the next disappearance run its clean-up again.
  if (chatViewController && chatViewController->isViewLoaded() && chatViewController->view()->superview()) {
    chatViewController->viewWillAppear(animated);
  } else {
    bViewDisappear = false;
    closeKeyboardOrExpressView();
  }
}

void GroupTimelineViewController2::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  if (chatViewController && chatViewController->isViewLoaded() && chatViewController->view()->superview()) {
    const ui::Rect b = view()->bounds();
    // Placed again on every appearance, as the view's bounds may have changed since the chat was
    // added.
    chatViewController->view()->setFrame(ui::Rect(b.x(), kChatTop, b.width(), b.height()));
  }
}

void GroupTimelineViewController2::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  gtvc::removeFromSuperview(bgMarkButtonView);
  closeKeyboardOrExpressView();
  removeExpressViewAndToolbarView(true);
  // The part below runs once for each time the flag was cleared, so a repeated call neither tells
  // the chat twice nor hides the panel again.
  if (!bViewDisappear) {
    bViewDisappear = true;
    if (chatViewController && chatViewController->isViewLoaded() && chatViewController->view()->superview())
      chatViewController->viewWillDisappear(animated);
    hidePublishFeedView();
  }
}

void GroupTimelineViewController2::viewDidDisappear(bool animated) {
  KRSuperViewController::viewDidDisappear(animated);
  // Without a navigation the screen has been left for good. The chat's tie to its owner is cut
  // before it is told that it disappeared; a screen merely covered by another one keeps both.
  if (!timelineNavigationController() && chatViewController) {
    if (auto hosted = std::dynamic_pointer_cast<KRHostedScreen>(chatViewController))
      hosted->setOwnerViewController(nullptr);
    chatViewController->viewDidDisappear(animated);
  }
  refreshBadgeView();
}

// ---- Scrolling ------------------------------------------------------------------------------------------------------

void GroupTimelineViewController2::scrollViewWillBeginDragging(ui::ScrollView&) {
  // A drag ends what the user was in the middle of: the pending reply, the keyboard and the open
  // panel. It also sets the flag that lets the pull-to-refresh handlers send a request.
  comments->resetReply();
  isScrollViewDrag = true;
  closeKeyboardOrExpressView();
  hidePublishFeedView();
}

void GroupTimelineViewController2::scrollViewDidScroll(ui::ScrollView& scrollView) {
  layoutHeadPicture(&scrollView);
  // Read before it is overwritten further down, because the direction comes from comparing the two
  // offsets.
  const ui::Point last = lastScrollOffset();
  const double y = scrollView.contentOffset().y;
  if (last.y != 0 && publishFeedNewView) {
    // Moving from 40 to 60 hides the publishing views, and only for the main table; going back
    // from 60 to 40 under the finger shows them again. A stored 0 gives no direction, so the first
    // step after a rest changes nothing. Asking for y > 0 keeps the bounce above the top from
    // hiding them, and the alpha checks keep an animation from being started at each step.
    if (y > 0 && y > last.y) {
      if (publishFeedNewView->alpha() != 0 && &scrollView == feedTableView.get()) setPublishViewsAlpha(0, true);
    } else if ((!scrollView.isDecelerating() || y == 0) && publishFeedNewView->alpha() == 0) {
      setPublishViewsAlpha(1, true);
    }
  }
  setLastScrollOffset(scrollView.contentOffset());
  actionsBkBtnClick(nullptr);
}

void GroupTimelineViewController2::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
  if (willDecelerate) return;
  // Without a glide the table is at rest now: the stored offset goes back to 0 and the publishing
  // views return. If a glide follows, scrollViewDidEndDecelerating does the same at its end.
  setLastScrollOffset({0, 0});
  setPublishViewsAlpha(1, true);
}

void GroupTimelineViewController2::scrollViewDidEndDecelerating(ui::ScrollView&) {
  setLastScrollOffset({0, 0});
  setPublishViewsAlpha(1, true);
}

}  // namespace parlix
