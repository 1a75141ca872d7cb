#pragma once
// Taps an item of the feed sheet's bottom sheet by the text under it, as a
// finger would: an item past the row's width is scrolled to first.

#include <algorithm>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "Utils/Views/KRCustomerSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

// The button of the item whose label reads `title`, or null.
inline std::shared_ptr<ui::Button> sheetItemButton(const KRCustomerSheet& sheet, std::string_view title) {
  for (const auto& row : {sheet.sheetShareScrollOP, sheet.sheetScrollOP}) {
    if (!row) continue;
    std::shared_ptr<ui::Button> last;
    for (const auto& sub : row->subviews()) {
      if (auto button = std::dynamic_pointer_cast<ui::Button>(sub)) last = button;
      auto label = std::dynamic_pointer_cast<ui::Label>(sub);
      if (label && label->text() == title && label->window()) return last;
    }
  }
  return nullptr;
}

inline void tapSheetItem(uitest::UIDriver& driver, const KRCustomerSheet& sheet, std::string_view title) {
  auto button = sheetItemButton(sheet, title);
  ASSERT_TRUE(button) << title << "\n" << driver.dump();
  if (auto row = std::dynamic_pointer_cast<ui::ScrollView>(button->superview())) {
    row->setContentOffset({std::max(0.0, button->frame().x() - KRCustomerSheet::kItemStartX), 0});
    driver.settle();
  }
  ASSERT_TRUE(driver.tap(button)) << title;
  driver.settle();
}

}  // namespace parlix::test
