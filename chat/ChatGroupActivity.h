#pragma once
// Creating a group activity from the chat's more-functions grid: the right
// to publish is checked against the group's settings, the creator is pushed,
// and a created activity takes the user back and joins them to it. Owned by
// the chat screen; holds it weakly.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parlix {

class ChatViewController;
class KRGroupInfo;
namespace ui {
class ViewController;
}  // namespace ui

class ChatGroupActivity : public std::enable_shared_from_this<ChatGroupActivity> {
 public:
  static constexpr std::string_view kNoRightTip = "您没有足够的权限！";

  explicit ChatGroupActivity(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}

  // The user's role reaches the group's write setting (0 or missing counts as 1).
  static bool isAllowNormalPublishFeed(const std::shared_ptr<KRGroupInfo>& group);
  static bool isAllowNormalPublishActivity(const std::shared_ptr<KRGroupInfo>& group);

  void createActivity();
  // The creator's answer: back to the host or the chat, then the join is sent
  // without waiting for its reply.
  void createActivityViewController(ui::ViewController& creator, const std::optional<std::string>& feedId);

 private:
  std::weak_ptr<ChatViewController> chat_;
};

}  // namespace parlix
