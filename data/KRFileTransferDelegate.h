#pragma once
// A follower of file transfers: upload progress of picture sends and the
// progress and completion of whisper media downloads. Every operation does
// nothing by default. The message manager holds delegates weakly, without
// duplicates, and tells them on the main thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/base/Error.h"

namespace parlix {

class KRMsgItemInfo;
class YondaSDK;

class KRFileTransferDelegate {
 public:
  virtual ~KRFileTransferDelegate() = default;

  // An upload's progress report, forwarded unchanged.
  virtual void onFileProgress(YondaSDK* /*sdk*/, int32_t /*tag*/, uint32_t /*index*/, uint32_t /*limit*/,
                              const std::optional<base::Error>& /*error*/) {}
  // Bytes of a whisper download received so far.
  virtual void onFileReceive(uint64_t /*msgId*/, int64_t /*receiveSize*/) {}
  // A whisper download has finished.
  virtual void onFileReceivedComplete(const std::shared_ptr<KRMsgItemInfo>& /*msg*/) {}
};

}  // namespace parlix
