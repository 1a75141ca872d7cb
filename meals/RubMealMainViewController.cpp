#include "meals/RubMealMainViewController.h"

namespace parlix {

RubMealMainViewController::RubMealMainViewController() = default;

std::shared_ptr<RubMealMainViewController> RubMealMainViewController::make() {
  return std::make_shared<RubMealMainViewController>();
}

void RubMealMainViewController::viewDidLoad() { KRSuperViewController::viewDidLoad(); }

}  // namespace parlix
