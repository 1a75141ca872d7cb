/*
 * Answers the send action's questions about a typed text and builds the sender's part of the
 * message extension. The length check, the cut and the alert all take their bound from
 * `admittedMeasure`, so what is refused, kept and told agree. Nothing is stored here: limits,
 * peers, contact and user are read anew on each call.
 */
#include "chat/ChatTextSender.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/KRTextFormat.h"
#include "data/KRContactsManager.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace chat_text_sender {
// Half the limit, taken unsigned as the service does: a negative limit admits
// any length rather than none.
uint64_t admittedMeasure() { return static_cast<uint64_t>(KRCommonUtils::getMaxTextLenght()) / 2; }
}  // namespace chat_text_sender

// With a configured limit of 1000 the bound is 500: a measure of 500 passes and 501 fails.
bool ChatTextSender::checkTextMessageLenght(std::string_view text) {
  return static_cast<uint64_t>(KRCommonUtils::getHanziTextNum(text)) <= chat_text_sender::admittedMeasure();
}

// Unlike the length limit, this one is not halved. Compared unsigned, a negative limit turns into
// a huge one and admits any count, while 0 admits only a text without expressions.
bool ChatTextSender::checkTextMessageEmojiCount(std::string_view text) {
  return static_cast<uint64_t>(KRCommonUtils::emojiCountInText(text)) <=
         static_cast<uint64_t>(KRCommonUtils::getMaxEmojiCount());
}

std::string ChatTextSender::cutToLengthLimit(std::string_view text) {
  const uint64_t admitted = chat_text_sender::admittedMeasure();
  if (admitted > static_cast<uint64_t>(INT64_MAX)) return std::string(text);
  return KRCommonUtils::getHanziTextWithText(text, static_cast<int64_t>(admitted));
}

// Names the bound the check and the cut apply (a Chinese character counts
// one, two ASCII characters one), not the configured weight limit behind it.
std::string ChatTextSender::tooLongAlert() {
  const uint64_t admitted = chat_text_sender::admittedMeasure();
  return KRTextFormat::withNumbers(kTooLongFormat, {static_cast<int64_t>(std::min<uint64_t>(admitted, INT64_MAX))});
}

std::string ChatTextSender::tooManyExpressionsAlert() {
  return KRTextFormat::withNumbers(kTooManyExpressionsFormat, {KRCommonUtils::getMaxEmojiCount()});
}

// The whole text must match; a switch with so much as a space added is an ordinary text.
bool ChatTextSender::isCallModuleSwitch(std::string_view text) {
  return text == kCallPanelSwitch || text == kGroupCallSwitch;
}

std::vector<std::string> ChatTextSender::debugSwitchPeers() {
  std::vector<std::string> peers;
  const nlohmann::json list = DeploymentSettings::value(kDebugPeersSetting);
  if (!list.is_array()) return peers;
  // Entries that are not strings are skipped, since `get<std::string>` would throw on them.
  for (const auto& p : list)
    if (p.is_string()) peers.push_back(p.get<std::string>());
  return peers;
}

bool ChatTextSender::isDebugSwitch(std::string_view text, const std::string& peerId) {
  // The text is compared first, so an ordinary message costs neither the setting nor the contact
  // lookup.
  if (text != kDebugSwitch) return false;
  const auto peers = debugSwitchPeers();
  if (std::find(peers.begin(), peers.end(), peerId) == peers.end()) return false;
  auto contact = KRContactsManager::shareInstance().getContactByUserId(peerId);
  return contact && contact->followMe;
}

nlohmann::json ChatTextSender::extensionFor(bool groupChat, bool tempGroup, const std::shared_ptr<KRGroupInfo>& group) {
  nlohmann::json uinfo = nlohmann::json::object();
  auto engine = KorvaleEngine::shareInstancePtr();
  // `id` is present even without an engine, as an empty string; the other keys are left out when
  // their value is unknown.
  uinfo["id"] = engine ? engine->uid() : std::string();
  if (auto me = engine ? engine->userInfo() : nullptr) {
    if (const auto& nick = me->nickName()) uinfo["nickname"] = *nick;
    if (me->avatarId) uinfo["avatar"] = *me->avatarId;
  }
  if (groupChat && !tempGroup && group && group->userMarkname()) uinfo["group_mark"] = *group->userMarkname();
  // The inner braces form one key and value pair, which the JSON library reads as an object with a
  // single member.
  return nlohmann::json{{std::string(KRMsgItemInfo::kExtUserInfo), uinfo}};
}

}  // namespace parlix
