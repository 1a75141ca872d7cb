#pragma once
// Stored files and feed pictures over HTTP: "GET /files/<file id>",
// "GET /pic/<picture id>[/<size>]" and the feed picture upload.

#include <chrono>
#include <cstddef>
#include <vector>

namespace parlix::service {

struct RouteContext;

// Test hook: the n-th picture upload to arrive at `context`'s routes after
// this call is stored at once but answered only `delays[n]` later, so a test
// can make concurrent uploads answer out of order. Uploads past the list
// answer at once; an empty list ends the delays.
void setPictureUploadDelaysForTesting(const RouteContext& context, std::vector<std::chrono::milliseconds> delays);

// Test hook: the n-th picture upload to arrive at `context`'s routes after
// this call is refused, as a failed store is, when `refusals[n]` is true.
// Uploads past the list are taken; an empty list ends the refusals.
void setPictureUploadRefusalsForTesting(const RouteContext& context, std::vector<bool> refusals);

// Test hook: how "/pic/" answers at `context`'s routes from now on, so that
// download progress can be watched: in pieces of `pieceSize` bytes, each
// after `pieceDelay`, and with or without a length. Access stays as it is.
struct PictureServing {
  size_t pieceSize = 0;
  std::chrono::milliseconds pieceDelay{0};
  bool withoutLength = false;
};
void setPictureServingForTesting(const RouteContext& context, const PictureServing& serving);

}  // namespace parlix::service
