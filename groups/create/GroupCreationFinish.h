#pragma once
// What every creating step does once the service made the group: the group
// joins the joined groups, and the root stack loses the wizard's screens and
// gains the new group's page (with its cover sheet) or, inside a union, the
// union's creation-done page.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parlix::ui {
class NavigationController;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

inline constexpr std::string_view kCreating = "正在创建群组...";
inline constexpr std::string_view kCreateFailed = "创建失败，请检查网络是否连接正常";

// Adds `group` to the joined groups and asks for its full record.
void joinCreatedGroup(const std::shared_ptr<KRGroupInfo>& group);

// The stack of `root` without every screen whose class is one of
// `wizardScreens`, plus the new group's page (its cover sheet open) or,
// inside a union, the union's creation-done page.
void showCreatedGroup(const std::shared_ptr<ui::NavigationController>& root, const std::shared_ptr<KRGroupInfo>& group,
                      bool insideUnion, std::initializer_list<std::string_view> wizardScreens);

// joinCreatedGroup, then showCreatedGroup.
void finishGroupCreation(const std::shared_ptr<ui::NavigationController>& root,
                         const std::shared_ptr<KRGroupInfo>& group, bool insideUnion,
                         std::initializer_list<std::string_view> wizardScreens);

// The group record of a good create (or picture) reply's "result".
std::shared_ptr<KRGroupInfo> groupOfReply(const nlohmann::json& reply);

// A create reply whose screen has gone: a group the service made is still
// the user's, so it joins the joined groups; the HUD goes.
void createdWithoutScreen(const std::optional<nlohmann::json>& reply, const std::shared_ptr<ui::ProgressHUD>& hud);

// A create reply for its screen: the new group after the check mark was
// shown, or null after the HUD went and the failure was reported.
std::shared_ptr<KRGroupInfo> createdGroupOf(const std::optional<nlohmann::json>& reply,
                                            const std::shared_ptr<ui::ProgressHUD>& hud,
                                            const std::shared_ptr<ui::NavigationController>& root, bool insideUnion,
                                            double markSeconds);

// Turns the creating HUD into the check mark "完成", gone after `seconds`.
void showCreatedMark(const std::shared_ptr<ui::ProgressHUD>& hud, double seconds);

// The alert of a failed create request: the local text of its error, else
// the service's, else the no-network text. Inside a union its button goes
// back to the first group page on the stack of `root`, if there is one.
void reportCreationFailure(const std::optional<nlohmann::json>& reply,
                           const std::shared_ptr<ui::NavigationController>& root, bool insideUnion);

}  // namespace parlix
