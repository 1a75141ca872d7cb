#pragma once
// The shared screen for editing one short text (a nickname, a group name, a
// remark, a signature). Lengths count the application's character units: a
// UTF-16 unit above 127 weighs 2, any other 1, and the length is half the
// weight rounded up. The opener sets the limits and receives the cleaned
// text through the delegate; the screen then closes itself.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TextView.h"

namespace parlix::ui {
class Label;
}

namespace parlix {

class KRInputViewControllerDelegate {
 public:
  virtual ~KRInputViewControllerDelegate() = default;
  virtual void inputViewControllerWithText(const std::string& text) = 0;
};

class KRInputViewController : public KRSuperViewController, public ui::TextViewDelegate {
 public:
  std::string className() const override { return "KRInputViewController"; }

  static constexpr int64_t kDefaultMaxTextLength = 40;
  static constexpr double kDefaultTextViewHeight = 150;
  static constexpr std::string_view kDefaultTitle = "编辑个性签名";
  static constexpr std::string_view kSaveTitle = "保存";
  static constexpr std::string_view kFinishTitle = "完成";
  static constexpr std::string_view kFinishType = "Finish";
  static constexpr std::string_view kAlertTitle = "温馨提示！";
  static constexpr std::string_view kTooShortFormat = "不能少于%d个字";
  static constexpr std::string_view kAlertButton = "知道了";

  std::weak_ptr<KRInputViewControllerDelegate> delegate;
  // Also the screen's title at once.
  const std::string& titleText() const { return titleText_; }
  void setTitleText(std::string text);
  std::string oldText;
  // 0: the default 40.
  int64_t maxTextLength = 0;
  int64_t minTextLength = 0;
  // 0: the default 150.
  double maxTextViewHight = 0;
  // kFinishType: the bar button reads "完成"; anything else "保存".
  std::string toolRightType;

  std::shared_ptr<ui::View> inputView;
  std::shared_ptr<ui::TextView> inputTextView;
  std::shared_ptr<ui::Label> remainNumLabel;
  int64_t remainTextNum() const { return remainTextNum_; }

  void confirmAction(ui::Control* sender);
  void updateRemainNumLabel();

  void loadView() override;
  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Text view ----
  bool shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range, const std::string& replacement) override;
  void textViewDidChange(ui::TextView& tv) override;

 private:
  std::string titleText_;
  int64_t remainTextNum_ = 0;
};

}  // namespace parlix
