/*
 * Writes and reads the three share records as keyed archives. dataRepresentation and
 * objectWithData go through px_record_archive, which wraps a record under its root key and calls
 * encodeWithCoder or initWithCoder for the fields. A message nests its media object as an archive
 * of its own, whose class name tells the reader which kind it is. Decoding is all or nothing: one
 * field that fails to decode discards the whole record.
 */
#include "Utils/Shell/PXMediaMessage.h"

#include "Utils/Shell/PXRecordArchive.h"
#include "platform/base/KeyedArchive.h"

namespace parlix {

void PXWebpageObject::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeNullableString(webpageUrl, kWebpageKeyUrl);
}

std::optional<PXWebpageObject> PXWebpageObject::initWithCoder(const base::KeyedUnarchiver& coder) {
  auto url = coder.decodeNullableString(kWebpageKeyUrl);
  // An empty result here is a failed decode and rejects the record, rather than leaving the URL
  // unset.
  if (!url) return std::nullopt;
  PXWebpageObject object;
  object.webpageUrl = std::move(*url);
  return object;
}

base::Data PXWebpageObject::dataRepresentation() const { return px_record_archive::representation(*this, kWebpageKey); }

std::shared_ptr<PXWebpageObject> PXWebpageObject::objectWithData(const base::Data& data) {
  return px_record_archive::fromRepresentation<PXWebpageObject>(data, kWebpageKey);
}

void PXImageObject::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeNullableData(imageData, kImageObjectImageDataKey);
  coder.encodeNullableString(imageUrl, kImageObjectImageUrlKey);
}

std::optional<PXImageObject> PXImageObject::initWithCoder(const base::KeyedUnarchiver& coder) {
  auto bytes = coder.decodeNullableData(kImageObjectImageDataKey);
  auto url = coder.decodeNullableString(kImageObjectImageUrlKey);
  // Both fields are decoded first and checked together, so a half-filled picture is not returned.
  if (!bytes || !url) return std::nullopt;
  PXImageObject object;
  object.imageData = std::move(*bytes);
  object.imageUrl = std::move(*url);
  return object;
}

base::Data PXImageObject::dataRepresentation() const {
  return px_record_archive::representation(*this, kImageObjectKey);
}

std::shared_ptr<PXImageObject> PXImageObject::objectWithData(const base::Data& data) {
  return px_record_archive::fromRepresentation<PXImageObject>(data, kImageObjectKey);
}

void PXMediaMessage::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeNullableString(title, kTitleKey);
  coder.encodeNullableString(description, kDescriptionKey);
  coder.encodeNullableData(thumbData, kThumbDataKey);
  if (auto* page = webpage()) {
    // The nested archiver carries the class name that initWithCoder later uses to choose the type.
    base::KeyedArchiver object{PXWebpageObject::kClassName};
    page->encodeWithCoder(object);
    coder.encodeArchive(object, kMediaObjectKey);
  } else if (auto* picture = image()) {
    base::KeyedArchiver object{PXImageObject::kClassName};
    picture->encodeWithCoder(object);
    coder.encodeArchive(object, kMediaObjectKey);
  } else {
    // A message without a media object still writes the key, with a null value; the reader treats
    // that like a missing key.
    coder.encodeNull(kMediaObjectKey);
  }
}

std::optional<PXMediaMessage> PXMediaMessage::initWithCoder(const base::KeyedUnarchiver& coder) {
  auto title = coder.decodeNullableString(kTitleKey);
  auto description = coder.decodeNullableString(kDescriptionKey);
  auto thumb = coder.decodeNullableData(kThumbDataKey);
  if (!title || !description || !thumb) return std::nullopt;
  PXMediaMessage message;
  message.title = std::move(*title);
  message.description = std::move(*description);
  message.thumbData = std::move(*thumb);
  if (coder.containsValueForKey(kMediaObjectKey) && !coder.decodeIsNull(kMediaObjectKey)) {
    // Only these two classes are accepted, which is why the else branch below can take the object
    // for a picture. A new media kind must be added to this list, to the branches and to
    // encodeWithCoder.
    auto object = coder.decodeArchive(kMediaObjectKey, {PXWebpageObject::kClassName, PXImageObject::kClassName});
    // A media object that is present but unreadable fails the whole message instead of being
    // dropped from it.
    if (!object) return std::nullopt;
    if (object->className() == PXWebpageObject::kClassName) {
      auto page = PXWebpageObject::initWithCoder(*object);
      if (!page) return std::nullopt;
      message.mediaObject = std::move(*page);
    } else {
      auto picture = PXImageObject::initWithCoder(*object);
      if (!picture) return std::nullopt;
      message.mediaObject = std::move(*picture);
    }
  }
  return message;
}

base::Data PXMediaMessage::dataRepresentation() const {
  return px_record_archive::representation(*this, kMediaMessageKey);
}

std::shared_ptr<PXMediaMessage> PXMediaMessage::objectWithData(const base::Data& data) {
  return px_record_archive::fromRepresentation<PXMediaMessage>(data, kMediaMessageKey);
}

}  // namespace parlix
