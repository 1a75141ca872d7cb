// Likes on chat pictures: a liked picture flies into the title bar and the
// service posts it into the group's feeds under its author's name.
#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/GenieTransition.h"
#include "platform/ui/ImageView.h"

namespace parlix {

namespace chat_view_controller_likes {

// Writes the body's "setAsFeed" and saves the message; nothing when it
// already says so or the body is no dictionary.
void writeAsFeedMark(const ChatViewController::MsgPtr& m, bool asFeed,
                     const std::shared_ptr<KRConversationInfo>& conversation) {
  nlohmann::json dic = m->msgDic();
  if (!dic.is_object()) return;
  auto found = dic.find("setAsFeed");
  bool now = found != dic.end() && found->is_boolean() && found->get<bool>();
  if (now == asFeed) return;
  dic["setAsFeed"] = asFeed;
  m->setMsgBody(dic.dump());
  KRMsgManager::shareInstance().updateMsg(m, conversation);
}

// The frame of `view` in `host`'s coordinates; its own frame when the two
// are not in one tree.
ui::Rect frameIn(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& host) {
  auto parent = view->superview();
  if (!parent || !host || parent->window() != host->window() || !host->window()) return view->frame();
  return parent->convertRect(view->frame(), host.get());
}

}  // namespace chat_view_controller_likes

void ChatViewController::tapLike(ui::GestureRecognizer& g) {
  if (!tableView) return;
  auto at = g.locationInView(tableView.get());
  auto ip = tableView->indexPathForRowAtPoint(at);
  if (!ip || ip->row < 0 || ip->row >= static_cast<int>(allMessages.size())) return;
  if (!hasNetwork()) return;
  MsgPtr m = allMessages[ip->row];
  // One request per picture: a second tap while the first is out does nothing.
  for (const auto& [tag, liked] : deallikeImgsDic)
    if (liked == m || (liked && liked->msgId == m->msgId)) return;

  auto mark = g.view();
  if (mark) mark->setUserInteractionEnabled(false);
  LikeFlight flight = likeFlight();
  auto fly = makeLikeFlyView(tableView->cellForRowAtIndexPath(*ip), mark, m->isSender, flight.host);
  if (fly) {
    // The flight's end holds the view weakly: the view holds its animation.
    std::weak_ptr<ui::View> weakFly = fly;
    ui::genieInTransition(fly, kLikeFlightDuration, flight.target, ui::GenieEdge::Bottom, [weakFly](bool) {
      auto& guide = KRUserGuideConfig::shareInstance();
      if (!guide.hasLikeWithChatToFeedGuideInChatMsgVc()) {
        KRAlertView::make("", std::string(kLikeGuideText), std::string(kLikeGuideButton),
                          [] { KRUserGuideConfig::shareInstance().setHasLikeWithChatToFeedGuideInChatMsgVc(true); })
            ->show();
      }
      if (auto f = weakFly.lock()) f->removeFromSuperview();
    });
  }
  setChatImgAsFeed(m);
}

ChatViewController::LikeFlight ChatViewController::likeFlight() {
  LikeFlight flight{view(), {}};
  auto owner = owner_.lock();
  auto container = std::dynamic_pointer_cast<GroupContainer>(owner);
  const bool inContainer = container != nullptr;
  const bool inTimeline = owner && owner->className() == KRScreenFactories::kGroupTimeline;
  if (inContainer || inTimeline) flight.host = owner->view();
  auto hostBar = std::dynamic_pointer_cast<KRBaseSuperViewController>(owner);
  if (inContainer) {
    container->expandTab(true, false);
    ui::Rect bar = hostBar && hostBar->titleNavBar ? hostBar->titleNavBar->frame() : ui::Rect{};
    flight.target = {50, bar.y() + bar.height() + 15, 10, 10};
    return flight;
  }
  // Embedded, the chat's own bar is gone: the host's right button takes its place.
  std::shared_ptr<ui::View> right = toolBarRightBtn;
  if (inTimeline && hostBar && hostBar->titleNavBarRightBtn) right = hostBar->titleNavBarRightBtn;
  if (right) flight.target = chat_view_controller_likes::frameIn(right, flight.host).insetBy(15, 15);
  return flight;
}

std::shared_ptr<ui::View> ChatViewController::makeLikeFlyView(const ui::TableViewCellPtr& cell,
                                                              const std::shared_ptr<ui::View>& mark, bool ownPicture,
                                                              const std::shared_ptr<ui::View>& host) {
  if (!cell || !host) return nullptr;
  auto picture = std::dynamic_pointer_cast<ui::ImageView>(cell->viewWithTag(kTagPicture));
  if (!picture) return nullptr;
  ui::Rect p = chat_view_controller_likes::frameIn(picture, host);
  auto container = std::make_shared<ui::View>(ui::Rect{p.x(), p.y() - 12, p.width() + 13, p.height() + 12});
  container->setBackgroundColor(ui::Color::clear());
  auto copy = std::make_shared<ui::ImageView>(ui::Rect{0, 12, p.width(), p.height()});
  copy->setImage(picture->image());
  copy->setContentMode(picture->contentMode());
  copy->layer().cornerRadius = 6;
  copy->setClipsToBounds(true);
  container->addSubview(copy);
  auto button = std::make_shared<ui::Button>();
  button->setBackgroundColor(ui::Color::clear());
  button->setImage(ui::Image::named(ownPicture ? "s_n_like_gray_hover" : "s_n_like_hover"), ui::ControlState::Normal);
  if (mark) {
    ui::Rect f = chat_view_controller_likes::frameIn(mark, host);
    button->setFrame({f.x() - container->frame().x(), f.y() - container->frame().y(), f.width(), f.height()});
  }
  container->addSubview(button);
  host->addSubview(container);
  return container;
}

void ChatViewController::setChatImgAsFeed(const MsgPtr& m) {
  if (!m) return;
  ConversationPtr conv = conversation();
  chat_view_controller_likes::writeAsFeedMark(m, true, conv);
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const std::string author = m->isSender ? engine->uid() : m->senderUserId.value_or("");
  const int32_t tag = engine->getConnectTag();
  requestTags.push_back(tag);
  deallikeImgsDic[tag] = m;
  auto target = groupInfo ? groupInfo->chatRelatedGroupInfo() : nullptr;
  // Without a group record nothing is asked; the mark stays as written.
  if (!target) return;

  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // The message and its conversation are held: a closed screen still takes the mark back.
  engine->addOnAppServiceBlock(
      [weak, m, conv](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (self) {
          std::erase(self->requestTags, tag);
          self->deallikeImgsDic.erase(tag);
        }
        auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
        if (reply && !errorText) return;
        chat_view_controller_likes::writeAsFeedMark(m, false, conv);
        if (!self) return;
        auto text = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply);
        if (!text || text->empty()) text = errorText;
        if (text && !text->empty()) utils::KRUIUtils::showCommonTip(*text, self->view());
      },
      tag);
  base::Error error;
  if (!engine->addFeedStatusFromChat(target->groupId().value_or(""), author, m->serMsgId().value_or(""), tag, &error))
    PLX_LOG_WARN("picture like not sent: {}", error.description);
}

}  // namespace parlix
