#include "Utils/Shell/SendMessageToPXReq.h"

#include "platform/base/KeyedArchive.h"

namespace parlix {

namespace send_message_to_px_req {
constexpr std::string_view kWebpage = "webpage";
constexpr std::string_view kImage = "image";

std::optional<PXMediaMessage> decodeMessage(const base::KeyedUnarchiver& archive) {
  auto title = archive.decodeString("title");
  auto description = archive.decodeString("description");
  auto kind = archive.decodeString("mediaType");
  auto object = archive.decodeArchive("mediaObject");
  if (!title || !description || !kind || !object) return std::nullopt;
  if (archive.containsValueForKey("thumbData") && !archive.decodeData("thumbData")) return std::nullopt;
  PXMediaMessage message;
  message.title = std::move(*title);
  message.description = std::move(*description);
  message.thumbData = archive.decodeData("thumbData").value_or(base::Data{});
  if (*kind == kWebpage) {
    auto url = object->decodeString("webpageUrl");
    if (!url) return std::nullopt;
    message.webpage = PXWebpageObject{std::move(*url)};
  } else if (*kind == kImage) {
    auto bytes = object->decodeData("imageData");
    if (!bytes) return std::nullopt;
    message.image = PXImageObject{std::move(*bytes)};
  } else {
    return std::nullopt;
  }
  return message;
}
}  // namespace send_message_to_px_req

std::shared_ptr<SendMessageToPXReq> SendMessageToPXReq::objectWithData(const base::Data& data) {
  if (data.empty() || data.size() > kMaxEncodedSize) return nullptr;
  auto archive = base::KeyedUnarchiver::fromData(data);
  if (!archive) return nullptr;
  auto scene = archive->decodeInt32("scene");
  auto bText = archive->decodeBool("bText");
  if (!scene || !bText) return nullptr;
  auto request = std::make_shared<SendMessageToPXReq>();
  request->scene = *scene;
  request->bText = *bText;
  if (*bText) {
    auto text = archive->decodeString("text");
    if (!text) return nullptr;
    request->text = std::move(*text);
  } else {
    auto message = archive->decodeArchive("message");
    if (!message) return nullptr;
    request->message = send_message_to_px_req::decodeMessage(*message);
    if (!request->message) return nullptr;
  }
  return request;
}

base::Data SendMessageToPXReq::dataRepresentation() const {
  base::KeyedArchiver archiver;
  archiver.encodeInt32(scene, "scene");
  archiver.encodeBool(bText, "bText");
  if (bText) archiver.encodeString(text, "text");
  if (message) {
    base::KeyedArchiver m;
    m.encodeString(message->title, "title");
    m.encodeString(message->description, "description");
    if (!message->thumbData.empty()) m.encodeData(message->thumbData, "thumbData");
    base::KeyedArchiver object;
    if (message->webpage) {
      m.encodeString(send_message_to_px_req::kWebpage, "mediaType");
      object.encodeString(message->webpage->webpageUrl, "webpageUrl");
    } else if (message->image) {
      m.encodeString(send_message_to_px_req::kImage, "mediaType");
      object.encodeData(message->image->imageData, "imageData");
    }
    m.encodeArchive(object, "mediaObject");
    archiver.encodeArchive(m, "message");
  }
  return archiver.encodedData().value_or(base::Data{});
}

}  // namespace parlix
