#pragma once
// The red unread badge: a stretchable round background with a number
// ("99+" from 100) or any text. It grows to the left: the right edge stays
// where it was whenever the text changes.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class ImageView;
class Label;
}  // namespace ui

class KRBadgeView : public ui::View {
 public:
  static constexpr std::string_view kDefaultImageName = "s_n_round_red";

  KRBadgeView();
  explicit KRBadgeView(const ui::Rect& frame);
  std::string className() const override { return "KRBadgeView"; }
  void didMoveToSuperview() override;

  const std::string& text() const { return text_; }
  // Always relabels and resizes, even with the same text.
  void setText(std::string text);
  const ui::Font& font() const { return font_; }
  void setFont(const ui::Font& font);
  int unreadNum() const { return unreadNum_; }
  // The same number again changes nothing; below 100 the number, else "99+".
  void setUnreadNum(int number);
  // The background by picture name; empty means the default red.
  void updateBadgeViewImage(std::string_view imageName);

  std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<ui::Label> label() const { return label_; }

 private:
  // Subviews join the view once it is owned (a constructor cannot hand itself out).
  void attachSubviewsIfNeeded();
  bool attached_ = false;
  void initSubview();
  void resetViewsFrame();

  std::string text_;
  ui::Font font_ = ui::Font::systemFont(13);
  int unreadNum_ = 0;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Label> label_;
};

}  // namespace parlix
