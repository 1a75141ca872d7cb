/*
 * Holds the expected requests of the misc operations: a report, two passphrase uploads, some calls
 * without fields and one generic call whose path and parameters come from the caller. A runner
 * invokes each lambda and compares the outcome with the rest of its row.
 */
#pragma once
// The misc family's operation table: every operation once, with the request
// it must produce.

#include <vector>

#include "Engine/Api/KorvaleEngineMiscApi.h"
#include "Engine/Api/test/ApiCase.h"

namespace parlix::test {

// The two upload rows cover two overloads. With type 2 and true, the fields must be type "audio"
// and target_type "g"; without a type and with false, they must be "pic" and "s".
// sendRequesetWithAPI is given the JSON number 3 for source and must send the text "3", under
// exactly the path it was handed.
inline std::vector<ApiCase<KorvaleEngineMiscApi>> miscApiCases() {
  using F = KorvaleEngineMiscApi;
  using E = base::Error*;
  using T = int32_t;
  // Rows without fields use nlohmann::json::object() to state an empty object, since a
  // default-constructed json value is null instead.
  return {
      {"managementReportCreateWtihTargetId",
       [=](F& f, T t, E e) { return f.managementReportCreateWtihTargetId("u3", 1, 2, "spam", t, e); }, "POST",
       "/management/report/create",
       {{"target_id", "u3"}, {"reason", "spam"}, {"target_type", "1"}, {"reason_type", "2"}}},
      {"uploadPassphraseMsgPic with a type",
       [=](F& f, T t, E e) { return f.uploadPassphraseMsgPic(bytes("amr"), 2, "g9", true, t, e); }, "POST",
       "/message/passphrase/upload_pic", {{"target_id", "g9"}, {"target_type", "g"}, {"type", "audio"}}, "pic", 1800,
       ErrorRule::Forwarded, false, CaseRoute::Dispatcher, nullptr, bytes("amr")},
      {"uploadPassphraseMsgPic of a picture",
       [=](F& f, T t, E e) { return f.uploadPassphraseMsgPic(bytes("jpg"), "u4", false, t, e); }, "POST",
       "/message/passphrase/upload_pic", {{"target_id", "u4"}, {"target_type", "s"}, {"type", "pic"}}, "pic", 1800,
       ErrorRule::Forwarded, false, CaseRoute::Dispatcher, nullptr, bytes("jpg")},
      {"screenshotPassphrase", [=](F& f, T t, E) { return f.screenshotPassphrase("m1", "u4", "g9", t); }, "POST",
       "/message/passphrase/capture_notify", {{"touid", "u4"}, {"msg_id", "m1"}, {"gid", "g9"}}, std::nullopt, 20,
       ErrorRule::NoArgument},
      {"getChatBackgroundListByTag", [=](F& f, T t, E) { return f.getChatBackgroundListByTag(t); }, "GET",
       "/common/chat_bg", nlohmann::json::object(), std::nullopt, 20, ErrorRule::NoArgument},
      {"sendComplainRequestWithtag", [=](F& f, T t, E) { return f.sendComplainRequestWithtag(t); }, "POST",
       "/message/send_complain", nlohmann::json::object(), std::nullopt, 20, ErrorRule::NoArgument},
      {"sendRequesetWithAPI",
       [=](F& f, T t, E) { return f.sendRequesetWithAPI("/graph/following/add", {{"uid", "u8"}, {"source", 3}}, t); },
       "POST", "/graph/following/add", {{"uid", "u8"}, {"source", "3"}}, std::nullopt, 20, ErrorRule::NoArgument},
  };
}

}  // namespace parlix::test
