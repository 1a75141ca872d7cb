/*
 * Shows one screen in four modes chosen by queryTag_: binding a phone, matching the phone book,
 * matching Weibo contacts and, for other tags, binding a Weibo account. contentFor turns a
 * snapshot of the user and the setting store into texts and button states, and updateContent draws
 * them; the store's callback, the service's replies and the user info notification lead back to
 * it. Requests are sent under a connect tag, and the block for the answer is registered under the
 * same tag. Callbacks hold the screen weakly, so one that has been closed is left alone. Changing
 * the Weibo account runs an unbinding and a sign-on side by side, and three flags keep the new
 * binding behind the unbinding's answer.
 */
#include "profile/BindingWbViewController.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "Utils/Shell/KRWeiboBinding.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRPbMatchManager.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {
namespace binding_wb_view_controller {

// Layout: the icon under the bar, then the panel with the account line, the
// separator and the action button, then the note.
constexpr double kIconTop = 84;
// The panel below starts at 84 + 60 + 20 = 164.
constexpr double kIconSide = 60;
constexpr double kPanelGap = 20;
constexpr double kSideMargin = 10;
constexpr double kLineTop = 8;
constexpr double kLineHeight = 44;
constexpr double kButtonGap = 15;
constexpr double kButtonHeight = 44;
// Panel height with the account line: the button starts at 8 + 44 + 15 = 67 and ends at 111, which
// leaves 14 beneath it.
constexpr double kShownPanelHeight = 125;
constexpr double kNoteGap = 10;
constexpr double kNoteLineHeight = 20;

// Replaces the first "%@" only and does not look at the inserted value again, so a name that
// itself contains "%@" stays as it is. A format without the mark comes back unchanged.
std::string fill(std::string_view format, const std::string& value) {
  std::string text(format);
  if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// Null without an engine or without a user; callers check before reading or clearing fields.
std::shared_ptr<KRUserInfo> signedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->userInfo() : nullptr;
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace binding_wb_view_controller

namespace bwv = binding_wb_view_controller;

// Stricter than hasText: a number of one or two characters, such as "12", has text but does not
// count as bound.
bool BindingWbViewController::isPhoneBound(const std::optional<std::string>& phone) {
  return phone && phone->size() > 2;
}

// Works from its arguments alone, so bindAction can call it again to learn what the button stands
// for. A line that is not set hides the account line and the separator, while an empty one keeps
// the space and shows it blank.
BindingWbViewController::Content BindingWbViewController::contentFor(int32_t queryTag, const State& state) {
  Content c;
  const bool phoneBound = isPhoneBound(state.phone);
  const bool weiboBound = bwv::hasText(state.wbUid);
  // The store's flags count only with the phone or the Weibo account they match on.
  const bool matchPb = state.matchPb && bwv::hasText(state.phone);
  // A flag left on after the Weibo account was unbound therefore shows the matching as off.
  const bool matchWb = state.matchWb && weiboBound;
  // A bound account whose name is not known yet gets a blank line and a request for the name,
  // which updateContent starts; fetchWeiboName fills the line in later.
  auto weiboLine = [&] {
    if (bwv::hasText(state.wbName)) {
      c.line = bwv::fill(kWeiboLine, *state.wbName);
    } else {
      c.line = std::string();
      c.fetchesWeiboName = true;
    }
  };
  switch (queryTag) {
    case kPhoneBinding:
      c.title = kPhoneTitle;
      c.icon = kPhoneIcon;
      if (phoneBound) {
        c.line = bwv::fill(kPhoneLine, *state.phone);
        c.note = "手机号已绑定。如果你的手机号发生变更,你可以修改已绑定的手机号。";
        c.button = kChangePhone;
        c.buttonStyle = 1;
      } else {
        c.line = std::string(kNoPhone);
        c.note = "绑定手机号,可以快速找到已加入Fenro的通讯录好友。";
        c.button = kBindPhone;
      }
      break;
    case kPhoneBookMatching:
      c.title = kPhoneBookTitle;
      c.icon = kPhoneIcon;
      if (matchPb) {
        // Matching needs only some text for the phone, the line needs a bound number: with "12"
        // and the flag on, matching shows as on but the line says there is no phone.
        c.line = phoneBound ? bwv::fill(kPhoneBookLine, *state.phone) : std::string(kNoPhone);
        c.note = "通讯录匹配已开启。Fenro会帮你找到正在使用Fenro的通讯录好友。";
        c.button = kSwitchOff;
        // In both matching modes bindAction reads style 1 as "matching is on" and then offers to
        // switch it off. Giving the style to another state would change what the button does, not
        // just its look.
        c.buttonStyle = 1;
      } else {
        c.note = "启用手机通讯录匹配，Fenro会帮你找到通讯录好友中使用Fenro的朋友。不保存通讯录的任何资料，仅匹配时使用。";
        // The longer note gets three lines, which makes its label 3 * 20 = 60 high in
        // updateContent.
        c.noteLines = 3;
        c.button = kSwitchOn;
      }
      break;
    case kWeiboMatching:
      c.title = kWeiboTitle;
      c.icon = kWeiboMatchIcon;
      if (matchWb) {
        if (weiboBound) {
          weiboLine();
        } else {
          c.line = std::string(kNoWeibo);
        }
        c.note = "微博联系人匹配已开启。Fenro会帮你找到正在使用Fenro的微博联系人。";
        c.button = kSwitchOff;
        c.buttonStyle = 1;
      } else {
        c.note = "启用微博联系人匹配。Fenro会帮你找到微博联系人中使用Fenro的朋友。";
        c.button = kSwitchOn;
      }
      break;
    // Every tag without a case of its own lands here and is treated as Weibo binding.
    default:
      c.title = kWeiboBindingTitle;
      if (weiboBound) {
        c.icon = kWeiboBoundIcon;
        weiboLine();
        c.note = "已绑定微博。如果你的微博好友注册了Fenro，系统会通知你。";
        c.button = kChangeWeibo;
        c.buttonStyle = 1;
        // Outside debug mode the button is shown but disabled, and updateContent draws it at half
        // strength. Unbinding through the right button stays possible.
        c.buttonEnabled = state.debugMode;
      } else {
        c.icon = kWeiboUnboundIcon;
        c.note = "绑定微博，Fenro会帮你找到微博好友中注册了Fenro的朋友。";
        c.button = kBindWeibo;
      }
      break;
  }
  return c;
}

// Builds the screen in a shared pointer first, because the delegate and the observer below need
// weak references to it, which cannot be taken inside the constructor.
std::shared_ptr<BindingWbViewController> BindingWbViewController::make(int32_t queryTag,
                                                                       std::function<void()> finishedBoundAction) {
  std::shared_ptr<BindingWbViewController> screen(new BindingWbViewController());
  screen->queryTag_ = queryTag;
  screen->finishedBoundAction = std::move(finishedBoundAction);
  auto store = KRSettingConfig::staticInstancePtr();
  screen->mSettingCfg = store;
  // Kept as a member so that the destructor can still recognise its own entry in the store.
  screen->asDelegate_ = std::static_pointer_cast<SettingConfigChangeD>(screen);
  // The store has a single slot, so the screen made last gets the callbacks and an earlier one no
  // longer does.
  if (store) store->settingDelegater = screen->asDelegate_;
  std::weak_ptr<BindingWbViewController> weak = screen;
  auto& center = base::NotificationCenter::defaultCenter();
  // The screen owns the observation, which thus ends with it.
  screen->userInfoObservation_ = base::ScopedObservation(
      center, center.addObserver(std::string(KorvaleEngine::kUserInfoChangedNotification), nullptr,
                                 [weak](const base::Notification&) {
                                   // Before the view is loaded there is nothing to redraw;
                                   // viewWillAppear draws the current state later anyway.
                                   if (auto s = weak.lock(); s && s->isViewLoaded()) s->updateContent();
                                 }));
  return screen;
}

BindingWbViewController::~BindingWbViewController() {
  // Another screen may have taken the slot since (one pushed above this one).
  auto store = mSettingCfg.lock();
  if (!store) return;
  // In the destructor the screen's weak references have already expired, so locking them and
  // comparing pointers would tell nothing. Ownership can still be compared: when neither sorts
  // before the other, both belong to this screen, and only then is the slot cleared.
  const auto& held = store->settingDelegater;
  if (!held.owner_before(asDelegate_) && !asDelegate_.owner_before(held)) store->settingDelegater.reset();
}

// Creates the controls once. The button's and the note's positions are provisional, hence their y
// of 0: updateContent places them once it knows whether the account line is shown.
void BindingWbViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // Stands until updateContent sets the title of the actual mode.
  setTitle(std::string(kWeiboTitle));
  auto v = view();
  v->setBackgroundColor(KRBaseSuperViewController::kBackgroundColor);
  const double w = v->bounds().width();

  iconBindImg = std::make_shared<ui::ImageView>(ui::Rect((w - bwv::kIconSide) / 2, bwv::kIconTop, bwv::kIconSide, bwv::kIconSide));
  v->addSubview(iconBindImg);

  const double panelTop = bwv::kIconTop + bwv::kIconSide + bwv::kPanelGap;
  bindBkView = std::make_shared<ui::View>(ui::Rect(bwv::kSideMargin, panelTop, w - 2 * bwv::kSideMargin, bwv::kShownPanelHeight));
  bindBkView->setBackgroundColor(ui::Color::whiteColor());
  bindBkView->layer().cornerRadius = 4;
  v->addSubview(bindBkView);
  const double inner = bindBkView->bounds().width();

  // The account line is a button used as text. It starts disabled and has the same colour in both
  // states, so enabling it in updateContent does not change its look.
  wbBtnText = ui::Button::withType(ui::ButtonType::Custom);
  wbBtnText->setFrame(ui::Rect(10, bwv::kLineTop, inner - 20, bwv::kLineHeight));
  wbBtnText->setTitleColor(ui::Color::rgb255(51, 51, 51));
  wbBtnText->setTitleColor(ui::Color::rgb255(51, 51, 51), ui::ControlState::Disabled);
  wbBtnText->setFont(ui::Font::systemFont(16));
  wbBtnText->setEnabled(false);
  bindBkView->addSubview(wbBtnText);

  // Halfway through the gap between line and button: 8 + 44 + 7.5 = 59.5.
  seperateLine = std::make_shared<ui::View>(ui::Rect(0, bwv::kLineTop + bwv::kLineHeight + bwv::kButtonGap / 2, inner, 0.5));
  seperateLine->setBackgroundColor(ui::Color::rgb255(217, 217, 217));
  bindBkView->addSubview(seperateLine);

  bindBtn = ui::Button::withType(ui::ButtonType::Custom);
  bindBtn->setFrame(ui::Rect(10, 0, inner - 20, bwv::kButtonHeight));
  bindBtn->setTitleColor(ui::Color::whiteColor());
  bindBtn->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Disabled);
  bindBtn->setFont(ui::Font::systemFont(17));
  // The screen holds the button and the button holds its action, so a strong reference here would
  // keep the screen alive for good.
  std::weak_ptr<BindingWbViewController> weak = sharedAs<BindingWbViewController>();
  bindBtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->bindAction(s->bindBtn.get());
      },
      ui::ControlEvent::TouchUpInside);
  bindBkView->addSubview(bindBtn);

  noteLabel = std::make_shared<ui::Label>(ui::Rect(bwv::kSideMargin + 5, 0, w - 2 * bwv::kSideMargin - 10, 2 * bwv::kNoteLineHeight));
  noteLabel->setFont(ui::Font::systemFont(14));
  noteLabel->setTextColor(ui::Color::rgb255(142, 142, 147));
  noteLabel->setNumberOfLines(2);
  v->addSubview(noteLabel);
}

