#pragma once
// The more-functions panel of a chat: entries (picture, text, action) in
// pages of 4 columns by 2 rows that scroll sideways, a page control from 2
// pages on, and a "new" mark on entries the user has not opened yet (kept
// under a user-defaults key).
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace parlix {

class ChatMoreFunctionViews : public ui::View {
 public:
  static constexpr int kColumns = 4;
  static constexpr int kRows = 2;
  static constexpr int kPerPage = kColumns * kRows;
  static constexpr double kWidth = 320;
  static constexpr double kHeight = 216;
  static constexpr double kItemWidth = 80;
  static constexpr double kItemHeight = 90;
  // The "new" mark: a badge reading "N", 35 × 20 pt, placed 25 pt left of
  // the icon's right edge and 6 pt above its top.
  static constexpr std::string_view kNewMarkText = "N";
  static constexpr double kNewMarkWidth = 35;
  static constexpr double kNewMarkHeight = 20;
  static constexpr double kNewMarkInset = 25;
  static constexpr double kNewMarkRaise = 6;
  // Tag of an entry's "new" mark: the entry's tag plus this.
  static constexpr int kNewMarkTagOffset = 50100;
  // Tag of a filler place: no picture, no caption, no touches, no mark.
  static constexpr int kFillerTag = 13;

  // The owner is kept weakly; the actions are the owner's.
  static std::shared_ptr<ChatMoreFunctionViews> initWithOwner(std::weak_ptr<void> owner);
  ChatMoreFunctionViews();
  std::string className() const override { return "ChatMoreFunctionViews"; }

  void clearAllItems();
  // Adds an entry; with a newIconKey the "new" mark shows until the user
  // defaults hold true under that key. With isUpdateScrollview the pages
  // are laid out again.
  void addMoreFunctionButton(const std::string& image, const std::optional<std::string>& highlightImage,
                             const std::string& text, const std::optional<std::string>& newIconKey, int offsetTag,
                             std::function<void()> action, bool isUpdateScrollview);
  // Fills the last page with empty places so every page has 8.
  void fixEmptyFunctionItems();
  // Drops the entry's "new" mark and remembers it under its key; whether
  // there was one.
  bool removeNewIconWithTag(int tag);
  // Lays the pages out again.
  void updateScrollView();

  int numberOfItems() const { return int(items_.size()); }
  int numberOfPages() const;
  std::shared_ptr<ui::ScrollView> scrollView;
  std::shared_ptr<ui::PageControl> pageControl;

 private:
  struct Item {
    std::shared_ptr<ui::View> view;  // the entry's place (empty filler when no button)
    std::shared_ptr<ui::Button> button;
    std::optional<std::string> newIconKey;
  };
  std::weak_ptr<void> owner_;
  std::vector<Item> items_;
};

}  // namespace parlix
