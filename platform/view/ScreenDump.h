#pragma once
// The visible screen as text for tests that drive the device view from a
// browser: one line per visible view, windows lowest first, indented by
// depth: class, frame, centre in screen points, what it shows, and "focused"
// on the view that takes the keys. Secure text fields show their bullets.
// Tappable parts that are no views (a page's links) follow their view as
// "Link" lines with their text and href. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace parlix::ui {
class View;
}  // namespace parlix::ui

namespace parlix::view {

std::string dumpScreen();

// A tappable part of a view that is no view itself, in the view's coordinates.
struct DumpLink {
  ui::Rect frame;
  std::string text;
  std::string href;
};
// Tells the links inside a view (none for most views); the program installs
// one for the view kinds it has. Empty: no links are listed.
void setLinksOfView(std::function<std::vector<DumpLink>(const ui::View&)> linksOf);

}  // namespace parlix::view
