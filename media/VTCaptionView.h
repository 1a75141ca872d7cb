#pragma once
// The text under a picture in the browser: white lines on a dark band along
// the page's bottom edge, as tall as the text needs for the page's width.
//
// Main thread.
#include <memory>

#include "media/VTPhoto.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class Label;
}

namespace parlix {

class VTCaptionView : public ui::View {
 public:
  static constexpr double kPadding = 10;
  static constexpr double kFontSize = 17;

  // Shows the photo's caption.
  static std::shared_ptr<VTCaptionView> initWithPhoto(const std::shared_ptr<VTPhoto>& photo);
  // Use initWithPhoto.
  explicit VTCaptionView(const ui::Rect& frame);
  std::string className() const override { return "VTCaptionView"; }

  const std::shared_ptr<VTPhoto>& photo() const { return photo_; }
  const std::shared_ptr<ui::Label>& label() const { return label_; }
  // The width given and the height of the wrapped text with its padding.
  ui::Size sizeThatFits(ui::Size size) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<VTPhoto> photo_;
  std::shared_ptr<ui::Label> label_;
};

}  // namespace parlix
