/*
 * Runs a group's screen as a strip of tab buttons above a horizontally paging scroll view, with
 * one child screen per tab. planTabs turns the group, the user's role and the plugin list into an
 * ordered tab list, from which the child screens and then the buttons are built. A page's view
 * enters the scroll view only when its tab is first reached. A tap just moves the scroll offset;
 * the scroll callbacks place the page and tell the old and new screens. Page, button and offset
 * lookups all go by index, so titlesArray and viewContrllersArray must stay aligned.
 */
#include "groups/container/KRGroupMainViewController.h"

#include <algorithm>
#include <cmath>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRGroupContainerScreens.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRStatusBarUtils.h"
#include "Utils/KRTabBarView.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "data/KRMsgManager.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/container/KRPluginItemViewController.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace parlix {

using Home = GroupHomePageViewController;

namespace kr_group_main_view_controller {

constexpr ui::Color kTabBlue = ui::Color::rgb255(65, 163, 245);
constexpr double kStripSideMargin = 14;
constexpr double kPluginIconWidth = 44;

}  // namespace kr_group_main_view_controller

// ---- Tables ----

KRGroupMainViewController::TabPlan KRGroupMainViewController::planTabs(const KRGroupInfo& group, int role,
                                                                        const nlohmann::json& plugins,
                                                                        int initialTag) {
  // Entry order is page order. maxTabCount caps everything except the plugin list, which is added
  // on top. An ordinary group with no union and two plugins gets feed, chat and the first plugin,
  // which fills the cap of 3, then the plugin list as a fourth entry.
  TabPlan plan;
  const bool isUnion = group.cat2 == KRGroupInfo::kCat2Union;
  // In a union group, roles below 3 get no chat tab. The cap drops from 4 to 3 with it, so every
  // branch below leaves exactly one free slot for a plugin or the activities tab.
  plan.hasChat = !(isUnion && role < 3);
  plan.entries.push_back({"动态", kTagFeed});
  if (isUnion) {
    if (plan.hasChat) plan.entries.push_back({"聊天", kTagChat});
    plan.entries.push_back({"联盟", kTagUnion});
    plan.maxTabCount = plan.hasChat ? 4 : 3;
    plan.hasUnion = true;
  } else if (group.groupInUnionId() && !group.groupInUnionId()->empty()) {
    plan.entries.push_back({"聊天", kTagChat});
    plan.entries.push_back({"联盟", kTagUnion});
    plan.maxTabCount = 4;
    plan.hasUnion = true;
  } else {
    plan.entries.push_back({"聊天", kTagChat});
    plan.maxTabCount = 3;
  }
  plan.initialTag = initialTag;
  // This fallback runs before the plugin loop, so that a plugin marked as main can still replace
  // the feed as the opening tab.
  if (plan.initialTag == kTagChat && !plan.hasChat) plan.initialTag = kTagFeed;
  if (plugins.is_array()) {
    // k counts accepted plugins only. A skipped non-object uses up no tag, so tag kTagFirstPlugin
    // + k stays the position k in plan.pluginTabs, which updateTitleAndViewControllers depends on.
    int k = 0;
    for (const auto& item : plugins) {
      if (int(plan.entries.size()) >= plan.maxTabCount) break;
      if (!item.is_object()) continue;
      plan.entries.push_back({base::json::stringForKey(item, "name"), kTagFirstPlugin + k});
      plan.pluginTabs.push_back(item);
      // The "main" flag counts only when there is no chat tab, and it then overrides the tab the
      // caller asked for.
      if (!plan.hasChat && base::json::boolForKey(item, "main", false)) plan.initialTag = kTagFirstPlugin + k;
      ++k;
    }
  }
  // Activities takes the slot only if no plugin did. When it loses the slot, hasActivities stays
  // unset and the plugin list page is told to offer activities itself.
  if (int(plan.entries.size()) < plan.maxTabCount) {
    plan.entries.push_back({"活动", kTagActivities});
    plan.hasActivities = true;
  }
  const bool hasServerPlugins = plugins.is_array() && !plugins.empty();
  // A paying group gets the list even when the server sent no plugins.
  if (hasServerPlugins || group.needPay == 1) {
    plan.entries.push_back({"", kTagPluginList});
    plan.hasPluginList = true;
  }
  // The requested tag may have no tab, for example activities when a plugin took its slot. After
  // this check the opening tag can be found in the entries.
  const bool known = std::any_of(plan.entries.begin(), plan.entries.end(),
                                 [&](const TabEntry& e) { return e.tag == plan.initialTag; });
  if (!known) plan.initialTag = kTagFeed;
  return plan;
}

int KRGroupMainViewController::pageAt(double x, double width) {
  // With a width of 320, an offset of 700 gives page 2. A zero width, and a negative offset from
  // pulling past the left edge, both count as page 0 and avoid the division.
  if (width <= 0 || x <= 0) return 0;
  return int(std::floor(x / width));
}

KRGroupMainViewController::Badge KRGroupMainViewController::badgeFor(bool unionBelowManager, int unread,
                                                                     int notifyType, bool stripCollapsed) {
  // Union roles below manager have no chat tab to carry a badge, so their unread count is ignored.
  // Otherwise notify type 2 shows the dot and any other type the number, never both.
  if (unionBelowManager || unread < 1) return {};
  Badge badge;
  if (notifyType == 2) {
    badge.dot = true;
  } else {
    badge.number = true;
  }
  // With the strip collapsed the badge is out of sight, so the arrow has to signal the unread
  // messages.
  badge.arrowHighlighted = stripCollapsed;
  return badge;
}

