#pragma once
// The account's saved DIY expressions: the names of pictures the service
// generated, oldest first, in "<account>/FaceEmoji/emoji/diy/localDiyFile.json"
// as {"localDiy": [names]}. The DIY panel, the generation screen and the
// editor all read and write it through these steps; a writer posts
// kNewEmojiNotification afterwards.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

namespace parlix {

struct KRDiyEmojiList {
  static constexpr std::string_view kFileName = "localDiyFile.json";
  static constexpr std::string_view kListKey = "localDiy";
  static constexpr std::string_view kNewEmojiNotification = "getNewEmoji";

  // The "emoji/diy" folder's file for the signed-in account; "" signed out.
  static std::string filePath();
  // The file written before per-account folders existed, in Documents.
  static std::string oldFilePath();

  // Nothing when the file is missing; an empty list when it can't be parsed.
  static std::optional<std::vector<std::string>> read(const std::string& path);
  static std::optional<std::vector<std::string>> read() { return read(filePath()); }
  // Creates the folder and replaces the file atomically.
  static bool write(const std::vector<std::string>& names);
  // The file's whole object; nothing when it is missing or not an object.
  static std::optional<nlohmann::json> readObject();
  // Replaces the file with `object`, whatever other keys it holds.
  static bool writeObject(const nlohmann::json& object);

  // When the old file can be read, its list goes to `names` and to the
  // account's file; the old file is deleted only once that write succeeded,
  // so a failed write migrates again next time. True when the old file was read.
  static bool migrateOldFile(std::vector<std::string>& names);

  // base URL + "/emoji/system/user/" + uid + "/" + name.
  static std::string pictureAddress(std::string_view name);
};

}  // namespace parlix
