/*
 * Serves as two screens in turn, chosen by isNewSetNameVc: first the choice between a private and
 * a public group, then a second instance of the same class for the name. nextAction drives both.
 * In the first mode it pushes the name instance; in the second it checks the name and calls
 * goOnWithName, which creates a private group right here or passes a public one to
 * SetGroupDescripVc. The kind, the union fields and the mode have to be set before the view loads,
 * because viewDidLoad and the navigation bar depend on them. creating_ guards the request, and the
 * stack is changed after a short delay once the group exists.
 */
#include "groups/create/SetGroupNameVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRUserActionPathManager.h"
#include "data/KRGroupsManager.h"
#include "groups/create/GreenActionButton.h"
#include "groups/create/GroupCreationFinish.h"
#include "groups/create/SetGroupDescripVc.h"
#include "groups/home/GroupHomePageViewController.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace set_group_name_vc {
constexpr double kWidth = 320;
constexpr int kUnionGroup = 1;
// The screens a finish at the name step takes off the stack.
constexpr std::initializer_list<std::string_view> kWizardScreens = {"SetGroupNameVc", "SetGroupDescripVc"};
constexpr std::string_view kPrivateNote = "仅成员可见，适合朋友、同事之间交流";
constexpr std::string_view kPublicNote = "所有人可以搜索和加入，需要设置群地点";

// The tag carries the group kind: selGroupType copies it straight into groupType, so it has to be
// kPrivate or kPublic. The selected colors show the current choice.
std::shared_ptr<ui::Button> kindButton(int tag, std::string_view title, double y) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(ui::Rect(15, y, kWidth - 30, 44));
  button->setTag(tag);
  button->setTitle(std::string(title));
  button->setTitleColor(ui::Color::rgb255(60, 60, 60));
  button->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Selected);
  button->setBackgroundImage(utils::KRUIUtils::createImageWithColor(ui::Color::rgb255(255, 255, 255)));
  button->setBackgroundImage(utils::KRUIUtils::createImageWithColor(ui::Color::rgb255(76, 175, 80)),
                             ui::ControlState::Selected);
  button->layer().cornerRadius = 6;
  button->layer().masksToBounds = true;
  return button;
}

std::shared_ptr<ui::Label> kindNote(std::string_view note, double y) {
  auto label = std::make_shared<ui::Label>(ui::Rect(20, y, kWidth - 40, 20));
  label->setText(std::string(note));
  label->setFont(ui::Font::systemFont(12));
  label->setTextColor(ui::Color::gray());
  return label;
}

}  // namespace set_group_name_vc

// Runs for both instances, so the flag is set again when the name screen is built.
SetGroupNameVc::SetGroupNameVc() { KRUserActionPathManager::shareInstance().setCreateGroupActionPath(true); }

// Walks from the application delegate to the tab controller to its stack and yields null if a link
// is missing. The later steps call it too and add their own fallback.
std::shared_ptr<ui::NavigationController> SetGroupNameVc::appRootNavigationController() {
  auto* app = KRAppDelegateInterface::shared();
  auto tabs = app ? app->mainTabViewController() : nullptr;
  return tabs ? tabs->navigationController() : nullptr;
}

std::shared_ptr<ui::NavigationController> SetGroupNameVc::rootNavigationController() const {
  auto root = appRootNavigationController();
  return root ? root : navigationController();
}

