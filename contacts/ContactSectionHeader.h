#pragma once
// The 24-point header of a contact list's letter section: the header picture
// with the key in bold dark grey; a blank clear view for an empty key.

#include <string>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix {

inline constexpr std::string_view kContactSectionHeaderImage = "1.3.0_neargroup_newheadbg.png";
inline constexpr double kContactSectionHeaderHeight = 24;

ui::ViewPtr makeContactSectionHeader(const std::string& key);

}  // namespace parlix
