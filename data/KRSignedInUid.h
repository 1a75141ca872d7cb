#pragma once
// The uid the shared engine is signed in as, for screens and managers that
// act as "me" without holding the engine.

#include <string>

namespace parlix {

// "" when there is no shared engine or nobody is signed in.
std::string signedInUid();

}  // namespace parlix
