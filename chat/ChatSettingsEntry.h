#pragma once
// The chat's way into its conversation settings: the title bar's settings
// button opens the settings screen for the group or the peer, and what the
// settings report back (a rename, member changes, the group deleted or left)
// comes to the chat through a relay the settings screen holds weakly. Owned
// by its ChatViewController. Main thread.

#include <memory>
#include <string_view>

namespace parlix {

class ChatSetDelegate;
class ChatViewController;

class ChatSettingsEntry {
 public:
  static constexpr std::string_view kNotMemberTip = "您已不在这个群，不能进入设置页";

  explicit ChatSettingsEntry(ChatViewController& chat);
  ~ChatSettingsEntry();
  ChatSettingsEntry(const ChatSettingsEntry&) = delete;
  ChatSettingsEntry& operator=(const ChatSettingsEntry&) = delete;

  // The settings button: a member of the group (or any temporary group
  // chat, or a one-to-one chat) gets the settings screen pushed.
  void setAction();
  // What the settings screen is told to report to.
  std::shared_ptr<ChatSetDelegate> settingsDelegate() const { return relay_; }

 private:
  ChatViewController& chat_;
  std::shared_ptr<ChatSetDelegate> relay_;
};

}  // namespace parlix
