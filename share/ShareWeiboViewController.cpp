/*
 * Lets the user edit a text, counts it in Hanzi units as it changes, and posts it to Weibo with a
 * link appended. The opener sets the title, link, thumbnail and description after init() and
 * before the view loads, because viewDidLoad copies them into the views. Sending reads the text
 * view again, builds the status and passes it to the engine under a tag; the reply for that tag
 * reaches takeReply. A successful post and the back button both leave through doDidmiss, the
 * latter sometimes after a question.
 */
#include "share/ShareWeiboViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "Utils/Views/ViewBuilders.h"
#include "platform/base/Error.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace share_weibo_view_controller {

constexpr double kWidth = 320;
constexpr ui::Color kTip = ui::Color::rgb255(140, 140, 140);

// A half unit is rounded up: "中a" is 1.5 units and counts 2, and 279 letters count 140 just as 280
// do.
int64_t count(std::string_view text) { return KRCommonUtils::getHanziTextNum(text); }

}  // namespace share_weibo_view_controller

namespace swvc = share_weibo_view_controller;

ShareWeiboViewController::ShareWeiboViewController() = default;
ShareWeiboViewController::~ShareWeiboViewController() = default;

// The builder is registered first so that loading by name can find it. If loading gives null, a
// bare screen is returned, and viewDidLoad makes the text view it lacks.
std::shared_ptr<ShareWeiboViewController> ShareWeiboViewController::init() {
  registerInterface();
  auto screen = ui::loadInterface<ShareWeiboViewController>(kInterfaceName);
  return screen ? screen : std::make_shared<ShareWeiboViewController>();
}

void ShareWeiboViewController::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // init() comes through here for every composer, so an interface that is already registered is
  // kept.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    using views::label;
    auto s = std::make_shared<ShareWeiboViewController>();
    const double height = ui::Screen::mainScreen().bounds().height();
    s->rootView = std::make_shared<ui::View>(ui::Rect(0, 0, swvc::kWidth, height));
    s->rootView->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
    // The text area ends below the remaining-count label, which the page
    // places itself.
    s->inputBgView = std::make_shared<ui::ImageView>(ui::Rect(8, 74, swvc::kWidth - 16, 134));
    s->rootView->addSubview(s->inputBgView);
    s->inputTextView = std::make_shared<ui::TextView>(ui::Rect(14, 80, swvc::kWidth - 28, 100));
    s->inputTextView->setFont(ui::Font::systemFont(15));
    s->inputTextView->setBackgroundColor(ui::Color::clear());
    s->rootView->addSubview(s->inputTextView);
    s->descTipLabel = label(ui::Rect(23, 88, 250, 18), 15, ui::Color::lightGray());
    s->descTipLabel->setText(std::string(kDescTip));
    s->rootView->addSubview(s->descTipLabel);

    auto card = std::make_shared<ui::View>(ui::Rect(8, 218, swvc::kWidth - 16, 72));
    card->setBackgroundColor(ui::Color::whiteColor());
    card->layer().cornerRadius = 4;
    s->rootView->addSubview(card);
    s->thunbnailImg = std::make_shared<ui::ImageView>(ui::Rect(8, 8, 56, 56));
    s->thunbnailImg->setContentMode(ui::ContentMode::ScaleAspectFill);
    s->thunbnailImg->setClipsToBounds(true);
    card->addSubview(s->thunbnailImg);
    // Starts 8 right of the thumbnail (8 + 56 + 8 = 72) and ends 8 before the card's edge: 72 +
    // 224 = 296 of 304.
    s->fenroName = label(ui::Rect(72, 8, swvc::kWidth - 96, 20), 15, ui::Color::rgb255(40, 40, 40), true);
    card->addSubview(s->fenroName);
    s->linkAddress = label(ui::Rect(72, 30, swvc::kWidth - 96, 34), 12, swvc::kTip);
    s->linkAddress->setNumberOfLines(2);
    s->linkAddress->setLineBreakMode(ui::LineBreakMode::CharWrap);
    card->addSubview(s->linkAddress);
    return s;
  });
}

// ---- Screen ---------------------------------------------------------------------------------------

void ShareWeiboViewController::loadView() {
  // Only the interface builder sets rootView; a bare screen takes the base class's view instead.
  if (!rootView) {
    KRSuperViewController::loadView();
    return;
  }
  setView(rootView);
}

void ShareWeiboViewController::initNormalTitleNavBarSubviews() {
  setRightButtonWithTitle(std::string(kShareTitle), action(&ShareWeiboViewController::nextAction));
}

void ShareWeiboViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto v = view();
  // A screen made without its interface still gets its views.
  if (!inputTextView) {
    inputTextView = std::make_shared<ui::TextView>(ui::Rect(14, 80, v->bounds().width() - 28, 100));
    v->addSubview(inputTextView);
  }
  if (inputBgView) {
    if (auto picture = ui::Image::named(kInputBackground)) inputBgView->setImage(picture->stretchableImage(30, 22));
  }
  // These views come from the interface builder alone and are null on a bare screen, hence the
  // checks.
  if (fenroName) fenroName->setText(titleName);
  if (linkAddress) linkAddress->setText(linkString);
  if (thunbnailImg) {
    thunbnailImg->setImage(thumbnailImg);
    thunbnailImg->setHidden(!thumbnailImg);
  }
  inputTextView->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(sharedAs<ShareWeiboViewController>()));
  inputTextView->becomeFirstResponder();
  inputTextView->setText(shareDescription);

  // The limits must be set before the first count at the end of this method.
  maxTextLength = kMaxTextLength;
  minTextLength = kMinTextLength;
  const double y = isSystem7OrLater() ? 182 : 162;
  remainNumLabel = utils::KRUIUtils::CreateLableWithFrame(ui::Rect(v->bounds().width() - 54, y, 42, 21),
                                                          std::to_string(maxTextLength), 13, ui::Color::lightGray(),
                                                          ui::TextAlignment::Right);
  v->addSubview(remainNumLabel);
  // Called by hand once the counter label exists: it shows the first count, cuts a description
  // that is too long (150 Hanzi become 140), and uses up hasEdit, so that the next change counts
  // as the user's.
  textViewDidChange(*inputTextView);
}

void ShareWeiboViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  // The keyboard opens with the page; a view takes it only once in a window.
  if (!appeared_ && !inputTextView->isFirstResponder()) inputTextView->becomeFirstResponder();
  // Later appearances, such as a return from a screen on top, leave the keyboard as it is.
  appeared_ = true;
}

// ---- Text -----------------------------------------------------------------------------------------

bool ShareWeiboViewController::shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range,
                                                       const std::string& replacement) {
  // A pure deletion is taken without counting, so the text can be shortened at the limit.
  if (replacement.empty() && range.length > 0) return true;
  const std::string after = ui::textedit::replace(tv.text(), range, replacement);
  // Counted trimmed, so blanks at either end are free. With 140 Hanzi one more gives 141 and is
  // refused, because the present count is not below 140; with 139 a paste of three is let through
  // and cut afterwards.
  if (swvc::count(base::text::trim(after)) <= maxTextLength) return true;
  // A change from below the limit may overshoot it (the change step cuts
  // it); none is taken at the limit.
  return swvc::count(base::text::trim(tv.text())) < maxTextLength;
}

void ShareWeiboViewController::textViewDidChange(ui::TextView& tv) {
  // Tested before hasEdit is set, so the first call leaves noback false and the second sets it.
  if (hasEdit) noback = true;
  hasEdit = true;
  inputText = base::text::trim(tv.text());
  if (descTipLabel) descTipLabel->setHidden(!tv.text().empty());
  // While an input method is composing, the marked letters are not final: cutting now would break
  // the composition, and the counter waits too.
  if (tv.markedTextRange().found()) return;
  if (swvc::count(inputText) > maxTextLength) {
    utils::KRUIUtils::showCommonTip(kTooLong, view());
    // The cut starts from the trimmed text, so leading blanks disappear along with the surplus.
    tv.setText(KRCommonUtils::getHanziTextWithText(inputText, maxTextLength));
    // The cut end is where the user goes on.
    tv.scrollRangeToVisible(tv.selectedRange());
  }
  // After a cut inputText still holds the uncut text, so the difference can be negative: 140 - 142
  // is shown as 0.
  remainTextNum = int(std::max<int64_t>(0, maxTextLength - swvc::count(inputText)));
  if (remainNumLabel) remainNumLabel->setText(std::to_string(remainTextNum));
}

// ---- Sending --------------------------------------------------------------------------------------

std::string ShareWeiboViewController::statusWithText(const std::string& text, const std::string& link) {
  if (link.empty()) return text;
  // A 20-unit link leaves 140 - 20 - 5 = 115 units. A text of 116 is cut to 115 and joined by
  // dots; one of 115 is kept whole and joined by a space.
  const int64_t room = kMaxTextLength - swvc::count(link) - kLinkGap;
  // A link that alone leaves no room never cuts the text.
  if (room >= 0 && swvc::count(text) > room) return KRCommonUtils::getHanziTextWithText(text, room) + " ... " + link;
  return text + " " + link;
}

