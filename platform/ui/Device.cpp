#include "platform/ui/Device.h"

#include <cstdlib>

#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/Application.h"

namespace parlix::ui {

namespace device {
base::SharedInstance<Device>& slot() {
  static auto& d = base::SharedInstance<Device>::forProcess();
  return d;
}
}  // namespace device

Device& Device::currentDevice() { return *device::slot().get(); }

void Device::purgeSharedInstance() { device::slot().reset(); }

void Device::setProximityMonitoringEnabled(bool enabled) {
  proximityMonitoring_ = enabled;
  if (!enabled) proximityState_ = false;
}

void Device::setProximityState(bool near) {
  if (!proximityMonitoring_ || near == proximityState_) return;
  proximityState_ = near;
  base::NotificationCenter::defaultCenter().post(kDeviceProximityStateDidChangeNotification, this);
}

void Device::setBattery(double level, BatteryState state) {
  bool changed = level != batteryLevel_;
  batteryLevel_ = level;
  batteryState_ = state;
  if (changed && batteryMonitoring_) {
    base::NotificationCenter::defaultCenter().post(kDeviceBatteryLevelDidChangeNotification, this);
  }
}

void Device::setOrientation(DeviceOrientation orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  base::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification, this);
  // The interface follows where the frontmost screen allows it.
  if (auto app = Application::existing()) app->attemptRotationToDeviceOrientation();
}

int Device::systemMajorVersion() const { return std::atoi(systemVersion.c_str()); }

}  // namespace parlix::ui
