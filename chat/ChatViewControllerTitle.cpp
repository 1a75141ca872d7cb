// The title bar of the chat screen: title and marks, back button, the two
// right buttons by conversation kind and view type, and the mention and
// attention sheet.
#include "chat/ChatViewController.h"

#include <algorithm>
#include <limits>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace {
void bindAction(ui::Button& button, const std::shared_ptr<const void>& owner, std::function<void()> action) {
  button.removeTarget({}, ui::ControlEvent::TouchUpInside);
  button.removeTarget(owner, ui::ControlEvent::TouchUpInside);
  if (!action) return;
  button.addTarget(owner, [action](ui::Control&, const ui::ControlEventInfo&) { action(); },
                   ui::ControlEvent::TouchUpInside);
}
}  // namespace

void ChatViewController::initTitlebar() {
  auto& c = conversation();
  setTitle(c->peerName().value_or(""));
  if (regionLabel) regionLabel->setHidden(true);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  auto& manager = KRMsgManager::shareInstance();

  if (!isGroupChat()) {
    if (chatViewType_ == 0 && topLeftBtn) topLeftBtn->setTitle(std::string(kBackTitle));
    updateTitleRightToolBarBtn("s_n_toolbar_one_person", "s_n_toolbar_one_person_hover",
                               "s_n_toolbar_one_person_disable", [weak] {
                                 if (auto s = weak.lock()) s->setAction();
                               });
    showChatTopGrip(false);
    hideTitleBarTopRight2();
    if (chatViewType_ == 1 && toolBarRightBtn) toolBarRightBtn->setHidden(true);
  } else {
    if (!c->peerName() || c->peerName()->empty()) setTitle("群聊-" + peerId);
    std::string gid = c->groupId();
    groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
    if (conversationType_ == KRConversationInfo::kTypeChatRoom ||
        conversationType_ == KRConversationInfo::kTypeSubscription)
      bTempGroup = false;
    else if (groupInfo && groupInfo->cat1() != KRGroupInfo::kCatTempGroupChat)
      bTempGroup = false;
    else
      bTempGroup = manager.isTempGroup(gid);
    if (!groupInfo) {
      groupInfo = std::make_shared<KRGroupInfo>();
      groupInfo->setGroupId(KRCommonUtils::GroupIdFromGroupChatId(peerId));
    }
    resizeTitleFrame();
    if (chatViewType_ == 2)
      updateTitleRightToolBarBtn(std::string(kAttentionSetTitle), [weak] {
        if (auto s = weak.lock()) s->AttentionSetAction();
      });
    if (bTempGroup) {
      if (chatViewType_ != 2 && toolBarRightBtn) toolBarRightBtn->setHidden(true);
      if (chatViewType_ != 0) hideTitleBarTopRight2();
      initChatTopGrid();
    } else {
      if (chatViewType_ != 2)
        updateTitleRightToolBarBtn("s_n_chat_timeline_icon", "s_n_chat_timeline_icon_hover",
                                   "s_n_chat_timeline_icon_disable", [weak] {
                                     if (auto s = weak.lock()) s->timeLineAction();
                                   });
      auto again = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
      if (!again) {
        again = std::make_shared<KRGroupInfo>();
        again->setGroupId(gid);
      }
      groupInfo = again;
      groupInfo->setBshowMark(manager.groupShowMark(gid));
      groupInfo->setUserMarkname(manager.groupUserMark(gid));
      if (chatViewType_ != 0) {
        hideTitleBarTopRight2();
        if (toolBarRightBtn) toolBarRightBtn->setHidden(true);
      }
    }
  }
  hideChatTop4SingleChat();
}

void ChatViewController::navBarViewSet(int viewType) {
  if (toolBarRightBtn) toolBarRightBtn->setHidden(false);
  if (viewType == 2) {
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    updateTitleRightToolBarBtn(std::string(kAttentionSetTitle), [weak] {
      if (auto s = weak.lock()) s->AttentionSetAction();
    });
    setTitle(std::string(kAttentionTitle));
  } else if (viewType == 3) {
    setTitle(std::string(kSearchTitle));
  }
  resizeTitleFrame();
}

void ChatViewController::updateTitleRightToolBarBtn(const std::string& title, std::function<void()> action) {
  if (!toolBarRightBtn) return;
  auto& b = *toolBarRightBtn;
  b.setHidden(false);
  for (unsigned state : {ui::ControlState::Normal, ui::ControlState::Highlighted, ui::ControlState::Disabled})
    b.setImage(nullptr, state);
  b.setTitle(title);
  bindAction(b, self(), std::move(action));
  ui::Rect f = b.frame();
  ui::Size text = ui::TextLayout::sizeWithFont(title, b.titleLabel()->font(), {kRightButtonMaxWidth, f.height()});
  if (text.width > f.width()) b.setFrame({f.maxX() - text.width, f.y(), text.width, f.height()});
}

