#pragma once
// The friends' timeline tab root. For now its title and the header's entry
// to "my messages" (comments and likes on the user's feeds): shown with the
// number of unread notices while there are any; the timeline itself comes
// later.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Shell/KRTabBarViewController.h"

namespace parlix::ui {
class Button;
}  // namespace parlix::ui

namespace parlix {

class KRMessageListener;

class FriendsTimelineViewController : public SuperMainViewController, public KRTabBarControllerSubVcProtocol {
 public:
  static constexpr std::string_view kTitle = "朋友圈";
  static constexpr std::string_view kMessageTipFormat = "%d条新消息";
  static constexpr std::string_view kMessageButtonBackground = "1.6.0_friendsQuan_message_bg_btn.png";

  ~FriendsTimelineViewController() override;
  std::string className() const override { return "FriendsTimelineViewController"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // A tap on the tab while it is shown; nothing to do yet.
  void tabBarControllerReSelectVc(KRTabBarViewController& tabBarController, ui::ViewController& vc) override;

  // Shows or hides the entry by the unread notices of "my messages".
  void refreshMessageEntry();
  // The entry's action: the notices of "my messages".
  void leftMessageAction();

  std::shared_ptr<ui::Button> messageButton;

 private:
  class Listener;
  std::shared_ptr<Listener> listener_;
};

}  // namespace parlix
