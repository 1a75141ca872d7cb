/*
 * Maps numeric ids to sound files and records plays in a log instead of sounding them. create
 * checks the file and hands out an id, play looks that id up and appends a record, and dispose
 * drops the id. They share one process-wide Registry.
 */
#include "platform/av/SystemSound.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace parlix::av {

namespace system_sound {

// `mutex` guards the other members; take it before touching them.
struct Registry {
  std::mutex mutex;
  std::map<SystemSoundID, std::string> files;
  SystemSoundID next = 4096;  // above the reserved vibration id
  std::vector<SystemSound::Played> played;
};

// Never destroyed: sounds are disposed of by owners that may outlive every
// other static at exit.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace system_sound

SystemSoundID SystemSound::create(const std::string& path) {
  std::error_code ec;
  // The error_code overload returns false for an unreadable path instead of throwing.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    PLX_LOG_WARN("no system sound from missing file {}", path);
    return kInvalidSystemSoundID;
  }
  auto& r = system_sound::registry();
  std::lock_guard lock(r.mutex);
  // Ids count up from 4096, and not even resetForTesting restarts them, so a stale id does not
  // soon name another file.
  SystemSoundID id = r.next++;
  r.files[id] = path;
  return id;
}

void SystemSound::dispose(SystemSoundID id) {
  auto& r = system_sound::registry();
  std::lock_guard lock(r.mutex);
  r.files.erase(id);
}

bool SystemSound::isValid(SystemSoundID id) {
  // The vibration has no entry in `files`, so it is answered before the lookup.
  if (id == kSystemSoundID_Vibrate) return true;
  auto& r = system_sound::registry();
  std::lock_guard lock(r.mutex);
  return r.files.count(id) != 0;
}

std::string SystemSound::pathOf(SystemSoundID id) {
  auto& r = system_sound::registry();
  std::lock_guard lock(r.mutex);
  auto it = r.files.find(id);
  return it == r.files.end() ? std::string() : it->second;
}

void SystemSound::play(SystemSoundID id) {
  Played p;
  p.id = id;
  p.time = base::Clock::uptime();
  auto& r = system_sound::registry();
  {
    std::lock_guard lock(r.mutex);
    if (id == kSystemSoundID_Vibrate) {
      p.vibrate = true;
    } else {
      auto it = r.files.find(id);
      if (it == r.files.end()) return;
      // The record keeps its own copy of the path, so it stays complete after the id is disposed.
      p.file = it->second;
    }
    // The lock ends with this block, so the log lines below are written without it.
    r.played.push_back(p);
  }
  if (p.vibrate) {
    PLX_LOG_VERBOSE("vibrate at {:.3f}", p.time);
  } else {
    PLX_LOG_VERBOSE("system sound {} ({}) at {:.3f}", id, p.file, p.time);
  }
}

bool SystemSound::playBundleSound(std::string_view fileName) {
  std::string path = base::Sandbox::pathForResource(fileName, "");
  if (path.empty()) return false;
  SystemSoundID id = create(path);
  if (id == kInvalidSystemSoundID) return false;
  play(id);
  // Safe to drop at once, since play has finished with the id when it returns.
  dispose(id);
  return true;
}

std::vector<SystemSound::Played> SystemSound::playLogForTesting() {
  auto& r = system_sound::registry();
  std::lock_guard lock(r.mutex);
  return r.played;
}

void SystemSound::resetForTesting() {
  auto& r = system_sound::registry();
  std::lock_guard lock(r.mutex);
  r.played.clear();
  r.files.clear();
}

}  // namespace parlix::av
