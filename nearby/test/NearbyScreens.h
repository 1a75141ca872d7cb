#pragma once
// The nearby screens for tests of other features that walk through them for
// real (the region chooser behind the profile editor's region row).

#include "nearby/KRNearbySetup.h"                        // IWYU pragma: export
#include "nearby/regions/ChooseLocationViewController.h"  // IWYU pragma: export
