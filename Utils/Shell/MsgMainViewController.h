#pragma once
// The conversation-list tab root. For now only its title; the screen itself comes later.

#include <string>
#include <string_view>

#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Shell/KRTabBarViewController.h"

namespace parlix {

class MsgMainViewController : public SuperMainViewController, public KRTabBarControllerSubVcProtocol {
 public:
  static constexpr std::string_view kTitle = "消息";

  std::string className() const override { return "MsgMainViewController"; }
  void viewDidLoad() override;

  // A tap on the tab while it is shown; nothing to do yet.
  void tabBarControllerReSelectVc(KRTabBarViewController& tabBarController, ui::ViewController& vc) override;
};

}  // namespace parlix
