#pragma once
// Pictures of the voice overlay: a picture of the lower-cased name in the
// application bundle wins; else "<name>.png", then "<name>@2x.png", in the
// voice resource bundle (NSBundleH).
//
// Any thread.

#include <optional>
#include <string>

#include "platform/ui/Image.h"

namespace parlix {

class UIImageH {
 public:
  // Null when neither has it.
  static ui::ImagePtr asdkImageNamed(const std::string& name, const std::optional<std::string>& bundle);
};

}  // namespace parlix
