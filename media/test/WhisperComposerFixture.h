#pragma once
// A whisper composer presented over a plain screen in a key window, for the
// composers' tests.

#include <memory>
#include <string>

#include "Engine/Model/KRGroupMemberInfo.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

inline std::shared_ptr<KRGroupMemberInfo> groupMember(const std::string& uid) {
  auto m = std::make_shared<KRGroupMemberInfo>();
  m->uid = uid;
  return m;
}

template <class Composer>
class WhisperComposerFixture : public LoggedInMsgManagerTest {
 protected:
  void showOpener() {
    opener = std::make_shared<ui::ViewController>();
    window = ui::Window::make();
    window->setRootViewController(opener);
    window->makeKeyAndVisible();
    driver.settle();
  }
  // Takes down a composer that is still up, then the window.
  void closeComposer() {
    if (composer && opener && opener->presentedViewController()) composer->dismissViewController(false);
    composer.reset();
    env_.runUntilIdle();
    window.reset();
  }

  std::shared_ptr<ui::ViewController> opener;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Composer> composer;
  uitest::UIDriver driver{env_};
};

}  // namespace parlix::test
