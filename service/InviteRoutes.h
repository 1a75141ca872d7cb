#pragma once
// Invitations to the service by SMS or Weibo, to follow the inviter or to
// join a group, kept in the store.

#include <memory>
#include <string>
#include <vector>

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

void registerInviteRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);

struct SentInvitation {
  std::string channel;  // "phone" or "weibo"
  std::string target;   // the phone number or Weibo uid
  std::string gid;      // empty for an invitation to follow the inviter
  std::string msg;
  bool operator==(const SentInvitation&) const = default;
};

// What `uid` invited, oldest first, one entry per target.
std::vector<SentInvitation> invitationsSentBy(ServiceStore& store, const std::string& uid);

}  // namespace parlix::service
