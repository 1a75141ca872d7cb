#include "feeds/KRFeedsSetup.h"

#include "Utils/Common/KRScreenFactories.h"

namespace parlix {

void installFeedsScreens() {}

}  // namespace parlix
