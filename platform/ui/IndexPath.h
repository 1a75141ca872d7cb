#pragma once
// A row (or grid item) in a section: the address of a cell in a table or grid.

#include <compare>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace parlix::ui {

struct IndexPath {
  int section = 0;
  int row = 0;

  constexpr IndexPath() = default;
  // Section first, as the other order invites mistakes at every call site;
  // use forRow/forItem where the row reads better first.
  constexpr IndexPath(int section, int row) : section(section), row(row) {}
  static constexpr IndexPath forRow(int row, int section) { return {section, row}; }
  static constexpr IndexPath forItem(int item, int section) { return {section, item}; }

  constexpr int item() const { return row; }

  // Sections first, then rows.
  constexpr auto operator<=>(const IndexPath&) const = default;
  constexpr bool operator==(const IndexPath&) const = default;

  std::string toString() const { return "[" + std::to_string(section) + ", " + std::to_string(row) + "]"; }
};

inline std::ostream& operator<<(std::ostream& os, const IndexPath& ip) { return os << ip.toString(); }

}  // namespace parlix::ui

template <>
struct std::hash<parlix::ui::IndexPath> {
  size_t operator()(const parlix::ui::IndexPath& ip) const noexcept {
    return std::hash<long long>()((static_cast<long long>(ip.section) << 32) ^ static_cast<unsigned>(ip.row));
  }
};
