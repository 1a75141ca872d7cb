/*
 * Declares a control that keeps its title, colours and pictures in maps keyed by control-state
 * bits. The setters inherited from Control change those bits and then call stateDidChange(), which
 * is overridden here. The getters for current values read state() on every call, so they follow
 * such a change with no cached copy to keep in step. Changing any of the insets asks for a new
 * layout pass.
 */
#pragma once
// A push button: per-state title, colours and pictures, laid out as
// picture then title inside the content insets.

#include <map>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace parlix::ui {

class Image;
class Label;
class ImageView;
using ConstImagePtr = std::shared_ptr<const Image>;

// RoundedRect has the same value as System, so the two compare equal and a switch cannot have a
// case for both.
enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, RoundedRect = System };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom);
  explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
  // Control's touch and action code holds on to its object through weak_from_this(), which works
  // only when a shared_ptr owns the button, as it does with the pointer returned here.
  static std::shared_ptr<Button> withType(ButtonType type);
  std::string className() const override { return "Button"; }

  ButtonType buttonType() const { return type_; }

  // Per state; an unset state shows the normal one.
  void setTitle(std::string title, unsigned state = ControlState::Normal);
  std::string titleForState(unsigned state) const;
  void setTitleColor(const Color& color, unsigned state = ControlState::Normal);
  Color titleColorForState(unsigned state) const;
  void setTitleShadowColor(const Color& color, unsigned state = ControlState::Normal);
  Color titleShadowColorForState(unsigned state) const;
  void setImage(ConstImagePtr image, unsigned state = ControlState::Normal);
  ConstImagePtr imageForState(unsigned state) const;
  void setBackgroundImage(ConstImagePtr image, unsigned state = ControlState::Normal);
  ConstImagePtr backgroundImageForState(unsigned state) const;

  std::string currentTitle() const { return titleForState(state()); }
  Color currentTitleColor() const { return titleColorForState(state()); }
  Color currentTitleShadowColor() const { return titleShadowColorForState(state()); }
  ConstImagePtr currentImage() const { return imageForState(state()); }
  ConstImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  // Each inset setter stores the value and then calls setNeedsLayout(); writing the member
  // directly would leave out that request.
  void setContentEdgeInsets(const EdgeInsets& i) { contentInsets_ = i; setNeedsLayout(); }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& i) { titleInsets_ = i; setNeedsLayout(); }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& i) { imageInsets_ = i; setNeedsLayout(); }

  // The title and picture subviews (the button keeps them current).
  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ImageView> imageView() const { return imageView_; }
  // Shortcut for titleLabel()->setFont().
  void setFont(const Font& font);

  // These switches are plain fields: assigning one runs no code, so by itself it triggers neither
  // a state callback nor a layout request.
  bool adjustsImageWhenHighlighted = true;
  bool adjustsImageWhenDisabled = true;
  static constexpr double kDisabledImageAlpha = 0.35;
  bool showsTouchWhenHighlighted = false;
  bool reversesTitleShadowWhenHighlighted = false;

  // The rectangles chain: the bounds give the content rectangle, which is what the title and image
  // methods take, not the bounds.
  Rect contentRectForBounds(const Rect& bounds) const;
  Rect titleRectForContentRect(const Rect& contentRect) const;
  Rect imageRectForContentRect(const Rect& contentRect) const;
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void didMoveToSuperview() override;

 protected:
  // Control calls this after the flags have changed and before it calls setNeedsLayout(), so
  // state() already gives the new bits here.
  void stateDidChange() override;

 private:
  void init();
  void attachSubviews();
  void refresh();
  Size titleSize() const;
  Size imageSize() const;
  // Only declared here, so code that calls it needs the template's definition in the same
  // translation unit.
  template <class T>
  static T lookup(const std::map<unsigned, T>& m, unsigned state, const T& fallback);

  ButtonType type_;
  // Keys are whole bit sets, not single flags: highlighted and selected together is 1 | 4 = 5, a
  // different key from 1 or 4.
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, Color> shadowColors_;
  std::map<unsigned, ConstImagePtr> images_;
  std::map<unsigned, ConstImagePtr> backgrounds_;
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
};

using ButtonPtr = std::shared_ptr<Button>;

}  // namespace parlix::ui
