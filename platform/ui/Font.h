#pragma once
// A font: family name (empty = the system font), point size and weight.

#include <string>

namespace parlix::ui {

struct Font {
  std::string name;  // empty for the system font
  double pointSize = 17;
  bool bold = false;

  static Font systemFont(double size) { return {"", size, false}; }
  static Font boldSystemFont(double size) { return {"", size, true}; }
  static Font named(std::string name, double size) { return {std::move(name), size, false}; }

  bool isSystem() const { return name.empty(); }
  Font withSize(double size) const { return {name, size, bold}; }
  bool operator==(const Font&) const = default;
};

}  // namespace parlix::ui
