#pragma once
// A web browser presented modally in a navigation controller of its own:
// the page screen (NFWebViewController) at its root with the system's Done
// button, or "返回" and "分享" for a browser opened with a title. It turns
// to every orientation except while a share sheet is out.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

class NFWebViewController;

class NFModalWebViewController : public ui::NavigationController {
 public:
  static constexpr std::string_view kBackTitle = "返回";
  static constexpr std::string_view kShareTitle = "分享";

  // With the Done button.
  static std::shared_ptr<NFModalWebViewController> initWithAddress(const std::string& address);
  static std::shared_ptr<NFModalWebViewController> initWithURL(const std::string& url);
  // isBack: "返回" and "分享" instead of Done, and `title` (when not empty)
  // as the page screen's title.
  static std::shared_ptr<NFModalWebViewController> initWithURL(const std::string& url, const std::string& title,
                                                               bool isBack);

  explicit NFModalWebViewController(std::shared_ptr<NFWebViewController> root);
  std::string className() const override { return "NFModalWebViewController"; }

  std::shared_ptr<NFWebViewController> webViewController;
  // Put on the navigation bar each time the browser is about to appear.
  std::optional<ui::Color> barsTintColor;
  void setAvailableActions(unsigned actions);

  void viewWillAppear(bool animated) override;
  void doneButtonClicked();

  // ---- Rotation ----
  // Every orientation; records the page screen's orientation as it stands.
  unsigned supportedInterfaceOrientations() const;
  bool shouldAutorotate() const;
  // Older systems' question, one orientation at a time.
  bool shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation orientation) const;
};

}  // namespace parlix
