#pragma once
// What one user keeps about another beside following: the remark ("mark")
// the caller gave a user, seen only by the caller, and follow requests that
// wait for the target's consent (the target asks to verify new followers).

#include <optional>
#include <string>

namespace parlix::service {

class ServiceStore;

// The remark `viewer` gave `uid`; nothing when none.
std::optional<std::string> userMark(const ServiceStore& store, const std::string& viewer, const std::string& uid);
// An empty remark clears it.
void setUserMark(ServiceStore& store, const std::string& viewer, const std::string& uid, const std::string& mark);

// A request of `from` to follow `to`, kept with its message until `to`
// follows back (accepted) or `from` withdraws it by unfollowing.
void putFollowRequest(ServiceStore& store, const std::string& from, const std::string& to, const std::string& msg);
bool hasFollowRequest(const ServiceStore& store, const std::string& from, const std::string& to);
// False when there was none.
bool removeFollowRequest(ServiceStore& store, const std::string& from, const std::string& to);

}  // namespace parlix::service
