/*
 * Supplies the account folder, base address, user id and download maker as a set of functions,
 * taken from the engine unless a test has put its own set in place. Readers go through current(),
 * which checks for the test set first.
 */
#include "media/MediaAccountEnvironment.h"

#include <mutex>

#include "Engine/KorvaleEngine.h"
#include "platform/base/FileUtil.h"

namespace parlix {

namespace media_account_environment {

// A local static is built on first use, so it is ready even for callers that run during static
// initialisation.
std::mutex& mutex() {
  static std::mutex m;
  return m;
}

std::optional<MediaAccountEnvironment>& testEnvironment() {
  static std::optional<MediaAccountEnvironment> environment;
  return environment;
}

}  // namespace media_account_environment

MediaAccountEnvironment MediaAccountEnvironment::current() {
  {
    std::lock_guard lock(media_account_environment::mutex());
    // Returns a copy, so the lock is released before the caller runs any of its functions.
    if (media_account_environment::testEnvironment()) return *media_account_environment::testEnvironment();
  }
  MediaAccountEnvironment engine;
  // The engine is asked at each call, not when the set is built.
  engine.accountFolder = [] { return KorvaleEngine::shareInstance().getCurrentAccoutDocDirectory(); };
  engine.baseUrl = [] { return KorvaleEngine::shareInstance().baseUrl(); };
  engine.uid = [] { return KorvaleEngine::shareInstance().uid(); };
  engine.makeDownload = [](const std::string& url, const std::string& dest) {
    return KorvaleEngine::shareInstance().asyncDownLoadImgWithUrl(url, dest);
  };
  return engine;
}

std::string MediaAccountEnvironment::accountSubfolder(std::string_view name) {
  const std::string account = current().accountFolder();
  // Without this check an empty account would give a path at the file system root, such as
  // "/name".
  if (account.empty()) return {};
  std::string folder = account + "/" + std::string(name);
  (void)base::file::createDirectories(folder);
  return folder;
}

void MediaAccountEnvironment::setForTesting(std::optional<MediaAccountEnvironment> environment) {
  std::lock_guard lock(media_account_environment::mutex());
  // An empty optional brings the engine's functions back.
  media_account_environment::testEnvironment() = std::move(environment);
}

}  // namespace parlix
