#pragma once
// The signed-in user's followings ("contacts") in memory and in the account
// file "contacts.xml", kept current by an incremental synchronisation keyed
// by the service's version text; lookups by uid; listeners told of changes.
// Also writes the fans list the fans screen fetched to "fans.xml".
//
// Everything is called on the main thread and listeners and finish blocks
// are called there. Reading the file and merging a synchronisation reply run
// on a background queue over a snapshot; the result replaces the list on the
// main queue, with the follows and unfollows made meanwhile applied again,
// so none is lost. Files are written (in call order) into the folder of the
// account that was signed in at login.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Engine/Common/KRWeakArray.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/Error.h"

namespace parlix {

class KRUserInfo;
namespace base {
class SerialQueue;
}

// Every method optional.
class KRContactsManagerListener {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;
  virtual ~KRContactsManagerListener() = default;
  // Declared for the screens; never sent.
  virtual void contactsManagerAdded(const UserPtr&) {}
  // The stored record that changed.
  virtual void contactsManagerUpdated(const UserPtr&) {}
  // Declared for the screens; never sent.
  virtual void contactsManagerDeleted(const UserPtr&) {}
  // The whole list of followings.
  virtual void contactsManagerReset(const std::vector<UserPtr>&) {}
  // Declared for the screens; never sent.
  virtual void fansReset(const std::vector<UserPtr>&) {}
};

class KRContactsManager : public KRAccountService,
                          public KorvaleEngineListener,
                          public std::enable_shared_from_this<KRContactsManager> {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;
  // (nullopt on success; an error without domain, code or text on failure).
  using FinishBlock = std::function<void(const std::optional<base::Error>& error)>;

  static constexpr std::string_view kContactsFileName = "contacts.xml";
  static constexpr std::string_view kFansFileName = "fans.xml";
  static constexpr std::string_view kVersionKey = "version";
  static constexpr std::string_view kBugFixedKey = "bugFixed";
  static constexpr std::string_view kContactsKey = "contacts";
  // The synchronisation's classification of followings.
  static constexpr int32_t kFollowingsClassify = 1;
  // From this many followings on, lookups halve the sorted list.
  static constexpr size_t kBinaryLookupFrom = 101;

  // The shared manager, made on first use and registered with the engine's
  // service registry.
  static KRContactsManager& shareInstance();
  static std::shared_ptr<KRContactsManager> shareInstancePtr();
  static void purgeSharedInstance();

  KRContactsManager();
  ~KRContactsManager() override;
  KRContactsManager(const KRContactsManager&) = delete;
  KRContactsManager& operator=(const KRContactsManager&) = delete;

  // Empties the list, drops the listeners added so far, registers with the
  // engine and reads "contacts.xml" (a full reload when there is none).
  void login() override;
  void logout() override;

  void addContactListener(const std::shared_ptr<KRContactsManagerListener>& listener);
  void removeContactListener(const std::shared_ptr<KRContactsManagerListener>& listener);

  // The live list, sorted by compareByUserID ("100" before "99").
  const std::vector<UserPtr>& getContacts() const { return contactsArray_; }
  UserPtr getContactByUserId(const std::string& uid) const;

  // A full reload (version "0").
  void refreshContactsWithFinish(FinishBlock finish);
  void refreshContactsWithversion(const std::optional<std::string>& version, FinishBlock finish);

  void addFollowingContact(const UserPtr& user);
  void delFollowingContact(const UserPtr& user);
  // Newer data of a following; written to the file.
  void updateUserInfo(const UserPtr& user);
  // Asks the service whether the user is followed and brings the list in line.
  void checkUserWithUid(const std::optional<std::string>& uid);
  void saveFans(const std::vector<UserPtr>& fans);
  void saveLocalContacts();
  void loadLocalContacts();
  std::string getStorePath() const { return accountDir_; }

  void onConnected(YondaSDK* sdk) override;

  const std::optional<std::string>& syncVerison() const { return syncVerison_; }
  bool contactsHasLoaded() const { return contactsHasLoaded_; }
  bool hasSendSycnCommand() const { return hasSendSycnCommand_; }

  // Runs on the merge's queue once the snapshot is merged.
  std::function<void()> afterMergeForTesting;
  // Waits for the queued file writes (real queues; under mock time run the queues instead).
  void flushWritesForTesting();

 private:
  struct LocalChange {
    UserPtr user;
    bool followed = false;
  };
  struct MergeResult;

  template <typename Fn>
  void tellListeners(Fn&& fn);
  void tellReset();
  // Sorted place of a new record; the list keeps its order.
  void insertSorted(std::vector<UserPtr>& list, const UserPtr& user) const;
  // A local follow or unfollow, kept while a background merge is under way.
  void noteLocalChange(const UserPtr& user, bool followed);
  // Replaces the list with a merged one, the local changes made since its
  // snapshot applied on top.
  void applyMerged(std::vector<UserPtr> merged, size_t changesAtSnapshot);
  void beginMerge() { ++mergesRunning_; }
  void endMerge();
  // Writes a property list to a file of the account folder, after the earlier writes.
  void queueWrite(std::string_view fileName, const nlohmann::json& value);

  std::vector<UserPtr> contactsArray_;
  std::unique_ptr<KRWeakArray<KRContactsManagerListener>> contactListeners_;
  std::optional<std::string> syncVerison_ = std::string("0");
  bool contactsHasLoaded_ = false;
  bool hasSendSycnCommand_ = false;
  std::string accountDir_;
  // Counts logins and logouts: work started for one login is dropped after it.
  uint64_t session_ = 0;
  int mergesRunning_ = 0;
  std::vector<LocalChange> localChanges_;
  std::shared_ptr<base::SerialQueue> writeQueue_;
};

}  // namespace parlix