KRGroupMainViewController::JoinButton KRGroupMainViewController::joinButtonFor(const KRGroupInfo& group,
                                                                               bool invited,
                                                                               std::optional<double> appliedAt,
                                                                               double now) {
  // The order of the tests decides: an invitation beats everything, and the union type beats
  // payment. Only an application still within its lifetime yields false; one aged exactly
  // kApplicationLifetime has already expired and can be made again. Both times must be in the unit
  // of that constant.
  if (invited) return {std::string(Home::kAcceptInvite), true};
  if (group.cat2 == KRGroupInfo::kCat2Union) return {std::string(kJoinUnion), true};
  if (group.needPay == 1) return {std::string(Home::kBecomeVip), true};
  if (appliedAt) {
    if (now - *appliedAt < Home::kApplicationLifetime) return {std::string(kApplied), false};
    return {std::string(kApplyAgain), true};
  }
  return {std::string(kApply), true};
}

double KRGroupMainViewController::menuButtonWidth(size_t count, double width) {
  // The deductions are 11 for each margin or gap: two for one button, three for two, four for
  // three. At a width of 320 the buttons are 298, 143.5 and 92 wide. More than three buttons still
  // get a third each.
  if (count <= 1) return width - 22;
  if (count == 2) return (width - 33) / 2;
  return (width - 44) / 3;
}

// ---- Life ----

std::shared_ptr<KRGroupMainViewController> KRGroupMainViewController::make() {
  // viewDidLoad hands out shared and weak pointers to this object, so it has to be owned by a
  // shared_ptr from the start.
  return std::shared_ptr<KRGroupMainViewController>(new KRGroupMainViewController());
}

KRGroupMainViewController::~KRGroupMainViewController() {
  // The scroll view may outlive this object if something else holds it, so its delegate is
  // cleared. The notification centre was given the raw this pointer as its key and must drop it
  // here.
  if (mainScrollView) mainScrollView->setDelegate({});
  base::NotificationCenter::defaultCenter().removeObserver(this);
}

KRGroupMainVCDelegate* KRGroupMainViewController::tabPage(const ui::ViewControllerPtr& page) {
  // Gives null both for a null page and for a screen without this interface, such as the plain
  // fallback from makePage, so callers test the result before using it.
  return dynamic_cast<KRGroupMainVCDelegate*>(page.get());
}

bool KRGroupMainViewController::isUnionGroup() const { return groupInfo && groupInfo->cat2 == KRGroupInfo::kCat2Union; }
bool KRGroupMainViewController::isVIPGroup() const { return groupInfo && groupInfo->needPay == 1; }

bool KRGroupMainViewController::isNeedChatViewController() const {
  // The same rule as hasChat in planTabs, with a missing group counting as no chat. Change the two
  // together.
  return groupInfo && !(isUnionGroup() && groupInfo->role() < 3);
}

void KRGroupMainViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  // Registers once, even if the view is loaded again. The pointer handed over shares ownership
  // with this controller but points at its listener base.
  if (!listening_) {
    listening_ = true;
    auto self = me<KRGroupMainViewController>();
    KRGroupsManager::shareInstance().addListener(std::shared_ptr<KRGroupsManagerListener>(self, self.get()));
  }
  const double barHeight = titleNavBar ? titleNavBar->frame().height() : 64;
  const double width = root->bounds().width();
  mainScrollView = std::make_shared<ui::ScrollView>(
      ui::Rect(0, barHeight, width, root->bounds().height() - barHeight));
  mainScrollView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  mainScrollView->setPagingEnabled(true);
  mainScrollView->setShowsHorizontalScrollIndicator(false);
  mainScrollView->setScrollsToTop(false);
  mainScrollView->setClipsToBounds(true);
  // The delegate is held weakly because this controller owns the scroll view; a strong reference
  // back would keep both alive.
  mainScrollView->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(me<KRGroupMainViewController>()));
  // Goes in at the bottom, so the title bar and the strip draw over the pages, which placePage may
  // let reach up beneath them.
  root->insertSubview(mainScrollView, 0);

  tabView = std::make_shared<ui::View>(ui::Rect(0, barHeight, width, kStripHeight));
  tabView->setBackgroundColor(ui::Color::white(1, 0.97));
  tabView->setClipsToBounds(true);
  root->addSubview(tabView);
  tabSliderView = std::make_shared<ui::View>(ui::Rect(kr_group_main_view_controller::kStripSideMargin, 6, 60, kStripHeight - 12));
  tabSliderView->setBackgroundColor(kr_group_main_view_controller::kTabBlue);
  tabSliderView->layer().cornerRadius = 6;
  tabSliderView->setClipsToBounds(true);
  tabView->addSubview(tabSliderView);
  badgeViewContainer = std::make_shared<ui::View>(ui::Rect(0, 2, 22, 20));
  badgeView = std::make_shared<KRBadgeView>(ui::Rect(0, 0, 22, 20));
  badgeImageView = std::make_shared<ui::ImageView>(ui::Image::named("s_n_round_red_dot"));
  badgeImageView->setFrame(ui::Rect(0, 4, 10, 10));
  badgeViewContainer->addSubview(badgeView);
  badgeViewContainer->addSubview(badgeImageView);
  // The badge lies on top of the chat button, and taps have to pass through it to that button.
  badgeViewContainer->setUserInteractionEnabled(false);
  tabView->addSubview(badgeViewContainer);

  // The handlers below live in controls this controller owns, so they capture it weakly to avoid a
  // cycle.
  std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
  // The group's settings, for members and visitors alike.
  setRightButtonWithImageName("s_n_toolbar_more", [weak](ui::Control&) {
    if (auto s = weak.lock()) s->groupManagerAction();
  });
  tabExpandArrow = std::make_shared<ui::Button>();
  tabExpandArrow->setFrame(ui::Rect(width - 84, barHeight - 40, 36, 36));
  tabExpandArrow->setImage(ui::Image::named("s_n_arrow_down"), ui::ControlState::Normal);
  tabExpandArrow->setImage(ui::Image::named("s_n_arrow_down_hover"), ui::ControlState::Highlighted);
  tabExpandArrow->addTarget(self(), [weak](ui::Control&, const ui::ControlEventInfo&) {
    if (auto s = weak.lock()) s->expandTabAction();
  }, ui::ControlEvent::TouchUpInside);
  if (titleNavBar) titleNavBar->addSubview(tabExpandArrow);
  privateImg = std::make_shared<ui::ImageView>(ui::Image::named(kPrivateMark));
  privateImg->setHidden(true);
  if (titleNavBar) titleNavBar->addSubview(privateImg);

  auto& groups = KRGroupsManager::shareInstance();
  // When the groups manager knows the group, its own record replaces the one passed in, so the
  // role and tabs come from the joined group. Otherwise the user is treated as a visitor and a
  // full rebuild is marked as due.
  if (auto joined = groupInfo && groupInfo->groupId() ? groups.getGroupInfoByGid(*groupInfo->groupId()) : nullptr) {
    groupInfo = joined;
    oldRole = joined->role();
    inGroupList = true;
    refreshPluginList();
  } else {
    isNeedRefreshAll = true;
  }
  // The order matters: the buttons are made from the titlesArray that this call fills. No page is
  // placed yet; that waits for firstDisplay, called from viewWillAppear.
  updateTitleAndViewControllers();
  createTitleButtons();
  addAndRemoveBottomButtonToView();
  // Half a turn stands for an open strip, as in expandTab, and the strip starts at its full
  // height.
  tabExpandArrow->setTransform(ui::Transform::rotation(M_PI));
  // Cleared before the request, so that an answer cannot be overwritten. While it is false,
  // placePage does not pass group info on to the pages.
  hasGetGroupInfoFromServer = false;
  getGroupInfoFromServer();
  showGuideIfNeeded();
  // statusObserver_ holds no observer; it only marks that one is registered, so a second load does
  // not add another.
  if (!statusObserver_) {
    base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(GroupContainer::kWhisperHideStatusBarNotification), nullptr,
        [weak](const base::Notification& note) {
          // The sender may pass a boolean or the number 1; any other value shows the status bar
          // again.
          if (auto s = weak.lock()) s->whisperHidesStatusBar(note.userInfo.is_boolean() ? note.userInfo.get<bool>()
                                                                                        : note.userInfo == 1);
        });
    statusObserver_ = std::make_shared<int>(0);
  }
}

