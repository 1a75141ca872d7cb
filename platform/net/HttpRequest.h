#pragma once
// What HttpClient sends and what it hands back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Data.h"

namespace parlix::net {

enum class HttpMethod { Get, Post, Put, Delete, Head };

std::string_view httpMethodName(HttpMethod method);

// An ordered list of header fields; lookup ignores the case of the name.
class HttpHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

  // Appends, keeping any earlier field of the same name.
  void add(std::string name, std::string value);
  // Replaces every field of that name with one field.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  // The first value of that name.
  std::optional<std::string> get(std::string_view name) const;
  // The first value of that name, or "" when missing.
  std::string value(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Field>& fields() const { return fields_; }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  void clear() { fields_.clear(); }

 private:
  std::vector<Field> fields_;
};

// One part of a multipart/form-data body. A part with a file name is sent as
// a file; without one it is a plain field whose value is `data`.
struct MultipartPart {
  std::string name;
  base::Data data;
  std::string fileName;
  std::string contentType;

  static MultipartPart field(std::string name, std::string_view value);
  static MultipartPart file(std::string name, base::Data data, std::string fileName,
                            std::string contentType = "application/octet-stream");
};

// Bytes done and the expected total (0 while the total is unknown).
using HttpProgress = std::function<void(int64_t done, int64_t total)>;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpHeaders headers;

  // The body is one of: raw bytes, multipart parts, or form-encoded fields
  // (the first that is not empty wins in the order multipart, form, body).
  base::Data body;
  std::vector<MultipartPart> multipart;
  std::vector<std::pair<std::string, std::string>> formFields;

  // Whole transfer, seconds; 0 means no limit.
  double timeout = 60;
  // Connecting only, seconds; 0 means the library's default.
  double connectTimeout = 0;
  // Advertise compressed encodings and decode the body transparently.
  bool acceptGzip = true;
  bool followRedirects = true;
  // Largest body accepted, in bytes; 0 means no limit. A longer body (or a
  // longer declared Content-Length) ends the transfer with
  // kURLErrorDataLengthExceedsMaximum.
  int64_t maxBodyBytes = 0;
  // A failed transfer is logged as a warning; callers that try again on a
  // timer and say once themselves that the host is away turn this off.
  bool logFailure = true;
  // When set, the body goes to this file instead of HttpResponse::body. It is
  // written beside it under a temporary name and renamed only when the
  // transfer succeeds with a 2xx status; otherwise nothing is left behind.
  std::string downloadPath;

  // Called on the completion's queue, coalesced: the latest numbers only.
  HttpProgress uploadProgress;
  HttpProgress downloadProgress;

  static HttpRequest get(std::string url);
  static HttpRequest post(std::string url, base::Data body, std::string contentType = {});
};

struct HttpResponse {
  int statusCode = 0;
  HttpHeaders headers;
  base::Data body;
  // The final URL, after redirects.
  std::string url;
  // Bytes on the wire: request line, headers and body sent; headers and body received.
  int64_t requestBytes = 0;
  int64_t responseBytes = 0;

  std::string bodyString() const { return base::stringFromData(body); }
};

}  // namespace parlix::net
