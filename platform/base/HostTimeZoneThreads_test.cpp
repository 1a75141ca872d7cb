// Kept in a file of its own: CTest runs it in a fresh process, where neither
// the log nor the host's time zone has been set up yet.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/base/DateFormatter.h"
#include "platform/base/Log.h"

namespace parlix::base {
namespace host_time_zone_threads_test {

// The first log line starts the log's thread, which formats the line's local
// time; a thread that never meets it then looks the host's zone up for the
// first time. Both first uses replace glibc's copy of TZ, which
// ThreadSanitizer reports as a race unless the lookup came first.
TEST(HostTimeZoneThreadsTest, TheFirstZoneLookupOnAnotherThreadWhileTheLogWrites) {
  PLX_LOG_INFO("first line of the process");
  // No flush: waiting for the log's thread would order it before the lookup.
  // The pause lets that thread format the line first, as a running program's
  // log does long before a screen formats a date.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string zone;
  std::thread lookup([&] { zone = DateFormatter("HH:mm").timeZoneId(); });
  lookup.join();
  EXPECT_FALSE(zone.empty());
  EXPECT_EQ(zone, defaultTimeZoneId());
}

}  // namespace host_time_zone_threads_test
}  // namespace parlix::base
