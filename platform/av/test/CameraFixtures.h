#pragma once
// Picture files for the camera stand-in's frames.
#include <cairo.h>

#include <string>

namespace parlix::test {

// Writes a PNG of `width` x `height` pixels in one opaque colour (0..255).
inline bool writeSolidPng(const std::string& path, int width, int height, int r, int g, int b) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace parlix::test
