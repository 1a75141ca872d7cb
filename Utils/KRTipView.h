#pragma once
// A short text-only tip over a view that goes away by itself.

#include <memory>
#include <string>

namespace parlix {
namespace ui {
class View;
}

class KRTipView {
 public:
  // Seconds a tip stays.
  static constexpr double kShowTime = 1.5;
  // Shows `text` over `view` (nothing without a view).
  static void showCommonTip(const std::string& text, const std::shared_ptr<ui::View>& view);
};

}  // namespace parlix
