/*
 * Runs HTTP requests through libcurl's multi interface on one worker thread per client. Callers
 * wrap a request in a Transfer, push it under a mutex and wake the worker, which moves it from the
 * incoming list to the waiting line and then to the active map. The curl callbacks fill the
 * Transfer with headers, body and progress while it runs. However a request ends, whether
 * finished, cancelled or failed to start, its result leaves through Transfer::deliver(), on the
 * caller's queue or, for sendSync(), on the worker itself. The waiting and active lists have no
 * lock because they belong to the worker, so other threads must go through the mutex-guarded
 * fields.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"

namespace parlix::net {

namespace http_client {

// Clients may be created on several threads at once, so call_once makes one of them do the global
// set-up while the others wait for it. It has to come before the first curl handle is made.
void ensureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

base::Error urlError(int code, std::string description, nlohmann::json userInfo = {}) {
  return base::Error::make(std::string(kURLErrorDomain), code, std::move(description), std::move(userInfo));
}

base::Error cancelledError() { return urlError(kURLErrorCancelled, "cancelled"); }

// Header names and values go into the request verbatim, so a line break or
// NUL in them would let the caller's data forge extra headers.
bool isValidHeader(const std::string& name, const std::string& value) {
  // The name check is stricter than the value check: blanks, control characters, bytes from 0x7f
  // up and the colon are refused, since the colon ends the name on the wire. A value may hold
  // anything but CR, LF and NUL, and may be empty.
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  }
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// Trailing CR and LF go as well as blanks, because curl hands over header lines with their line
// ending. Text of nothing but blanks gives an empty string, as neither index passes the other.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// "host/path" for logs: the query and fragment may carry tokens, so they are left out.
std::string logTarget(const std::string& url) {
  // Stays "?" when curl cannot parse the URL. Otherwise only host and path are joined, so a user
  // name, password or port is dropped too: host h, path /a and query k=1 give "h/a".
  std::string out = "?";
  CURLU* u = curl_url();
  if (!u) return out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    // A part that curl cannot supply leaves its pointer null, which counts as empty text. The
    // strings are allocated by curl and must go back through curl_free.
    char* host = nullptr;
    char* path = nullptr;
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    curl_url_get(u, CURLUPART_PATH, &path, 0);
    out = std::string(host ? host : "") + (path ? path : "");
    curl_free(host);
    curl_free(path);
  }
  curl_url_cleanup(u);
  return out;
}

// The latest progress numbers of one direction. At most one delivery task is
// in flight; it reads whatever is newest when it runs, so a fast transfer
// does not flood the caller's queue.
struct ProgressSlot {
  std::mutex mutex;
  // The -1 values match no first report, so even a report of 0 bytes done is passed on.
  int64_t done = -1;
  int64_t total = -1;
  bool pending = false;
};

}  // namespace http_client

// One request with everything curl needs while it runs. Curl keeps raw pointers to this object and
// to its buffers, so it lives on the heap and is handed around by unique_ptr without changing its
// address. The handle must be out of the multi handle before the Transfer is destroyed.
struct Transfer {
  RequestId id = 0;
  HttpRequest request;
  std::shared_ptr<base::Queue> queue;  // null: deliver on the worker thread (sendSync)
  HttpCompletion completion;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  // Curl reads the encoded form from here without copying it, so it must stay unchanged until the
  // transfer ends.
  std::string formBody;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  HttpResponse response;
  FILE* file = nullptr;
  std::string tempPath;
  // These two flags record why a callback aborted the transfer. Curl itself reports just a general
  // write error, and mapError() uses them to pick the right code.
  bool writeFailed = false;
  bool bodyTooLarge = false;
  int64_t bodyBytes = 0;

  // Shared rather than owned, since a progress task still in the queue may run after the Transfer
  // is gone.
  std::shared_ptr<http_client::ProgressSlot> upload = std::make_shared<http_client::ProgressSlot>();
  std::shared_ptr<http_client::ProgressSlot> download = std::make_shared<http_client::ProgressSlot>();

  ~Transfer() {
    // The easy handle goes first because it still refers to the header list and the multipart
    // body. Freeing those before it would leave it with dangling pointers.
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
    if (mime) curl_mime_free(mime);
    discardFile();
  }

  // Closes and deletes the temporary file if there is one. Both members are reset, so a second
  // call, such as the destructor's after finish(), does nothing.
  void discardFile() {
    if (file) {
      std::fclose(file);
      file = nullptr;
    }
    if (!tempPath.empty()) {
      ::unlink(tempPath.c_str());
      tempPath.clear();
    }
  }

  void report(const std::shared_ptr<http_client::ProgressSlot>& slot, const HttpProgress& callback, int64_t done,
              int64_t total) {
    if (!callback) return;
    {
      std::lock_guard lock(slot->mutex);
      // Curl calls back regularly even when nothing moved, so repeated numbers are dropped here.
      if (slot->done == done && slot->total == total) return;
      slot->done = done;
      slot->total = total;
      // A task already queued will pick up the numbers just stored. If 10, 20 and 30 bytes are
      // reported before the queue gets to run, one task is queued and the callback sees 30 alone.
      // Without a queue pending stays false, as the callback runs at once.
      if (slot->pending) return;
      slot->pending = queue != nullptr;
    }
    if (!queue) {
      callback(done, total);
      return;
    }
    queue->async([slot, callback] {
      int64_t d, t;
      {
        std::lock_guard lock(slot->mutex);
        // Cleared under the same lock that reads the numbers: a report arriving later queues a new
        // task, so the newest values are not lost. The callback itself runs outside the lock, so
        // it does not hold up the worker's next report.
        slot->pending = false;
        d = slot->done;
        t = slot->total;
      }
      callback(d, t);
    });
  }

  // Hands over the result and moves the response out, so nothing may use the response afterwards.
  // The completion is taken out of the member first, which makes a second call a no-op and keeps
  // the promise of one completion per request.
  void deliver(std::optional<base::Error> error) {
    if (!completion) return;
    auto done = std::move(completion);
    completion = nullptr;
    if (!queue) {
      done(std::move(response), std::move(error));
      return;
    }
    queue->async([done = std::move(done), response = std::move(response), error = std::move(error)]() mutable {
      done(std::move(response), std::move(error));
    });
  }
};

namespace http_client {

// Curl calls this once per header line, including the status line and the blank line at the end.
// The blank line has no colon and is skipped. Returning anything other than the given size makes
// curl abort the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx): forget the previous headers.
    t->response.headers.clear();
    return n;
  }
  // The first colon separates name and value, so a value may contain colons itself. A line that
  // starts with a colon has no name and is ignored.
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    std::string name = trim(line.substr(0, colon));
    std::string value = trim(line.substr(colon + 1));
    // A declared length over the bound ends the transfer before any body arrives.
    if (t->request.maxBodyBytes > 0 && strcasecmp(name.c_str(), "Content-Length") == 0 &&
        std::strtoll(value.c_str(), nullptr, 10) > t->request.maxBodyBytes) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      // A followed redirect's own body is never kept, so its length does not count.
      if (!t->request.followRedirects || status < 300 || status >= 400) {
        t->bodyTooLarge = true;
        return 0;  // aborts the transfer
      }
    }
    t->response.headers.add(std::move(name), std::move(value));
  }
  return n;
}

// Counts what really arrives, which covers responses that declare no length or a wrong one. When
// curl decompresses the body, these are the decoded bytes, so a small compressed response can
// still pass the bound. With a bound of 100, exactly 100 bytes are accepted and the 101st aborts.
size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  t->bodyBytes += static_cast<int64_t>(n);
  if (t->request.maxBodyBytes > 0 && t->bodyBytes > t->request.maxBodyBytes) {
    t->bodyTooLarge = true;
    return 0;  // aborts the transfer
  }
  // A download to a file leaves response.body empty, whatever the status turns out to be.
  if (t->file) {
    if (std::fwrite(data, 1, n, t->file) != n) {
      t->writeFailed = true;
      return 0;  // aborts the transfer
    }
    return n;
  }
  t->response.body.insert(t->response.body.end(), reinterpret_cast<uint8_t*>(data),
                          reinterpret_cast<uint8_t*>(data) + n);
  return n;
}

// Curl reports zeros for a direction in which nothing is known yet, and those are not passed on. A
// total of 0 beside a positive count means the length is unknown. Returning 0 lets the transfer go
// on.
int onProgress(void* userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(userdata);
  if (ulnow > 0 || ultotal > 0) t->report(t->upload, t->request.uploadProgress, ulnow, ultotal);
  if (dlnow > 0 || dltotal > 0) t->report(t->download, t->request.downloadProgress, dlnow, dltotal);
  return 0;
}

}  // namespace http_client

struct HttpClient::Impl {
  // Guards incoming, cancels, cancelAll and stopping, the fields through which other threads talk
  // to the worker.
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::vector<RequestId> cancels;
  bool cancelAll = false;
  bool stopping = false;

  std::atomic<int> maxConcurrent{kDefaultMaxConcurrent};
  std::atomic<RequestId> nextId{1};

  // Used by the worker alone, apart from curl_multi_wakeup, which curl allows from any thread.
  CURLM* multi = nullptr;
  std::thread worker;

  // Worker thread only.
  std::deque<std::unique_ptr<Transfer>> waiting;
  // Keyed by the easy handle, because that is what curl names when a transfer is done. Its size is
  // the number of slots in use.
  std::map<CURL*, std::unique_ptr<Transfer>> active;

  Impl() {
    http_client::ensureCurlInitialised();
    multi = curl_multi_init();
    // Started last, since run() uses the multi handle at once.
    worker = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    // The worker cancels all it still holds before it returns, and it uses the multi handle until
    // then, so the join must come before the clean-up.
    if (worker.joinable()) worker.join();
    curl_multi_cleanup(multi);
  }

  void wake() { curl_multi_wakeup(multi); }

  RequestId enqueue(std::unique_ptr<Transfer> t) {
    // Ids start at 1, so 0 is not given out first and can stand for no request. The id is copied
    // because the Transfer moves away below.
    t->id = nextId.fetch_add(1);
    RequestId id = t->id;
    {
      std::lock_guard lock(mutex);
      if (stopping) {
        t->deliver(http_client::cancelledError());
        return id;
      }
      incoming.push_back(std::move(t));
    }
    wake();
    return id;
  }

  void requestCancel(RequestId id) {
    {
      std::lock_guard lock(mutex);
      cancels.push_back(id);
    }
    wake();
  }

  void requestCancelAll() {
    {
      std::lock_guard lock(mutex);
      cancelAll = true;
    }
    wake();
  }

  // The worker's loop: take over what other threads left, apply cancels, fill free slots, let curl
  // work, collect finished transfers, then sleep until there is something to do.
  void run() {
    for (;;) {
      std::vector<RequestId> toCancel;
      bool all = false, stop = false;
      {
        // New requests and cancels are taken in one locked step. A cancel for a request just sent
        // therefore finds it in the waiting line instead of being ignored as unknown. The lock is
        // released before any curl work or delivery.
        std::lock_guard lock(mutex);
        while (!incoming.empty()) {
          waiting.push_back(std::move(incoming.front()));
          incoming.pop_front();
        }
        toCancel.swap(cancels);
        all = cancelAll;
        cancelAll = false;
        stop = stopping;
      }
      if (stop || all) {
        cancelEverything();
        if (stop) return;
      }
      for (RequestId id : toCancel) cancelOne(id);

      startWaiting();
      int running = 0;
      curl_multi_perform(multi, &running);
      bool finishedAny = false;
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          // The handle and result are passed by value because finish() removes the handle from the
          // multi handle, after which the message is no longer valid.
          finish(msg->easy_handle, msg->data.result);
          finishedAny = true;
        }
      }
      // A freed slot lets the next waiting request start without a poll round.
      if (finishedAny && !waiting.empty()) continue;
      // Sleeps for up to a second, or until there is socket activity, a curl timer or a wake-up. A
      // wake-up sent before the poll starts makes it return at once, so a request queued just
      // after the locked step above is not delayed.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  void cancelEverything() {
    for (auto& t : waiting) t->deliver(http_client::cancelledError());
    waiting.clear();
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi, easy);
      t->deliver(http_client::cancelledError());
    }
    active.clear();
  }

  // Looks in both lists and does nothing for an id in neither. Finishing also happens on this
  // thread, so a request is either cancelled or finished, not both.
  void cancelOne(RequestId id) {
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if ((*it)->id == id) {
        (*it)->deliver(http_client::cancelledError());
        waiting.erase(it);
        return;
      }
    }
    for (auto it = active.begin(); it != active.end(); ++it) {
      if (it->second->id == id) {
        // The handle must leave the multi handle before the erase, which destroys the Transfer and
        // with it the easy handle.
        curl_multi_remove_handle(multi, it->first);
        it->second->deliver(http_client::cancelledError());
        active.erase(it);
        return;
      }
    }
  }

  void startWaiting() {
    // Requests that fail to start get their error and take no slot. With a limit of 4, three
    // active and a bad request ahead of a good one, the bad one is answered and the good one
    // becomes the fourth.
    while (!waiting.empty() && static_cast<int>(active.size()) < std::max(1, maxConcurrent.load())) {
      std::unique_ptr<Transfer> t = std::move(waiting.front());
      waiting.pop_front();
      if (auto error = prepare(*t)) {
        t->deliver(std::move(error));
        continue;
      }
      if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        t->deliver(http_client::urlError(kURLErrorUnknown, "could not start the transfer"));
        continue;
      }
      PLX_LOG_VERBOSE("{} {}", httpMethodName(t->request.method), http_client::logTarget(t->request.url));
      CURL* easy = t->easy;
      active.emplace(easy, std::move(t));
    }
  }

  // Sets up the curl handle; returns an error when the request cannot be sent at all.
  std::optional<base::Error> prepare(Transfer& t) {
    const HttpRequest& r = t.request;
    for (const auto& [name, value] : r.headers.fields()) {
      if (!http_client::isValidHeader(name, value)) return http_client::urlError(kURLErrorUnknown, "invalid header field");
    }

    // Stored in the Transfer right away, so each early return below leaves the handle to the
    // Transfer's destructor.
    CURL* e = t.easy = curl_easy_init();
    if (!e) return http_client::urlError(kURLErrorUnknown, "could not create a transfer");
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Only web URLs, also when redirected: a URL from outside must not reach local files.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for time-outs, which would not work with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
    // A longer chain of redirects ends the transfer with an error, which mapError() reports as
    // kURLErrorUnknown.
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // Seconds become milliseconds, so 2 gives 2000. Zero or less leaves curl's default, which is
    // no limit on the whole transfer.
    if (r.timeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout * 1000));
    if (r.connectTimeout > 0)
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout * 1000));
    if (r.acceptGzip) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, http_client::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, http_client::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (r.uploadProgress || r.downloadProgress) {
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, http_client::onProgress);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    }

    switch (r.method) {
      case HttpMethod::Get:
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        break;
      case HttpMethod::Head:
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
      case HttpMethod::Post:
      case HttpMethod::Put:
      case HttpMethod::Delete:
        setBody(t);
        // The body options make curl send a POST, so for the other two methods the word in the
        // request line is replaced. Curl copies the string, so the temporary is fine.
        if (r.method != HttpMethod::Post) {
          curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(httpMethodName(r.method)).c_str());
        }
        break;
    }

    for (const auto& [name, value] : r.headers.fields()) {
      // "Name;" is curl's way to send a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // No "Expect: 100-continue" round trip before large bodies.
    if (!r.headers.has("Expect")) t.headerList = curl_slist_append(t.headerList, "Expect:");
    // Curl does not copy the list, which is why the Transfer keeps it until after the easy handle
    // is gone.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    if (!r.downloadPath.empty()) {
      // The temporary file sits beside its target, so the later rename stays within one file
      // system and replaces the target in one step. Until then an existing file at downloadPath is
      // untouched. mkstemp writes the chosen name into the pattern itself.
      std::string pattern = r.downloadPath + ".partXXXXXX";
      int fd = ::mkstemp(pattern.data());
      if (fd < 0) {
        return http_client::urlError(kURLErrorCannotCreateFile, std::string("cannot create the download file: ") +
                                                       std::strerror(errno));
      }
      // Recorded before fdopen, so that the file is deleted even when fdopen fails.
      t.tempPath = pattern;
      t.file = ::fdopen(fd, "wb");
      if (!t.file) {
        ::close(fd);
        return http_client::urlError(kURLErrorCannotCreateFile, "cannot open the download file");
      }
    }
    return std::nullopt;
  }

  // Picks one kind of body: multipart parts win over form fields, and those win over the raw body.
  // With none of them the request carries a body of length 0.
  void setBody(Transfer& t) {
    const HttpRequest& r = t.request;
    CURL* e = t.easy;
    if (!r.multipart.empty()) {
      t.mime = curl_mime_init(e);
      for (const auto& part : r.multipart) {
        curl_mimepart* p = curl_mime_addpart(t.mime);
        curl_mime_name(p, part.name.c_str());
        curl_mime_data(p, reinterpret_cast<const char*>(part.data.data()), part.data.size());
        if (!part.fileName.empty()) curl_mime_filename(p, part.fileName.c_str());
        if (!part.contentType.empty()) curl_mime_type(p, part.contentType.c_str());
      }
      curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
      return;
    }
    const char* data = "";
    curl_off_t size = 0;
    if (!r.formFields.empty()) {
      for (const auto& [name, value] : r.formFields) {
        // Pairs are joined with & and escaped one by one, so the fields a = "1 2" and b = "&"
        // become a=1%202&b=%26.
        if (!t.formBody.empty()) t.formBody += '&';
        char* n = curl_easy_escape(e, name.data(), static_cast<int>(name.size()));
        char* v = curl_easy_escape(e, value.data(), static_cast<int>(value.size()));
        t.formBody += n ? n : "";
        t.formBody += '=';
        t.formBody += v ? v : "";
        curl_free(n);
        curl_free(v);
      }
      data = t.formBody.data();
      size = static_cast<curl_off_t>(t.formBody.size());
    } else if (!r.body.empty()) {
      data = reinterpret_cast<const char*>(r.body.data());
      size = static_cast<curl_off_t>(r.body.size());
    }
    // The size is given explicitly so that a body may contain NUL bytes. Curl keeps just the
    // pointer, so the data has to belong to the Transfer, either in formBody or in the request.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, data);
  }

  // Turns a transfer that curl has ended into a response or an error and delivers it. The local
  // unique_ptr keeps the Transfer, and so the easy handle, alive for the queries below.
  void finish(CURL* easy, CURLcode result) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, easy);

    HttpResponse& response = t->response;
    // Stays 0 when the transfer failed before any response arrived.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = static_cast<int>(status);
    char* effectiveUrl = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK && effectiveUrl) {
      // The URL after redirects. The text belongs to the easy handle, so it is copied.
      response.url = effectiveUrl;
    }
    long requestSize = 0, headerSize = 0;
    curl_off_t uploaded = 0, downloaded = 0, uploadTotal = -1, downloadTotal = -1;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerSize);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &uploadTotal);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &downloadTotal);
    response.requestBytes = static_cast<int64_t>(requestSize) + uploaded;
    response.responseBytes = static_cast<int64_t>(headerSize) + downloaded;

    std::optional<base::Error> error;
    if (result != CURLE_OK) {
      error = mapError(*t, result);
      if (t->request.logFailure) {
        PLX_LOG_WARN("{} {} failed: {}", httpMethodName(t->request.method), http_client::logTarget(t->request.url),
                     curl_easy_strerror(result));
      } else {
        PLX_LOG_VERBOSE("{} {} failed: {}", httpMethodName(t->request.method), http_client::logTarget(t->request.url),
                        curl_easy_strerror(result));
      }
    }

    // The last numbers, so that a caller watching progress sees the transfer end.
    if (!error) {
      // An unknown total is -1, so 500 uploaded bytes are then reported as 500 of 500. These
      // reports come before deliver(), so they are queued ahead of the completion.
      if (uploaded > 0) t->report(t->upload, t->request.uploadProgress, uploaded, std::max(uploadTotal, uploaded));
      if (downloaded > 0) {
        t->report(t->download, t->request.downloadProgress, downloaded,
                  downloadTotal > 0 ? downloadTotal : downloaded);
      }
    }

    if (t->file) {
      // The file is kept for a 2xx status alone. A 404, for instance, deletes the temporary file
      // and leaves the target as it was, and the completion gets the status without an error.
      bool ok = !error && status >= 200 && status < 300;
      // Closing writes out the last buffered bytes, so a full disk may show up only here. An
      // earlier error is kept rather than replaced.
      if (std::fclose(t->file) != 0 && ok) {
        ok = false;
        error = http_client::urlError(kURLErrorCannotWriteToFile, "cannot write the download file");
      }
      t->file = nullptr;
      if (ok) {
        if (std::rename(t->tempPath.c_str(), t->request.downloadPath.c_str()) == 0) {
          // The temporary name no longer exists after the rename, so discardFile() below has
          // nothing left to delete.
          t->tempPath.clear();
        } else {
          error = http_client::urlError(kURLErrorCannotMoveFile, std::string("cannot move the download into place: ") +
                                                        std::strerror(errno));
        }
      }
      t->discardFile();
    }
    t->deliver(std::move(error));
  }

  // Translates curl's result to the URL error codes and keeps the original number in the user info
  // as curlCode, which tells apart the many failures that end up as kURLErrorUnknown.
  static base::Error mapError(const Transfer& t, CURLcode result) {
    nlohmann::json info = {{"curlCode", static_cast<int>(result)}};
    if (result == CURLE_OPERATION_TIMEDOUT) return http_client::urlError(kURLErrorTimedOut, "The request timed out.", info);
    if (result == CURLE_COULDNT_RESOLVE_HOST) {
      return http_client::urlError(kURLErrorCannotFindHost, "A server with the specified hostname could not be found.",
                                   info);
    }
    if (t.bodyTooLarge) {
      return http_client::urlError(kURLErrorDataLengthExceedsMaximum, "The body is longer than allowed.", info);
    }
    if (result == CURLE_COULDNT_CONNECT) {
      return http_client::urlError(kURLErrorCannotConnectToHost, "Could not connect to the server.", info);
    }
    if (result == CURLE_WRITE_ERROR && t.writeFailed) {
      return http_client::urlError(kURLErrorCannotWriteToFile, "cannot write the download file", info);
    }
    // Curl's own message for this transfer is more precise, but the buffer stays empty if curl
    // wrote none, and the general text for the code is used then.
    std::string text = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(result);
    return http_client::urlError(kURLErrorUnknown, text, info);
  }
};

HttpClient::HttpClient() : impl_(std::make_shared<Impl>()) {}

// Releasing the Impl stops and joins the worker, so this can block for a moment. Defined here
// because Impl is an incomplete type in the header.
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
  // Never destroyed: transfers may still be finishing while the process exits.
  static HttpClient* client = new HttpClient();
  return *client;
}

RequestId HttpClient::send(HttpRequest request, std::shared_ptr<base::Queue> queue, HttpCompletion completion) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  // A null queue in a Transfer means delivery on the worker thread, so the caller's null has to be
  // replaced by the main queue here.
  t->queue = queue ? std::move(queue) : base::MainQueue::sharedPtr();
  t->completion = std::move(completion);
  return impl_->enqueue(std::move(t));
}

void HttpClient::cancel(RequestId id) { impl_->requestCancel(id); }

void HttpClient::cancelAll() { impl_->requestCancelAll(); }

// Must not be called on this client's own worker thread, for example from a progress callback of
// another sendSync(), because the worker would then wait for itself.
HttpResponse HttpClient::sendSync(HttpRequest request, base::Error* error) {
  if (base::isMainThread()) {
    base::setError(error, http_client::urlError(kURLErrorUnknown, "synchronous request refused on the main thread"));
    return {};
  }
  std::promise<std::pair<HttpResponse, std::optional<base::Error>>> promise;
  auto future = promise.get_future();
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  // No queue: the worker thread hands the result straight to this waiting thread.
  t->completion = [&promise](HttpResponse response, std::optional<base::Error> e) {
    promise.set_value({std::move(response), std::move(e)});
  };
  impl_->enqueue(std::move(t));
  // Waiting here also keeps the promise alive for the completion, which refers to it. It ends
  // because the worker delivers a result on failure and cancellation too.
  auto [response, e] = future.get();
  if (e) base::setError(error, std::move(*e));
  return std::move(response);
}

// Values below 1 become 1, so the line cannot stall. The wake-up lets a higher limit start waiting
// requests at once, while a lower one leaves running transfers alone and just holds back new ones.
void HttpClient::setMaxConcurrent(int n) {
  impl_->maxConcurrent.store(std::max(1, n));
  impl_->wake();
}

int HttpClient::maxConcurrent() const { return impl_->maxConcurrent.load(); }

}  // namespace parlix::net