void BindingWbViewController::viewWillAppear(bool animated) {
  // Redraws at each appearance, so a phone number changed on the screen pushed by bindAction shows
  // on return.
  KRSuperViewController::viewWillAppear(animated);
  updateContent();
}

// Reads everything afresh on each call and keeps nothing. Whatever is missing, be it user, store
// or engine, leaves the fields of State at their defaults.
BindingWbViewController::State BindingWbViewController::currentState() const {
  State state;
  if (auto me = bwv::signedInUser()) {
    state.phone = me->phone;
    state.wbUid = me->wbUid;
    state.wbName = me->wbName;
  }
  if (auto store = mSettingCfg.lock()) {
    state.matchPb = store->bMatchPb();
    state.matchWb = store->bMatchWb();
  }
  if (auto engine = KorvaleEngine::shareInstancePtr()) state.debugMode = engine->debugMode();
  return state;
}

// Sizes the panel around the button. With the line the button sits at 67 in a panel of 125;
// without it the button moves up to 8 and the panel shrinks to 8 + 44 + 15 = 67.
void BindingWbViewController::layoutPanel(bool lineShown) {
  const double inner = bindBkView->bounds().width();
  ui::Rect panel = bindBkView->frame();
  const double lineBottom = bwv::kLineTop + bwv::kLineHeight;
  if (lineShown) {
    bindBtn->setFrame(ui::Rect(10, lineBottom + bwv::kButtonGap, inner - 20, bwv::kButtonHeight));
    panel.size.height = bwv::kShownPanelHeight;
  } else {
    bindBtn->setFrame(ui::Rect(10, bwv::kLineTop, inner - 20, bwv::kButtonHeight));
    panel.size.height = lineBottom + bwv::kButtonGap;
  }
  bindBkView->setFrame(panel);
  wbBtnText->setHidden(!lineShown);
  seperateLine->setHidden(!lineShown);
}

