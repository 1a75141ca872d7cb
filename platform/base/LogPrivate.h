#pragma once
// Log lines that quote what people wrote or who they are: message texts and
// their extensions, phone numbers, full request addresses. They go out at
// verbose level and only in a debug build; a release build neither formats
// nor writes them, though their arguments are still compiled and checked.

#include "platform/base/Log.h"

#ifdef NDEBUG
#define PLX_LOG_PRIVATE(...)                     \
  do {                                           \
    if (false) (void)::fmt::format(__VA_ARGS__); \
  } while (0)
#else
#define PLX_LOG_PRIVATE(...) PLX_LOG_VERBOSE(__VA_ARGS__)
#endif
