#pragma once
// The user records both conference screens ask for ("/users/show_batch").

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class KRUserInfo;

// The records of a reply's "result.users", those without a uid left out;
// none for a failed reply or one without the list.
std::vector<std::shared_ptr<KRUserInfo>> conferenceUsersOf(const std::optional<nlohmann::json>& reply);

}  // namespace parlix
