#pragma once
// Weibo's status posts as the Weibo stand-in takes them, at the client's Weibo
// address setting: "/2/statuses/update.json" (form "status"),
// "/2/statuses/upload.json" (multipart "status" and the picture part "pic")
// and "/2/statuses/upload_url_text.json" (form "status" and "url").
//
// The "access_token" must be the stored Weibo token of an account bound to a
// Weibo user; the post is that Weibo user's. Answers are Weibo's own: the new
// status {"id", "idstr", "text", "created_at", "user", "original_pic" and
// "bmiddle_pic" when a picture came}, or {"error", "error_code", "request"}:
//   403 21332  no such token (or none)
//   400 10016  a required parameter is missing ("pic", "url")
//   400 10008  "url" is not an http(s) address
//   400 20008  the status is empty (or only white space)
//   400 20012  the status is over kMaxStatusBytes
//   400 20006  the picture is over kMaxPictureBytes
// Nothing is stored on any of them.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

void registerWeiboPostRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);

struct WeiboPosts {
  static constexpr size_t kMaxStatusBytes = 2000;
  static constexpr size_t kMaxPictureBytes = 5 * 1024 * 1024;
  static constexpr size_t kMaxUrlBytes = 2048;
  // The posts, oldest first: {"id", "wb_uid", "text", "pic_file" (stored file
  // id, "" without a picture), "pic_size", "url", "created_at" (seconds)}.
  static std::vector<nlohmann::json> all(ServiceStore& store);
};

}  // namespace parlix::service