void BindingWbViewController::updateContent() {
  // Notifications and replies may arrive before the view exists, when the controls used below are
  // still null.
  if (!isViewLoaded()) return;
  const State state = currentState();
  const Content content = contentFor(queryTag_, state);
  setTitle(content.title);
  iconBindImg->setImage(ui::Image::named(content.icon));
  // Without a line the old title stays on the control, but layoutPanel hides it.
  if (content.line) {
    wbBtnText->setEnabled(true);
    wbBtnText->setTitle(*content.line);
  }
  // Must come before the note is placed, whose top is taken from the panel's new bottom: 164 + 125
  // + 10 = 299 with the line, 164 + 67 + 10 = 241 without.
  layoutPanel(content.line.has_value());
  noteLabel->setNumberOfLines(content.noteLines);
  noteLabel->setText(content.note);
  ui::Rect note = noteLabel->frame();
  note.origin.y = bindBkView->frame().maxY() + bwv::kNoteGap;
  note.size.height = content.noteLines * bwv::kNoteLineHeight;
  noteLabel->setFrame(note);
  bindBtn->setTitle(content.button);
  utils::KRUIUtils::commonConfigBtn(bindBtn, content.buttonStyle);
  bindBtn->setEnabled(content.buttonEnabled);
  bindBtn->setAlpha(content.buttonEnabled ? 1.0 : 0.5);
  updateRightButton();
  // Comes last, when the blank line is already laid out; the answer only fills in its text.
  if (content.fetchesWeiboName && state.wbUid) fetchWeiboName(*state.wbUid);
}

