/*
 * Creates the cell in two steps: construction first, then build().
 */
#include "unions/feed/UnionDynamicCell.h"

namespace parlix {

std::shared_ptr<UnionDynamicCell> UnionDynamicCell::make() {
  std::shared_ptr<UnionDynamicCell> cell(new UnionDynamicCell());
  cell->build();
  return cell;
}

}  // namespace parlix
