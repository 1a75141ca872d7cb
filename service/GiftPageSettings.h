#pragma once
// How the service writes its gift records; ServiceHostOptions carries it to
// the gift routes.

#include <string>

namespace parlix::service {

struct GiftPageSettings {
  // The zone (an Olson id) a record's "send_time" is written in; empty: the
  // machine's own, which is the zone of a client on the same machine.
  std::string timeZone;
};

}  // namespace parlix::service