void KRGroupMainViewController::whisperHidesStatusBar(bool hide) {
  KRStatusBarUtils::setStatusBarHide(hide);
  isHideStatusBar = hide;
}

void KRGroupMainViewController::showGuideIfNeeded() {
  if (!KRUserGuideConfig::newPeopleGuideShowForVcType(kScreenName)) return;
  // While the view is still loading it may not belong to a window yet, so the key window stands
  // in. With neither, nothing is shown and the guide is not marked as seen.
  auto window = view()->window();
  if (!window) window = ui::Application::shared().keyWindow();
  if (!window) return;
  guideView = std::make_shared<ui::View>(window->bounds());
  auto background = std::make_shared<ui::ImageView>(ui::Image::named("switch_group_guide_image@2x.png"));
  background->setFrame(ui::Rect(0, 120, window->bounds().width(), 123));
  guideView->setBackgroundColor(ui::Color::white(0, 0.4));
  guideView->addSubview(background);
  auto tap = std::make_shared<ui::Button>();
  // Covers the whole overlay, so a tap anywhere closes the guide. Only that tap marks it as seen,
  // not its appearance.
  tap->setFrame(guideView->bounds());
  std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
  tap->addTarget(self(), [weak](ui::Control&, const ui::ControlEventInfo&) {
    auto s = weak.lock();
    if (!s || !s->guideView) return;
    KRUserGuideConfig::setNewGuideShowYES(kScreenName);
    // The member is reset at once, so a second tap during the fade returns early. The local copy,
    // captured by both blocks, keeps the view alive until it is removed.
    auto guide = s->guideView;
    s->guideView.reset();
    ui::View::animate(0.3, [guide] { guide->setAlpha(0); }, [guide](bool) { guide->removeFromSuperview(); });
  }, ui::ControlEvent::TouchUpInside);
  guideView->addSubview(tap);
  window->addSubview(guideView);
}

// ---- Tabs ----

