/*
 * Tests fill the map through add or directly; a lookup hands out the stored record itself, so
 * changes made to it later show in the next lookup.
 */
#pragma once
// A groups manager for tests: answers group lookups from a map.

#include <map>
#include <memory>
#include <string>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Services/EngineServices.h"

namespace parlix::test {

class FakeGroupsManager : public KRGroupsManagerService {
 public:
  std::map<std::string, std::shared_ptr<KRGroupInfo>> groups;

  std::shared_ptr<KRGroupInfo> getGroupInfoByGid(const std::string& gid) override {
    // A miss must not insert an entry, as indexing the map would.
    auto it = groups.find(gid);
    return it == groups.end() ? nullptr : it->second;
  }

  void add(const std::string& gid, int cat1) {
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupId(gid);
    g->setCat1(cat1);
    groups[gid] = g;
  }
};

}  // namespace parlix::test
