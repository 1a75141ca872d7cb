#pragma once
// Sticker packs: downloads a pack's zip archive from the image host, unpacks
// it into the signed-in account's expression folder ("FaceEmoji"), reports
// progress and the end to its listeners, and maps a sticker URL to its local
// file. Main thread only; made on first use and kept for the process.
//
// A pack is known by its package name, the archive's path on the image host
// ("/emoji/system/1/package.zip"); a sticker by "/emoji/system/<n>/<file>".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Common/KRWeakArray.h"
#include "media/StickerPackArchive.h"
#include "platform/base/Error.h"

namespace parlix {

class KRMsgManager;

// All three are optional: the defaults do nothing.
class KREmojiManagerDelegate {
 public:
  virtual ~KREmojiManagerDelegate() = default;
  // The archive came and unpacking ran; ask isEmojiPackageDownloaded() whether
  // the pack is complete.
  virtual void onEmojiReceivedFinished(const std::string& packageName) {}
  // Also for a cancelled download.
  virtual void onEmojiReceivedFailed(const std::string& packageName, const base::Error& error) {}
  // `totoalSize` is 0 when the server announced no length.
  virtual void onEmojiReceived(const std::string& packageName, int64_t receivedBytes, int64_t totoalSize) {}
};

class KREmojiManager : public std::enable_shared_from_this<KREmojiManager> {
 public:
  static constexpr std::string_view kEmojiFolderName = "FaceEmoji";
  static constexpr std::string_view kSystemEmojiPrefix = "emoji/system/";
  static constexpr std::string_view kPreviewFolderName = StickerPackArchive::kPreviewFolder;
  static constexpr std::string_view kPropertyFolderName = StickerPackArchive::kDescriptionFolder;
  static constexpr std::string_view kMeaningMapFileName = "meaningMap.txt";
  static constexpr std::string_view kOrderFileName = "order.txt";

  // One download in flight. The package name travels with the request, so two
  // names with equal tags never get each other's reports.
  struct DownloadRequest {
    std::string packageName;
    int32_t tag = 0;
    uint64_t requestId = 0;
    int64_t reportedBytes = 0;
    bool cancelled = false;
  };
  using DownloadRequestPtr = std::shared_ptr<DownloadRequest>;

  KREmojiManager();

  static KREmojiManager& shareInstance();
  static std::shared_ptr<KREmojiManager> shareInstancePtr();

  // The expression folder of the signed-in account (created); "" signed out.
  static std::string getUserEmojiDir();
  // The archive's download path; "" when the name would leave the folder.
  static std::string emojiPackageDownloadSavePathWithPackageName(const std::string& packageName, bool needCreate);
  // The pack folder and its "png" and "readme" folders, created when missing.
  static std::string emojiPackageSaveDirWithPackageName(const std::string& packageName);
  static std::string emojiPackageSavePreviewDirWithPackageName(const std::string& packageName);
  static std::string emojiPackageSavePropertyDirWithPackageName(const std::string& packageName);
  // The local path of a sticker ("/emoji/system/1/03.gif" or "1/03.gif"); the
  // file need not exist. Nothing for a URL that would leave the folder: it
  // comes from received messages.
  static std::optional<std::string> emojiPathWithEmojiUrl(const std::string& url);
  // Lets the message manager find received stickers among installed packs.
  static void installMessageManagerHook(KRMsgManager& manager);

  // The request tag of a package name: FNV-1a of its bytes, as signed 32 bits.
  static int32_t tagForPackageName(std::string_view packageName);

  void addFileDelegate(const std::shared_ptr<KREmojiManagerDelegate>& delegate);
  void removeFileDelegate(const KREmojiManagerDelegate* delegate);

  // One download per pack; packs run side by side.
  void downloadEmojiPackageWithPackageName(const std::string& packageName);
  // Stops the download and deletes the pack folder; the name leaves the queue
  // when the cancelled request reports its failure.
  void cancleDownloadEmojiPackageWithEmojiPackageName(const std::string& packageName);
  bool isEmojiPackageDownloading(const std::string& packageName) const;
  // Complete when the pack folder holds "readme/meaningMap.txt" and more than
  // one entry. A folder without "meaningMap.txt" is deleted. Never ask while
  // the pack downloads: that would delete the running download's folder.
  bool isEmojiPackageDownloaded(const std::string& packageName);
  // The first queued name with that tag.
  std::optional<std::string> getDownloadingEmojiPackageByTag(int32_t tag) const;
  // Unpacks the downloaded archive (refusing unsafe ones, whose pack folder is
  // removed), deletes it and tells the listeners.
  void unZipEmojiPackageWithName(const std::string& packageName);

  // The client's reports for one of the manager's requests.
  void requestFinished(const DownloadRequestPtr& request);
  void requestFailed(const DownloadRequestPtr& request, const base::Error& error);
  void requestProgress(const DownloadRequestPtr& request, int64_t done, int64_t total);

  const std::vector<std::string>& emojiPackageDownloadQueue() const { return emojiPackageDownloadQueue_; }
  const std::map<std::string, DownloadRequestPtr>& requestQueueDic() const { return requestQueueDic_; }
  const std::map<std::string, int64_t>& receivedBytesDic() const { return receivedBytesDic_; }

 private:
  // True while `request` is the running download of its name.
  bool isCurrent(const DownloadRequestPtr& request) const;
  void endDownload(const std::string& packageName);
  void notify(const std::function<void(KREmojiManagerDelegate&)>& call);

  KRWeakArray<KREmojiManagerDelegate> fileDelegateSet_;
  std::vector<std::string> emojiPackageDownloadQueue_;
  std::map<std::string, DownloadRequestPtr> requestQueueDic_;
  std::map<std::string, int64_t> receivedBytesDic_;
};

}  // namespace parlix
