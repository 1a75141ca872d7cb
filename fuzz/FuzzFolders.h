#pragma once
// What an unpacking left in a folder: regular files and folders only, each
// file within the entry cap (anything else aborts the fuzzer), counted with
// their bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/FileUtil.h"

namespace parlix::fuzz {

inline void countFiles(const std::string& folder, uint64_t maxEntryBytes, size_t& files, uint64_t& bytes) {
  for (const auto& name : base::file::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
    const std::string path = folder + "/" + name;
    if (base::file::isDirectory(path)) {
      countFiles(path, maxEntryBytes, files, bytes);
    } else if (base::file::isRegularFile(path)) {
      const uint64_t size = base::file::fileSize(path).value_or(0);
      if (size > maxEntryBytes) std::abort();
      ++files;
      bytes += size;
    } else {
      std::abort();
    }
  }
}

}  // namespace parlix::fuzz
