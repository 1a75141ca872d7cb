/*
 * Declares a screen that acts as its own text view delegate. The creator fills in name, kind and
 * union through the setters before pushing it; they are carried along unchanged, while bounds,
 * inputText and remainTextNum_ belong to the editing done here.
 */
#pragma once
// Step 2 of 4 of creating a public group: the description, which becomes the
// group's "intra". It never creates the group; it goes on to the place step.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "groups/create/GroupCreateRules.h"
#include "platform/ui/TextView.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class NavigationController;
}  // namespace parlix::ui

namespace parlix {

class SetGroupDescripVc : public KRSuperViewController, public ui::TextViewDelegate {
 public:
  std::string className() const override { return "SetGroupDescripVc"; }

  static constexpr std::string_view kTitle = "填写群简介(2/4)";
  static constexpr std::string_view kNextTitle = "下一步";
  static constexpr std::string_view kHint = "介绍一下你的群组吧";
  static constexpr std::string_view kTooShortFormat = "群简介不能小于%d个字";
  static constexpr std::string_view kTooLongFormat = "群简介限制在%d字以内，系统将自动截取。";
  // Handed to the place step as sourceCome, so it has to agree with what that screen expects.
  static constexpr int kPlaceStepSource = 2;
  static constexpr double kTipSeconds = 0.7;

  void setGroupName(std::string name) { groupName = std::move(name); }
  void setGroupType(int type) { groupType = type; }
  void setHighGroupType(int type) { highGroupType = type; }
  void setUnionId(std::optional<std::string> gid) { unionId = std::move(gid); }

  std::string groupName;
  int groupType = 0;
  int highGroupType = 0;
  std::optional<std::string> unionId;
  // Filled in viewDidLoad; the edit checks and nextAction depend on it.
  GroupTextBounds bounds;
  // The trimmed text, which can differ from what the text view shows.
  std::string inputText;
  int64_t remainTextNum() const { return remainTextNum_; }

  std::shared_ptr<ui::TextView> inputTextView;
  std::shared_ptr<ui::ImageView> inputBgView;
  std::shared_ptr<ui::Label> descTipLabel;
  std::shared_ptr<ui::Button> nextButton;
  // Null until viewDidLoad, later than the other views, so textViewDidChange tests it.
  std::shared_ptr<ui::Label> remainNumLabel;

  // The application's root navigation stack (this screen's own without an
  // application delegate).
  std::shared_ptr<ui::NavigationController> rootNavigationController() const;
  void nextAction(ui::Control* sender);

  void loadView() override;
  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  void viewDidAppear(bool animated) override;

  bool shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range, const std::string& replacement) override;
  void textViewDidChange(ui::TextView& tv) override;

 private:
  // Not updated while a composition is marked, so it can lag behind the text view.
  int64_t remainTextNum_ = 0;
};

}  // namespace parlix
