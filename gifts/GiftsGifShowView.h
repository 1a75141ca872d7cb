#pragma once
// The short show that celebrates a gift over the screen it covers: the gift's
// picture flies, grows or multiplies, or comes up behind a burst of flower
// frames, then beats and shows the count, and the view removes itself. Each
// of the counts 1, 5, 11, 30 and 50/99 has its own show; any other count draws
// nothing and the empty view stays until it is tapped or ended. A tap anywhere
// ends the show at once.
//
// Every step runs on the main queue's time (animation completions, delayed
// calls, the 30 show's timer); ending the show cancels all of them, so no step
// of an ended show runs later.
//
// Main thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/View.h"

namespace parlix::base {
class Timer;
}

namespace parlix::ui {
class Label;
}  // namespace parlix::ui

namespace parlix {

class GiftsGifShowView : public ui::View {
 public:
  static constexpr int kFlowerFrameCount = 13;
  static constexpr std::array<std::string_view, kFlowerFrameCount> kFlowerFrameNames = {
      "gift_flower_1", "gift_flower_2",  "gift_flower_3",  "gift_flower_4",  "gift_flower_5",
      "gift_flower_6", "gift_flower_7",  "gift_flower_8",  "gift_flower_9",  "gift_flower_10",
      "gift_flower_11", "gift_flower_12", "gift_flower_13"};
  static constexpr std::string_view kNumTabPicture = "gift_num_tab";
  // Layer animation keys.
  static constexpr std::string_view kBeatKey = "Beat";
  static constexpr std::string_view kBigBeatKey = "Beat_big";
  static constexpr std::string_view kRowJoltKey = "boom";
  // The first tag of a row (30 show) and of the eleven pictures (11 show).
  static constexpr int kFirstPictureTag = 200;
  static constexpr int kElevenBeatingTag = 205;
  static constexpr double kRowTickSeconds = 0.5;
  static constexpr int kRowsOf30 = 5;

  explicit GiftsGifShowView(const ui::Rect& frame);
  ~GiftsGifShowView() override;
  static std::shared_ptr<GiftsGifShowView> initWithFrame(const ui::Rect& frame);
  std::string className() const override { return "GiftsGifShowView"; }

  void setGiftNum(int amount) { giftNum_ = amount; }
  int giftNum() const { return giftNum_; }
  void setGiverName(std::optional<std::string> name) { giverName_ = std::move(name); }
  const std::optional<std::string>& giverName() const { return giverName_; }
  // Where the single gift starts (count 1); the zero rectangle means none.
  void setStartFrame(const ui::Rect& frame) { startFrame_ = frame; }
  const ui::Rect& startFrame() const { return startFrame_; }
  // The gift's picture, shown in every show.
  void setMetaImage(ui::ImagePtr image) { metaImage_ = std::move(image); }
  const ui::ImagePtr& metaImage() const { return metaImage_; }

  // Starts the show of `amount`; the caller adds the view. A show still
  // running on this view is ended first (its steps would cut the new one).
  void showCombinationAnimation(int amount);
  // Ends the show at once: everything drawn goes, every pending step and
  // the timer are cancelled, and the view leaves its superview.
  void testLeave();
  bool isShow() const { return isShow_; }
  // The count of the last show started (0 before any).
  int shownAmount() const { return shownAmount_; }

  // ---- Steps (each also runs as a delayed call on the view) ----
  void setBeatAnimation(const std::shared_ptr<ui::ImageView>& picture, double width, double height);
  void beatStop(const std::shared_ptr<ui::ImageView>& picture);
  void timerAdvanced(base::Timer& timer);
  void setBigImage(const std::shared_ptr<ui::ImageView>& flower);
  void setEndFlowerStyle(const std::shared_ptr<ui::ImageView>& flower);

  // How each small picture of the 30 show turns away at its end.
  static ui::Transform3D turnAwayTransform();

  // ---- Read by tests ----
  const std::shared_ptr<ui::Label>& sendGiftLabel() const { return sendGiftLabel_; }
  const std::vector<ui::ConstImagePtr>& setAnimationArray() const { return setAnimationArray_; }
  ui::Rect anEndFrame() const { return anEndFrame_; }
  int threeMark() const { return threeMark_; }
  const std::vector<std::shared_ptr<ui::ImageView>>& threeImageViewArray() const { return threeImageViewArray_; }
  bool hasTimer30() const { return timer30_ != nullptr; }

 private:
  using Step = std::function<void(GiftsGifShowView&)>;
  // A delayed call aimed at this view; cancelled by ending the show.
  void performAfter(double seconds, Step step);
  // An animation completion for this show: runs `step` unless the show has
  // ended meanwhile or (when `needsFinished`) the animation was cut short.
  std::function<void(bool)> whenDone(Step step, bool needsFinished);
  std::shared_ptr<ui::ImageView> giftPicture(const ui::Rect& frame) const;
  void placeCountLabel();
  // Clears everything a show drew and cancels its steps; the view stays
  // where it is.
  void clearShow();

  void showSingle();
  void showFive();
  void showEleven();
  void showThirty();
  void showFlowers();

  int giftNum_ = 0;
  std::optional<std::string> giverName_;
  ui::Rect startFrame_;
  ui::ImagePtr metaImage_;
  bool isShow_ = false;
  int shownAmount_ = 0;

  std::shared_ptr<ui::Label> sendGiftLabel_;
  std::vector<ui::ConstImagePtr> setAnimationArray_;
  ui::Rect anEndFrame_;
  int threeMark_ = 0;
  std::vector<std::shared_ptr<ui::ImageView>> threeImageViewArray_;
  std::shared_ptr<base::Timer> timer30_;
  // Bumped whenever a show ends: steps of an older show see the change and stop.
  uint64_t generation_ = 0;
};

}  // namespace parlix
