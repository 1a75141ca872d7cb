#pragma once
// A card sent to a RuZodu friend as a web-page message: the person card of
// the add-friends screen, the group card of the invitation screen and a
// shared feed. Main thread; nothing is awaited from the RuZodu application.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

namespace ui {
class Image;
}  // namespace ui

class KRRuZoduCard {
 public:
  // The description is cut to this many UTF-16 units, never inside a character.
  static constexpr size_t kDescriptionLength = 1024;
  // A thumbnail must stay below this many bytes, else the card goes without one.
  static constexpr size_t kThumbLimit = 32768;
  static constexpr double kThumbQuality = 0.4;
  static constexpr double kSmallerThumbQuality = 0.2;

  struct Card {
    std::string title;
    std::string description;
    std::string url;
    // The disk cache's key of the picture to show (an avatar's address);
    // when it is not cached, the bundle's `fallbackPicture`.
    std::string thumbKey;
    std::string_view fallbackPicture;
    // A picture drawn by the caller (a snapshot); it comes before thumbKey.
    std::shared_ptr<ui::Image> picture;
    // The second try's JPEG quality, when the first is too large.
    double smallerThumbQuality = kSmallerThumbQuality;
  };

  // The message the RuZodu application receives for `card`.
  static nlohmann::json message(const Card& card);
  // Hands the card to the RuZodu SDK for a chat (`scene` 0) or elsewhere;
  // false when the SDK refused it (the application is not registered).
  static bool send(const Card& card, int scene);
};

}  // namespace parlix
