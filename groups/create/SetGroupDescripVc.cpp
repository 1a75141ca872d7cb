/*
 * Collects the optional group description and passes it, with the values from the name step, to
 * the place step. Edits go through two stages: shouldChangeTextInRange may refuse one beforehand,
 * and textViewDidChange trims, cuts and counts what got in. nextAction then reads the text view
 * afresh and checks it a last time before pushing. All three rely on bounds, which viewDidLoad
 * fills from the engine's configuration, and the result is kept in inputText.
 */
#include "groups/create/SetGroupDescripVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "groups/create/GreenActionButton.h"
#include "groups/create/SetGroupNameVc.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace set_group_descrip_vc {
// The frames below are computed from this fixed width and not from the view's bounds.
constexpr double kWidth = 320;
constexpr double kTop = 64;
}  // namespace set_group_descrip_vc

// Uses the same lookup as the name step, so the steps are pushed on one stack; this screen's own
// stack is the fallback.
std::shared_ptr<ui::NavigationController> SetGroupDescripVc::rootNavigationController() const {
  auto root = SetGroupNameVc::appRootNavigationController();
  return root ? root : navigationController();
}

void SetGroupDescripVc::loadView() {
  KRSuperViewController::loadView();
  auto root = view();
  root->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  inputBgView = std::make_shared<ui::ImageView>(ui::Rect(10, set_group_descrip_vc::kTop + 15, set_group_descrip_vc::kWidth - 20, 150));
  root->addSubview(inputBgView);
  inputTextView = std::make_shared<ui::TextView>(ui::Rect(15, set_group_descrip_vc::kTop + 20, set_group_descrip_vc::kWidth - 30, 120));
  inputTextView->setFont(ui::Font::systemFont(15));
  inputTextView->setBackgroundColor(ui::Color::clear());
  root->addSubview(inputTextView);
  // The hint is a label on top of the text view, added after it, so textViewDidChange has to hide
  // it as soon as there is text.
  descTipLabel = std::make_shared<ui::Label>(ui::Rect(20, set_group_descrip_vc::kTop + 22, set_group_descrip_vc::kWidth - 40, 24));
  descTipLabel->setText(std::string(kHint));
  descTipLabel->setTextColor(ui::Color::rgb255(180, 180, 180));
  descTipLabel->setFont(ui::Font::systemFont(15));
  root->addSubview(descTipLabel);
  // Weak, because the button's closure would otherwise keep alive the screen that owns the button.
  std::weak_ptr<SetGroupDescripVc> weak = sharedAs<SetGroupDescripVc>();
  nextButton = makeGreenActionButton(ui::Rect(15, set_group_descrip_vc::kTop + 200, set_group_descrip_vc::kWidth - 30, 44), kNextTitle, [weak] {
    if (auto self = weak.lock()) self->nextAction(nullptr);
  });
  root->addSubview(nextButton);
}

void SetGroupDescripVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kNextTitle), action(&SetGroupDescripVc::nextAction));
}

void SetGroupDescripVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  if (auto picture = ui::Image::named(SetGroupNameVc::kInputBackground))
    inputBgView->setImage(picture->stretchableImage(30, 22));
  paintGreenActionButton(*nextButton);
  inputTextView->setDelegate(sharedAs<SetGroupDescripVc>());
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine the bounds are built from an empty JSON object, so the rest of the screen
  // needs no special case.
  bounds = GroupTextBounds::fromConfig(engine ? engine->globalDefaultConfig() : nlohmann::json::object(), "group_intra");
  remainTextNum_ = bounds.max;
  // Created here and not in loadView because its first text needs bounds.max. Its right edge is at
  // 308 (266 + 42) and its bottom at 225, inside the background, which ends at 229.
  remainNumLabel = std::make_shared<ui::Label>(ui::Rect(set_group_descrip_vc::kWidth - 12 - 42, set_group_descrip_vc::kTop + 140, 42, 21));
  remainNumLabel->setText(std::to_string(bounds.max));
  remainNumLabel->setTextAlignment(ui::TextAlignment::Right);
  remainNumLabel->setFont(ui::Font::systemFont(13));
  remainNumLabel->setTextColor(ui::Color::lightGray());
  view()->addSubview(remainNumLabel);
}

void SetGroupDescripVc::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  // The text view can take the keyboard only once it is in a window.
  inputTextView->becomeFirstResponder();
}

bool SetGroupDescripVc::shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range,
                                                const std::string& replacement) {
  // Line breaks get no special treatment here, unlike in the name step, where a line break acts as
  // the Next button.
  return bounds.admitsEdit(tv.text(), range, replacement);
}

void SetGroupDescripVc::textViewDidChange(ui::TextView& tv) {
  inputText = trimmedGroupText(tv.text());
  // The hint follows the raw text, not the trimmed inputText, so it doesn't cover characters that
  // trimming would drop.
  if (descTipLabel) descTipLabel->setHidden(!tv.text().empty());
  // Nothing is cut or counted while a composition is marked.
  if (tv.markedTextRange().found()) return;
  // The view and inputText are set to the same cut text before counting, so the counter describes
  // what is on screen.
  if (auto cut = bounds.cutAfterChange(inputText, false)) {
    tv.setText(*cut);
    inputText = *cut;
  }
  remainTextNum_ = bounds.remaining(inputText);
  if (remainNumLabel) remainNumLabel->setText(std::to_string(remainTextNum_));
}

void SetGroupDescripVc::nextAction(ui::Control*) {
  // Read again because the last change may have been a marked composition, for which
  // textViewDidChange returns before cutting.
  inputText = trimmedGroupText(inputTextView->text());
  switch (bounds.check(inputText, false)) {
    // An empty description is accepted and goes on just like a valid one.
    case GroupTextBounds::Check::Empty:
    case GroupTextBounds::Check::Passes:
      break;
    case GroupTextBounds::Check::TooShort:
      utils::KRUIUtils::showCommonTip(KRTextFormat::withNumbers(kTooShortFormat, {bounds.min}), view(), kTipSeconds);
      return;
    // Nothing is pushed in this case. Confirming the alert shortens the text, and the user then
    // presses next again.
    case GroupTextBounds::Check::TooLong: {
      std::weak_ptr<SetGroupDescripVc> weak = sharedAs<SetGroupDescripVc>();
      KRAlertView::make("", KRTextFormat::withNumbers(kTooLongFormat, {bounds.max}), "确定", [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The text is read when the alert is confirmed, not when it was shown. textViewDidChange
        // is then called directly so that the hint, inputText and the counter match the shortened
        // text.
        self->inputTextView->setText(self->bounds.cut(trimmedGroupText(self->inputTextView->text())));
        self->textViewDidChange(*self->inputTextView);
      })->show();
      return;
    }
  }
  KRScreenFactories::LocationSelectArgs args;
  args.sourceCome = kPlaceStepSource;
  args.groupName = groupName;
  args.descripName = inputText;
  args.groupType = groupType;
  args.highGroupType = highGroupType;
  args.unionId = unionId;
  auto place = KRScreenFactories::make(KRScreenFactories::kLocationSelect, args);
  // Without a place screen the tap has no effect and the typed text stays.
  if (!place) return;
  place->setHidesBottomBarWhenPushed(true);
  if (auto nav = rootNavigationController()) nav->pushViewController(place, true);
}

}  // namespace parlix
