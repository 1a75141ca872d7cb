/*
 * Starts voice calls from a chat and draws the records that calls leave in it. A call to a friend
 * passes the microphone permission and the checks on network and running conference, is placed
 * through the media manager, and then gets its screen. In a group the same start opens a member
 * picker; the chosen members wait in conferenceMember until the room answer arrives, which joins
 * the room, invites them and opens the conference screen. The picker also serves gifts, so a mark
 * in giftPicker decides where a pick goes. Callbacks hold the chat weakly and do nothing once it
 * has gone.
 */
#include "chat/ChatCalls.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Shell/ConferenceInfo.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatViewController.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

void ChatCalls::callFriend() {
  std::weak_ptr<ChatViewController> weak = chat_.weakAs<ChatViewController>();
  av::AudioSession::sharedInstance().requestRecordPermission([weak](bool granted) {
    // The answer is taken to the main queue before the chat is touched, and the weak pointer is
    // locked there, so a chat closed in the meantime is left alone.
    base::MainQueue::shared().async([weak, granted] {
      auto s = weak.lock();
      if (!s) return;
      if (granted)
        s->calls->beginMediaCall();
      else
        s->showAlertWithMsg(utils::KRUIUtils::documentOfAudioDenied());
    });
  });
}

void ChatCalls::beginMediaCall() {
  auto& media = VoicemediaManager::shareInstance();
  if (media.hasNotNetWork()) {
    utils::KRUIUtils::showAlertWithMsg(kNoNetworkMessage, std::string(kNoNetworkTitle));
    return;
  }
  if (media.currentConferenceId()) {
    utils::KRUIUtils::showAlertWithMsg(kInConferenceMessage);
    return;
  }
  // In a group nothing is called yet; the call goes on from the picker's answer.
  if (chat_.isGroupChat()) {
    KRScreenFactories::GroupMemberSelectArgs args;
    args.groupInfo = chat_.groupInfo;
    args.sourceType = kConferencePickSource;
    presentMemberPicker(std::move(args));
    return;
  }
  base::Error error;
  // The call is placed before its screen is made, so a refusal shows an alert and leaves the stack
  // as it was.
  if (!media.callUser(chat_.peerId, &error)) {
    showCodeAlert(error.code);
    return;
  }
  KRScreenFactories::PhoneCallsArgs args;
  args.isCallFriend = true;
  args.calledUid = chat_.peerId;
  if (auto nav = chat_.chatNavigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kPhoneCalls, std::move(args)), true);
  // Every refusal above has returned by now, so the mark is set for a call that was really placed.
  media.setIsInConference(VoicemediaManager::kInCall);
}

void ChatCalls::presentMemberPicker(KRScreenFactories::GroupMemberSelectArgs args) {
  auto nav = chat_.chatNavigationController();
  if (!nav) return;
  // The answers name the picker they came from, made only below.
  auto picker = std::make_shared<std::weak_ptr<ui::ViewController>>();
  std::weak_ptr<ChatViewController> weak = chat_.weakAs<ChatViewController>();
  args.didSelectContacts = [weak, picker](const Members& members) {
    if (auto s = weak.lock()) s->calls->contactSelectVcDidSelectContacts(picker->lock(), members);
  };
  args.didCancel = [weak, picker] {
    if (auto s = weak.lock()) s->calls->contactSelectDidCancel(picker->lock());
  };
  // The callbacks move into the screen with args, before the screen's pointer exists, so they
  // share a slot that is filled right after. The slot is weak, because a strong one would let the
  // screen own itself through its callbacks.
  auto screen = KRScreenFactories::make(KRScreenFactories::kGroupMemberSelect, std::move(args));
  *picker = screen;
  nav->presentViewController(screen, true);
}

// The picker may already be gone, in which case there is nothing to close. One on top of a
// navigation stack is popped, and one that was presented is dismissed.
void ChatCalls::closePicker(const ui::ViewControllerPtr& picker) {
  if (!picker) return;
  if (auto nav = picker->navigationController(); nav && nav->topViewController() == picker)
    nav->popViewController(true);
  else
    picker->dismissViewController(true);
}

