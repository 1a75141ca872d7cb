#pragma once
// What the chat's send action decides about a typed text before it leaves:
// the service's limits, the hidden switch texts and the sender's extension.
// The chat screen runs the steps (ChatViewController::doSendText); this keeps
// the rules in one place so the panel's send button and the return key agree.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class KRGroupInfo;

class ChatTextSender {
 public:
  static constexpr std::string_view kTooLongFormat = "文字最多个数%d,请重新编辑";
  static constexpr std::string_view kTooManyExpressionsFormat = "表情最多个数%d,请重新编辑";
  static constexpr std::string_view kCallPanelSwitch = "$通话面板$";
  static constexpr std::string_view kGroupCallSwitch = "$群呼开关$";
  static constexpr std::string_view kCallModuleOnTip = "电话会议模块已打开";
  static constexpr std::string_view kCallModuleOffTip = "电话会议模块已关闭";
  static constexpr std::string_view kDebugSwitch = "*#93#";
  static constexpr std::string_view kDebugOnTip = "调试模式已打开";
  static constexpr std::string_view kDebugOffTip = "调试模式已关闭";
  // Deployment setting: the peers in whose chats the debug switch works (a
  // list of uids). Shipped values, not code, so a build can drop them.
  static constexpr std::string_view kDebugPeersSetting = "chat.debugSwitchPeers";

  // The length measure is at most half the configured limit.
  static bool checkTextMessageLenght(std::string_view text);
  static bool checkTextMessageEmojiCount(std::string_view text);
  // The over-long text cut back to what the length check admits.
  static std::string cutToLengthLimit(std::string_view text);
  // Names the admitted measure, the number the cut keeps.
  static std::string tooLongAlert();
  static std::string tooManyExpressionsAlert();

  static bool isCallModuleSwitch(std::string_view text);
  // Peers of the deployment setting; empty when the setting is missing.
  static std::vector<std::string> debugSwitchPeers();
  // The switch text typed in the chat of one of those peers who follows the
  // user back.
  static bool isDebugSwitch(std::string_view text, const std::string& peerId);

  // {"uinfo": {"id", "nickname", "avatar", "group_mark"}}: the names only when
  // known; the group name only in a group that is not temporary.
  static nlohmann::json extensionFor(bool groupChat, bool tempGroup, const std::shared_ptr<KRGroupInfo>& group);
};

}  // namespace parlix
