#pragma once
// Muted group members and when each member last spoke in a group: the routes
// set and read them, the gateway refuses a muted member's group items and
// records the others' speech.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/AccessRules.h"
#include "service/ServiceStore.h"

namespace parlix::service {

// Creates the tables (once per store; later calls do nothing harmful).
void ensureGroupGagSchema(ServiceStore& store);

// Whether `actor` may mute `target`: a manager mutes only members ranked
// below them, so nobody mutes themselves, an equal or the owner.
GroupDenial mayGagMember(const ServiceStore& store, const std::string& gid, const std::string& actor,
                         const std::string& target);

// Mutes every one of `uids` in the group in one step.
void gagMembers(ServiceStore& store, const std::string& gid, const std::vector<std::string>& uids);
bool isGagged(ServiceStore& store, const std::string& gid, const std::string& uid);

// The time (seconds since 1970) `uid` last sent an item to the group.
void recordGroupSpeech(ServiceStore& store, const std::string& gid, const std::string& uid, int64_t time);
std::optional<int64_t> lastGroupSpeech(ServiceStore& store, const std::string& gid, const std::string& uid);
// Every member's last speech in the group by uid, in one read: for a whole
// member list.
std::unordered_map<std::string, int64_t> lastGroupSpeeches(ServiceStore& store, const std::string& gid);

}  // namespace parlix::service
