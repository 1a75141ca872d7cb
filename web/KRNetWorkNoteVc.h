#pragma once
// The help page about the device's network connection, opened from the
// conversation list's offline notice: the app's own page "network_setting"
// shown as a fixed panel (no scrolling, no page-edge pictures).

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix::ui {
class WebView;
}  // namespace parlix::ui

namespace parlix {

class KRNetWorkNoteVc : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "网络链接";
  static constexpr std::string_view kPageName = "network_setting";
  static constexpr std::string_view kPageType = "html";

  std::string className() const override { return "KRNetWorkNoteVc"; }
  std::shared_ptr<ui::WebView> localwebView() const { return localwebView_; }
  // The bundle page's file URL; "" when the bundle lacks it.
  static std::string pageURL();

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;
  // Loads the page again each time.
  void viewWillAppear(bool animated) override;
  void viewDidUnload() override;

 private:
  std::shared_ptr<ui::WebView> localwebView_;
};

}  // namespace parlix
