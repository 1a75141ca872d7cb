/*
 * Fills the KRScreenFactories table with one entry for each of the five meals screens, so that a
 * later KRScreenFactories::make call with the same key and matching arguments builds the
 * controller.
 */
#include "meals/KRMealsSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "meals/CreateActivityViewController.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealMainViewController.h"
#include "meals/RubMealManageViewController.h"
#include "meals/RubMealPublicViewController.h"

namespace parlix {

// This has to run before the first request for one of these keys. The lambdas capture nothing, so
// the entries depend on no object's lifetime.
void installMealsScreens() {
  // The list needs no input, hence NoArgs. The return type is spelled out so that the pointer to
  // the concrete controller is converted to the common one.
  KRScreenFactories::registerFactory(KRScreenFactories::kRubMealMain,
                                     [](const KRScreenFactories::NoArgs&) -> ui::ViewControllerPtr {
                                       return RubMealMainViewController::make();
                                     });
  // The argument struct belongs to the key: callers must pass this same type to make.
  KRScreenFactories::registerFactory(KRScreenFactories::kRubMealDetail,
                                     [](const KRScreenFactories::RubMealDetailArgs& args) -> ui::ViewControllerPtr {
                                       return RubMealDetailViewController::make(args);
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kRubMealManage,
                                     [](const KRScreenFactories::RubMealManageArgs& args) -> ui::ViewControllerPtr {
                                       return RubMealManageViewController::make(args);
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kCreateActivity,
                                     [](const KRScreenFactories::CreateActivityArgs& args) -> ui::ViewControllerPtr {
                                       return CreateActivityViewController::make(args);
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kRubMealPublic,
                                     [](const KRScreenFactories::RubMealPublicArgs& args) -> ui::ViewControllerPtr {
                                       return RubMealPublicViewController::make(args);
                                     });
}

}  // namespace parlix
