/*
 * Builds the small panel that confirms a finished share and asks whether to go back or stay. The
 * layout is registered once under a name; the factory loads a view through that name, then adds
 * what differs per share, the block and the back title. Both buttons lead to one private step,
 * which takes the block out before running it, so the answer is given once.
 */
#include "Utils/Shell/KRSDKShareSucessView.h"

#include "Utils/KRTextFormat.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

KRSDKShareSucessView::KRSDKShareSucessView() = default;

void KRSDKShareSucessView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Called before each load, so only the first call registers the builder.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto view = std::make_shared<KRSDKShareSucessView>();
    view->setFrame({0, 0, 290, 150});
    view->setBackgroundColor(ui::Color::rgb255(242, 242, 242));
    view->layer().cornerRadius = 3;
    view->sentLabel = std::make_shared<ui::Label>(ui::Rect{11, 24, 268, 24});
    view->sentLabel->setText(std::string(kSentText));
    view->sentLabel->setFont(ui::Font::boldSystemFont(16));
    view->sentLabel->setTextAlignment(ui::TextAlignment::Center);
    view->sentLabel->setBackgroundColor(ui::Color::clear());
    view->addSubview(view->sentLabel);

    // The view owns its buttons and they own these actions; a strong pointer here would be a cycle
    // that keeps the view alive for good.
    std::weak_ptr<KRSDKShareSucessView> weak = view;
    view->backBtn = ui::Button::withType(ui::ButtonType::Custom);
    view->backBtn->setFrame({11, 84, 128, 44});
    view->backBtn->setBackgroundImage(
        ui::Image::named("1.6.0_friendsQuan_message_bg_btn.png")->stretchableImage(20, 20));
    view->backBtn->setTitleColor(ui::Color::hex(0x333333));
    view->backBtn->addAction([weak] { if (auto s = weak.lock()) s->backToAppAction(); },
                             ui::ControlEvent::TouchUpInside);
    view->addSubview(view->backBtn);

    view->stayBtn = ui::Button::withType(ui::ButtonType::Custom);
    // The two buttons fill the 290 width evenly: 11 + 128 = 139, a gap of 12, then 151 + 128 =
    // 279, which leaves 11 on the right.
    view->stayBtn->setFrame({151, 84, 128, 44});
    view->stayBtn->setBackgroundImage(ui::Image::named("s_new_green_action")->stretchableImage(37, 19));
    view->stayBtn->setTitle(std::string(kStayTitle));
    view->stayBtn->setTitleColor(ui::Color::whiteColor());
    view->stayBtn->addAction([weak] { if (auto s = weak.lock()) s->stayInParlixAction(); },
                             ui::ControlEvent::TouchUpInside);
    view->addSubview(view->stayBtn);
    return view;
  });
}

std::shared_ptr<KRSDKShareSucessView> KRSDKShareSucessView::initWithShareAppName(const std::string& name,
                                                                                 SelectBlock block) {
  registerInterface();
  auto view = ui::loadInterface<KRSDKShareSucessView>(kInterfaceName);
  if (!view) return nullptr;
  view->selectBlock = std::move(block);
  // The title needs the sender's name, so the builder leaves it out. "Demo" gives "返回Demo", an
  // empty name "返回应用".
  view->backBtn->setTitle(KRTextFormat::withText(kBackFormat, name.empty() ? kNoAppName : name));
  return view;
}

void KRSDKShareSucessView::backToAppAction() { select(false); }

void KRSDKShareSucessView::stayInParlixAction() { select(true); }

void KRSDKShareSucessView::select(bool stay) {
  // One answer: a second tap while the window closes finds no block.
  auto block = std::move(selectBlock);
  // A moved-from `std::function` has no guaranteed state, so it is emptied explicitly.
  selectBlock = nullptr;
  // The block may close the window and drop the last owner, so the view holds itself until the
  // block returns.
  auto keep = shared_from_this();
  if (block) block(stay);
}

}  // namespace parlix
