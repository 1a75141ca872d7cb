#include "share/KRShareSetup.h"

#include "Utils/Common/KRScreenFactories.h"

namespace parlix {

void installShareScreens() {}

}  // namespace parlix
