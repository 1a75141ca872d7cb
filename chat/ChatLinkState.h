#pragma once
// The messaging channel's state in the chat's title bar, as the conversation
// list shows it in its title: a line under the name while the channel is not
// up, none once it is. A listener of the engine, owned by the chat (the
// engine holds it weakly); holds the chat's label weakly.
//
// Main thread (the engine hands its callbacks to the main queue).

#include <cstdint>
#include <memory>
#include <string_view>

#include "Engine/KorvaleEngineListener.h"

namespace parlix {

namespace ui {
class Label;
}

class ChatLinkState : public KorvaleEngineListener {
 public:
  static constexpr std::string_view kNotConnected = "未连接";
  static constexpr std::string_view kConnecting = "连接中...";
  static constexpr std::string_view kReceiving = "收取中...";

  // The line for a connection state: 1 or lower not connected, 4 connecting,
  // 3 receiving; empty for any other (connected).
  static std::string_view textForState(int32_t state);

  explicit ChatLinkState(std::weak_ptr<ui::Label> label) : label_(std::move(label)) {}

  // Shows the engine's state now (not connected without an engine).
  void update();

  void onyondaAuth(YondaSDK*, const nlohmann::json&, const Err&) override { update(); }
  void onConnected(YondaSDK*) override { update(); }
  void onDisconnect(YondaSDK*, const Err&) override { update(); }
  void onConnectState(YondaSDK*, int32_t) override { update(); }

 private:
  std::weak_ptr<ui::Label> label_;
};

}  // namespace parlix
