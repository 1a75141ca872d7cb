#pragma once
// Requests another application hands in: PXBaseReq carries the sender's
// request type (not interpreted here). SendMessageToPXReq shares a text or a
// media message, to the user's own timeline (scene 1) or into a chat;
// ShowMessageFromPXReq completes the format (this application neither sends
// nor reads it). Keyed archives from outside, decoded strictly: a wrong
// class, root key or value type reads as nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Shell/PXMediaMessage.h"
#include "platform/base/Data.h"

namespace parlix {

class PXBaseReq {
 public:
  static constexpr std::string_view kPXBaseReqTypeKey = "kPXBaseReqTypeKey";

  int32_t type = 0;
};

class SendMessageToPXReq : public PXBaseReq {
 public:
  static constexpr std::string_view kClassName = "SendMessageToPXReq";
  static constexpr std::string_view kPXReqKey = "kPXReqKey";
  static constexpr std::string_view kPXReqSceneKey = "kPXReqSceneKey";
  static constexpr std::string_view kPXReqBTextKey = "kPXReqBTextKey";
  static constexpr std::string_view kPXReqTextKey = "kPXReqTextKey";
  static constexpr std::string_view kPXReqMessageKey = "kPXReqMessageKey";
  static constexpr int32_t kSceneTimeline = 1;

  int32_t scene = 0;
  bool bText = false;
  std::optional<std::string> text;
  std::optional<PXMediaMessage> message;

  void encodeWithCoder(base::KeyedArchiver& coder) const;
  static std::optional<SendMessageToPXReq> initWithCoder(const base::KeyedUnarchiver& coder);
  base::Data dataRepresentation() const;
  // Null for data that is not a request of this class under its root key.
  static std::shared_ptr<SendMessageToPXReq> objectWithData(const base::Data& data);
};

class ShowMessageFromPXReq : public PXBaseReq {
 public:
  static constexpr std::string_view kClassName = "ShowMessageFromPXReq";
  static constexpr std::string_view kFromPXReqKey = "kFromPXReqKey";
  static constexpr std::string_view kFromPXReqMessageKey = "kFromPXReqMessageKey";

  std::optional<PXMediaMessage> message;

  void encodeWithCoder(base::KeyedArchiver& coder) const;
  static std::optional<ShowMessageFromPXReq> initWithCoder(const base::KeyedUnarchiver& coder);
  base::Data dataRepresentation() const;
  static std::shared_ptr<ShowMessageFromPXReq> objectWithData(const base::Data& data);
};

}  // namespace parlix
