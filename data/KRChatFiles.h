#pragma once
// The small per-account chat files kept beside the message database, and the
// paths of the media of messages. The message manager owns one instance and
// hands these operations on to it.
//
// Files lie in the account folder (Documents/accounts/<uid>), each a property
// list read into memory on first use and written back whole, atomically:
//   "draft.info"               peer id -> draft text ("" for a cleared draft)
//   "chatInput.info"           peer id -> YES when the chat was left in voice mode
//   "alert.info"               alert tag (a group id) -> "1" once the alert was shown
//   "local_set.plist"          {"local_set": {"chat_top_set": peer id -> pinned,
//                               "gchat_cs": group id -> chat enter count,
//                               "greply_cs": group id -> reply selector enter count}}
//   "latestMsgsId.xml"         server ids of recently received messages
//   "latestMsgsIdentifies.xml" identities of recently received messages
// A missing or unreadable file counts as empty. A failed write is not
// reported; the table keeps the new value and is written with the next change.
//
// Each table belongs to the account it was read for: it answers and is
// written only while that account is signed in. When another account is
// signed in the table is dropped and that account's file read, so entries of
// one account never reach another's files, even when a save comes during a
// sign-out or before logout() ran.
//
// Drafts, input modes, alert marks and the duplicate-detection lists are used
// on the main thread. The chat-settings operations may be called from any
// thread; they write from a copy on a background queue, in call order.
//
// Media paths name files after ids from the service: an id that is not a
// plain path component gets no path ("").

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/PropertyList.h"

namespace parlix {

class KRConversationInfo;
namespace base {
class Queue;
}

class KRChatFiles {
 public:
  // Posted on the calling thread when a draft changes; the object is the
  // peer's listed conversation (std::shared_ptr<KRConversationInfo>, null
  // when none is listed).
  static constexpr std::string_view kDraftChangedNotification =
      "KR_CONVERSATION_DRAFT_CHANGEED_NOTIFICATION";

  static constexpr std::string_view kDraftFileName = "draft.info";
  static constexpr std::string_view kChatInputFileName = "chatInput.info";
  static constexpr std::string_view kAlertFileName = "alert.info";
  static constexpr std::string_view kLocalSetFileName = "local_set.plist";
  static constexpr std::string_view kLatestMsgsIdFileName = "latestMsgsId.xml";
  static constexpr std::string_view kLatestMsgsIdentifiesFileName = "latestMsgsIdentifies.xml";

  static constexpr std::string_view kLocalSetKey = "local_set";
  static constexpr std::string_view kChatTopSetKey = "chat_top_set";
  static constexpr std::string_view kGChatCountKey = "gchat_cs";
  static constexpr std::string_view kGReplyCountKey = "greply_cs";
  static constexpr std::string_view kAlertShownValue = "1";

  static constexpr std::string_view kAudioFolder = "audio";
  static constexpr std::string_view kImageFolder = "image";
  static constexpr std::string_view kWhisperImagesFolder = "whisperImages";
  static constexpr std::string_view kWhisperAudiosFolder = "whisperAudios";

  using ConversationPtr = std::shared_ptr<KRConversationInfo>;
  // The listed conversation of a peer id, or null.
  using ConversationLookup = std::function<ConversationPtr(const std::string& peerId)>;

  // Without a lookup, the registered message manager's getConversationByUserId is asked.
  explicit KRChatFiles(ConversationLookup lookup = {});
  ~KRChatFiles();
  KRChatFiles(const KRChatFiles&) = delete;
  KRChatFiles& operator=(const KRChatFiles&) = delete;

  // ---- Paths: "" when nobody is signed in (or the id is not a plain name) ----
  // The signed-in account's folder, created when missing.
  static std::string getUserRootDir();
  static std::string getUserDraftPath();
  static std::string getUserChatInputPath();
  static std::string getAlertTagPath();
  static std::string getLocalSetPath();
  std::string latestMsgsIdLocalPath() const;
  std::string latestMsgsIdentifiesLocalPath() const;
  // The content of "local_set.plist"; nullopt when it is missing or no dictionary.
  static std::optional<base::PlistValue::Dictionary> getChatSetDict();
  // Media folders, created whenever asked for.
  static std::string getUserWhisperDir();
  static std::string getUserAudioWhisperDir();
  static std::string getAudioStorePathWithMsgId(const std::string& fileName);
  static std::string getLocalRecordAudioPathBySpanId(const std::string& spanId);  // <id>.wav
  static std::string gettempRecodAudioPathByUnionid(const std::string& unionId);  // <id>.wav
  static std::string geResendAudioPathByMsgId(uint64_t msgId);                    // <id>.amr
  static std::string getPeerRecordAudioPathBySpanId(const std::string& spanId);   // <id>.amr
  static std::string getImageStorePathWithMsgId(uint64_t msgId);
  static std::string getThumbImageStorePathWithMsgId(uint64_t msgId);     // thumb_<id>
  static std::string getOriginalImageStorePathWithMsgId(uint64_t msgId);  // original_<id>

