/*
 * Encodes a text with libqrencode, paints its black modules on a white image context and saves the
 * result as a PNG, with the size and place of the code taken from the caller's look.
 */
#include "share/test/QrPicture.h"

#include <qrencode.h>

#include "platform/base/FileUtil.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace parlix::test {

bool writeQrPicture(const std::string& path, const std::string& text, const QrPicture& look) {
  // Version 0 lets the library pick the smallest symbol that fits; null means the text could not
  // be encoded.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code) return false;
  const int modules = code->width;
  // With the defaults, 21 modules make a side of 84 pixels, starting at x 198 and y 278.
  const double side = double(modules) * look.moduleSize;
  const double x0 = look.width * look.centreX - side / 2;
  const double y0 = look.height * look.centreY - side / 2;
  ui::GraphicsContext::beginImageContext(ui::Size{double(look.width), double(look.height)}, true, 1);
  auto* context = ui::GraphicsContext::current();
  context->setFillColor(ui::Color::white(1.0));
  context->fillRect(ui::Rect(0, 0, look.width, look.height));
  context->setFillColor(ui::Color::black());
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // Only the lowest bit tells black from white; the higher bits describe the module's role.
      if (code->data[y * modules + x] & 1) {
        context->fillRect(ui::Rect(x0 + x * look.moduleSize, y0 + y * look.moduleSize, look.moduleSize,
                                   look.moduleSize));
      }
    }
  }
  QRcode_free(code);
  auto image = ui::GraphicsContext::imageFromCurrentImageContext();
  ui::GraphicsContext::endImageContext();
  return image && base::file::writeAtomically(path, image->pngData());
}

}  // namespace parlix::test
