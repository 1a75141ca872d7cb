/*
 * Turns two request records into keyed archives and back. Encoding writes each field under its own
 * key and nests the media message as an archive inside the request. Decoding reads every field
 * first and builds the request only when all of them are readable, so no half-filled request comes
 * out. dataRepresentation and objectWithData wrap this in px_record_archive under a root key,
 * which has to be the same on both sides.
 */
#include "Utils/Shell/SendMessageToPXReq.h"

#include "Utils/Shell/PXRecordArchive.h"
#include "platform/base/KeyedArchive.h"

namespace parlix {

namespace send_message_to_px_req {

void encodeMessage(const std::optional<PXMediaMessage>& message, base::KeyedArchiver& coder, std::string_view key) {
  if (!message) return coder.encodeNull(key);
  // The nested archive carries the message's class name, which decodeMessage names as the one
  // class it accepts; encoding under another name would make the message unreadable on the way
  // back.
  base::KeyedArchiver object{PXMediaMessage::kClassName};
  message->encodeWithCoder(object);
  coder.encodeArchive(object, key);
}

// Missing or null is no message; anything but a media message is malformed.
std::optional<std::optional<PXMediaMessage>> decodeMessage(const base::KeyedUnarchiver& coder, std::string_view key) {
  // The outer optional says whether the value was readable, the inner one whether there is a
  // message. Here the outer one is filled and the inner one empty, so the callers' `!message`
  // check lets a request without a message through.
  if (!coder.containsValueForKey(key) || coder.decodeIsNull(key)) return std::optional<PXMediaMessage>();
  auto object = coder.decodeArchive(key, {PXMediaMessage::kClassName});
  if (!object) return std::nullopt;
  auto message = PXMediaMessage::initWithCoder(*object);
  if (!message) return std::nullopt;
  return std::optional<PXMediaMessage>(std::move(*message));
}

}  // namespace send_message_to_px_req

void SendMessageToPXReq::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeInt32(type, kPXBaseReqTypeKey);
  coder.encodeInt32(scene, kPXReqSceneKey);
  coder.encodeBool(bText, kPXReqBTextKey);
  coder.encodeNullableString(text, kPXReqTextKey);
  send_message_to_px_req::encodeMessage(message, coder, kPXReqMessageKey);
}

std::optional<SendMessageToPXReq> SendMessageToPXReq::initWithCoder(const base::KeyedUnarchiver& coder) {
  auto type = px_record_archive::intNumber(coder, kPXBaseReqTypeKey);
  auto scene = px_record_archive::intNumber(coder, kPXReqSceneKey);
  auto bText = px_record_archive::boolNumber(coder, kPXReqBTextKey);
  auto text = coder.decodeNullableString(kPXReqTextKey);
  auto message = send_message_to_px_req::decodeMessage(coder, kPXReqMessageKey);
  // `!message` tests only the outer optional: a malformed message fails the whole request, an
  // absent one leaves request.message empty.
  if (!type || !scene || !bText || !text || !message) return std::nullopt;
  SendMessageToPXReq request;
  request.type = *type;
  request.scene = *scene;
  request.bText = *bText;
  request.text = std::move(*text);
  request.message = std::move(*message);
  return request;
}

base::Data SendMessageToPXReq::dataRepresentation() const {
  return px_record_archive::representation(*this, kPXReqKey);
}

std::shared_ptr<SendMessageToPXReq> SendMessageToPXReq::objectWithData(const base::Data& data) {
  return px_record_archive::fromRepresentation<SendMessageToPXReq>(data, kPXReqKey);
}

void ShowMessageFromPXReq::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeInt32(type, kPXBaseReqTypeKey);
  send_message_to_px_req::encodeMessage(message, coder, kFromPXReqMessageKey);
}

std::optional<ShowMessageFromPXReq> ShowMessageFromPXReq::initWithCoder(const base::KeyedUnarchiver& coder) {
  auto type = px_record_archive::intNumber(coder, kPXBaseReqTypeKey);
  // The message sits under a key of its own here, not under SendMessageToPXReq's, though both
  // classes share the encoding.
  auto message = send_message_to_px_req::decodeMessage(coder, kFromPXReqMessageKey);
  if (!type || !message) return std::nullopt;
  ShowMessageFromPXReq request;
  request.type = *type;
  request.message = std::move(*message);
  return request;
}

base::Data ShowMessageFromPXReq::dataRepresentation() const {
  return px_record_archive::representation(*this, kFromPXReqKey);
}

std::shared_ptr<ShowMessageFromPXReq> ShowMessageFromPXReq::objectWithData(const base::Data& data) {
  return px_record_archive::fromRepresentation<ShowMessageFromPXReq>(data, kFromPXReqKey);
}

}  // namespace parlix
