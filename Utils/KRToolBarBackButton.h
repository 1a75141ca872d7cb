/*
 * Declares a button that keeps its arrow pictures by name and its title colours as optional
 * settings with defaults. Names and colours can be set before or after the button is first laid
 * out: the pictures are loaded at once but reach the image view during layout, while colours apply
 * immediately.
 */
#pragma once
// The title bar's back button: an arrow picture at the left (blue, hover
// while pressed, grey when disabled unless other pictures are named) and the
// title beside it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Button.h"

namespace parlix {
namespace ui {
class ImageView;
}

class KRToolBarBackButton : public ui::Button {
 public:
  static constexpr std::string_view kDefaultArrow = "s_toolbar_image_arrow_blue";
  static constexpr std::string_view kDefaultHighlightedArrow = "s_toolbar_image_arrow_hover";
  static constexpr std::string_view kDefaultDisabledArrow = "s_toolbar_image_arrow_disable";
  static constexpr ui::Color kDefaultNormalTextColor = ui::Color::rgb255(15, 157, 244);
  static constexpr ui::Color kDefaultHilightTextColor = ui::Color::rgb255(141, 221, 244);

  KRToolBarBackButton();
  explicit KRToolBarBackButton(const ui::Rect& frame);
  std::string className() const override { return "KRToolBarBackButton"; }

  void setLeftImageName(std::string name);
  void setLeftHilightImageName(std::string name);
  void setLeftDisableImageName(std::string name);
  const std::string& leftImageName() const { return leftImageName_; }

  void setNormalTextColor(const ui::Color& color);
  void setHilightTextColor(const ui::Color& color);

  // Null until the first layout, which creates the view.
  std::shared_ptr<ui::ImageView> indictorView() const { return indictorView_; }

  void layoutSubviews() override;
  // Overridden, like setEnabled(), to pass the button's state on to the arrow.
  void setHighlighted(bool highlighted) override;
  void setEnabled(bool enabled) override;

 private:
  void applyTitleColors();
  void updateArrow();

  std::shared_ptr<ui::ImageView> indictorView_;
  // Empty stands for "use the default arrow"; the layout then stores the default name here, so
  // leftImageName() can change after it.
  std::string leftImageName_;
  // No value means not named yet, which is different from a name that is empty.
  std::optional<std::string> leftHilightImageName_;
  std::optional<std::string> leftDisableImageName_;
  // No value means the default colour is used.
  std::optional<ui::Color> normalTextColor_;
  std::optional<ui::Color> hilightTextColor_;
  // Loaded when a name is set and kept, so that a change of state needs no lookup.
  std::shared_ptr<const ui::Image> indictorImage_;
  std::shared_ptr<const ui::Image> indictorHighlightedImage_;
  std::shared_ptr<const ui::Image> indictorDisableImage_;
};

}  // namespace parlix
