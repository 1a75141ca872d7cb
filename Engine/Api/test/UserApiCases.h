#pragma once
// The user, relation, album, following, black-list, location and nearby
// operations, each called once (some twice, for the forms of their fields)
// with the request that must leave the engine.

#include <vector>

#include "Engine/Api/KorvaleEngineUserApi.h"
#include "Engine/Api/test/ApiCase.h"

namespace parlix::test {

std::vector<ApiCase<KorvaleEngineUserApi>> userApiCases();

}  // namespace parlix::test
