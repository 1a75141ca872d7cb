#pragma once
// A share request from another application: text only, or a media message
// (a web page or a picture) with title, description and thumbnail, for the
// user's own timeline (scene 1) or a chat. Keyed-archive data from outside,
// decoded strictly (typed fields, known media kinds only).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Data.h"

namespace parlix {

struct PXWebpageObject {
  std::string webpageUrl;
};

struct PXImageObject {
  base::Data imageData;
};

struct PXMediaMessage {
  std::string title;
  std::string description;
  base::Data thumbData;
  // Exactly one of the two is set.
  std::optional<PXWebpageObject> webpage;
  std::optional<PXImageObject> image;
};

class SendMessageToPXReq {
 public:
  static constexpr int32_t kSceneTimeline = 1;
  static constexpr size_t kMaxEncodedSize = 4 * 1024 * 1024;

  int32_t scene = 0;
  bool bText = false;
  std::string text;
  std::optional<PXMediaMessage> message;

  // Null for data that is not a complete request.
  static std::shared_ptr<SendMessageToPXReq> objectWithData(const base::Data& data);
  base::Data dataRepresentation() const;
};

}  // namespace parlix