void BindingWbViewController::updateRightButton() {
  const State state = currentState();
  const bool phoneModes = queryTag_ == kPhoneBinding || queryTag_ == kPhoneBookMatching;
  // Depends on the binding and not on the matching: with matching off but a phone bound, unbinding
  // is still offered.
  const bool bound = phoneModes ? isPhoneBound(state.phone) : bwv::hasText(state.wbUid);
  if (!bound) {
    if (titleNavBarRightBtn) titleNavBarRightBtn->removeFromSuperview();
    // The pointer also tells whether the button exists, so it has to be cleared along with the
    // view; otherwise the next bound state would return early and show no button.
    titleNavBarRightBtn.reset();
    return;
  }
  // Redraws happen often; keeping the existing button avoids stacking a new one each time. Its
  // action stays right because the mode is set once, in make.
  if (titleNavBarRightBtn) return;
  std::weak_ptr<BindingWbViewController> weak = sharedAs<BindingWbViewController>();
  setRightButtonWithTitle(std::string(kUnbind), [weak, phoneModes](ui::Control&) {
    auto s = weak.lock();
    if (!s) return;
    if (phoneModes) {
      s->unBindPhone();
    } else {
      s->unbindWeibo();
    }
  });
}

void BindingWbViewController::showChangingHud() {
  // Takes down a display still showing, since the member can hold only one and the earlier one
  // could no longer be hidden.
  if (progressHud) progressHud->hide(false);
  progressHud = utils::KRUIUtils::showProcessHud(kChanging, view());
}