void SetGroupNameVc::loadView() {
  KRSuperViewController::loadView();
  auto root = view();
  root->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  // Both modes are built here whatever isNewSetNameVc says. Their areas overlap (the kind buttons
  // start at y 74, the name field at 79), so viewDidLoad has to hide one of them.
  const double top = 64;

  selectTipView = std::make_shared<ui::View>(ui::Rect(0, top + 10, set_group_name_vc::kWidth, 160));
  secretBtn = set_group_name_vc::kindButton(kPrivate, kPrivateTitle, 10);
  publicBtn = set_group_name_vc::kindButton(kPublic, kPublicTitle, 84);
  selectTipView->addSubview(set_group_name_vc::kindNote(set_group_name_vc::kPrivateNote, 56));
  selectTipView->addSubview(set_group_name_vc::kindNote(set_group_name_vc::kPublicNote, 130));
  std::weak_ptr<SetGroupNameVc> weak = sharedAs<SetGroupNameVc>();
  for (const auto& button : {secretBtn, publicBtn}) {
    // The closure needs the button for its tag. A raw pointer is enough because the button owns
    // the closure, while a shared one would make the button keep itself alive.
    ui::Button* sender = button.get();
    button->addAction(
        [weak, sender] {
          if (auto self = weak.lock()) self->selGroupType(sender);
        },
        ui::ControlEvent::TouchUpInside);
    selectTipView->addSubview(button);
  }
  secretActionBtn = ui::Button::withType(ui::ButtonType::Custom);
  root->addSubview(selectTipView);

  nextButton = makeGreenActionButton(ui::Rect(15, top + 190, set_group_name_vc::kWidth - 30, 44), kNextTitle, [weak] {
    if (auto self = weak.lock()) self->nextAction(nullptr);
  });
  root->addSubview(nextButton);

  nameInputView = std::make_shared<ui::View>(ui::Rect(0, top + 15, set_group_name_vc::kWidth, 44));
  inputBgView = std::make_shared<ui::ImageView>(ui::Rect(10, 0, set_group_name_vc::kWidth - 20, 44));
  nameInputView->addSubview(inputBgView);
  inputTextView = std::make_shared<ui::TextField>();
  // Ends at x 270 (20 + 250), which leaves room for the counter between 283 and 308.
  inputTextView->setFrame(ui::Rect(20, 0, set_group_name_vc::kWidth - 70, 44));
  inputTextView->setFont(ui::Font::systemFont(16));
  nameInputView->addSubview(inputTextView);
  nameTipLabel = std::make_shared<ui::Label>(ui::Rect(22, 0, set_group_name_vc::kWidth - 80, 44));
  nameTipLabel->setText(std::string(kNameHint));
  nameTipLabel->setTextColor(ui::Color::rgb255(180, 180, 180));
  nameTipLabel->setFont(ui::Font::systemFont(16));
  nameInputView->addSubview(nameTipLabel);
  root->addSubview(nameInputView);
}

void SetGroupNameVc::initNormalTitleNavBarSubviews() {
  if (isNewSetNameVc) {
    // A private group is finished at this step, so the bar offers finish; a public one goes on to
    // the description. groupType therefore has to be right before the bar is built.
    const bool done = groupType == kPrivate;
    setTitle(std::string(done ? kNameTitle : kNameStepTitle));
    setRightButtonWithTitle(std::string(done ? kFinishTitle : kNextTitle), action(&SetGroupNameVc::nextGroupAction));
  } else {
    setTitle(std::string(kKindTitle));
    setRightButtonWithTitle(std::string(kAboutTitle), action(&SetGroupNameVc::aboutGroupAction));
  }
}

void SetGroupNameVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  if (auto picture = ui::Image::named(kInputBackground)) inputBgView->setImage(picture->stretchableImage(30, 22));
  paintGreenActionButton(*nextButton);
  // Matches the kPublic that kind mode assigns further down, so the selected button and groupType
  // agree from the start.
  publicBtn->setSelected(true);
  // In name mode the kind was set by the creator, so the return key can already say whether this
  // is the last step.
  inputTextView->returnKeyType = groupType == kPrivate ? ui::ReturnKeyType::Done : ui::ReturnKeyType::Next;
  inputTextView->setDelegate(sharedAs<SetGroupNameVc>());
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine an empty JSON object is used, so bounds is filled in either case.
  bounds = GroupTextBounds::fromConfig(engine ? engine->globalDefaultConfig() : nlohmann::json::object(), "group_name");
  remainTextNum_ = bounds.max;

  // Placed inside nameInputView, so it is hidden together with the field in kind mode.
  remainNumLabel = std::make_shared<ui::Label>(ui::Rect(set_group_name_vc::kWidth - 12 - 15 - 10, 0, 25, 44));
  remainNumLabel->setText(std::to_string(bounds.max));
  remainNumLabel->setTextAlignment(ui::TextAlignment::Right);
  remainNumLabel->setFont(ui::Font::systemFont(13));
  remainNumLabel->setTextColor(ui::Color::lightGray());
  nameInputView->addSubview(remainNumLabel);

  if (isNewSetNameVc) {
    nameInputView->setHidden(false);
    nextButton->setHidden(true);
    selectTipView->setHidden(true);
  } else {
    // Kind mode starts as public whatever was set before.
    groupType = kPublic;
    nameInputView->setHidden(true);
    nextButton->setHidden(false);
    selectTipView->setHidden(false);
  }
  // Has to come after the block above, which would otherwise put groupType back to public.
  // applyKindSelection then moves the selection to the private button.
  if (highGroupType == set_group_name_vc::kUnionGroup && unionType == kPrivate) {
    groupType = kPrivate;
    applyKindSelection();
  }
}

void SetGroupNameVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  std::weak_ptr<SetGroupNameVc> weak = sharedAs<SetGroupNameVc>();
  auto& center = base::NotificationCenter::defaultCenter();
  // Registered here and dropped in viewWillDisappear, so the screen reacts to typing while it is
  // showing, not while it lies beneath another screen.
  textChange_ = base::ScopedObservation(
      center, center.addObserver(std::string(ui::kTextFieldTextDidChangeNotification), nullptr,
                                 [weak](const base::Notification& note) {
                                   // No sender is given on registration, so changes in other text
                                   // fields arrive as well. Comparing addresses lets through those
                                   // of this screen's own field.
                                   auto self = weak.lock();
                                   auto field = self ? self->inputTextView : nullptr;
                                   if (field && note.sender == field.get()) self->textFieldTextDidChange(*field);
                                 }));
}

void SetGroupNameVc::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  // The field can take the keyboard only once it is in a window.
  if (isNewSetNameVc) inputTextView->becomeFirstResponder();
}

void SetGroupNameVc::viewWillDisappear(bool animated) {
  textChange_.reset();
  KRSuperViewController::viewWillDisappear(animated);
}

void SetGroupNameVc::viewDidUnload() {
  // viewWillDisappear normally drops the observation already; the reset is repeated for an unload.
  textChange_.reset();
  KRSuperViewController::viewDidUnload();
}

void SetGroupNameVc::applyKindSelection() {
  // With a groupType other than these two values, both buttons keep their state.
  if (groupType == kPrivate) {
    secretBtn->setSelected(true);
    publicBtn->setSelected(false);
  } else if (groupType == kPublic) {
    secretBtn->setSelected(false);
    publicBtn->setSelected(true);
  }
}

void SetGroupNameVc::selGroupType(ui::Control* sender) {
  // Inside a private union a group can only be private.
  if (highGroupType == set_group_name_vc::kUnionGroup && unionType == kPrivate) return;
  if (!sender) return;
  view()->endEditing(true);
  // groupType is updated first because applyKindSelection reads it to paint the buttons.
  groupType = sender->tag();
  applyKindSelection();
}

void SetGroupNameVc::aboutGroupAction(ui::Control*) {
  const std::string host = DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting);
  // Without a configured host no address can be built, so the tap does nothing.
  if (host.empty()) return;
  KRMsgLinkerHandler::handleDealWithHref("http://" + host + std::string(kAboutPath), rootNavigationController());
}

// ---- Typing the name ----------------------------------------------------------------

void SetGroupNameVc::updateRemainCount() {
  // Counts the trimmed inputText, so callers have to update that first.
  remainTextNum_ = bounds.remaining(inputText);
  if (remainNumLabel) remainNumLabel->setText(std::to_string(remainTextNum_));
}

void SetGroupNameVc::textFieldTextDidChange(ui::TextField& field) {
  inputText = trimmedGroupText(field.text());
  // Tests the raw text, not the trimmed one, so the hint doesn't lie over characters that trimming
  // removes.
  if (nameTipLabel) nameTipLabel->setHidden(!field.text().empty());
  // Nothing is cut or counted while a composition is marked.
  if (field.markedTextRange().found()) return;
  if (auto cut = bounds.cutAfterChange(inputText, false)) {
    // The field and inputText get the same cut text, so the number shown by updateRemainCount fits
    // what the user sees.
    field.setText(*cut);
    inputText = *cut;
  }
  updateRemainCount();
}

