#include "Utils/Views/KRUserOperationVc.h"

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Views/KRCardView.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace {
// Titles of the buttons by tag - 30.
constexpr std::string_view kTitles[] = {"查看资料", "", "特别关注", "移出群组", "私聊", "@TA", "送礼物"};
constexpr double kSheetWidth = 320;
constexpr double kSheetHeight = 480;
constexpr double kCardTop = 120;
}  // namespace

void KRUserOperationVc::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto sheet = std::make_shared<KRUserOperationVc>();
    sheet->setFrame(ui::Rect(0, 0, kSheetWidth, kSheetHeight));
    sheet->setBackgroundColor(ui::Color::white(0, 0.4));
    sheet->backgroundButton = std::make_shared<ui::Button>(sheet->bounds());
    sheet->addSubview(sheet->backgroundButton);
    auto card = std::make_shared<ui::View>(ui::Rect(20, kCardTop, 280, 170));
    card->setBackgroundColor(ui::Color::whiteColor());
    sheet->cardView = KRCardView::load();
    sheet->cardView->setFrame(ui::Rect(0, 0, 280, 80));
    card->addSubview(sheet->cardView);
    for (int tag = kProfileTag; tag <= kLastTag; ++tag) {
      const int i = tag - kProfileTag;
      auto button = std::make_shared<ui::Button>(ui::Rect(4 + (i % 4) * 68, 84 + (i / 4) * 42, 66, 40));
      button->setTag(tag);
      button->setTitle(std::string(kTitles[i]));
      button->setTitleColor(ui::Color::black());
      card->addSubview(button);
    }
    sheet->addSubview(card);
    return sheet;
  });
}

std::shared_ptr<KRUserOperationVc> KRUserOperationVc::load() {
  registerInterface();
  auto sheet = ui::loadInterface<KRUserOperationVc>(kInterfaceName);
  if (!sheet) return nullptr;
  std::weak_ptr<KRUserOperationVc> weak = sheet;
  sheet->backgroundButton->addTarget(
      sheet, [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->dismissed();
      },
      ui::ControlEvent::TouchUpInside);
  for (int tag = kProfileTag; tag <= kLastTag; ++tag) {
    sheet->buttonWithTag(tag)->addTarget(
        sheet, [weak, tag](ui::Control&, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) self->pressed(tag);
        },
        ui::ControlEvent::TouchUpInside);
  }
  return sheet;
}

std::shared_ptr<ui::Button> KRUserOperationVc::buttonWithTag(int tag) const {
  return std::dynamic_pointer_cast<ui::Button>(const_cast<KRUserOperationVc*>(this)->viewWithTag(tag));
}

void KRUserOperationVc::setIsPayattenion(bool payAttention) {
  if (auto b = buttonWithTag(kAttentionTag)) {
    b->setTitle(std::string(payAttention ? kCancelAttentionTitle : kPayAttentionTitle));
  }
}

void KRUserOperationVc::setIshiddenDeleteBtn(bool hidden) {
  if (auto b = buttonWithTag(kDeleteTag)) b->setHidden(hidden);
}

void KRUserOperationVc::setCardViewWith(const std::shared_ptr<KRUserInfo>& user) {
  auto info = std::make_shared<KRCardInfo>();
  info->setCardType(KRCardInfo::kPerson);
  if (user) {
    info->uid = user->uid;
    info->name = user->realNickName();
    info->avatar = user->avatarId;
    std::string line = user->gender.value_or("") == "m" ? "男" : user->gender ? "女" : "";
    if (user->age() > 0) line += (line.empty() ? "" : " ") + std::to_string(user->age()) + "岁";
    info->title = line;
  }
  if (cardView) cardView->setCinfo(info);
  if (auto window = ui::Application::shared().keyWindow()) {
    setFrame(window->bounds());
    if (backgroundButton) backgroundButton->setFrame(bounds());
    window->addSubview(self());
  }
}

void KRUserOperationVc::pressed(int tag) {
  auto keep = self();
  removeFromSuperview();
  if (auto delegate = delegate_.lock()) delegate->userOperationSheetClickAt(ui::IndexPath(tag / 10, tag % 10));
}

void KRUserOperationVc::dismissed() {
  auto keep = self();
  removeFromSuperview();
  if (auto delegate = delegate_.lock()) delegate->sheetDisappear();
}

}  // namespace parlix
