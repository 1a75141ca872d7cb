#pragma once
// The gift animation shown over a chat when a gift arrives. This is its
// least form: it keeps what it is given and shows for the length of one
// animation, so the chat's tests can read what was shown and when it ended.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace parlix {

class GiftsGifShowView : public ui::View {
 public:
  // Seconds one combination animation shows.
  static constexpr double kAnimationSeconds = 3.0;

  explicit GiftsGifShowView(const ui::Rect& frame) : ui::View(frame) {}
  static std::shared_ptr<GiftsGifShowView> initWithFrame(const ui::Rect& frame) {
    return ui::View::make<GiftsGifShowView>(frame);
  }
  std::string className() const override { return "GiftsGifShowView"; }

  void setGiftNum(int amount) { giftNum_ = amount; }
  int giftNum() const { return giftNum_; }
  void setGiverName(std::optional<std::string> name) { giverName_ = std::move(name); }
  const std::optional<std::string>& giverName() const { return giverName_; }
  void setStartFrame(const ui::Rect& frame) { startFrame_ = frame; }
  const ui::Rect& startFrame() const { return startFrame_; }
  // The gift's picture.
  void setMetaImage(ui::ImagePtr image) { metaImage_ = std::move(image); }
  const ui::ImagePtr& metaImage() const { return metaImage_; }

  // Plays the animation of `amount` gifts; it ends by itself (the view
  // leaves its superview) after kAnimationSeconds.
  void showCombinationAnimation(int amount);
  // Stops a running animation at once.
  void testLeave();
  bool isShow() const { return showing_; }
  // The amount of the last animation started (0 before any).
  int shownAmount() const { return shownAmount_; }

 private:
  int giftNum_ = 0;
  std::optional<std::string> giverName_;
  ui::Rect startFrame_;
  ui::ImagePtr metaImage_;
  bool showing_ = false;
  int shownAmount_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace parlix
