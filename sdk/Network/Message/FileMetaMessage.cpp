/*
 * Builds the announcement of a file in nested layers: an ExtContent is serialised into a Meta, and
 * the Meta's bytes become the packet's content. initWithFile checks its input, copies it into the
 * object's public fields and frames the packet once. Changing those fields afterwards does not
 * alter the stored frame.
 */
#include "sdk/Network/Message/FileMetaMessage.h"

#include "platform/base/Log.h"
#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

std::string FileMetaMessage::lastPathComponent(const std::string& path) {
  // Trailing slashes are skipped first: for "/a/b/" end is 3, slash is 2 and begin is 3, which
  // gives "b".
  size_t end = path.find_last_not_of('/');
  // The path is empty or slashes alone here; "///" gives "/".
  if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
  size_t slash = path.rfind('/', end);
  size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, end + 1 - begin);
}

std::shared_ptr<FileMetaMessage> FileMetaMessage::initWithFile(const std::string& path, const std::string& fid,
                                                               const std::string& tuid, int32_t type,
                                                               uint32_t length, const base::Data& thumbnail,
                                                               const base::Data& extent, uint32_t piecesize,
                                                               const std::string& from) {
  if (path.empty() || fid.empty() || tuid.empty()) {
    PLX_LOG_ERROR("file meta needs a path, a file id and a peer: path {}, fid {}, tuid {}", path.empty() ? "missing" : "ok",
                  fid.empty() ? "missing" : fid, tuid.empty() ? "missing" : tuid);
    return nullptr;
  }
  auto m = std::make_shared<FileMetaMessage>();
  m->filePath = path;
  m->fileName = lastPathComponent(path);
  m->fid = fid;
  m->tuid = tuid;
  m->type = type;
  m->fileLength = length;
  m->thumbnail = thumbnail;
  m->extent = extent;
  m->piecesize = piecesize;

  // The sender id goes into the item alone, as the object has no field for it.
  m->warpPacket(kSortFileMeta, kCallbackFileMeta,
                fileItemMeta(from, fid, tuid, type, length, thumbnail, extent, piecesize, m->fileName));
  return m;
}

std::string fileItemMeta(const std::string& from, const std::string& fid, const std::string& tuid, int32_t type,
                         uint32_t length, const base::Data& thumbnail, const base::Data& extent, uint32_t piecesize,
                         const std::string& content) {
  wire::ExtContent ext;
  ext.set_thumbnail(std::string(thumbnail.begin(), thumbnail.end()));
  ext.set_content(std::string(extent.begin(), extent.end()));
  ext.set_length(int32_t(length));
  ext.set_piecesize(int32_t(piecesize));

  wire::Meta meta;
  meta.set_index(fid);
  // The type travels as a single raw byte, not as digits, so just its low 8 bits are kept.
  meta.set_type(std::string(1, char(uint8_t(type))));
  if (!from.empty()) meta.set_from(from);
  meta.set_to(tuid);
  if (!content.empty()) meta.set_content(content);
  // This takes a snapshot of ext, so its fields must be set before this point.
  meta.set_contentext(ext.SerializeAsString());
  return meta.SerializeAsString();
}

}  // namespace parlix
