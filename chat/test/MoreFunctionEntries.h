#pragma once
// The entries of a chat's open more-functions grid, found as a person finds
// them: by the name under the picture, or by tag.

#include <memory>
#include <string_view>

#include "chat/ChatMoreFunctionViews.h"
#include "chat/ChatViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace parlix::test {

// The picture button of the open more-functions grid's entry tagged `tag`.
inline std::shared_ptr<ui::Button> moreFunctionEntry(const ChatViewController& chat, int tag) {
  if (!chat.moreFunctionViews) return nullptr;
  for (const auto& item : chat.moreFunctionViews->scrollView->subviews())
    for (const auto& sub : item->subviews())
      if (auto b = std::dynamic_pointer_cast<ui::Button>(sub); b && b->tag() == tag) return b;
  return nullptr;
}

// The picture button of the entry named `name`, as a person finds it: it lies beside its name.
inline std::shared_ptr<ui::Button> moreFunctionEntry(const ChatViewController& chat, std::string_view name) {
  if (!chat.moreFunctionViews) return nullptr;
  for (const auto& item : chat.moreFunctionViews->scrollView->subviews()) {
    bool named = false;
    std::shared_ptr<ui::Button> button;
    for (const auto& sub : item->subviews()) {
      if (auto label = std::dynamic_pointer_cast<ui::Label>(sub); label && label->text() == name) named = true;
      if (auto b = std::dynamic_pointer_cast<ui::Button>(sub)) button = b;
    }
    if (named) return button;
  }
  return nullptr;
}

}  // namespace parlix::test
