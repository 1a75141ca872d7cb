#pragma once
// In-app links of the application's own scheme tapped in a chat: the link's
// host names the page ("groupconven", "showuser", "showgroup", "showfeed")
// and its query the page's parameters. Owned by its ChatViewController,
// which hands handleClickByUrlAction here. Main thread.

#include <string_view>

namespace parlix {

class ChatViewController;

class ChatLinks {
 public:
  static constexpr std::string_view kHostImportGroup = "groupconven";
  static constexpr std::string_view kHostUser = "showuser";
  static constexpr std::string_view kHostGroup = "showgroup";
  static constexpr std::string_view kHostFeed = "showfeed";
  // The "type" of a feed link that names a meal invitation.
  static constexpr std::string_view kMealFeedType = "cengfan";

  explicit ChatLinks(ChatViewController& chat) : chat_(chat) {}
  ChatLinks(const ChatLinks&) = delete;
  ChatLinks& operator=(const ChatLinks&) = delete;

  // Opens the page the link names; another host, or no query, does nothing.
  void handleClickByUrlAction(std::string_view url);

 private:
  ChatViewController& chat_;
};

}  // namespace parlix
