#pragma once
// One engine request under a fresh tag, its completion registered for that
// tag first so that a failure before sending still reaches it. Main thread.

#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "platform/base/Error.h"
#include "platform/base/Log.h"

namespace parlix {

using KREngineReply = std::optional<nlohmann::json>;

inline void sendEngineRequest(KorvaleEngine& engine, std::function<void(const KREngineReply&)> done,
                              const std::function<bool(int32_t tag, base::Error* error)>& send, std::string_view what) {
  const int32_t tag = engine.getConnectTag();
  engine.addOnAppServiceBlock(
      [done = std::move(done)](int32_t, const KREngineReply& reply, const std::optional<base::Error>&) {
        done(reply);
      },
      tag);
  base::Error error;
  if (!send(tag, &error)) PLX_LOG_WARN("{} not sent: {}", what, error.description);
}

// The stored reply of a GET, if any: the request made under a cache tag only
// names the URL whose reply is read; nothing is sent. `done` runs on the main
// thread, with nothing when no reply is stored.
inline void readStoredEngineReply(KorvaleEngine& engine,
                                  const std::function<bool(int32_t tag, base::Error* error)>& name,
                                  std::function<void(const KREngineReply&)> done) {
  const int32_t tag = engine.getConnectTag();
  engine.addGetCacheTag(tag);
  base::Error error;
  name(tag, &error);
  engine.getCacheReponseDicForTag(tag, std::move(done));
}

// True for a reply that carries its result: present and without an error.
inline bool isGoodReply(const KREngineReply& reply) {
  return reply && !KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
}

// A comment on a feed, or a reply when `replied` is on the service; a comment
// without an id (not yet on the service) cannot be answered. Logs what it
// could not send; the tag's block hears of it.
inline bool sendFeedComment(KorvaleEngine& engine, const std::string& feedId,
                            const std::shared_ptr<KRFeedCommentInfo>& replied, const std::string& text, int32_t tag) {
  base::Error error;
  const bool sent = replied && replied->commentId && !replied->commentId->empty()
                        ? engine.feedCommentsReplyWithFeedId(feedId, *replied->commentId, text, tag, &error)
                        : engine.feedCommentsCreateWithFeedId(feedId, text, tag, &error);
  if (!sent) PLX_LOG_WARN("comment not sent: {}", error.description);
  return sent;
}

}  // namespace parlix