void BindingWbViewController::bindAction(ui::Control*) {
  const State state = currentState();
  std::weak_ptr<BindingWbViewController> weak = sharedAs<BindingWbViewController>();
  // Used both for a first binding and after the question about changing. The navigation controller
  // is looked up when it runs, because the screen may have left the stack while the question was
  // open.
  auto pushPhoneEntry = [weak] {
    auto s = weak.lock();
    auto nav = s ? s->navigationController() : nullptr;
    if (!nav) return;
    auto phone = std::make_shared<BindPhoneViewController>();
    phone->enterTag = kPhoneEnterTag;
    nav->pushViewController(phone, true);
  };
  switch (queryTag_) {
    case kPhoneBinding:
      if (!isPhoneBound(state.phone)) return pushPhoneEntry();
      KRAlertView::make("修改绑定的手机号码?", "修改绑定的手机号码后，原手机号码的数据将被清空。", std::string(kCancel), nullptr,
                        std::string(kChange), pushPhoneEntry)
          ->show();
      return;
    case kPhoneBookMatching:
      // Decides by the state at the moment of the tap. Switching off asks first; switching on goes
      // ahead at once.
      if (contentFor(queryTag_, state).buttonStyle == 1) {
        KRAlertView::make("停用手机通讯录匹配?", "停用后，手机通讯录的Fenro好友将不会被找到，同时服务器上你的通讯录数据也将被清空。",
                          std::string(kCancel), nullptr, std::string(kSwitchOff),
                          [weak] {
                            auto s = weak.lock();
                            auto store = s ? s->mSettingCfg.lock() : nullptr;
                            if (!store) return;
                            // The display goes up before the store is changed, so that an answer
                            // given immediately already finds it and can take it down.
                            s->showChangingHud();
                            store->setBMatchPb(false);
                          })
            ->show();
        return;
      }
      showChangingHud();
      // Switching on goes through the match manager, whereas switching off above changes the
      // store's flag directly.
      KRPbMatchManager::shareInstance().setPbMatchOpen(true, nullptr);
      return;
    case kWeiboMatching:
      if (contentFor(queryTag_, state).buttonStyle == 1) {
        KRAlertView::make("停用微博联系人匹配?", "停用后，微博的Fenro好友将不会被找到。", std::string(kCancel), nullptr,
                          std::string(kSwitchOff),
                          [weak] {
                            auto s = weak.lock();
                            auto store = s ? s->mSettingCfg.lock() : nullptr;
                            if (!store) return;
                            s->showChangingHud();
                            store->setBMatchWb(false);
                          })
            ->show();
        return;
      }
      // Without a store no display is put up, as no callback would come to remove it.
      if (auto store = mSettingCfg.lock()) {
        showChangingHud();
        store->setBMatchWb(true);
      }
      return;
    default:
      if (!bwv::hasText(state.wbUid)) {
        // A refusal may be left over from an earlier change whose sign-on never came back.
        // Uncleared, it would make the sign-on callback drop this new binding.
        unbindRefused_ = false;
        return startWeiboSignOn();
      }
      KRAlertView::make("修改绑定的微博帐号?", "修改绑定的微博帐号后，相关数据将更换，如：个人资料、微博好友、登录Fenro的微博帐号。",
                        std::string(kCancel), nullptr, std::string(kChange),
                        [weak] {
                          if (auto s = weak.lock()) s->changeWeiboAccount();
                        })
          ->show();
      return;
  }
}

// The store's answer to a changed setting. The redraw follows after a failure too, so that the
// screen shows what the store holds and not what was asked for.
void BindingWbViewController::SettingConfigValueChanged(bool succeeded) {
  if (progressHud) progressHud->hide(true);
  progressHud.reset();
  if (!succeeded) utils::KRUIUtils::showCommonTip(kChangeFailed, view());
  updateContent();
}

// ---- Weibo ---------------------------------------------------------------------------------------------

