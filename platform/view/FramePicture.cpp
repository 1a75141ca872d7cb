#include "platform/view/FramePicture.h"

#include <cairo.h>

#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/IncrementalRenderer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PngEncoder.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/view/StatusBar.h"

namespace parlix::view {

namespace frame_picture {

cairo_surface_t* surfaceOf(const ui::GraphicsContext& ctx) { return cairo_get_target(ctx.cairo()); }

// What the keyboard's return key reads: the type of the input typing goes to.
ui::ReturnKeyType returnKeyOfTypingTarget() {
  std::shared_ptr<ui::Responder> keep;
  auto* input = ui::Keyboard::typingTarget(keep);
  return input ? input->returnKeyType : ui::ReturnKeyType::Default;
}

}  // namespace frame_picture

std::string_view keyboardPictureFor(ui::ReturnKeyType type) {
  switch (type) {
    case ui::ReturnKeyType::Default: return kKeyboardPicture;
    case ui::ReturnKeyType::Go: return "device_keyboard_go";
    case ui::ReturnKeyType::Google:
    case ui::ReturnKeyType::Search:
    case ui::ReturnKeyType::Yahoo: return "device_keyboard_search";
    case ui::ReturnKeyType::Join: return "device_keyboard_join";
    case ui::ReturnKeyType::Next: return "device_keyboard_next";
    case ui::ReturnKeyType::Route: return "device_keyboard_route";
    case ui::ReturnKeyType::Send: return "device_keyboard_send";
    case ui::ReturnKeyType::Done: return "device_keyboard_done";
    case ui::ReturnKeyType::EmergencyCall: return "device_keyboard_emergency_call";
  }
  return kKeyboardPicture;
}

std::vector<ui::Overlay> frameOverlays() {
  std::vector<ui::Overlay> overlays;
  const ui::Size screen = ui::Screen::mainScreen().bounds().size;
  // The keyboard is the system's, not a view of the application: drawn over
  // its windows while a text input holds it up (typing comes from the page).
  // Its return key is titled for the input typing goes to.
  const bool keyboard = ui::Keyboard::isVisible();
  const ui::ReturnKeyType returnKey = frame_picture::returnKeyOfTypingTarget();
  const uint64_t keyboardState = keyboard ? 1 + (uint64_t(returnKey) << 1) : 0;
  overlays.push_back({keyboard ? ui::Keyboard::frame() : ui::Rect(), keyboardState, [returnKey](ui::GraphicsContext& ctx) {
                        if (!ui::Keyboard::isVisible()) return;
                        if (auto picture = ui::Image::named(keyboardPictureFor(returnKey)))
                          ctx.drawImage(*picture, ui::Keyboard::frame());
                      }});
  overlays.push_back({ui::Rect(0, 0, screen.width, kStatusBarHeight), uint64_t(statusBarState()),
                      [screen](ui::GraphicsContext& ctx) {
                        drawStatusBar(ctx, screen);
                        // A window above the status bar's level (a strip of the
                        // application's own, an alert's dimming) covers it where it lies.
                        const ui::Rect strip(0, 0, screen.width, kStatusBarHeight);
                        for (auto& w : ui::Application::shared().windows()) {
                          if (!w || w->isHidden() || w->windowLevel() <= ui::kWindowLevelStatusBar) continue;
                          if (!w->frame().intersects(strip)) continue;
                          ctx.saveState();
                          ctx.clipToRect(strip);
                          ui::Renderer::drawWindow(ctx, *w);
                          ctx.restoreState();
                        }
                      }});
  return overlays;
}

std::shared_ptr<FramePicture> FramePicture::render(double scale) {
  auto windows = ui::Application::shared().windows();
  for (auto& w : windows) w->layoutIfNeeded();
  ui::Size screen = ui::Screen::mainScreen().bounds().size;
  auto picture = std::make_shared<FramePicture>();
  // Opaque: painted black first, so every pixel's alpha is whole.
  picture->context_ = ui::GraphicsContext::makeBitmap(screen, scale, true);
  for (auto& w : windows) ui::Renderer::drawWindow(*picture->context_, *w);
  for (auto& overlay : frameOverlays()) overlay.draw(*picture->context_);
  cairo_surface_t* surface = frame_picture::surfaceOf(*picture->context_);
  cairo_surface_flush(surface);
  // A Clear or Copy blend may have lowered alpha: the screen has none.
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int h = cairo_image_surface_get_height(surface), w = cairo_image_surface_get_width(surface);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(cairo_image_surface_get_stride(surface)));
    for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
  }
  cairo_surface_mark_dirty(surface);
  return picture;
}

int FramePicture::pixelWidth() const { return cairo_image_surface_get_width(frame_picture::surfaceOf(*context_)); }
int FramePicture::pixelHeight() const { return cairo_image_surface_get_height(frame_picture::surfaceOf(*context_)); }

std::string FramePicture::png() const {
  cairo_surface_t* surface = frame_picture::surfaceOf(*context_);
  return ui::encodeFastPng(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)),
                           cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                           cairo_image_surface_get_stride(surface));
}

}  // namespace parlix::view
