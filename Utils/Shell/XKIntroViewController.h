#pragma once
// Five welcome pictures introducing a new version. Leaving them reports the
// follow-and-share choice to the service once per screen, or, before the
// channel is authenticated, hands it to the application delegate to send
// after the next authentication.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/XKIntroView.h"

namespace parlix {

class XKIntroViewController;

class XKIntroViewControllerDelegate {
 public:
  virtual ~XKIntroViewControllerDelegate() = default;
  virtual void introduceVcFinish(XKIntroViewController& intro) = 0;
};

class XKIntroViewController : public KRSuperViewController {
 public:
  static constexpr int kPageCount = 5;
  static constexpr std::string_view kPagePrefix = "welcome_page_";
  static constexpr std::string_view kTickImage = "s_n_welcome_btn_choose_ok_v18@2x";
  static constexpr std::string_view kShareSwitch = "firstlogin_share_weibo";

  std::string className() const override { return "XKIntroViewController"; }
  bool isHasNormalTitle() const override { return false; }

  std::weak_ptr<XKIntroViewControllerDelegate> delegate;
  std::shared_ptr<XKIntroView> introView() const { return introView_; }
  bool bShareWeibo() const { return bShareWeibo_; }
  void setBShareWeibo(bool share);
  bool bAlreadyShared() const { return bAlreadyShared_; }

  // The user id of a Weibo authorisation held by the application (none when
  // there is none); the application installs it.
  static void setWeiboAuthorizedUidProvider(std::function<std::optional<std::string>()> provider);

  // The picture of page `number` (1 to 5) for a screen this high.
  static std::string pageImageName(int number, double screenHeight);

  void viewDidLoad() override;
  void createPages();
  void changeShareAction();
  void finished();

 private:
  std::shared_ptr<XKIntroView> introView_;
  bool bShareWeibo_ = false;
  bool bAlreadyShared_ = false;
};

}  // namespace parlix
