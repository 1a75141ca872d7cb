// A card's thumbnail: left out when it stays too large even at the lower
// quality.

#include "Utils/Common/KRRuZoduCard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"

namespace parlix {
namespace kr_ru_zodu_card_test {

TEST(KRRuZoduCardTest, AThumbnailTooLargeEvenAtTheLowerQualityIsLeftOut) {
  base::test::ScopedSandbox sandbox;
  ui::ImageCache::purgeSharedInstance();
  // Noise hardly compresses: every pixel its own colour.
  const int side = 512;
  ui::GraphicsContext::beginImageContext(ui::Size{double(side), double(side)}, true, 1);
  uint32_t seed = 12345;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      seed = seed * 1103515245 + 12345;
      ui::GraphicsContext::current()->setFillColor(
          ui::Color::rgb255(int(seed >> 24) & 0xff, int(seed >> 16) & 0xff, int(seed >> 8) & 0xff));
      ui::GraphicsContext::current()->fillRect(ui::Rect(x, y, 1, 1));
    }
  }
  auto noise = ui::GraphicsContext::imageFromCurrentImageContext();
  ui::GraphicsContext::endImageContext();
  ASSERT_TRUE(noise);
  ASSERT_GE(noise->jpegData(KRRuZoduCard::kSmallerThumbQuality).size(), KRRuZoduCard::kThumbLimit);
  const std::string key = "http://pictures.test/noise";
  ASSERT_TRUE(ui::ImageCache::shared().store(key, noise->pngData()));
  const KRRuZoduCard::Card card{"t", "d", "http://x", key, "group_avatar_default"};
  const nlohmann::json message = KRRuZoduCard::message(card);
  EXPECT_FALSE(message.contains("thumbData"));
  EXPECT_EQ(message["description"], "d");
  ui::ImageCache::purgeSharedInstance();
}

}  // namespace kr_ru_zodu_card_test
}  // namespace parlix
