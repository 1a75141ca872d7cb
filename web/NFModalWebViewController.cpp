/*
 * Builds the modal browser around one page screen and decides how it closes and turns. The
 * factories feed each other: the address form calls the plain form, which installs Done, and the
 * titled form starts from that result and swaps the buttons. Bar colour, page actions and rotation
 * answers pass through to the page or depend on its state, above all on whether its share sheet is
 * out.
 */
#include "web/NFModalWebViewController.h"

#include "Utils/Controllers/KRNavigationController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "web/NFWebViewController.h"

namespace parlix {

// The base class is initialised before the member, so it copies `root` before the move empties it.
NFModalWebViewController::NFModalWebViewController(std::shared_ptr<NFWebViewController> root)
    : ui::NavigationController(root), webViewController(std::move(root)) {}

std::shared_ptr<NFModalWebViewController> NFModalWebViewController::initWithAddress(const std::string& address) {
  return initWithURL(address);
}

std::shared_ptr<NFModalWebViewController> NFModalWebViewController::initWithURL(const std::string& url) {
  auto root = std::make_shared<NFWebViewController>(url);
  auto browser = std::make_shared<NFModalWebViewController>(root);
  std::weak_ptr<NFModalWebViewController> weak = browser;
  // The page's navigation item keeps this handler and the browser keeps the page, so a strong
  // capture would make a cycle that never frees either.
  root->navigationItem().setLeftBarButtonItem(
      ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->doneButtonClicked();
      }));
  return browser;
}

std::shared_ptr<NFModalWebViewController> NFModalWebViewController::initWithURL(const std::string& url,
                                                                                const std::string& title,
                                                                                bool isBack) {
  auto browser = initWithURL(url);
  // Without isBack the title is ignored and Done stays.
  if (!isBack) return browser;
  auto root = browser->webViewController;
  std::weak_ptr<NFModalWebViewController> weak = browser;
  root->navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withTitle(
      std::string(kBackTitle), ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->doneButtonClicked();
      }));
  std::weak_ptr<NFWebViewController> weakRoot = root;
  // On a tablet the page's own tool bar takes this place once its view loads.
  root->navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle(
      std::string(kShareTitle), ui::BarButtonItemStyle::Plain, [weakRoot](ui::BarButtonItem&) {
        if (auto page = weakRoot.lock()) page->tapAtRightShareBtn();
      }));
  if (!title.empty()) root->setTitle(title);
  return browser;
}

void NFModalWebViewController::setAvailableActions(unsigned actions) {
  if (webViewController) webViewController->setAvailableActions(actions);
}

void NFModalWebViewController::viewWillAppear(bool animated) {
  if (barsTintColor) navigationBar()->setTintColor(*barsTintColor);
  ui::NavigationController::viewWillAppear(animated);
}

void NFModalWebViewController::doneButtonClicked() { dismissViewController(true); }

unsigned NFModalWebViewController::supportedInterfaceOrientations() const {
  // The question has a side effect: the page notes how the interface stands now, which later picks
  // its share sheet.
  if (webViewController) webViewController->recordOrientation();
  return InterfaceOrientationMask::All;
}

bool NFModalWebViewController::shouldAutorotate() const {
  return !(webViewController && webViewController->isShareViewOut());
}

bool NFModalWebViewController::shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation orientation) const {
  // Saying yes also records the orientation asked about: LandscapeRight sets isPortrait to false,
  // so the next sheet is the landscape one. A refusal leaves the record alone.
  if (!webViewController || webViewController->isShareViewOut()) return false;
  switch (orientation) {
    case ui::DeviceOrientation::Portrait:
      webViewController->setIsPortrait(true);
      return true;
    case ui::DeviceOrientation::LandscapeLeft:
    case ui::DeviceOrientation::LandscapeRight:
      webViewController->setIsPortrait(false);
      return true;
    default: return false;
  }
}

}  // namespace parlix
