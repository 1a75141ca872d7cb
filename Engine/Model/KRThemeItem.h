#pragma once
// Topic content of the discovery page, in two forms: a banner (one entry of
// the page's advertising banners, setThemeDicInfo) and a topic with its
// modules and dynamic feed section (setThemeInfoByDic).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix {

class KRFeedInfo;

class KRThemeItem {
 public:
  // Banner form: every banner field is assigned, present or not.
  void setThemeDicInfo(const nlohmann::json& dict);
  // Topic form; a non-object is ignored. Modules are replaced only by a
  // non-empty "moduleInfo".
  void setThemeInfoByDic(const nlohmann::json& dict);

  // Banner form.
  int32_t themeID = 0;  // a JSON number only; text gives 0
  std::optional<std::string> themeImageUrl;
  std::optional<std::string> themeTitle;
  std::optional<std::string> themeActionUrl;  // both forms: "link"
  int32_t themeType = 0;
  int32_t themeOrder = 0;
  int32_t themePID = 0;
  std::optional<std::string> themeGroup;
  nlohmann::json themeDicInfo;

  // Topic form.
  std::optional<std::string> themeName;
  std::optional<std::string> themeStatus;
  std::optional<std::string> themePic;
  std::optional<nlohmann::json> fids;
  std::optional<nlohmann::json> gids;
  std::optional<std::string> isAuth;
  std::optional<std::string> themeId;
  std::optional<std::string> modifyUser;
  std::optional<std::string> modifyTime;
  std::optional<std::string> createTime;
  std::optional<std::string> createUser;
  // Module dictionaries: "id", "pid", "type", "modulename" as text, and the
  // non-empty "groupInfo" and "group" arrays as sent. Null until a topic
  // carried modules.
  nlohmann::json moduleInfos;
  std::optional<nlohmann::json> dynamic;  // "Dynamic"; its "feedData" holds feeds
  std::optional<std::string> dynamicId;
  std::optional<std::string> dynamicName;
  std::shared_ptr<KRFeedInfo> dynamicFeedInfo;
  std::vector<std::shared_ptr<KRFeedInfo>> feedInfos;  // filled by the topic page
  std::optional<std::string> jsonString;
};

using KRThemeItemPtr = std::shared_ptr<KRThemeItem>;

}  // namespace parlix
