// Group creation, chat rooms, online counts and push modes for the conversation list.
// Creation, member adding and chat-room entry and exit are the group routes;
// here: how many members of each room are connected now. A member's own
// settings of a group (push mode, mark) are the chat-group routes'.

#include <SQLiteCpp/SQLiteCpp.h>

#include "service/AccessRules.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerConversationListRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // {gid: members connected now} for every known group of the list whose
  // members the caller may know of.
  addRoute(server, context, "GET", "/groupuser/get_member_num_in_group", Access::SignedIn, [](Call& call) {
    nlohmann::json counts = nlohmann::json::object();
    for (const auto& gid : splitList(call.optionalText("gidList").value_or(""))) {
      auto group = call.store().group(gid);
      if (!group || !mayTellMembers(call.store(), *group, call.uid)) continue;
      int64_t online = 0;
      for (const auto& member : call.store().members(gid)) {
        if (call.context.isOnline && call.context.isOnline(member.uid)) ++online;
      }
      counts[gid] = online;
    }
    return counts;
  });
}

}  // namespace parlix::service
