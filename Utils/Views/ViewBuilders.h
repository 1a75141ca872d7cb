#pragma once
// The few plain views screens build in code, and frame edits that keep the
// rest of a frame.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace parlix::views {

inline std::shared_ptr<ui::Button> button(const ui::Rect& frame) {
  auto b = ui::Button::withType(ui::ButtonType::Custom);
  b->setFrame(frame);
  return b;
}

// A label on a clear background in the system font.
inline std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, ui::Color color, bool bold = false) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(bold ? ui::Font::boldSystemFont(size) : ui::Font::systemFont(size));
  l->setTextColor(color);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

inline void setY(ui::View& v, double y) {
  ui::Rect f = v.frame();
  f.origin.y = y;
  v.setFrame(f);
}

inline void setHeight(ui::View& v, double h) {
  ui::Rect f = v.frame();
  f.size.height = h;
  v.setFrame(f);
}

inline void setWidth(ui::View& v, double w) {
  ui::Rect f = v.frame();
  f.size.width = w;
  v.setFrame(f);
}

}  // namespace parlix::views
