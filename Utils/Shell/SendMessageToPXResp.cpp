#include "Utils/Shell/SendMessageToPXResp.h"

#include "platform/base/KeyedArchive.h"

namespace parlix {

base::Data SendMessageToPXResp::dataRepresentation() const {
  base::KeyedArchiver archiver;
  archiver.encodeInt32(code, "code");
  if (errDescription) archiver.encodeString(*errDescription, "errDescription");
  return archiver.encodedData().value_or(base::Data{});
}

std::shared_ptr<SendMessageToPXResp> SendMessageToPXResp::objectWithData(const base::Data& data) {
  auto archive = base::KeyedUnarchiver::fromData(data);
  if (!archive) return nullptr;
  auto code = archive->decodeInt32("code");
  if (!code) return nullptr;
  auto resp = std::make_shared<SendMessageToPXResp>();
  resp->code = *code;
  if (archive->containsValueForKey("errDescription")) {
    auto text = archive->decodeString("errDescription");
    if (!text) return nullptr;
    resp->errDescription = std::move(*text);
  }
  return resp;
}

}  // namespace parlix
