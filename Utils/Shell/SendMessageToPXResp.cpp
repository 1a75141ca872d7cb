/*
 * Archives the answers sent back for a request and reads them again. The base class writes and
 * reads the shared fields; each derived class adds only a root key and a static initWithCoder that
 * builds an object, fills it through the base and gives nothing when that fails. Encoding goes
 * through the inherited encodeWithCoder.
 */
#include "Utils/Shell/SendMessageToPXResp.h"

#include "Utils/Shell/PXRecordArchive.h"
#include "platform/base/KeyedArchive.h"

namespace parlix {

void PXBaseResp::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeInt32(type, kBaseRespTypeKey);
  coder.encodeInt32(code, kBaseRespCodeKey);
  if (errDescription) coder.encodeString(*errDescription, kBaseResperrDescriptionKey);
}

bool PXBaseResp::initWithCoder(const base::KeyedUnarchiver& coder) {
  auto t = px_record_archive::intNumber(coder, kBaseRespTypeKey);
  auto c = px_record_archive::intNumber(coder, kBaseRespCodeKey);
  auto text = coder.decodeNullableString(kBaseResperrDescriptionKey);
  // All three values are checked before the first assignment, so a failed decode leaves the object
  // as it was.
  if (!t || !c || !text) return false;
  type = *t;
  code = *c;
  errDescription = std::move(*text);
  return true;
}

std::optional<SendMessageToPXResp> SendMessageToPXResp::initWithCoder(const base::KeyedUnarchiver& coder) {
  SendMessageToPXResp resp;
  // The qualified name is needed: the static initWithCoder of this class hides the base's member
  // of the same name.
  if (!resp.PXBaseResp::initWithCoder(coder)) return std::nullopt;
  return resp;
}

base::Data SendMessageToPXResp::dataRepresentation() const {
  return px_record_archive::representation(*this, kToPXRespKey);
}

std::shared_ptr<SendMessageToPXResp> SendMessageToPXResp::objectWithData(const base::Data& data) {
  return px_record_archive::fromRepresentation<SendMessageToPXResp>(data, kToPXRespKey);
}

std::optional<ShowMessageFromPXResp> ShowMessageFromPXResp::initWithCoder(const base::KeyedUnarchiver& coder) {
  ShowMessageFromPXResp resp;
  if (!resp.PXBaseResp::initWithCoder(coder)) return std::nullopt;
  return resp;
}

base::Data ShowMessageFromPXResp::dataRepresentation() const {
  return px_record_archive::representation(*this, kFromPXResKey);
}

std::shared_ptr<ShowMessageFromPXResp> ShowMessageFromPXResp::objectWithData(const base::Data& data) {
  return px_record_archive::fromRepresentation<ShowMessageFromPXResp>(data, kFromPXResKey);
}

}  // namespace parlix
