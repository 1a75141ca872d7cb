#pragma once
// Links that leave the application for another one (the browser, the
// store). Where the device has no application for a link, a control that
// would only hand it over is not offered, and a link opened anyway says so.
//
// Main thread.

#include <string>
#include <string_view>

namespace parlix {

struct KRExternalLinks {
  static constexpr std::string_view kNoApplicationForLink = "没有可以打开此链接的应用";

  // Whether some application on the device opens web pages.
  static bool canOpenWebPages();
  // Whether some application opens this address.
  static bool canOpen(std::string_view url);
  // Hands the address to the application that opens it; where there is none
  // the person is told with an alert. False when nothing was opened.
  static bool openOrTell(const std::string& url);
};

}  // namespace parlix
