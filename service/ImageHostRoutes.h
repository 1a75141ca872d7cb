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

// Publishes the sticker pack in `folder` as pack `number`: its archive at
// "/emoji/system/<number>/package.zip" and each sticker beside it, so a
// received sticker can be fetched by its own path. False when the folder
// holds no pack or a file is not stored.
bool publishStickerPack(ServiceStore& store, int number, const std::string& folder);
// The world's "stickerPacks": the numbers of the packs the build drew into
// the generated bundle's "sticker-packs" folder.
void seedStickerPacks(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

}  // namespace parlix::service