ui::ViewControllerPtr KRGroupMainViewController::makePage(int tag, const nlohmann::json& plugin, int k) {
  // Needs a non-null groupInfo, which updateTitleAndViewControllers checks first. The meaning of k
  // depends on the tag: a plugin's position for plugin pages, and for the plugin list 1 when it
  // must show activities itself, else 0.
  ui::ViewControllerPtr page;
  switch (tag) {
    case kTagFeed: {
      KRScreenFactories::GroupTimelineArgs args;
      args.groupInfo = groupInfo;
      args.groupId = groupInfo->groupId();
      args.cmtDlg = cmtDlg;
      args.timeLineType = 0;
      args.owner = self();
      args.isCreatGroupGoIn = isCreatGroupGoIn;
      page = KRScreenFactories::make(KRScreenFactories::kGroupTimeline, args);
      break;
    }
    case kTagChat: {
      KRScreenFactories::ChatArgs args;
      // The chat is addressed by an id derived from the group id. refreshBadgeView derives it the
      // same way to find the conversation's unread count.
      args.peerId = KRCommonUtils::GroupChatIdFromGroupId(groupInfo->groupId().value_or(""));
      args.peerName = groupInfo->name();
      if (groupInfo->avatar().is_string()) args.avatar = groupInfo->avatar().get<std::string>();
      args.chatDelegate = chatDelegate;
      args.groupInfo = groupInfo;
      args.owner = self();
      page = KRScreenFactories::make(KRScreenFactories::kChat, args);
      break;
    }
    case kTagUnion: {
      KRScreenFactories::GroupArgs args;
      args.groupInfo = groupInfo;
      args.owner = self();
      page = KRScreenFactories::make(KRScreenFactories::kUnionGroups, args);
      break;
    }
    case kTagActivities: {
      KRScreenFactories::MineTimeLineArgs args;
      args.acType = 3;
      args.groupInfo = groupInfo;
      args.owner = self();
      page = KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args);
      break;
    }
    case kTagPluginList: {
      KRGroupContainerScreens::PluginListArgs args;
      args.groupInfo = groupInfo;
      args.localActivity = k == 1;
      args.localVip = isVIPGroup();
      args.owner = self();
      page = KRScreenFactories::make(KRGroupContainerScreens::kPluginItem, args);
      break;
    }
    default: {
      KRGroupContainerScreens::PluginPageArgs args;
      // Without an engine the address is left unset, but the page is still made, so its tab keeps
      // its place.
      if (auto engine = KorvaleEngine::shareInstancePtr())
        args.address = engine->assemblePluginUrl(groupInfo->groupId().value_or(""),
                                                 base::json::stringForKey(plugin, "client_id"));
      args.pluginIndex = k;
      args.groupInfo = groupInfo;
      args.owner = self();
      page = KRScreenFactories::make(KRGroupContainerScreens::kPluginPage, args);
      break;
    }
  }
  // A factory that yields nothing gets an empty screen instead. This keeps nulls out of
  // viewContrllersArray, whose entries viewDidDisappear uses without checking.
  if (!page) page = std::make_shared<ui::ViewController>();
  return page;
}

void KRGroupMainViewController::updateTitleAndViewControllers() {
  if (!groupInfo) return;
  const TabPlan plan = planTabs(*groupInfo, groupInfo->role(), pluginArray, initialTag);
  // Screens are kept in members and made only when missing, so a rebuild reuses them and renews
  // only the lists of tabs and pages.
  if (!timelineVc) timelineVc = makePage(kTagFeed, nullptr, 0);
  if (plan.hasChat && !chatVc) chatVc = makePage(kTagChat, nullptr, 0);
  titlesArray = plan.entries;
  maxTabCount = plan.maxTabCount;
  // Stores the corrected tag, so firstDisplay looks for a tab that exists.
  initialTag = plan.initialTag;
  viewContrllersArray.clear();
  for (const auto& entry : plan.entries) {
    ui::ViewControllerPtr page;
    if (entry.tag == kTagFeed) {
      page = timelineVc;
    } else if (entry.tag == kTagChat) {
      page = chatVc;
    } else if (entry.tag == kTagUnion) {
      if (!unionGroupVc) unionGroupVc = makePage(kTagUnion, nullptr, 0);
      page = unionGroupVc;
    } else if (entry.tag == kTagActivities) {
      if (!mineTimelineVc) mineTimelineVc = makePage(kTagActivities, nullptr, 0);
      page = mineTimelineVc;
    } else if (entry.tag == kTagPluginList) {
      if (!pluginItemVc) pluginItemVc = makePage(kTagPluginList, nullptr, plan.hasActivities ? 0 : 1);
      page = pluginItemVc;
      // Whether activities has a tab of its own, and whether the group is paid, can change between
      // rebuilds, so a reused list page has to be told again.
      if (auto list = std::dynamic_pointer_cast<KRPluginItemViewController>(page))
        list->setLocalPluginsActivity(!plan.hasActivities, isVIPGroup());
    } else {
      // Undoes the tag numbering from planTabs: kTagFirstPlugin gives 0, the next tag 1.
      const size_t k = size_t(entry.tag - kTagFirstPlugin);
      if (pluginVcs.size() <= k) pluginVcs.resize(k + 1);
      if (!pluginVcs[k]) pluginVcs[k] = makePage(entry.tag, plan.pluginTabs[k], int(k));
      page = pluginVcs[k];
    }
    viewContrllersArray.push_back(page);
  }
  for (const auto& page : viewContrllersArray)
    if (auto super = std::dynamic_pointer_cast<KRSuperViewController>(page)) super->setDisablePan(true);
}

