#pragma once
// A group or union as a row of tab pages side by side in a paging scroll
// view, with a strip of tab buttons under the title: the feed, the chat, a
// union's groups, the activities, plug-in pages and the plug-in list. The
// container makes its pages once, places their views lazily, tells each page
// (through KRGroupMainVCDelegate, when it answers) when it is shown and what
// room it has, keeps the title and the chat badge up to date, and shows a
// visitor the bar to join or the group's own menu. Main thread only; replies
// hold the container weakly.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/ChatSetDelegate.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/KRInputAlert.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/ScrollView.h"

namespace parlix::ui {
class Button;
class ImageView;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRBadgeView;
class KRConversationInfo;
class KRGroupInfo;
class KRGroupMainVCDelegate;

class KRGroupMainViewController : public KRSuperViewController,
                                  public ui::ScrollViewDelegate,
                                  public KRGroupsManagerListener,
                                  public GroupContainer,
                                  public KRInputAlertDelegate,
                                  public ChatSetDelegate {
 public:
  static constexpr std::string_view kScreenName = "KRGroupMainViewController";
  // Tab tags: the fixed pages, the plug-in list, plug-in pages from 100.
  static constexpr int kTagFeed = GroupContainer::kFeedTabTag;
  static constexpr int kTagChat = 1;
  static constexpr int kTagActivities = 2;
  static constexpr int kTagUnion = 3;
  static constexpr int kTagPluginList = 50;
  static constexpr int kTagFirstPlugin = 100;
  // A placed page's view tag is this plus its index.
  static constexpr int kPageViewTagBase = 100;
  static constexpr double kStripHeight = 39;
  static constexpr double kBottomBarHeight = 55;
  static constexpr double kMaxTitleWidth = 165;
  static constexpr double kLeaveDragOffset = -80;
  static constexpr int kMenuButtonTagBase = 92222;

  static constexpr std::string_view kPluginListIcon = "second_nav_apply_icon";
  static constexpr std::string_view kPluginListIconSelected = "second_nav_apply_icon_hover";
  static constexpr std::string_view kNotMemberPicture = "group_tab_not_group_mem_notice";
  static constexpr std::string_view kUnionMark = "s_n_group_union_mark_icon";
  static constexpr std::string_view kPrivateMark = "s_n_group_privite_mark_icon";
  static constexpr std::string_view kJoinBackground = "s_new_green_action";
  static constexpr std::string_view kJoinDisabledBackground = "15_chat_face_send_disable.png";

  // The join texts the home page shows too are the home page's.
  static constexpr std::string_view kJoinUnion = "加入联盟";
  static constexpr std::string_view kApplied = "已申请加入该群组";
  static constexpr std::string_view kAppliedUnion = "已申请加入该盟";
  static constexpr std::string_view kApplyAgain = "再次申请加入该群组";
  static constexpr std::string_view kApply = "申请加入该群组";

  // ---- Tables ----
  struct TabEntry {
    std::string name;
    int tag = 0;
    bool operator==(const TabEntry&) const = default;
  };
  // The tabs of a group for a user of `role`, with its server plug-ins.
  struct TabPlan {
    std::vector<TabEntry> entries;
    int maxTabCount = 3;
    bool hasChat = false;
    bool hasUnion = false;
    bool hasActivities = false;
    bool hasPluginList = false;
    // The plug-in dictionaries that became tabs, k counted over dictionaries.
    std::vector<nlohmann::json> pluginTabs;
    // The tab shown first: the asked one, a "main" plug-in without a chat
    // tab, and the feed when the asked tab is absent.
    int initialTag = 0;
  };
  static TabPlan planTabs(const KRGroupInfo& group, int role, const nlohmann::json& plugins, int initialTag);
  // The page whose first point shows at `x` (offsets below zero are page 0).
  static int pageAt(double x, double width);
  struct Badge {
    bool number = false;  // the unread count shows
    bool dot = false;     // a dot shows (notify type 2)
    bool arrowHighlighted = false;
    bool operator==(const Badge&) const = default;
  };
  static Badge badgeFor(bool unionBelowManager, int unread, int notifyType, bool stripCollapsed);
  struct JoinButton {
    std::string title;
    bool enabled = true;
    bool operator==(const JoinButton&) const = default;
  };
  static JoinButton joinButtonFor(const KRGroupInfo& group, bool invited, std::optional<double> appliedAt, double now);
  // Width of each menu button for `count` items in a bar `width` wide.
  static double menuButtonWidth(size_t count, double width);

  static std::shared_ptr<KRGroupMainViewController> make();
  std::string className() const override { return std::string(kScreenName); }
  ~KRGroupMainViewController() override;

  // ---- Set before the view loads ----
  std::shared_ptr<KRGroupInfo> groupInfo;
  int initialTag = 0;
  bool isCreatGroupGoIn = false;
  std::function<void(int)> cmtDlg;
  std::weak_ptr<ChatSetDelegate> chatDelegate;

  // ---- State ----
  std::vector<TabEntry> titlesArray;
  std::vector<ui::ViewControllerPtr> viewContrllersArray;
  ui::ViewControllerPtr timelineVc, chatVc, unionGroupVc, mineTimelineVc, pluginItemVc;
  std::vector<ui::ViewControllerPtr> pluginVcs;  // by k, kept across rebuilds
  nlohmann::json pluginArray = nlohmann::json::array();
  int maxTabCount = 3;
  int oldRole = 0;
  bool isNeedRefreshAll = false;
  bool hasGetGroupInfoFromServer = false;
  bool hasHandledCreatGroupGoInEvent = false;
  bool isChatRecording = false;
  bool isHideStatusBar = false;
  bool isNeedShowPublishView = false;
  bool inGroupList = false;
  std::shared_ptr<KRGroupInfo> joinedGroupInfo;
  std::shared_ptr<KRInputAlert> applyAlert;

  // ---- Views ----
  std::shared_ptr<ui::ImageView> privateImg;
  std::shared_ptr<ui::View> tabView;
  std::shared_ptr<ui::View> tabSliderView;
  std::shared_ptr<ui::Button> tabExpandArrow;
  std::shared_ptr<ui::View> badgeViewContainer;
  std::shared_ptr<KRBadgeView> badgeView;
  std::shared_ptr<ui::ImageView> badgeImageView;
  std::shared_ptr<ui::ScrollView> mainScrollView;
  std::shared_ptr<ui::View> notGroupMemNoticeView;
  std::shared_ptr<ui::View> bottomButtonViewContainer;
  std::shared_ptr<ui::Button> bottomButton;
  std::vector<std::shared_ptr<ui::Button>> menuButtons;
  std::shared_ptr<ui::View> guideView;

  // ---- Look-ups (never wrap: absent tags give -1, bad indexes nil) ----
  int currentIndex() const;
  int getIndexByTag(int tag) const;
  int getTagByIndex(int index) const;
  ui::ViewControllerPtr getViewControllerForIndex(int index) const;
  bool isUnionGroup() const;
  bool isVIPGroup() const;

  // ---- Operations pages call ----
  void refreshTitle() override;
  void refreshBadgeView() override;
  void expandTab(bool expand, bool animated) override;
  void expandTabAction();
  void switchTabToTag(int tag, bool animated) override;
  void switchTabToIndex(int index, bool animated);
  void setIsNeedShowPublishView(bool show) override { isNeedShowPublishView = show; }
  void chatViewIsRecording(bool recording) override;
  void backAction(ui::Control* sender) override;

  // ---- Membership ----
  void applyJoininAction();
  void applyToJoinGroup() override { applyJoininAction(); }
  // The container's own title-bar indicator runs for its pages.
  std::shared_ptr<ui::ActivityIndicator> refreshIndicator() override { return loadingIndicator; }
  void refreshViewWithBottomView(bool member);
  void getGroupInfoFromServer();
  bool refreshPluginList();
  void groupsManagerReset(const std::vector<GroupPtr>& groups) override;
  void inputAlert(KRInputAlert& alert, bool clickedButton, const std::optional<std::string>& inputText) override;
  void groupManagerAction();
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override;
  void ChatSetdidDelGroup() override;
  void dredgeVIPFinished();
  void forwoardFinishedNeedRefreshGroupInfo();

  // ---- Scrolling ----
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return isHideStatusBar; }

