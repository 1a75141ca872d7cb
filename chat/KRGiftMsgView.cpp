#include "chat/KRGiftMsgView.h"

#include <algorithm>

#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRTextFormat.h"
#include "platform/ui/Font.h"

namespace parlix {

namespace kr_gift_msg_view {
constexpr double kCountHeight = 20;
constexpr double kInset = 6;
}  // namespace kr_gift_msg_view

std::shared_ptr<KRGiftMsgView> KRGiftMsgView::initWithFrame(const ui::Rect& frame) {
  auto view = std::make_shared<KRGiftMsgView>(frame);
  view->build();
  return view;
}

void KRGiftMsgView::build() {
  giftImageView_ = std::make_shared<ui::ImageView>();
  giftImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  giftImageView_->setClipsToBounds(true);
  countLabel_ = std::make_shared<ui::Label>();
  countLabel_->setFont(ui::Font::systemFont(12));
  countLabel_->setTextAlignment(ui::TextAlignment::Center);
  countLabel_->setBackgroundColor(ui::Color::clear());
  addSubview(giftImageView_);
  addSubview(countLabel_);
  layoutSubviews();
}

void KRGiftMsgView::layoutSubviews() {
  ui::View::layoutSubviews();
  if (!giftImageView_) return;
  ui::Rect b = bounds();
  double pictureHeight = std::max(0.0, b.height() - kr_gift_msg_view::kCountHeight - 2 * kr_gift_msg_view::kInset);
  giftImageView_->setFrame({kr_gift_msg_view::kInset, kr_gift_msg_view::kInset, std::max(0.0, b.width() - 2 * kr_gift_msg_view::kInset), pictureHeight});
  countLabel_->setFrame({0, kr_gift_msg_view::kInset + pictureHeight, b.width(), kr_gift_msg_view::kCountHeight});
}

void KRGiftMsgView::setGiftInfo(std::shared_ptr<KRGiftMsgInfo> info) {
  giftInfo_ = std::move(info);
  if (!giftImageView_) build();
  auto& loader = KRImageLoader::shared();
  if (giftInfo_ && giftInfo_->giftImageUrl && !giftInfo_->giftImageUrl->empty()) {
    loader.setImage(giftImageView_, *giftInfo_->giftImageUrl);
  } else {
    loader.cancel(*giftImageView_);
    giftImageView_->setImage(nullptr);
  }
  countLabel_->setText(giftInfo_ ? KRTextFormat::withNumbers(kCountFormat, {giftInfo_->giftCount}) : "");
}

}  // namespace parlix
