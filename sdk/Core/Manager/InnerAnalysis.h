#pragma once
// How long the SDK's main operations take on the user's network, reported
// as analytics events through AnalysisManager. The sign-in and the first
// synchronisation after it are reported when they end; sends of messages,
// voice segments and files are kept in "inneranalysis.db" and reported in
// summary, grouped by kind, network and result, after the next sign-in.
//
// Starts and checks run on the callers' queues; every event of a finished
// measurement and every database access runs on the main queue.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace SQLite {
class Database;
}

namespace parlix {

class InnerAnalysis : public std::enable_shared_from_this<InnerAnalysis> {
 public:
  static constexpr std::string_view kDatabaseFileName = "inneranalysis.db";
  static constexpr std::string_view kCreateTable =
      "CREATE TABLE IF NOT EXISTS Records (ID INTEGER PRIMARY KEY,type TEXT,net TEXT,time FLOAT,result INTEGER)";

  // Event names.
  static constexpr std::string_view kSdkInitEvent = "sdkInit";
  static constexpr std::string_view kNetworkStateEvent = "networkState";
  static constexpr std::string_view kLoginEvent = "loginTest";
  static constexpr std::string_view kSyncEvent = "syncTest";
  static constexpr std::string_view kRequestEvent = "request";

  // Sign-in kinds, send kinds, and the net text when no network kind is known.
  static constexpr std::string_view kLoginPassword = "password";
  static constexpr std::string_view kLoginToken = "token";
  static constexpr std::string_view kSendText = "text";
  static constexpr std::string_view kSendVoice = "voice";
  static constexpr std::string_view kSendFile = "file";
  static constexpr std::string_view kNoNetwork = "None";

  // A send without a result this long after its start is forgotten. The
  // session drops a send's result once the send's time-out fired, and the
  // longest time-out any send gets is 1800 s (picture uploads), so a send
  // still open after an hour can never finish; without this every timed-out
  // or disconnected send would stay in memory for the life of the process,
  // and a tag used again would be measured from the stale start.
  static constexpr double kSendRecordLifetime = 3600;

  static InnerAnalysis& sharedInstance();
  static InnerAnalysis& shareInstance() { return sharedInstance(); }
  static std::shared_ptr<InnerAnalysis> sharedInstancePtr();
  // Drops the shared object: measurements and pending sends are lost, the
  // stored rows stay for the next sign-in.
  static void purgeSharedInstance();

  InnerAnalysis() = default;
  ~InnerAnalysis();
  InnerAnalysis(const InnerAnalysis&) = delete;
  InnerAnalysis& operator=(const InnerAnalysis&) = delete;

  // "sdkInit", count 1.
  void recordSDKInit();
  // "networkState" {"networkState": the network kind}, count 1.
  void recordNetworkState();

  // --- Sign-in ----------------------------------------------------------------
  // Start a measurement unless one runs already.
  void startRecordLoginWithAccount();
  void startRecordLoginWithToken();
  // Reports "loginTest", then the stored send records. Nothing without a start.
  void finishRecordLogin(bool success);

  // --- Synchronisation --------------------------------------------------------
  void startRecordSync();
  // Reports "syncTest" for the first sync reply after a start, once per object.
  void finishRecordSync();

  // --- Sends ------------------------------------------------------------------
  // `tag`: the caller's tag as decimal text.
  void startRecordSendMessage(const std::string& tag);
  void startRecordSendVoice(const std::string& tag);
  void startRecordSendFile(const std::string& tag);
  // Stores the send's record; nothing for a tag without a start.
  void finishRecordSend(const std::string& tag, bool success);
  // Sends started and not finished or expired yet.
  size_t pendingSendCount() const;

  // --- Records (main queue) ---------------------------------------------------
  // Opens the database (creating the table); false when it can't be opened.
  bool initDB();
  void uninitDB();
  // Opens, inserts one row, closes.
  bool addRecordtoDBwithType(const std::string& type, const std::string& time, const std::string& net,
                             int result);
  // Reports every (type, net, result) group and deletes the rows.
  void sendLastTimeRecords();
  // The distinct groups, each {"type", "net", "result"}. Needs initDB().
  std::vector<nlohmann::json> getRequestFieldFromDB();
  // {"count": row count text, "time": average seconds as "%.3f"}. Needs initDB().
  nlohmann::json getRecordFromDB(const std::string& type, const std::string& net, const std::string& result);
  // Deletes every row. Needs initDB().
  bool clearRecords();

  static std::string databasePath();

 private:
  struct PendingSend {
    double startTime = 0;
    std::string type;
  };
  void startLogin(std::string_view type);
  void startSend(const std::string& tag, std::string_view type);
  void expireSendsLocked(double now);

  mutable std::mutex mutex_;
  std::optional<double> loginStart_;
  std::string loginType_;
  bool isLockLoginRecord_ = false;
  std::optional<double> syncStart_;
  bool isLockSyncRecord_ = false;
  std::map<std::string, PendingSend> msgDic_;
  // Main queue only.
  std::unique_ptr<SQLite::Database> db_;
};

}  // namespace parlix