bool SetGroupNameVc::shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                                   const std::string& replacement) {
  // A line break means the return key was pressed: it acts as the next button, and returning false
  // keeps the break out of the name.
  if (replacement == "\n") {
    nextAction(nullptr);
    return false;
  }
  return bounds.admitsEdit(field.text(), range, replacement);
}

bool SetGroupNameVc::textFieldShouldReturn(ui::TextField&) {
  nextAction(nullptr);
  return false;
}

// ---- Next ---------------------------------------------------------------------------

void SetGroupNameVc::nextAction(ui::Control*) {
  // Can be null; the push in kind mode below is then skipped.
  auto nav = rootNavigationController();
  if (!isNewSetNameVc) {
    auto engine = KorvaleEngine::shareInstancePtr();
    auto me = engine ? engine->userInfo() : nullptr;
    const std::string phone = me && me->phone ? *me->phone : std::string();
    // A public group needs a phone number. The length is in UTF-16 units, and fewer than 2 counts
    // as none: "" (0) and "1" (1) both bring up the alert, "12" passes. A missing engine or user
    // also ends here, through the empty string. Private groups skip the test.
    if (groupType == kPublic && base::text::length16(phone) < 2) {
      std::weak_ptr<SetGroupNameVc> weak = sharedAs<SetGroupNameVc>();
      auto alert = KRAlertView::make("", std::string(kBindPhoneText), "确定", [weak] {
        auto self = weak.lock();
        // The stack is looked up when the alert is confirmed, since the screen may be gone by
        // then. After binding, the user has to press next again.
        auto root = self ? self->rootNavigationController() : nullptr;
        if (!root) return;
        auto bind = std::make_shared<BindPhoneViewController>();
        bind->enterTag = 1;
        root->pushViewController(bind, true);
      });
      alert->show();
      return;
    }
    // The second instance of this class, in name mode. Its fields are set before the push because
    // viewDidLoad chooses the visible half from them.
    auto next = std::make_shared<SetGroupNameVc>();
    next->setGroupType(groupType);
    next->setHighGroupType(highGroupType);
    next->setUnionId(unionId);
    next->setIsNewSetNameVc(true);
    next->setHidesBottomBarWhenPushed(true);
    if (nav) nav->pushViewController(next, true);
    return;
  }

  const std::string trimmed = trimmedGroupText(inputTextView->text());
  // Unlike the description, an empty name stops here with an alert. Passes is the one result that
  // leads on.
  switch (bounds.check(trimmed, true)) {
    case GroupTextBounds::Check::Empty:
      KRAlertView::make("", std::string(kEmptyName), "确定")->show();
      return;
    case GroupTextBounds::Check::TooShort:
      utils::KRUIUtils::showCommonTip(KRTextFormat::withNumbers(kTooShortFormat, {bounds.min}), view(), kTipSeconds);
      return;
    case GroupTextBounds::Check::TooLong: {
      std::weak_ptr<SetGroupNameVc> weak = sharedAs<SetGroupNameVc>();
      KRAlertView::make("", KRTextFormat::withNumbers(kTooLongFormat, {bounds.max}), "确定", [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Shortens the text the field holds at the moment of confirming, then runs the change
        // handler directly so the counter and inputText follow. The name is not submitted; that
        // takes another press.
        self->inputTextView->setText(self->bounds.cut(trimmedGroupText(self->inputTextView->text())));
        self->textFieldTextDidChange(*self->inputTextView);
      })->show();
      return;
    }
    case GroupTextBounds::Check::Passes:
      goOnWithName();
      return;
  }
}

