#pragma once
// Told by the union member picker which members it made union managers, so
// the member list that opened it moves them into its managers' section.

#include <memory>
#include <vector>

namespace parlix {

class KRGroupMemberInfo;

class UnionMemberSearchDelegate {
 public:
  virtual ~UnionMemberSearchDelegate() = default;
  virtual void setManagerFinish(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members) = 0;
};

}  // namespace parlix
