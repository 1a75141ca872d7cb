// The session's downloads: whole files and files in batches of slices.
#include "sdk/Core/Manager/SessionManager.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/InnerAnalysis.h"
#include "sdk/Core/Manager/SessionManagerInternal.h"
#include "sdk/Core/Manager/SessionReceive.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/HttpConnection.h"
#include "sdk/Network/Message/AppServiceMessage.h"
#include "sdk/Network/Message/ConferenceMessage.h"
#include "sdk/Network/Message/ControlMessages.h"
#include "sdk/Network/Message/FileDataMessage.h"
#include "sdk/Network/Message/FileMetaMessage.h"
#include "sdk/Network/Message/ForwardMessage.h"
#include "sdk/Network/Message/GetFileMessage.h"
#include "sdk/Network/Message/GroupMessages.h"
#include "sdk/Network/Message/LogoutMessage.h"
#include "sdk/Network/Message/NoticeMessages.h"
#include "sdk/Network/Message/SyncMessage.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

using session_detail::tagValue;

// --- Downloads -------------------------------------------------------------------------------

void SessionManager::getFile(const std::string& fid, uint64_t fileLength, uint32_t pieceSize, long tag,
                             uint32_t index, double timeout) {
  // The task owns a reference to the session, so the session lives until the queue has run it;
  // shared_from_this() needs the session to be held by a shared_ptr.
  onConnectionQueue([self = shared_from_this(), fid, fileLength, pieceSize, tag, index, timeout] {
    // The caller's piece size wins; 0 falls back to the configured size, and a configured 0 to the
    // built-in default, so the division below never divides by zero.
    uint64_t ps = pieceSize ? pieceSize : self->context_->coreManager().piecesize();
    if (ps == 0) ps = CoreManager::kDefaultPiecesize;
    // Rounds up: 400000 bytes in pieces of 65536 give 6 full slices and 6784 bytes left over, so 7
    // slices, which is above kWholeFileMaxSlices and goes in batches.
    uint64_t count64 = fileLength / ps + (fileLength % ps ? 1 : 0);
    // Capped because the record and the request carry the count as a signed 32-bit number.
    uint32_t count = uint32_t(std::min<uint64_t>(count64, std::numeric_limits<int32_t>::max()));
    std::optional<GetFileMessage> request;
    {
      std::lock_guard lock(self->mutex_);
      // Keyed by file id, since that is what the reply names. A second download of the same file
      // reuses the entry and replaces its tag and record.
      Pending& entry = self->pending_[{PendingKind::File, fid}];
      entry.tag = tagText(tag);
      if (count <= kWholeFileMaxSlices) {
        // A null record is what tells onProcessGetFileData to treat the reply as the whole file,
        // so one left by an earlier batched download must go.
        entry.record.reset();
      } else {
        auto record = std::make_shared<FileMetaMessage>();
        record->fid = fid;
        record->fileLength = uint32_t(fileLength);
        // Keep the size the file was counted with, so every slice lands
        // where the file was cut.
        record->piecesize = uint32_t(ps);
        record->limit = int32_t(count);
        // Slices are numbered from 1; an index of 0 starts at the first one, a higher one starts
        // the download there.
        record->index = int32_t(std::max<uint32_t>(index, 1));
        entry.record = record;
      }
    }
    if (count <= kWholeFileMaxSlices)
      request = GetFileMessage::initWithFid(fid);
    else
      request = GetFileMessage::initWithFidLimitIndex(fid, int32_t(count), int32_t(std::max<uint32_t>(index, 1)));
    // The pending entry is already in place here, so a reply finds its tag and record however soon
    // it comes.
    self->setupTimerWithTimeout(timeout, tag);
    self->writeData(request->messageData(), timeout, tag);
  });
}

// Asks for the whole file whatever its length: the null record sends the reply down the
// single-reply path, where the length is taken from the slices received.
void SessionManager::getFile(const std::string& fid, uint64_t /*fileLength*/, long tag, double timeout) {
  onConnectionQueue([self = shared_from_this(), fid, tag, timeout] {
    {
      std::lock_guard lock(self->mutex_);
      Pending& entry = self->pending_[{PendingKind::File, fid}];
      entry.tag = tagText(tag);
      entry.record.reset();
    }
    self->setupTimerWithTimeout(timeout, tag);
    self->writeData(GetFileMessage::initWithFid(fid).messageData(), timeout, tag);
  });
}

// Writes each slice at (index - 1) * pieceSize into `path`, sized to
// fileLength first. Slices that do not fit the announced length are refused
// as a whole: nothing outside the file is ever written.
void SessionManager::writeSlices(const wire::FileData& fileData, const std::string& path, uint64_t fileLength,
                                 uint64_t pieceSize, base::Error* error) {
  // Opened without O_TRUNC, because each batch of a sliced download reopens the same file and must
  // keep the slices written before it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    PLX_LOG_ERROR("open local file for write failed, {}", path);
    base::setError(error, yondaOpenFileError());
    return;
  }
  // Setting the same length again on later batches leaves the content alone. A longer file left
  // under this name is cut, and ranges not yet written read as zeros.
  bool ok = ::ftruncate(fd, off_t(fileLength)) == 0;
  for (const auto& slice : fileData.slice()) {
    if (!ok) break;
    // Slice 3 with pieces of 65536 starts at byte 131072. The index must be at least 1, which the
    // caller has checked, or the subtraction would wrap to a huge offset.
    uint64_t offset = uint64_t(slice.index() - 1) * pieceSize;
    const std::string& data = slice.data();
    size_t done = 0;
    while (ok && done < data.size()) {
      // pwrite may take fewer bytes than asked, so the loop goes on from `done`; a result of 0 or
      // less fails the whole reply.
      ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(offset + done));
      if (n <= 0) ok = false;
      else done += size_t(n);
    }
  }
  ::close(fd);
  if (!ok) {
    PLX_LOG_ERROR("open local file for write failed, {}", path);
    base::setError(error, yondaOpenFileError());
  }
}

