/*
 * Builds the fields of a feed post in a local KRApiFields and sends them as a POST with the
 * default timeout, returning the dispatcher's result.
 */
#include "Engine/Api/KRFeedPostRequest.h"

#include "Engine/Api/KRApiFields.h"

namespace parlix {

bool KRFeedPostRequest::post(KREngineRequester& engine, const std::optional<std::string>& gid,
                             const std::optional<std::string>& text, const std::vector<std::string>& picIds,
                             float lon, float lat, const std::optional<std::string>& address,
                             const std::optional<std::string>& addressPoiid, bool istop, bool isShare,
                             int32_t sharetofriends, const std::optional<std::string>& publishKey, int32_t tag,
                             base::Error* error) {
  KRApiFields fields;
  // Each coordinate is tested on its own: longitude 116.4 with latitude 0 sends only "longitude".
  fields.optionalText("group_id", gid)
      .optionalText("text", text)
      .listIfNotEmpty("pic_id", picIds)
      .singleIf(lon != 0, "longitude", lon)
      .singleIf(lat != 0, "latitude", lat)
      .optionalText("address", address)
      .optionalText("poiid", addressPoiid);
  if (istop) fields.text("istop", "1");
  if (isShare) fields.text("share", "1");
  // Sent without a condition, so 0 goes out as "0", while an unset "istop" or "share" flag leaves
  // no field at all.
  fields.integer("share_to_friends", sharetofriends);
  fields.optionalText(kPublishKeyField, publishKey);
  return fields.post(engine, kPath, tag, error);
}

}  // namespace parlix
