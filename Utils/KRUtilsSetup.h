#pragma once
// Connects the shared views to the platform: the interface files of Utils/
// and the device facts the engine asks for (system version, screen height).
// Idempotent; the program calls it at start and the views call the part
// they need when they are first made.

namespace parlix {

class KRUtilsSetup {
 public:
  // Everything below.
  static void install();
  // KRCommonUtils' device provider reads ui::Device and ui::Screen, so
  // isUpperSDK follows the device's system version.
  static void installDeviceInfoProvider();
  // Registers every interface file of Utils/ that is not registered yet.
  static void registerInterfaces();
};

}  // namespace parlix
