#pragma once
// The meal invitations screen: under a two-button switch in the title bar,
// the invitations near the user (filtered by author's gender, who pays and
// when) and the user's own invitations. Publishing starts here, the unread
// meal notices (peer "7") are announced in a bar, and rows open the detail,
// the host's profile and the place on a map.

#include <memory>
#include <string>

#include "Utils/Controllers/KRSuperViewController.h"
#include "meals/RubMealDetailViewControllerDelegate.h"

namespace parlix {

class RubMealMainViewController : public KRSuperViewController, public RubMealDetailViewControllerDelegate {
 public:
  RubMealMainViewController();
  std::string className() const override { return "RubMealMainViewController"; }
  static std::shared_ptr<RubMealMainViewController> make();

  void viewDidLoad() override;

  // ---- list share: public interface ----
};

}  // namespace parlix
