/*
 * Keeps a list of picture names in one JSON file per account and builds a picture's web address.
 * Reading goes from path to text to JSON and drops whatever does not fit; writing makes the
 * folder, then hands the whole object to an atomic write. The path is worked out again at each
 * call, so the same call can reach another file once the account changes.
 */
#include "media/KRDiyEmojiList.h"

#include "media/KREmojiManager.h"
#include "media/MediaAccountEnvironment.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"

namespace parlix {

namespace kr_diy_emoji_list {

std::vector<std::string> namesOf(const base::json::Json& object) {
  std::vector<std::string> names;
  if (!object.is_object()) return names;
  auto it = object.find(KRDiyEmojiList::kListKey);
  if (it == object.end() || !it->is_array()) return names;
  for (const auto& name : *it) {
    if (name.is_string()) names.push_back(name.get<std::string>());
  }
  return names;
}

}  // namespace kr_diy_emoji_list

std::string KRDiyEmojiList::filePath() {
  const std::string root = MediaAccountEnvironment::accountSubfolder(KREmojiManager::kEmojiFolderName);
  if (root.empty()) return {};
  return root + "/emoji/diy/" + std::string(kFileName);
}

std::string KRDiyEmojiList::oldFilePath() { return base::Sandbox::documentsPath() + "/" + std::string(kFileName); }

std::optional<std::vector<std::string>> KRDiyEmojiList::read(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto text = base::file::readString(path);
  if (!text) return std::nullopt;
  auto object = base::json::parse(*text);
  if (!object) return std::vector<std::string>{};
  return kr_diy_emoji_list::namesOf(*object);
}

bool KRDiyEmojiList::write(const std::vector<std::string>& names) {
  // Starts from an empty object, so other keys in the file are lost; a caller that must keep them
  // goes through readObject() and writeObject().
  base::json::Json object = base::json::Json::object();
  object[std::string(kListKey)] = names;
  return writeObject(object);
}

std::optional<nlohmann::json> KRDiyEmojiList::readObject() {
  const std::string path = filePath();
  if (path.empty()) return std::nullopt;
  auto text = base::file::readString(path);
  if (!text) return std::nullopt;
  auto object = base::json::parse(*text);
  if (!object || !object->is_object()) return std::nullopt;
  return *object;
}

bool KRDiyEmojiList::writeObject(const nlohmann::json& object) {
  const std::string path = filePath();
  if (path.empty()) return false;
  // The path from filePath() has a slash before the file name, so rfind always finds one and the
  // cut leaves ".../emoji/diy".
  if (!base::file::createDirectories(path.substr(0, path.rfind('/')))) return false;
  return base::file::writeAtomically(path, base::json::write(object));
}

bool KRDiyEmojiList::migrateOldFile(std::vector<std::string>& names) {
  const std::string old = oldFilePath();
  auto list = read(old);
  if (!list) return false;
  // Set before the write, so the caller has the list even when the account's file can't be
  // written.
  names = *list;
  if (write(names)) (void)base::file::remove(old);
  return true;
}

std::string KRDiyEmojiList::pictureAddress(std::string_view name) {
  const auto env = MediaAccountEnvironment::current();
  // A hook that is not set counts as an empty string: with both unset, "a.png" gives
  // "/emoji/system/user//a.png".
  const std::string base = env.baseUrl ? env.baseUrl() : std::string();
  const std::string uid = env.uid ? env.uid() : std::string();
  return base + "/emoji/system/user/" + uid + "/" + std::string(name);
}

}  // namespace parlix