void KRGroupMainViewController::createTitleButtons() {
  if (titlesArray.empty() || !tabView) return;
  // A copy: removing a view changes the list being walked.
  const std::vector<ui::ViewPtr> old = tabView->subviews();
  // Only the buttons go; the slider and the badge container are also subviews of the strip and are
  // kept for the new buttons.
  for (const auto& sub : old)
    if (std::dynamic_pointer_cast<ui::Button>(sub)) sub->removeFromSuperview();
  const double width = tabView->bounds().width();
  const bool hasList = getIndexByTag(kTagPluginList) >= 0;
  // With a strip of 320, three text tabs and the plugin list, the text area is 320 - 28 - 44 =
  // 248, so each text button is about 82.7 wide. The icon starts at 14 + 248 = 262 and ends at
  // 306, leaving the right margin of 14.
  const double textArea = width - 2 * kr_group_main_view_controller::kStripSideMargin - (hasList ? kr_group_main_view_controller::kPluginIconWidth : 0);
  const size_t textTabs = titlesArray.size() - (hasList ? 1 : 0);
  const double buttonWidth = textTabs ? textArea / double(textTabs) : 0;
  std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
  double x = kr_group_main_view_controller::kStripSideMargin;
  for (const auto& entry : titlesArray) {
    auto button = std::make_shared<ui::Button>();
    button->setTag(entry.tag);
    const int tag = entry.tag;
    button->addTarget(self(), [weak, tag](ui::Control&, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) s->tabIndexBtnClick(tag);
    }, ui::ControlEvent::TouchUpInside);
    if (entry.tag == kTagPluginList) {
      button->setFrame(ui::Rect(kr_group_main_view_controller::kStripSideMargin + textArea, 0, kr_group_main_view_controller::kPluginIconWidth, kStripHeight));
      button->setImage(ui::Image::named(kPluginListIcon), ui::ControlState::Normal);
      button->setImage(ui::Image::named(kPluginListIcon), ui::ControlState::Highlighted);
      button->setImage(ui::Image::named(kPluginListIconSelected), ui::ControlState::Selected);
      tabView->addSubview(button);
      continue;
    }
    button->setFrame(ui::Rect(x, 0, buttonWidth, kStripHeight));
    x += buttonWidth;
    button->setFont(ui::Font::systemFont(14));
    button->setTitle(entry.name, ui::ControlState::Normal);
    button->setTitle(entry.name, ui::ControlState::Highlighted);
    button->setTitleColor(kr_group_main_view_controller::kTabBlue, ui::ControlState::Normal);
    button->setTitleColor(kr_group_main_view_controller::kTabBlue, ui::ControlState::Highlighted);
    // The selected button sits over the blue slider, where blue text would vanish.
    button->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Selected);
    tabView->addSubview(button);
    if (entry.tag == kTagChat) {
      const double textWidth = button->titleLabel()->sizeThatFits({buttonWidth, kStripHeight}).width;
      const ui::Rect f = button->frame();
      const double size = badgeViewContainer->frame().width();
      // Puts the badge just right of the centred text. For a button at x 100 with width 80 and
      // text 28 wide, bx is 154 and the badge of 22 plus 4 just fits at 180. With text 40 wide bx
      // would be 160, so the badge is pulled back to 158 to stay inside the button.
      double bx = f.x() + (f.width() + textWidth) / 2;
      if (bx + size + 4 > f.maxX()) bx = f.maxX() - size;
      badgeViewContainer->setFrame(ui::Rect(bx, badgeViewContainer->frame().y(), size, badgeViewContainer->frame().height()));
    }
  }
  // The new buttons were added above the badge container and would cover it.
  tabView->bringSubviewToFront(badgeViewContainer);
}

void KRGroupMainViewController::tabIndexBtnClick(int tag) {
  const int index = getIndexByTag(tag);
  if (index < 0) return;
  // The jump is not animated because changeTabButtonState reads the tab from the scroll offset,
  // which must already be at the new page. Only the slider moves gradually.
  switchTabToIndex(index, false);
  changeTabButtonState(true);
}

void KRGroupMainViewController::changeTabButtonState(bool animated) {
  if (!tabView) return;
  // The selection comes from the scroll offset, not from a stored tab. If the offset matches no
  // tab, the tag is -1, no button is selected and the slider stays where it was.
  const int tag = getTagByIndex(currentIndex());
  for (const auto& sub : tabView->subviews()) {
    auto button = std::dynamic_pointer_cast<ui::Button>(sub);
    if (!button) continue;
    const bool selected = button->tag() == tag;
    button->setSelected(selected);
    if (!selected) continue;
    ui::Rect slider = tabSliderView->frame();
    slider = ui::Rect(button->frame().x(), slider.y(), button->frame().width(), slider.height());
    auto view = tabSliderView;
    if (animated) {
      ui::View::animate(0.3, [view, slider] { view->setFrame(slider); });
    } else {
      view->setFrame(slider);
    }
  }
}

// ---- Look-ups ----

int KRGroupMainViewController::currentIndex() const {
  // During a drag this is the page at the left edge of the scroll view, which need not be the one
  // that fills most of it.
  if (!mainScrollView) return 0;
  return pageAt(mainScrollView->contentOffset().x, mainScrollView->bounds().width());
}

// A miss gives -1, and the index lookups below accept -1 and answer -1 or null, so the calls can
// be nested without a check in between.
int KRGroupMainViewController::getIndexByTag(int tag) const {
  for (size_t i = 0; i < titlesArray.size(); ++i)
    if (titlesArray[i].tag == tag) return int(i);
  return -1;
}

int KRGroupMainViewController::getTagByIndex(int index) const {
  if (index < 0 || size_t(index) >= titlesArray.size()) return -1;
  return titlesArray[size_t(index)].tag;
}

ui::ViewControllerPtr KRGroupMainViewController::getViewControllerForIndex(int index) const {
  if (index < 0 || size_t(index) >= viewContrllersArray.size()) return nullptr;
  return viewContrllersArray[size_t(index)];
}

// A height of 0 means the strip is collapsed; expandTab and refreshBadgeView take the state from
// here, with no separate flag.
double KRGroupMainViewController::stripHeight() const { return tabView ? tabView->frame().height() : kStripHeight; }

// ---- Placing pages ----

bool KRGroupMainViewController::loadViewForTag(int tag) { return placePage(getIndexByTag(tag), false); }

bool KRGroupMainViewController::loadViewForIndex(int index) { return placePage(index, true); }

