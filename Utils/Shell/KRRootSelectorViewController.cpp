#include "Utils/Shell/KRRootSelectorViewController.h"

#include "Engine/Model/KRConversationInfo.h"
#include "data/KRMsgManager.h"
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
  cancel->addAction([weak] { if (auto self = weak.lock()) self->selectObject(std::monostate{}); },
                    ui::ControlEvent::TouchUpInside);
  view->addSubview(cancel);
  std::vector<std::shared_ptr<KRConversationInfo>> conversations =
      provider_ ? provider_() : KRMsgManager::shareInstance().conversations();
  double y = 70;
  for (const auto& conversation : conversations) {
    if (!conversation || y > 460) break;
    auto row = std::make_shared<ui::Button>(ui::Rect{0, y, 320, 44});
    row->setTitle(conversation->peerName().value_or(conversation->peerId));
    row->addAction(
        [weak, conversation] {
          if (auto self = weak.lock()) self->selectObject(conversation);
        },
        ui::ControlEvent::TouchUpInside);
    view->addSubview(row);
    y += 44;
  }
  setView(view);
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
    if (auto self = weak.lock()) self->confirming_ = false;
    if (comfirmBlock) comfirmBlock(index != a.cancelButtonIndex());
  });
}

}  // namespace parlix
