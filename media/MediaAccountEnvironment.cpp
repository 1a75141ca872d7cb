#include "media/MediaAccountEnvironment.h"

#include <mutex>

#include "Engine/KorvaleEngine.h"
#include "platform/base/FileUtil.h"

namespace parlix {

namespace {

std::mutex& mutex() {
  static std::mutex m;
  return m;
}

std::optional<MediaAccountEnvironment>& testEnvironment() {
  static std::optional<MediaAccountEnvironment> environment;
  return environment;
}

}  // namespace

MediaAccountEnvironment MediaAccountEnvironment::current() {
  {
    std::lock_guard lock(mutex());
    if (testEnvironment()) return *testEnvironment();
  }
  MediaAccountEnvironment engine;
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
  if (account.empty()) return {};
  std::string folder = account + "/" + std::string(name);
  (void)base::file::createDirectories(folder);
  return folder;
}

void MediaAccountEnvironment::setForTesting(std::optional<MediaAccountEnvironment> environment) {
  std::lock_guard lock(mutex());
  testEnvironment() = std::move(environment);
}

}  // namespace parlix
