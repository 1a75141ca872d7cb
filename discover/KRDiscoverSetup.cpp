#include "discover/KRDiscoverSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "discover/KRThemeViewController.h"

namespace parlix {

void installDiscoverScreens() {
  KRScreenFactories::registerFactory(
      KRScreenFactories::kTheme, [](const KRScreenFactories::ThemeArgs& args) -> ui::ViewControllerPtr {
        auto page = std::make_shared<KRThemeViewController>();
        page->setThemeid(args.themeid);
        page->setBHistory(args.bHistory);
        page->setThemeTitle(args.themeTitle);
        return page;
      });
}

}  // namespace parlix