  // ---- Whisper media: names from a hash of the key (the media's address, or
  // the message id's decimal text while an own whisper waits for its upload),
  // never from the key itself, so an address cannot name a path ----
  static constexpr std::string_view kWhisperImagePrefix = "whipserImages";
  // FNV-1a over the key's UTF-8 bytes (offset basis 2166136261, prime
  // 16777619), read as a signed 32-bit number: the same key names the same
  // file in every run and on every machine.
  static int32_t whisperKeyHash(std::string_view key);
  static std::string getWhisperImageKeyByUrl(std::string_view key);     // image_<hash>
  static std::string getWhisperAudioKeyByUrl(std::string_view key);     // audio_<hash>.amr
  static std::string getWAVWhisperAudioKeyByUrl(std::string_view key);  // audio_<hash>.wav
  // getUserWhisperDir()/whipserImagesimage_<hash>
  static std::string downloadFilePathFor(std::string_view key);
  // getUserAudioWhisperDir()/audio_<hash>.amr (or .wav)
  static std::string downloadAudioFilePathFor(std::string_view key, bool isWav);

  // ---- Drafts (main thread) ----
  // nullopt clears the draft (stores ""). Writes and posts only on a change.
  void saveDraftMsg(const std::optional<std::string>& text, const std::string& peerId);
  std::optional<std::string> getDraftMsgFrom(const std::string& peerId);

  // ---- Input mode (main thread) ----
  void saveChatInputTag(bool voiceMode, const std::string& peerId);
  bool talkTagForChatInupt(const std::string& peerId);

  // ---- One-time alerts (main thread) ----
  void setAlertTag(const std::string& tag);
  bool isAlreadyAlert(const std::string& tag);

  // ---- Chat settings (any thread) ----
  bool getChatTopSetBy(const std::string& peerId);
  // Every peer whose chat is pinned.
  std::vector<std::string> chatTopPeers();
  void setChatTopByUser(const std::string& peerId, bool top);
  int64_t getGChatEnterCountBy(const std::string& groupId);
  int64_t getGReplyEnterCountBy(const std::string& groupId);
  void setGChatEnterCountBy(const std::string& groupId, int64_t count);
  void setGRelpyEnterCountBy(const std::string& groupId, int64_t count);

  // ---- Duplicate-detection lists (main thread) ----
  void loadLatestMsgsId();
  // Written on a background queue from copies, into the folder of the
  // account signed in now.
  void saveLatestMsgsId();
  std::vector<std::string>& latestMsgsId() { return latestMsgsId_; }
  std::vector<std::string>& lastestMsgIdentifies() { return lastestMsgIdentifies_; }

  // Forgets the drafts, input modes, alerts and chat settings, so the next
  // account reads its own files.
  void logout();

 private:
  using Dictionary = base::PlistValue::Dictionary;

  // A table read from one account's file.
  struct AccountTable {
    std::string uid;
    std::string path;  // "" when nobody is signed in: nothing is written
    Dictionary entries;
  };
  // The signed-in account's table in `slot`, read from `fileName` when the
  // slot is empty or holds another account's table.
  AccountTable& tableFor(std::optional<AccountTable>& slot, std::string_view fileName);
  static void write(const AccountTable& table);

  // Copies queued for writing and not written yet, by path.
  struct PendingWrites;
  // Writes `value` to `path` on the write queue; until it is written, reads
  // of that path see it.
  void queueWrite(base::PlistValue value, std::string path);
  // The content of the file at `path`, or the copy queued for it.
  std::optional<base::PlistValue> readFile(const std::string& path);

  void postDraftChanged(const std::string& peerId);
  // Chat settings: `table` inside "local_set"; callers hold settingsMutex_.
  AccountTable& loadChatSetLocked();
  const base::PlistValue* chatSetEntryLocked(std::string_view table, const std::string& key);
  void setChatSetEntry(std::string_view table, const std::string& key, base::PlistValue value);
  int64_t getCount(std::string_view table, const std::string& key);

  ConversationLookup lookup_;
  std::shared_ptr<base::Queue> writeQueue_;
  std::shared_ptr<PendingWrites> pending_;

  std::optional<AccountTable> mDraftDic_;
  std::optional<AccountTable> mChatInputDic_;
  std::optional<AccountTable> mAlertDic_;

  std::mutex settingsMutex_;
  std::optional<AccountTable> mChatSetDic_;

  std::vector<std::string> latestMsgsId_;
  std::vector<std::string> lastestMsgIdentifies_;
};

}  // namespace parlix
