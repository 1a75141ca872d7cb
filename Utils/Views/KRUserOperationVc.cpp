/*
 * Shows a card of actions about one user over a shaded screen and reports the choice to a
 * delegate. The builder makes the views, load connects the touches, and setCardViewWith fills the
 * card and puts the sheet into the key window. A touch then ends in pressed or dismissed, and both
 * fade the sheet out and remove it. The button tags link these steps: they choose the title, the
 * handler and the index path the delegate receives.
 */
#include "Utils/Views/KRUserOperationVc.h"

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace kr_user_operation_vc {
// Titles of the buttons by tag - 30; 31 is the card's header and has none.
constexpr std::string_view kTitles[] = {"查看资料", "", "特别关注", "移出群组", "私聊", "@TA", "送礼物"};
constexpr double kSheetWidth = 320;
constexpr double kSheetHeight = 480;
constexpr double kHeaderHeight = 88;
const ui::Color kShade = ui::Color::white(0, 0.5);
const ui::Color kRemarkGrey = ui::Color::rgb255(128, 128, 128);
const ui::Color kRemoveRed = ui::Color::rgb255(249, 61, 42);

std::shared_ptr<ui::Label> makeLabel(ui::Rect frame, double size, bool bold) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(bold ? ui::Font::boldSystemFont(size) : ui::Font::systemFont(size));
  label->setTextColor(ui::Color::black());
  return label;
}

// A remark may be stored with the line breaks it was typed with.
std::string withoutEndLineBreaks(const std::string& text) {
  // Only breaks at the two ends go; those inside stay. With two breaks before and one after a text
  // of 7 characters, first is 2, the last kept position is 8, and the length is 8 - 2 + 1 = 7.
  const auto first = text.find_first_not_of("\r\n");
  // Text made of nothing but breaks has no first position to cut from.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of("\r\n") - first + 1);
}
}  // namespace kr_user_operation_vc

void KRUserOperationVc::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto sheet = std::make_shared<KRUserOperationVc>();
    sheet->setFrame(ui::Rect(0, 0, kr_user_operation_vc::kSheetWidth, kr_user_operation_vc::kSheetHeight));
    sheet->backgroundButton = std::make_shared<ui::Button>(sheet->bounds());
    sheet->addSubview(sheet->backgroundButton);
    auto card = std::make_shared<ui::View>(ui::Rect(0, 0, kCardWidth, kCardHeight));
    card->setBackgroundColor(ui::Color::whiteColor());
    card->layer().cornerRadius = 6;
    card->setClipsToBounds(true);
    sheet->cardView = card;

    sheet->headContainView = std::make_shared<ui::View>(ui::Rect(14, 14, 60, 60));
    sheet->headimageView = std::make_shared<ui::ImageView>(sheet->headContainView->bounds());
    sheet->headContainView->addSubview(sheet->headimageView);
    card->addSubview(sheet->headContainView);
    sheet->nicknameLabel = kr_user_operation_vc::makeLabel(ui::Rect(86, 14, 180, 22), 17, true);
    card->addSubview(sheet->nicknameLabel);
    sheet->genderImage = std::make_shared<ui::ImageView>(ui::Rect(86, 41, 15, 15));
    card->addSubview(sheet->genderImage);
    // Narrow on purpose: two digits fit, three shrink.
    sheet->ageLabel = kr_user_operation_vc::makeLabel(ui::Rect(105, 39, 18, 19), 13, false);
    card->addSubview(sheet->ageLabel);
    sheet->marknameLabel = kr_user_operation_vc::makeLabel(ui::Rect(86, 58, 180, 18), 13, false);
    card->addSubview(sheet->marknameLabel);
    auto line = std::make_shared<ui::View>(ui::Rect(0, kr_user_operation_vc::kHeaderHeight, kCardWidth, 0.5));
    line->setBackgroundColor(ui::Color::rgb255(217, 217, 217));
    card->addSubview(line);

    // The header is button 31: a touch on the card's own details does nothing
    // but close the sheet.
    auto header = std::make_shared<ui::Button>(ui::Rect(0, 0, kCardWidth, kr_user_operation_vc::kHeaderHeight));
    header->setTag(kHeaderTag);
    // Put at the back, since it spans the whole header and would otherwise lie over the avatar and
    // labels.
    card->insertSubview(header, 0);
    // Counts the buttons placed, not the tags, so skipping the header leaves no gap in the grid.
    // Tag 32 gets slot 1, at x 4 + 91 = 95 and y 88 + 6 = 94; tag 34 gets slot 3, which starts the
    // second row at x 4 and y 152.
    int slot = 0;
    for (int tag = kProfileTag; tag <= kLastTag; ++tag) {
      if (tag == kHeaderTag) continue;
      const int column = slot % 3, row = slot / 3;
      ++slot;
      auto button = std::make_shared<ui::Button>(
          ui::Rect(4 + column * 91, kr_user_operation_vc::kHeaderHeight + 6 + row * 58, 90, 56));
      button->setTag(tag);
      // The title is looked up by position, so a new last tag needs its own entry in kTitles.
      button->setTitle(std::string(kr_user_operation_vc::kTitles[tag - kProfileTag]));
      button->setTitleColor(ui::Color::black());
      card->addSubview(button);
    }
    // A clear holder for the card: it can be centred and faded apart from the shade, which is the
    // sheet's own background.
    sheet->container = std::make_shared<ui::View>(ui::Rect(20, 0, kCardWidth, kCardHeight));
    sheet->container->setBackgroundColor(ui::Color::clear());
    sheet->container->addSubview(card);
    sheet->addSubview(sheet->container);
    return sheet;
  });
}

