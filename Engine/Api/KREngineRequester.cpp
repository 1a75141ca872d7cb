/*
 * Supplies server type 1 and no file part, then forwards to the virtual overload that
 * implementations provide.
 */
#include "Engine/Api/KREngineRequester.h"

#include <nlohmann/json.hpp>

namespace parlix {

nlohmann::json KREngineRequester::getRequestJsonWithUrl(const std::string& url, int requestType,
                                                        const nlohmann::json& parameters) {
  return getRequestJsonWithUrl(url, requestType, 1, parameters, std::nullopt);
}

}  // namespace parlix