 private:
  KRGroupMainViewController() = default;
  template <class T>
  std::shared_ptr<T> me() { return sharedAs<T>(); }
  static KRGroupMainVCDelegate* tabPage(const ui::ViewControllerPtr& page);
  bool isNeedChatViewController() const;
  void updateTitleAndViewControllers();
  void createTitleButtons();
  void tabIndexBtnClick(int tag);
  void changeTabButtonState(bool animated);
  void firstDisplay();
  void reloadAllViews();
  bool loadViewForTag(int tag);
  bool loadViewForIndex(int index);
  bool placePage(int index, bool byIndex);
  ui::ViewPtr getViewForIndex(int index);
  void switchPage(int from, int to, bool newlyPlaced);
  void forEachPlacedPage(const std::function<void(KRGroupMainVCDelegate&)>& tell);
  double bottomBarHeight() const { return inGroupList ? 0 : kBottomBarHeight; }
  double stripHeight() const;
  bool onNavigationStack() const { return navigationController() != nullptr; }
  void refreshViewWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group);
  void addAndRemoveBottomButtonToView();
  void resizeScrollViewForBar(double change);
  void layoutJoinButton();
  void addMenuBar(const nlohmann::json& menu);
  void menuButtonAction(int index);
  void openMenuLink(const nlohmann::json& item);
  bool needsApplyMessage();
  bool isEmailVerifyUnion();
  void doApplyJoinInAction(const std::optional<std::string>& message);
  void showGuideIfNeeded();
  void whisperHidesStatusBar(bool hide);
  ui::ViewControllerPtr makePage(int tag, const nlohmann::json& plugin, int k);

  std::shared_ptr<KRConversationInfo> conversation_;
  bool hasInitView_ = false;
  bool appeared_ = false;
  int toIndex_ = 0;
  double lastContentOffset_ = 0;
  bool listening_ = false;
  bool bottomBarShown_ = false;
  std::shared_ptr<void> statusObserver_;
};

}  // namespace parlix
