/*
 * Holds the values that message constructors pass to warpPacket: a numeric sort for the kind of
 * packet and a callback id for its reply. Some requests use a fixed id, others a prefix completed
 * with an index. The values are part of the wire format, so changing one changes what is sent.
 */
#pragma once
// Sorts and callback ids of the channel's requests and pushes.

#include <cstdint>
#include <string_view>

namespace parlix {

inline constexpr int32_t kSortHandShake = 1;
inline constexpr int32_t kSortSync = 2;
inline constexpr int32_t kSortUnreadList = 3;
inline constexpr int32_t kSortKeepAlive = 4;
inline constexpr int32_t kSortPreClose = 5;
inline constexpr int32_t kSortClose = 6;
inline constexpr int32_t kSortFileMeta = 16;
inline constexpr int32_t kSortFileData = 17;
inline constexpr int32_t kSortForward = 18;
inline constexpr int32_t kSortGroupCreate = 32;
inline constexpr int32_t kSortGroupManage = 33;
inline constexpr int32_t kSortGroupMembers = 34;
// Sorts from here on no longer fit in one byte.
inline constexpr int32_t kSortGetFile = 257;
inline constexpr int32_t kSortNotice = 276;
inline constexpr int32_t kSortUnreadNumber = 277;
inline constexpr int32_t kSortAppService = 305;
inline constexpr int32_t kSortLogout = 400;
inline constexpr int32_t kSortSIP = 769;
inline constexpr int32_t kSortConference = 772;

// Ids are text, so the leading zero counts, and they do not follow from the sort: sort 257 goes
// with "12".
inline constexpr std::string_view kCallbackHandShake = "01";
inline constexpr std::string_view kCallbackSync = "07";
inline constexpr std::string_view kCallbackGetFile = "12";
inline constexpr std::string_view kCallbackUnreadList = "13";
inline constexpr std::string_view kCallbackFileMeta = "14";
inline constexpr std::string_view kCallbackFileData = "15";
inline constexpr std::string_view kCallbackForward = "16";
inline constexpr std::string_view kCallbackClose = "19";
inline constexpr std::string_view kCallbackKeepAlive = "20";
inline constexpr std::string_view kCallbackLogout = "22";
inline constexpr std::string_view kCallbackPreClose = "23";
inline constexpr std::string_view kCallbackSIP = "24";
inline constexpr std::string_view kCallbackConference = "26";
// The prefixes are completed with a decimal index, so 10001 gives "GC-10001".
inline constexpr std::string_view kGroupCreatePrefix = "GC-";
// Used for both sort 33 and sort 34.
inline constexpr std::string_view kGroupManagePrefix = "GM-";
inline constexpr std::string_view kNoticePrefix = "NT-";
inline constexpr std::string_view kUnreadNumberPrefix = "UN-";

// The uri byte of a get-file request.
inline constexpr uint8_t kGetFileUri = 0x09;

}  // namespace parlix