void ChatCalls::contactSelectVcDidSelectContacts(const ui::ViewControllerPtr& picker, const Members& members) {
  closePicker(picker);
  // Read before the mark is cleared below, because the choice between gift and conference still
  // depends on it.
  const bool forGift = chat_.giftPicker->choosingReceiver();
  // The gift mark lasts for one pick only.
  chat_.giftPicker->endReceiverPick();
  if (members.empty()) {
    // An empty pick also drops the members of an earlier one, so they cannot be invited by
    // mistake.
    conferenceMember.reset();
    return;
  }
  if (forGift) {
    chat_.giftPicker->receiverChosen(members.front());
    return;
  }
  // Members and mark are set before the request goes out, so even an immediate answer finds them
  // ready.
  conferenceMember = members;
  awaitingRoom_ = true;
  VoicemediaManager::shareInstance().conferenceRequestRoomWithGroupID(chatGroupId());
}

void ChatCalls::contactSelectDidCancel(const ui::ViewControllerPtr& picker) {
  closePicker(picker);
  // Without this the next conference pick would be taken for the choice of a gift's receiver.
  chat_.giftPicker->endReceiverPick();
}

void ChatCalls::receiveConferenceRoomInfo(const nlohmann::json& userInfo) {
  // Every open chat hears the answer; only the one that asked acts on it.
  if (!awaitingRoom_) return;
  // Cleared at once, so a repeated answer to the same request is ignored.
  awaitingRoom_ = false;
  auto& media = VoicemediaManager::shareInstance();
  // The previous conference's details go first, so none of the early exits below leaves them
  // behind.
  media.setCurConferenceInfo(nullptr);
  const nlohmann::json info = userInfo.is_object() ? userInfo : nlohmann::json::object();
  const auto* room = base::json::find(info, "roomid");
  const std::string roomId = room ? base::json::toString(*room) : std::string();
  // Either an error field or a room id that reads "0" means that no room was given.
  if (base::json::find(info, "error") || (room && roomId == "0")) {
    utils::KRUIUtils::showAlertWithMsg(kNoRoomMessage);
    return;
  }
  const std::string key = base::json::stringForKey(info, "key");
  base::Error error;
  if (!media.callRoom(roomId, key, &error)) {
    showCodeAlert(error.code);
    return;
  }
  std::vector<std::string> uids;
  // Empty entries and members without a uid are passed over, since an invitation needs a uid.
  for (const auto& m : conferenceMember.value_or(Members{}))
    if (m && m->uid) uids.push_back(*m->uid);
  media.setCurConferenceInfo(ConferenceInfo::initConferenceInfoByDic(info));
  // A failed invitation is logged and no more: the room has been joined by then, so the conference
  // still opens.
  base::Error inviteError;
  if (!media.conferenceInviteUsers(uids, chatGroupId(), roomId, key, &inviteError))
    PLX_LOG_WARN("conference invitations for room {} not sent: {}", roomId, inviteError.description);
  std::weak_ptr<ChatViewController> weak = chat_.weakAs<ChatViewController>();
  // The block takes its own copy of info, because userInfo is a reference that may not outlive
  // this call.
  base::MainQueue::shared().async([weak, info] {
    if (auto s = weak.lock()) s->calls->gotoConference(info);
  });
}

void ChatCalls::gotoConference(const nlohmann::json& room) {
  auto& media = VoicemediaManager::shareInstance();
  media.setIsInConference(VoicemediaManager::kInConference);
  media.setIsInConferenceVc(true);
  KRScreenFactories::ConferenceArgs args;
  args.isOrganizer = true;
  args.groupInfo = chat_.groupInfo;
  auto text = [&room](const char* key) {
    const auto* v = base::json::find(room, key);
    return v ? base::json::toString(*v) : std::string();
  };
  auto engine = KorvaleEngine::shareInstancePtr();
  // The chat's own group id comes first; the one from the room answer fills in when the chat has
  // none.
  std::string gid = chat_.groupInfo ? chat_.groupInfo->groupId().value_or("") : std::string();
  args.userInfo = {{"roomid", text("roomid")},
                   {"uid", engine ? engine->uid() : std::string()},
                   {"groupid", gid.empty() ? text("groupid") : gid},
                   {"key", text("key")}};
  if (auto nav = chat_.chatNavigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kConference, std::move(args)), true);
}

