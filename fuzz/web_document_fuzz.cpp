// Bytes as a page: parsed, its title and pictures read, laid out at 320
// points, its links and text read and its top drawn. Nothing may crash or
// hang, and what layout gives must be sane.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ui/GraphicsContext.h"
#include "platform/web/WebDocument.h"

// The font library keeps its caches where the leak checker cannot follow
// them: a new face shows up as a leak that is none.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlix;
  std::string_view html(reinterpret_cast<const char*>(data), size);
  auto doc = ui::WebDocument::parse(html, "http://pages.example.com/dir/page.html",
                                    [](const std::string&) { return nullptr; });
  (void)doc->title();
  (void)doc->imageURLs();
  double height = doc->layout(320);
  if (!std::isfinite(height) || height < 0 || height != doc->contentHeight()) std::abort();
  for (const auto& anchor : doc->anchors()) {
    if (!(anchor.frame.size.width > 0) || !(anchor.frame.size.height > 0)) std::abort();
    ui::Point middle{anchor.frame.origin.x + anchor.frame.size.width / 2,
                     anchor.frame.origin.y + anchor.frame.size.height / 2};
    (void)doc->anchorAt(middle);
  }
  (void)doc->text();
  auto context = ui::GraphicsContext::makeBitmap({320, 240}, 1);
  doc->draw(*context, ui::Rect(0, 0, 320, 240));
  return 0;
}