void BindingWbViewController::changeWeiboAccount() {
  // Unbinding and sign-on may finish in either order. If the answer comes first, it clears
  // unbindPending_ and the sign-on callback binds. If the sign-on comes first, it sets
  // bindAfterUnbind_ and the answer binds.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // A binding that overtook the unbinding would be undone by it: the new
  // one goes out only once the service answered the unbinding.
  const int32_t tag = engine->getConnectTag();
  base::Error error;
  if (engine->unbindWeiboWithTag(tag, &error)) {
    // Set only once the request has gone out, together with clearing what an earlier attempt left
    // behind.
    unbindPending_ = true;
    bindAfterUnbind_ = false;
    unbindRefused_ = false;
    std::weak_ptr<BindingWbViewController> weak = sharedAs<BindingWbViewController>();
    engine->addOnAppServiceBlock(
        [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& failure) {
          auto s = weak.lock();
          if (!s) return;
          s->unbindPending_ = false;
          // Read and cleared before the outcome is looked at, so that a refusal also discards the
          // waiting binding.
          const bool waiting = std::exchange(s->bindAfterUnbind_, false);
          auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
          // A failure, or no reply at all, need not carry a text of its own; asking without a
          // reply gets the general message.
          if (!message && (failure || !reply)) message = KorvaleEngine::getErrorMsgWithReponseDic(std::nullopt);
          if (message) {
            // Still bound to the old account: the new binding is dropped,
            // also when the sign-on comes back only later.
            s->unbindRefused_ = true;
            KRAlertView::make(std::string(kUnbindWeiboTitle), *message, std::string(kOk))->show();
            return;
          }
          // Uid and name are cleared on the local user before either branch goes on, so a redraw
          // shows the account as unbound.
          if (auto me = bwv::signedInUser()) {
            me->wbUid.reset();
            me->wbName.reset();
          }
          // Nobody waiting means the sign-on is still open; the screen shows the unbound state
          // until it comes back.
          if (waiting) {
            s->bindWeiboWithToken();
          } else {
            s->updateContent();
          }
        },
        tag);
  } else {
    // The request was not sent, so the old binding stands and no sign-on is started.
    utils::KRUIUtils::showCommonTip(error.description, view());
    return;
  }
  // Starts without waiting for the unbinding's answer; the flags set above sort out the order.
  startWeiboSignOn();
}

void BindingWbViewController::startWeiboSignOn() {
  std::weak_ptr<BindingWbViewController> weak = sharedAs<BindingWbViewController>();
  KRWeiboBinding::signOn([weak] {
    auto s = weak.lock();
    if (!s) return;
    // Tested before the refusal, since while the answer is outstanding it is not known whether
    // there will be one. The reply block carries on from here.
    if (s->unbindPending_) {
      s->bindAfterUnbind_ = true;
      return;
    }
    // Used up by reading it: this sign-on is dropped, the next one is not.
    if (std::exchange(s->unbindRefused_, false)) return;
    s->bindWeiboWithToken();
  });
}

void BindingWbViewController::bindWeiboWithToken() {
  std::weak_ptr<BindingWbViewController> weak = sharedAs<BindingWbViewController>();
  KRWeiboBinding::bindWeiboWithToken(view(), [weak] {
    if (auto s = weak.lock()) s->onWeiboBound();
  });
}

void BindingWbViewController::onWeiboBound() {
  // The name of the new account is fetched by the redraw.
  if (auto me = bwv::signedInUser()) me->wbName.reset();
  updateContent();
}

void BindingWbViewController::fetchWeiboName(const std::string& wbUid) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // One request at a time: each redraw with a missing name comes here, also while an answer is
  // pending.
  if (!engine || fetchingName_) return;
  const int32_t tag = engine->getConnectTag();
  // If the request cannot be sent, the flag stays off and the next redraw tries again.
  if (!engine->getWeiboUserShowWtihUid(wbUid, tag, nullptr)) return;
  fetchingName_ = true;
  std::weak_ptr<BindingWbViewController> weak = sharedAs<BindingWbViewController>();
  engine->addOnAppServiceBlock(
      [weak, wbUid](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& failure) {
        auto s = weak.lock();
        if (!s) return;
        // Cleared before the answer is judged, so that a failure does not block later requests.
        s->fetchingName_ = false;
        auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        if (!message && (failure || !reply)) message = KorvaleEngine::getErrorMsgWithReponseDic(std::nullopt);
        if (message) {
          // An empty message still ends the attempt, only without an alert.
          if (!message->empty()) KRAlertView::make("", *message, std::string(kOk))->show();
          return;
        }
        auto me = bwv::signedInUser();
        // An answer for an account that was unbound or changed meanwhile.
        if (!me || me->wbUid != wbUid) return;
        const std::string name = base::json::stringForKey(base::json::dictForKey(*reply, "result"), "name");
        me->wbName = name;
        // Written straight onto the control: the line is already shown blank and laid out, so no
        // redraw is needed.
        s->wbBtnText->setEnabled(true);
        s->wbBtnText->setTitle(bwv::fill(kWeiboLine, name));
        // Runs when the name has arrived, not when the binding itself succeeds, and also when an
        // account bound earlier merely lacked its name.
        if (s->finishedBoundAction) s->finishedBoundAction();
      },
      tag);
}

