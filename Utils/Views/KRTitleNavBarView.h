#pragma once
// The application's own title bar: title (with an optional mark left of it),
// a left button, a right button and a spinner. Made from the interface
// "KRTitleNavBarView"; every button action goes to the bar's owner, held
// weakly, for touch-up-inside.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Utils/Views/KRToolBarRightButton.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class ActivityIndicator;
class Button;
class Control;
class Image;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

// An action of a bar button; it runs only while the bar's owner lives.
using KRBarAction = std::function<void(ui::Control& sender)>;

class KRTitleNavBarView : public ui::View, public KRToolBarRightButtonDelegate {
 public:
  KRTitleNavBarView();
  std::string className() const override { return "KRTitleNavBarView"; }

  static constexpr std::string_view kInterfaceName = "KRTitleNavBarView";
  static constexpr double kMaxRightTitleWidth = 70;
  static constexpr double kMaxTitleWidth = 165;
  static constexpr double kTitleFontSize = 17;
  static constexpr const char* kBackTitle = "返回";

  // The bar of the interface file with `owner` kept weakly; the interface
  // is registered on first use when nobody registered another.
  static std::shared_ptr<KRTitleNavBarView> init(std::weak_ptr<const void> owner);
  // Registers the standard layout under kInterfaceName unless one is registered.
  static void registerInterface();

  // ---- Outlets ----
  std::shared_ptr<ui::ActivityIndicator> indicatorView;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::ImageView> privateImageView;
  std::shared_ptr<ui::ImageView> backgroundImageView;

  const std::string& title() const;
  std::shared_ptr<const ui::Image> privateImage() const { return privateImage_; }

  // Answers the title label.
  std::shared_ptr<ui::Label> setTitle(std::string title);
  void setPrivateImage(std::shared_ptr<const ui::Image> image);
  void setPrivateImageHide(bool hide);

  std::shared_ptr<ui::Button> setLeftButtonWithSelector(KRBarAction action);
  std::shared_ptr<ui::Button> setLeftButtonWithTitle(std::string title, KRBarAction action);
  // A plain button when `isNormal`, else the application's back button.
  std::shared_ptr<ui::Button> setLeftButtonWithTitle(std::string title, KRBarAction action, bool isNormal);
  std::shared_ptr<KRToolBarRightButton> setRightButtonWithTitle(std::string title, KRBarAction action);
  std::shared_ptr<KRToolBarRightButton> setRightButtonWithImage(std::shared_ptr<const ui::Image> image,
                                                                KRBarAction action);

  void titleLabelTextChanged(KRToolBarRightButton& button) override;

  std::weak_ptr<const void> owner() const { return owner_; }
  void setOwner(std::weak_ptr<const void> owner) { owner_ = std::move(owner); }

 private:
  void bind(ui::Control& control, KRBarAction action);
  void layoutTitleWithMark();
  void placeSpinnerLeftOf(const ui::View& button);
  static double rightTitleWidth(const std::string& title);

  std::weak_ptr<const void> owner_;
  std::shared_ptr<const ui::Image> privateImage_;
};

}  // namespace parlix
