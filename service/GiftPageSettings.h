#pragma once
// How the service writes its gift records; ServiceHostOptions carries it to
// the gift routes.

#include <string>

namespace parlix::service {

struct GiftPageSettings {
  // The zone (an Olson id) a record's "send_time" is written in.
  std::string timeZone = "Asia/Shanghai";
};

}  // namespace parlix::service