void SetGroupNameVc::goOnWithName() {
  // Reads the field itself, so the method doesn't depend on inputText having been brought up to
  // date by the last change.
  inputText = trimmedGroupText(inputTextView->text());
  if (inputText.empty()) {
    KRAlertView::make("", std::string(kEmptyName), "确定")->show();
    return;
  }
  // Private groups leave here, before the limit, which counts public groups alone.
  if (groupType == kPrivate) {
    createPrivateGroup();
    return;
  }
  if (groupType != kPublic) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  auto me = engine ? engine->userInfo() : nullptr;
  // The limit depends on the configuration and the user's level; a missing engine or user is
  // passed on as an empty object or no level.
  const int64_t limit =
      publicGroupLimit(engine ? engine->globalDefaultConfig() : nlohmann::json::object(), me ? me->level : std::nullopt);
  auto groups = KRGroupsManager::shareInstancePtr();
  // Without a groups manager the user is treated as owning none.
  const int64_t owned = groups ? ownedPublicGroups(groups->allGroups()) : 0;
  // Reaching the limit is enough to refuse: with a limit of 3, owning 3 shows the alert, while
  // owning 2 goes on to the third. Checking here spares the user the remaining steps.
  if (owned >= limit) {
    KRAlertView::make("", KRTextFormat::withNumbers(kLimitFormat, {limit}), "确定")->show();
    return;
  }
  auto descrip = std::make_shared<SetGroupDescripVc>();
  descrip->setGroupName(inputText);
  descrip->setGroupType(groupType);
  descrip->setHighGroupType(highGroupType);
  descrip->setUnionId(unionId);
  descrip->setHidesBottomBarWhenPushed(true);
  if (auto nav = rootNavigationController()) nav->pushViewController(descrip, true);
}

// ---- Creating a private group --------------------------------------------------------

void SetGroupNameVc::createPrivateGroup() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // creating_ covers the time from the request to the end of the delay, so a further return or
  // finish press doesn't create another group.
  if (!engine || creating_) return;
  view()->endEditing(true);
  hud = utils::KRUIUtils::showProcessHud(kCreating, view());
  creating_ = true;
  std::weak_ptr<SetGroupNameVc> weak = sharedAs<SetGroupNameVc>();
  // Keeps the HUD alive for createdWithoutScreen if this screen, and its hud member with it, is
  // destroyed before the reply.
  auto heldHud = hud;
  sendEngineRequest(
      *engine,
      [weak, heldHud](const KREngineReply& reply) {
        // A group the service made is the user's whether or not this screen is still there.
        if (auto self = weak.lock()) {
          self->createCompleted(reply);
        } else {
          createdWithoutScreen(reply, heldHud);
        }
      },
      [&](int32_t tag, base::Error* error) {
        // A private group has no description, place or Weibo announcement, so those arguments are
        // absent, 0 or false. The lambda captures by reference and has to run before this method
        // returns.
        return engine->groupCreateWithName(inputText, groupType, 0, std::nullopt, std::nullopt, 0, 0, std::nullopt,
                                           std::nullopt, false, highGroupType == set_group_name_vc::kUnionGroup ? unionId : std::nullopt,
                                           tag, error);
      },
      "group creation");
}

void SetGroupNameVc::createCompleted(const std::optional<nlohmann::json>& reply) {
  auto group = createdGroupOf(reply, hud, rootNavigationController(), highGroupType == set_group_name_vc::kUnionGroup, kCreatedSeconds);
  // After a failure the user may try again; a made group is not made twice.
  if (!group) {
    // Only a failure clears the flag. After a success it stays set while the delayed finish is
    // pending.
    creating_ = false;
    return;
  }
  // The delayed finish keeps the screen until it has run.
  auto self = sharedAs<SetGroupNameVc>();
  base::MainQueue::shared().after(kCreatedSeconds, [self, group] {
    // 0 is a group outside a union and 1 one inside it; another value runs neither finish.
    if (self->highGroupType == 0) {
      self->createFinishWithGroupInfo(group);
    } else if (self->highGroupType == set_group_name_vc::kUnionGroup) {
      self->createFinishWithUnionGroup(group);
    }
  });
}

// Differs from the union variant in one flag; both pass the same screen names for
// finishGroupCreation to take off the stack.
void SetGroupNameVc::createFinishWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group) {
  finishGroupCreation(rootNavigationController(), group, false, set_group_name_vc::kWizardScreens);
}

void SetGroupNameVc::createFinishWithUnionGroup(const std::shared_ptr<KRGroupInfo>& group) {
  finishGroupCreation(rootNavigationController(), group, true, set_group_name_vc::kWizardScreens);
}

}  // namespace parlix
