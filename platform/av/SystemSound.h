#pragma once
// Short interface sounds: a sound is made once from a file and played by id.
// Nothing reaches a loudspeaker here; every play is written to a log that
// tests read back (file, time, vibration).
//
// Any thread; playing returns at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::av {

using SystemSoundID = uint32_t;

// Not a sound: the phone vibrates.
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;
// What a failed creation leaves in the id.
inline constexpr SystemSoundID kInvalidSystemSoundID = 0;

class SystemSound {
 public:
  // A new id for the file; kInvalidSystemSoundID when the file is missing or
  // not a regular file. Ids never collide with the vibration id.
  static SystemSoundID create(const std::string& path);
  // Forgets the id; playing it later is silent.
  static void dispose(SystemSoundID id);
  // Starts the sound (or the vibration) and returns at once. An unknown or
  // invalid id plays nothing and reports nothing.
  static void play(SystemSoundID id);
  // A sound of the application bundle by file name ("beep_sound.caf"):
  // made, played once and disposed. False when the bundle has no such file.
  static bool playBundleSound(std::string_view fileName);
  // The file behind an id; "" when unknown.
  static std::string pathOf(SystemSoundID id);
  static bool isValid(SystemSoundID id);

  struct Played {
    SystemSoundID id = 0;
    std::string file;  // empty for the vibration
    double time = 0;   // base::Clock::uptime()
    bool vibrate = false;
  };
  // Every play since the last reset, oldest first.
  static std::vector<Played> playLogForTesting();
  // Forgets the plays and the ids.
  static void resetForTesting();
};

}  // namespace parlix::av
