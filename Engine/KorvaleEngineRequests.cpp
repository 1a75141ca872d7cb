// Request tags, completion blocks, listener registries, the request
// description, the dispatcher and the routing of short-request replies.
#include "Engine/KorvaleEngineCore.h"

#include <algorithm>

#include "Engine/Common/KRUIUtils.h"
#include "Engine/Common/URLHelper.h"
#include "Engine/KorvaleEngineListener.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace korvale_engine_requests {

// Turns a JSON request description into a short request and brings its outcome back to the block
// registered under the same tag. The dispatcher notes a cache read, queues the request while
// sign-in is under way, or sends it. SDK replies are parsed first, then hop to the main queue,
// where the block is taken out of its map and run. A failure that finds no block is held for a
// while, so sending first and registering afterwards also works. Listeners are kept in separate
// weak registries, so registering one does not keep it alive.
constexpr std::string_view kDefaultFilePart = "pic";

// Compares ownership rather than pointers, so it needs no lock() and still gives a stable answer
// for a listener that has already been destroyed.
bool sameObject(const std::weak_ptr<KorvaleEngineListener>& a, const std::shared_ptr<KorvaleEngineListener>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace korvale_engine_requests

// ---- Tags and blocks -----------------------------------------------------------------

int32_t KorvaleEngineCore::getConnectTag() { return connectTag_++; }

// A request may fail before its caller registers a block. The held failure is then delivered
// inside this call, and the block is not stored.
void KorvaleEngineCore::addOnAppServiceBlock(KRCompletionBlock block, int32_t tag) {
  dropStaleHeldFailures();
  auto held = shortRequestFailTagMap_.find(tag);
  if (held != shortRequestFailTagMap_.end()) {
    // The error is moved out and the entry erased before the block runs, so a block that calls
    // back into the engine finds the map already settled.
    base::Error error = std::move(held->second.error);
    shortRequestFailTagMap_.erase(held);
    if (block) block(tag, std::nullopt, error);
    return;
  }
  // A second block for the same tag replaces the first, which is then not called. An empty block
  // is stored too: a later failure counts as having a receiver and is dropped instead of held.
  onAppServiceBlockMap_[tag] = std::move(block);
}

void KorvaleEngineCore::removeOnAppServiceBlockForTag(int32_t tag) { onAppServiceBlockMap_.erase(tag); }

// Hands out a copy and leaves the registration in place. An unknown tag gives an empty function,
// so test the result before calling it.
KRCompletionBlock KorvaleEngineCore::getonAppServiceBlockByTag(int32_t tag) const {
  auto it = onAppServiceBlockMap_.find(tag);
  return it == onAppServiceBlockMap_.end() ? KRCompletionBlock() : it->second;
}

void KorvaleEngineCore::addFileProgressBlock(KRFileProgressBlock block, int32_t tag) {
  onFileProgressBlockMap_[tag] = std::move(block);
}

void KorvaleEngineCore::removeFileProgressBlockForTag(int32_t tag) { onFileProgressBlockMap_.erase(tag); }

// Ends a tag with a reply or an error. A tag without a block is ignored, so a second reply for a
// finished tag has no effect.
void KorvaleEngineCore::completeTag(int32_t tag, const std::optional<nlohmann::json>& reply,
                                const std::optional<base::Error>& error) {
  auto it = onAppServiceBlockMap_.find(tag);
  if (it == onAppServiceBlockMap_.end()) return;
  // Taking the block out before calling it makes each registration fire at most once, and lets the
  // block register again under the same tag without losing that new entry.
  KRCompletionBlock block = std::move(it->second);
  onAppServiceBlockMap_.erase(it);
  if (block) block(tag, reply, error);
}

// Ends a request that will get no reply, so its remembered URL goes first. The error then reaches
// the block at once or waits for addOnAppServiceBlock.
void KorvaleEngineCore::deliverRequestFailure(int32_t tag, const base::Error& error) {
  urlTagMap_.erase(tag);
  if (onAppServiceBlockMap_.count(tag)) {
    completeTag(tag, std::nullopt, error);
  } else {
    // Held for a block registered later. Tags whose caller never registers
    // one (a request sent without a completion) would otherwise pile up.
    dropStaleHeldFailures();
    shortRequestFailTagMap_[tag] = HeldFailure{error, base::Clock::uptime()};
    while (shortRequestFailTagMap_.size() > kMaxHeldFailures) {
      shortRequestFailTagMap_.erase(shortRequestFailTagMap_.begin());  // the oldest tag
    }
  }
}

// There is no timer behind this: stale entries go when a block is registered or another failure is
// held. An entry whose age equals the lifetime exactly is still kept.
void KorvaleEngineCore::dropStaleHeldFailures() {
  const double now = base::Clock::uptime();
  std::erase_if(shortRequestFailTagMap_,
                [now](const auto& entry) { return now - entry.second.heldAt > kHeldFailureLifetime; });
}

// ---- Listeners -------------------------------------------------------------------------

void KorvaleEngineCore::addNoTagYondaDelegate(const std::shared_ptr<KorvaleEngineListener>& listener) {
  if (!listener) return;
  // Dead entries are cleared on each registration, so the list does not grow with listeners that
  // went away without unregistering.
  std::erase_if(noTagYondaDelegates_, [](const auto& w) { return w.expired(); });
  for (const auto& w : noTagYondaDelegates_) {
    // Registering twice keeps the first position, so the listener is called once per event and the
    // calling order stays as it was.
    if (korvale_engine_requests::sameObject(w, listener)) return;
  }
  noTagYondaDelegates_.push_back(listener);
}

void KorvaleEngineCore::removeNoTagYondaDelegate(const std::shared_ptr<KorvaleEngineListener>& listener) {
  // A null listener removes nothing but the expired entries.
  std::erase_if(noTagYondaDelegates_,
                [&](const auto& w) { return w.expired() || (listener && korvale_engine_requests::sameObject(w, listener)); });
}

void KorvaleEngineCore::addYondaDelegate(const std::shared_ptr<KorvaleEngineListener>& listener, int32_t tag) {
  // One listener per tag: a later one replaces the earlier, while null leaves the present entry
  // alone.
  if (listener) yondaDelegateMap_[tag] = listener;
}

void KorvaleEngineCore::removeYondaDelegate(const std::shared_ptr<KorvaleEngineListener>& listener) {
  // Null needs no check here, because a null pointer can match only entries without an owner, and
  // those count as expired anyway.
  std::erase_if(yondaDelegateMap_,
                [&](const auto& entry) { return entry.second.expired() || korvale_engine_requests::sameObject(entry.second, listener); });
}

void KorvaleEngineCore::removeYondaDelegateForTag(int32_t tag) { yondaDelegateMap_.erase(tag); }

std::shared_ptr<KorvaleEngineListener> KorvaleEngineCore::getYondaDelegateByTag(int32_t tag) const {
  auto it = yondaDelegateMap_.find(tag);
  // Null means either that the tag is unknown or that its listener has been destroyed.
  return it == yondaDelegateMap_.end() ? nullptr : it->second.lock();
}

void KorvaleEngineCore::setFileProgressDelegate(const std::shared_ptr<KorvaleEngineListener>& listener) {
  fileProgressDelegate_ = listener;
}

std::shared_ptr<KorvaleEngineListener> KorvaleEngineCore::fileProgressDelegate() const {
  return fileProgressDelegate_.lock();
}

// The strong references keep every listed listener alive while the caller walks the copy, and a
// callback may add or remove listeners without disturbing that walk. The order is that of
// registration.
std::vector<std::shared_ptr<KorvaleEngineListener>> KorvaleEngineCore::listenerSnapshot() const {
  std::vector<std::shared_ptr<KorvaleEngineListener>> out;
  out.reserve(noTagYondaDelegates_.size());
  for (const auto& w : noTagYondaDelegates_) {
    if (auto l = w.lock()) out.push_back(std::move(l));
  }
  return out;
}

// ---- Request description ------------------------------------------------------------------

nlohmann::json KorvaleEngineCore::getRequestJsonWithUrl(const std::string& url, int requestType, int serverType,
                                                    const nlohmann::json& parameters,
                                                    const std::optional<std::string>& fileParam) {
  nlohmann::json d = {{"url", url}, {"requestType", requestType}, {"serverType", serverType}};
  // Parameters travel as one encoded string, such as "limit=5". When they are empty or not an
  // object the key is left out, which keeps the dispatcher from adding a bare "?" to a GET
  // address.
  if (parameters.is_object() && !parameters.empty()) d["params"] = URLHelper::getURL("", parameters, false);
  if (fileParam) d["fileParam"] = *fileParam;
  return d;
}

nlohmann::json KorvaleEngineCore::getShortReqPageHeaders() const {
  std::optional<std::string> page, prePage;
  KRUIUtils::getCurrentPage(&page, &prePage);
  // With neither page known the result is JSON null, not an empty object.
  if (!page && !prePage) return nullptr;
  nlohmann::json headers = nlohmann::json::object();
  if (page) headers["X-Page"] = *page;
  if (prePage) headers["X-Referer"] = *prePage;
  return headers;
}

// ---- The dispatcher ------------------------------------------------------------------------

bool KorvaleEngineCore::reDirectFenroCommonWithFormatDic(const nlohmann::json& description, const base::Data* data,
                                                     int32_t tag, double timeout, base::Error* error) {
  const std::string url = base::json::stringForKey(description, "url");
  // Type 1 is GET; every other number is sent as POST.
  const bool isGet = base::json::intForKey(description, "requestType") == 1;
  const std::string method = isGet ? "GET" : "POST";
  std::optional<std::string> params;
  if (const auto* p = base::json::find(description, "params"); p && p->is_string()) params = p->get<std::string>();

  if (isGet) {
    std::string requestUrl = params ? url + "?" + *params : url;
    // A tag listed in urlCacheTagMap_ marks a cache read. Nothing is sent, neither the block nor
    // `error` is touched, and the caller gets true.
    auto cacheRead = urlCacheTagMap_.find(tag);
    if (cacheRead != urlCacheTagMap_.end()) {
      // A cache read: remember which URL the screen would have asked for.
      needCacheUrls_.insert(requestUrl);
      cacheRead->second = std::move(requestUrl);
      return true;
    }
    // The full address is kept per tag until the reply or failure arrives. The request itself
    // still carries url and params separately.
    urlTagMap_[tag] = std::move(requestUrl);
  }

  std::string fileType(korvale_engine_requests::kDefaultFilePart);
  if (const auto* f = base::json::find(description, "fileParam"); f && f->is_string()) {
    fileType = f->get<std::string>();
  }
  nlohmann::json headers = getShortReqPageHeaders();

  ShortRequest request;
  request.url = url;
  request.method = method;
  request.params = params.value_or("");
  request.tag = tag;
  request.timeout = timeout;
  request.fileType = fileType;
  // The request takes the data itself, not the caller's pointer, because it may wait in the queue
  // long after this call returns.
  if (data) request.data = *data;
  request.headers = std::move(headers);

  // Waiting makes sense only while a sign-in is in progress. The true returned here means
  // accepted, not sent: a later failure comes through the block, and `error` is not written.
  if (!isAuthed_ && connectState_ == StateManager::kStateConnecting) {
    // Sent when the sign-in ends, with its own time-out.
    unAuthoredRequests_.push_back(std::move(request));
    return true;
  }

  bool ok = false;
  base::Error failure;
  // Being disconnected is not enough to refuse: with the internet reachable the request is still
  // tried. Without it, the request fails here and the SDK is not called.
  if (connectState_ == StateManager::kStateDisconnected && !options_.internetReachable()) {
    failure = base::Error::make(std::string(kInternalErrorDomain), kInternalErrorCode, "");
  } else {
    ok = sendShortRequest(request, &failure);
  }

  if (error) *error = ok ? base::Error{} : failure;
  // A failure is reported twice, by the return value and through the block. A block that is
  // already registered runs before this method returns.
  if (!ok) deliverRequestFailure(tag, failure);
  return ok;
}

bool KorvaleEngineCore::sendShortRequest(const ShortRequest& request, base::Error* error) {
  // A sender given in the options takes precedence, so with one set no SDK instance is needed.
  if (options_.shortRequestSender) return options_.shortRequestSender(request, error);
  if (!ruZoduInstance_) {
    base::setError(error, base::Error::make(std::string(kInternalErrorDomain), kInternalErrorCode, "no SDK instance"));
    return false;
  }
  return ruZoduInstance_->fenroShortRequest(request.url, request.method, request.params, request.tag, request.timeout,
                                            request.fileType, request.data, request.headers, error);
}

void KorvaleEngineCore::sendQueuedRequests(const std::optional<base::Error>& signInError) {
  // The queue is emptied before the loop because a failure can run a block, and that block may
  // send a new request. It would then join the fresh queue, not the one being walked.
  auto queued = std::move(unAuthoredRequests_);
  unAuthoredRequests_.clear();
  for (const auto& request : queued) {
    if (signInError) {
      // Nobody is signed in: the service would only refuse the request.
      deliverRequestFailure(request.tag, *signInError);
      continue;
    }
    base::Error failure;
    if (!sendShortRequest(request, &failure)) deliverRequestFailure(request.tag, failure);
  }
}

// ---- Reply envelope ---------------------------------------------------------------------------

std::optional<nlohmann::json> KorvaleEngineCore::getReponseDicByContent(const std::optional<base::Data>& content,
                                                                    const std::optional<base::Error>& error) {
  // An error outweighs any content that came with it: the body is not even parsed.
  if (error || !content || content->empty()) return std::nullopt;
  return base::json::parse(*content);
}

// No value means success. That covers apistatus 1 and also a reply without apistatus, such as a
// plain file {"notice": "..."}. With another status, error_zh_CN is preferred to error, and a null
// text is passed over. No reply at all counts as a network error.
std::optional<std::string> KorvaleEngineCore::getErrorMsgWithReponseDic(const std::optional<nlohmann::json>& reply) {
  if (!reply) return std::string(kNetworkErrorMessage);
  const auto* status = base::json::find(*reply, "apistatus");
  if (!status) return std::nullopt;
  if (base::json::toInt64(*status) == 1) return std::nullopt;
  nlohmann::json result = base::json::dictForKey(*reply, "result");
  for (const char* key : {"error_zh_CN", "error"}) {
    if (const auto* text = base::json::find(result, key); text && !text->is_null()) {
      return base::json::toString(*text);
    }
  }
  return std::string(kUnknownErrorMessage);
}

std::optional<std::string> KorvaleEngineCore::getErrorCodeWithReponseDic(const std::optional<nlohmann::json>& reply) {
  if (!reply) return std::nullopt;
  const auto* result = base::json::find(*reply, "result");
  if (!result) return std::nullopt;
  // The result goes through toDict first, and anything that still is not an object yields no code.
  // The code is returned as text, for instance "404".
  nlohmann::json dict = base::json::toDict(*result, nullptr);
  if (!dict.is_object()) return std::nullopt;
  const auto* code = base::json::find(dict, "error_code");
  if (!code || code->is_null()) return std::nullopt;
  return base::json::toString(*code);
}

// ---- Replies ------------------------------------------------------------------------------------

void KorvaleEngineCore::completeSdkReply(int32_t tag, const std::optional<nlohmann::json>& reply,
                                     const std::optional<base::Error>& error) {
  // The SDK reports a time-out as an ordinary reply with a fixed text. It is turned into an error
  // without a reply, so blocks need not know that text.
  if (reply && base::json::stringForKey(*reply, "text") == kTimeoutReplyText) {
    completeTag(tag, std::nullopt, base::Error::make(std::string(kTimeoutDomain), kTimeoutCode, ""));
  } else {
    completeTag(tag, reply, error);
  }
}

void KorvaleEngineCore::onShortResponse(YondaSDK*, const std::optional<std::string>& response, int32_t callbackId,
                                    const std::optional<base::Error>& error) {
  std::optional<nlohmann::json> reply;
  // Parsing is done on the calling thread; the maps are touched only in the task on the main
  // queue. Text that does not parse still completes the tag, without a reply.
  if (response && !response->empty()) reply = base::json::parse(*response);
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, response, reply = std::move(reply), callbackId, error] {
    auto self = weak.lock();
    if (!self) return;
    // The cache step runs while the tag still has its address in urlTagMap_, so the erase below
    // has to stay after it. Replies with an error skip this step.
    if (response && !error) self->cacheStep(callbackId, response, reply);
    self->urlTagMap_.erase(callbackId);
    self->completeSdkReply(callbackId, reply, error);
  });
}

// Replies on this path complete the block but neither enter the cache step nor clear a remembered
// address. If the engine is gone when the task runs, the reply is dropped.
void KorvaleEngineCore::onAppService(YondaSDK*, int32_t tag, const std::optional<base::Data>& content,
                                 const std::optional<base::Error>& error) {
  auto reply = getReponseDicByContent(content, error);
  std::weak_ptr<KorvaleEngineCore> weak = weak_from_this();
  base::mainQueue().async([weak, reply = std::move(reply), tag, error] {
    auto self = weak.lock();
    if (!self) return;
    self->completeSdkReply(tag, reply, error);
  });
}

}  // namespace parlix
