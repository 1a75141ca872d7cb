#include "discover/KRDiscoverSetup.h"

#include "Utils/Common/KRScreenFactories.h"

namespace parlix {

void installDiscoverScreens() {}

}  // namespace parlix
