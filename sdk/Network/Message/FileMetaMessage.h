#pragma once
// The description of a file upload (sort 16, "14"): a Meta whose index is the
// file id. The same object is the download record of a sliced download:
// `limit`, `index`, `piecesize` and `fileLength` are plain fields there.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Data.h"
#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

// The serialised item that announces a file (upload or forward): its id as
// index, the type byte, the peer, and the file's ExtContent.
// `from` is the signed-in user's id (empty: left out).
std::string fileItemMeta(const std::string& from, const std::string& fid, const std::string& tuid, int32_t type,
                         uint32_t length, const base::Data& thumbnail, const base::Data& extent, uint32_t piecesize,
                         const std::string& content = {});

class FileMetaMessage : public AbstractMessage {
 public:
  // Nothing (and a log line) when path, file id or peer uid is missing.
  static std::shared_ptr<FileMetaMessage> initWithFile(const std::string& path, const std::string& fid,
                                                       const std::string& tuid, int32_t type, uint32_t length,
                                                       const base::Data& thumbnail, const base::Data& extent,
                                                       uint32_t piecesize, const std::string& from);

  // The last component of `path` ("/a/b.jpg" -> "b.jpg").
  static std::string lastPathComponent(const std::string& path);

  std::string filePath;
  std::string fileName;
  std::string fid;
  std::string tuid;
  int32_t type = 0;
  uint64_t fileLength = 0;
  base::Data thumbnail;
  base::Data extent;
  uint32_t piecesize = 0;
  int32_t limit = 0;
  int32_t index = 0;

  FileMetaMessage() = default;
};

}  // namespace parlix
