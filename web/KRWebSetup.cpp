#include "web/KRWebSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "web/KRCommonWebVc.h"
#include "web/KRNetWorkNoteVc.h"

namespace parlix {

void installWebScreens() {
  using F = KRScreenFactories;
  F::registerFactory(F::kCommonWeb, [](const F::CommonWebArgs& args) -> ui::ViewControllerPtr {
    auto page = KRCommonWebVc::makeWithAddress(args.address.value_or(""));
    if (args.availableActions) page->setAvailableActions(uint32_t(*args.availableActions));
    return page;
  });
  F::registerFactory(F::kNetWorkNote, [](const F::NoArgs&) -> ui::ViewControllerPtr {
    return std::make_shared<KRNetWorkNoteVc>();
  });
}

}  // namespace parlix
