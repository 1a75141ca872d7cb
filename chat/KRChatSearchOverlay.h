#pragma once
// The history search laid over a screen, shared by the chat and the search
// screen of its own: a new search screen slides up under the status bar
// over the host's view, and slides back down and goes when cancelled.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/KRChatMsgSearchViewController.h"
#include "platform/ui/Geometry.h"

namespace parlix {

class KRBaseSuperViewController;
class KRConversationInfo;
class KRGroupInfo;
class KRUserInfo;

namespace chat_search {

constexpr double kSlideSeconds = 0.3;

// The conversation searched; the group record goes to the search screen only
// for a group chat, the peer's record only for one-to-one.
struct Target {
  std::shared_ptr<KRConversationInfo> conversation;
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::shared_ptr<KRUserInfo> peerInfo;
  std::string peerId;
  bool groupChat = false;
};

// A search screen for `target` answering to `delegate`, its view added over
// `host`'s at `frame` and sliding up to just under the status bar;
// `alongside` (given that top) runs inside the slide. With a text the field
// is filled in and the search runs when the slide ends; without one the
// field takes the keyboard.
std::shared_ptr<KRChatMsgSearchViewController> begin(const std::shared_ptr<KRBaseSuperViewController>& host,
                                                     const std::weak_ptr<ChatMsgSearchVcDelegate>& delegate,
                                                     const Target& target, const ui::Rect& frame,
                                                     const std::optional<std::string>& text,
                                                     std::function<void(double top)> alongside = {});

// Slides `search` down to the host's title bar and removes it; `alongside`
// (given the title bar's height) runs inside the slide, `done` after the
// view went, both only while the host lives.
void cancel(const std::shared_ptr<KRBaseSuperViewController>& host,
            const std::shared_ptr<KRChatMsgSearchViewController>& search,
            std::function<void(double barHeight)> alongside, std::function<void()> done);

// A record's avatar as the chat takes it: text, or a number's digits.
std::optional<std::string> avatarText(const nlohmann::json& avatar);

}  // namespace chat_search
}  // namespace parlix
