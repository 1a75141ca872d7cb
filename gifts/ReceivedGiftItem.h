#pragma once
// One received gift in a grid: the gift's picture, its name and how many of
// it were received. A reused item keeps its views and is filled again,
// finding them by tag.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/GridView.h"
#include "platform/ui/Geometry.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class ReceivedGiftItem : public ui::GridViewCell {
 public:
  static constexpr ui::Size kSize{63, 90};
  static constexpr int kPictureTag = 101;
  static constexpr int kNameTag = 102;
  static constexpr int kCountTag = 103;
  static constexpr ui::Rect kPictureFrame{10, 10, 40, 40};
  static constexpr ui::Rect kNameFrame{0, 60, 60, 14};
  static constexpr ui::Rect kCountFrame{0, 81, 60, 14};

  // The full list's looks: names in 0x222222, both labels on a clear ground.
  enum class Style { MyGifts, List };

  // Use make(): the views are put together once the item is shared.
  explicit ReceivedGiftItem(std::string reuseIdentifier = "");
  static std::shared_ptr<ReceivedGiftItem> make(std::string reuseIdentifier = "", Style style = Style::MyGifts);
  std::string className() const override { return "ReceivedGiftItem"; }

  // A received-gift entry: its "gift" ("name", the picture) and "received_count".
  void fill(const nlohmann::json& entry);

  std::shared_ptr<ui::ImageView> pictureView();
  std::shared_ptr<ui::Label> nameLabel();
  std::shared_ptr<ui::Label> countLabel();

 private:
  void build(Style style);
};

}  // namespace parlix
