#pragma once
// The image host's published files: sticker pack archives and stickers under
// "/emoji/system/<n>/", DIY pictures under "/emoji/system/user/<uid>/", and
// the chat backgrounds with the list "/common/chat_bg" names them in. Files
// are kept in the store by their path on the host.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"

namespace parlix::service {

class ServiceStore;

// Publishes `bytes` at `path` (which must begin with "/"), replacing what was
// there. False when the path is refused or the file is not stored.
bool putImageHostFile(ServiceStore& store, const std::string& path, const base::Data& bytes,
                      std::string_view contentType = "application/octet-stream");
std::optional<base::Data> imageHostFile(ServiceStore& store, const std::string& path);
// The backgrounds "/common/chat_bg" answers with, as its "result".
void setChatBackgroundList(ServiceStore& store, const nlohmann::json& list);

}  // namespace parlix::service
