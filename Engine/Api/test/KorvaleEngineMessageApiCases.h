/*
 * Pairs each message operation with its expected request, covering multipart sends with a voice
 * file, plain posts and one picture upload that takes another route. Lists must arrive joined by
 * commas, and numbers as text or as a word. The voice bytes are defined once and used both as the
 * argument and as the expected file content, so the two can't drift apart.
 */
#pragma once
// The message family's operation table: every tagged operation once, with
// the request it must produce. (The two history operations use no tag and
// are tested against a local HTTP server.) The subscription send reads the
// deployment setting "web.siteUrl": run the rows with it set to kCaseSiteUrl.

#include <vector>

#include "Engine/Api/KorvaleEngineMessageApi.h"
#include "Engine/Api/test/ApiCase.h"

namespace parlix::test {

// Serves as both the setting to install and the expected call_back_url, so the subscription row
// fails if the setting holds anything else.
inline constexpr const char* kCaseSiteUrl = "http://www.example/";

// Subscription types are sent as words: 1 must become "union" and 2 "public". No argument in those
// two rows supplies the uid "10001", so the engine itself must provide it; ServedEngineTest signs
// in with the same value.
inline std::vector<ApiCase<KorvaleEngineMessageApi>> messageApiCases() {
  using F = KorvaleEngineMessageApi;
  using E = base::Error*;
  using T = int32_t;
  const auto untouched = ErrorRule::Untouched;
  const auto fwd = ErrorRule::Forwarded;
  // Each lambda that uses voice holds its own copy through [=], so &voice points into the lambda
  // and stays valid after this function returns. Capturing by reference would leave a dangling
  // pointer.
  const base::Data voice = bytes("#!AMR");
  // The send without a voice suffix uses the shorter overload with a null voice pointer, and its
  // expected fields must lack suffix and padding altogether, not hold them empty.
  return {
      {"sendMSgToUnionGroupsWithContent",
       [=](F& f, T t, E e) {
         return f.sendMSgToUnionGroupsWithContent(&voice, "u1", "un9", {"g1", "g2"}, "hello", 2, "amv", "{\"a\":1}", t,
                                                  e);
       },
       "POST", "/message/batch/send_msg",
       {{"id", "un9"}, {"uid", "u1"}, {"gids", "g1,g2"}, {"text", "hello"}, {"suffix", "amv"},
        {"padding", "{\"a\":1}"}, {"ftype", "2"}},
       "file", 1800, fwd, false, CaseRoute::Dispatcher, nullptr, voice},
      {"sendMSgToUnionGroupsWithContent without voice suffix",
       [=](F& f, T t, E e) { return f.sendMSgToUnionGroupsWithContent(nullptr, "u1", "un9", {"g1"}, "hi", 1, t, e); },
       "POST", "/message/batch/send_msg", {{"id", "un9"}, {"uid", "u1"}, {"gids", "g1"}, {"text", "hi"}, {"ftype", "1"}},
       "file", 1800, fwd, true},
      {"getUnionCarMsgCountwithunionid", [=](F& f, T t, E e) { return f.getUnionCarMsgCountwithunionid("un9", "mixed", t, e); },
       "GET", "/message/batch/msg_count", {{"gid", "un9"}, {"type", "mixed"}}, std::nullopt, 20, untouched},
      {"sendToUnionGroupsWithContent",
       [=](F& f, T t, E e) {
         // As a double, 39.9f is about 39.9000015, so the expected "39.9" also checks that
         // coordinates are written without the float's extra digits.
         return f.sendToUnionGroupsWithContent("u1", "un9", {"g1", "g2"}, {"p1"}, "News", 39.9f, 116.4f, "Hall", 1, t,
                                               e);
       },
       "POST", "/groups/statuses/batch/update",
       {{"uid", "u1"}, {"id", "un9"}, {"gids", "g1,g2"}, {"pic_id", "p1"}, {"text", "News"}, {"latitude", "39.9"},
        {"longitude", "116.4"}, {"address", "Hall"}, {"ftype", "1"}},
       std::nullopt, 20, untouched},
      {"newSendMSgToUnionGroupsWithContent",
       [=](F& f, T t, E e) {
         return f.newSendMSgToUnionGroupsWithContent(&voice, "sub3", 1, "hi all", 2, "mp3", "{}", t, e);
       },
       "POST", "/message/send/subscribe",
       {{"subscribe_id", "sub3"}, {"subscribe_type", "union"}, {"uid", "10001"}, {"call_back_url", kCaseSiteUrl},
        {"text", "hi all"}, {"suffix", "mp3"}, {"padding", "{}"}, {"ftype", "2"}},
       "file", 1800, fwd, false, CaseRoute::Dispatcher, nullptr, voice},
      {"shareTimeLineToSubscribe", [=](F& f, T t, E e) { return f.shareTimeLineToSubscribe("sub3", 2, "f5", t, e); }, "POST",
       "/message/send/repost",
       {{"subscribe_id", "sub3"}, {"subscribe_type", "public"}, {"uid", "10001"}, {"feed_id", "f5"}}},
      {"uploadPicWithData", [=](F& f, T t, E e) { return f.uploadPicWithData(bytes("jpeg"), "pic7", t, e); }, "POST",
       "/weiphoto/upload_pic", {{"picId", "pic7"}}, "pic", 600, untouched, true, CaseRoute::EngineHttp,
       [](const KREngineRequester& r) { return r.baseUrl(); }, bytes("jpeg")},
  };
}

}  // namespace parlix::test
