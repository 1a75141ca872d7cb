#pragma once
// Asynchronous HTTP(S) over one worker thread per client.
//
// Transfers run on the client's own thread; at most maxConcurrent() run at a
// time and the rest wait in the order they were sent. Every request's
// completion runs exactly once, on the queue given to send(). HTTP statuses
// are not errors: the caller reads statusCode. Transport failures use the
// phone's URL error codes so callers can tell a time-out from a refusal.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/base/Error.h"
#include "platform/net/HttpRequest.h"

namespace parlix::base {
class Queue;
}

namespace parlix::net {

inline constexpr std::string_view kURLErrorDomain = "NSURLErrorDomain";
inline constexpr int kURLErrorUnknown = -1;
inline constexpr int kURLErrorCancelled = -999;
inline constexpr int kURLErrorTimedOut = -1001;
inline constexpr int kURLErrorCannotFindHost = -1003;
inline constexpr int kURLErrorCannotConnectToHost = -1004;
// The body is longer than HttpRequest::maxBodyBytes.
inline constexpr int kURLErrorDataLengthExceedsMaximum = -1103;
// Download to file: the temporary file could not be created, written or moved into place.
inline constexpr int kURLErrorCannotCreateFile = -3000;
inline constexpr int kURLErrorCannotWriteToFile = -3003;
inline constexpr int kURLErrorCannotMoveFile = -3005;

using RequestId = uint64_t;
using HttpCompletion = std::function<void(HttpResponse, std::optional<base::Error>)>;

class HttpClient {
 public:
  static constexpr int kDefaultMaxConcurrent = 4;

  HttpClient();
  ~HttpClient();  // cancels what is still running (completions get the cancelled error)
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  static HttpClient& shared();

  // Starts the request; `completion` runs once on `queue` (the main queue when null).
  RequestId send(HttpRequest request, std::shared_ptr<base::Queue> queue, HttpCompletion completion);
  RequestId send(HttpRequest request, HttpCompletion completion) {
    return send(std::move(request), nullptr, std::move(completion));
  }

  // Stops a waiting or running request; its completion then gets the
  // cancelled error (kURLErrorCancelled) instead of a result. A request that
  // has already finished keeps its result, and unknown ids are ignored.
  void cancel(RequestId id);
  void cancelAll();

  // Blocks the calling thread until the request finishes. Refused on the
  // main thread (returns at once with an error) so the UI never waits on the network.
  HttpResponse sendSync(HttpRequest request, base::Error* error);

  void setMaxConcurrent(int n);
  int maxConcurrent() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace parlix::net
