/*
 * Resolves a picture name in stages, the application's own pictures first and files in a folder
 * after, and a later stage runs only when the earlier ones found nothing.
 */
#include "Utils/UIImageH.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Utils/NSBundleH.h"

namespace parlix {

namespace ui_image_h {
bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace ui_image_h

ui::ImagePtr UIImageH::asdkImageNamed(const std::string& name, const std::optional<std::string>& bundle) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower.empty()) return nullptr;
  // A bundle placeholder counts as a miss, so the search goes on to the folder.
  if (auto cached = ui::Image::named(lower); cached && !cached->isBundlePlaceholder()) return cached;
  auto folder = NSBundleH::asdkBundleAt(bundle);
  if (!folder) return nullptr;
  const std::string file = ui_image_h::endsWith(lower, ".png") ? lower : lower + ".png";
  const auto path = std::filesystem::path(*folder) / file;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    if (auto image = ui::Image::fromFile(path.string())) return image;
  }
  if (ui_image_h::endsWith(lower, "@2x.png")) return nullptr;
  const auto twice = std::filesystem::path(*folder) / (lower + "@2x.png");
  return std::filesystem::is_regular_file(twice, ec) ? ui::Image::fromFile(twice.string()) : nullptr;
}

}  // namespace parlix
