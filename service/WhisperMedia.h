#pragma once
// Who uploaded each whisper medium ("/message/passphrase/upload_pic"): a
// whisper the service passes on for a sender may name only media that sender
// uploaded.

#include <optional>
#include <string>

namespace parlix::service {

class ServiceStore;

void recordWhisperMedia(ServiceStore& store, const std::string& pid, const std::string& uploader);
// Nothing for an unknown medium.
std::optional<std::string> whisperMediaUploader(ServiceStore& store, const std::string& pid);

}  // namespace parlix::service
