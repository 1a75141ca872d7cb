#pragma once
// The swiped intro pages: one page view per page, 320 pt apart whatever the
// screen width; the last page carries the leave button and the follow-and-
// share tick box.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Utils/Shell/XKIntroPage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class XKIntroView : public ui::View, public ui::ScrollViewDelegate {
 public:
  static constexpr double kPageSpacing = 320;
  // Above this height the tall layout.
  static constexpr double kTallHeight = 500;
  static constexpr double kLeaveButtonY[2] = {388, 476};  // short, tall
  static constexpr double kTickRowY[2] = {425, 516};
  static constexpr std::string_view kLeaveButtonImage = "welcom_button";
  static constexpr std::string_view kBoxImage = "s_n_welcome_btn_choose_v18";
  static constexpr std::string_view kShareText = "关注Fenro并分享到微博";
  // Tags of the pictures of a page, in drawing order.
  static constexpr int kDesTag = 100;
  static constexpr int kDetailTag = 102;
  static constexpr int kMiddleTag = 104;
  static constexpr int kImageTag = 101;
  static constexpr int kFootTag = 103;

  XKIntroView(const ui::Rect& frame, std::vector<std::shared_ptr<XKIntroPage>> pages);
  // The view with its scroll view and page views.
  static std::shared_ptr<XKIntroView> make(const ui::Rect& frame, std::vector<std::shared_ptr<XKIntroPage>> pages);
  std::string className() const override { return "XKIntroView"; }

  const std::vector<std::shared_ptr<XKIntroPage>>& introPages() const { return introPages_; }
  const std::vector<std::shared_ptr<ui::View>>& pageViews() const { return pageViews_; }
  std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_; }
  std::shared_ptr<ui::Button> loginBtn;
  std::shared_ptr<ui::Button> shareBtn;
  std::shared_ptr<ui::ImageView> shareImageView;
  std::shared_ptr<ui::Label> shareLabel;

  std::function<void()> finishedIntroCallBack;
  std::function<void()> changeShareAction;
  std::function<void(bool)> shareWeiboAction;

  // YES hides the tick box, its box picture and its text.
  void showShareView(bool hidden);
  void gotoFenro();
  void changeShare();
  void setBShareWeibo(bool share);

 private:
  void build();
  std::shared_ptr<ui::View> viewForPage(const XKIntroPage& page, size_t index);

  std::vector<std::shared_ptr<XKIntroPage>> introPages_;
  std::vector<std::shared_ptr<ui::View>> pageViews_;
  std::shared_ptr<ui::ScrollView> scrollView_;
};

}  // namespace parlix