void SessionManager::onProcessGetFileData(const wire::FileData& fileData) {
  const std::string& fid = fileData.fid();
  std::optional<std::string> tag;
  std::shared_ptr<FileMetaMessage> record;
  {
    // Tag and record are copied out because `p` points into the table and is good only under the
    // lock. The shared record stays usable even if the entry is erased meanwhile.
    std::lock_guard lock(mutex_);
    if (const Pending* p = findPendingLocked(PendingKind::File, fid)) {
      tag = p->tag;
      record = p->record;
    }
  }
  if (fileData.slice_size() == 0) {
    PLX_LOG_ERROR("get file content is null, fid: {}", fid);
    doGetFile(tag, fid, yondaGetFileError());
    return;
  }
  // The file id names a file in the cache folder: it must be a plain name.
  if (!base::file::isPlainPathComponent(fid)) {
    PLX_LOG_ERROR("get file reply with a bad file id, dropped");
    doGetFile(tag, fid, yondaGetFileError());
    return;
  }
  const std::string path = cachePath() + "/" + fid;
  // A batched download keeps the size it was counted with, even if the configured one has changed
  // since; a whole-file reply is placed by the configured size.
  const uint64_t pieceSize = record ? record->piecesize : context_->coreManager().piecesize();
  uint64_t fileLength = 0;
  int32_t highest = 0;
  // Every slice must lie inside the announced file.
  bool valid = pieceSize > 0;
  if (record) {
    fileLength = record->fileLength;
    for (const auto& slice : fileData.slice()) {
      if (slice.index() < 1 || slice.index() > record->limit) valid = false;
      // The clamp keeps an index below 1, already marked invalid, from wrapping the offset.
      uint64_t offset = uint64_t(std::max(slice.index(), 1) - 1) * pieceSize;
      // Compares with the room left instead of adding offset and size, which could overflow. With
      // 400000 bytes in pieces of 65536, slice 7 starts at 393216 and may hold at most 6784 bytes.
      if (offset > fileLength || slice.data().size() > fileLength - std::min(offset, fileLength)) valid = false;
      highest = std::max(highest, slice.index());
    }
  } else {
    // Without a record the length is the sum of the slices received, so the second pass can only
    // run once this one has finished.
    for (const auto& slice : fileData.slice()) {
      if (slice.index() < 1) valid = false;
      fileLength += slice.data().size();
    }
    for (const auto& slice : fileData.slice()) {
      if (slice.index() < 1) break;
      uint64_t offset = uint64_t(slice.index() - 1) * pieceSize;
      // This also refuses gaps: slices 1 and 3 of 65536 bytes each add up to 131072, exactly where
      // slice 3 would start, leaving it no room.
      if (offset > fileLength || slice.data().size() > fileLength - std::min(offset, fileLength)) valid = false;
    }
  }
  if (!valid) {
    PLX_LOG_ERROR("get file reply with slices outside the file, fid: {}", fid);
    doGetFile(tag, fid, yondaGetFileError());
    return;
  }

  if (!record) {
    PLX_LOG_INFO("onProcessGetFileData localFilePath: {}", path);
    base::Error error;
    writeSlices(fileData, path, fileLength, pieceSize, &error);
    // An empty domain means writeSlices reported no error.
    if (!error.domain.empty()) {
      doGetFile(tag, fid, error);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      pending_.erase({PendingKind::File, fid});
    }
    doGetFile(tag, fid, std::nullopt);
    return;
  }

  base::Error error;
  writeSlices(fileData, path, fileLength, pieceSize, &error);
  if (!error.domain.empty()) {
    doGetFile(tag, fid, error);
    return;
  }
  // The record comes from the same entry as the tag, so a batched reply that gets here has one.
  if (!tag) return;
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  int32_t limit = record->limit;
  // Values are captured by copy because the callback runs later on another queue. Progress is the
  // highest slice number in this reply out of the total.
  onCallbackQueue([d, instance, tag = tagValue(*tag), highest, limit] {
    if (d && d->onFileProgress) d->onFileProgress(instance, tag, uint32_t(highest), uint32_t(limit), std::nullopt);
  });
  // The end is judged by the highest slice number: of 7 slices, a reply with 1 to 5 asks for more
  // from 6, and one with 6 and 7 finishes the download.
  if (highest >= limit) {
    {
      std::lock_guard lock(mutex_);
      pending_.erase({PendingKind::File, fid});
    }
    doGetFile(tag, fid, std::nullopt);
    return;
  }
  record->index = highest + 1;
  // `fid` refers into the reply message, so the task takes its own copy. The follow-up repeats the
  // same slice count, is written under tag 0 rather than the caller's, and arms no new request
  // timer: the one started in getFile covers the whole download.
  onConnectionQueue([self = shared_from_this(), fid, limit, next = highest + 1] {
    self->writeData(GetFileMessage::initWithFidLimitIndex(fid, limit, next).messageData(), kSliceRequestTimeout, 0);
  });
}

}  // namespace parlix
