/*
 * Describes the requests expected from a mixed family: nearby people, timeline black lists,
 * regions, meal invitations and custom emoji uploads. Each row's lambda makes one call with fixed
 * arguments, and the values after it say what must leave the engine. Most rows go by the default
 * route; usersClientInstall instead names the engine's HTTP route and a function that asks the
 * requester for its base address. That address is looked up when the row is run, as no requester
 * exists while the table is built.
 */
#pragma once
// The nearby family's operation table: every operation once, with the
// request it must produce.

#include <vector>

#include "Engine/Api/KorvaleEngineNearbyApi.h"
#include "Engine/Api/test/ApiCase.h"

namespace parlix::test {

// Sample values are chosen to expose conversion mistakes. The lastupdate value 1700000000123 needs
// 64 bits, and booleans must be sent as the word "true", as in with_children and install. The
// region code is a string and must arrive digit for digit.
inline std::vector<ApiCase<KorvaleEngineNearbyApi>> nearbyApiCases() {
  using F = KorvaleEngineNearbyApi;
  using E = base::Error*;
  using T = int32_t;
  // Used where the operation has no error parameter, which is why those lambdas ignore their third
  // argument.
  const auto none = ErrorRule::NoArgument;
  // Used where the lambda passes the error pointer on; rows that stop after their fields pass it
  // too but rely on ApiCase's default rule.
  const auto untouched = ErrorRule::Untouched;
  // Holds the file position open in rows that have no upload but need to set the error rule
  // further along.
  const auto noFile = std::nullopt;
  // peopleGetNewNearbyWithuid takes longitude before latitude, while addRubMealWithGroupId takes
  // latitude first. The two coordinates differ, so swapped arguments would show up in the fields.
  // The two emoji uploads share one path and are told apart by their fields alone: group and face
  // ids in one, gender and model id in the other, where true must become "f".
  return {
      {"sendBarcodeWebLoginAPI", [=](F& f, T t, E) { return f.sendBarcodeWebLoginAPI("qr-123", "MAuth tok", t); }, "POST",
       "/login_by_code", {{"param", "qr-123"}, {"Authorization", "MAuth tok"}}, noFile, 20, none},
      {"peopleGetNewNearbyWithuid",
       [=](F& f, T t, E e) { return f.peopleGetNewNearbyWithuid("u1", 116.4f, 39.9f, 1000, "all", 1700000000123LL, t, e); },
       "GET", "/recommend/users/nearby",
       {{"uid", "u1"}, {"longitude", "116.4"}, {"latitude", "39.9"}, {"range", "1000"}, {"gender", "all"},
        {"lastupdate", "1700000000123"}}},
      {"deleteLocationWithtag", [=](F& f, T t, E e) { return f.deleteLocationWithtag(t, e); }, "POST",
       "/recommend/users/nearby/delete", nlohmann::json::object()},
      {"getUserNearbyFootprintWithtag", [=](F& f, T t, E e) { return f.getUserNearbyFootprintWithtag(t, e); }, "GET",
       "/recommend/users/nearby/footprint", nlohmann::json::object()},
      {"inviteGreetingByWeibo", [=](F& f, T t, E e) { return f.inviteGreetingByWeibo("wb9", "hi", t, e); }, "POST",
       "/invite/greeting/by_weibo", {{"target_id", "wb9"}, {"msg", "hi"}}, noFile, 20, untouched},
      {"getFriendsBlackListWithUid", [=](F& f, T t, E e) { return f.getFriendsBlackListWithUid("u1", 2, 100, "shield", t, e); },
       "GET", "/groups/statuses/friends_timeline_blacklist",
       {{"uid", "u1"}, {"page", "2"}, {"count", "100"}, {"type", "shield"}}},
      {"addFriendsBlacklistWithUid", [=](F& f, T t, E e) { return f.addFriendsBlacklistWithUid("u2", "not_share", t, e); },
       "POST", "/groups/statuses/friends_timeline_blacklist/add", {{"uid", "u2"}, {"type", "not_share"}}},
      {"delFriendsBlacklistWithUid", [=](F& f, T t, E e) { return f.delFriendsBlacklistWithUid("u2", "shield", t, e); },
       "POST", "/groups/statuses/friends_timeline_blacklist/delete", {{"uid", "u2"}, {"type", "shield"}}},
      {"getRegionContriesByTag", [=](F& f, T t, E e) { return f.getRegionContriesByTag(t, e); }, "GET",
       "/common/region/contries", nlohmann::json::object()},
      {"getRegionChildrenWithCode", [=](F& f, T t, E e) { return f.getRegionChildrenWithCode("1100000000000001", t, e); },
       "GET", "/common/region/children", {{"code", "1100000000000001"}}},
      {"getRegionChildrenWithCode with children",
       [=](F& f, T t, E e) { return f.getRegionChildrenWithCode("110100", true, t, e); }, "GET", "/common/region/by_code",
       {{"code", "110100"}, {"with_children", "true"}}},
      {"unbindPhoneWithTag", [=](F& f, T t, E e) { return f.unbindPhoneWithTag(t, e); }, "POST", "/register/unbind/phone",
       nlohmann::json::object()},
      {"getRegisterRecommendFromServer", [=](F& f, T t, E e) { return f.getRegisterRecommendFromServer(t, e); }, "GET",
       "/register/recommend", nlohmann::json::object()},
      {"usersClientInstall", [=](F& f, T t, E e) { return f.usersClientInstall(true, t, e); }, "GET",
       "/users/client/install", {{"install", "true"}}, noFile, 20, untouched, true, CaseRoute::EngineHttp,
       [](const KREngineRequester& r) { return r.apiBaseUrlWithPort(); }},
      {"queryDiffItemsWithClassify", [=](F& f, T t, E) { return f.queryDiffItemsWithClassify(1, "v42", t); }, "GET",
       "/common/graph/query", {{"classify", "1"}, {"start_version", "v42"}}, noFile, 20, none},
      {"getRubMealTagsWithCount", [=](F& f, T t, E e) { return f.getRubMealTagsWithCount(10, t, e); }, "GET",
       "/cengfan/gettags", {{"count", "10"}}, noFile, 20, untouched},
      {"addRubMealTags", [=](F& f, T t, E e) { return f.addRubMealTags("hotpot,bbq", t, e); }, "POST", "/cengfan/addtags",
       {{"tags", "hotpot,bbq"}}, noFile, 20, untouched},
      {"addRubMealWithGroupId",
       [=](F& f, T t, E e) {
         // The group id and name come first in the call but are expected as invitedGroupId and
         // invitedGroupName, with "Dinner" as the topic. The picture list must be joined into
         // "p1,p2", and the one-element tag list must become "noodles" with no trailing comma.
         return f.addRubMealWithGroupId("g7", "Foodies", "Dinner", 2, "poi1", "Noodle Bar", 39.9f, 116.4f, "Street 1",
                                        "2026-12-24 19:00", "Come", {"p1", "p2"}, 1, {"noodles"}, 1, t, e);
       },
       "POST", "/cengfan/create",
       {{"topic", "Dinner"}, {"goal", "2"}, {"poiId", "poi1"}, {"invitedGroupId", "g7"},
        {"invitedGroupName", "Foodies"}, {"poiTitle", "Noodle Bar"}, {"latitude", "39.9"}, {"longitude", "116.4"},
        {"address", "Street 1"}, {"start_time", "2026-12-24 19:00"}, {"desc", "Come"}, {"pic_id", "p1,p2"},
        {"expense", "1"}, {"tags", "noodles"}, {"flag", "1"}},
       noFile, 20, untouched},
      {"emojiDIYUploadPicWithPicEmojiGroupIdFaceId",
       [=](F& f, T t, E) { return f.emojiDIYUploadPicWithPicEmojiGroupIdFaceId(bytes("face"), "eg1", "f2", t); }, "POST",
       "/emoji/diy/upload_pic", {{"emoji_group_id", "eg1"}, {"face_id", "f2"}}, "pic", 1800, none, false,
       CaseRoute::Dispatcher, nullptr, bytes("face")},
      {"emojiDIYUploadPicWithPicFemaleModelId",
       [=](F& f, T t, E) { return f.emojiDIYUploadPicWithPicFemaleModelId(bytes("face"), true, "m3", t); }, "POST",
       "/emoji/diy/upload_pic", {{"gender", "f"}, {"model_id", "m3"}}, "pic", 1800, none, false,
       CaseRoute::Dispatcher, nullptr, bytes("face")},
  };
}

}  // namespace parlix::test