// ---- Unbinding -----------------------------------------------------------------------------------------

void BindingWbViewController::unBindPhone() {
  // Asks before anything is sent. The request goes out on confirmation, and the local number is
  // cleared only after the service has agreed.
  std::weak_ptr<BindingWbViewController> weak = sharedAs<BindingWbViewController>();
  KRAlertView::make(std::string(kUnbindPhoneTitle), std::string(kUnbindPhoneMessage), std::string(kNo), nullptr,
                    std::string(kOk),
                    [weak] {
                      auto engine = KorvaleEngine::shareInstancePtr();
                      // If the screen was closed while the question was open, the confirmation
                      // sends nothing.
                      if (!engine || weak.expired()) return;
                      const int32_t tag = engine->getConnectTag();
                      base::Error error;
                      if (!engine->unbindPhoneWithTag(tag, &error)) {
                        KRAlertView::make(std::string(kUnbindPhoneTitle), error.description, std::string(kOk))->show();
                        return;
                      }
                      engine->addOnAppServiceBlock(
                          [weak](int32_t, const std::optional<nlohmann::json>& reply,
                                 const std::optional<base::Error>& failure) {
                            auto s = weak.lock();
                            auto engine = KorvaleEngine::shareInstancePtr();
                            if (!s || !engine) return;
                            auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
                            if (!message && (failure || !reply)) message = KorvaleEngine::getErrorMsgWithReponseDic(std::nullopt);
                            if (message) {
                              KRAlertView::make(std::string(kUnbindPhoneTitle), *message, std::string(kOk))->show();
                              return;
                            }
                            // Has to precede updateContent, which reads the number from the user
                            // again.
                            if (auto me = engine->userInfo()) me->phone.reset();
                            if (s->titleNavBarRightBtn) s->titleNavBarRightBtn->removeFromSuperview();
                            s->titleNavBarRightBtn.reset();
                            // The account id is dropped before saving, so the saved account no
                            // longer has it.
                            engine->setAccountID(std::nullopt);
                            engine->saveAccount();
                            s->updateContent();
                          },
                          tag);
                    })
      ->show();
}

// Unlike unbinding the phone, this sends the request without asking first. Unlike
// changeWeiboAccount, it starts no sign-on, and it also drops the saved account id.
void BindingWbViewController::unbindWeibo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  base::Error error;
  if (!engine->unbindWeiboWithTag(tag, &error)) {
    KRAlertView::make(std::string(kUnbindWeiboTitle), error.description, std::string(kOk))->show();
    return;
  }
  std::weak_ptr<BindingWbViewController> weak = sharedAs<BindingWbViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& failure) {
        auto s = weak.lock();
        auto engine = KorvaleEngine::shareInstancePtr();
        if (!s || !engine) return;
        auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        if (!message && (failure || !reply)) message = KorvaleEngine::getErrorMsgWithReponseDic(std::nullopt);
        if (message) {
          KRAlertView::make(std::string(kUnbindWeiboTitle), *message, std::string(kOk))->show();
          return;
        }
        // Both fields go together: a name left behind would be shown for the next account bound,
        // since a name already present is not fetched.
        if (auto me = engine->userInfo()) {
          me->wbUid.reset();
          me->wbName.reset();
        }
        if (s->titleNavBarRightBtn) s->titleNavBarRightBtn->removeFromSuperview();
        s->titleNavBarRightBtn.reset();
        engine->setAccountID(std::nullopt);
        engine->saveAccount();
        s->updateContent();
        // Called last, when user, saved account and screen all show the unbound state.
        if (s->finishedBoundAction) s->finishedBoundAction();
      },
      tag);
}

}  // namespace parlix