void ChatViewController::updateTitleRightToolBarBtn(const std::string& image, const std::string& hoverImage,
                                                    const std::string& disableImage, std::function<void()> action) {
  if (!toolBarRightBtn) return;
  auto& b = *toolBarRightBtn;
  b.setHidden(false);
  for (unsigned state : {ui::ControlState::Normal, ui::ControlState::Highlighted, ui::ControlState::Disabled})
    b.ui::Button::setTitle("", state);
  b.setImage(ui::Image::named(image), ui::ControlState::Normal);
  b.setImage(ui::Image::named(hoverImage), ui::ControlState::Highlighted);
  b.setImage(ui::Image::named(disableImage), ui::ControlState::Disabled);
  bindAction(b, self(), std::move(action));
}

void ChatViewController::hideTitleBarTopRight2() {
  if (toolBarRightBtn2) toolBarRightBtn2->setHidden(true);
  if (!toolBarRightBtn || !isViewLoaded()) return;
  ui::Rect f = toolBarRightBtn->frame();
  toolBarRightBtn->setFrame({view()->bounds().width() - 10 - f.width(), f.y(), f.width(), f.height()});
}

void ChatViewController::resizeTitleFrame() {
  if (!titleLabel || !privateImg || !notifyTypeImg) return;
  bool marked = false;
  if (chatViewType_ == 0 && !bTempGroup && isGroupChat() && groupInfo) {
    if (groupInfo->cat2 == KRGroupInfo::kCat2Union || conversationType_ == KRConversationInfo::kTypeSubscription) {
      privateImg->setImage(ui::Image::named("s_n_group_union_mark_icon"));
      marked = true;
    } else if (groupInfo->cat1() == KRGroupInfo::kCatPrivateGroup) {
      privateImg->setImage(ui::Image::named("s_n_group_privite_mark_icon"));
      marked = true;
    }
  }
  bool shielded = conversation()->msgNotifyType() == KRConversationInfo::kNotifyShielded;
  privateImg->setHidden(!marked);
  notifyTypeImg->setHidden(!shielded);
  if (shielded) notifyTypeImg->setImage(ui::Image::named("s_n_group_shield_mark_icon"));
  // Title centred with its marks beside it.
  ui::Rect t = titleLabel->frame();
  double textW = std::min(165.0, ui::TextLayout::sizeWithFont(titleLabel->text(), titleLabel->font()).width);
  double marks = (marked ? 18 : 0) + (shielded ? 18 : 0);
  double barW = titleNavBar ? titleNavBar->frame().width() : 320;
  double x = (barW - textW - marks) / 2;
  if (marked) {
    privateImg->setFrame({x, privateImg->frame().y(), 16, 16});
    x += 18;
  }
  titleLabel->setFrame({x, t.y(), textW, t.height()});
  if (shielded) notifyTypeImg->setFrame({x + textW + 2, notifyTypeImg->frame().y(), 16, 16});
}

void ChatViewController::createPopMenu() {
  // The menu's entries and actions come with the group context.
  if (toolBarRightBtn2 && owner_.expired()) toolBarRightBtn2->setHidden(false);
}

void ChatViewController::moreAction() {
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  auto sheet = KRActionSheet::make(
      "",
      [weak](int index) {
        if (auto s = weak.lock()) s->doActionSheetWithButtonIndex(index);
      },
      std::string(kCancelTitle), "", {std::string(kMentionMeTitle), std::string(kMyAttentionTitle)});
  sheet->showInView(view());
}

void ChatViewController::doActionSheetWithButtonIndex(int index) {
  if (index == 0) {
    auto& manager = KRMsgManager::shareInstance();
    std::optional<std::string> mark = groupInfo ? groupInfo->userMarkname() : std::nullopt;
    if (!mark || mark->empty()) mark = manager.groupUserMark(conversation()->groupId());
    if (!mark || mark->empty()) {
      auto engine = KorvaleEngine::shareInstancePtr();
      auto me = engine ? engine->userInfo() : nullptr;
      mark = me ? me->nickName() : std::nullopt;
    }
    beginSearchChatMSgWithSendedString(mark && !mark->empty() ? "@" + *mark : std::string("@"));
  } else if (index == 1) {
    auto vc = make(peerId, peerName, conversation()->peerAvatar(), 2);
    if (auto nav = chatNavigationController()) nav->pushViewController(vc, true);
  }
}

void ChatViewController::AttentionSetAction() {
  // The attention settings screen belongs to the group pages.
}

}  // namespace parlix
