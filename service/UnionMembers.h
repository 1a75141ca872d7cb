#pragma once
// The members across a union: everyone in the union or in one of its groups
// who is not one of the union's managers, listed and searched a page at a time.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace parlix::service {

class Call;

// Page `page` (from 1) of `count` union members whose name holds `key` (all
// when empty), for a caller in the union who may read its members (others
// get an empty page): {"users": [...], "next_cursor": next page or -1}.
nlohmann::json unionMemberPage(Call& call, const std::string& unionGid, const std::string& key, int64_t page,
                               int64_t count);

}  // namespace parlix::service
