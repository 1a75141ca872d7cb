#pragma once
// The about screen ("关于Fenro"): the application's version under its
// emblem, then rating the application, the welcome pages again, a check for
// a newer version and the service's feedback page; the footer opens the
// terms of service.
//
// The feedback page gets the signed-in user's id and phone number in its
// query, so it is opened only on the service's own web host.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace ui {
class Button;
class Label;
class ProgressHUD;
}  // namespace ui

class AboutViewController : public KRSuperViewController,
                            public XKIntroViewControllerDelegate,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "关于Fenro";
  static constexpr std::string_view kRows[] = {"去评分", "欢迎页", "版本更新", "意见反馈"};
  static constexpr std::string_view kTermsTitle = "服务条款";
  static constexpr std::string_view kCheckingText = "正在检查版本";
  static constexpr std::string_view kUpToDate = "当前版本已经是最新版本";
  static constexpr std::string_view kCheckFailed = "获取版本失败，请检查网络";
  static constexpr std::string_view kAppStoreChannel = "AppStore";
  static constexpr std::string_view kLinePicture = "s_n_set_line.png";
  static constexpr std::string_view kEmblemPicture = "s_about_emblem";
  // Deployment settings: the service's feedback page and the web host it must be on.
  static constexpr std::string_view kSupportUrlSetting = "web.supportUrl";
  static constexpr std::string_view kTermsUrlSetting = "web.termsUrl";
  static constexpr double kHeadHeight = 180;
  // Application frames below this are the small phone's: the header shrinks.
  static constexpr double kShortFrame = 500;
  static constexpr double kShortHeadCut = 90;
  static constexpr double kRowHeight = 44;
  static constexpr double kResultSeconds = 1.5;

  std::string className() const override { return "AboutViewController"; }
  void viewDidLoad() override;

  std::shared_ptr<ui::TableView> aboutTable;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::Label> versionLabel;
  std::shared_ptr<ui::View> bottomAbout;
  std::shared_ptr<ui::Button> termsButton;

  // "版本:<bundle version>", with "_<channel>" for builds outside the store.
  static std::string versionText(std::string_view bundleVersion, std::string_view channel);
  // The feedback page's query for the signed-in user on this device.
  static nlohmann::json feedbackParameters();
  // The feedback page with its query; "" when the setting is not on the web host.
  static std::string feedbackAddress();

  void rateApplication();
  void showIntroduce();
  void checkVersion();
  void openFeedback();
  void readprotocolAction(ui::Control* sender);
  void introduceVcFinish(XKIntroViewController& intro) override;

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override;

 private:
  void makeHeadView();
  void layoutHeadView();
  void makeBottomView();
  // Turns the checking HUD into a result that goes after kResultSeconds.
  void finishHud(std::string_view picture, std::string_view text);

  std::shared_ptr<ui::ProgressHUD> versionHud_;
  // The rows shown, as indexes into kRows: rating only where the device has
  // an application that opens the store's page.
  std::vector<int> rows_;
};

}  // namespace parlix
