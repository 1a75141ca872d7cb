// A card's thumbnail: the first quality that stays below the limit, else
// left out; a picture the caller drew comes before the cached one.

#include "Utils/Common/KRRuZoduCard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"

namespace parlix {
namespace kr_ru_zodu_card_test {

// Noise hardly compresses: every pixel its own colour.
std::shared_ptr<ui::Image> noise(int side) {
  ui::GraphicsContext::beginImageContext(ui::Size{double(side), double(side)}, true, 1);
  // A fixed seed draws the same picture for a given side on every run, so the sizes measured below
  // can be repeated.
  uint32_t seed = 12345;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Unsigned arithmetic wraps at 32 bits by definition. The colour takes the top three bytes
      // and leaves out the lowest, whose bits repeat soonest in a generator of this kind.
      seed = seed * 1103515245 + 12345;
      ui::GraphicsContext::current()->setFillColor(
          ui::Color::rgb255(int(seed >> 24) & 0xff, int(seed >> 16) & 0xff, int(seed >> 8) & 0xff));
      ui::GraphicsContext::current()->fillRect(ui::Rect(x, y, 1, 1));
    }
  }
  // The image has to be taken while the context is still open.
  auto image = ui::GraphicsContext::imageFromCurrentImageContext();
  ui::GraphicsContext::endImageContext();
  return image;
}

// An absent thumbnail gives an empty vector, so comparing with real JPEG bytes fails when the key
// is missing.
std::vector<uint8_t> thumbOf(const nlohmann::json& message) {
  if (!message.contains("thumbData")) return {};
  const auto& bytes = message["thumbData"].get_binary();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(KRRuZoduCardTest, AThumbnailTakesTheFirstQualityBelowTheLimit) {
  base::test::ScopedSandbox sandbox;
  ui::ImageCache::purgeSharedInstance();
  // A noise picture too large at 0.4 that fits at 0.2.
  int side = 64;
  while (noise(side)->jpegData(KRRuZoduCard::kThumbQuality).size() < KRRuZoduCard::kThumbLimit) side += 16;
  // The first side, in steps of 16 from 64, whose JPEG at 0.4 reaches the limit. It is only a
  // little over it, which leaves room for 0.2 to fit; the assertion below confirms that.
  auto middling = noise(side);
  ASSERT_LT(middling->jpegData(KRRuZoduCard::kSmallerThumbQuality).size(), KRRuZoduCard::kThumbLimit);
  auto plain = ui::Image::withColor(ui::Color::rgb255(40, 120, 200), {200, 200});
  struct Case {
    const char* what;
    std::shared_ptr<ui::Image> picture;
    double quality;
  };
  const Case cases[] = {{"a plain picture at 0.4", plain, KRRuZoduCard::kThumbQuality},
                        {"a noisy one at 0.2", middling, KRRuZoduCard::kSmallerThumbQuality}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The values follow the order of Card's fields. The empty fourth one is thumbKey, so the disk
    // cache is not asked.
    KRRuZoduCard::Card card{"t", "d", "http://x", "", "group_avatar_default"};
    card.picture = c.picture;
    // Encoding the same picture at the expected quality must give the same bytes, which shows
    // which of the two qualities message chose.
    const base::Data expected = c.picture->jpegData(c.quality);
    EXPECT_EQ(thumbOf(KRRuZoduCard::message(card)), std::vector<uint8_t>(expected.begin(), expected.end()));
  }
  ui::ImageCache::purgeSharedInstance();
}

TEST(KRRuZoduCardTest, AThumbnailTooLargeEvenAtTheLowerQualityIsLeftOut) {
  base::test::ScopedSandbox sandbox;
  ui::ImageCache::purgeSharedInstance();
  // The qualified name is needed: the new variable already hides the function inside its own
  // initializer.
  auto noise = kr_ru_zodu_card_test::noise(512);
  ASSERT_TRUE(noise);
  ASSERT_GE(noise->jpegData(KRRuZoduCard::kSmallerThumbQuality).size(), KRRuZoduCard::kThumbLimit);
  const std::string key = "http://pictures.test/noise";
  // PNG loses nothing, so the picture read back from the cache is as noisy as the one measured
  // above. The card has no picture of its own, so message goes through thumbKey.
  ASSERT_TRUE(ui::ImageCache::shared().store(key, noise->pngData()));
  const KRRuZoduCard::Card card{"t", "d", "http://x", key, "group_avatar_default"};
  const nlohmann::json message = KRRuZoduCard::message(card);
  EXPECT_FALSE(message.contains("thumbData"));
  EXPECT_EQ(message["description"], "d");
  ui::ImageCache::purgeSharedInstance();
}

}  // namespace kr_ru_zodu_card_test
}  // namespace parlix
