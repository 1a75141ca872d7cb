#pragma once
// The screen of one meal invitation: the host and the invitation, the
// applicants' avatars, and the main button that applies or enters the
// invitation's chat room. Opened with a whole feed or with its id alone.

#include <memory>
#include <string>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

class RubMealDetailViewControllerDelegate;

class RubMealDetailViewController : public KRSuperViewController {
 public:
  RubMealDetailViewController();
  std::string className() const override { return "RubMealDetailViewController"; }
  static std::shared_ptr<RubMealDetailViewController> make(const KRScreenFactories::RubMealDetailArgs& args);

  void setDelegate(const std::weak_ptr<RubMealDetailViewControllerDelegate>& delegate) { delegate_ = delegate; }
  void viewDidLoad() override;

  // ---- detail share: public interface ----

 private:
  KRScreenFactories::RubMealDetailArgs args_;
  std::weak_ptr<RubMealDetailViewControllerDelegate> delegate_;
};

}  // namespace parlix
