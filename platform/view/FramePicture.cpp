#include "platform/view/FramePicture.h"

#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/view/StatusBar.h"

namespace parlix::view {

namespace {

cairo_surface_t* surfaceOf(const ui::GraphicsContext& ctx) { return cairo_get_target(ctx.cairo()); }

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

std::shared_ptr<FramePicture> FramePicture::render(double scale) {
  for (auto& w : ui::Application::shared().windows()) w->layoutIfNeeded();
  ui::Size screen = ui::Screen::mainScreen().bounds().size;
  auto shot = ui::Renderer::renderApplication(scale);
  auto picture = std::make_shared<FramePicture>();
  // Opaque: painted black first, so every pixel's alpha is whole.
  picture->context_ = ui::GraphicsContext::makeBitmap(screen, scale, true);
  if (shot) picture->context_->drawImage(*shot, ui::Point{0, 0});
  // The keyboard is the system's, not a view of the application: drawn over
  // its windows while a text input holds it up (typing comes from the page).
  if (ui::Keyboard::isVisible()) {
    if (auto keyboard = ui::Image::named(kKeyboardPicture)) picture->context_->drawImage(*keyboard, ui::Keyboard::frame());
  }
  drawStatusBar(*picture->context_, screen);
  cairo_surface_flush(surfaceOf(*picture->context_));
  return picture;
}

int FramePicture::pixelWidth() const { return cairo_image_surface_get_width(surfaceOf(*context_)); }
int FramePicture::pixelHeight() const { return cairo_image_surface_get_height(surfaceOf(*context_)); }

std::string FramePicture::png() const {
  cairo_surface_t* surface = surfaceOf(*context_);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  std::string out;
  if (!pixels || w <= 0 || h <= 0) return out;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(size_t(w) * 3);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, appendToString, nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    // Cairo's ARGB32 is one native-endian word per pixel; whole alpha means no unpremultiplying.
    auto* src = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x) {
      uint32_t p = src[x];
      row[size_t(x) * 3] = png_byte(p >> 16);
      row[size_t(x) * 3 + 1] = png_byte(p >> 8);
      row[size_t(x) * 3 + 2] = png_byte(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace parlix::view
