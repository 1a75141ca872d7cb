#pragma once
// One line of the new-message banner: the new-message icon, the
// conversation's name and its unread count in parentheses. A line that does
// not fit keeps the count at the right edge and cuts the name at its tail.
//
// Main thread.

#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace parlix {

namespace ui {
class Image;
class ImageView;
class Label;
}  // namespace ui

class MyStatusBarMessageView : public ui::View {
 public:
  static constexpr double kFontSize = 10;
  static constexpr double kIconGap = 4;
  static constexpr std::string_view kIconImage = "statusbar_icon_new_message_black";
  static constexpr std::string_view kIconImageBeforeUpperSDK = "statusbar_icon_new_message";

  explicit MyStatusBarMessageView(const ui::Rect& frame);
  static std::shared_ptr<MyStatusBarMessageView> make(const ui::Rect& frame);
  std::string className() const override { return "MyStatusBarMessageView"; }

  // The name and the count as "(count)".
  void setMessage(const std::string& name, int count);
  void setMessage(const std::string& message1, const std::string& message2);
  void setTextColor(const ui::Color& color);
  void setHideIconImage(bool hide);
  void reLayoutSubviews();
  // The width of the whole text; `fits` tells whether it fits beside an icon this wide.
  double widthWithMessage(bool* fits, double iconWidth) const;
  static ui::Size sizeWithMessage(const std::string& text);
  // Adds a subview that takes no touches; nothing for null.
  void addSubviewToSlef(const std::shared_ptr<ui::View>& view);

  const std::string& message1() const { return message1_; }
  const std::string& message2() const { return message2_; }
  std::string text() const { return message1_ + message2_; }
  bool hideIconImage() const { return hideIconImage_; }
  ui::Color textColor() const { return textColor_; }
  std::shared_ptr<ui::ImageView> iconImageView() const { return iconImageView_; }
  std::shared_ptr<ui::Label> messageLabel1() const { return messageLabel1_; }
  std::shared_ptr<ui::Label> messageLabel2() const { return messageLabel2_; }

 private:
  std::shared_ptr<ui::Label> makeLabel(bool truncates);

  bool hideIconImage_ = false;
  ui::Color textColor_ = ui::Color::whiteColor();
  std::string message1_;
  std::string message2_;
  std::shared_ptr<ui::ImageView> iconImageView_;
  std::shared_ptr<ui::Label> messageLabel1_;
  std::shared_ptr<ui::Label> messageLabel2_;
};

}  // namespace parlix
