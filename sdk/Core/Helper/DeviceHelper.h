#pragma once
// The device the SDK runs on, as it describes itself in requests and statistics.

#include <string>
#include <string_view>

namespace parlix {

class DeviceHelper {
 public:
  // What this build reports until the platform layer can tell more.
  static constexpr std::string_view kSystemVersion = "7.0";
  static constexpr std::string_view kDeviceModel = "iPhone";

  static std::string systemVersion();
  static std::string deviceModel();
};

}  // namespace parlix