void ShareWeiboViewController::nextAction(ui::Control*) {
  inputText = base::text::trim(inputTextView->text());
  // Checked before the link is appended, so a long link cannot make up for a short text.
  if (swvc::count(inputText) < minTextLength) {
    hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
    hud->setMode(ui::ProgressHUDMode::Text);
    hud->setLabelText(KRTextFormat::withNumbers(kTooShortFormat, {minTextLength}));
    hud->removeFromSuperviewOnHide = true;
    hud->hide(true, kTooShortSeconds);
    return;
  }
  // From here inputText is the whole status. The text view keeps the user's own words, and a retry
  // reads those again, so the link is not appended twice.
  inputText = statusWithText(inputText, linkString);
  // Stays disabled until takeReply, so a second tap cannot post again while the reply is awaited.
  if (titleNavBarRightBtn) titleNavBarRightBtn->setEnabled(false);
  progressHud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  progressHud->setLabelText(std::string(kSending));
  progressHud->removeFromSuperviewOnHide = true;

  KorvaleEngine& engine = KorvaleEngine::shareInstance();
  const nlohmann::json params = {{"status", inputText}};
  // The request and the reply block below share this tag, which ties the answer to this post.
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  // An empty address counts as none and falls through to the picture bytes.
  if (imageUrl && !imageUrl->empty()) {
    engine.weiboStatusesUpdateWithParam(params, imageUrl, tag, &error);
  } else if (imgData) {
    engine.weiboStatusesUpdateWithParam(params, &*imgData, tag, &error);
  } else {
    engine.weiboStatusesUpdateWithParam(params, tag, &error);
  }
  if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
  // Held weakly, so a waiting block does not keep a closed screen alive; a reply that comes after
  // its destruction is dropped.
  std::weak_ptr<ShareWeiboViewController> weak = sharedAs<ShareWeiboViewController>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (auto self = weak.lock()) self->takeReply(reply);
      },
      tag);
}

void ShareWeiboViewController::takeReply(const std::optional<nlohmann::json>& reply) {
  if (progressHud) progressHud->hide(true);
  // Done before the reply is examined, so every failure below leaves a page from which the user
  // can send again.
  if (titleNavBarRightBtn) titleNavBarRightBtn->setEnabled(true);
  // Weibo answers a post with the new status: anything else is no post.
  if (!reply || !reply->is_object()) {
    utils::KRUIUtils::showWarningTip(kSendFailed, view());
    return;
  }
  // An "error" that is null counts as success; one whose text is empty shows the general failure
  // message.
  if (auto it = reply->find("error"); it != reply->end() && !it->is_null()) {
    std::string text = base::json::toString(*it);
    utils::KRUIUtils::showWarningTip(text.empty() ? std::string(kSendFailed) : text, view());
    return;
  }
  utils::KRUIUtils::showCommonTip(kSent, view());
  std::weak_ptr<ShareWeiboViewController> weak = sharedAs<ShareWeiboViewController>();
  // The delay leaves the success tip on screen for a moment before the page goes.
  base::mainQueue().after(kCloseAfterSuccess, [weak] {
    if (auto self = weak.lock()) self->doDidmiss();
  });
}

// ---- Leaving --------------------------------------------------------------------------------------

void ShareWeiboViewController::backAction(ui::Control*) {
  // Both conditions matter: an untouched description leaves at once, and so does a text the user
  // has emptied or reduced to blanks.
  if (noback && !inputText.empty()) {
    std::weak_ptr<ShareWeiboViewController> weak = sharedAs<ShareWeiboViewController>();
    KRAlertView::make("", std::string(kBackQuestion), std::string(kCancel), nullptr, std::string(kOk),
                      [weak] {
                        if (auto self = weak.lock()) self->doDidmiss();
                      })
        ->show();
    return;
  }
  doDidmiss();
}

void ShareWeiboViewController::doDidmiss() {
  auto nav = navigationController();
  // The first controller of a stack cannot be popped, so a composer in that place is dismissed, as
  // is one presented without a stack.
  if (nav && !nav->viewControllers().empty() && nav->viewControllers().front().get() != this) {
    nav->popViewController(true);
    return;
  }
  dismissViewController(true);
}

}  // namespace parlix
