#pragma once
// The group, discovery, application and union operations, and the group
// member operations, each called once (some several times, for the forms of
// their fields) with the request that must leave the engine.

#include <vector>

#include "Engine/Api/KorvaleEngineGroupApi.h"
#include "Engine/Api/KorvaleEngineGroupMemberApi.h"
#include "Engine/Api/test/ApiCase.h"

namespace parlix::test {

std::vector<ApiCase<KorvaleEngineGroupApi>> groupApiCases();
std::vector<ApiCase<KorvaleEngineGroupMemberApi>> groupMemberApiCases();

}  // namespace parlix::test
