/*
 * Walks the JSON body of a shared feed from the root through "data", "object" and "source", and
 * copies what it finds into the record. Each step down goes through at() or has(), which let a
 * missing level pass as null and throw UnexpectedValue on a value of another kind. A single catch
 * around the whole walk ends it, so the order of the statements decides which fields a malformed
 * body still updates.
 */
#include "Engine/Model/KRShareLinkInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Common/KRUIUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"

namespace parlix {

using Json = nlohmann::json;
using record::UnexpectedValue;

namespace kr_share_link_info {

// The entry of an object. Reading from nothing gives nothing; reading from a
// value that is no object ends the parse.
const Json& at(const Json& obj, std::string_view key) {
  // Static, because the caller gets a reference and keeps it while reading deeper levels.
  static const Json kNothing;
  if (obj.is_null()) return kNothing;
  if (!obj.is_object()) throw UnexpectedValue();
  return record::entry(obj, key);
}

// Tells a key sent with null from a key that was not sent, which the null from at() cannot show.
bool has(const Json& obj, std::string_view key) {
  if (obj.is_null()) return false;
  if (!obj.is_object()) throw UnexpectedValue();
  return obj.contains(key);
}

}  // namespace kr_share_link_info

void KRShareLinkInfo::setShareInfoByText(std::string_view text) {
  // Unparsable text becomes a null root, so the lookups below find nothing instead of throwing.
  Json root = base::json::parse(text).value_or(Json());
  try {
    shareType = record::textValue(kr_share_link_info::at(root, "type"));

    const Json& data = kr_share_link_info::at(root, "data");
    const Json& desc = kr_share_link_info::at(data, "desc");
    // {"desc": null} gives "", while a body without "desc" gives nullopt.
    shareDesc = desc.is_null() && kr_share_link_info::has(data, "desc") ? Text("") : record::textValue(desc);

    const Json& object = kr_share_link_info::at(data, "object");
    shareName = record::textValue(kr_share_link_info::at(object, "desc"));
    imageUrl = KRUIUtils::getImageUrlFromImageStr(record::textValue(kr_share_link_info::at(object, "img")),
                                                  kPictureSize);
    href = record::textValue(kr_share_link_info::at(object, "href"));
    linkType = record::textValue(kr_share_link_info::at(object, "type"));
    objectID = record::textValue(kr_share_link_info::at(object, "id"));

    const Json& ext = kr_share_link_info::at(object, "ext");
    // Null passes as an absent extension; a list or a string stops here, before the address is
    // touched.
    if (!ext.is_null() && !ext.is_object()) throw UnexpectedValue();
    if (auto geo = dictionaryObjectForKey(ext, "geo")) address = stringObjectForKey(*geo, "address");
    // has() must come first: operator[] on a const object requires the key to exist. A null
    // "start_time" counts as sent and ends the parse too.
    if (kr_share_link_info::has(ext, "start_time")) {
      const Json& start = ext["start_time"];
      if (!start.is_string()) throw UnexpectedValue();
      startTime = KRCommonUtils::dateFromUSDateString(start);
    }

    const Json& source = kr_share_link_info::at(data, "source");
    const Json& sourceExt = kr_share_link_info::at(source, "ext");
    if (!sourceExt.is_null() && !sourceExt.is_object()) throw UnexpectedValue();
    if (auto images = arrayObjectForKey(sourceExt, "imgs")) sourceImgs = *images;
    if (kr_share_link_info::has(sourceExt, "content")) sourceContent = record::textValue(sourceExt["content"]);

    // Only a picture reference of the picture host becomes the avatar; a
    // web address is left to the screens.
    if (auto img = record::textValue(kr_share_link_info::at(source, "img"))) {
      auto url = base::Url::parse(*img);
      if (url && url->scheme == "img") {
        std::string_view rest = std::string_view(*img).substr(url->scheme.size() + 1);
        if (rest.size() >= 2) {
          sourceAvatar = record::engineBaseUrl() + "/" + std::string(rest.substr(2)) + "/" +
                         std::to_string(kPictureSize);
        }
      }
    }
  } catch (const UnexpectedValue&) {
    // The fields set so far keep their new values.
  }
}

}  // namespace parlix
