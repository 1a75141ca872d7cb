#pragma once
// TEMPORARY STUB (replaced by the helper's version)
#include <memory>
#include <optional>
#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
namespace parlix {
class KRUserInfo;
class TimelineHeaderHost {
 public:
  virtual ~TimelineHeaderHost() = default;
  virtual ui::ViewController& headerScreen() = 0;
  virtual std::shared_ptr<ui::NavigationController> headerNavigationController() const = 0;
  virtual void headerRefresh() = 0;
  virtual void headerAvatarTapped() = 0;
};
class TimelineHeader {
 public:
  explicit TimelineHeader(TimelineHeaderHost& host) : host_(host) {}
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::ImageView> bkImageView, ownerHeadImageView;
  std::shared_ptr<ui::View> headEdgeview, headTipLabelView, loadingBgView;
  std::shared_ptr<ui::ImageView> loadingView;
  std::shared_ptr<KRUserInfo> userInfo;
  bool isLoading = false;
  int delYPos = 0;
  bool readyForRefresh = false, isScrollViewDrag = false;
  void buildHeader(double width) {
    headView = std::make_shared<ui::View>(ui::Rect(0, 0, width, 279));
    headEdgeview = std::make_shared<ui::View>(ui::Rect(0, 230, width, 49));
    headView->addSubview(headEdgeview);
  }
  void makeCircle(ui::View&, const ui::ViewPtr&) {}
  void refreshUserInfoShow(const std::shared_ptr<KRUserInfo>& u) { userInfo = u; }
  void startCircle() { isLoading = true; }
  void stopCircle() { isLoading = false; }
  void scrollViewDidScroll(ui::ScrollView&) {}
  void scrollViewWillBeginDragging(ui::ScrollView&) {}
 private:
  TimelineHeaderHost& host_;
};
}
