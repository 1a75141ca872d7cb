/*
 * Keeps log records as rows of a SQLite file and posts them in batches. A record goes through
 * recordlog() and insertDBRecord() to a recount, and setRecordCount() is the one place that starts
 * an upload. getDBRecord() then reads a batch and marks it in flight, sendRequest() posts it, and
 * receiveResponse() ends it. Both outcomes lead back to a recount, through deleteDBRecord() or
 * through a new failure record, so one upload can start the next. The batch state has no lock and
 * relies on the serial queue.
 */
#include "sdk/Library/Metrova/Tallyhub.h"

#include <cmath>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/Url.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Helper/CryptUtil.h"
#include "sdk/Core/Helper/DeviceHelper.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/StatisticsDatabase.h"

namespace parlix {

namespace tallyhub {

// Without AUTOINCREMENT SQLite may hand out an id again once the highest rows are deleted.
// deleteDBRecord() adjusts the cursor for that.
constexpr std::string_view kCreateTable = "CREATE TABLE IF NOT EXISTS Logs (ID INTEGER PRIMARY KEY,log blob)";
// Used for both writing and reading, so changing it makes rows already scrambled in the file
// unreadable.
constexpr int32_t kScrambleKey = 0x2F6A91C3;

int64_t wholeSecondsNow() { return static_cast<int64_t>(std::floor(base::Clock::now())); }

// Each operation opens its own connection and closes it when the pointer goes out of scope. Null
// means the open failed, and callers must check for it.
std::unique_ptr<SQLite::Database> openDatabase(const char* operation) {
  auto db = StatisticsDatabase::open(Tallyhub::databasePath(), kCreateTable);
  if (!db) PLX_LOG_ERROR("{} database open failed", operation);
  return db;
}

// Accepts http and https with a host, and refuses user details and fragments. A query is not
// checked, so a URL with one passes.
bool isUsableUrl(const std::string& text) {
  auto url = base::Url::parse(text);
  return url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty() && url->user.empty() &&
         url->password.empty() && url->fragment.empty();
}

base::SharedInstance<Tallyhub>& sharedSlot() {
  static auto& slot = base::SharedInstance<Tallyhub>::forProcess();
  return slot;
}

}  // namespace tallyhub

// The reference is kept alive only by the shared slot. Code that may outlast a purge should hold
// sharedInstancePtr() instead.
Tallyhub& Tallyhub::sharedInstance() { return *sharedInstancePtr(); }

std::shared_ptr<Tallyhub> Tallyhub::sharedInstancePtr() {
  return tallyhub::sharedSlot().get([] { return make(); });
}

void Tallyhub::purgeSharedInstance() {
  // Dropped (and its upload cancelled) outside the slot's lock.
  tallyhub::sharedSlot().reset();
}

// A queue passed in must run one task at a time, since the batch state has no lock. The object has
// to be owned by a shared pointer because its callbacks use weak_from_this().
std::shared_ptr<Tallyhub> Tallyhub::make(std::shared_ptr<base::Queue> queue) {
  if (!queue) queue = base::SerialQueue::make("com.parlix.tallyhub");
  return std::shared_ptr<Tallyhub>(new Tallyhub(std::move(queue)));
}

// These values are read once, so a later change of the udid doesn't reach this client. The client
// version is read anew for each record.
Tallyhub::Tallyhub(std::shared_ptr<base::Queue> queue) : queue_(std::move(queue)) {
  iosVersion_ = DeviceHelper::systemVersion();
  deviceModal_ = DeviceHelper::deviceModel();
  auto& core = CoreManager::sharedInstance();
  sdkVersion_ = core.sdkVersion();
  udid_ = core.udid().value_or(std::string());
}

Tallyhub::~Tallyhub() {
  // A request id of 0 means no request is running.
  if (requestId_) net::HttpClient::shared().cancel(requestId_);
}

std::string Tallyhub::databasePath() { return StatisticsDatabase::pathInDocuments(kDatabaseFileName); }

void Tallyhub::setReportUrl(std::string url) {
  std::lock_guard lock(urlMutex_);
  reportUrlOverride_ = std::move(url);
}

std::string Tallyhub::reportUrl() const {
  {
    std::lock_guard lock(urlMutex_);
    // An empty override counts as none. The inner scope frees the lock before the helper is called
    // for the default.
    if (!reportUrlOverride_.empty()) return reportUrlOverride_;
  }
  return CoreHelper::tallyhubUrl();
}

// --- Recording ----------------------------------------------------------------

void Tallyhub::recordlog(std::string message, nlohmann::json extension) {
  // A weak pointer, so waiting tasks don't keep a dropped client alive; their records are then
  // lost.
  std::weak_ptr<Tallyhub> weak = weak_from_this();
  auto task = [weak, message = std::move(message), extension = std::move(extension)] {
    auto self = weak.lock();
    if (!self) return;
    auto& core = CoreManager::sharedInstance();
    // Read when the task runs, not when recordlog() was called. The same holds for the user, the
    // network state and the time below.
    self->clientVersion_ = core.clientVersion().value_or(std::string());
    if (self->clientVersion_.empty()) return;
    nlohmann::json record = {
        {"uid", core.userId().value_or(std::string())},
        {"platform", std::to_string(core.platform())},
        {"net", core.netState().value_or(std::string())},
        {"log", message},
        {"time", std::to_string(tallyhub::wholeSecondsNow())},
        {"sdk", self->sdkVersion_},
        {"cli", self->clientVersion_},
        {"ext", extension.is_object() ? extension : nlohmann::json::object()},
    };
    self->insertDBRecord(record);
  };
  // On the queue the record is stored before this returns. sendRequestFailed() comes this way, so
  // its record and the recount happen inside the handling of the reply.
  if (queue_->isCurrent())
    task();
  else
    queue_->async(std::move(task));
}

void Tallyhub::insertDBRecord(const nlohmann::json& record) {
  {
    auto db = tallyhub::openDatabase("-[Tallyhub insertDBRecord:]");
    if (!db) return;
    base::Data bytes = base::dataFromString(base::json::write(record));
    if (isEncryptRecord_) bytes = CryptUtil::encrypt(bytes, tallyhub::kScrambleKey);
    try {
      // The record is bound as a value, so quotes or SQL in a message stay plain data.
      SQLite::Statement insert(*db, "INSERT INTO Logs (log) VALUES (?)");
      insert.bind(1, bytes.data(), static_cast<int>(bytes.size()));
      insert.exec();
    } catch (const std::exception& e) {
      PLX_LOG_WARN("log record not stored: {}", e.what());
    }
  }
  // Runs after the block has closed its connection, because counting opens another and may start
  // an upload. It also runs when the insert failed.
  setRecordCount(countDBRecord());
}

// Gives 0 on any database error, which simply holds uploads back. A new client starts with its
// cursor at 0, so rows left by an earlier run count again.
int32_t Tallyhub::countDBRecord() {
  auto db = tallyhub::openDatabase("-[Tallyhub countDBRecord]");
  if (!db) return 0;
  try {
    SQLite::Statement count(*db, "SELECT count(*) FROM Logs WHERE ID > ?");
    count.bind(1, static_cast<int64_t>(tagUpload_));
    if (count.executeStep()) return count.getColumn(0).getInt();
  } catch (const std::exception& e) {
    PLX_LOG_WARN("log records not counted: {}", e.what());
  }
  return 0;
}

void Tallyhub::deleteDBRecord(const std::vector<std::string>& ids) {
  {
    auto db = tallyhub::openDatabase("-[Tallyhub deleteDBRecord:]");
    if (!db) return;
    try {
      // If any step throws before the commit, all the deletions are rolled back and the cursor
      // stays where it was.
      SQLite::Transaction transaction(*db);
      SQLite::Statement remove(*db, "DELETE FROM Logs where id = ?");
      for (const auto& id : ids) {
        remove.bind(1, static_cast<int64_t>(std::stoll(id)));
        remove.exec();
        // A statement must be reset before it can be bound and run for the next id.
        remove.reset();
      }
      transaction.commit();
      // SQLite gives a new row the highest id in the table plus one, so once
      // the highest rows are gone new records may get ids at or below the
      // cursor. Every row left at or below it belongs to a batch already read,
      // so the cursor can come down to the highest id left without skipping
      // anything.
      SQLite::Statement highest(*db, "SELECT max(ID) FROM Logs");
      if (highest.executeStep()) {
        // max() over an empty table is NULL, which stands for 0 here.
        const int64_t top = highest.getColumn(0).isNull() ? 0 : highest.getColumn(0).getInt64();
        // With the cursor at 40 and the table now empty, it drops to 0. The next record gets id 1
        // and is counted; with the cursor still at 40 it would be passed over.
        if (top < tagUpload_) tagUpload_ = top;
      }
    } catch (const std::exception& e) {
      PLX_LOG_WARN("log records not deleted: {}", e.what());
    }
  }
  // Also starts the next batch when enough newer records are already waiting.
  setRecordCount(countDBRecord());
}

// --- Uploading ----------------------------------------------------------------

void Tallyhub::setRecordCount(int32_t count) {
  // Stored first because isSendRequest() reads it.
  recordCount_ = count;
  if (!isSendRequest()) return;
  if (auto body = getDBRecord()) sendRequest(base::dataFromString(*body));
}

bool Tallyhub::isSendRequest() const {
  if (inFlightTag_) return false;
  // Either check is enough: a switch that reads "off" or is missing still lets uploads through
  // when the time check passes. With 19 records nothing goes out, with 20 it does.
  return (checkUploadOpenOrOff() || checkUploadTimeInterval()) && recordCount_ >= kBatchSize;
}

bool Tallyhub::checkUploadOpenOrOff() {
  return base::UserDefaults::standard().stringForKey(kShouldUploadKey) == kUploadOpen;
}

bool Tallyhub::checkUploadTimeInterval() {
  auto& defaults = base::UserDefaults::standard();
  if (!defaults.objectForKey(kLastUploadTimeKey)) return true;
  const int64_t stamp = defaults.integerForKey(kLastUploadTimeKey);
  // At 86399 seconds after the stamp uploads are still held back, at 86400 they are allowed.
  return tallyhub::wholeSecondsNow() - stamp >= kOffInterval;
}

namespace tallyhub {

// Appends the records of the rows `select` yields (columns ID, log) to
// `batch` and their ids to `ids`; the highest id goes to `highest`.
void readRows(SQLite::Statement& select, bool scrambled, nlohmann::json& batch, std::vector<std::string>& ids,
              int64_t& highest) {
  while (select.executeStep()) {
    const int64_t id = select.getColumn(0).getInt64();
    SQLite::Column column = select.getColumn(1);
    const auto* blob = static_cast<const uint8_t*>(column.getBlob());
    // SQLite's blob pointer is valid only until the next step, so the bytes are copied.
    base::Data bytes(blob, blob + column.getBytes());
    // The setting must be the one the rows were stored under, since a row doesn't say whether it
    // is scrambled.
    if (scrambled) bytes = CryptUtil::decrypt(bytes, kScrambleKey);
    // A record that no longer reads is still listed, so the batch's
    // confirmation removes it.
    if (auto record = base::json::parse(bytes); record && record->is_object())
      batch.push_back(std::move(*record));
    else
      PLX_LOG_WARN("log record {} unreadable", id);
    if (id > highest) highest = id;
    ids.push_back(std::to_string(id));
  }
}

}  // namespace tallyhub

std::optional<std::string> Tallyhub::getDBRecord() {
  nlohmann::json batch = nlohmann::json::array();
  std::vector<std::string> ids;
  // Starts at the cursor, so a read can't move it backwards.
  int64_t highest = tagUpload_;
  std::string tag;
  {
    auto db = tallyhub::openDatabase("-[Tallyhub getDBRecord]");
    if (!db) return std::nullopt;
    try {
      if (retryTag_) {
        // The failed batch goes first, as it was: its records are below the
        // cursor, so nothing else would read them again in this run.
        SQLite::Statement select(*db, "SELECT ID, log FROM Logs WHERE ID = ?");
        // Retried rows lie below the cursor, so their highest id must not be used to set it.
        int64_t ignored = 0;
        for (const auto& id : tagDictionary_[*retryTag_]) {
          select.bind(1, static_cast<int64_t>(std::stoll(id)));
          tallyhub::readRows(select, isEncryptRecord_, batch, ids, ignored);
          select.reset();
        }
        if (!ids.empty()) {
          tag = *retryTag_;
          // Narrowed to the rows still in the table, under the same tag.
          tagDictionary_[tag] = ids;
        } else {
          // None of its rows exist any more, so the batch is forgotten and a fresh one is read
          // below.
          tagDictionary_.erase(*retryTag_);
        }
        retryTag_.reset();
      }
      if (ids.empty()) {
        // The limit equals kBatchSize; change both together.
        SQLite::Statement select(*db, "SELECT ID, log FROM Logs where ID > ? ORDER BY ID ASC LIMIT 20");
        select.bind(1, static_cast<int64_t>(tagUpload_));
        tallyhub::readRows(select, isEncryptRecord_, batch, ids, highest);
        if (!ids.empty()) {
          tagUpload_ = highest;
          // The tag is the batch's highest id: rows 1 to 20 go out as "20".
          tag = std::to_string(tagUpload_);
          tagDictionary_[tag] = ids;
        }
      }
    } catch (const std::exception& e) {
      PLX_LOG_WARN("log records not read: {}", e.what());
      // Nothing has been marked in flight here, and a failed batch whose reading broke off is
      // still due.
      return std::nullopt;
    }
  }
  // Tests the ids and not the records: a batch of unreadable rows only is still sent, with empty
  // data, so that its confirmation clears them.
  if (ids.empty()) return std::nullopt;
  // From here isSendRequest() refuses until finishBatch() runs, so whoever takes a body must see
  // the batch through to an outcome.
  inFlightTag_ = tag;

  nlohmann::json body = {
      {"device", {{"os", iosVersion_}, {"device", deviceModal_}, {"udid", udid_}}},
      {"data", std::move(batch)},
      {"tag", tag},
  };
  return "s=" + base::percentEncode(base::json::write(body), base::CharacterSet::urlFormValueAllowed());
}

void Tallyhub::sendRequest(const base::Data& body) {
  const std::string url = reportUrl();
  if (!tallyhub::isUsableUrl(url)) {
    PLX_LOG_WARN("log host not usable; batch kept");
    // Doesn't count as a failed upload and writes no failure record, so a bad URL can't switch
    // uploading off.
    finishBatch(false);
    return;
  }
  net::HttpRequest request = net::HttpRequest::post(url, body, "application/x-www-form-urlencoded");
  request.timeout = kRequestTimeout;
  // A redirect answer therefore arrives as a status other than 200 and counts as a failure.
  request.followRedirects = false;
  std::weak_ptr<Tallyhub> weak = weak_from_this();
  requestId_ = net::HttpClient::shared().send(
      std::move(request), queue_, [weak](net::HttpResponse response, std::optional<base::Error> error) {
        if (auto self = weak.lock()) {
          // Cleared before the response is handled, because that may start the next upload and
          // store its id here.
          self->requestId_ = 0;
          self->receiveResponse(response.statusCode, response.body, error);
        }
      });
}

void Tallyhub::finishBatch(bool confirmed) {
  if (!inFlightTag_) return;
  if (confirmed) {
    tagDictionary_.erase(*inFlightTag_);
  } else {
    // Kept for the next upload; the cursor stays past it, so only records
    // that arrive afterwards (20 of them) bring the next try, not the failure
    // record written right now.
    retryTag_ = inFlightTag_;
  }
  inFlightTag_.reset();
}

void Tallyhub::receiveResponse(int statusCode, const base::Data& data, const std::optional<base::Error>& error) {
  if (data.empty() || error || statusCode != 200) {
    // Must come before the failure record, whose recount may start an upload at once and needs to
    // find this batch waiting for its retry.
    finishBatch(false);
    sendRequestFailed(statusCode, std::nullopt);
    return;
  }
  std::string text = base::stringFromData(data);
  auto reply = base::json::parse(text);
  const nlohmann::json* code = reply ? base::json::find(*reply, "code") : nullptr;
  // Compared as text, so the number 10000 in the reply matches.
  if (!code || base::json::description(*code) != kSuccessCode) {
    finishBatch(false);
    sendRequestFailed(statusCode, std::move(text));
    return;
  }
  std::string tag = base::json::description(base::json::dictForKey(*reply, "result").value("tag", nlohmann::json()));
  std::vector<std::string> ids;
  const bool ours = inFlightTag_ == tag;
  // The ids are copied now because finishBatch() erases the entry.
  if (auto it = tagDictionary_.find(tag); it != tagDictionary_.end() && ours) ids = it->second;
  // A success naming another batch still counts as one; the batch in flight
  // stays due.
  finishBatch(ours);
  uploadFailedTime_ = 0;
  auto& defaults = base::UserDefaults::standard();
  defaults.setObject(base::PlistValue(std::string(kUploadOpen)), kShouldUploadKey);
  defaults.synchronize();
  // Comes last because it may start the next batch, which needs the one in flight ended and the
  // switch already open.
  deleteDBRecord(ids);
}

void Tallyhub::sendRequestFailed(int statusCode, std::optional<std::string> responseJson) {
  ++uploadFailedTime_;
  // The first failure only counts. From the second in a row on, each failure writes a new stamp
  // and so starts the day again.
  if (uploadFailedTime_ >= kFailuresToSwitchOff) {
    auto& defaults = base::UserDefaults::standard();
    defaults.setObject(base::PlistValue(std::string(kUploadOff)), kShouldUploadKey);
    defaults.setObject(base::PlistValue(std::to_string(tallyhub::wholeSecondsNow())), kLastUploadTimeKey);
    defaults.synchronize();
  }
  std::string reply = responseJson ? responseJson->substr(0, kMaxReplyInRecord) : std::string("(null)");
  // This record counts towards the next batch like any other, and is dropped when no client
  // version is set.
  recordlog("when send logs return nil with statusCode :" + std::to_string(statusCode) + " , response Json: " + reply);
}

}  // namespace parlix
