#pragma once
// Pictures and avatars from a closed local port: what a row or a cell asks
// for fails at once and never looks a name up. An engine made after this
// call takes it as its picture host.

#include <nlohmann/json.hpp>

#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix::test {

inline void pointPicturesAtAClosedPort() {
  const nlohmann::json closed = {{"imageBaseUrl", "http://127.0.0.1:9"}};
  DeploymentSettings::overrideForTests({{"platforms", {{"1", closed}, {"2", closed}}}});
}

}  // namespace parlix::test
