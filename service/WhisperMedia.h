#pragma once
// Who uploaded each whisper medium ("/message/passphrase/upload_pic") and for
// which conversation: a whisper the service passes on for a sender may name
// only media that sender uploaded, and the media go to that conversation's
// parties alone.

#include <optional>
#include <string>

namespace parlix::service {

class ServiceStore;

// `target` is the conversation the medium was uploaded for: a user ("s") or
// a group or union ("g").
void recordWhisperMedia(ServiceStore& store, const std::string& pid, const std::string& uploader,
                        const std::string& target, const std::string& targetType);
// Nothing for an unknown medium.
std::optional<std::string> whisperMediaUploader(ServiceStore& store, const std::string& pid);
// Whether `uid` is a party of the medium's conversation: its uploader, the
// user it was sent to, a member of the group (or of a group of the union) it
// was sent to. A medium recorded without its conversation is also served to
// a user who received a message of the uploader naming it.
bool isWhisperMediaParty(ServiceStore& store, const std::string& pid, const std::string& uid);
// Forgets a medium no message names (it was uploaded and never sent), with
// its file; true when it was forgotten.
bool releaseUnsentWhisperMedia(ServiceStore& store, const std::string& pid);

}  // namespace parlix::service
