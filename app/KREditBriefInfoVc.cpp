/*
 * Collects a nickname and a gender by hand for a registration that skipped Weibo, saves them to
 * the service and moves on to the recommendations. The controls write into one tempUserInfo,
 * created with the view; once the save succeeds, that same object becomes the engine's user. The
 * Next button opens only when there is both a gender and some text, and the name is checked again,
 * trimmed, when it is tapped.
 */
#include "app/KREditBriefInfoVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "app/KRBindWeiboVc.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

void KREditBriefInfoVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto v = view();
  const double w = v->bounds().width();
  std::weak_ptr<KREditBriefInfoVc> weak = sharedAs<KREditBriefInfoVc>();
  // Turns a member function into a button handler that holds the screen weakly; a strong pointer
  // would make a cycle through the button.
  auto on = [weak](void (KREditBriefInfoVc::*method)(ui::Control*)) {
    return [weak, method](ui::Control& sender, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) ((*s).*method)(&sender);
    };
  };

  nameEdit = std::make_shared<ui::TextField>(ui::Rect(20, 84, w - 40, 40));
  nameEdit->setPlaceholder("你的昵称");
  nameEdit->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  v->addSubview(nameEdit);

  const std::pair<int, std::string_view> genders[] = {{kMaleTag, kMaleTitle}, {kFemaleTag, kFemaleTitle}};
  double x = 20;
  for (const auto& [tag, title] : genders) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    // The two buttons share the width with 20 at each side and 10 between them. For w = 320 each
    // is 135 wide, at x = 20 and x = 165, ending at 300.
    button->setFrame(ui::Rect(x, 140, (w - 50) / 2, 40));
    button->setTag(tag);
    button->setTitle(std::string(title));
    button->setTitleColor(ui::Color::rgb255(90, 90, 90));
    button->setTitleColor(ui::Color::rgb255(255, 255, 255), ui::ControlState::Selected);
    button->setBackgroundImage(utils::KRUIUtils::createImageWithColor(ui::Color::rgb255(53, 120, 200)),
                               ui::ControlState::Selected);
    button->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
    button->addAction(on(&KREditBriefInfoVc::sexChanged), ui::ControlEvent::TouchUpInside);
    v->addSubview(button);
    x += (w - 50) / 2 + 10;
  }

  nextBtn = ui::Button::withType(ui::ButtonType::Custom);
  nextBtn->setFrame(ui::Rect(20, 200, w - 40, 44));
  nextBtn->setTitle(std::string(kNextTitle));
  nextBtn->addAction(on(&KREditBriefInfoVc::nextStage), ui::ControlEvent::TouchUpInside);
  v->addSubview(nextBtn);

  tempUserInfo = std::make_shared<KRUserInfo>();
  utils::KRUIUtils::commonConfigBtn(nextBtn, 0);
  // Starts closed; typing opens it through checkTextChaneg, and choosing a gender through
  // sexChanged.
  nextBtn->setEnabled(false);
  nameEdit->setDelegate(sharedAs<KREditBriefInfoVc>());
  auto& center = base::NotificationCenter::defaultCenter();
  // The observer is not tied to one field; that does no harm, because checkTextChaneg reads
  // nameEdit itself.
  textChange_ = base::ScopedObservation(
      center, center.addObserver(std::string(ui::kTextFieldTextDidChangeNotification), nullptr,
                                 [weak](const base::Notification&) {
                                   if (auto s = weak.lock()) s->checkTextChaneg();
                                 }));
}

void KREditBriefInfoVc::viewDidUnload() {
  textChange_.reset();
  KRSuperViewController::viewDidUnload();
}

// The gender buttons are not kept as fields, so they are found by tag. Gives null when no view has
// the tag or the view is not a button.
std::shared_ptr<ui::Button> KREditBriefInfoVc::genderButton(int tag) {
  return std::dynamic_pointer_cast<ui::Button>(view()->viewWithTag(tag));
}

void KREditBriefInfoVc::checkTextChaneg() {
  if (!nextBtn || !nameEdit) return;
  // Works both ways, so clearing the name closes the button again. The text is not trimmed here:
  // two spaces open Next, and nextStage then turns them away.
  nextBtn->setEnabled(tempUserInfo->gender.has_value() && !nameEdit->text().empty());
}

void KREditBriefInfoVc::sexChanged(ui::Control* sender) {
  if (!sender) return;
  sender->setSelected(true);
  const bool male = sender->tag() == kMaleTag;
  tempUserInfo->gender = male ? "m" : "f";
  // Clearing the other button keeps the pair exclusive. Tapping the chosen one again leaves it
  // chosen, so a gender can be changed but not unset.
  if (auto other = genderButton(male ? kFemaleTag : kMaleTag)) other->setSelected(false);
  // Opening is enough here, since a gender has just been set; an empty name is left to
  // checkTextChaneg.
  if (!nameEdit->text().empty()) nextBtn->setEnabled(true);
}

void KREditBriefInfoVc::nextStage(ui::Control*) {
  const std::string name = base::text::trim(nameEdit->text());
  tempUserInfo->setRealNickName(name);
  // Text made only of white space trims to an empty name; it gets an alert and no request is sent.
  if (name.empty()) {
    utils::KRUIUtils::showAlertWithMsg(kEmptyName);
    return;
  }
  view()->endEditing(true);
  hud_ = std::make_shared<ui::ProgressHUD>(view());
  hud_->setLabelText(std::string(kSaving));
  hud_->removeFromSuperviewOnHide = true;
  view()->addSubview(hud_);
  hud_->show(true);

  auto& engine = KorvaleEngine::shareInstance();
  tempUserInfo->uid = engine.uid();
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  engine.updateUserInfoWith(*tempUserInfo, tag, &error);
  std::weak_ptr<KREditBriefInfoVc> weak = sharedAs<KREditBriefInfoVc>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        if (s->hud_) s->hud_->hide(true);
        s->hud_.reset();
        // No reply at all counts as a failure too. The service's message is shown if there is one,
        // otherwise kSaveFailed, and the screen keeps what was entered for another try.
        if (!reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          const std::string message = KorvaleEngine::getErrorMsgWithReponseDic(reply).value_or("");
          utils::KRUIUtils::showAlertWithMsg(message.empty() ? std::string(kSaveFailed) : message);
          return;
        }
        // The service's result is merged in before the engine takes the profile, so the stored
        // user holds the values that were returned.
        s->tempUserInfo->setUserInfoByJsonDic(base::json::dictForKey(*reply, "result"));
        KorvaleEngine::shareInstance().setUserInfo(s->tempUserInfo);
        KRBindWeiboVc::showRecommendInfo(s);
      },
      tag);
}

}  // namespace parlix
