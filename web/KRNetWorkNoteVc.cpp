/*
 * Shows a page from the app bundle in a web view that fills the space under the title bar.
 * viewDidLoad builds that view, viewWillAppear loads the page into it, and viewDidUnload lets it
 * go, which is why loading first checks that it exists.
 */
#include "web/KRNetWorkNoteVc.h"

#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Url.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/WebView.h"

namespace parlix {

std::string KRNetWorkNoteVc::pageURL() {
  const std::string path = base::Sandbox::pathForResource(kPageName, kPageType);
  if (path.empty()) return {};
  return "file://" + base::percentEncode(path, base::CharacterSet::urlPathAllowed());
}

void KRNetWorkNoteVc::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void KRNetWorkNoteVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  // With a title bar 44 high in a view 480 high, the page gets y 44 and height 436.
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  localwebView_ = std::make_shared<ui::WebView>(
      ui::Rect(0, top, v->bounds().width(), v->bounds().height() - top));
  localwebView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // Index 0 keeps the page behind subviews already there.
  v->insertSubview(localwebView_, 0);
}

void KRNetWorkNoteVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  if (!localwebView_) return;
  const std::string url = pageURL();
  if (url.empty()) PLX_LOG_WARN("the bundle has no {}.{}", kPageName, kPageType);
  localwebView_->loadRequest(ui::WebRequest::withURL(url));
  auto scroll = localwebView_->scrollView();
  if (!scroll) return;
  for (auto& sub : scroll->subviews())
    if (std::dynamic_pointer_cast<ui::ImageView>(sub)) sub->setHidden(true);
  scroll->setScrollEnabled(false);
}

void KRNetWorkNoteVc::viewDidUnload() {
  KRSuperViewController::viewDidUnload();
  localwebView_.reset();
}

}  // namespace parlix
