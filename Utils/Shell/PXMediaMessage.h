#pragma once
// The shared item of a share request: title, description, thumbnail and the
// media object, a web page or a picture. PXWebpageObject and PXImageObject
// are the two media objects; all three are small records read from another
// application's keyed archive, so they live together and decode strictly:
// a wrong class or a value of the wrong type reads as nothing.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/Data.h"

namespace parlix {

namespace base {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace base

class PXWebpageObject {
 public:
  static constexpr std::string_view kClassName = "PXWebpageObject";
  static constexpr std::string_view kWebpageKey = "kWebpageKey";
  static constexpr std::string_view kWebpageKeyUrl = "kWebpageKeyUrl";

  std::optional<std::string> webpageUrl;

  static PXWebpageObject object() { return {}; }
  void encodeWithCoder(base::KeyedArchiver& coder) const;
  static std::optional<PXWebpageObject> initWithCoder(const base::KeyedUnarchiver& coder);
  base::Data dataRepresentation() const;
  static std::shared_ptr<PXWebpageObject> objectWithData(const base::Data& data);
};

class PXImageObject {
 public:
  static constexpr std::string_view kClassName = "PXImageObject";
  static constexpr std::string_view kImageObjectKey = "kImageObjectKey";
  static constexpr std::string_view kImageObjectImageDataKey = "kImageObjectImageDataKey";
  static constexpr std::string_view kImageObjectImageUrlKey = "kImageObjectImageUrlKey";

  std::optional<base::Data> imageData;
  std::optional<std::string> imageUrl;

  static PXImageObject object() { return {}; }
  void encodeWithCoder(base::KeyedArchiver& coder) const;
  static std::optional<PXImageObject> initWithCoder(const base::KeyedUnarchiver& coder);
  base::Data dataRepresentation() const;
  static std::shared_ptr<PXImageObject> objectWithData(const base::Data& data);
};

class PXMediaMessage {
 public:
  static constexpr std::string_view kClassName = "PXMediaMessage";
  static constexpr std::string_view kMediaMessageKey = "kMediaMessageKey";
  static constexpr std::string_view kTitleKey = "kTitleKey";
  static constexpr std::string_view kDescriptionKey = "kDescriptionKey";
  static constexpr std::string_view kThumbDataKey = "kThumbDataKey";
  static constexpr std::string_view kMediaObjectKey = "kMediaObjectKey";

  using MediaObject = std::variant<std::monostate, PXWebpageObject, PXImageObject>;

  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<base::Data> thumbData;
  MediaObject mediaObject;

  static PXMediaMessage message() { return {}; }
  // Null unless the media object is of that kind.
  const PXWebpageObject* webpage() const { return std::get_if<PXWebpageObject>(&mediaObject); }
  const PXImageObject* image() const { return std::get_if<PXImageObject>(&mediaObject); }

  void encodeWithCoder(base::KeyedArchiver& coder) const;
  static std::optional<PXMediaMessage> initWithCoder(const base::KeyedUnarchiver& coder);
  base::Data dataRepresentation() const;
  static std::shared_ptr<PXMediaMessage> objectWithData(const base::Data& data);
};

}  // namespace parlix
