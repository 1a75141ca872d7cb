#include "gifts/GivingGiftsVc.h"

#include "Utils/Views/GiftPageControl.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace parlix {

void GivingGiftsVc::loadView() {
  setView(ui::View::make(ui::Rect{0, 0, kWidth, kHeight}));
  giftPageCont_ = std::make_shared<GiftPageControl>(ui::Rect{0, kPageControlY, kWidth, kPageControlHeight});
  giftPageCont_->setHidden(true);
  std::weak_ptr<GivingGiftsVc> weak = sharedAs<GivingGiftsVc>();
  giftPageCont_->addTarget(
      giftPageCont_,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->giftPagechanged();
      },
      ui::ControlEvent::ValueChanged);
  view()->addSubview(giftPageCont_);
  receiverLabel_ = std::make_shared<ui::Label>(ui::Rect{10, 8, kWidth - 20, kReceiverLabelHeight});
  receiverLabel_->setFont(ui::Font::systemFont(13));
  receiverLabel_->setTextColor(ui::Color::whiteColor());
  receiverLabel_->setBackgroundColor(ui::Color::clear());
  if (receiverName_) receiverLabel_->setText(*receiverName_);
  view()->addSubview(receiverLabel_);
}

void GivingGiftsVc::setReceiverName(std::optional<std::string> name) {
  receiverName_ = std::move(name);
  if (receiverLabel_) receiverLabel_->setText(receiverName_.value_or(""));
}

void GivingGiftsVc::setPageconView(int giftCount) {
  view();
  const int pages = giftCount > 0 ? (giftCount + kGiftsPerPage - 1) / kGiftsPerPage : 0;
  giftPageCont_->setNumberOfPages(pages);
  // The dots take their pictures only when the page is set.
  giftPageCont_->setCurrentPage(0);
  giftPageCont_->setHidden(giftCount <= kGiftsPerPage);
}

void GivingGiftsVc::giftPagechanged() {
  if (giftPageCont_) giftPageCont_->setCurrentPage(giftPageCont_->currentPage());
}

}  // namespace parlix
