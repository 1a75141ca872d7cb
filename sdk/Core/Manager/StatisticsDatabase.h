#pragma once
// Opens one of the SDK's small statistics databases in Documents. A file
// that SQLite can't use as a database (damaged, truncated, or something else
// under that name) is removed and started afresh: these files only hold
// counts waiting to be reported, and keeping a bad one would stop the
// counting for good.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace SQLite {
class Column;
class Database;
}

namespace parlix {

class StatisticsDatabase {
 public:
  // "<Documents>/<fileName>".
  static std::string pathInDocuments(std::string_view fileName);

  // Opens (creating when missing) the database at `path` and runs
  // `createStatement`. Null when the file can't be opened even afresh.
  static std::unique_ptr<SQLite::Database> open(const std::string& path, std::string_view createStatement);

  // A column's value as JSON (integer, real, text; anything else null).
  static nlohmann::json columnValue(const SQLite::Column& column);
};

}  // namespace parlix
