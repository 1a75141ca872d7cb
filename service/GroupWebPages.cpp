// The web pages the group screens open in the in-app browser: what groups
// are ("/about_group"), what unions are ("/about_group_union/") and one
// group's level ("/group_level?gid=").
// Anyone may read them, so a private group's page names no name.

#include <string>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace group_web_pages {

// Registers three GET handlers that answer with HTML pages built by webPage. Two of them wrap the
// fixed texts below and need nothing from the store. The level page looks its group up again on
// each request and builds a small table from the group's info, its member limit and its member
// list.
constexpr std::string_view kAboutBody =
    "<h2>公开群组</h2><p>公开群组有自己的地点、简介和封面，附近的人可以按距离、标签或关键词找到它并申请加入。"
    "创建公开群组需要先绑定手机号，每人可创建的公开群组数量有限。</p>"
    "<h2>私密群组</h2><p>私密群组不会被搜索到，只有成员邀请才能加入，适合朋友、家人和同事。</p>"
    "<h2>群组等级</h2><p>群组等级决定成员上限，在群组主页的“等级”一行可以查看。</p>";

constexpr std::string_view kAboutUnionBody =
    "<h2>什么是联盟</h2><p>联盟把同一兴趣或同一地区的群组连在一起，成员群组的动态和活动在联盟里互相可见。</p>"
    "<h2>加入联盟</h2><p>群主可以为自己的群组申请加入联盟，联盟的管理员审核通过后，群组就成为联盟的成员群组。</p>"
    "<h2>关注联盟</h2><p>关注一个联盟后，它会出现在“我的联盟”里，随时可以看到它的成员群组。</p>";

}  // namespace group_web_pages

void registerGroupWebPages(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  server.setHandler("GET", "/about_group",
                    [](const ApiRequest&) { return webPage(200, "了解群组", std::string(group_web_pages::kAboutBody)); });
  server.setHandler("GET", "/about_group_union/", [](const ApiRequest&) {
    return webPage(200, "了解联盟", std::string(group_web_pages::kAboutUnionBody));
  });
  server.setHandler("GET", "/group_level", [context](const ApiRequest& request) {
    const std::string gid = request.queryValue("gid").value_or("");
    // A request without gid is treated like one with an empty gid: it skips the store lookup and
    // ends in the same 404 as an unknown group.
    auto group = gid.empty() ? std::nullopt : context->store->group(gid);
    if (!group) return webPage(404, "群组等级", "<p>没有找到这个群组。</p>");
    // Levels are stored from zero but shown from one: a stored 2 appears as 3级, and a group with
    // no stored level as 1级.
    const int64_t level = base::json::intForKey(group->info, "level", 0) + 1;
    std::string body;
    // The name goes into HTML, so it is escaped; otherwise a name holding tags would become part
    // of the page's markup.
    if (isOpenGroup(*group))
      body += "<p class=\"name\">" + escapeHtml(base::json::stringForKey(group->info, "name")) + "</p>";
    body += "<table><tr><td>当前等级</td><td class=\"level\">" + std::to_string(level) + "级</td></tr>";
    body += "<tr><td>成员上限</td><td class=\"max\">" + std::to_string(maxMembersOf(*group)) + "人</td></tr>";
    body += "<tr><td>现有成员</td><td class=\"count\">" + std::to_string(context->store->members(gid).size()) +
            "人</td></tr></table>";
    body += "<p>群组越活跃，等级越高，成员上限也越高。</p>";
    return webPage(200, "群组等级", body);
  });
}

}  // namespace parlix::service
