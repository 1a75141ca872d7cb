#pragma once
// A fresh, empty sandbox for one test: a new temporary root with the usual
// folders, removed again at the end. The shared UserDefaults is dropped on
// both ends so that it reads and writes inside this sandbox only. The earlier
// root (if any) is restored afterwards.

#include <cstdlib>
#include <string>

#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"

namespace parlix::base::test {

class ScopedSandbox {
 public:
  ScopedSandbox() {
    if (Sandbox::isSetUp()) previousRoot_ = Sandbox::rootPath();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/parlix-sandbox-XXXXXX";
    if (char* made = ::mkdtemp(pattern.data())) root_ = made;
    UserDefaults::purgeSharedInstance();
    Sandbox::setup(root_);
  }

  ~ScopedSandbox() {
    // Unsaved defaults are written before their folder goes away.
    UserDefaults::purgeSharedInstance();
    if (!root_.empty()) file::remove(root_);
    if (previousRoot_.empty())
      Sandbox::resetForTesting();
    else
      Sandbox::setup(previousRoot_);
  }

  ScopedSandbox(const ScopedSandbox&) = delete;
  ScopedSandbox& operator=(const ScopedSandbox&) = delete;

  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::string previousRoot_;
};

}  // namespace parlix::base::test
