#pragma once
// A screen registered for a kind in place of the feature's own, keeping the
// arguments it was made with: tests check what openers hand a real screen
// (a placeholder would keep whatever is set on it afterwards as well).
// A kind whose arguments hold a group answers that group as the screen shown.

#include <memory>
#include <string>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/MyStatusBarManager.h"
#include "platform/ui/ViewController.h"

namespace parlix::test {

template <class Args>
class RecordingScreen : public ui::ViewController, public KRConversationScreen {
 public:
  RecordingScreen(std::string kind, Args made) : args(std::move(made)), kind_(std::move(kind)) {}
  std::string className() const override { return kind_; }
  std::string conversationGroupId() const override {
    if constexpr (requires { args.groupInfo; }) {
      if (args.groupInfo) return args.groupInfo->groupId().value_or("");
    }
    return {};
  }

  // Makes every screen of `kind` a RecordingScreen until the factories are reset.
  static void registerFor(KRScreenKind<Args> kind) {
    KRScreenFactories::registerFactory(kind, [kind](const Args& made) -> ui::ViewControllerPtr {
      return std::make_shared<RecordingScreen>(std::string(kind.name), made);
    });
  }

  const Args args;

 private:
  std::string kind_;
};

}  // namespace parlix::test
