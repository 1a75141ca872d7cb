#pragma once
// The system's word that the user took a screenshot: posted on the default
// notification centre with the application as sender, after the picture was
// taken (nothing can stop it). Main thread.
#include <string_view>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace parlix::ui {

inline constexpr std::string_view kApplicationUserDidTakeScreenshotNotification =
    "UIApplicationUserDidTakeScreenshotNotification";

// What the system does when the side and home buttons are pressed together.
inline void postUserDidTakeScreenshot() {
  base::NotificationCenter::defaultCenter().post(kApplicationUserDidTakeScreenshotNotification,
                                                 &Application::shared());
}

}  // namespace parlix::ui
