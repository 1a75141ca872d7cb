/*
 * Lets the user pick one of three push modes for a group and carries the choice through. Showing
 * the sheet records the group and its present mode; a tap on a different mode sends a request, and
 * the local copies are updated either right after sending or when a good reply arrives. The button
 * index, the position in groupMsgRemindTypes and the mode sent are the same number, so their
 * orders must stay in step. The state block hears the outcome last.
 */
#include "Utils/Views/KRMsgNoticeActionSheet.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRHudPlacement.h"
#include "Utils/KRTextFormat.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Text.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace kr_msg_notice_action_sheet {

// Absent text becomes an empty string. The cast matters because tolower is undefined for negative
// char values, which bytes of UTF-8 text can be.
std::string lower(const std::optional<std::string>& text) {
  std::string out = text.value_or("");
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace kr_msg_notice_action_sheet

// The caller must keep the returned pointer: the sheet's and the request's blocks hold it weakly,
// so once it is released a tap or a reply does nothing.
std::shared_ptr<KRMsgNoticeActionSheet> KRMsgNoticeActionSheet::initWithOwnerView(
    const std::shared_ptr<ui::View>& ownerView, bool isWaitServer, StateBlock stateBlock) {
  auto sheet = std::make_shared<KRMsgNoticeActionSheet>();
  sheet->ownerView_ = ownerView;
  sheet->isWaitServer_ = isWaitServer;
  sheet->stateBlock_ = std::move(stateBlock);
  return sheet;
}

void KRMsgNoticeActionSheet::showWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group) {
  auto owner = ownerView_.lock();
  if (!owner || !group) return;
  groupinfo_ = group;
  // Stays -1 when the record names no known mode, and then each of the three buttons counts as a
  // new choice.
  oldNotifyType_ = -1;
  const auto& types = KRCommonUtils::groupMsgRemindTypes();
  const std::string remind = kr_msg_notice_action_sheet::lower(group->groupremind());
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i] == remind) oldNotifyType_ = int(i);
  }
  auto& manager = KRMsgManager::shareInstance();
  const std::string gid = group->groupId().value_or("");
  std::string name = manager.getLocalGnameByGid(gid);
  if (name.empty()) name = group->name().value_or("");
  const int current = manager.remindTagAtGroup(gid);
  std::weak_ptr<KRMsgNoticeActionSheet> weak = weak_from_this();
  // This object owns the sheet and the sheet is given the block, so a strong pointer here could
  // keep both alive for good.
  sheet_ = KRActionSheet::make(KRTextFormat::withText(kTitleFormat, name), [weak](int index) {
    if (auto self = weak.lock()) self->changeMsgNotifyTypeActionBlock(index);
  });
  const std::string_view titles[] = {kRemindAll, kRemindSmart, kRemindShield};
  // A tag of -1 is ticked as push all, like 0; a value outside -1 to 2 leaves all buttons
  // unticked.
  const int ticked = (current == -1 || current == 0) ? 0 : (current == 1 ? 1 : (current == 2 ? 2 : -1));
  for (int i = 0; i < 3; ++i) {
    sheet_->addButtonWithTitle(std::string(titles[i]) + (i == ticked ? std::string(kCurrentMark) : ""));
  }
  sheet_->setCancelButtonIndex(sheet_->addButtonWithTitle(std::string(kCancel)));
  sheet_->showInView(owner);
}

void KRMsgNoticeActionSheet::changeMsgNotifyTypeActionBlock(int index) {
  if (index >= 0 && index <= 2 && index != oldNotifyType_) {
    sendRemindRequest(index);
    return;
  }
  // Reached by cancel and by choosing the present mode again: -1 with success tells the caller
  // that nothing changed.
  if (stateBlock_) stateBlock_(-1, true, std::nullopt);
}

void KRMsgNoticeActionSheet::sendRemindRequest(int mode) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupinfo_) return;
  if (isWaitServer_) {
    // Without an owner view only the progress display is dropped; the request is still sent.
    if (auto owner = ownerView_.lock()) {
      prepareHud_ = std::make_shared<ui::ProgressHUD>(owner);
      const double top = KRCommonUtils::isUpperSDK() ? 67 : 47;
      utils::keepHudBelow(*prepareHud_, owner->bounds(), top);
      prepareHud_->removeFromSuperviewOnHide = true;
      prepareHud_->setLabelText(std::string(kSetting));
      owner->addSubview(prepareHud_);
      prepareHud_->show(false);
    }
  }
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<KRMsgNoticeActionSheet> weak = weak_from_this();
  const bool wait = isWaitServer_;
  // Registered under the tag before the request goes out, so the reply finds its block waiting.
  engine->addOnAppServiceBlock(
      [weak, mode, wait](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        // Without waiting, the change was applied at sending, and handling the reply would apply
        // and report it twice.
        if (!self || !wait) return;
        if (self->prepareHud_) self->prepareHud_->hide(true);
        auto error = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        // Success needs both a reply and no error text in it.
        self->applyChange(mode, reply.has_value() && !error, error);
      },
      tag);
  base::Error error;
  engine->groupuserUpdateExtendInfoWithGidUidRemind(groupinfo_->groupId().value_or(""), engine->uid(), mode, tag,
                                                    &error);
  if (!isWaitServer_) applyChange(mode, true, std::nullopt);
}

void KRMsgNoticeActionSheet::applyChange(int mode, bool success, const std::optional<std::string>& error) {
  if (!groupinfo_) return;
  auto& manager = KRMsgManager::shareInstance();
  const std::string gid = groupinfo_->groupId().value_or("");
  const int shielded = KRConversationInfo::kNotifyShielded;
  // Only entering or leaving the shielded mode touches the conversation. The old mode is the one
  // read when the sheet was shown, so it still holds the previous value here.
  if (success && (oldNotifyType_ == shielded || mode == shielded)) {
    if (auto conversation = manager.getConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(gid))) {
      conversation->setMsgSequece(conversation->msgSequece() + 1);
      if (oldNotifyType_ == shielded) {
        conversation->markAllMessageReaded();
        manager.setSyncGroupMsgWithChangeNotifyType(gid);
      }
    }
  }
  // A failed request in waiting mode leaves the local copies as they were and is only reported.
  if (success || !isWaitServer_) {
    const auto& types = KRCommonUtils::groupMsgRemindTypes();
    if (mode >= 0 && size_t(mode) < types.size()) groupinfo_->setGroupremind(types[size_t(mode)]);
    manager.setLocalGroupCat(groupinfo_, gid);
    KRGroupsManager::shareInstance().updateGroupInfo(groupinfo_);
  }
  // Called after the updates, so the block can read the new mode from the group record.
  if (stateBlock_) stateBlock_(mode, success, error);
}

}  // namespace parlix
