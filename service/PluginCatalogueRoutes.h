#pragma once
// The catalogue of HTML5 plug-ins the client keeps ("/plugin/get") and their
// zip archives, served from here ("/plugin/archive/<id>.zip"). A record is
// {"id", "data"} with "data" as stored plus "archive", the archive's URL on
// this service, when one is stored.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

inline constexpr std::string_view kPluginArchivePrefix = "/plugin/archive/";

// Adds or replaces plug-in `id` of `type`; `archive`, when given, is served
// as its zip. False when the store refused.
bool putCataloguePlugin(ServiceStore& store, int64_t id, int64_t type, const nlohmann::json& data,
                        const std::optional<base::Data>& archive);

// A zip of `folder` whose entries lie under `topName/` (at the archive's root
// when `topName` is empty); nothing when the folder cannot be read or the zip
// cannot be written.
std::optional<base::Data> zipFolder(const std::string& folder, const std::string& topName);

// The world's "plugins": [{"id", "type", "folder", "data"}], each archive
// zipped from demo/plugins/<folder> beside the world file.
void seedPluginCatalogue(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

void registerPluginCatalogueRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);

}  // namespace parlix::service
