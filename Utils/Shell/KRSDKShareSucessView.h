#pragma once
// Shown after a share that the caller wants answered: go back to the sending
// application ("返回" and its name) or stay here. The block runs with the
// choice, true for staying.
//
// Main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRSDKShareSucessView : public ui::View {
 public:
  using SelectBlock = std::function<void(bool stay)>;

  static constexpr std::string_view kInterfaceName = "KRSDKShareSucessView";
  static constexpr std::string_view kSentText = "分享成功";
  static constexpr std::string_view kBackFormat = "返回%@";
  static constexpr std::string_view kNoAppName = "应用";
  static constexpr std::string_view kStayTitle = "留在Fenro";

  // Null when the interface file gives no view.
  static std::shared_ptr<KRSDKShareSucessView> initWithShareAppName(const std::string& name, SelectBlock block);
  std::string className() const override { return "KRSDKShareSucessView"; }

  void backToAppAction();
  void stayInParlixAction();

  SelectBlock selectBlock;
  std::shared_ptr<ui::Label> sentLabel;
  std::shared_ptr<ui::Button> backBtn;
  std::shared_ptr<ui::Button> stayBtn;

  KRSDKShareSucessView();

 private:
  static void registerInterface();
  void select(bool stay);
};

}  // namespace parlix
