/*
 * Builds the JSON message for a web-page card and hands it to the RuZodu SDK. message picks a
 * picture, encodes it as a JPEG thumbnail and still returns a usable message when no thumbnail
 * fits; send wraps that message in a request and reports whether the SDK took it.
 */
#include "Utils/Common/KRRuZoduCard.h"

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"

namespace parlix {

nlohmann::json KRRuZoduCard::message(const Card& card) {
  // The cut never splits a character, so the description stays valid text.
  nlohmann::json message = {{"title", card.title},
                            {"description", base::text::cutToLength16(card.description, kDescriptionLength)},
                            {"mediaObject", {{"type", "webpage"}, {"webpageUrl", card.url}}}};
  std::shared_ptr<ui::Image> picture = card.picture;
  if (!picture && !card.thumbKey.empty()) {
    if (auto cached = ui::ImageCache::shared().dataFromDisk(card.thumbKey)) picture = ui::Image::fromData(*cached);
  }
  // Reached when nothing is cached and also when the cached bytes gave no image.
  if (!picture) picture = ui::Image::named(card.fallbackPicture);
  if (picture) {
    base::Data thumb = picture->jpegData(kThumbQuality);
    // Encoded again from the picture, not from the first JPEG, so the losses do not add up.
    if (thumb.size() > kThumbLimit) thumb = picture->jpegData(card.smallerThumbQuality);
    if (thumb.size() < kThumbLimit)
      message["thumbData"] = nlohmann::json::binary(std::vector<uint8_t>(thumb.begin(), thumb.end()));
  }
  return message;
}

bool KRRuZoduCard::send(const Card& card, int scene) {
  const bool sent = social::RuZoduSDK::shared().sendReq({{"bText", false}, {"scene", scene}, {"message", message(card)}});
  if (!sent) PLX_LOG_WARN("RuZodu card not sent: the app is not registered");
  return sent;
}

}  // namespace parlix
