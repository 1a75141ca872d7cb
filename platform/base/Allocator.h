#pragma once
// How the program's allocator hands out memory.

#include <cstddef>

namespace parlix::base {

// Blocks from this size up (a full-screen picture's pixels are 2.9 MB) get
// pages of their own.
inline constexpr size_t kOwnPagesFrom = 256 * 1024;

// Gives every block of kOwnPagesFrom or more pages of its own, which go back
// to the system when the block is freed. Left to itself the allocator raises
// that bound to the largest block freed so far, and from then on such blocks
// come from the heap, where the pictures of a screen that is gone stay as
// holes it never returns. For programs, at their start.
void giveLargeBlocksTheirOwnPages();

// Whether the allocator is the C library's: a sanitizer's own allocator keeps
// freed blocks for a while and reports no heap figures.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PARLIX_OWN_ALLOCATOR 1
#endif
#endif
#ifdef PARLIX_OWN_ALLOCATOR
inline constexpr bool kSystemAllocator = false;
#else
inline constexpr bool kSystemAllocator = true;
#endif

}  // namespace parlix::base
