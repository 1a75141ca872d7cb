#pragma once
// Answers to another application: PXBaseResp's type, code and failure text.
// SendMessageToPXResp answers a share request (0 done, -2 cancelled, -3 no
// package, -4 no "app" parameter, -5 unsupported content);
// ShowMessageFromPXResp completes the format. The text is archived only
// when set.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Data.h"

namespace parlix {

namespace base {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace base

class PXBaseResp {
 public:
  static constexpr std::string_view kBaseRespTypeKey = "kBaseRespTypeKey";
  static constexpr std::string_view kBaseRespCodeKey = "kBaseRespCodeKey";
  static constexpr std::string_view kBaseResperrDescriptionKey = "kBaseResperrDescriptionKey";

  int32_t type = 0;
  int32_t code = 0;
  std::optional<std::string> errDescription;

  void setCode(int32_t c) { code = c; }
  void setErrDescription(std::string text) { errDescription = std::move(text); }

  void encodeWithCoder(base::KeyedArchiver& coder) const;
  // False when a stored value has the wrong type.
  bool initWithCoder(const base::KeyedUnarchiver& coder);
};

class SendMessageToPXResp : public PXBaseResp {
 public:
  static constexpr std::string_view kClassName = "SendMessageToPXResp";
  static constexpr std::string_view kToPXRespKey = "kToPXRespKey";

  static std::optional<SendMessageToPXResp> initWithCoder(const base::KeyedUnarchiver& coder);
  base::Data dataRepresentation() const;
  static std::shared_ptr<SendMessageToPXResp> objectWithData(const base::Data& data);
};

class ShowMessageFromPXResp : public PXBaseResp {
 public:
  static constexpr std::string_view kClassName = "ShowMessageFromPXResp";
  static constexpr std::string_view kFromPXResKey = "kFromPXResKey";

  static std::optional<ShowMessageFromPXResp> initWithCoder(const base::KeyedUnarchiver& coder);
  base::Data dataRepresentation() const;
  static std::shared_ptr<ShowMessageFromPXResp> objectWithData(const base::Data& data);
};

}  // namespace parlix
