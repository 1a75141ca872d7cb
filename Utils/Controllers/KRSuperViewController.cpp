/*
 * Lets a screen be left by its back button or by a gesture. viewDidLoad chooses the gesture: a pan
 * that drives an interactive pop, or a swipe that runs backAction. The pan handler starts the pop
 * on Began, feeds it the dragged fraction on Changed, and finishes or cancels it when the touch
 * ends. interactivePopTransition_ ties these steps together and is null while no drag is popping
 * the screen. The optional edge pan uses the same handler and delegate.
 */
#include "Utils/Controllers/KRSuperViewController.h"

#include <algorithm>
#include <cmath>

#include "Utils/Controllers/KRCommonVcTransition.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/View.h"

namespace parlix {

// Pans begin only rightwards (or straight down and up).
class KRSuperViewController::PanDelegate : public ui::GestureRecognizerDelegate {
 public:
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override {
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    if (!pan) return true;
    // A velocity of exactly 0 passes here, but handlePopRecognizer starts no pop for it, as it
    // needs one above 0.
    return pan->velocityInView(recognizer.view().get()).x >= 0;
  }
};

KRSuperViewController::KRSuperViewController() : panDelegate_(std::make_shared<PanDelegate>()) {}

void KRSuperViewController::viewDidLoad() {
  KRBaseSuperViewController::viewDidLoad();
  setLeftButtonWithSelector(action(&KRSuperViewController::backAction));
  auto v = view();
  // The screen holds its recognizers, so their actions capture a weak pointer; a shared one would
  // form a cycle and keep the screen alive.
  std::weak_ptr<KRSuperViewController> weak = std::static_pointer_cast<KRSuperViewController>(self());
  if (navigationController() && isSystem7OrLater()) {
    if (!disablePan_) {
      popRecognizer_ = std::make_shared<ui::PanGestureRecognizer>();
      popRecognizer_->addTarget(weak, [weak](ui::GestureRecognizer& g) {
        if (auto s = weak.lock()) s->handlePopRecognizer(g);
      });
      popRecognizer_->setDelegate(panDelegate_);
      popRecognizer_->cancelsTouchesInView = true;
      v->addGestureRecognizer(popRecognizer_);
    }
  } else {
    swipe_ = std::make_shared<ui::SwipeGestureRecognizer>();
    swipe_->direction = ui::SwipeDirection::Right;
    swipe_->addTarget(weak, [weak](ui::GestureRecognizer& g) {
      if (auto s = weak.lock(); s && g.state() == ui::GestureRecognizerState::Ended) s->swipeRight(&g);
    });
    v->addGestureRecognizer(swipe_);
  }
  v->setBackgroundColor(kBackgroundColor);
  // The test matters because a hook can be replaced by an empty function, and calling that would
  // throw.
  if (auto& add = KRShellHooks::shared().addScreenToActionPaths) add(self());
}

// Before viewDidLoad this just stores the flag, which viewDidLoad reads when it decides whether to
// make the recognizer.
void KRSuperViewController::setDisablePan(bool disable) {
  disablePan_ = disable;
  if (popRecognizer_) popRecognizer_->setEnabled(!disable);
}

void KRSuperViewController::setUseEdgePan(bool use) {
  useEdgePan_ = use;
  // Made on the first call with true and then kept, so switching on and off adds no second
  // recognizer to the view.
  if (use && !edgeGes_) {
    edgeGes_ = std::make_shared<ui::ScreenEdgePanGestureRecognizer>();
    edgeGes_->edges = ui::RectEdgeLeft;
    std::weak_ptr<KRSuperViewController> weak = std::static_pointer_cast<KRSuperViewController>(self());
    edgeGes_->addTarget(weak, [weak](ui::GestureRecognizer& g) {
      if (auto s = weak.lock()) s->handlePopRecognizer(g);
    });
    edgeGes_->setDelegate(panDelegate_);
    edgeGes_->cancelsTouchesInView = true;
    view()->addGestureRecognizer(edgeGes_);
  }
  if (edgeGes_) edgeGes_->setEnabled(use);
}

void KRSuperViewController::handlePopRecognizer(ui::GestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
  auto v = viewIfLoaded();
  if (!pan || !v) return;
  double width = v->bounds().width();
  // The dragged share of the width: 120 points across a 320-point view give 0.375. A view without
  // width counts as 0, which avoids dividing by zero, and the clamp holds leftward drags at 0.
  double p = width > 0 ? pan->translationInView(v.get()).x / width : 0;
  p = std::clamp(p, 0.0, 1.0);
  ui::Point velocity = pan->velocityInView(v.get());
  switch (recognizer.state()) {
    case ui::GestureRecognizerState::Began: {
      if (velocity.x <= 0) break;
      auto nav = navigationController();
      if (!nav) break;
      // Set before the pop is requested, so code that asks interactivePopTransition() during the
      // pop already finds it.
      interactivePopTransition_ = std::make_shared<KRCommonVcTransition>();
      if (auto kr = std::dynamic_pointer_cast<KRNavigationController>(nav)) {
        kr->KRpopViewControllerAnimated(true);
      } else {
        nav->popViewController(true);
      }
      break;
    }
    case ui::GestureRecognizerState::Changed:
      if (interactivePopTransition_) interactivePopTransition_->updateInteractiveTransition(p);
      break;
    case ui::GestureRecognizerState::Ended:
    case ui::GestureRecognizerState::Cancelled: {
      auto transition = interactivePopTransition_;
      if (!transition) break;
      // Beyond half the width the speed does not matter; a shorter drag needs a fast, mainly
      // rightward flick. At p = 0.2 a velocity of (600, 100) finishes, while (600, 700) cancels.
      // Cancelled touches are judged by the same rule as ended ones.
      bool finish = p > kFinishFraction ||
                    (velocity.x > kFinishVelocity && velocity.x > std::fabs(velocity.y));
      transition->completionSpeed = kCompletionSpeed;
      if (finish) {
        // Called on the finishing path alone, ahead of the transition's own finish; a cancelled
        // drag skips it.
        beforFinishTransition();
        transition->finishInteractiveTransition();
      } else {
        transition->cancelInteractiveTransition();
      }
      // Cleared so that a later drag whose Began starts no pop finds nothing to update or finish.
      interactivePopTransition_.reset();
      break;
    }
    default:
      break;
  }
}

void KRSuperViewController::swipeRight(ui::GestureRecognizer*) { backAction(nullptr); }

void KRSuperViewController::backAction(ui::Control*) {
  if (auto nav = navigationController()) {
    nav->popViewController(true);
  } else {
    dismissViewController(true);
  }
}

}  // namespace parlix
