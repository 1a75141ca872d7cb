#pragma once
// Hides or shows the system status bar together with the new-message banner;
// screens that go full-screen use it. Main thread.

namespace parlix {

class KRStatusBarUtils {
 public:
  // Hiding holds the banner back; showing lets it out again and shows a banner that waited.
  static void setStatusBarHide(bool hide);
};

}  // namespace parlix
