#pragma once
// Two small views of the expression panels: the speech-bubble preview over a
// pressed sticker, kept inside the screen by its left, middle or right bubble,
// and the panel's tab button with a picture and background for each state.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace parlix {

class EmojiSelectedView : public ui::View {
 public:
  static constexpr double kMargin = 17;
  static constexpr double kScreenWidth = 320;
  static constexpr double kPadding = 40;
  static constexpr std::string_view kLeftBubble = "s_n_daub_preview_bg_left";
  static constexpr std::string_view kMiddleBubble = "s_n_daub_preview_bg_middle";
  static constexpr std::string_view kRightBubble = "s_n_daub_preview_bg_right";

  // Adds its two views once it is in a shared pointer.
  static std::shared_ptr<EmojiSelectedView> make(ui::Rect frame);
  explicit EmojiSelectedView(ui::Rect frame);
  std::string className() const override { return "EmojiSelectedView"; }

  // A local file; a name ending in "gif" in any case is decoded as an animation.
  void updateSelectImage(const std::string& path);
  // A web address; the picture is shown at half its size once loaded.
  void updateSelectImageWith(const std::string& url);

  // Keeps the bubble on the screen: x below 17 goes to 17 with the left
  // bubble, x + width past 303 to 320 - width - 17 with the right one.
  void setFrame(const ui::Rect& frame) override;
  void layoutSubviews() override;
  // Sits centred over target (in its superview's space) and stays there when
  // a picture that arrives later changes its size.
  void pointAt(const ui::Rect& target);

  std::shared_ptr<ui::ImageView> backImageView() const { return backImageView_; }
  std::shared_ptr<ui::ImageView> emojiImageView() const { return emojiImageView_; }
  ui::ImagePtr previewImage() const { return previewImage_; }

 private:
  void showPicture(ui::Size size);
  std::shared_ptr<ui::ImageView> backImageView_;
  std::shared_ptr<ui::ImageView> emojiImageView_;
  ui::ImagePtr previewImage_;
  std::optional<ui::Rect> target_;
};

class KREmojiButton : public ui::Control {
 public:
  static constexpr unsigned kNormal = 0;
  static constexpr unsigned kSelected = 4;
  static constexpr std::string_view kBackground = "15_chat_face_bottom_btn";
  static constexpr std::string_view kSelectedBackground = "15_chat_face_bottom_btn_p";

  static std::shared_ptr<KREmojiButton> make(ui::Rect frame);
  explicit KREmojiButton(ui::Rect frame);
  std::string className() const override { return "KREmojiButton"; }

  // State 0 (normal) or 4 (selected); other states and empty names are ignored.
  void setImage(const std::string& name, unsigned state);
  void setBackgroupImage(const std::string& name, unsigned state);
  void setSelected(bool selected) override;
  void layoutSubviews() override;

  ui::ImagePtr defalutImage, selectedImage, defalutBackgroupImage, selectedBackgroupImage;
  std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<ui::ImageView> bgImageView() const { return bgImageView_; }

 private:
  void createAndAddSubviews();
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::ImageView> bgImageView_;
};

}  // namespace parlix
