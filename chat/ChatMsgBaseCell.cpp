/*
 * Builds the two chat row layouts in code and registers a builder for each under its class name. A
 * builder makes the cell first and calls build() second, because the quick buttons take a weak
 * pointer to their cell, which needs a shared pointer already owning it. build() lays out the
 * shared parts from the avatar's x, then puts the bubble beside the avatar and adds what that side
 * alone has. The incoming row's two setters finish its build and serve again when a row is
 * configured anew.
 */
#include "chat/ChatMsgBaseCell.h"

#include "Utils/KRRoundImageView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace chat_msg_base_cell {
constexpr double kRowHeight = 60;
constexpr double kBubbleWidth = 100;
constexpr double kBubbleHeight = 42;
constexpr double kQuickStripWidth = 36;

// Holds the row's content over the row's back button: a touch that lands on
// no content goes on to the button (which closes the open panel).
class ContentHolder : public ui::View {
 public:
  using ui::View::View;
  ui::ViewPtr hitTest(ui::Point point, const ui::Event* event) override {
    auto hit = ui::View::hitTest(point, event);
    // Only a hit on the holder itself becomes a miss. A child found by the base search is returned
    // unchanged, so the bubble and avatar keep their touches.
    return hit.get() == this ? nullptr : hit;
  }
};
}  // namespace chat_msg_base_cell

ChatMsgBaseCell::ChatMsgBaseCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

// The order of adding is the drawing order: back button, holder over it, then the thread lines
// before the avatar so that the avatar covers their ends. A second call would add a second set of
// views while the outlets point at the newer one.
void ChatMsgBaseCell::buildCommonParts(double avatarX) {
  setFrame({0, 0, kRowWidth, chat_msg_base_cell::kRowHeight});
  contentView()->setFrame({0, 0, kRowWidth, chat_msg_base_cell::kRowHeight});

  tableCellBackBtn = std::make_shared<ui::Button>(ui::Rect(0, 0, kRowWidth, chat_msg_base_cell::kRowHeight));
  tableCellBackBtn->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  contentView()->addSubview(tableCellBackBtn);

  msgContainerView =
      std::make_shared<chat_msg_base_cell::ContentHolder>(ui::Rect(0, 0, kRowWidth, chat_msg_base_cell::kRowHeight));
  msgContainerView->setBackgroundColor(ui::Color::clear());
  msgContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  contentView()->addSubview(msgContainerView);

  // The thread line runs through the avatar's centre.
  double lineX = avatarX + kAvatarSize / 2 - 0.5;
  // Runs from the row's top to y 28 (8 + 40 / 2); the lower line takes over there for the
  // remaining 32 points. With the avatar at x 10 both start at 29.5 and are 1 wide, centred on 30.
  topline = std::make_shared<ui::View>(ui::Rect(lineX, 0, 1, kAvatarY + kAvatarSize / 2));
  topline->setBackgroundColor(ui::Color::rgb255(210, 210, 210));
  topline->setHidden(true);
  msgContainerView->addSubview(topline);
  bottomline = std::make_shared<ui::View>(
      ui::Rect(lineX, kAvatarY + kAvatarSize / 2, 1, chat_msg_base_cell::kRowHeight - kAvatarY - kAvatarSize / 2));
  bottomline->setBackgroundColor(ui::Color::rgb255(210, 210, 210));
  // Only the lower line grows with the row: the avatar stays near the top, so a taller row needs
  // more line beneath it and none above.
  bottomline->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  bottomline->setHidden(true);
  msgContainerView->addSubview(bottomline);

  roundAvatar = std::make_shared<KRRoundImageView>(ui::Rect(avatarX, kAvatarY, kAvatarSize, kAvatarSize));
  msgContainerView->addSubview(roundAvatar);
  // A 10-point square centred on the avatar: with the avatar at x 10 it covers 25 to 35 across and
  // 23 to 33 down.
  avatarImageView = std::make_shared<ui::ImageView>(
      ui::Rect(avatarX + kAvatarSize / 2 - 5, kAvatarY + kAvatarSize / 2 - 5, 10, 10));
  avatarImageView->setHidden(true);
  msgContainerView->addSubview(avatarImageView);

  bubbleBtn = std::make_shared<ui::Button>(ui::Rect(0, kBubbleY, chat_msg_base_cell::kBubbleWidth, chat_msg_base_cell::kBubbleHeight));
  msgContainerView->addSubview(bubbleBtn);
  bubbleBgView = std::make_shared<ui::View>(ui::Rect(0, kBubbleY, chat_msg_base_cell::kBubbleWidth, chat_msg_base_cell::kBubbleHeight));
  bubbleBgView->setHidden(true);
  // Added after the button, so it has to be inserted below it to be drawn behind the bubble.
  msgContainerView->insertSubviewBelow(bubbleBgView, bubbleBtn);

  voicePlayImg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 20, 20));
  voicePlayImg->setHidden(true);
  msgContainerView->addSubview(voicePlayImg);
  whisperVoiceImg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 20, 20));
  msgContainerView->addSubview(whisperVoiceImg);
  durationLabel = std::make_shared<ui::Label>(ui::Rect(0, kAvatarY + 20, 40, 15));
  durationLabel->setFont(ui::Font::systemFont(11));
  durationLabel->setHidden(true);
  msgContainerView->addSubview(durationLabel);
}

MyChatMsgCell::MyChatMsgCell() : ChatMsgBaseCell(std::string(kInterfaceName)) {}

