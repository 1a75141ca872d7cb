#pragma once
// A titled strip of recommended items that scrolls sideways. Each list it is
// given replaces the items of the one before.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/View.h"

namespace parlix::ui {
class Label;
class ScrollView;
}  // namespace parlix::ui

namespace parlix {

class KRRecommendGroupItemView;

class KRRecommendGroupsView : public ui::View {
 public:
  static constexpr std::string_view kPlaceholder = "s_n_feed_img_middle";

  // The frame is ignored: the strip keeps its own size.
  static std::shared_ptr<KRRecommendGroupsView> make(const ui::Rect& frame = {});
  KRRecommendGroupsView();
  std::string className() const override { return "KRRecommendGroupsView"; }

  const std::string& itemTitle() const { return itemTitle_; }
  void setItemTitle(std::string title);
  const nlohmann::json& itemArray() const { return itemArray_; }
  // Lays one item per dictionary ("name", "url"), side by side; other
  // elements are skipped without leaving a gap.
  void setItemArray(nlohmann::json items);
  // Kept for the opener; the strip never calls it.
  std::function<void(const nlohmann::json& item)> callback;
  void setCallback(std::function<void(const nlohmann::json& item)> block) { callback = std::move(block); }

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::ScrollView> scrollView;
  const std::vector<std::shared_ptr<KRRecommendGroupItemView>>& items() const { return items_; }

 private:
  void build();
  std::string itemTitle_;
  nlohmann::json itemArray_ = nlohmann::json::array();
  std::vector<std::shared_ptr<KRRecommendGroupItemView>> items_;
};

}  // namespace parlix