// Gives the page's own view, except for chat: a user who has not joined the group sees a notice in
// its place.
ui::ViewPtr KRGroupMainViewController::getViewForIndex(int index) {
  auto page = getViewControllerForIndex(index);
  if (!page) return nullptr;
  if (page != chatVc) return page->view();
  auto joined = groupInfo && groupInfo->groupId()
                    ? KRGroupsManager::shareInstance().getGroupInfoByGid(*groupInfo->groupId())
                    : nullptr;
  // A changed record means the user joined or left, or the manager has a new object for the group.
  // The view now at this index may be the wrong one of the two, so it is taken out and placePage
  // adds the right one.
  if (joined != joinedGroupInfo) {
    if (auto placed = mainScrollView->viewWithTag(kPageViewTagBase + index)) placed->removeFromSuperview();
    joinedGroupInfo = joined;
  }
  if (joined) return page->view();
  // The notice carries the chat page's view tag, so the lookup above can find and remove it later.
  // It is reused while the chat tab keeps its index and rebuilt when that moves.
  const int noticeTag = kPageViewTagBase + getIndexByTag(kTagChat);
  if (notGroupMemNoticeView && notGroupMemNoticeView->tag() == noticeTag) return notGroupMemNoticeView;
  notGroupMemNoticeView = std::make_shared<ui::View>(mainScrollView->bounds());
  notGroupMemNoticeView->setTag(noticeTag);
  notGroupMemNoticeView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  auto picture = std::make_shared<ui::ImageView>(ui::Image::named(kNotMemberPicture));
  picture->setFrame(ui::Rect(80, (mainScrollView->bounds().height() - 208) / 2, 160, 208));
  notGroupMemNoticeView->addSubview(picture);
  return notGroupMemNoticeView;
}

bool KRGroupMainViewController::placePage(int index, bool byIndex) {
  // Returns true only when a view was really added. scrollViewDidScroll passes that on to
  // switchPage, which treats a fresh page differently from one already there.
  const int tag = getTagByIndex(index);
  if (tag < 0 || !mainScrollView) return false;
  auto pageView = getViewForIndex(index);
  if (!pageView) return false;
  // Being in the scroll view is not enough: the tag must match too, since after a change of tabs
  // the view could still sit at its former index.
  if (pageView->superview() == mainScrollView && pageView->tag() == kPageViewTagBase + index) return false;
  const double width = mainScrollView->bounds().width();
  const double scrollY = mainScrollView->frame().y();
  const double barHeight = titleNavBar ? titleNavBar->frame().height() : 64;
  ui::Rect frame;
  // Built-in tabs line up with the root view rather than with the scroll view: if the scroll view
  // starts at 64, the page gets y -64. Its content can then lie beneath the title bar and the
  // strip.
  if (tag < kTagFirstPlugin) {
    frame = ui::Rect(width * index, -scrollY, width, view()->bounds().height() - (byIndex && index == 1 ? bottomBarHeight() : 0));
  } else {
    frame = ui::Rect(width * index, barHeight, width, mainScrollView->bounds().height() - barHeight);
  }
  pageView->setFrame(frame);
  pageView->setTag(kPageViewTagBase + index);
  // The page is brought up to date before it is shown. When the notice stands in for chat, the
  // chat screen is left alone, as its view is not the one being placed.
  if (auto page = tabPage(getViewControllerForIndex(index)); page && pageView != notGroupMemNoticeView) {
    if (hasGetGroupInfoFromServer) page->refreshGroupInfo(groupInfo);
    page->setSubViewTableViewDelHeight(bottomBarHeight());
    page->titleButtonFrameChanged(stripHeight());
  }
  mainScrollView->addSubview(pageView);
  return true;
}

void KRGroupMainViewController::forEachPlacedPage(const std::function<void(KRGroupMainVCDelegate&)>& tell) {
  // Goes by whether the view is loaded, so a page that was taken out of the scroll view is still
  // told.
  for (const auto& page : viewContrllersArray)
    if (auto p = tabPage(page); p && page->isViewLoaded()) tell(*p);
}

// ---- Display ----

void KRGroupMainViewController::firstDisplay() {
  loadViewForTag(initialTag);
  // One page width per tab: four tabs at 320 make 1280. The scroll callback ignores everything
  // while this width is 0.
  mainScrollView->setContentSize(
      {mainScrollView->bounds().width() * double(titlesArray.size()), mainScrollView->bounds().height()});
  const int index = std::max(0, getIndexByTag(initialTag));
  toIndex_ = index;
  mainScrollView->setContentOffset({mainScrollView->bounds().width() * index, 0}, false);
  // The next drag's direction is measured from here.
  lastContentOffset_ = mainScrollView->contentOffset().x;
  // The feed is page 0, so on a fresh screen setting the offset crosses no page and switchPage
  // does not run for it. Its appearance calls are made by hand instead.
  if (auto page = getViewControllerForIndex(index); page && initialTag == kTagFeed) {
    page->viewWillAppear(false);
    // At load the container's own did-appear follows and tells the page; a
    // rebuild of a shown container has none to follow.
    if (appeared_) page->viewDidAppear(false);
  }
  hasInitView_ = true;
  changeTabButtonState(false);
}

void KRGroupMainViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // The first appearance, or the first after a reload or after leaving the navigation stack, lays
  // the pages out anew. Later ones only pass the event to the current page.
  if (!hasInitView_) {
    firstDisplay();
  } else if (auto page = getViewControllerForIndex(currentIndex()); page && page->isViewLoaded()) {
    page->viewWillAppear(animated);
  }
  refreshTitle();
}

void KRGroupMainViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  appeared_ = true;
  if (auto page = getViewControllerForIndex(currentIndex()); page && page->isViewLoaded()) page->viewDidAppear(animated);
  if (isCreatGroupGoIn && !hasHandledCreatGroupGoInEvent) {
    hasHandledCreatGroupGoInEvent = true;
    // Right after creating the group the feed tab asks for its picture, once.
    if (auto page = getViewControllerForIndex(getIndexByTag(kTagFeed)))
      if (auto p = tabPage(page)) p->addGroupPeople();
  }
}