void MyChatMsgCell::build() {
  // The avatar goes to x 270 (320 - 10 - 40), and the bubble to 160, which leaves 10 points
  // between the bubble's right edge at 260 and the avatar.
  buildCommonParts(kRowWidth - 10 - kAvatarSize);
  bubbleBtn->setFrame({roundAvatar->frame().x() - 10 - 100, kBubbleY, 100, 42});
  sendingIndicator = std::make_shared<ui::ActivityIndicator>();
  // 11 above and below the 20-point spinner, like 9 around the 24-point fail button, centres each
  // on the 42-point bubble.
  sendingIndicator->setFrame({0, kBubbleY + 11, 20, 20});
  sendingIndicator->setHidden(true);
  msgContainerView->addSubview(sendingIndicator);
  sendfailBtn = std::make_shared<ui::Button>(ui::Rect(0, kBubbleY + 9, 24, 24));
  sendfailBtn->setImage(ui::Image::named("s_chat_send_fail"));
  sendfailBtn->setHidden(true);
  msgContainerView->addSubview(sendfailBtn);
}

OthersChatMsgCell::OthersChatMsgCell() : ChatMsgBaseCell(std::string(kInterfaceName)) {}

void OthersChatMsgCell::build() {
  buildCommonParts(10);
  bubbleBtn->setFrame({roundAvatar->frame().maxX() + 10, kBubbleY, 100, 42});
  audioReadImg = std::make_shared<ui::ImageView>(ui::Rect(0, kAvatarY, 8, 8));
  audioReadImg->setImage(ui::Image::named("s_chat_audio_unread"));
  audioReadImg->setHidden(true);
  msgContainerView->addSubview(audioReadImg);

  // The strip starts 36 wide and clips, while its first button begins at x 36, so unhiding it
  // shows no button until it is also widened. It spans y 54 to 84, past the 60-point base row.
  quickButtonsContainer = std::make_shared<ui::View>(ui::Rect(60, kAvatarY + 46, chat_msg_base_cell::kQuickStripWidth, 30));
  quickButtonsContainer->setClipsToBounds(true);
  quickButtonsContainer->setHidden(true);
  msgContainerView->addSubview(quickButtonsContainer);
  auto makeButton = [this](int tag, double x, double width) {
    auto b = std::make_shared<ui::Button>(ui::Rect(x, 0, width, 30));
    b->setTag(tag);
    b->titleLabel()->setFont(ui::Font::systemFont(13));
    // The cell owns the strip, the strip its buttons and a button its handler, so a strong pointer
    // here would keep the cell alive for ever.
    std::weak_ptr<OthersChatMsgCell> weak = sharedAs<OthersChatMsgCell>();
    b->addTarget(
        weak,
        [weak, tag](ui::Control&, const ui::ControlEventInfo&) {
          auto cell = weak.lock();
          if (!cell) return;
          // The delegate is looked up at the tap, so one set or replaced after build() is the one
          // that hears it.
          if (auto d = cell->delegate.lock()) d->onButtonClickedWithTag(tag);
        },
        ui::ControlEvent::TouchUpInside);
    quickButtonsContainer->addSubview(b);
    return b;
  };
  ThirdBtn = makeButton(3, 36, 48);
  FourBtn = makeButton(4, 84, 48);
  FourBtn->setTitle("名片");
  FiveBtn = makeButton(5, 132, 48);
  FiveBtn->setTitle("移出");
  // These come last because both setters return early while ThirdBtn is null; they give that
  // button its title and background.
  setIsPayAttention(false);
  setIsHideDeleteBtn(false);
}

void OthersChatMsgCell::setIsHideDeleteBtn(bool hide) {
  isHideDeleteBtn_ = hide;
  // Before build() just the flag is stored. build() ends by setting both flags to false, so
  // callers set their values after it.
  if (!ThirdBtn) return;
  // Rows are configured again on every reload: what is already set is left
  // alone, so the strip is not laid out again.
  std::string_view art = hide ? "s_chat_quick_btn_end" : "s_chat_quick_btn_mid";
  auto current = ThirdBtn->backgroundImageForState(ui::ControlState::Normal);
  if (!current || current->name() != art) ThirdBtn->setBackgroundImage(ui::Image::named(art));
  if (FiveBtn) FiveBtn->setHidden(hide);
}

void OthersChatMsgCell::setIsPayAttention(bool on) {
  isPayAttention_ = on;
  if (!ThirdBtn) return;
  // Starts from the current frame, so a position given to the button elsewhere survives and only
  // its width changes.
  ui::Rect f = ThirdBtn->frame();
  f.size.width = on ? 78 : 48;
  if (ThirdBtn->frame() != f) ThirdBtn->setFrame(f);
  std::string_view title = on ? kCancelAttentionTitle : kPayAttentionTitle;
  if (ThirdBtn->titleForState(ui::ControlState::Normal) != title) ThirdBtn->setTitle(std::string(title));
}

void registerChatMsgCellInterfaces() {
  auto& registry = ui::InterfaceRegistry::shared();
  // The check makes this function repeatable: a name already registered keeps its builder.
  if (!registry.has(MyChatMsgCell::kInterfaceName)) {
    registry.registerBuilder(std::string(MyChatMsgCell::kInterfaceName), [] {
      auto cell = std::make_shared<MyChatMsgCell>();
      cell->build();
      return cell;
    });
  }
  if (!registry.has(OthersChatMsgCell::kInterfaceName)) {
    registry.registerBuilder(std::string(OthersChatMsgCell::kInterfaceName), [] {
      auto cell = std::make_shared<OthersChatMsgCell>();
      cell->build();
      return cell;
    });
  }
}

}  // namespace parlix
