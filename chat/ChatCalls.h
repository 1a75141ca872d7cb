#pragma once
// Calls and conferences started from a chat: a one-to-one chat calls its
// peer; a group chat picks members, asks for a conference room, joins it,
// invites the members in their order and opens the conference screen. Also
// draws the call-record rows the caller's call screen leaves in the chat.
// Owned by its ChatViewController; the member picker's answers are shared
// with the gift receiver choice (ChatGiftPicker). Main thread; the
// microphone answer may come on any thread and is handed to the main queue.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "platform/ui/TableView.h"

namespace parlix {

class ChatViewController;
class KRGroupMemberInfo;

class ChatCalls {
 public:
  using Members = std::vector<std::shared_ptr<KRGroupMemberInfo>>;
  static constexpr std::string_view kNoNetworkTitle = "网络连接错误";
  static constexpr std::string_view kNoNetworkMessage = "请确保您的网络已接连，然后重试";
  static constexpr std::string_view kInConferenceMessage = "您还在语音会议中,请先挂断当前会议";
  static constexpr std::string_view kNoRoomMessage = "房间资源不够，请稍后重试";
  static constexpr std::string_view kBadParameterText = "参数错误";
  static constexpr std::string_view kInCallText = "正在通话中";
  static constexpr std::string_view kBadNetworkText = "网络较差，请稍后再试";
  // The member picker choosing conference members.
  static constexpr int32_t kConferencePickSource = 4;
  // The call-record row.
  static constexpr double kRecordWidth = 56;
  static constexpr double kRecordHeight = 50;
  static constexpr int kTagRecordPicture = 103;
  static constexpr int kTagRecordStrip = 115;
  static constexpr int kTagRecordCaption = 100;

  explicit ChatCalls(ChatViewController& chat) : chat_(chat) {}
  ChatCalls(const ChatCalls&) = delete;
  ChatCalls& operator=(const ChatCalls&) = delete;

  // Asks for the microphone, then beginMediaCall on the main queue.
  void callFriend();
  // The preconditions in order, then the call or the member picker.
  void beginMediaCall();
  // The member picker's answers (for a gift receiver too).
  void contactSelectVcDidSelectContacts(const ui::ViewControllerPtr& picker, const Members& members);
  void contactSelectDidCancel(const ui::ViewControllerPtr& picker);
  // Presents the member picker with these arguments; its answers come to the two above.
  void presentMemberPicker(KRScreenFactories::GroupMemberSelectArgs args);
  // The room answer ("conferenceRoomInfoNotice").
  void receiveConferenceRoomInfo(const nlohmann::json& userInfo);
  void gotoConference(const nlohmann::json& room);
  ui::TableViewCellPtr drawCallMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  // The caption of a call record; empty for an unknown status or a negative time.
  static std::string callCaption(int status, int64_t seconds, bool isSender);

  // The members picked for the conference being set up; nullopt when none.
  std::optional<Members> conferenceMember;

 private:
  void closePicker(const ui::ViewControllerPtr& picker);
  void showCodeAlert(int code);
  std::string chatGroupId() const;
  ChatViewController& chat_;
  // A room was asked for and its answer is still to come.
  bool awaitingRoom_ = false;
};

}  // namespace parlix
