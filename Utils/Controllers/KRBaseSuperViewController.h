#pragma once
// The base of every screen: the application's own title bar at the top of
// the view (title, left and right buttons, spinner), the status-bar shift
// and bar growth on system 7 and later, the blur behind the bar, the top
// inset of scroll views under it and the screen's background.

#include <memory>
#include <string>

#include "Utils/Views/KRTitleNavBarView.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class ActivityIndicator;
class Button;
class Image;
class Label;
class View;
}  // namespace parlix::ui

namespace parlix {

class KREQBlurView;

class KRBaseSuperViewController : public ui::ViewController {
 public:
  std::string className() const override { return "KRBaseSuperViewController"; }

  // Other screens find the title label and the left button by these tags.
  static constexpr int kTitleLabelTag = 67854;
  static constexpr int kLeftButtonTag = 67853;
  static constexpr ui::Color kBackgroundColor = ui::Color::rgb255(248, 248, 248);
  static constexpr double kBarLineHeight = 0.5;
  // Top inset of scroll views on a screen without a bar.
  static constexpr double kNoBarInsetSystem7 = 67;
  static constexpr double kNoBarInsetBefore7 = 47;
  static constexpr double kStatusBarHeight = 20;

  // ---- Hooks for screens ----
  virtual bool isHasNormalTitle() const { return true; }
  virtual void initNormalTitleNavBarSubviews() {}
  virtual void changeTitleNavBarFrame() {}
  virtual void beforFinishTransition() {}

  // ---- The bar ----
  // A screen may supply its own bar before its view loads.
  std::shared_ptr<ui::View> titleNavBar;
  std::shared_ptr<KRToolBarRightButton> titleNavBarRightBtn;
  std::shared_ptr<ui::ActivityIndicator> loadingIndicator;
  // YES: the screen paints its bar itself (no blur, no bar background).
  bool bBlurView = false;
  std::shared_ptr<KREQBlurView> blurView;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Button> titleNavBarLeftButton;
  std::shared_ptr<ui::View> titleNavBarLeftCustomView;

  // The bar when it is exactly the standard one, else null.
  std::shared_ptr<KRTitleNavBarView> standardBar() const;
  void initTitleNavBar();

  std::string title() const;
  void setTitle(std::string title) override;
  void setLeftButtonTitle(const std::string& title);
  void setLeftButtonWithSelector(KRBarAction action);
  void setLeftButtonWithTitle(std::string title, KRBarAction action);
  void setTilteLeftViewHide(bool hide);
  void setRightButtonWithTitle(std::string title, KRBarAction action);
  void setRightButtonWithImageName(const std::string& name, KRBarAction action);
  void setRightButtonWithImage(std::shared_ptr<const ui::Image> image, KRBarAction action);
  void setContentInsetForScrollView(const std::shared_ptr<ui::View>& view);
  void setContentInsetForScrollView(const std::shared_ptr<ui::View>& view, const ui::EdgeInsets& inset);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 protected:
  static bool isSystem7OrLater();
  // An action that reaches this screen while it lives.
  template <class T>
  KRBarAction action(void (T::*method)(ui::Control*)) {
    std::weak_ptr<T> weak = std::static_pointer_cast<T>(self());
    return [weak, method](ui::Control& sender) {
      if (auto s = weak.lock()) ((*s).*method)(&sender);
    };
  }

 private:
  bool barCreatedHere_ = false;
};

}  // namespace parlix
