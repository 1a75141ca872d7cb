#pragma once
// A row of the through-train feed screen: the through-train row under a
// reuse identifier of its own.

#include <memory>
#include <string>
#include <string_view>

#include "unions/car/UnionCarCell.h"

namespace parlix {

class UnionDynamicCell : public UnionCarCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "UnionDynamicCell";

  static std::shared_ptr<UnionDynamicCell> make();
  std::string className() const override { return "UnionDynamicCell"; }

 protected:
  UnionDynamicCell() : UnionCarCell(std::string(kReuseIdentifier)) {}
};

}  // namespace parlix
