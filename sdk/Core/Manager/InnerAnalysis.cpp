/*
 * Measures sign-ins, the first synchronisation and sends, and turns them into analytics events. A
 * start stores the clock under mutex_; the matching finish takes the end time at once on the
 * caller's thread and queues the rest on the main queue. Sign-in and sync results become events
 * directly, while a send becomes a row in the database. The sign-in's queued task then calls
 * sendLastTimeRecords(), which reports the rows by group and deletes them. The database is opened
 * for each such use and closed again, and the methods that need it open return an empty result
 * when it is not.
 */
#include "sdk/Core/Manager/InnerAnalysis.h"

#include <nlohmann/json.hpp>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/SharedInstance.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/StatisticsDatabase.h"

namespace parlix {

namespace inner_analysis {

// The parameters are bound by position in this order: type, net, time, result.
// addRecordtoDBwithType() takes time before net, so keep the two orders apart.
constexpr std::string_view kInsert = "INSERT INTO Records (type,net,time,result) values (?,?,?,?)";
// Grouping without an aggregate yields each distinct combination once.
constexpr std::string_view kSelectGroups = "SELECT type, net, result FROM Records GROUP BY type, net, result";
// The aliases are the names getRecordFromDB() reads the columns by. With no GROUP BY the query
// gives one row even when nothing matches: a count of 0 and a NULL average.
constexpr std::string_view kSelectGroup =
    "SELECT AVG(time) as 'time', count(id) as 'count' FROM Records WHERE type = ? AND net = ? AND result = ?";
constexpr std::string_view kDeleteAll = "DELETE FROM Records";

base::SharedInstance<InnerAnalysis>& slot() {
  // The lookup runs once, on the first call, even when threads race for it; later calls reuse the
  // reference.
  static auto& instance = base::SharedInstance<InnerAnalysis>::forProcess();
  return instance;
}

// The network kind for the events and rows; "None" while none is known or
// the network is not reachable.
std::string netText() {
  // Always yields a text, so no row is stored with a NULL net, which "net = ?" in kSelectGroup
  // could not match.
  std::optional<std::string> net = CoreManager::sharedInstance().netState();
  return net && !net->empty() ? *net : std::string(InnerAnalysis::kNoNetwork);
}

std::string seconds3(double seconds) { return fmt::format("{:.3f}", seconds); }

}  // namespace inner_analysis

std::shared_ptr<InnerAnalysis> InnerAnalysis::sharedInstancePtr() { return inner_analysis::slot().get(); }

InnerAnalysis& InnerAnalysis::sharedInstance() { return *sharedInstancePtr(); }

void InnerAnalysis::purgeSharedInstance() { inner_analysis::slot().reset(); }

// Defined here because the header only forward-declares SQLite::Database, and destroying db_ needs
// the complete type.
InnerAnalysis::~InnerAnalysis() = default;

std::string InnerAnalysis::databasePath() { return StatisticsDatabase::pathInDocuments(kDatabaseFileName); }

void InnerAnalysis::recordSDKInit() { AnalysisManager::sharedInstance().recordEvent(kSdkInitEvent, 1); }

void InnerAnalysis::recordNetworkState() {
  AnalysisManager::sharedInstance().recordEvent(kNetworkStateEvent, {{"networkState", inner_analysis::netText()}}, 1);
}

// --- Sign-in -------------------------------------------------------------------

void InnerAnalysis::startRecordLoginWithAccount() { startLogin(kLoginPassword); }
void InnerAnalysis::startRecordLoginWithToken() { startLogin(kLoginToken); }

void InnerAnalysis::startLogin(std::string_view type) {
  std::lock_guard lock(mutex_);
  // The first of overlapping starts wins, with both its time and its type. The flag is released in
  // finishRecordLogin()'s queued task, so a start made before that task runs is ignored too.
  if (isLockLoginRecord_) return;
  isLockLoginRecord_ = true;
  loginStart_ = base::Clock::now();
  loginType_ = std::string(type);
}

void InnerAnalysis::finishRecordLogin(bool success) {
  // Taken before anything is queued, so that time spent waiting in the main queue is not counted.
  double end = base::Clock::now();
  double start = 0;
  std::string type;
  {
    std::lock_guard lock(mutex_);
    // The start stays: a later end without a new start measures from it.
    if (!loginStart_) return;
    start = *loginStart_;
    type = loginType_;
  }
  // Read after mutex_ is released, so this lock and the settings' lock are not held together.
  std::string net = inner_analysis::netText();
  // The queued task must not keep a purged object alive, so it holds a weak pointer. That pointer
  // is empty unless a shared_ptr owns the object; an instance built on the stack would report
  // nothing.
  std::weak_ptr<InnerAnalysis> weak = weak_from_this();
  base::mainQueue().async([weak, start, end, type, net, success] {
    auto self = weak.lock();
    if (!self) return;
    {
      // This scope has to end before sendLastTimeRecords(), which locks the same non-recursive
      // mutex.
      std::lock_guard lock(self->mutex_);
      self->isLockLoginRecord_ = false;
    }
    AnalysisManager::sharedInstance().recordEvent(
        kLoginEvent,
        {{"time", inner_analysis::seconds3(end - start)}, {"type", type}, {"net", net}, {"result", success ? "success" : "failed"}},
        1);
    self->sendLastTimeRecords();
  });
}

// --- Synchronisation -------------------------------------------------------------

void InnerAnalysis::startRecordSync() {
  // Unlike a sign-in, a repeated start replaces the earlier one, so the time runs from the latest
  // start.
  std::lock_guard lock(mutex_);
  syncStart_ = base::Clock::now();
}

void InnerAnalysis::finishRecordSync() {
  double end = base::Clock::now();
  double start = 0;
  {
    std::lock_guard lock(mutex_);
    // The flag is not released again in this object, so later starts and replies change nothing
    // until a purge creates a new one.
    if (!syncStart_ || isLockSyncRecord_) return;
    // Taken here, not in the queued task, so that two quick replies can't
    // both report.
    isLockSyncRecord_ = true;
    start = *syncStart_;
  }
  std::string net = inner_analysis::netText();
  std::weak_ptr<InnerAnalysis> weak = weak_from_this();
  base::mainQueue().async([weak, start, end, net] {
    // Only asks whether the object still exists: a purge before this task runs drops the report.
    // Nothing below uses its members.
    if (!weak.lock()) return;
    AnalysisManager::sharedInstance().recordEvent(kSyncEvent, {{"time", inner_analysis::seconds3(end - start)}, {"net", net}}, 1);
  });
}

// --- Sends -----------------------------------------------------------------------

void InnerAnalysis::startRecordSendMessage(const std::string& tag) { startSend(tag, kSendText); }
void InnerAnalysis::startRecordSendVoice(const std::string& tag) { startSend(tag, kSendVoice); }
void InnerAnalysis::startRecordSendFile(const std::string& tag) { startSend(tag, kSendFile); }

void InnerAnalysis::startSend(const std::string& tag, std::string_view type) {
  double now = base::Clock::now();
  std::lock_guard lock(mutex_);
  // Each start also clears out stale sends, which bounds the map without a timer. Assigning to a
  // tag already in use replaces both its start time and its kind.
  expireSendsLocked(now);
  msgDic_[tag] = PendingSend{now, std::string(type)};
}

void InnerAnalysis::expireSendsLocked(double now) {
  // Strictly greater: a send exactly 3600 s old is still kept, one of 3601 s is dropped. The
  // caller holds mutex_.
  std::erase_if(msgDic_, [now](const auto& entry) { return now - entry.second.startTime > kSendRecordLifetime; });
}

size_t InnerAnalysis::pendingSendCount() const {
  std::lock_guard lock(mutex_);
  // Counts without expiring, so sends past their lifetime are included until the next start,
  // finish or sign-in report removes them.
  return msgDic_.size();
}

void InnerAnalysis::finishRecordSend(const std::string& tag, bool success) {
  double end = base::Clock::now();
  PendingSend send;
  {
    std::lock_guard lock(mutex_);
    // Runs before the lookup, so a result that arrives after the lifetime finds no entry and
    // stores nothing.
    expireSendsLocked(end);
    auto it = msgDic_.find(tag);
    if (it == msgDic_.end()) return;
    // Copied out because the erase below destroys the entry.
    send = it->second;
    // Removed now rather than in the queued task: a second result for the
    // same tag finds nothing and stores no second row.
    msgDic_.erase(it);
  }
  std::string time = inner_analysis::seconds3(end - send.startTime);
  std::string net = inner_analysis::netText();
  std::weak_ptr<InnerAnalysis> weak = weak_from_this();
  base::mainQueue().async([weak, type = send.type, time, net, success] {
    if (auto self = weak.lock()) self->addRecordtoDBwithType(type, time, net, success ? 1 : 0);
  });
}

// --- Records ---------------------------------------------------------------------

bool InnerAnalysis::initDB() {
  db_ = StatisticsDatabase::open(databasePath(), kCreateTable);
  if (!db_) PLX_LOG_ERROR("------------ db can't open");
  return db_ != nullptr;
}

void InnerAnalysis::uninitDB() { db_.reset(); }

bool InnerAnalysis::addRecordtoDBwithType(const std::string& type, const std::string& time,
                                          const std::string& net, int result) {
  // Leaves the database closed on return. Called between initDB() and a read, it would take the
  // connection away and the read would come back empty.
  if (!initDB()) return false;
  bool stored = false;
  try {
    SQLite::Statement insert(*db_, std::string(inner_analysis::kInsert));
    insert.bind(1, type);
    insert.bind(2, net);
    insert.bind(3, std::strtod(time.c_str(), nullptr));
    insert.bind(4, result);
    // exec() returns the number of rows changed, which is 1 for a stored row.
    stored = insert.exec() == 1;
  } catch (const std::exception& e) {
    PLX_LOG_WARN("timing record not stored: {}", e.what());
  }
  // The statement's scope has ended by now: SQLite can't fully close a connection that still has
  // open statements.
  uninitDB();
  return stored;
}

std::vector<nlohmann::json> InnerAnalysis::getRequestFieldFromDB() {
  std::vector<nlohmann::json> groups;
  if (!db_) return groups;
  try {
    SQLite::Statement select(*db_, std::string(inner_analysis::kSelectGroups));
    while (select.executeStep()) {
      nlohmann::json group = nlohmann::json::object();
      for (int i = 0; i < select.getColumnCount(); ++i) {
        nlohmann::json value = StatisticsDatabase::columnValue(select.getColumn(i));
        // NULL columns are left out; sendLastTimeRecords() skips a group that lacks one of its
        // three keys.
        if (!value.is_null()) group[select.getColumnName(i)] = std::move(value);
      }
      groups.push_back(std::move(group));
    }
  } catch (const std::exception& e) {
    PLX_LOG_WARN("timing groups not read: {}", e.what());
  }
  return groups;
}

nlohmann::json InnerAnalysis::getRecordFromDB(const std::string& type, const std::string& net,
                                               const std::string& result) {
  int64_t count = 0;
  double average = 0;
  if (db_) {
    try {
      SQLite::Statement select(*db_, std::string(inner_analysis::kSelectGroup));
      select.bind(1, type);
      select.bind(2, net);
      // The column's integer affinity turns the bound text into a number.
      select.bind(3, result);
      if (select.executeStep()) {
        count = select.getColumn("count").getInt64();
        average = select.getColumn("time").getDouble();
      }
    } catch (const std::exception& e) {
      PLX_LOG_WARN("timing group not read: {}", e.what());
    }
  }
  // Without a match, or without an open database, this is "0" and "0.000".
  return {{"count", std::to_string(count)}, {"time", inner_analysis::seconds3(average)}};
}

bool InnerAnalysis::clearRecords() {
  if (!db_) return false;
  try {
    db_->exec(std::string(inner_analysis::kDeleteAll));
    return true;
  } catch (const std::exception& e) {
    PLX_LOG_WARN("timing records not cleared: {}", e.what());
    return false;
  }
}

void InnerAnalysis::sendLastTimeRecords() {
  {
    std::lock_guard lock(mutex_);
    // Done before the database is opened, so stale sends go even when it can't be.
    expireSendsLocked(base::Clock::now());
  }
  if (!initDB()) return;
  AnalysisManager& stats = AnalysisManager::sharedInstance();
  // The groups are all read before the loop starts, so getRecordFromDB() runs its queries with the
  // group query already finished.
  for (const nlohmann::json& group : getRequestFieldFromDB()) {
    // Needed before the lookups below: operator[] on a const json object requires the key to
    // exist.
    if (!group.contains("type") || !group.contains("net") || !group.contains("result")) continue;
    std::string type = base::json::description(group["type"]);
    std::string net = base::json::description(group["net"]);
    std::string result = base::json::description(group["result"]);
    nlohmann::json record = getRecordFromDB(type, net, result);
    int rows = base::json::intForKey(record, "count");
    bool succeeded = base::json::toInt(result) != 0;
    // Successes are counted; failures count once, with their number as the sum.
    int32_t count = succeeded ? rows : 1;
    double sum = succeeded ? 0 : rows;
    // Three successful text sends of 0.5, 1.0 and 1.5 s on WiFi give "text-WiFi" with time
    // "1.000", count 3, sum 0. Two failed file sends of 4 and 6 s with no network give "file-None"
    // with time "5.000", count 1, sum 2.
    stats.recordEvent(type + "-" + net, {{"time", record["time"]}}, count, sum);
    stats.recordEvent(kRequestEvent, {{"type", type}, {"net", net}, {"result", result}}, count, sum);
  }
  // Follows the reports, so the next sign-in doesn't repeat these rows. Sends finished meanwhile
  // are inserted by later main queue tasks and are not caught by this delete.
  clearRecords();
  uninitDB();
}

}  // namespace parlix
