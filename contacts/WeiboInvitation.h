#pragma once
// The invitation the friend-finding screens send to Weibo friends who have no
// account yet. Main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace parlix {

class KorvaleEngine;

// Sends the configured Weibo invitation text to `wbUids` under `tag`, whose
// completion the caller registered (or none); false, with a log line, when
// it could not be sent.
bool sendWeiboInvitation(KorvaleEngine& engine, const std::vector<std::string>& wbUids, int32_t tag);

}  // namespace parlix
