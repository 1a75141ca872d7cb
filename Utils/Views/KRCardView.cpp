/*
 * Builds a chat card's view tree in code and rearranges it to fit one record. load registers the
 * builder under the interface name and asks for a card; setCinfo then keeps the record, picks a
 * branch by card type and fills the same few views from different fields. Pictures given by URL go
 * through loadPicture. The branches move views relative to their current frames, so the sizes
 * traced below are those of a freshly built card.
 */
#include "Utils/Views/KRCardView.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRTextFormat.h"
#include "platform/base/Text.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"

namespace parlix {

namespace kr_card_view {
constexpr ui::Color kHeadingInk = ui::Color::hex(0x8A8A8A);
constexpr ui::Color kLineInk = ui::Color::hex(0xDDDDDD);
constexpr ui::Color kLinkInk = ui::Color::hex(0x2F80ED);

std::string textOr(const std::optional<std::string>& t) { return t.value_or(""); }

std::shared_ptr<ui::Label> label(ui::Rect frame, double size, ui::Color ink) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(ui::Font::systemFont(size));
  l->setTextColor(ink);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}
}  // namespace kr_card_view

// Returns early once the name is known, so load can call this again without replacing the builder.
void KRCardView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto card = std::make_shared<KRCardView>();
    card->setFrame(ui::Rect(0, 0, 203, 90));
    card->cardbg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 203, 90));
    card->addSubview(card->cardbg);

    // The 26 of this part and the 64 of the lower one make up the card's 90; the separator at y 25
    // is this part's last row.
    card->topContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, 203, 26));
    card->cardTitle = kr_card_view::label({8, 3, 187, 20}, 12, kr_card_view::kHeadingInk);
    card->cardline = std::make_shared<ui::ImageView>(ui::Rect(8, 25, 187, 1));
    card->cardline->setBackgroundColor(kr_card_view::kLineInk);
    card->topContainerView->addSubview(card->cardTitle);
    card->topContainerView->addSubview(card->cardline);
    card->addSubview(card->topContainerView);

    card->BottomContainerView = std::make_shared<ui::View>(ui::Rect(0, 26, 203, 64));
    // Frames here are relative to the lower part. The main line runs from 66 to 184; the second
    // line starts after the icon, at 80, and ends at the same right edge, short of the arrow at
    // 188.
    card->cardAvatar = std::make_shared<ui::ImageView>(ui::Rect(8, 6, 50, 50));
    card->cardNameLabel = kr_card_view::label({66, 8, 118, 22}, 15, ui::Color::black());
    card->cardPositon = std::make_shared<ui::ImageView>(ui::Rect(66, 37, 12, 12));
    card->cardPositon->setImage(ui::Image::named(kPlaceImage));
    card->cardSubtitle = kr_card_view::label({80, 33, 104, 20}, 12, kr_card_view::kHeadingInk);
    card->cardArrow = std::make_shared<ui::ImageView>(ui::Rect(188, 25, 9, 13));
    card->cardArrow->setImage(ui::Image::named(kArrowImage));
    for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{card->cardAvatar, card->cardNameLabel,
                                                                     card->cardPositon, card->cardSubtitle,
                                                                     card->cardArrow})
      card->BottomContainerView->addSubview(v);
    card->addSubview(card->BottomContainerView);
    return card;
  });
}

std::shared_ptr<KRCardView> KRCardView::load() {
  registerInterface();
  return ui::loadInterface<KRCardView>(kInterfaceName);
}

std::shared_ptr<ui::AttributedString> KRCardView::getAttrTextWithContent(std::string_view text) {
  auto out = std::make_shared<ui::AttributedString>();
  ui::TextAttributes black, blue;
  black.foregroundColor = ui::Color::black();
  blue.foregroundColor = kr_card_view::kLinkInk;
  // Searches from the end so that an earlier x stays black: "Box x3" splits at 4 into "Box " and
  // "x3". An x at 0 gives an empty black run.
  const size_t at = text.rfind('x');
  if (at == std::string_view::npos) {
    out->append(text, black);
  } else {
    out->append(text.substr(0, at), black);
    out->append(text.substr(at), blue);
  }
  return out;
}