std::shared_ptr<KRUserOperationVc> KRUserOperationVc::load() {
  registerInterface();
  auto sheet = ui::loadInterface<KRUserOperationVc>(kInterfaceName);
  if (!sheet) return nullptr;
  // The sheet owns the buttons and they own these handlers; a strong pointer in a handler would
  // close a cycle and keep the sheet alive for good.
  std::weak_ptr<KRUserOperationVc> weak = sheet;
  sheet->backgroundButton->addTarget(
      sheet, [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->dismissed();
      },
      ui::ControlEvent::TouchUpInside);
  for (int tag = kProfileTag; tag <= kLastTag; ++tag) {
    // The header is included, and the result is used directly, so an interface registered in place
    // of the standard one must have a button for every tag from kProfileTag to kLastTag.
    sheet->buttonWithTag(tag)->addTarget(
        sheet, [weak, tag](ui::Control&, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) self->pressed(tag);
        },
        ui::ControlEvent::TouchUpInside);
  }
  return sheet;
}

std::shared_ptr<ui::Button> KRUserOperationVc::buttonWithTag(int tag) const {
  // The cast gives null both for a missing tag and for a view that is not a button.
  return std::dynamic_pointer_cast<ui::Button>(const_cast<KRUserOperationVc*>(this)->viewWithTag(tag));
}

void KRUserOperationVc::setIsPayattenion(bool payAttention) {
  if (auto b = buttonWithTag(kAttentionTag)) {
    b->setTitle(std::string(payAttention ? kCancelAttentionTitle : kPayAttentionTitle));
  }
}

void KRUserOperationVc::setIshiddenDeleteBtn(bool hidden) {
  if (auto b = buttonWithTag(kDeleteTag)) {
    b->setHidden(hidden);
    // Only a visible button needs the warning colour, so it is set on showing.
    if (!hidden) b->setTitleColor(kr_user_operation_vc::kRemoveRed);
  }
}

