#pragma once
// Virtual gifts paid with the service currency:
//   "/gift/all"        the catalogue offered in a chat of one kind ("scene")
//   "/gift/user/send"  gives a gift: the price × count leaves the giver's
//                      balance, the gift is recorded, and the gift message
//                      reaches the pair's conversation or the group
//   "/gift/user/rank"  the value of the gifts a user received
//   "/gift/user/history"     the caller's gifts received or sent, newest first
//   "/gift/user/send_users"  who gave the caller gifts, most given first
// ("/gift/user/info", the gifts received grouped by gift, is the profile
// routes'.)
// A catalogue gift is kept as its JSON ("id", "name", "price" as text of an
// integer, "discount", "origin_price", "images" {"effect_meta": picture id});
// a stored key of the wrong type is left out of what is served.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "service/GiftPageSettings.h"

namespace SQLite {
class Database;
}

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

// The gift is not in the catalogue, or has no price it can be sold at.
inline constexpr std::string_view kErrorNoSuchGift = "20801";
// The giver's balance is below the gift's price × count.
inline constexpr std::string_view kErrorCurrencyShort = "20802";
// In a group, the receiver is not one of its members.
inline constexpr std::string_view kErrorReceiverNotMember = "20803";

// The counts a gift is given in.
inline constexpr int64_t kGiftCounts[] = {1, 5, 11, 30, 50, 99};

// The scene words of the catalogue; a gift listed for no scene is offered in all.
inline constexpr std::string_view kGiftScenes[] = {"private_chat",   "group_chat",     "group_union_chat",
                                                   "dine_together",  "temporary_chat", "common"};

// Where a recorded gift was given, as its record's "ext" "scene" reads.
inline constexpr std::string_view kGiftScenePair = "私聊";
inline constexpr std::string_view kGiftSceneGroup = "群聊";
// A record's "send_time".
inline constexpr std::string_view kGiftSendTimePattern = "yyyy-MM-dd HH-mm-ss";

// Message bodies of a given gift.
inline constexpr std::string_view kGiftSingleKind = "gift_send_single";
inline constexpr std::string_view kGiftGroupKind = "gift_send_group";

// Adds (or replaces, keeping its place) a catalogue gift under its "id";
// false when the gift has no "id" text.
bool putCatalogueGift(ServiceStore& store, const nlohmann::json& gift, const std::vector<std::string>& scenes = {});

// The world file's "gifts": [{"gift": {...}, "imageFile", "scenes": [...]}],
// the picture relative to the world file, kept as the gift's "effect_meta";
// then the world's given gifts (seedGiftSends).
void seedGifts(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

// The world file's "giftSends": [{"from", "to", "gift" (a catalogue id),
// "count", "group" (optional), "ago" (seconds before now)}], recorded as
// given and paid for; entries naming someone, a gift, a count or a group
// that is not there are skipped. Run after the catalogue is seeded.
void seedGiftSends(ServiceStore& store, const nlohmann::json& world);

void registerGiftRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                        GiftPageSettings settings = {});


}  // namespace parlix::service
