/*
 * Builds a grid of tagged squares with a JSON record for each, and gives them new transparencies
 * for a sound level. The level picks a band table, a random draw per record picks a band, and the
 * alpha goes into the record first. The redraw then copies records to squares by matching id to
 * tag, so it also serves records set from outside.
 */
#include "media/SoundRectMatrixView.h"

#include <random>

namespace parlix {

namespace sound_rect_matrix_view {

// How many of nine draws fall on 0.1, 0.3 and 0.5 (the rest are opaque).
struct Bands {
  int faint, light, half;
};

// The upper bounds are inclusive. A level of 0.3 gives {3, 4, 1}: draws 1 to 3 are faint, 4 to 7
// light, 8 half and 9 opaque. From quiet to loud, 0, 1, 2 and 3 draws of nine are left opaque.
Bands bandsFor(float ratio) {
  // A level that is not a number counts as silence.
  if (!(ratio > 0)) return {9, 0, 0};
  if (ratio <= 0.25f) return {4, 3, 2};
  if (ratio <= 0.5f) return {3, 4, 1};
  if (ratio <= 0.75f) return {2, 1, 4};
  return {1, 2, 3};
}

uint32_t systemRandom() {
  // Seeded once per thread, so threads share no engine state.
  static thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<uint32_t>(engine());
}

}  // namespace sound_rect_matrix_view

std::shared_ptr<SoundRectMatrixView> SoundRectMatrixView::initWithFrame(const ui::Rect& frame) {
  return initWithFrame(frame, kDefaultLines, kDefaultPerLine, {kDefaultSide, kDefaultSide},
                       ui::Color::rgb255(247, 52, 135));
}

std::shared_ptr<SoundRectMatrixView> SoundRectMatrixView::initWithFrame(const ui::Rect& frame, int lineCount,
                                                                        int rowCount, ui::Size rectSize,
                                                                        const ui::Color& rectColor) {
  auto view = std::make_shared<SoundRectMatrixView>(frame);
  for (int i = 0; i < lineCount; ++i) {
    for (int j = 0; j < rowCount; ++j) {
      // rowCount is the number of squares in a line. With 16 of them, the first square of the
      // second line gets 1 * 16 + 0 + 1 = 17. Tags start at 1, so a record without an id, read as
      // 0 in the redraw, matches no square.
      const int tag = i * rowCount + j + 1;
      auto square = ui::View::make(
          ui::Rect(j * (rectSize.width + kGap), i * (rectSize.height + kGap), rectSize.width, rectSize.height));
      square->setTag(tag);
      square->setBackgroundColor(rectColor);
      square->setAlpha(kIdleAlpha);
      view->addSubview(square);
      view->allRectArray_.push_back({{"id", tag}, {"alpha", kIdleAlpha}});
    }
  }
  return view;
}

void SoundRectMatrixView::changeTheMatrixArrayWithRatio(float ratio) {
  const sound_rect_matrix_view::Bands b = sound_rect_matrix_view::bandsFor(ratio);
  for (auto& record : allRectArray_) {
    const uint32_t d = (random_ ? random_() : sound_rect_matrix_view::systemRandom()) % 9 + 1;
    double alpha = 1.0;
    if (d <= uint32_t(b.faint)) {
      alpha = 0.1;
    } else if (d <= uint32_t(b.faint + b.light)) {
      alpha = 0.3;
    } else if (d <= uint32_t(b.faint + b.light + b.half)) {
      alpha = 0.5;
    }
    record["alpha"] = alpha;
  }
  reDrawTheRectMatrix();
}

void SoundRectMatrixView::reDrawTheRectMatrix() {
  for (const auto& record : allRectArray_) {
    const int tag = record.value("id", 0);
    // Look only among the grid's own squares: a tag may repeat deeper down.
    for (const auto& square : subviews()) {
      if (square->tag() == tag) {
        square->setAlpha(record.value("alpha", kIdleAlpha));
        break;
      }
    }
  }
}

}  // namespace parlix