void ChatCalls::showCodeAlert(int code) {
  switch (code) {
    case VoicemediaManager::kErrorBadParameter:
      utils::KRUIUtils::showAlertWithMsg(kBadParameterText);
      break;
    case VoicemediaManager::kErrorInCall:
      utils::KRUIUtils::showAlertWithMsg(kInCallText);
      break;
    case VoicemediaManager::kErrorBadNetwork:
      utils::KRUIUtils::showAlertWithMsg(kBadNetworkText);
      break;
    default:
      // Other codes bring up no alert.
      break;
  }
}

std::string ChatCalls::chatGroupId() const {
  if (chat_.groupInfo && chat_.groupInfo->groupId()) return *chat_.groupInfo->groupId();
  return chat_.conversation()->groupId();
}

// The caption depends on the side that reads it: status 1 is a busy peer to the caller but a
// cancelled call to the other side. Status 2 shows the duration, and a negative duration or an
// unknown status gives an empty caption.
std::string ChatCalls::callCaption(int status, int64_t seconds, bool isSender) {
  switch (status) {
    case 0:
      return isSender ? "取消" : "未接来电";
    case 1:
      return isSender ? "对方忙" : "取消";
    case 2:
      return seconds < 0 ? std::string() : KRMsgItemInfo::timeTostring(static_cast<int32_t>(seconds));
    case 3:
      return isSender ? "无应答" : "未接来电";
    default:
      return {};
  }
}

ui::TableViewCellPtr ChatCalls::drawCallMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  // A cell of another kind or a row outside the message list is handed back unchanged.
  if (!row || !row->bubbleBtn || ip.row < 0 || size_t(ip.row) >= chat_.allMessages.size()) return cell;
  const auto& m = chat_.allMessages[size_t(ip.row)];
  if (!m) return cell;
  // Outside input: anything that does not parse gives an empty caption.
  nlohmann::json call = base::json::dictForKey(base::json::dictForKey(m->msgBodyDic(), "data"), "callmsg");
  std::string caption;
  if (const auto* status = base::json::find(call, "CallStatus"); status && !status->is_null())
    caption = callCaption(base::json::toInt(*status, -1), base::json::int64ForKey(call, "callTime"), m->isSender);

  auto bubble = row->bubbleBtn;
  ui::Rect b = bubble->frame();
  // For an own message the record ends 10 points left of the avatar, so its left edge is the
  // avatar's x less 10 and the record's width. Other rows keep the bubble's x.
  const double x = m->isSender && row->roundAvatar ? row->roundAvatar->frame().x() - 10 - kRecordWidth : b.x();
  b = {x, b.y(), kRecordWidth, kRecordHeight};
  bubble->setFrame(b);
  bubble->setBackgroundImage(nullptr, ui::ControlState::Normal);
  bubble->setBackgroundImage(nullptr, ui::ControlState::Highlighted);
  auto parent = bubble->superview();
  if (!parent) return cell;

  // The picture goes into the bubble's parent, not the bubble, because b is in the parent's
  // coordinates.
  auto picture = std::make_shared<ui::ImageView>(b);
  picture->setImage(ui::Image::named("topmenu_01"));
  picture->setAutoresizingMask(bubble->autoresizingMask());
  picture->setBackgroundColor(ui::Color::whiteColor());
  picture->layer().cornerRadius = 6;
  picture->setClipsToBounds(true);
  picture->setTag(kTagRecordPicture);
  parent->addSubview(picture);

  // With b.x() at 100 the strip runs from 101 to 152 for an own message and from 105 to 156 for a
  // received one.
  ui::Rect strip{b.x() + (m->isSender ? 1 : 5), b.y() + 34, 51, 14};
  auto mask = std::make_shared<ui::ImageView>(strip);
  if (auto art = ui::Image::named("s_n_chat_img_mask")) mask->setImage(art->stretchableImage(13, 0));
  mask->setTag(kTagRecordStrip);
  parent->addSubview(mask);
  // The label has the strip's frame and is added after it, so the white caption lies on top of the
  // mask.
  auto label = std::make_shared<ui::Label>(strip);
  label->setNumberOfLines(1);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setFont(ui::Font::systemFont(8));
  label->setTextColor(ui::Color::whiteColor());
  label->setBackgroundColor(ui::Color::clear());
  label->setText(caption);
  label->setTag(kTagRecordCaption);
  parent->addSubview(label);
  return cell;
}

}  // namespace parlix
