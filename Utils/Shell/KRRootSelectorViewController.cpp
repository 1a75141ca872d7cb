#include "Utils/Shell/KRRootSelectorViewController.h"

#include <set>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace parlix {

void KRRootSelectorViewController::loadView() {
  auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
  view->setBackgroundColor(ui::Color::white(248.0 / 255));
  auto weak = weakAs<KRRootSelectorViewController>();
  auto cancel = std::make_shared<ui::Button>(ui::Rect{8, 20, 60, 44});
  cancel->setTitle(std::string(kCancelTitle));
  // Buttons default to white titles, unreadable on this background.
  cancel->setTitleColor(ui::Color::hex(0x1A73B5));
  cancel->addAction([weak] { if (auto self = weak.lock()) self->selectObject(std::monostate{}); },
                    ui::ControlEvent::TouchUpInside);
  view->addSubview(cancel);
  setView(view);
  std::vector<std::shared_ptr<KRConversationInfo>> conversations =
      provider_ ? provider_() : KRMsgManager::shareInstance().conversations();
  const bool friends = selectType_ == kSelectTypeFriend || selectType_ == kSelectTypeSharePeople;
  const bool unions = selectType_ == kSelectTypeShareUnions;
  const bool groups = selectType_ == kSelectTypeGroup || selectType_ == kSelectTypeShareGroups || unions;
  auto isUnion = [](const std::shared_ptr<KRGroupInfo>& group) { return group && group->cat2 == KRGroupInfo::kCat2Union; };
  std::set<std::string> listed;
  double y = 70;
  for (const auto& conversation : conversations) {
    if (!conversation) continue;
    if (friends || groups) {
      const std::string& peer = conversation->peerId;
      // System conversations ("1" to "7") and the folded shielded groups are no chats to share into.
      const bool system = peer.size() == 1 || peer == KRConversationInfo::kShieldGroupPeerId;
      if (system || conversation->groupChat() != groups) continue;
      if (unions && !isUnion(KRGroupsManager::shareInstance().getGroupInfoByGid(conversation->groupId()))) continue;
    }
    listed.insert(conversation->peerId);
    // A group conversation made by a share may carry no name yet: its group's.
    std::optional<std::string> title = conversation->peerName();
    if ((!title || title->empty()) && conversation->groupChat()) {
      if (auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(conversation->groupId())) title = group->name();
    }
    addRow(title && !title->empty() ? *title : conversation->peerId, conversation, y);
    y += kRowHeight;
  }
  if (friends) {
    for (const auto& user : KRContactsManager::shareInstance().getContacts()) {
      if (!user || !user->uid || !listed.insert(*user->uid).second) continue;
      addRow(user->nickName().value_or(*user->uid), user, y);
      y += kRowHeight;
    }
  } else if (groups) {
    for (const auto& group : KRGroupsManager::shareInstance().allGroups()) {
      if (!group || !group->groupId() || (unions && !isUnion(group)) ||
          !listed.insert(KRCommonUtils::GroupChatIdFromGroupId(*group->groupId())).second)
        continue;
      addRow(group->name().value_or(*group->groupId()), group, y);
      y += kRowHeight;
    }
  }
}

void KRRootSelectorViewController::addRow(const std::string& title, KRRootSelection object, double y) {
  if (y > 460) return;  // off the screen
  auto row = std::make_shared<ui::Button>(ui::Rect{0, y, 320, kRowHeight});
  row->setTitle(title);
  row->setTitleColor(ui::Color::hex(0x333333));
  auto weak = weakAs<KRRootSelectorViewController>();
  row->addAction([weak, object] { if (auto self = weak.lock()) self->selectObject(object); },
                 ui::ControlEvent::TouchUpInside);
  view()->addSubview(row);
}

std::shared_ptr<KRConversationInfo> KRRootSelectorViewController::conversationForSelection(
    const KRRootSelection& selection, std::shared_ptr<KRGroupInfo>* groupInfo) {
  return std::visit(
      [&](const auto& object) -> std::shared_ptr<KRConversationInfo> {
        if constexpr (std::is_same_v<std::decay_t<decltype(object)>, std::monostate>) {
          return nullptr;
        } else {
          return KRShareBySendMsgUtils::getShareToConversationWithObject(object, groupInfo);
        }
      },
      selection);
}

void KRRootSelectorViewController::selectObject(const KRRootSelection& object) {
  if (answered_) return;
  answered_ = true;
  if (auto delegate = delegate_.lock())
    delegate->rootSelector(sharedAs<KRRootSelectorViewController>(), object);
}

void KRRootSelectorViewController::showComfirmShareAlert(const std::shared_ptr<KRConversationInfo>& conversation,
                                                         std::function<void(bool confirmed)> comfirmBlock) {
  if (confirming_ || !conversation) return;
  confirming_ = true;
  auto alert = ui::AlertView::make("", conversation->peerName().value_or(conversation->peerId),
                                   std::string(kCancelTitle), {std::string(kConfirmTitle)});
  auto weak = weakAs<KRRootSelectorViewController>();
  alert->showWithHandler([weak, comfirmBlock](ui::AlertView& a, int index) {
    const bool confirmed = index != a.cancelButtonIndex();
    if (auto self = weak.lock()) {
      self->confirming_ = false;
      // Declined, the chooser stays open for another choice.
      if (!confirmed) self->answered_ = false;
    }
    if (comfirmBlock) comfirmBlock(confirmed);
  });
}

}  // namespace parlix
