#include "Utils/Views/KRCardView.h"

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"

namespace parlix {

void KRCardView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto card = std::make_shared<KRCardView>();
    card->setFrame(ui::Rect(0, 0, 217, 80));
    card->avatarView = std::make_shared<ui::ImageView>(ui::Rect(10, 10, 60, 60));
    card->avatarView->setImage(ui::Image::named(kDefaultAvatar));
    card->titleLabel = std::make_shared<ui::Label>(ui::Rect(78, 14, 120, 22));
    card->titleLabel->setFont(ui::Font::systemFont(15));
    card->detailLabel = std::make_shared<ui::Label>(ui::Rect(78, 42, 120, 20));
    card->detailLabel->setFont(ui::Font::systemFont(12));
    card->cardArrow = std::make_shared<ui::ImageView>(ui::Rect(200, 32, 9, 16));
    card->cardArrow->setImage(ui::Image::named(kArrowImage));
    for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{card->avatarView, card->titleLabel,
                                                                     card->detailLabel, card->cardArrow}) {
      card->addSubview(v);
    }
    return card;
  });
}

std::shared_ptr<KRCardView> KRCardView::load() {
  registerInterface();
  return ui::loadInterface<KRCardView>(kInterfaceName);
}

void KRCardView::setCinfo(std::shared_ptr<KRCardInfo> info) {
  cinfo_ = std::move(info);
  std::string title, detail;
  if (cinfo_) {
    switch (cinfo_->cardType()) {
      case KRCardInfo::kGroup:
        title = cinfo_->gname.value_or("");
        detail = cinfo_->gposition.value_or("");
        break;
      case KRCardInfo::kFeedComment:
        title = cinfo_->aTitle.value_or("");
        detail = cinfo_->aDesc.value_or("");
        break;
      default:
        title = cinfo_->name.value_or("");
        detail = cinfo_->title.value_or("");
        break;
    }
  }
  if (titleLabel) titleLabel->setText(title);
  if (detailLabel) detailLabel->setText(detail);
}

}  // namespace parlix
