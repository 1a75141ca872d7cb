/*
 * Builds the gift bubble in code and fills it from a record. A builder registered under the
 * interface name makes the view and its parts, and initWithFrame makes sure of that registration
 * before it loads by name. Filling then works from left to right: the count is measured first, and
 * the unit is placed from the count's right edge.
 */
#include "chat/KRGiftMsgView.h"

#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRTextFormat.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace kr_gift_msg_view {
// The layout is drawn at the size the chat gives the view.
const ui::Rect kFrame{0, 0, 104, 95};
const ui::Rect kPicture{20, 4, 64, 64};
const ui::Rect kCount{42, 72, KRGiftMsgView::kCountMaxWidth, 18};
// The x of 62 holds until the first setGiftInfo, which moves the unit behind the measured count;
// y, width and height stay as given here.
const ui::Rect kUnit{62, 72, 24, 18};
constexpr ui::Color kCountInk = ui::Color::hex(0xFF7A00);
constexpr ui::Color kUnitInk = ui::Color::hex(0x888888);

std::shared_ptr<ui::Label> label(ui::Rect frame, ui::Font font, ui::Color ink) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(font);
  l->setTextColor(ink);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}
}  // namespace kr_gift_msg_view

void KRGiftMsgView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Each initWithFrame comes through here, so later calls must leave the registered builder alone.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto view = std::make_shared<KRGiftMsgView>();
    view->buildOutlets();
    return view;
  });
}

void KRGiftMsgView::buildOutlets() {
  setFrame(kr_gift_msg_view::kFrame);
  setBackgroundColor(ui::Color::clear());
  giftImageView_ = std::make_shared<ui::ImageView>(kr_gift_msg_view::kPicture);
  giftImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  giftImageView_->setClipsToBounds(true);
  giftCountLabel_ = kr_gift_msg_view::label(kr_gift_msg_view::kCount, ui::Font::boldSystemFont(15),
                                            kr_gift_msg_view::kCountInk);
  giftUnitLabel_ = kr_gift_msg_view::label(kr_gift_msg_view::kUnit, ui::Font::systemFont(12),
                                           kr_gift_msg_view::kUnitInk);
  addSubview(giftImageView_);
  addSubview(giftCountLabel_);
  addSubview(giftUnitLabel_);
}

std::shared_ptr<KRGiftMsgView> KRGiftMsgView::initWithFrame(const ui::Rect&) {
  registerInterface();
  return ui::loadInterface<KRGiftMsgView>(kInterfaceName);
}

std::shared_ptr<KRGiftMsgView> KRGiftMsgView::init() { return initWithFrame({}); }

void KRGiftMsgView::setGiftInfo(std::shared_ptr<KRGiftMsgInfo> info) {
  giftInfo_ = std::move(info);
  // A view made with the plain constructor has no parts yet: it keeps the record but shows
  // nothing.
  if (!giftImageView_ || !giftCountLabel_ || !giftUnitLabel_) return;
  // The default goes into the shared record itself, so the caller's copy of the pointer sees it
  // too.
  if (giftInfo_ && (!giftInfo_->giftUnit || giftInfo_->giftUnit->empty()))
    giftInfo_->giftUnit = std::string(kDefaultUnit);

  // A reused view must not show, or later receive, the picture of its earlier record.
  auto& loader = KRImageLoader::shared();
  loader.cancel(*giftImageView_);
  giftImageView_->setImage(nullptr);
  if (giftInfo_ && giftInfo_->giftImage) {
    giftImageView_->setImage(giftInfo_->giftImage);
  } else if (giftInfo_ && giftInfo_->giftImageUrl && !giftInfo_->giftImageUrl->empty()) {
    loader.setImage(giftImageView_, *giftInfo_->giftImageUrl, ui::Image::named(kPicturePlaceholder));
  }

  const std::string count = giftInfo_ ? KRTextFormat::withNumbers(kCountFormat, {giftInfo_->giftCount}) : "";
  ui::Rect c = giftCountLabel_->frame();
  // An empty count is given width 0 without measuring, so for a null record the unit sits at 42 +
  // 0 + 1 = 43.
  c.size.width = count.empty() ? 0
                               : ui::TextLayout::sizeWithFont(count, giftCountLabel_->font(),
                                                              {kCountMaxWidth, c.height()})
                                     .width;
  giftCountLabel_->setFrame(c);
  giftCountLabel_->setText(count);

  ui::Rect u = giftUnitLabel_->frame();
  // Uses the width just set: a count 9 wide puts the unit at 42 + 9 + 1 = 52.
  u.origin.x = c.x() + c.width() + kUnitGap;
  giftUnitLabel_->setFrame(u);
  giftUnitLabel_->setText(giftInfo_ ? giftInfo_->giftUnit.value_or("") : "");
}

}  // namespace parlix
