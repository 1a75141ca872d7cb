/*
 * Walks the view tree of each window that is not hidden and writes one line per view into a single
 * stream. dumpScreen() lays a window out first, then dumpView() recurses from it, asking small
 * helpers for the text, the image name and the links. The link finder is the one piece of shared
 * state: setLinksOfView() replaces it, and each later dump reads it.
 */
#include "platform/view/ScreenDump.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace parlix::view {

using namespace parlix::ui;

namespace screen_dump {

// %g keeps six significant digits and drops trailing zeros, so 12.50 prints as "12.5". Values
// within 1e-9 of zero become plain 0, so rounding noise such as -1e-17 does not show up in the
// text.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
  return buf;
}

std::string textOf(const View& v) {
  if (auto* b = dynamic_cast<const Button*>(&v)) return b->currentTitle();
  if (auto* l = dynamic_cast<const Label*>(&v)) return l->text();
  // An empty field shows its placeholder, so that is what the dump reports; otherwise it takes
  // displayText(), not the raw text.
  if (auto* f = dynamic_cast<const TextField*>(&v)) return f->text().empty() ? f->placeholder() : f->displayText();
  if (auto* t = dynamic_cast<const TextView*>(&v)) return t->text();
  return {};
}

std::string imageName(const View& v) {
  ConstImagePtr img;
  if (auto* iv = dynamic_cast<const ImageView*>(&v)) img = iv->currentImage();
  if (auto* b = dynamic_cast<const Button*>(&v)) img = b->currentImage();
  return img ? img->name() : std::string();
}

// A button's own title label and image view are part of it.
bool isInternalPart(const View& parent, const View& child) {
  if (auto* b = dynamic_cast<const Button*>(&parent)) {
    return b->titleLabel().get() == &child || b->imageView().get() == &child;
  }
  return false;
}

// Returned by reference so that setLinksOfView() can assign to it. As a function-local static it
// exists from the first call on, whatever the order in which other statics are set up.
std::function<std::vector<DumpLink>(const View&)>& linksOfView() {
  static std::function<std::vector<DumpLink>(const View&)> linksOf;
  return linksOf;
}

std::vector<DumpLink> linksOf(const View& v) {
  // Calling an empty std::function throws, so without an installed finder the result is an empty
  // list.
  const auto& find = linksOfView();
  return find ? find(v) : std::vector<DumpLink>{};
}

void dumpView(const View& v, int depth, std::ostringstream& out) {
  // Returning here drops the whole subtree, so children of a hidden or nearly transparent view are
  // not listed either.
  if (v.isHidden() || v.alpha() < 0.01) return;
  Rect f = v.frame();
  // The centre is taken from the bounds because the conversion starts in the view's own
  // coordinates, while the frame is in its parent's. The window then maps the point to the screen;
  // a view without a window keeps the unmapped point.
  Point c = v.convertPointTo(v.bounds().center(), nullptr);
  if (auto w = v.window()) c = w->convertPointToScreen(c);
  out << std::string(size_t(depth) * 2, ' ') << v.className() << " (" << num(f.x()) << "," << num(f.y()) << ","
      << num(f.width()) << "," << num(f.height()) << ") @" << num(c.x) << "," << num(c.y);
  auto text = textOf(v);
  if (!text.empty()) out << " \"" << text << "\"";
  if (!v.accessibilityLabel().empty()) out << " label=\"" << v.accessibilityLabel() << "\"";
  auto img = imageName(v);
  if (!img.empty()) out << " image=" << img;
  // What takes the keys: a test types only once a field has them.
  if (v.isFirstResponder()) out << " focused";
  out << "\n";
  // A page's links: "Link", where it is, its text and where it leads.
  for (const auto& e : linksOf(v)) {
    // A link's frame is already in the coordinates of `v`, so its centre takes the same two steps
    // as the view's own.
    Point ec = v.convertPointTo(e.frame.center(), nullptr);
    if (auto w = v.window()) ec = w->convertPointToScreen(ec);
    out << std::string(size_t(depth + 1) * 2, ' ') << "Link (" << num(e.frame.x()) << "," << num(e.frame.y()) << ","
        << num(e.frame.width()) << "," << num(e.frame.height()) << ") @" << num(ec.x) << "," << num(ec.y);
    if (!e.text.empty()) out << " \"" << e.text << "\"";
    if (!e.href.empty()) out << " href=\"" << e.href << "\"";
    out << "\n";
  }
  for (auto& s : v.subviews()) {
    // The button's own line already carries its title and image, so listing these parts would show
    // them twice.
    if (!isInternalPart(v, *s)) dumpView(*s, depth + 1, out);
  }
}

}  // namespace screen_dump

void setLinksOfView(std::function<std::vector<DumpLink>(const ui::View&)> linksOf) {
  screen_dump::linksOfView() = std::move(linksOf);
}

std::string dumpScreen() {
  std::ostringstream out;
  for (auto& w : Application::shared().windows()) {
    if (w->isHidden()) continue;
    // Pending layout is done first, or the dump could print frames that are out of date.
    w->layoutIfNeeded();
    screen_dump::dumpView(*w, 0, out);
  }
  return out.str();
}

}  // namespace parlix::view
