#include "platform/base/Allocator.h"

#include <malloc.h>

#include "platform/base/Log.h"

namespace parlix::base {

void giveLargeBlocksTheirOwnPages() {
  // A fixed bound also keeps the allocator from moving it.
  if (mallopt(M_MMAP_THRESHOLD, int(kOwnPagesFrom)) != 1) PLX_LOG_WARN("the allocator keeps its own bound for large blocks");
}

}  // namespace parlix::base
