#pragma once
// The title bar's right button: blue title colours, and a delegate told when
// its title changes so that the bar can lay it out again.

#include <memory>
#include <string>

#include "platform/ui/Button.h"

namespace parlix {

class KRToolBarRightButton;

class KRToolBarRightButtonDelegate {
 public:
  virtual ~KRToolBarRightButtonDelegate() = default;
  virtual void titleLabelTextChanged(KRToolBarRightButton& button) = 0;
};

class KRToolBarRightButton : public ui::Button {
 public:
  KRToolBarRightButton();
  explicit KRToolBarRightButton(const ui::Rect& frame);
  std::string className() const override { return "KRToolBarRightButton"; }

  static constexpr ui::Color kDefaultNormalTextColor = ui::Color::rgb255(15, 157, 244);
  static constexpr ui::Color kDefaultHilightTextColor = ui::Color::rgb255(141, 221, 244);

  std::shared_ptr<KRToolBarRightButtonDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KRToolBarRightButtonDelegate> d) { delegate_ = std::move(d); }

  ui::Color normalTextColor() const { return normalTextColor_; }
  void setNormalTextColor(const ui::Color& c);
  ui::Color hilightTextColor() const { return hilightTextColor_; }
  void setHilightTextColor(const ui::Color& c);

  // Sets the title, then tells the delegate.
  void setTitle(std::string title, unsigned state = ui::ControlState::Normal);

 private:
  void setInitTextColor();
  std::weak_ptr<KRToolBarRightButtonDelegate> delegate_;
  ui::Color normalTextColor_ = kDefaultNormalTextColor;
  ui::Color hilightTextColor_ = kDefaultHilightTextColor;
};

}  // namespace parlix
