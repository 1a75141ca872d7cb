#pragma once
// The signed-in root's five tabs: one tab root shown at a time above the
// tab bar, the badges kept in step with the unread counts, the friends'
// timeline red dot, and a second tap on the shown tab passed to its root.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/KRTabBarView.h"
#include "data/KRGroupsManager.h"
#include "data/KRMessageListener.h"
#include "platform/ui/ViewController.h"

namespace parlix {

class KRMsgManager;
class KRTabBarViewController;

// What a tab root may answer: its tab was tapped while it was shown.
class KRTabBarControllerSubVcProtocol {
 public:
  virtual ~KRTabBarControllerSubVcProtocol() = default;
  virtual void tabBarControllerReSelectVc(KRTabBarViewController& tabBarController, ui::ViewController& vc) = 0;
};

class KRTabBarControllerDelegate {
 public:
  virtual ~KRTabBarControllerDelegate() = default;
  virtual void tabBarControllerDidSelectViewController(KRTabBarViewController&, ui::ViewController&) {}
};

class KRTabBarViewController : public ui::ViewController,
                               public KRTabBarDelegate,
                               public KRMessageListener,
                               public KRGroupsManagerListener {
 public:
  static constexpr double kTabBarHeight = 50;
  static constexpr double kTabTopGap = 1;
  static constexpr int kRedDotTag = 12345;
  static constexpr double kRedDotSize = 12;
  static constexpr std::string_view kRedDotImageName = "s_n_round_red.png";
  // Normal and highlighted picture of each tab, in tab order.
  static constexpr std::string_view kItemImages[5][2] = {
      {"s_n_foundgroup_bottom_btn_message.png", "s_n_foundgroup_bottom_btn_message_hover.png"},
      {"s_n_foundgroup_bottom_btn_group.png", "s_n_foundgroup_bottom_btn_group_hover.png"},
      {"s_n_foundgroup_bottom_btn_parlix_network.png", "s_n_foundgroup_bottom_btn_parlix_network_hover.png"},
      {"s_n_foundgroup_bottom_btn_contact.png", "s_n_foundgroup_bottom_btn_contact_hover.png"},
      {"s_n_foundgroup_bottom_btn_me.png", "s_n_foundgroup_bottom_btn_me_hover.png"}};
  // System conversations counted on their own tabs.
  static constexpr std::string_view kNewFriendsPeer = "4";
  static constexpr std::string_view kMyMessagesPeer = "3";
  static constexpr std::string_view kGreetingsPeer = "6";
  static constexpr std::string_view kMealInvitationPeer = "7";

  KRTabBarViewController() = default;
  ~KRTabBarViewController() override;
  std::string className() const override { return "KRTabBarViewController"; }

  std::weak_ptr<KRTabBarControllerDelegate> delegate;
  // Set before the view loads.
  std::vector<ui::ViewControllerPtr> viewControllers;
  unsigned initialIndex = 0;

  std::shared_ptr<KRTabBarView> tabBar() const { return tabBar_; }
  ui::ViewControllerPtr selectedViewController() const { return selected_; }
  unsigned selectedIndex() const { return selectedIndex_; }
  std::shared_ptr<ui::View> containerView() const { return containerView_; }
  double tabBarHeight() const { return tabBarHeight_; }
  double tabTopGap() const { return tabTopGap_; }

  // Hides the new-message banner; the application installs it.
  static void setBannerHider(std::function<void()> hider);

  void viewDidLoad() override;
  void viewDidUnload() override;
  void viewWillAppear(bool animated) override;

  void loadViewControllers();
  // nil refreshes every badge.
  void refreshBottomBadgeForConversation(const ConversationPtr& conversation);
  void refreshBadge(unsigned index);
  void handleFriendTimelineUreadEvent();
  // The red dot of the friends' timeline tab, once made.
  std::shared_ptr<ui::View> redDot() const;

  // KRTabBarDelegate
  void tabBarDidSelectTabAtIndex(KRTabBarView& tabBar, unsigned index) override;
  // KRMessageListener
  void conversationUnreadedNumChange(const ConversationPtr& conversation) override;
  void msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& conversation) override;
  void conversationsClear() override;
  // KRGroupsManagerListener
  void groupFeedTimelineUnreadEventChangeWithGid(const std::optional<std::string>& groupId) override;

  // The tab controller holding a tab root (null when none).
  static std::shared_ptr<KRTabBarViewController> tabController(const ui::ViewController& vc);
  static void setTabController(const ui::ViewController& vc, const std::shared_ptr<KRTabBarViewController>& tab);
  // Where a tab root pushes: its own stack, else the one its tab controller
  // sits in (null when neither).
  static std::shared_ptr<ui::NavigationController> navigationForTabRoot(const ui::ViewController& vc);

 private:
  int32_t countForTab(unsigned index) const;
  void stopListening();

  std::shared_ptr<KRTabBarView> tabBar_;
  ui::ViewControllerPtr selected_;
  unsigned selectedIndex_ = 0;
  std::shared_ptr<ui::View> containerView_;
  double tabBarHeight_ = kTabBarHeight;
  double tabTopGap_ = kTabTopGap;
  // The managers listened to (a later shared manager is another one).
  std::weak_ptr<KRMsgManager> msgManager_;
  std::weak_ptr<KRGroupsManager> groupsManager_;
  uint64_t timelineObservation_ = 0;
  bool listening_ = false;
};

}  // namespace parlix
