#pragma once
// What the member lists of a group or a union and the union member picker
// share: the alert of a failed first load, the reading of a change's reply,
// and the next-page footer of a union's member pages. Main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace parlix {
namespace ui {
class Button;
class Control;
}  // namespace ui

struct GroupMemberPages {
  // A failed first load of a member list: the "提示" alert with the local
  // error text, else the engine's, none when both are empty. False for a
  // good reply, which shows nothing.
  static bool alertFailedLoad(const std::optional<nlohmann::json>& reply);

  // "result" true; the local service answers some changes with the changed
  // record instead, which counts as done too.
  static bool resultIsTrue(const std::optional<nlohmann::json>& reply);

  static constexpr int32_t kUnionPageSize = 20;
  // The next-page footer: while the service has a further page and a full page is listed.
  static bool showsMoreFooter(int64_t cursor, size_t listed) { return cursor != -1 && listed >= size_t(kUnionPageSize); }
  static constexpr std::string_view kMore = "加载更多";
  // The next-page button of a union's member pages.
  static std::shared_ptr<ui::Button> moreButton(double width, std::function<void(ui::Control&)> tapped);
};

}  // namespace parlix
