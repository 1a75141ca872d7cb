#pragma once
// A grid of small squares that flickers with the sound level: each level
// draws a new transparency for every square, the louder the more of them
// opaque. The voice whisper composer shows it while recording and playing.

#include <cstdint>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/ui/View.h"

namespace parlix {

class SoundRectMatrixView : public ui::View {
 public:
  // 32-bit random values; tests give a seeded or scripted source.
  using RandomSource = std::function<uint32_t()>;

  static constexpr int kDefaultLines = 4;
  static constexpr int kDefaultPerLine = 16;
  static constexpr double kDefaultSide = 17;
  static constexpr double kGap = 2;
  static constexpr double kIdleAlpha = 0.1;

  // The default grid: 4 lines of 16 squares of 17 points, pink.
  static std::shared_ptr<SoundRectMatrixView> initWithFrame(const ui::Rect& frame);
  static std::shared_ptr<SoundRectMatrixView> initWithFrame(const ui::Rect& frame, int lineCount, int rowCount,
                                                            ui::Size rectSize, const ui::Color& rectColor);
  explicit SoundRectMatrixView(const ui::Rect& frame) : ui::View(frame) {}
  std::string className() const override { return "SoundRectMatrixView"; }

  // Draws new transparencies for a level from 0 to 1 and redraws.
  void changeTheMatrixArrayWithRatio(float ratio);
  // Every square takes the transparency of its record, in list order.
  void reDrawTheRectMatrix();

  // One record per square, {"id": tag, "alpha": transparency}, line by line.
  const nlohmann::json& allRectArray() const { return allRectArray_; }
  void setAllRectArray(nlohmann::json records) { allRectArray_ = std::move(records); }

  void setRandomSourceForTesting(RandomSource source) { random_ = std::move(source); }

 private:
  nlohmann::json allRectArray_ = nlohmann::json::array();
  RandomSource random_;
};

}  // namespace parlix
