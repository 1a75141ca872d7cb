#pragma once
// The visible screen as text for tests that drive the device view from a
// browser: one line per visible view, windows lowest first, indented by
// depth: class, frame, centre in screen points, what it shows, and "focused"
// on the view that takes the keys. Secure text fields show their bullets. Main thread only.

#include <string>

namespace parlix::view {

std::string dumpScreen();

}  // namespace parlix::view