void KRGroupMainViewController::viewDidDisappear(bool animated) {
  KRSuperViewController::viewDidDisappear(animated);
  appeared_ = false;
  // Still on the stack means another screen merely covers this one. A member's loaded chat view is
  // then taken out if chat is not the current tab; placePage adds it again when the tab is next
  // reached, since its superview no longer matches.
  if (onNavigationStack()) {
    const int chatIndex = getIndexByTag(kTagChat);
    if (inGroupList && chatIndex >= 0 && chatIndex != currentIndex() && chatVc && chatVc->isViewLoaded() &&
        chatVc->view()->superview() == mainScrollView)
      chatVc->view()->removeFromSuperview();
    return;
  }
  // The screen has left the stack, so every loaded page is told, not just the current one, and a
  // later return starts with firstDisplay.
  hasInitView_ = false;
  for (const auto& page : viewContrllersArray)
    if (page->isViewLoaded()) page->viewDidDisappear(false);
}

void KRGroupMainViewController::reloadAllViews() {
  isNeedRefreshAll = false;
  // Makes the viewWillAppear call at the end run firstDisplay, which places the opening tab again.
  hasInitView_ = false;
  isChatRecording = false;
  // A copy: removing a page changes the list being walked.
  const std::vector<ui::ViewPtr> placed = mainScrollView->subviews();
  for (const auto& sub : placed) sub->removeFromSuperview();
  // Both are dropped so that getViewForIndex decides afresh between the chat and the notice.
  notGroupMemNoticeView.reset();
  joinedGroupInfo.reset();
  updateTitleAndViewControllers();
  createTitleButtons();
  addAndRemoveBottomButtonToView();
  viewWillAppear(false);
}

// ---- Switching and paging ----

void KRGroupMainViewController::switchTabToIndex(int index, bool animated) {
  if (!mainScrollView || index < 0 || size_t(index) >= titlesArray.size() || index == currentIndex()) return;
  if (!mainScrollView->isScrollEnabled()) mainScrollView->setScrollEnabled(true);
  mainScrollView->setContentOffset({mainScrollView->bounds().width() * index, 0}, animated);
}

void KRGroupMainViewController::switchTabToTag(int tag, bool animated) {
  const int index = getIndexByTag(tag);
  if (index < 0) return;
  switchTabToIndex(index, animated);
  // With animation the offset may not have reached the new page yet, so the wrong tab may be
  // selected for a moment; scrollViewDidEndScrollingAnimation sets the buttons again at the end.
  changeTabButtonState(false);
}

void KRGroupMainViewController::switchPage(int from, int to, bool newlyPlaced) {
  // The old page is told before the new one. The superview tests also leave out a chat screen
  // whose place is taken by the notice, since its own view is not in the scroll view.
  if (auto old = getViewControllerForIndex(from)) {
    if (auto p = tabPage(old); p && old->isViewLoaded()) p->switchViewToShow(false);
    if (old->isViewLoaded() && old->view()->superview() == mainScrollView) {
      old->viewWillDisappear(false);
      old->viewDidDisappear(false);
    }
  }
  if (auto page = getViewControllerForIndex(to)) {
    // A page just placed gets only switchViewToShow here; the explicit appearance calls are for a
    // page that was already in the scroll view.
    if (newlyPlaced) {
      if (page == timelineVc) isNeedShowPublishView = false;
    } else if (page->isViewLoaded() && page->view()->superview() == mainScrollView) {
      page->viewWillAppear(false);
      page->viewDidAppear(false);
    }
    if (auto p = tabPage(page); p && page->isViewLoaded()) p->switchViewToShow(true);
  }
  // Records the page last told that it is shown, which scrollViewDidEndDecelerating compares with
  // where the scroll really stopped.
  toIndex_ = to;
}

void KRGroupMainViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  const double width = scrollView.bounds().width();
  if (scrollView.contentSize().width == 0 || width <= 0) return;
  const double x = scrollView.contentOffset().x;
  // Looks at the edge that leads the movement, so a page is placed as soon as it starts to show.
  // At width 320, going from 0 to 1 tests 319 and 320, which is page 0 to page 1. Going back from
  // 320 to 319 uses the left edge and gives page 1 to page 0.
  const double lead = x > lastContentOffset_ ? width - 1 : 0;
  const int oldPage = pageAt(lead + lastContentOffset_, width);
  const int newPage = pageAt(lead + x, width);
  // The tag test rejects a pull past the last tab, where there is no page to load.
  if (oldPage != newPage && getTagByIndex(newPage) >= 0) {
    const bool placed = loadViewForIndex(newPage);
    switchPage(oldPage, newPage, placed);
  } else if (oldPage == 0 && newPage == 0 && x < kLeaveDragOffset) {
    backAction(nullptr);
    return;
  }
  lastContentOffset_ = x;
}

void KRGroupMainViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
  const int current = currentIndex();
  // A drag can be let go and snap back. Pulling from page 0 to 50 already switched to page 1, but
  // sliding back to 0 tests the left edge, which never left page 0, so toIndex_ still says 1. That
  // early switch is undone here.
  if (current != toIndex_) {
    auto back = getViewControllerForIndex(toIndex_);
    auto now = getViewControllerForIndex(current);
    // A visitor sees the notice instead of the chat screen, so that screen must not be told that
    // it appears or disappears.
    const bool visitorChat = !inGroupList;
    if (back && back->isViewLoaded() && !(visitorChat && back == chatVc)) {
      back->viewWillDisappear(false);
      back->viewDidDisappear(false);
    }
    if (now && now->isViewLoaded() && !(visitorChat && now == chatVc)) {
      now->viewWillAppear(false);
      now->viewDidAppear(false);
    }
    if (auto p = tabPage(back); p && back->isViewLoaded()) p->switchViewToShow(false);
    if (auto p = tabPage(now); p && now->isViewLoaded()) p->switchViewToShow(true);
    toIndex_ = current;
  }
  changeTabButtonState(true);
  refreshTitle();
}

void KRGroupMainViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView&) {
  // An animated offset change ends here rather than in scrollViewDidEndDecelerating, so the
  // buttons and title are brought up to date here too.
  changeTabButtonState(true);
  refreshTitle();
}

// ---- Title, badge, strip ----

void KRGroupMainViewController::refreshTitle() {
  if (!groupInfo) return;
  std::string name = groupInfo->name().value_or("");
  auto page = getViewControllerForIndex(currentIndex());
  // On the chat tab a non-empty peer name from the conversation takes precedence over the group's
  // name.
  if (page && page == chatVc && conversation_ && !conversation_->peerName().value_or("").empty())
    name = *conversation_->peerName();
  // The text has to be set before the label is measured below.
  setTitle(name);
  if (!titleLabel) return;
  const bool marked = groupInfo->cat1() == KRGroupInfo::kCatPrivateGroup || isUnionGroup();
  privateImg->setHidden(!marked);
  if (!marked || !titleNavBar) return;
  // A group that is both private and a union shows the union mark.
  privateImg->setImage(ui::Image::named(isUnionGroup() ? kUnionMark : kPrivateMark));
  const ui::Rect area = titleLabel->frame();
  const double textWidth =
      std::min(kMaxTitleWidth, titleLabel->sizeThatFits({1000, area.height()}).width);
  const double markWidth = 14;
  // Mark, gap and text are centred as one block. With a bar of 320 and text 100 wide, the total is
  // 116 and left is 160 - 58 = 102, so the mark spans 102 to 116 and the text starts at 118.
  const double total = markWidth + 2 + textWidth;
  const double centre = titleNavBar->bounds().width() / 2;
  const double left = centre - total / 2;
  privateImg->setFrame(ui::Rect(left, area.y() + (area.height() - markWidth) / 2, markWidth, markWidth));
  titleLabel->setFrame(ui::Rect(left + markWidth + 2, area.y(), textWidth, area.height()));
}

void KRGroupMainViewController::refreshBadgeView() {
  if (!groupInfo || !badgeView) return;
  // The conversation is looked up once and kept. While there is none, each call tries again and
  // the unread count is taken as 0, which hides both badges.
  if (!conversation_)
    conversation_ = KRMsgManager::shareInstance().getConversationByUserId(
        KRCommonUtils::GroupChatIdFromGroupId(groupInfo->groupId().value_or("")));
  const int unread = conversation_ ? conversation_->unreadedNum : 0;
  const int notify = conversation_ ? conversation_->msgNotifyType() : 0;
  const Badge badge = badgeFor(isUnionGroup() && groupInfo->role() < 3, unread, notify, stripHeight() <= 0);
  badgeView->setHidden(!badge.number);
  if (badge.number) badgeView->setText(std::to_string(unread));
  badgeImageView->setHidden(!badge.dot);
  if (badge.number || badge.dot) {
    if (stripHeight() <= 0) tabExpandArrow->setHighlighted(true);
  } else {
    tabExpandArrow->setHighlighted(false);
  }
}

void KRGroupMainViewController::expandTab(bool expand, bool animated) {
  if (!tabView) return;
  // Collapsing only sets the height to 0. The strip clips its contents, so the buttons disappear
  // without being removed.
  const double height = expand ? kStripHeight : 0;
  ui::Rect strip = tabView->frame();
  strip = ui::Rect(strip.x(), strip.y(), strip.width(), height);
  auto arrow = tabExpandArrow;
  auto view = tabView;
  const auto turn = ui::Transform::rotation(expand ? M_PI : 0);
  if (animated) {
    std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
    ui::View::animate(0.2, [=, this] {
      arrow->setTransform(turn);
      view->setFrame(strip);
      // The pages adapt to the new height inside the animation, so they move together with the
      // strip.
      forEachPlacedPage([height](KRGroupMainVCDelegate& p) { p.titleButtonFrameChanged(height); });
    }, [weak](bool) {
      if (auto s = weak.lock()) s->refreshBadgeView();
    });
    return;
  }
  arrow->setTransform(turn);
  view->setFrame(strip);
  // Comes after the new frame, because the badge logic reads the strip's height to tell whether it
  // is collapsed.
  refreshBadgeView();
  forEachPlacedPage([height](KRGroupMainVCDelegate& p) { p.titleButtonFrameChanged(height); });
}

void KRGroupMainViewController::expandTabAction() { expandTab(stripHeight() <= 0, true); }

// ---- Recording and leaving ----

void KRGroupMainViewController::chatViewIsRecording(bool recording) {
  setDisablePan(true);
  isChatRecording = recording;
  // Paging and both title bar buttons are locked while recording, so that the user cannot leave
  // the chat halfway through; backAction refuses as well.
  if (mainScrollView) mainScrollView->setScrollEnabled(!recording);
  if (titleNavBarLeftButton) titleNavBarLeftButton->setEnabled(!recording);
  if (titleNavBarRightBtn) titleNavBarRightBtn->setEnabled(!recording);
}

void KRGroupMainViewController::backAction(ui::Control* sender) {
  if (isChatRecording) return;
  if (applyAlert) {
    applyAlert->hide();
    applyAlert.reset();
  }
  // After creating a group, back returns to the first tab of the main tab bar instead of the
  // screen before this one. If no tab controller is found on the stack, the ordinary back action
  // below applies.
  if (isCreatGroupGoIn) {
    if (auto nav = navigationController()) {
      for (const auto& screen : nav->viewControllers()) {
        if (auto tabs = KRTabBarViewController::tabController(*screen)) {
          if (auto bar = tabs->tabBar()) bar->selectIndex(0);
          return;
        }
      }
    }
  }
  KRSuperViewController::backAction(sender);
}

}  // namespace parlix