// Fills the card, then shows the sheet. With a null user the contents stay as they were, but the
// sheet still appears. The sheet must already be held by a shared pointer, as self() is handed to
// the window.
void KRUserOperationVc::setCardViewWith(const std::shared_ptr<KRUserInfo>& user) {
  // Covers the whole screen, so that the shade and the closing button behind the card do too.
  setFrame(ui::Screen::mainScreen().bounds());
  if (backgroundButton) backgroundButton->setFrame(bounds());
  if (user) {
    auto placeholder = ui::Image::named(kAvatarPlaceholder);
    if (auto url = user->smallAvatarUrl(); url && !url->empty()) {
      KRImageLoader::shared().setImage(headimageView, *url, placeholder);
    } else {
      headimageView->setImage(placeholder);
    }
    std::string name = user->realNickName().value_or("");
    // The group nickname wins over the user's own name unless it is empty or is the literal text
    // null.
    if (user->groupNickName && !user->groupNickName->empty() && *user->groupNickName != "null") {
      name = *user->groupNickName;
    }
    nicknameLabel->setText(name);

    const std::string mark = user->mark().value_or("");
    marknameLabel->setHidden(mark.empty());
    if (!mark.empty()) {
      marknameLabel->setText(kr_user_operation_vc::withoutEndLineBreaks(mark));
      marknameLabel->setTextColor(kr_user_operation_vc::kRemarkGrey);
    }

    const bool hasGender = user->gender && !user->gender->empty();
    genderImage->setHidden(!hasGender);
    if (hasGender) {
      // Only the exact value m selects the male picture; every other non-empty value gets the
      // female one.
      const bool male = *user->gender == "m";
      genderImage->setImage(male ? ui::Image::named(kMalePicture) : ui::Image::named(kFemalePicture));
    }

    // The age stands beside the gender picture and is shown only when both gender and birthday are
    // known.
    ageLabel->setHidden(!hasGender || !user->birthdayDate());
    if (!ageLabel->isHidden()) {
      const int age = user->age();
      ageLabel->setText(std::to_string(age));
      // Set both ways, so a sheet filled again for another user does not keep the old setting: 99
      // keeps the full size, 100 may shrink.
      ageLabel->setAdjustsFontSizeToFitWidth(age > 99);
      ageLabel->setMinimumFontSize(kAgeMinimumFontSize);
    }
  }
  headContainView->layer().cornerRadius = 3;
  headContainView->setClipsToBounds(true);

  auto frame = container->frame();
  // Centres the card vertically on the screen; x stays as the interface placed it.
  container->setFrame(ui::Rect(frame.x(), (bounds().height() - kCardHeight) / 2, kCardWidth, kCardHeight));
  // An earlier fade leaves the container at 0.1, so a sheet shown again needs this.
  container->setAlpha(1);
  setBackgroundColor(ui::Color::clear());
  std::weak_ptr<KRUserOperationVc> weak = std::static_pointer_cast<KRUserOperationVc>(self());
  ui::View::animate(kFadeDuration, [weak] {
    if (auto sheet = weak.lock()) sheet->setBackgroundColor(kr_user_operation_vc::kShade);
  });
  // Without a key window the sheet is filled but not shown. Ending editing puts away a keyboard
  // that could cover the card.
  if (auto window = ui::Application::shared().keyWindow()) {
    window->addSubview(self());
    window->endEditing(true);
  }
}

// Splits the tag into its digits for the delegate: 34 becomes IndexPath(3, 4).
void KRUserOperationVc::pressed(int tag) {
  // Keeps the sheet alive to the end of the method, even if the delegate drops its last reference
  // to it.
  auto keep = self();
  cancelActionSheet();
  auto delegate = delegate_.lock();
  // Cleared before the call, so a second touch during the fade reports nothing. A sheet shown
  // again needs its delegate set anew.
  delegate_.reset();
  if (delegate) delegate->userOperationSheetClickAt(ui::IndexPath(tag / 10, tag % 10));
}

void KRUserOperationVc::dismissed() {
  auto keep = self();
  cancelActionSheet();
  // The delegate hears of this once the fade has been requested, without waiting for its
  // completion. After a press the delegate is already cleared, so a press is not followed by this
  // call.
  if (auto delegate = delegate_.lock()) delegate->sheetDisappear();
}

void KRUserOperationVc::cancelActionSheet() {
  auto keep = std::static_pointer_cast<KRUserOperationVc>(self());
  ui::View::animate(
      kFadeDuration,
      [keep] {
        keep->setBackgroundColor(ui::Color::clear());
        keep->container->setAlpha(0.1);
      },
      [keep](bool) { keep->removeFromSuperview(); });
}

}  // namespace parlix
