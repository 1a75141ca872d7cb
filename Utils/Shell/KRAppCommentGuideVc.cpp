#include "Utils/Shell/KRAppCommentGuideVc.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace parlix {

void KRAppCommentGuideVc::loadView() {
  auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
  view->setBackgroundColor(ui::Color::white(1.0));
  auto label = std::make_shared<ui::Label>(ui::Rect{20, 120, 280, 40});
  label->setText("喜欢我们吗？给个评价吧");
  view->addSubview(label);
  double y = 200;
  for (std::string_view title : {kRateTitle, kRefuseTitle, kComplainTitle}) {
    auto button = std::make_shared<ui::Button>(ui::Rect{40, y, 240, 44});
    button->setTitle(std::string(title));
    std::weak_ptr<KRAppCommentGuideVc> weak =
        std::static_pointer_cast<KRAppCommentGuideVc>(shared_from_this());
    button->addAction(
        [weak] {
          if (auto self = weak.lock()) self->finish();
        },
        ui::ControlEvent::TouchUpInside);
    view->addSubview(button);
    y += 60;
  }
  setView(view);
}

void KRAppCommentGuideVc::finish() {
  if (auto delegate = delegate_.lock())
    delegate->cancelAppCommentGuideVc(std::static_pointer_cast<KRAppCommentGuideVc>(shared_from_this()));
}

}  // namespace parlix
