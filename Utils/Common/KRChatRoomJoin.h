#pragma once
// Entering a chat room: a room counts as entered when the joined-groups
// cache holds its group with a remind mode set that is not "ignore" (in any
// letter case; leaving as a room's creator leaves "Ignore"). Joining asks the
// service under a progress HUD; "20703" (already in the room) counts as
// joined. Every screen that opens chat rooms enters them through here.
//
// Main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace parlix::ui {
class View;
}  // namespace parlix::ui

namespace parlix {

class KRChatRoomJoin {
 public:
  static constexpr std::string_view kJoining = "正在加入聊天室";
  static constexpr std::string_view kJoinFailed = "加入聊天室失败, %@";
  static constexpr std::string_view kAlreadyInRoomCode = "20703";

  // What the HUD and the failure alert say; screens may word them their own way.
  struct Texts {
    std::string_view joining = kJoining;
    std::string_view failed = kJoinFailed;  // "%@" takes the error text
  };

  static bool isEntered(const std::string& roomGroupId);
  // Joins the room's group with the HUD over `hudView`; `joined` runs once
  // the service agreed, a refusal shows the failure alert instead. The
  // caller's block holds its screen weakly.
  static void join(const std::string& roomGroupId, const std::shared_ptr<ui::View>& hudView,
                   std::function<void()> joined);
  static void join(const std::string& roomGroupId, const std::shared_ptr<ui::View>& hudView,
                   std::function<void()> joined, Texts texts);
};

}  // namespace parlix
