#pragma once
// Writes what a test shows as a PNG in a temporary folder, checks it was
// written, and keeps a copy in $PARLIX_KEEP_SCREENSHOTS when that is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "testing/ui/UIDriver.h"

namespace parlix::uitest {

// `write` renders to the path it is given and says whether it could.
inline void keepScreenshot(const std::string& name, const std::function<bool(const std::string& path)>& write) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("parlix-shots-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / (name + ".png");
  ASSERT_TRUE(write(file.string())) << name;
  EXPECT_GT(fs::file_size(file), 1000u) << name;
  if (const char* keep = std::getenv("PARLIX_KEEP_SCREENSHOTS")) {
    fs::create_directories(keep);
    fs::copy_file(file, fs::path(keep) / file.filename(), fs::copy_options::overwrite_existing);
  }
  fs::remove(file);
  // The folder goes with its last picture (another test of the process may still be writing one).
  std::error_code ignored;
  fs::remove(dir, ignored);
}

// The visible windows as the driver renders them.
inline void keepScreenshot(const UIDriver& driver, const std::string& name) {
  keepScreenshot(name, [&](const std::string& path) { return driver.screenshot(path); });
}

}  // namespace parlix::uitest
