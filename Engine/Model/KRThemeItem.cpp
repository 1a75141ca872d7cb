/*
 * Copies a server dictionary into a theme record, by one of two setters that share the record but
 * few fields. The banner setter reads "id" as a number into themeID, while the topic setter reads
 * it as text into themeId; both write themeActionUrl, so the later call decides it. Modules are
 * rebuilt as smaller dictionaries before they are stored.
 */
#include "Engine/Model/KRThemeItem.h"

#include <limits>

#include "Engine/Common/KRDictionaryAccessors.h"

namespace parlix {

namespace kr_theme_item {

// Limits instead of casting, which would keep only the low 32 bits: 3000000000 becomes 2147483647.
int32_t clampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Reduces a module to the keys listed here. A key without a usable value is left out, not stored
// as null, so readers must check for it.
nlohmann::json moduleFrom(const nlohmann::json& source) {
  nlohmann::json module = nlohmann::json::object();
  for (const char* key : {"id", "pid", "type", "modulename"}) {
    if (std::optional<std::string> text = stringObjectForKey(source, key)) module[key] = *text;
  }
  for (const char* key : {"groupInfo", "group"}) {
    std::optional<nlohmann::json> entries = arrayObjectForKey(source, key);
    // An empty list is dropped, so a group key that is present has at least one entry.
    if (entries && !entries->empty()) module[key] = std::move(*entries);
  }
  return module;
}

}  // namespace kr_theme_item

void KRThemeItem::setThemeDicInfo(const nlohmann::json& dict) {
  themeDicInfo = dict;
  // Read as 64 bits first, so that an id too large for the field reaches the clamp whole.
  themeID = kr_theme_item::clampToInt32(longValueForKey(dict, "id"));
  themeImageUrl = stringObjectForKey(dict, "advpic");
  themeActionUrl = stringObjectForKey(dict, "link");
  themeGroup = stringObjectForKey(dict, "group");
  themeOrder = intValueForKey(dict, "order");
  themePID = intValueForKey(dict, "pid");
  themeType = intValueForKey(dict, "type");
  themeTitle = stringObjectForKey(dict, "title");
}

void KRThemeItem::setThemeInfoByDic(const nlohmann::json& dict) {
  // Returns before any assignment, so the earlier topic stays complete.
  if (!dict.is_object()) return;
  themeId = stringObjectForKey(dict, "id");
  themeName = stringObjectForKey(dict, "themename");
  modifyUser = stringObjectForKey(dict, "modify_user");
  fids = arrayObjectForKey(dict, "fids");
  createUser = stringObjectForKey(dict, "create_user");
  modifyTime = stringObjectForKey(dict, "modify_time");
  createTime = stringObjectForKey(dict, "create_time");
  isAuth = stringObjectForKey(dict, "is_auth");
  dynamic = dictionaryObjectForKey(dict, "Dynamic");

  // Builds the new list aside and swaps it in at the end. An empty array leaves the old modules,
  // unlike "fids" and "gids", which are assigned whatever was sent.
  std::optional<nlohmann::json> modules = arrayObjectForKey(dict, "moduleInfo");
  if (modules && !modules->empty()) {
    nlohmann::json built = nlohmann::json::array();
    for (const nlohmann::json& source : *modules) built.push_back(kr_theme_item::moduleFrom(source));
    moduleInfos = std::move(built);
  }

  themePic = stringObjectForKey(dict, "themepic");
  themeStatus = stringObjectForKey(dict, "status");
  gids = arrayObjectForKey(dict, "gids");
  themeActionUrl = stringObjectForKey(dict, "link");
}

}  // namespace parlix
