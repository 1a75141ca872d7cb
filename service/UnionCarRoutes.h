#pragma once
// The union through-train: a union's writers send one item at a time to
// groups of the union they pick, within a daily allowance per kind.
//  - GET "/message/batch/msg_count" ("gid" the union, "type" "msg", "mixed"
//    or "feed"): {"canSend": the kind's daily allowance, "unSend": what is
//    left of it today}.
//  - POST "/message/batch/send_msg" ("id" the union, "gids", "ftype" and the
//    content: 1 "text"; 2 the voice as file part "file" with "padding"
//    {"audio": {"during"}}; 4 the picture as file part "file"; 17 a whisper
//    body in "text" naming media the caller uploaded): one chat item from the
//    caller into each target group's chat, delivered to its members through
//    the gateway. Counts one "msg" (1, 2, 4) or "mixed" (17); result true.
//  - POST "/groups/statuses/batch/update" ("id", "ftype" 0 with "gids" and
//    the feed: "text", "pic_id" of pictures the caller uploaded, "latitude",
//    "longitude", "address"; or "ftype" 1, no "gids": the union's
//    announcement, kept as its pinned feed): the feed in each target group's
//    feed. Counts one "feed" or one announcement; result true.
// Who may: a member of the union whose role reaches the union's
// "WRITE_TO_GROUP" level (3, an administrator, when unset), always as the
// session's user (a different "uid" is refused). Targets are the union's own
// groups or the union itself. An item is counted in the same transaction
// that decides it may go, so concurrent sends never pass the allowance.

#include <memory>

#include "service/UnionCarSettings.h"

namespace parlix::service {

class ApiServer;
struct RouteContext;

void registerUnionCarRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                            UnionCarSettings settings = {});

}  // namespace parlix::service