void KRCardView::loadPicture(const std::optional<std::string>& url, std::string_view placeholder) {
  if (!cardAvatar) return;
  auto picture = placeholder.empty() ? nullptr : ui::Image::named(placeholder);
  if (url && !url->empty()) {
    KRImageLoader::shared().setImage(cardAvatar, *url, picture);
  } else {
    // An earlier load for this view could finish later and cover the placeholder, so it is
    // cancelled first.
    KRImageLoader::shared().cancel(*cardAvatar);
    cardAvatar->setImage(picture);
  }
}

void KRCardView::setCinfo(std::shared_ptr<KRCardInfo> info) {
  // Kept before the checks, so cinfo() returns the new record even when nothing below is drawn.
  cinfo_ = std::move(info);
  // These views are used unconditionally below; the background, containers, separator and arrow
  // may be missing and are tested at their use.
  if (!cardAvatar || !cardNameLabel || !cardSubtitle || !cardTitle || !cardPositon) return;
  cardAvatar->layer().cornerRadius = 3;
  cardAvatar->setClipsToBounds(true);
  cardAvatar->setContentMode(ui::ContentMode::ScaleAspectFill);
  // A null record or a type above 5 leaves texts and frames as they are; a negative type gets past
  // this line and ends in the default branch.
  if (!cinfo_ || cinfo_->cardType() > KRCardInfo::kPicture) return;
  const auto& c = *cinfo_;
  // The second line takes the place icon's spot when the icon is not shown.
  auto subtitleAtIcon = [this] {
    // Keeps the right edge and moves the left one: 80 to 184 becomes 66 to 184, so the width goes
    // from 104 to 118. A second call finds the left edge already at 66 and changes nothing.
    ui::Rect s = cardSubtitle->frame();
    const double right = s.maxX();
    s.origin.x = cardPositon->frame().x();
    s.size.width = right - s.origin.x;
    cardSubtitle->setFrame(s);
    cardPositon->setHidden(true);
  };
  switch (c.cardType()) {
    case KRCardInfo::kPerson: {
      const std::string title = kr_card_view::textOr(c.title);
      cardTitle->setText(title.empty() ? std::string(kPersonTitle) : title);
      cardNameLabel->setText(kr_card_view::textOr(c.name));
      loadPicture(KRUserInfo::getAvatarUrlWithUid(kr_card_view::textOr(c.uid), kr_card_view::textOr(c.avatar), 140), kDefaultAvatar);
      cardSubtitle->setText(KRTextFormat::withText(kPersonIdFormat, kr_card_view::textOr(c.uid)));
      subtitleAtIcon();
      break;
    }
    case KRCardInfo::kGroup: {
      const std::string title = kr_card_view::textOr(c.title);
      cardTitle->setText(!title.empty() ? title : std::string(c.gcat2 == 1 ? kUnionTitle : kGroupTitle));
      cardNameLabel->setText(kr_card_view::textOr(c.gname));
      loadPicture(KRGroupInfo::getSmallGroupAvatar(kr_card_view::textOr(c.gid), kr_card_view::textOr(c.avatar)), kGroupAvatar);
      cardSubtitle->setText(kr_card_view::textOr(c.gposition));
      // The second line is a place here, so it keeps its frame beside the icon instead of going
      // through subtitleAtIcon.
      cardPositon->setHidden(false);
      break;
    }
    case KRCardInfo::kShareFeed: {
      cardTitle->setText(kr_card_view::textOr(c.fTitle));
      cardNameLabel->setText(kr_card_view::textOr(c.fName));
      cardSubtitle->setText(kr_card_view::textOr(c.fDesc));
      subtitleAtIcon();
      if (c.avatar && !c.avatar->empty()) {
        loadPicture(c.avatar, kDefaultAvatar);
      } else {
        loadPicture(std::nullopt, "");
        // Without a picture the lines take the whole card.
        const ui::Rect bg = cardbg ? cardbg->frame() : bounds();
        for (const auto& l : {cardNameLabel, cardSubtitle}) {
          // Overrides the left edge just set by subtitleAtIcon: with a background 203 wide, both
          // lines run from 10 to 188. Heights and vertical positions stay.
          ui::Rect f = l->frame();
          l->setFrame({bg.x() + 10, f.y(), bg.width() - 25, f.height()});
        }
      }
      if (kr_card_view::textOr(c.fDesc).empty()) {
        // With no second line, the main line stretches down to that line's bottom edge: 33 - 8 +
        // 20 gives a height of 45. This follows the widening above, so the wider frame is kept.
        ui::Rect n = cardNameLabel->frame();
        const ui::Rect s = cardSubtitle->frame();
        cardNameLabel->setFrame({n.x(), n.y(), n.width(), s.y() - n.y() + s.height()});
        cardNameLabel->setNumberOfLines(2);
      }
      break;
    }
    case KRCardInfo::kActivity: {
      cardTitle->setText(kr_card_view::textOr(c.aTitle));
      cardNameLabel->setText(kr_card_view::textOr(c.aDesc));
      cardPositon->setHidden(true);
      cardSubtitle->setHidden(true);
      if (c.avatar && !c.avatar->empty()) loadPicture(c.avatar, kDefaultAvatar);
      else if (c.aImage) cardAvatar->setImage(c.aImage);
      const ui::Rect a = cardAvatar->frame();
      ui::Rect n = cardNameLabel->frame();
      cardNameLabel->setFrame({n.x(), a.y(), n.width(), a.height()});
      cardNameLabel->setNumberOfLines(0);
      break;
    }
    case KRCardInfo::kFeedComment: {
      if (topContainerView) {
        // The upper part shrinks from 26 to 18 and the lower one moves up by the same 8, so the
        // two still touch.
        ui::Rect t = topContainerView->frame();
        topContainerView->setFrame({t.x(), t.y(), t.width(), t.height() - 8});
      }
      if (BottomContainerView) {
        ui::Rect b = BottomContainerView->frame();
        BottomContainerView->setFrame({b.x(), b.y() - 8, b.width(), 46});
      }
      ui::Rect a = cardAvatar->frame();
      cardAvatar->setFrame({a.x(), a.y(), 36, 36});
      a = cardAvatar->frame();
      cardTitle->setFont(ui::Font::systemFont(12));
      cardNameLabel->setFont(ui::Font::systemFont(14));
      cardTitle->setText(kr_card_view::textOr(c.aTitle));
      cardNameLabel->setText(kr_card_view::textOr(c.aDesc));
      cardPositon->setHidden(true);
      cardSubtitle->setHidden(true);
      if (cardline) cardline->setHidden(true);
      loadPicture(c.avatar, kCommentPicture);
      const double arrowX = cardArrow ? cardArrow->frame().x() : bounds().width();
      // Leaves 5 on both sides: from 44 + 5 = 49 to 188 - 5 = 183, a width of 134. Without an
      // arrow the card's own width is the limit.
      cardNameLabel->setFrame({a.maxX() + 5, a.y(), arrowX - 5 - (a.maxX() + 5), a.height()});
      cardNameLabel->setNumberOfLines(0);
      if (cardArrow) {
        ui::Rect r = cardArrow->frame();
        // Centres the arrow on the reduced picture: 6 + (36 - 13) / 2 = 17.5.
        cardArrow->setFrame({r.x(), a.y() + (a.height() - r.height()) / 2, r.width(), r.height()});
      }
      break;
    }
    case KRCardInfo::kPicture: {
      if (BottomContainerView) {
        ui::Rect b = BottomContainerView->frame();
        // The lower part moves to the top because the upper one is hidden next; aTitle is
        // therefore not read for this type.
        BottomContainerView->setFrame({b.x(), 0, b.width(), b.height()});
      }
      for (const ui::ViewPtr& v :
           std::initializer_list<ui::ViewPtr>{topContainerView, cardPositon, cardSubtitle, cardline, cardArrow})
        if (v) v->setHidden(true);
      loadPicture(c.aImageUrl, kPicturePlaceholder);
      const ui::Rect a = cardAvatar->frame();
      // The arrow is hidden too, so the text may run up to 5 before the card's edge, from 63 to
      // 198.
      cardNameLabel->setFrame({a.maxX() + 5, a.y(), bounds().width() - 5 - (a.maxX() + 5), a.height()});
      cardNameLabel->setNumberOfLines(2);
      cardNameLabel->setAdjustsFontSizeToFitWidth(true);
      cardNameLabel->setMinimumFontSize(9);
      cardNameLabel->setAttributedText(getAttrTextWithContent(kr_card_view::textOr(c.aDesc)));
      break;
    }
    default:
      break;
  }
}

}  // namespace parlix
