/*
 * Builds requests and keeps headers as an ordered list of name and value pairs. Lookup,
 * replacement and removal share one comparison that ignores case, while add keeps duplicates and
 * the spelling it was given. The factories fill in what they are passed and leave the other fields
 * at their defaults.
 */
#include "platform/net/HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace parlix::net {

namespace http_request {

// The casts matter: tolower is undefined for negative values, which bytes above 127 become where
// char is signed.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace http_request

std::string_view httpMethodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
    case HttpMethod::Head: return "HEAD";
  }
  // Reached only when method holds none of the values above.
  return "GET";
}

void HttpHeaders::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string name, std::string value) {
  // Drops every match, so that one field remains, now at the end of the list. name is still needed
  // here and is moved only afterwards.
  remove(name);
  add(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return http_request::equalsIgnoringCase(f.first, name); });
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
  for (const auto& f : fields_) {
    if (http_request::equalsIgnoringCase(f.first, name)) return f.second;
  }
  return std::nullopt;
}

std::string HttpHeaders::value(std::string_view name) const {
  return get(name).value_or(std::string());
}

MultipartPart MultipartPart::field(std::string name, std::string_view value) {
  MultipartPart p;
  p.name = std::move(name);
  p.data = base::dataFromString(value);
  return p;
}

MultipartPart MultipartPart::file(std::string name, base::Data data, std::string fileName,
                                  std::string contentType) {
  MultipartPart p;
  p.name = std::move(name);
  p.data = std::move(data);
  p.fileName = std::move(fileName);
  p.contentType = std::move(contentType);
  return p;
}

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

HttpRequest HttpRequest::post(std::string url, base::Data body, std::string contentType) {
  HttpRequest r;
  r.method = HttpMethod::Post;
  r.url = std::move(url);
  r.body = std::move(body);
  // An empty contentType adds no header at all, rather than one with an empty value.
  if (!contentType.empty()) r.headers.set("Content-Type", std::move(contentType));
  return r;
}

}  // namespace parlix::net
