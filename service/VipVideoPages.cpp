// A VIP group's video pages, which the client's video tab opens on the video
// host: "/mobile_video/index.html" (the start page), "/mobile_video/login.html"
// (the client signs in with "token", "uid" and "gid": the group's videos, a
// purchase link each, a bought one linking its video) and
// "/mobile_video/play.html?id=" (a video, only for its buyer). The local
// service serves them on its API port; the client's "vipVideo" setting names
// that host and port.

#include <string>

#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/WebProducts.h"

namespace parlix::service {

namespace vip_video_pages {

constexpr std::string_view kTitle = "会员视频";

}  // namespace vip_video_pages

void registerVipVideoPages(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  WebProducts::ensureSchema(*context->store);
  std::weak_ptr<RouteContext> weak = context;

  server.setHandler("GET", "/mobile_video/index.html", [](const ApiRequest&) {
    return webPage(200, vip_video_pages::kTitle, "<p>登录后查看本群的会员视频。</p>");
  });

  // The token comes as a field: the web view sends no session header here.
  server.setHandler("GET", "/mobile_video/login.html", [weak](const ApiRequest& request) -> ApiReply {
    auto ctx = weak.lock();
    if (!ctx) return webPage(503, vip_video_pages::kTitle, "<p>服务正在停止。</p>");
    const auto uid = callerUid(request, *ctx->store, TokenFrom::HeaderOrField);
    if (!uid || request.param("uid").value_or("") != *uid)
      return webPage(401, vip_video_pages::kTitle, "<p>请先登录。</p>");
    const std::string gid = request.param("gid").value_or("");
    const auto group = gid.empty() ? std::nullopt : ctx->store->group(gid);
    if (!group) return webPage(404, vip_video_pages::kTitle, "<p>没有找到这个群组。</p>");
    if (!canReadGroup(*ctx->store, gid, *uid)) return webPage(403, vip_video_pages::kTitle, "<p>只有群成员可以查看。</p>");
    std::string body;
    const auto videos = WebProducts::videosOf(*ctx->store, gid);
    if (videos.empty()) body += "<p>这个群还没有会员视频。</p>";
    for (const auto& video : videos) body += WebProducts::itemHtml(video, WebProducts::isBought(*ctx->store, *uid, video));
    return webPage(200, vip_video_pages::kTitle, body);
  });

  server.setHandler("GET", "/mobile_video/play.html", [weak](const ApiRequest& request) -> ApiReply {
    auto ctx = weak.lock();
    if (!ctx) return webPage(503, vip_video_pages::kTitle, "<p>服务正在停止。</p>");
    const std::string id = request.param("id").value_or("");
    const auto uid = callerUid(request, *ctx->store, TokenFrom::HeaderOrField).value_or("");
    const auto product = id.empty() ? std::nullopt : WebProducts::byId(*ctx->store, id);
    if (!product || product->productType != kProductTypeVipVideo)
      return webPage(404, vip_video_pages::kTitle, "<p>没有找到这个视频。</p>");
    if (!WebProducts::isBought(*ctx->store, uid, *product))
      return webPage(403, product->title, "<p>购买后观看。</p>");
    return webPage(200, product->title, "<p class=\"playing\">正在播放：" + escapeHtml(product->title) + "</p>");
  });
}

}  // namespace parlix::service
