#pragma once
// The signed-in user's activities in two paged tabs: those the user started
// and those the user joined, each a timeline screen in its activity mode.
// The container owns the tab strip, the marker under the current tab, the
// paging between the tab screens and the appearance events they hear: the
// screen that leaves and the one that comes each hear theirs once per
// switch, and again when a half swipe swings back. Pulling the first page
// right by more than 80 points leaves the container. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/ScrollView.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRUserInfo;

class ActivityMainViewController : public KRSuperViewController, public ui::ScrollViewDelegate {
 public:
  static constexpr std::string_view kTitle = "我的活动";
  static constexpr std::string_view kStartedTab = "我发起的活动";
  static constexpr std::string_view kJoinedTab = "我参与的活动";
  // Timeline modes of the two tabs.
  static constexpr int32_t kStartedMode = 1;
  static constexpr int32_t kJoinedMode = 2;
  static constexpr int kPageViewTagBase = 100;
  // How far the first page is pulled right before the container leaves.
  static constexpr double kLeavePull = 80;
  static constexpr double kMarkerMoveSeconds = 0.3;
  static constexpr double kStripHeight = 39;
  static constexpr ui::Color kMarkerColor = ui::Color::rgb255(65, 163, 245);

  struct Tab {
    std::string name;
    std::optional<int> tag;
  };

  ActivityMainViewController();
  ~ActivityMainViewController() override;
  std::string className() const override { return "ActivityMainViewController"; }

  // ---- Set before it is shown ----
  std::shared_ptr<KRUserInfo> userInfo;  // the tabs show the signed-in user
  unsigned initialTag = 0;               // tab tag and page index at once

  // ---- State ----
  std::vector<Tab> titlesArray;
  std::vector<ui::ViewControllerPtr> viewContrllersArray;
  double tableSliderImageViewx = 0;
  ui::Point lastContentOffset;
  unsigned toIndex = 0;
  bool hasInitView = false;

  // ---- Views ----
  std::shared_ptr<ui::View> rootView;
  std::shared_ptr<ui::Label> toobarTitleLabel;
  std::shared_ptr<ui::View> tabView;
  std::shared_ptr<ui::ImageView> tabSliderImageView;
  std::shared_ptr<ui::ScrollView> mainScrollView;
  std::vector<std::shared_ptr<ui::Button>> tabButtons;

  // ---- Screen ----
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // ---- Tabs ----
  void createTitleButtons();
  void tabIndexBtnClick(ui::Control* sender);
  void changeTabButtonState(bool animated);
  int getTagByIndex(int index) const;
  int getTagsByIndex(int index) const { return getTagByIndex(index); }
  int getIndexByTag(int tag) const;
  ui::ViewControllerPtr getViewControllerForIndex(int index) const;
  std::shared_ptr<ui::View> getViewForIndex(int index) const;
  int currentIndex() const;

  // ---- Paging ----
  // Adds the tab screen's view to the paging view when it has none yet; true when added.
  bool loadPage(int index);
  // The page `to` is loaded; `from` hears it leaves and `to` that it appears, once each.
  void switchPage(int from, int to);
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
  bool scrollViewShouldScrollToTop(ui::ScrollView&) override { return false; }

 private:
  void buildTabs();
  double tabWidth() const;
  double markerXForPage(double page) const;
  bool pageViewInContainer(int index) const;
  static void sendSwitch(const ui::ViewControllerPtr& screen, bool shown);
  static void sendAppearEvent(const ui::ViewControllerPtr& screen, bool will);
  static void sendAppear(const ui::ViewControllerPtr& screen);
  static void sendDisappear(const ui::ViewControllerPtr& screen);
  bool leaving_ = false;
};

}  // namespace parlix
