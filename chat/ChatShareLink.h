#pragma once
// Sharing a web address from the chat's "分享链接" alert: the page's preview
// comes from the service's page fetcher, then an ordinary group gets it as a
// group status and every other chat as a share message. Owned by the chat
// screen; its blocks hold the screen weakly and the progress HUD strongly.
//
// Only http and https addresses are taken: the link is tapped by others.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class ChatViewController;
namespace ui {
class ProgressHUD;
}  // namespace ui

class ChatShareLink : public std::enable_shared_from_this<ChatShareLink> {
 public:
  static constexpr std::string_view kInvalidUrlTip = "无效URL";
  static constexpr std::string_view kWaitText = "请稍等";
  static constexpr std::string_view kSharedText = "已分享";
  static constexpr std::string_view kShareLinkType = "share_link";
  static constexpr double kResultSeconds = 1.5;

  explicit ChatShareLink(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}

  // The alert's answer: index 1 confirms.
  void inputAlertClickedButton(int index, const std::string& text);
  // The address to fetch: "http://" put before a text without scheme; none
  // for a text that is no URL, lacks a host, or names another scheme.
  static std::optional<std::string> linkAddress(std::string_view text);
  // The message body of a shared page ({"img", "href", "desc"}).
  static std::string shareMessageBody(const nlohmann::json& page);

  void fetchWebContentWith(const std::string& url, std::function<void(const std::optional<nlohmann::json>&)> block);
  // The HUD (or a new one on the chat) shows the check mark and the text
  // ("已分享" when none) for 1.5 s.
  void showSharedView(const std::shared_ptr<ui::ProgressHUD>& hud, const std::optional<std::string>& text);

 private:
  void shareToGroup(const nlohmann::json& page, const std::shared_ptr<ui::ProgressHUD>& hud);
  void sendAsMessage(const nlohmann::json& page, const std::shared_ptr<ui::ProgressHUD>& hud);
  std::weak_ptr<ChatViewController> chat_;
};

}  // namespace parlix
