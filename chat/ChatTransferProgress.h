#pragma once
// The chat's side of file transfers: the upload progress of a sending picture
// onto its cell's progress view (tag 107). Registered with the message
// manager by the chat, which owns it; holds the chat weakly.
//
// Main thread (the SDK hands reports to the main queue).

#include <cstdint>
#include <memory>
#include <optional>

#include "data/KRFileTransferDelegate.h"

namespace parlix {

class ChatViewController;

class ChatTransferProgress : public KRFileTransferDelegate {
 public:
  explicit ChatTransferProgress(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}

  void onFileProgress(YondaSDK* sdk, int32_t tag, uint32_t index, uint32_t limit,
                      const std::optional<base::Error>& error) override;

 private:
  std::weak_ptr<ChatViewController> chat_;
};

}  // namespace parlix
