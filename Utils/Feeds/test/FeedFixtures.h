#pragma once
// Feeds for the feed row's tests: records built from the service's JSON, the
// body of shared links and activities, and heights measured on a label of
// the row's own kind (not the shared measuring one).

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "platform/base/Date.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/Font.h"

namespace parlix::test {

using nlohmann::json;

inline json user(const std::string& uid, const std::string& name) { return {{"id", uid}, {"name", name}}; }

inline json like(const std::string& uid, const std::string& name) {
  return {{"id", "l" + uid}, {"uid", uid}, {"user", user(uid, name)}};
}

inline json comment(const std::string& id, const json& author, const std::string& text,
                    const json& reply = nullptr) {
  json c = {{"id", id}, {"uid", author["id"]}, {"text", text}, {"user", author}};
  if (!reply.is_null()) c["reply"] = reply;
  return c;
}

inline std::string usDate(base::Date date) { return KRCommonUtils::dateFormatterOFUS().string(date); }

inline std::shared_ptr<KRFeedInfo> feed(json dict) {
  if (!dict.contains("id")) dict["id"] = "f1";
  if (!dict.contains("created_at")) dict["created_at"] = usDate(base::Date::now().addingTimeInterval(-300));
  if (!dict.contains("user")) dict["user"] = user("100", "作者");
  if (!dict.contains("likes")) dict["likes"] = json::array();
  if (!dict.contains("comments")) dict["comments"] = json::array();
  auto f = std::make_shared<KRFeedInfo>();
  f->setFeedInfoByDic(dict);
  return f;
}

// A share body; empty fields are left out.
inline std::string shareBody(const std::string& type, const std::string& desc, const std::string& name,
                             const std::string& img = "", const std::string& content = "",
                             const json& images = nullptr, const json& ext = nullptr) {
  json object = {{"type", type}, {"desc", name}, {"href", "http://example.org/x"}};
  if (!img.empty()) object["img"] = img;
  if (!ext.is_null()) object["ext"] = ext;
  json sourceExt = json::object();
  if (!content.empty()) sourceExt["content"] = content;
  if (!images.is_null()) sourceExt["imgs"] = images;
  json data = {{"object", object}, {"source", {{"ext", sourceExt}}}};
  if (!desc.empty()) data["desc"] = desc;
  return json{{"type", "share"}, {"data", data}}.dump();
}

inline std::string activityBody(const std::string& topic, const std::string& description,
                                std::optional<base::Date> start) {
  json a = {{"topic", topic}, {"description", description}};
  if (start) a["start_time"] = usDate(*start);
  return a.dump();
}

// A text's fitting height on a fresh label of the row's kind.
inline double measured(const std::string& text, double fontSize, double width) {
  KRExpressionLabel label;
  label.setFont(ui::Font::systemFont(fontSize));
  label.setText(text);
  return label.sizeThatFits({width, std::numeric_limits<float>::max()}).height;
}

// Numbered lines, as many as asked.
inline std::string lines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += (i > 1 ? "\n" : "") + std::string("第") + std::to_string(i) + "行";
  return out;
}

// The longest text of lines that measures at most `limit` at 14 points over
// 254, and the next one.
inline std::pair<std::string, std::string> textsAroundHeight(double limit) {
  int k = 1;
  while (measured(lines(k + 1), 14, 254) <= limit) ++k;
  return {lines(k), lines(k + 1)};
}

// An offline engine as the shared one, with a configuration and a uid.
class FeedEngineScope {
 public:
  explicit FeedEngineScope(json config = json::object(), std::string uid = "1") {
    EngineServices::resetForTesting();
    engine_ = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    engine_->setGlobalDefaultConfig(std::move(config));
    engine_->setUid(uid);
  }
  ~FeedEngineScope() { KorvaleEngine::purgeSharedInstance(); }
  KorvaleEngine& engine() { return *engine_; }

 private:
  std::shared_ptr<KorvaleEngine> engine_;
};

}  // namespace parlix::test
