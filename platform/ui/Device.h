#pragma once
// The phone itself: system version, model, proximity sensor, battery and
// orientation; tests set the sensor values.

#include <string>
#include <string_view>

namespace parlix::ui {

inline constexpr std::string_view kDeviceProximityStateDidChangeNotification =
    "UIDeviceProximityStateDidChangeNotification";
inline constexpr std::string_view kDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";
inline constexpr std::string_view kDeviceBatteryLevelDidChangeNotification =
    "UIDeviceBatteryLevelDidChangeNotification";

enum class DeviceOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };
enum class BatteryState { Unknown, Unplugged, Charging, Full };
enum class UserInterfaceIdiom { Phone, Pad };

class Device {
 public:
  static Device& currentDevice();
  // Back to the defaults.
  static void purgeSharedInstance();

  std::string systemName = "iPhone OS";
  std::string systemVersion = "7.0";
  std::string model = "iPhone";
  std::string localizedModel = "iPhone";
  std::string name = "Parlix Phone";
  // The hardware model ("iPhone6,1", "iPad3,4"), as the system control
  // "hw.machine" gives it.
  std::string machine = "iPhone6,1";
  // Stable for this installation.
  std::string identifierForVendor = "5A1F3C2E-0000-4000-8000-000000000001";
  UserInterfaceIdiom userInterfaceIdiom = UserInterfaceIdiom::Phone;
  bool multitaskingSupported = true;

  bool isProximityMonitoringEnabled() const { return proximityMonitoring_; }
  void setProximityMonitoringEnabled(bool enabled);
  bool proximityState() const { return proximityState_; }
  // The sensor: posts the notification when monitoring and the state changes.
  void setProximityState(bool near);

  bool isBatteryMonitoringEnabled() const { return batteryMonitoring_; }
  void setBatteryMonitoringEnabled(bool enabled) { batteryMonitoring_ = enabled; }
  // -1 while monitoring is off.
  double batteryLevel() const { return batteryMonitoring_ ? batteryLevel_ : -1; }
  BatteryState batteryState() const { return batteryMonitoring_ ? batteryState_ : BatteryState::Unknown; }
  void setBattery(double level, BatteryState state);

  DeviceOrientation orientation() const { return orientation_; }
  void setOrientation(DeviceOrientation orientation);

  // Major version number of systemVersion ("7.0" gives 7).
  int systemMajorVersion() const;

 private:
  bool proximityMonitoring_ = false;
  bool proximityState_ = false;
  bool batteryMonitoring_ = false;
  double batteryLevel_ = 1.0;
  BatteryState batteryState_ = BatteryState::Unplugged;
  DeviceOrientation orientation_ = DeviceOrientation::Portrait;
};

}  // namespace parlix::ui
