#include "service/GroupMemberEvents.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace group_member_events {
// A structured item: its content is {"id": <message type>, "body": {...}}.
constexpr char kItemStructuredBody = 17;
}  // namespace group_member_events

std::string groupFolderOfMember(const std::string& uid, const std::string& gid) {
  return uid + "-grou-G$" + gid + "$1";
}

wire::Meta groupMemberEvent(ServiceStore& store, const std::string& gid, const std::string& uid,
                            const std::string& actor, bool joined) {
  nlohmann::json user = userRecord(store, uid, {}).value_or(nlohmann::json{{"id", uid}});
  // The event's sentence names the member by "nickname".
  if (base::json::stringForKey(user, "nickname").empty()) user["nickname"] = base::json::stringForKey(user, "name");
  if (auto member = store.member(gid, uid)) user["role"] = clientRole(member->role);
  const int type = joined ? kGroupEventMemberJoined : actor == uid ? kGroupEventMemberLeft : kGroupEventMemberRemoved;
  nlohmann::json group{{"id", gid}};
  if (auto record = store.group(gid)) {
    group["name"] = base::json::stringForKey(record->info, "name");
    group["cat1"] = base::json::intForKey(record->info, "cat1", 0);
    group["cat2"] = base::json::intForKey(record->info, "cat2", 0);
  }
  wire::Meta item;
  item.set_index(std::to_string(store.nextCounter("message", 100001)));
  item.set_type(std::string(1, group_member_events::kItemStructuredBody));
  item.set_from(actor);
  item.set_to(gid);
  item.set_time(int32_t(base::Clock::now()));
  item.set_content(
      nlohmann::json{{"id", type}, {"body", {{"user", std::move(user)}, {"group", std::move(group)}}}}.dump());
  return item;
}

std::vector<std::string> groupMemberEventRecipients(const ServiceStore& store, const std::string& gid,
                                                    const std::string& uid) {
  std::vector<std::string> out;
  for (const auto& m : store.members(gid)) out.push_back(m.uid);
  if (std::find(out.begin(), out.end(), uid) == out.end()) out.push_back(uid);
  return out;
}

void announceGroupMemberChange(RouteContext& context, const std::string& gid, const std::string& uid,
                               const std::string& actor, bool joined) {
  if (!context.deliver) return;
  const std::string bytes = groupMemberEvent(*context.store, gid, uid, actor, joined).SerializeAsString();
  for (const auto& member : groupMemberEventRecipients(*context.store, gid, uid)) {
    context.deliver(groupFolderOfMember(member, gid), member, bytes);
  }
}

void announceGroupPropertyChange(RouteContext& context, const std::string& gid, const std::string& actor,
                                 int property, const nlohmann::json& group, const std::string& description) {
  if (!context.deliver) return;
  nlohmann::json body = {{"CHANGE_PROPERTY", property}, {"group", group}};
  if (!description.empty()) body["description"] = description;
  wire::Meta item;
  item.set_index(std::to_string(context.store->nextCounter("message", 100001)));
  item.set_type(std::string(1, group_member_events::kItemStructuredBody));
  item.set_from(actor);
  item.set_to(gid);
  item.set_time(int32_t(base::Clock::now()));
  item.set_content(nlohmann::json{{"id", kGroupEventPropertyChanged}, {"body", std::move(body)}}.dump());
  const std::string bytes = item.SerializeAsString();
  for (const auto& m : context.store->members(gid)) context.deliver(groupFolderOfMember(m.uid, gid), m.uid, bytes);
}

}  // namespace parlix::service
