#pragma once
// What a profile page shows beside the user record: the album (personal
// statuses with a picture), stored Weibo users and their photos, and the
// gifts a user received.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace parlix::service {

class ServiceStore;

// An album holds at most this many photos; an upload past it is refused.
inline constexpr size_t kMaxAlbumPhotos = 20;

// Adds one received gift to `uid`'s list: `gift` is the gift's JSON, its
// picture a stored file id kept as "images"."effect_meta".
void putReceivedGift(ServiceStore& store, const std::string& uid, nlohmann::json gift, const std::string& pictureId,
                     int64_t count);

// The world file's "weiboUsers": [{"user": {...}, "avatarFile", "photoFiles": [...]}]
// and "receivedGifts": [{"uid", "gift": {...}, "imageFile", "count"}], with
// files relative to the world file.
void seedProfileExtras(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

}  // namespace parlix::service
