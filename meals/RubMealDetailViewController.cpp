#include "meals/RubMealDetailViewController.h"

namespace parlix {

RubMealDetailViewController::RubMealDetailViewController() = default;

std::shared_ptr<RubMealDetailViewController> RubMealDetailViewController::make(
    const KRScreenFactories::RubMealDetailArgs& args) {
  auto screen = std::make_shared<RubMealDetailViewController>();
  screen->args_ = args;
  return screen;
}

void RubMealDetailViewController::viewDidLoad() { KRSuperViewController::viewDidLoad(); }

}  // namespace parlix
