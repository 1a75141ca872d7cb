#pragma once
// Reading rows with plain SQLite, for the raw baselines.

#include <sqlite3.h>

#include <string>

namespace parlix::bench {

// A text column as a string; empty for NULL.
inline std::string columnText(sqlite3_stmt* s, int i) {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

}  // namespace parlix::bench
