/*
 * Opens a SQLite file and runs the caller's create statement, giving back a ready handle or null.
 * A first failure is sorted by its SQLite code: only a damaged file is deleted and opened a second
 * time, and other failures leave the file alone. A helper turns column values into JSON for
 * callers that read whole rows.
 */
#include "sdk/Core/Manager/StatisticsDatabase.h"

#include <sqlite3.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace parlix {

namespace statistics_database {

// SQLite's answers for a file that is not a (sound) database.
bool isDamagedFile(int code) {
  // The low byte of an extended code is the primary one: 267, a kind of corruption, gives 267 &
  // 0xff = 11, which is SQLITE_CORRUPT.
  int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::unique_ptr<SQLite::Database> tryOpen(const std::string& path, std::string_view createStatement,
                                          int* errorCode) {
  *errorCode = 0;
  try {
    auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The schema is read lazily; touching it here finds a damaged file before
    // any counts are written.
    db->exec("PRAGMA schema_version");
    // Runs at every open, so the statement has to succeed when the table already exists.
    db->exec(std::string(createStatement));
    return db;
  } catch (const SQLite::Exception& e) {
    *errorCode = e.getExtendedErrorCode();
    PLX_LOG_WARN("statistics database {}: {} ({})", path, e.what(), e.getErrorCode());
  } catch (const std::exception& e) {
    // The code stays 0 here, so a failure that did not come from SQLite never leads to the file
    // being deleted.
    PLX_LOG_WARN("statistics database {}: {}", path, e.what());
  }
  return nullptr;
}

}  // namespace statistics_database

std::string StatisticsDatabase::pathInDocuments(std::string_view fileName) {
  return base::Sandbox::documentsPath() + "/" + std::string(fileName);
}

std::unique_ptr<SQLite::Database> StatisticsDatabase::open(const std::string& path,
                                                           std::string_view createStatement) {
  int code = 0;
  if (auto db = statistics_database::tryOpen(path, createStatement, &code)) return db;
  // A locked or unreadable file may still hold good counts, so it is kept and the caller gets
  // null.
  if (!statistics_database::isDamagedFile(code)) return nullptr;
  PLX_LOG_WARN("statistics database {} is damaged; starting it afresh", path);
  base::file::remove(path);
  // A rollback journal left behind belongs to the deleted file and must not be found beside the
  // new one.
  base::file::remove(path + "-journal");
  return statistics_database::tryOpen(path, createStatement, &code);
}

nlohmann::json StatisticsDatabase::columnValue(const SQLite::Column& column) {
  if (column.isInteger()) return column.getInt64();
  if (column.isFloat()) return column.getDouble();
  if (column.isText()) return column.getString();
  // SQL NULL and blobs both end up here as JSON null.
  return nullptr;
}

}  // namespace parlix
