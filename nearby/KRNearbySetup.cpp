/*
 * Connects the nearby screens to the rest of the app through factories, so that other code can
 * open them by key without including their headers. Each factory builds a new controller from the
 * arguments of its key and hands it back unshown; pushing or presenting it is up to the caller.
 * The embedded radar's results grid goes through a separate hook on KRRadarScanView.
 */
#include "nearby/KRNearbySetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "nearby/groups/GroupNearbyNewViewController.h"
#include "nearby/people/NearByPeopleViewController.h"
#include "nearby/places/LocationSelectViewController.h"
#include "nearby/places/MapChooseVcViewController.h"
#include "nearby/radar/KRNearbyUserView.h"
#include "nearby/radar/KRRadarScanVc.h"
#include "nearby/regions/ChooseLocationViewController.h"

namespace parlix {

// Has to run before a screen is asked for by one of these keys. The lambdas capture nothing, so no
// controller exists until a factory is called.
void installNearbyScreens() {
  KRScreenFactories::registerFactory(KRScreenFactories::kLocationSelect,
                                     [](const KRScreenFactories::LocationSelectArgs& args) -> ui::ViewControllerPtr {
                                       auto picker = std::make_shared<LocationSelectViewController>();
                                       // The arguments go in before the picker is handed out, so
                                       // they are there by the time its view loads.
                                       picker->setArgs(args);
                                       return picker;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kMapChoose,
                                     [](const KRScreenFactories::MapChooseArgs& args) -> ui::ViewControllerPtr {
                                       auto map = std::make_shared<MapChooseVcViewController>();
                                       map->setArgs(args);
                                       return map;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kChooseLocation,
                                     [](const KRScreenFactories::ChooseLocationArgs& args) -> ui::ViewControllerPtr {
                                       auto chooser = std::make_shared<ChooseLocationViewController>();
                                       chooser->setArgs(args);
                                       return chooser;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kNearByPeople,
                                     [](const KRScreenFactories::NearByPeopleArgs& args) -> ui::ViewControllerPtr {
                                       // Here the arguments go to make, which returns the finished
                                       // controller, so there is no separate setArgs step.
                                       return NearByPeopleViewController::make(args);
                                     });
  // The hold-together radar, and the results grid every embedded radar shows.
  KRScreenFactories::registerFactory(KRScreenFactories::kRadarScan,
                                     [](const KRScreenFactories::NoArgs&) -> ui::ViewControllerPtr {
                                       return KRRadarScanVc::make();
                                     });
  // Hot and nearby groups, the groups of a tag, or its unions.
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupNearbyNew,
                                     [](const KRScreenFactories::GroupNearbyNewArgs& args) -> ui::ViewControllerPtr {
                                       auto screen = std::make_shared<GroupNearbyNewViewController>();
                                       // These four have to be set before the view loads:
                                       // viewDidLoad reads isFromSortGroup and bUnion to choose
                                       // between tabs, a list and a grid, and the tag form takes
                                       // both its title and its request tag from titleName.
                                       screen->setIsFromSortGroup(args.isFromSortGroup);
                                       screen->setBUnion(args.bUnion);
                                       screen->setTitleName(args.titleName);
                                       screen->setTagString(args.tagString);
                                       return screen;
                                     });
  // This is not a screen factory: the radar calls the maker with a frame and gets a view to embed,
  // so the radar code need not know KRNearbyUserView.
  KRRadarScanView::setNearbyUserViewMaker(
      [](const ui::Rect& frame) -> std::shared_ptr<KRNearbyUserGrid> { return KRNearbyUserView::make(frame); });
}

}  // namespace parlix
