/*
 * Reads the signed-in user's phone from the engine to decide whether one is bound, and offers the
 * binding screen through an alert when asked.
 */
#include "meals/RubMealPhoneBinding.h"

#include <memory>
#include <string>
#include <utility>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "platform/base/Text.h"

namespace parlix::rub_meal_phone {

bool hasBoundPhone() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto me = engine ? engine->userInfo() : nullptr;
  // No engine, user or phone all give false; "1" fails and "13" passes.
  return me && me->phone && base::text::length16(*me->phone) > 1;
}

void askToBind(bool forPublishing, std::function<void(const ui::ViewControllerPtr&)> push) {
  KRAlertView::make("", std::string(kBindPhoneMessage), std::string(kCancel), nullptr, std::string(kBindPhoneButton),
                    [forPublishing, push = std::move(push)] {
                      // Built only when the button is pressed, so cancelling creates nothing.
                      auto bind = std::make_shared<BindPhoneViewController>();
                      bind->enterTag = 1;
                      bind->bRubMeal = forPublishing;
                      push(bind);
                    })
      ->show();
}

}  // namespace parlix::rub_meal_phone
